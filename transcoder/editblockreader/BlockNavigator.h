#pragma once

// What the program sees of a server clip read block by block: blocks are
// pushed in field order, the navigator seeks to a field and delivers one
// frame of framework samples at a time.

#include "transcoder/editblockreader/BlockReader.h"
#include "mediavocab/vrkcommon/RecordingMode.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VrkEditBlockReader {

class bad_block_received_exception : public std::runtime_error {
 public:
  bad_block_received_exception(std::uint32_t expected, std::uint32_t received)
      : std::runtime_error("bad block received, current field in expected = " + std::to_string(expected) +
                           ", received block field in = " + std::to_string(received)),
        m_nExpected(expected) {}
  std::uint32_t GetExpectedField() const { return m_nExpected; }

 private:
  std::uint32_t m_nExpected;
};

// Requests of GetFrame.
inline constexpr int kRequestVideo = 1;
inline constexpr int kRequestAudio = 2;
// Selections of GetFrame: a full frame, or the clip's own structure (1 also
// limits audio to one field).
inline constexpr int kSelectField = 1;
inline constexpr int kSelectFrame = 2;

// The layout queries answer for the blocks pushed so far.
class IBlockNavigator : public IBlockLayout {
 public:
  // 0 accepted (the navigator owns the block), 1 refused (the caller keeps
  // it). A block not starting at the end of the previous ones throws
  // bad_block_received_exception and stays the caller's.
  virtual std::int32_t PushBlock(IBlock* block) = 0;
  virtual void Initialize() = 0;
  // Releases the blocks wholly before the current field.
  virtual void Flush() = 0;
  // 0 (FIELD becomes the current field, the GOP's first with USEREFERENCE),
  // 3 outside the held fields, 4 a block is missing.
  virtual std::int32_t Seek(std::uint32_t& field, bool useReference) = 0;
  // 0, or a reader result (4 also when every block has been flushed); the
  // current field moves on only on success.
  virtual std::int32_t GetFrame(const std::shared_ptr<zok::ISampleContainer>& destination,
                                const std::vector<int>& requests, int selection) = 0;
  virtual std::shared_ptr<zok::OvxAudioParameters> MakeAudioParameters() const = 0;
};

class CBlockNavigator : public CBlockLayoutForwarder<IBlockNavigator> {
 public:
  CBlockNavigator(std::unique_ptr<CBlockReader> reader, std::int32_t fieldOffset)
      : m_reader(std::move(reader)), m_nFieldOffset(fieldOffset) {}
  ~CBlockNavigator() override;

  std::int32_t PushBlock(IBlock* block) override;
  void Initialize() override;
  void Flush() override { m_reader->FlushBlock(m_nCurrentField); }
  std::int32_t Seek(std::uint32_t& field, bool useReference) override;
  std::int32_t GetFrame(const std::shared_ptr<zok::ISampleContainer>& destination, const std::vector<int>& requests,
                        int selection) override;
  std::shared_ptr<zok::OvxAudioParameters> MakeAudioParameters() const override;

  std::uint32_t GetCurrentField() const { return m_nCurrentField; }
  std::int32_t GetFieldOffset() const { return m_nFieldOffset; }
  const CBlockReader& GetReader() const { return *m_reader; }

 protected:
  const IBlockLayout& Layout() const override { return *m_reader; }

 private:
  std::shared_ptr<zok::ISampleContainer> BuildVideoSamples(int pick);
  std::shared_ptr<zok::ISampleContainer> BuildAudioSamples(int selection);
  std::shared_ptr<zok::IVideoParameters> BuildVideoParameters() const;
  // FIELD + the field offset, the offset grown by days until it is not
  // negative.
  std::int64_t OffsetField(std::uint32_t field);

  std::unique_ptr<CBlockReader> m_reader;
  std::uint32_t m_nCurrentField = 0;
  std::int32_t m_nFieldOffset;
  bool m_bInitialized = false;
  std::shared_ptr<const zok::ITrack> m_privateDataTrack;
  bool m_bExpecting = false;
  std::uint32_t m_nExpectedField = 0;
  std::unique_ptr<IRecordingMode> m_recordingMode;
};

std::unique_ptr<CBlockNavigator> CreateBlockNavigator(qvn::media::OvxVideoCodec codec, std::int32_t fieldOffset);

// Fields of one day of a video system (0 when it has none), doubled for
// field records.
std::int64_t FieldsPerDay(std::int32_t videoSystem, bool frameAccessible);

}  // namespace VrkEditBlockReader

#pragma once

// The reader of a server clip's blocks: it holds the blocks pushed so far and
// answers the samples and layout of any field they cover.

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/vrkcommon/Block.h"

#include <cstdint>
#include <utility>

namespace zok {
class IBuffer;
}

namespace VrkEditBlockReader {

// Results of the sample reads.
enum error : std::int32_t {
  kSuccess = 0,
  kFailure = 1,
  kNothingHere = 3,    // empty block (end of clip) or a field outside the blocks held
  kBlockMissing = 4,   // read more blocks and try again
};

// The layout of the blocks held: the fields they cover and the clip's
// structure. Queries throw empty_block_list_exception ("No block available")
// while no block is held.
class IBlockLayout {
 public:
  virtual ~IBlockLayout() = default;
  virtual std::uint32_t GetFirstField() const = 0;
  virtual std::uint32_t GetEndField() const = 0;
  virtual std::int32_t GetAspectRatio() const = 0;
  // The record codec the blocks' descriptor gives.
  virtual qvn::media::OvxVideoCodec GetEssenceType() const = 0;
  virtual std::int32_t GetAudioChannelCodec(std::uint32_t channel) const = 0;
  virtual bool IsMultiChannel() const = 0;
  virtual bool IsDualLink() const = 0;
  virtual bool IsFrameAccessible() const = 0;
  virtual std::uint8_t GetRecordCount() const = 0;
  virtual std::uint8_t GetFieldsPerRecord() const = 0;
  virtual std::int32_t GetVideoSystem() const = 0;
  virtual std::int32_t GetPictureFormat() const = 0;
  virtual std::uint8_t GetAudioChannelCount() const = 0;
  virtual std::uint32_t GetFieldsPerPicture() const = 0;
  // Height first.
  virtual std::pair<std::uint32_t, std::uint32_t> GetPictureSize() const = 0;
  virtual std::uint32_t GetVideoFormatWord() const = 0;
};

// INTERFACE (IBlockLayout or one built on it) answering every layout query
// from the layout Layout() hands out.
template <class Interface>
class CBlockLayoutForwarder : public Interface {
 public:
  std::uint32_t GetFirstField() const override { return Layout().GetFirstField(); }
  std::uint32_t GetEndField() const override { return Layout().GetEndField(); }
  std::int32_t GetAspectRatio() const override { return Layout().GetAspectRatio(); }
  qvn::media::OvxVideoCodec GetEssenceType() const override { return Layout().GetEssenceType(); }
  std::int32_t GetAudioChannelCodec(std::uint32_t channel) const override {
    return Layout().GetAudioChannelCodec(channel);
  }
  bool IsMultiChannel() const override { return Layout().IsMultiChannel(); }
  bool IsDualLink() const override { return Layout().IsDualLink(); }
  bool IsFrameAccessible() const override { return Layout().IsFrameAccessible(); }
  std::uint8_t GetRecordCount() const override { return Layout().GetRecordCount(); }
  std::uint8_t GetFieldsPerRecord() const override { return Layout().GetFieldsPerRecord(); }
  std::int32_t GetVideoSystem() const override { return Layout().GetVideoSystem(); }
  std::int32_t GetPictureFormat() const override { return Layout().GetPictureFormat(); }
  std::uint8_t GetAudioChannelCount() const override { return Layout().GetAudioChannelCount(); }
  std::uint32_t GetFieldsPerPicture() const override { return Layout().GetFieldsPerPicture(); }
  std::pair<std::uint32_t, std::uint32_t> GetPictureSize() const override { return Layout().GetPictureSize(); }
  std::uint32_t GetVideoFormatWord() const override { return Layout().GetVideoFormatWord(); }

 protected:
  virtual const IBlockLayout& Layout() const = 0;
};

// Samples are attached to the blocks' memory: keep the blocks (do not flush
// them) while the samples are in use.
class IBlockReader : public IBlockLayout {
 public:
  // 0 when the block is held (the reader owns it from then on, also when it
  // was held already), 1 when its descriptor is refused (it stays the
  // caller's).
  virtual std::int32_t ProcessBlock(IBlock* block) = 0;
  virtual std::int32_t GetVideoSample(std::uint32_t field, zok::IBuffer& picture, zok::IBuffer& privateData,
                                      std::int32_t channel, std::uint8_t record) = 0;
  virtual std::int32_t GetAudioSample(std::uint32_t field, zok::IBuffer& audio) = 0;
  // Releases every block whose end field is at or below MINFIELD.
  virtual std::int32_t FlushBlock(std::uint32_t minField) = 0;
  // The field decoding must start from to obtain FIELD.
  virtual std::uint32_t GetReferenceField(std::uint32_t field) const = 0;
  // Packed date-timecodes (TcDate) of the field's record.
  virtual std::uint64_t GetTodTimecode(std::uint32_t field) const = 0;
  virtual std::uint64_t GetUserTimecode(std::uint32_t field) const = 0;
  virtual std::uint8_t GetChannelCount() const = 0;
  virtual std::uint8_t GetRecordsPerField() const = 0;
  virtual std::int32_t IsFrameCoded() const = 0;
  virtual std::uint8_t GetCodecVariant() const = 0;
};

}  // namespace VrkEditBlockReader

#pragma once

// QuickTime destination for ProRes 422: complete frames, or interlaced
// pictures one per call assembled into frames. The level (Proxy, LT,
// standard, HQ) starts from the bit rate and only rises with the frames seen;
// reference movies pad every frame to its level's fixed size.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "toolbox/file/FileIoCommon.h"

#include <array>
#include <cstdint>
#include <vector>

class CQTProResWriter : public CQTCodecWriter {
 public:
  explicit CQTProResWriter(std::uint8_t flags);
  // Closes here, while the codec's sample description can still be built.
  ~CQTProResWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* data, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;

  // Raises the level to the one a frame of this size needs.
  void DetectProresType(std::uint32_t frameSize);
  // Pads the frame to its level's size; false (reported) for a frame larger
  // than the largest level, which would have to be cut.
  bool PadProResFrame(const std::uint8_t*& frame, std::uint32_t& size);

  std::int32_t ProresLevel() const { return proresLevel; }
  std::int32_t FrameFields() const { return frameFields; }
  std::uint32_t LevelLimit(int level) const { return levelLimits[static_cast<std::size_t>(level)]; }
  std::uint32_t VideoChunkLength() const { return videoChunkLength; }

  // Fixed frame sizes of Proxy, LT, standard and HQ for a picture size.
  static std::array<std::uint32_t, 4> LevelLimitsFor(std::int32_t width, std::int32_t height);

 protected:
  std::int32_t VideoCodecCode() const override { return 6; }
  void FreeCodecBuffers() override;

  std::int32_t proresLevel = -1;
  std::int32_t frameFields = 0;
  std::uint8_t interlaceMode = 0;
  std::array<std::uint32_t, 4> levelLimits{};
  // Megabytes each, every byte handed out written first: zeroed pages that
  // cost nothing until used, not a vector's fill per movie.
  VrkTbx::CZeroedBuffer padBuffer;
  VrkTbx::CZeroedBuffer fieldBuffer;
  std::uint32_t fieldBufferLength = 0;
  std::int32_t fieldsCollected = 0;
  bool padded = false;
};

#pragma once

// The audio of one field out of the blocks of a block manager: PCM per
// field (attached to the block's memory) or MPEG-1 Layer II frames per video
// frame (copied, frame-aligned).

#include "transcoder/editblockreader/BlockManager.h"

#include <cstdint>

namespace zok {
class IBuffer;
}

namespace VrkEditBlockReader {

class IBlockAudioReader {
 public:
  virtual ~IBlockAudioReader() = default;
  virtual std::int32_t GetAudioSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& audio) = 0;
  // Audio groups x 4 of the first block.
  std::uint8_t GetAudioChannelCount(const CBlockManager& m) const;
  // 0 above channel 31.
  std::int32_t GetAudioChannelCodec(const CBlockManager& m, std::uint32_t channel) const;
};

class PCMAudioBlockReader : public IBlockAudioReader {
 public:
  std::int32_t GetAudioSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& audio) override;
};

// The audio of a frame travels with its first field; the second gets none.
class MpegAudioBlockReader : public IBlockAudioReader {
 public:
  std::int32_t GetAudioSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& audio) override;
};

// The bit rate (kbit/s) of the MPEG-1 Layer II frame header at P; 0 when
// there is none.
std::uint32_t MpegLayer2BitRate(const std::uint8_t* p, std::uint32_t size);

}  // namespace VrkEditBlockReader

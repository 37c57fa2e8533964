#pragma once

// The coded video of one field out of the blocks of a block manager,
// attached to the caller's buffers without copying (straddled long-GOP
// pictures aside), and the layout the first block describes.

#include "mediavocab/codec/MediaCodes.h"
#include "transcoder/editblockreader/BlockManager.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zok {
class IBuffer;
}

namespace VrkEditBlockReader {

class IBlockVideoReader {
 public:
  virtual ~IBlockVideoReader() = default;
  virtual std::int32_t GetVideoSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& picture,
                                      zok::IBuffer& privateData, std::int32_t channel, std::uint8_t record) = 0;
  // Height first.
  virtual std::pair<std::uint32_t, std::uint32_t> GetPictureSize(const CBlockManager& m) const = 0;
  virtual std::uint32_t GetReferenceField(const CBlockManager& m, std::uint32_t field) const = 0;
  virtual bool IsFrameAccessible(const CBlockManager& m) const = 0;
  virtual std::uint8_t GetChannelCount(const CBlockManager& m) const = 0;
  virtual std::int32_t GetAspectRatio(const CBlockManager& m) const = 0;
  // The record codec of the first block's descriptor.
  virtual qvn::media::OvxVideoCodec GetEssenceType(const CBlockManager& m) const = 0;
  virtual bool IsMultiChannel(const CBlockManager& m) const = 0;
  virtual bool IsDualLink(const CBlockManager& m) const = 0;
  virtual std::uint8_t GetRecordCount(const CBlockManager& m) const = 0;
  virtual std::uint8_t GetFieldsPerRecord(const CBlockManager& m) const = 0;
  virtual std::int32_t GetVideoSystem(const CBlockManager& m) const = 0;
  virtual std::int32_t GetPictureFormat(const CBlockManager& m) const = 0;
  virtual std::uint8_t GetCodecVariant(const CBlockManager& m) const = 0;
  virtual std::uint32_t GetFieldsPerPicture(const CBlockManager& m) const = 0;
  virtual std::int32_t IsFrameCoded(const CBlockManager& m) const = 0;
  // Packed date-timecodes of the field's record; 0 when the block found
  // holds no record for the field (an empty block).
  virtual std::uint64_t GetTodTimecode(const CBlockManager& m, std::uint32_t field) const = 0;
  virtual std::uint64_t GetUserTimecode(const CBlockManager& m, std::uint32_t field) const = 0;
};

class baseBlockVideoReader : public IBlockVideoReader {
 public:
  bool IsFrameAccessible(const CBlockManager& m) const override;
  std::uint8_t GetChannelCount(const CBlockManager& m) const override;
  std::int32_t GetAspectRatio(const CBlockManager& m) const override;
  qvn::media::OvxVideoCodec GetEssenceType(const CBlockManager& m) const override;
  bool IsMultiChannel(const CBlockManager& m) const override;
  bool IsDualLink(const CBlockManager& m) const override;
  std::uint8_t GetRecordCount(const CBlockManager& m) const override;
  std::uint8_t GetFieldsPerRecord(const CBlockManager& m) const override;
  std::int32_t GetVideoSystem(const CBlockManager& m) const override;
  std::int32_t GetPictureFormat(const CBlockManager& m) const override;
  std::uint8_t GetCodecVariant(const CBlockManager& m) const override;
  std::uint32_t GetFieldsPerPicture(const CBlockManager& m) const override;
  std::int32_t IsFrameCoded(const CBlockManager& m) const override;
  std::uint64_t GetTodTimecode(const CBlockManager& m, std::uint32_t field) const override;
  std::uint64_t GetUserTimecode(const CBlockManager& m, std::uint32_t field) const override;
};

// One picture per video element.
class IntraBlockVideoReader : public baseBlockVideoReader {
 public:
  std::int32_t GetVideoSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& picture,
                              zok::IBuffer& privateData, std::int32_t channel, std::uint8_t record) override;
  std::pair<std::uint32_t, std::uint32_t> GetPictureSize(const CBlockManager& m) const override;
  std::uint32_t GetReferenceField(const CBlockManager& m, std::uint32_t field) const override;
};

// Long-GOP MPEG-2: one GOP per element, its private-data blocks (per-field
// private data and the picture table) before the MPEG-2 bytes.
class GopBlockVideoReader : public baseBlockVideoReader {
 public:
  std::int32_t GetVideoSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& picture,
                              zok::IBuffer& privateData, std::int32_t channel, std::uint8_t record) override;
  std::pair<std::uint32_t, std::uint32_t> GetPictureSize(const CBlockManager& m) const override;
  std::uint32_t GetReferenceField(const CBlockManager& m, std::uint32_t field) const override;

 private:
  // A picture that straddles two blocks, assembled; valid until the next one.
  std::vector<std::uint8_t> m_scratch;
};

}  // namespace VrkEditBlockReader

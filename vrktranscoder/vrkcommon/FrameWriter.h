#pragma once

// What the frame target drives (frame writers), how a destination's writer is
// to be closed, and the reader of an edit's server blocks.

#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace zok {
class IBuffer;
}

// A writer fed by the frame target, one frame at a time on its own thread.
class IFrameWriter {
 public:
  virtual ~IFrameWriter() = default;
  // Called on the first frame, on the target's thread.
  virtual bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                          const CTimeCode& start) = 0;
  // The frame is shared with the other writers: read it only.
  virtual bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) = 0;
  virtual void SetInOut(std::int32_t markIn, std::int32_t markOut) = 0;
  virtual void SetDuration(std::int32_t length) = 0;
  virtual void ReportTimeOut() = 0;
  virtual void ReportFailure() = 0;
  virtual bool IsFinished() { return false; }
  virtual void SetSampleSelection(const std::shared_ptr<zok::IInfoContainer>& selection) = 0;
};

namespace VrkCommon {

// Asked once when a destination's writer ends: true abandons it.
class ICloseMode {
 public:
  virtual ~ICloseMode() = default;
  virtual bool IsAbandon() const = 0;
};

class DefaultCloseMode : public ICloseMode {
 public:
  bool IsAbandon() const override { return false; }
};

// A close mode a destination sets once it has failed.
class DestinationCloseMode : public ICloseMode {
 public:
  void SetFailed(bool failed) { m_bFailed = failed; }
  bool IsAbandon() const override { return m_bFailed; }

 private:
  bool m_bFailed = false;
};

}  // namespace VrkCommon

namespace VrkEditBlockReader {

// The reader of an edit's server blocks. Each query throws
// std::runtime_error("No block available") while it holds no block.
class IBlockReader {
 public:
  virtual ~IBlockReader() = default;
  virtual std::int32_t GetVideoCodec() const = 0;
  virtual std::uint8_t GetDecimationFactor() const = 0;
  virtual std::uint8_t GetCodecQuality() const = 0;
  // Height first.
  virtual std::pair<std::int32_t, std::int32_t> GetPictureSize() const = 0;
  virtual std::uint32_t GetFirstFieldIndex() const = 0;
  // 0 when the field was read: the picture without its private data into
  // ESSENCE, the private data into PRIVATEDATA.
  virtual std::int32_t GetVideoSample(std::uint32_t field, zok::IBuffer& essence, zok::IBuffer& privateData,
                                      std::int32_t reserved1, std::int32_t reserved2) = 0;
};

}  // namespace VrkEditBlockReader

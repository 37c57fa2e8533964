#pragma once

// What the frame target drives (frame writers) and how a destination's
// writer is to be closed.

#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "mediavocab/vrkcommon/EditBlockReader.h"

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
  // The track layout of the writer's view, before the first frame.
  virtual void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) = 0;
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

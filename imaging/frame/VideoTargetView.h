#pragma once

#include <cstdint>

#include "imaging/frame/YUVFrame.h"

class CTimeCode;

// The per-frame information fields that the image processors set. The
// readers' frame information implements it.
class IVideoFrameInfosView {
 public:
  virtual ~IVideoFrameInfosView() = default;
  virtual void SetChromaFormat(int32_t nChromaFormat) = 0;
  virtual void SetAspectCode(uint8_t nAspectCode) = 0;
  virtual void SetMatrixCode(int32_t nMatrixCode) = 0;
  // 1 first field, 2 second field, 3 whole frame.
  virtual void SetFieldStructure(int32_t nFieldStructure) = 0;
};

// A decoded frame holder as the field split and join see it: its frame, its
// frame information, and its timecode with the four per-frame values that
// always travel with it. The readers' video target implements it.
class IVideoTargetView {
 public:
  virtual ~IVideoTargetView() = default;
  virtual CYUVFrame* GetFrame() = 0;
  virtual IVideoFrameInfosView* GetFrameInfos() = 0;
  // Copies src's frame information into this target's own.
  virtual void CopyFrameInfosFrom(IVideoTargetView& src) = 0;
  // Resets the timecodes and the four per-frame values.
  virtual void ResetTimeCodes() = 0;
  // Copies the timecode and the four per-frame values of src.
  virtual void CopyTimeCodesFrom(IVideoTargetView& src) = 0;
  virtual CTimeCode& GetTimeCode() = 0;
};

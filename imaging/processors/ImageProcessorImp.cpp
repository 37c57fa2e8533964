/*
 * Gives layouts a failing default for operations they do not support, so a derived processor
 * overrides just what it can do. Operations with a result return -1, and the void ones leave the
 * target untouched.
 */
#include "imaging/processors/ImageProcessorImp.h"

#include <string>

#include "imaging/processors/ImagingLog.h"

void CImageProcessorStubs::LogNotImplemented(const char* op) const {
  // The joined name is a temporary that lives until this statement ends, so its pointer is good
  // for the duration of the call.
  ImagingLog(LogLevel::Error, source_, (std::string(class_) + "::" + op).c_str(), 0, "Not implemented yet");
}

int CImageProcessorStubs::ConvertFromRGB_packed(const uint8_t*, int, int, int, CYUVFrame*, IVideoFrameInfosView*,
                                                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {
  LogNotImplemented("ConvertFromRGB_packed");
  return -1;
}

int CImageProcessorStubs::Stretch_int(const CYUVFrame*, CYUVFrame*, uint8_t, uint8_t) {
  LogNotImplemented("Stretch_int");
  return -1;
}

int CImageProcessorStubs::ApplyKey(CYUVFrame*, const CYUVFrame*, const IAlphaKeyPlane*, uint8_t) { return -1; }

void CImageProcessorStubs::UpperField(const CYUVFrame*, CYUVFrame*, int) { LogNotImplemented("UpperField"); }

void CImageProcessorStubs::LowerField(const CYUVFrame*, CYUVFrame*, int) { LogNotImplemented("LowerField"); }

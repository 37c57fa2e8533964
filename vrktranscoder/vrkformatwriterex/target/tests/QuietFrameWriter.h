#pragma once

// A frame writer whose calls other than the write do nothing: the base of
// the tests' fakes that only watch their frames.

#include "mediavocab/vrkcommon/FrameWriter.h"

class QuietFrameWriter : public IFrameWriter {
 public:
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override { return true; }
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override {}
  void ReportFailure() override {}
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>&) override {}
};

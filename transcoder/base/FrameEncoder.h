#pragma once

// The face of the frame encoder that the set-up of transcode destinations
// uses: a frame writer that re-encodes the decoded frames of one or more
// destinations. Encoders are made by a maker the program hands down.

#include <functional>
#include <memory>
#include <string>

#include "jobs/model/BoundariesLimiter.h"
#include "transcoder/base/EncoderConfig.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "mediavocab/vrkcommon/FrameWriter.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

class VrkMXFInfoEx;

// The block of transcode settings a frame encoder is created with (the
// destination's; read by the encoder only).
struct TranscodeSettings {
  std::string writerType;
  std::string options;
  // The destination's report sink (not owned); an appended target's errors
  // go there.
  VrkCommon::IReportHandler* report = nullptr;
};

class CFrameEncoder : public IFrameWriter {
 public:
  ~CFrameEncoder() override = default;
  // Replace the defaults before Configure.
  virtual void SetCloseMode(VrkCommon::ICloseMode* mode) = 0;
  virtual void SetBoundariesLimiter(IBoundariesLimiter* limiter) = 0;
  // Where the encoder reports (not owned); before Configure.
  virtual void SetReportHandler(VrkCommon::IReportHandler*) {}
  virtual bool Configure(const CEncoderConfig& config, const std::string& targetPath, const VrkMXFInfoEx* clipInfo) = 0;
  // One more destination written by the same encoding; false when refused.
  virtual bool AppendTarget(const std::string& targetPath, const TranscodeSettings& settings) = 0;
  bool IsFinished() override { return false; }

  using Maker = std::function<std::unique_ptr<CFrameEncoder>(const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                             const TranscodeSettings& settings)>;
  // Null when MAKER is empty or makes none.
  static std::unique_ptr<CFrameEncoder> Create(const Maker& maker, const std::shared_ptr<CVideoDecoderEx>& decoder,
                                               const TranscodeSettings& settings) {
    return maker ? maker(decoder, settings) : nullptr;
  }
};

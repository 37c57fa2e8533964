#pragma once

// The frame encoder of transcode destinations: re-decodes each compressed
// frame, keeps the fields within the destination's boundaries and pushes
// them into an encoder plug-in through a transcoder module.

#include <memory>
#include <string>

#include "jobs/model/BoundariesLimiter.h"
#include "toolbox/timecode/TimeCode.h"
#include "transcoder/base/FrameDecoderStage.h"
#include "transcoder/base/FrameEncoder.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "mediavocab/vrkcommon/FrameWriter.h"

// Positions from the start field on, in the one-day window anchored at the
// low-limit timecode; the start given to the encoder is that start field.
class BoundariesLimiterWithLimitLow : public IBoundariesLimiter {
 public:
  void Set(const CTimeCode& limitLow, uint32_t start) {
    m_limitLow = limitLow;
    m_start = start;
  }
  bool IsInBoundaries(uint32_t field) const override;
  uint32_t LimitToBoundaries(uint32_t) const override { return m_start; }

 private:
  CTimeCode m_limitLow;
  uint32_t m_start = 0;
};

class CModuleFrameEncoder : public CFrameEncoder {
 public:
  // Throws std::runtime_error("Invalid decoder") for an empty decoder.
  // ENCODERS: where the profile's encoder library is found (null: the
  // process's loader).
  explicit CModuleFrameEncoder(std::shared_ptr<CVideoDecoderEx> decoder,
                               VrkCommon::IReportHandler* report = nullptr,
                               std::shared_ptr<CEncoderDllLoader> encoders = nullptr);
  // Aborts the encoding when the close mode says so, else flushes the
  // decoder and closes it.
  ~CModuleFrameEncoder() override;

  void SetCloseMode(VrkCommon::ICloseMode* mode) override;
  void SetBoundariesLimiter(IBoundariesLimiter* limiter) override;
  void SetReportHandler(VrkCommon::IReportHandler* report) override { m_report = report; }
  bool Configure(const CEncoderConfig& config, const std::string& targetPath, const VrkMXFInfoEx* clipInfo) override;
  bool AppendTarget(const std::string& targetPath, const TranscodeSettings& settings) override;

  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t extraFields,
                  const CTimeCode& out) override;
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override;
  void ReportFailure() override;
  // The source's track layout; throws std::runtime_error for an empty one
  // ("Frame encoder initialize failed") or one without exactly one video
  // stream ("Invalid config").
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) override;

  CMMETranscoderModule& Module() { return m_module; }
  IBoundariesLimiter* Limiter() const { return m_limiter; }

 private:
  void Report(int level, const std::string& text, int code);
  bool Accepts(const std::shared_ptr<zok::ISampleContainer>& decoded, CTimeCode& at) const;

  CMMETranscoderModule m_module;
  CFrameDecoderStage m_stage;
  VrkCommon::IReportHandler* m_report;
  VrkCommon::DefaultCloseMode m_defaultCloseMode;
  VrkCommon::ICloseMode* m_closeMode = &m_defaultCloseMode;
  DefaultBoundariesLimiter m_defaultLimiter;
  BoundariesLimiterWithLimitLow m_limitLow;
  IBoundariesLimiter* m_limiter = &m_defaultLimiter;
};

// The encoder maker the program hands down (bound to its encoder loader, a
// CFrameEncoder::Maker).
std::unique_ptr<CFrameEncoder> MakeFrameEncoder(const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                const TranscodeSettings& settings,
                                                const std::shared_ptr<CEncoderDllLoader>& encoders);

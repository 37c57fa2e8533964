#pragma once

// The field of graphics that belongs to a position of the effect: the NLE
// server renders its frame once (when the frame number changes), the
// key-frame image converts and splits it, and the matching field (the top
// one on a frame's first field) or the whole frame is keyed.

#include <cstdint>
#include <memory>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "toolbox/timecode/TimeCode.h"

namespace mmeVideoFx::Orad::Mme {

// A count computed in floating point, truncated toward zero and held in the
// 32-bit range.
inline int32_t TruncatedCount(double value) {
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

class IOradField {
 public:
  virtual ~IOradField() = default;
  virtual void Configure(uint8_t colorimetry) = 0;
  virtual void GetField(double positionMs) = 0;
  virtual void ApplyField(CYUVFrame* target) = 0;
};

namespace Internal {

class COradField : public IOradField {
 public:
  COradField(std::shared_ptr<IGfxPlayoutConfig> config, std::shared_ptr<NleClient::IMaestroNLEClient> client,
             std::shared_ptr<Imager::IYUVFrameImage> image, const log4cxx::LoggerPtr& logger);

  void Configure(uint8_t colorimetry) override;
  void GetField(double positionMs) override;
  void ApplyField(CYUVFrame* target) override;

  uint32_t GetCurrentFrame() const { return m_nCurrentFrame; }
  uint32_t GetFieldCount() const { return m_nFieldCount; }
  bool IsFirstField() const { return m_bFirstField; }
  int32_t GetFieldsPerFrame() const { return m_nFieldsPerFrame; }
  int32_t GetFramesPerSecond() const { return m_nFramesPerSecond; }

 private:
  void StoreFrameInfo(const CTimeCode& timeCode);
  void SetFrameContext(uint8_t colorimetry);
  int GetFrameWidth() const;
  int GetFrameHeight() const;

  std::shared_ptr<IGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<NleClient::IMaestroNLEClient> m_pClient;
  std::shared_ptr<Imager::IYUVFrameImage> m_pImage;
  log4cxx::LoggerPtr m_Logger;
  uint32_t m_nCurrentFrame = 0;
  int32_t m_nLastRequested = -1;
  uint32_t m_nFieldCount = 0;
  bool m_bFirstField = true;
  int32_t m_nFieldsPerFrame = 2;
  int32_t m_nFramesPerSecond = 25;
};

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::Mme

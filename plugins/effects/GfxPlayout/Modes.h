#pragma once

// The mode objects of the graphics playout effect: NLE (one key frame
// rendered by the NLE server, cached as a key-mix file and laid over every
// field), rendering (every field rendered) and playout (the page loaded,
// played and taken off air on a playout server; the video untouched).

#include <atomic>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/OradField.h"
#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"
#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace mmeVideoFx::Orad::Mme {

class IGfxPlayout {
 public:
  virtual ~IGfxPlayout() = default;
  virtual void Cue() = 0;
  virtual void Process(CVideoTarget* target, double positionMs) = 0;
};

// The process-wide key-frame-only flag (true at load).
std::atomic<bool>& KeyframeOnlyFlag();

}  // namespace mmeVideoFx::Orad::Mme

namespace mmeVideoFx::Orad::Nle {

class ISettingAccessor {
 public:
  virtual ~ISettingAccessor() = default;
  virtual bool IsKeyframeOnly() const = 0;
};

class CSettingAccessor : public ISettingAccessor {
 public:
  bool IsKeyframeOnly() const override { return Mme::KeyframeOnlyFlag().load(); }
};

class COradNle : public Mme::IGfxPlayout {
 public:
  COradNle(std::shared_ptr<Mme::IGfxPlayoutConfig> config, std::shared_ptr<Mme::IOradField> field,
           const log4cxx::LoggerPtr& logger, std::shared_ptr<Imager::IKMFrameImage> keyFrame,
           std::shared_ptr<ISettingAccessor> settings);

  void Cue() override { m_bCuePending = true; }
  // Throws "field is NULL"; every other failure is logged.
  void Process(CVideoTarget* target, double positionMs) override;

 private:
  void DelayedCue(uint8_t colorimetry);
  void GenerateKeyFrameFromOrad();
  bool ReadKeyFrameFromCache(const std::string& name);
  void WriteKeyFrameToCache(const std::string& name);

  std::shared_ptr<Mme::IGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<Mme::IOradField> m_pField;
  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<Imager::IKMFrameImage> m_pKeyFrame;
  std::shared_ptr<ISettingAccessor> m_pSettings;
  bool m_bCuePending = true;
  bool m_bKeyFrameLoaded = false;
};

}  // namespace mmeVideoFx::Orad::Nle

namespace mmeVideoFx::Orad::Rendering {

class COradRendering : public Mme::IGfxPlayout {
 public:
  COradRendering(std::shared_ptr<Mme::IGfxPlayoutConfig> config, std::shared_ptr<Mme::IOradField> field,
                 const log4cxx::LoggerPtr& logger)
      : m_pConfig(std::move(config)), m_pField(std::move(field)), m_Logger(logger) {}

  void Cue() override { m_bCuePending = true; }
  void Process(CVideoTarget* target, double positionMs) override;

 private:
  std::shared_ptr<Mme::IGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<Mme::IOradField> m_pField;
  log4cxx::LoggerPtr m_Logger;
  bool m_bCuePending = true;
};

}  // namespace mmeVideoFx::Orad::Rendering

namespace mmeVideoFx::Orad::Playout::Internal {

class COradPlayout : public Mme::IGfxPlayout {
 public:
  COradPlayout(const log4cxx::LoggerPtr& logger, std::shared_ptr<Mme::IGfxPlayoutConfig> config,
               std::shared_ptr<IProtocol> protocol)
      : m_Logger(logger), m_pConfig(std::move(config)), m_pProtocol(std::move(protocol)) {}

  // Loads the page.
  void Cue() override;
  // Plays it at the first field, takes it off at the last, each once per
  // cue (a host may process a position twice); the picture is never touched.
  void Process(CVideoTarget* target, double positionMs) override;

 private:
  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<Mme::IGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<IProtocol> m_pProtocol;
  std::string m_sPageId;
  double m_dFieldDurationMs = 20.0;
  double m_dDurationMs = 0.0;
  bool m_bPlayed = false;
  bool m_bUnloaded = false;
};

}  // namespace mmeVideoFx::Orad::Playout::Internal

#pragma once

// The graphics playout effect: lays pages of the graphics system over video
// (NLE and rendering modes) or has a playout server put them on air in step
// with the video (playout mode), by the application mode of its parameters.

#include <functional>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "vrkdatareader/targets/EffectInterfaces.h"
#include "plugins/effects/GfxPlayout/Modes.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"
#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "plugins/effects/GfxPlayout/core/MaestroGamma.h"
#include "plugins/effects/fxframe/FxConfigBox.h"

namespace mmeVideoFx::Orad {

// The library's banner, once, at its first use.
void WriteStartBanner();

}  // namespace mmeVideoFx::Orad

namespace mmeVideoFx::Orad::Mme::Internal {

// What the effect reaches outside the process; the system's by default.
struct CEffectSeams {
  MaestroGamma::DispatchCreator database = MaestroGamma::SystemDispatchCreator();
  NleClient::ComponentCreator nleComponent = NleClient::SystemComponentCreator();
  std::function<std::shared_ptr<NleClient::IMaestroInstallationChecker>(const log4cxx::LoggerPtr&)> checker =
      NleClient::CreateInstallationChecker;
  Playout::CTimeouts timeouts;
};

class CGfxPlayout_586 : public IMMEVideoFx {
 public:
  CGfxPlayout_586(std::shared_ptr<CGfxPlayoutConfig> config, std::shared_ptr<MaestroGamma::CMaestroGammAccess> gamma,
                  const log4cxx::LoggerPtr& logger, CEffectSeams seams = {});
  CGfxPlayout_586(const CGfxPlayout_586&) = delete;
  CGfxPlayout_586& operator=(const CGfxPlayout_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the parameters and builds and cues the mode object; throws what
  // stops it (a new mode object only replaces the former on success).
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws "Process - field NULL"; without a mode object the picture stays.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CGfxPlayout_586() = default;

  const CGfxPlayoutConfig& GetConfig() const { return *m_pConfig; }
  bool HasMode() const { return m_pMode != nullptr; }

 private:
  std::shared_ptr<IGfxPlayout> CreateMixerAccordingMode();
  std::shared_ptr<IGfxPlayout> CreateNleOrRendering(bool nle);

  std::shared_ptr<IGfxPlayout> m_pMode;
  std::shared_ptr<CGfxPlayoutConfig> m_pConfig;
  std::shared_ptr<MaestroGamma::CMaestroGammAccess> m_pGamma;
  log4cxx::LoggerPtr m_Logger;
  CEffectSeams m_Seams;
};

// A new effect over new parameters and database access; null on failure.
IMMEVideoFx* CreateEffect(CEffectSeams seams = {});

}  // namespace mmeVideoFx::Orad::Mme::Internal

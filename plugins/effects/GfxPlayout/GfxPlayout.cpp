/*
 * Builds the graphics effect and drives it through one mode object picked from the parsed
 * parameters. CreateEffect wires up the parameters and the database access, Config reads the
 * parameters, creates the mode and cues it, and Process hands each picture to that mode. Until a
 * Config has succeeded in creating a mode, Process leaves the picture alone. The NLE and rendering
 * modes share one chain of client, frame image and field, while the playout mode talks to its
 * server through a protocol object.
 */
#include "plugins/effects/GfxPlayout/GfxPlayout.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/OradField.h"
#include "plugins/effects/GfxPlayout/UICaller.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/WException.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace mmeVideoFx::Orad {

void WriteStartBanner() {
  static std::once_flag once;
  // Concurrent first callers wait here until the block has run. If it throws, the flag stays unset
  // and the next call runs it again.
  std::call_once(once, [] {
    // The library's process-wide values, made with its first use.
    PictureLogger();
    System::Windows::TreatUICallsMessage();
    System::Windows::RegisterWindowMessage("ORAD_SELECTION_UPDATE");
    fxframe::WriteRuledBanner(EffectLogger(), "Version  [GfxPlayout.so] [04.50.01]");
  });
}

}  // namespace mmeVideoFx::Orad

namespace mmeVideoFx::Orad::Mme::Internal {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

CGfxPlayout_586::CGfxPlayout_586(std::shared_ptr<CGfxPlayoutConfig> config,
                                 std::shared_ptr<MaestroGamma::CMaestroGammAccess> gamma,
                                 const log4cxx::LoggerPtr& logger, CEffectSeams seams)
    : m_pConfig(std::move(config)), m_pGamma(std::move(gamma)), m_Logger(logger), m_Seams(std::move(seams)) {}

// The size, duration and video system have to be in the configuration before the mode is created,
// because creation reads them back. When creation throws, the former mode stays in m_pMode, though
// the parameters are already the new ones. Cue runs after the swap, so a throw from it leaves the
// new mode in place.
void CGfxPlayout_586::Config(double fxDurationMs, const char* configXml, int width, int height,
                             VrkTbx::VideoSystem videoSystem) {
  const auto start = Clock::now();
  m_pConfig->ReadFromXML(configXml != nullptr ? configXml : "");
  m_pConfig->SetVideoWidth(width);
  m_pConfig->SetVideoHeight(height);
  m_pConfig->SetDuration(fxDurationMs);
  m_pConfig->SetVideoSystem(videoSystem);
  try {
    std::shared_ptr<IGfxPlayout> mode = CreateMixerAccordingMode();
    m_pMode.swap(mode);
    // Dropping the reference here, before Cue, lets go of the former mode before the new one
    // starts its work.
    mode.reset();  // the former one, after the new one exists
    const auto created = Clock::now();
    if (m_pMode) m_pMode->Cue();
    const auto cued = Clock::now();
    LOG4CXX_INFO(m_Logger, "config take " << Seconds(start, cued) << " seconds (creation : " << Seconds(start, created)
                                          << " sec, cue = " << Seconds(created, cued) << " sec)");
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, WideToCodePage(VrkTbx::GetExceptionWideText(e), CP_ACP));
    throw;
  }
}

std::shared_ptr<IGfxPlayout> CGfxPlayout_586::CreateNleOrRendering(bool nle) {
  // The installation is checked before anything is built, so a refusal creates no client and its
  // message reaches the caller through Config.
  const auto checker = m_Seams.checker(m_Logger);
  if (nle ? !checker->IsValidForNle() : !checker->IsValidForRendering())
    throw VrkTbx::wexception(nle ? checker->GetErrorMessageForNle() : checker->GetErrorMessageForRendering());
  auto image = Imager::Factory::CFrameImageFactory::Create();
  auto client = NleClient::Factory::CMaestroNleClientFactory::Create(m_Logger, m_Seams.nleComponent);
  // The client gets a bare pointer, so the image must live as long as frames can arrive; the field
  // is given shared pointers to both.
  client->SetFrameReceiver(image.get());
  auto field = std::make_shared<COradField>(m_pConfig, client, image, m_Logger);
  if (!nle) return std::make_shared<Rendering::COradRendering>(m_pConfig, field, m_Logger);
  return std::make_shared<Nle::COradNle>(m_pConfig, field, m_Logger, image, std::make_shared<Nle::CSettingAccessor>());
}

std::shared_ptr<IGfxPlayout> CGfxPlayout_586::CreateMixerAccordingMode() {
  switch (m_pConfig->GetApplicationMode()) {
    case AppModeNle:
      return CreateNleOrRendering(true);
    case AppModeRendering:
      return CreateNleOrRendering(false);
    case AppModePlayout: {
      const std::wstring pageId = ToWide(m_pConfig->GetPageId(), CP_ACP);
      // The duration is in milliseconds: 50 fields per second over 2000 ms give 50 * 2000 / 1000 =
      // 100 fields.
      const int fields =
          TruncatedCount(TcGetFieldsPerSecond(m_pConfig->GetVideoSystem()) * m_pConfig->GetDuration() / 1000.0);
      m_pGamma->SetDuration(pageId, fields);
      auto protocol = Playout::Factory::CChyronProtocolFactory::Create(m_Logger, m_Seams.timeouts);
      return std::make_shared<Playout::Internal::COradPlayout>(m_Logger, m_pConfig, protocol);
    }
    default:
      LOG4CXX_WARN(m_Logger, "No Application mode defined : using NLE mode");
      return CreateNleOrRendering(true);
  }
}

// A null target is refused even when there is no mode, and outside the try block, so that error is
// not logged here. What the mode throws is logged and passed on.
void CGfxPlayout_586::Process(CVideoTarget* target, double positionMs) {
  if (target == nullptr) throw std::runtime_error("Process - field NULL");
  if (!m_pMode) return;
  try {
    m_pMode->Process(target, positionMs);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, WideToCodePage(VrkTbx::GetExceptionWideText(e), CP_ACP));
    throw;
  }
}

IMMEVideoFx* CreateEffect(CEffectSeams seams) {
  try {
    auto config = std::make_shared<CGfxPlayoutConfig>();
    // The database creator is read from the seams here, before the next statement moves them into
    // the effect.
    auto gamma = std::make_shared<MaestroGamma::CMaestroGammAccess>(EffectLogger(), seams.database);
    return new CGfxPlayout_586(config, gamma, EffectLogger(), std::move(seams));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace mmeVideoFx::Orad::Mme::Internal

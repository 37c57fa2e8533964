/*
 * Turns a position in milliseconds into a frame and field, has the NLE client render that frame,
 * and lays the matching field over the target picture. Configure comes first, as it gives the
 * client the size, rate and page. After that GetField precedes ApplyField, which relies on the
 * field parity GetField stored.
 */
#include "plugins/effects/GfxPlayout/OradField.h"

#include <cstdio>

#include "toolbox/timecode/VideoSystemTable.h"

namespace mmeVideoFx::Orad::Mme::Internal {

COradField::COradField(std::shared_ptr<IGfxPlayoutConfig> config,
                       std::shared_ptr<NleClient::IMaestroNLEClient> client,
                       std::shared_ptr<Imager::IYUVFrameImage> image, const log4cxx::LoggerPtr& logger)
    : m_pConfig(std::move(config)), m_pClient(std::move(client)), m_pImage(std::move(image)), m_Logger(logger) {
  // Gives the frame members usable values before Configure runs; GetFrameHeight multiplies by one
  // of them.
  StoreFrameInfo(TcFromMilliseconds(0.0, VrkTbx::VideoSystem(3), false));
}

// With 2 fields per frame, field count 7 leaves remainder 1 and is the second field; 50 fields per
// second make 25 frames.
void COradField::StoreFrameInfo(const CTimeCode& timeCode) {
  const VrkTbx::VideoSystem system = timeCode.GetVideoSystem();
  m_nFieldsPerFrame = TcGetFieldsPerFrame(system);
  m_nFieldCount = timeCode.GetFieldCount();
  m_nCurrentFrame = timeCode.GetFrameCount();
  m_bFirstField = m_nFieldCount % static_cast<uint32_t>(m_nFieldsPerFrame) == 0;
  m_nFramesPerSecond = TcGetFieldsPerSecond(system) / m_nFieldsPerFrame;
}

int COradField::GetFrameWidth() const { return m_pConfig->GetVideoWidth(); }
// The configured height is that of one field: 288 with 2 fields gives 576.
int COradField::GetFrameHeight() const { return m_pConfig->GetVideoHeight() * m_nFieldsPerFrame; }

// The frame info must be stored first, since SetFrameContext derives height, rate and duration
// from it.
void COradField::Configure(uint8_t colorimetry) {
  StoreFrameInfo(TcFromMilliseconds(0.0, m_pConfig->GetVideoSystem(), false));
  SetFrameContext(colorimetry);
  m_pClient->SetPageId(m_pConfig->GetPageId());
}

void COradField::SetFrameContext(uint8_t colorimetry) {
  NleClient::NleRenderingParameters parameters;
  parameters.frameWidth = GetFrameWidth();
  parameters.frameHeight = GetFrameHeight();
  parameters.samplesPerSecond = static_cast<double>(m_nFramesPerSecond);
  parameters.autoScaleTimeLine = 1;
  // Milliseconds to frames: 5000 ms at 25 frames per second is 125.
  parameters.effectDuration = TruncatedCount(m_pConfig->GetDuration() / 1000.0 * m_nFramesPerSecond);
  const bool wide = colorimetry == 3;
  m_pClient->SetRenderingParameters(parameters, wide);
  char line[256];
  std::snprintf(line, sizeof line, "duration: %d width: %d height: %d framesPerSecond: %f Frame Number: %d %s %s",
                parameters.effectDuration, parameters.frameWidth, m_pConfig->GetVideoHeight(),
                static_cast<double>(m_nFramesPerSecond), static_cast<int>(m_nCurrentFrame),
                m_bFirstField ? "Top field" : "Bottom Field", wide ? "16/9" : "Not 16/9");
  LOG4CXX_INFO(m_Logger, line);
}

void COradField::GetField(double positionMs) {
  if (m_pConfig->GetPageId().empty()) return;
  StoreFrameInfo(TcFromMilliseconds(positionMs, m_pConfig->GetVideoSystem(), false));
  // The second field of a frame stops here and reuses the image made for the first, which saves a
  // server request.
  if (static_cast<int32_t>(m_nCurrentFrame) == m_nLastRequested) return;
  // Noted before the request, so a frame whose rendering throws is not asked for again by the next
  // call for the same frame.
  m_nLastRequested = static_cast<int32_t>(m_nCurrentFrame);
  m_pClient->RenderFrame(static_cast<int>(m_nCurrentFrame));
  m_pImage->CreateFrame(m_nFieldsPerFrame, GetFrameWidth(), GetFrameHeight());
}

void COradField::ApplyField(CYUVFrame* target) {
  if (m_nFieldsPerFrame == 1)
    m_pImage->ApplyFrame(target);
  else
    m_pImage->ApplyField(target, m_bFirstField);
}

}  // namespace mmeVideoFx::Orad::Mme::Internal

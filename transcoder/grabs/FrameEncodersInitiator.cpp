/*
 * Collects the encoders that the destinations of one transcode need. A destination with a key
 * first tries to join the encoder already stored under it; otherwise a new one is configured and
 * stored, by key or in the unshared list. TakeEncoders then hands all of them over and leaves the
 * object empty, ready for new destinations.
 */
#include "transcoder/grabs/FrameEncodersInitiator.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "mediavocab/codes/XStatusCodes.h"
#include "transcoder/grabs/GrabsLog.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace {
std::unordered_map<std::string, std::shared_ptr<CFrameEncoder>> NewMap() {
  std::unordered_map<std::string, std::shared_ptr<CFrameEncoder>> m(8);
  m.max_load_factor(1.0f);
  return m;
}
}  // namespace

CFrameEncodersInitiator::CFrameEncodersInitiator(std::int32_t view, CFrameEncoder::Maker makeEncoder)
    : m_nView(view < 0 ? 0 : view), m_makeEncoder(std::move(makeEncoder)), m_shared(NewMap()) {}

std::shared_ptr<CFrameEncoder> CFrameEncodersInitiator::CreateFrameEncoder(
    const std::shared_ptr<CVideoDecoderEx>& decoder, const TranscodeSettings& settings) {
  return std::shared_ptr<CFrameEncoder>(CFrameEncoder::Create(m_makeEncoder, decoder, settings));
}

// The pointer is borrowed: the map keeps ownership. It is null for an unknown key, and for every
// key once TakeEncoders has run.
CFrameEncoder* CFrameEncodersInitiator::SharedEncoder(const std::string& key) const {
  const auto it = m_shared.find(key);
  return it == m_shared.end() ? nullptr : it->second.get();
}

bool CFrameEncodersInitiator::TryShareEncoder(const TranscodeDestination& destination) {
  if (destination.sharedEncoderKey.empty()) return false;
  const auto it = m_shared.find(destination.sharedEncoderKey);
  if (it == m_shared.end()) return false;
  // A copy, so the report handler can be added without changing the destination's own settings.
  TranscodeSettings settings = destination.transcode;
  settings.report = destination.report;
  if (it->second->AppendTarget(destination.targetPath, settings)) return true;
  // Refused: that encoder keeps its targets but no longer takes others.
  m_unshared.push_back(std::move(it->second));
  m_shared.erase(it);
  return false;
}

bool CFrameEncodersInitiator::InitializeEncoderConfig(CEncoderConfig& config, const std::string& writerConfig,
                                                      const TranscodeDestination& destination) {
  config.libraryName = destination.encoder.libraryName;
  config.secondName = destination.encoder.secondName;
  config.channelMatrix = destination.encoder.audioChannelMap;
  config.mixDownMatrix = destination.encoder.mixDownMatrix;
  config.option = destination.encoder.option;
  // An empty text is no writer configuration (the profile alone).
  const char* writer = writerConfig.empty() ? nullptr : writerConfig.c_str();
  if (!CEncoderConfig::SetEncoderConfig(writer, destination.encoder.profileText.c_str(), config)) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Failed to load XML encoder profile");
    return false;
  }
  return true;
}

// Throws std::runtime_error when the encoder can't be created or configured;
// AddTrandscodeDestination catches it. The half-built encoder is then released with its shared
// pointer.
std::shared_ptr<CFrameEncoder> CFrameEncodersInitiator::CreateAndConfigureEncoder(
    const TranscodeDestination& destination, CEncoderConfig config, std::uint32_t frameRatio,
    const std::shared_ptr<CVideoDecoderEx>& decoder) {
  std::shared_ptr<CFrameEncoder> encoder = CreateFrameEncoder(decoder, destination.transcode);
  if (!encoder) throw std::runtime_error("Transcode: Failed to create format encoder");
  // The report handler, close mode and limiter are all in place before Configure receives the
  // target, and the decoder is set up only once Configure has succeeded.
  encoder->SetReportHandler(destination.report);
  encoder->SetCloseMode(destination.closeMode);
  if (destination.boundaryOptionA || destination.boundaryOptionB) encoder->SetBoundariesLimiter(destination.limiter);
  if (!encoder->Configure(config, destination.targetPath, destination.clipInfo)) {
    throw std::runtime_error("Transcode: Failed to configure format encoder !!");
  }
  encoder->InitDecoder(FrameFormatWriter::BuildViewTrackLayout(m_nView, 1, frameRatio));
  return encoder;
}

// A standard exception does not leave this method: it is logged, and the destination gets no
// encoder of its own. Encoders stored earlier are kept.
void CFrameEncodersInitiator::AddTrandscodeDestination(TranscodeDestination& destination,
                                                       const std::string& writerConfig, std::uint32_t frameRatio,
                                                       const std::shared_ptr<CVideoDecoderEx>& decoder) {
  if (!decoder) {
    if (destination.status != nullptr) destination.status->SetCode(XStatus_WriterError);
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Transcode: Failed to create video decoder, transcode dest failed");
    return;
  }
  try {
    if (TryShareEncoder(destination)) return;
    CEncoderConfig config;
    if (!InitializeEncoderConfig(config, writerConfig, destination)) return;
    // Set on the decoder itself, so it holds for every destination that uses the same decoder, and
    // nothing here clears it.
    if (destination.sslmAllPhases) decoder->decodeAllSslmPhases = 1;
    auto encoder = CreateAndConfigureEncoder(destination, config, frameRatio, decoder);
    if (!destination.sharedEncoderKey.empty()) {
      // The key is free at this point: TryShareEncoder either found nothing or removed the encoder
      // that refused, so no stored encoder is overwritten.
      m_shared[destination.sharedEncoderKey] = std::move(encoder);
    } else {
      m_unshared.push_back(std::move(encoder));
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), e.what());
  }
}

// Shared encoders come first, in the hash map's unspecified order, then the unshared ones in the
// order they were added.
std::list<std::shared_ptr<CFrameEncoder>> CFrameEncodersInitiator::TakeEncoders() {
  std::list<std::shared_ptr<CFrameEncoder>> out;
  for (auto& [key, encoder] : m_shared) out.push_back(std::move(encoder));
  // The moved-out entries still have their keys but hold null pointers, which TryShareEncoder
  // would dereference, so the map is replaced.
  m_shared = NewMap();
  for (auto& encoder : m_unshared) out.push_back(std::move(encoder));
  m_unshared.clear();
  return out;
}

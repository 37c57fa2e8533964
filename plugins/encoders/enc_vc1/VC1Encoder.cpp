#include "plugins/encoders/enc_vc1/VC1Encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "vrktranscoder/codecstreams/DataWriterStream.h"
#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"
#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace kit = qvn::platform::codec::kit;

// The ASF muxer's late patches are the forwarding stream's.
static_assert(kit::asf_aux::kPatch == VrkEncoder::kit_aux::kPatch);
static_assert(sizeof(kit::AsfPatch) == sizeof(VrkEncoder::KitPatch));

namespace VrkEncoder {

namespace {

constexpr std::uint32_t kYUY2 = 0x32595559u;
constexpr std::uint32_t kI420 = 0x30323449u;

}  // namespace

struct CVC1Encoder::Stream {
  kit::WmaEncoder* encoder = nullptr;
  kit::FifoStream* fifo = nullptr;
  int channels = 1;
};

CVC1Encoder::CVC1Encoder(const kit::Vc1Layer& layer) : m_layer(layer) {
  MainConceptLogger::SetLoggerSuffix("enc_vc1");
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

CVC1Encoder::~CVC1Encoder() { Close(0); }

void CVC1Encoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_tags = VC1TagValues{};
  m_cfg.maxAudiosOut = 16;
  m_cfg.chroma = 2;
}

void CVC1Encoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  const int async = m_tags.asyncWriter;
  if (!ParseVC1Tag(tag, m_tags)) return;
  if (strcasecmp(tag.name.c_str(), "Stereo") == 0) m_cfg.stereo = m_tags.stereo == 1;
  if (m_tags.asyncWriter != async) m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter == 1);
}

int CVC1Encoder::Config(const char* target, const char* xml) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  LOG4CXX_INFO(EncoderLog(), "Config [ " << (target ? target : "") << " ] - "
                                         << (xml ? xml : ""));
  CloseLocked();
  if (int rc = LoadConfigDocument(xml)) return rc;
  if (!target || std::strlen(target) < 3) {
    ReportError(VrkCommon::EncodersError(102, "CVC1Encoder::Config: WRONG Target File Name !"));
    return 102;
  }
  m_sTargetPath = target;
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

int CVC1Encoder::ApplyConfig() {
  m_cfg.maxAudiosOut = std::min<long>(m_cfg.maxAudiosOut, 16);
  ReportMasterFile(m_sTargetPath, m_pReportHandler);
  m_cfg.videoRate = RoundTo1024(m_cfg.videoRate);
  m_cfg.videoRateMax = RoundTo1024(m_cfg.videoRateMax);
  return 0;
}

int CVC1Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  m_nTargetFourCC = m_nTargetChroma == 2 ? kYUY2 : kI420;
  return 0;
}

int CVC1Encoder::InitVideo() {
  kit::Vc1VideoSettings& s = m_video;
  m_layer.videoDefaults(&s, m_tags.preset, m_nTargetVideoSystem == 3 || m_nTargetVideoSystem == 6);
  if (m_tags.profile != -1) s.profile = m_tags.profile;
  if (m_tags.level != -1) s.level = m_tags.level;
  s.width = static_cast<std::uint32_t>(m_nTargetWidth);
  s.height = static_cast<std::uint32_t>(m_nTargetHeight);
  const Vc1Aspect a = Vc1PixelAspect(m_nTargetWidth, m_nTargetHeight, m_nTargetAspect, 1024);
  const Vc1Aspect b = Vc1PixelAspect(m_nTargetWidth, m_nTargetHeight, m_nTargetAspect, 256);
  s.pixelAspectX = a.x, s.pixelAspectY = a.y, s.pixelAspectX2 = b.x, s.pixelAspectY2 = b.y;
  s.interlace = m_bTargetProgressive ? 0 : 2;
  const FrameRate r = FrameRateOfSystem(m_nTargetVideoSystem);
  s.rateNum = r.num, s.rateDen = r.den;
  const int rate = m_nVideoRate;
  if (m_tags.vbr != -1) s.rateMode = m_tags.vbr == 1 ? 1 : 2;
  if (rate > 0) {
    s.peakRate = static_cast<std::uint32_t>(s.rateMode == 2 ? rate
                                            : m_nVideoRateMax != 0 ? m_nVideoRateMax
                                                                   : static_cast<int>(rate * 1.2));
    s.averageRate = static_cast<std::uint32_t>(rate);
  }
  if (m_tags.onLinePerf >= 0) s.performance = m_tags.onLinePerf;
  if (m_layer.videoCheck(&MainConceptLogger::GetKitResource, &s) != 0) {
    ReportError(VrkCommon::EncodersError(13, "VC1Encoder: InitVideo() - Check VC1 Settings FAILED!"));
    return 13;
  }
  m_nVideoRate = static_cast<int>(s.averageRate);
  m_pVideoFifo = kit::OpenFifoBufstream(4194300, 1048575);
  if (!m_pVideoFifo) {
    ReportError(VrkCommon::EncodersError(2, "VC1Encoder: InitVideo() - Create Video Stream FAILED!"));
    CloseLocked();
    return 2;
  }
  m_pVideo = m_layer.videoCreate(&MainConceptLogger::GetKitResource, &s);
  if (!m_pVideo) {
    ReportError(VrkCommon::EncodersError(1, "VC1Encoder: InitVideo() - Create Video Encoder FAILED!"));
    CloseLocked();
    return 1;
  }
  if (m_layer.videoStart(m_pVideo, &m_pVideoFifo->write) != 0) {
    ReportError(VrkCommon::EncodersError(5, "VC1Encoder: InitVideo() - Initialize video encoder FAILED! Still enough memory ?"));
    CloseLocked();
    return 5;
  }
  return 0;
}

int CVC1Encoder::InitAudio(int channels) {
  kit::WmaSettings s{};
  m_layer.audioDefaults(&s, 0);
  if (s.channels != 1 && s.channels != 2) s.channels = 2;
  const int index = WmaRateIndex(m_cfg.audioRate, static_cast<int>(s.bitRateIndex));
  s.bitRateIndex = static_cast<std::uint32_t>(index);
  m_nAudioRate = static_cast<int>(WmaIndexRate(index));
  s.bitRate = static_cast<std::uint32_t>(m_nAudioRate);
  const bool stereo = m_tags.stereo == 1 || (m_tags.stereo == -1 && s.channels == 2);
  for (int left = channels; left > 0;) {
    const int n = stereo && left >= 2 ? 2 : 1;
    left -= n;
    s.channels = static_cast<std::uint32_t>(n);
    if (m_layer.audioCheck(&MainConceptLogger::GetKitResource, &s) != 0) {
      ReportError(VrkCommon::EncodersError(6, "VC1Encoder: InitAudio() - Check WMA Audio Settings FAILED!"));
      return 6;
    }
    auto stream = std::make_unique<Stream>();
    stream->channels = n;
    stream->fifo = kit::OpenFifoBufstream(1048576, 65537);
    if (!stream->fifo) {
      ReportError(VrkCommon::EncodersError(8, "VC1Encoder: InitAudio() - Create Audio Stream FAILED!"));
      CloseLocked();
      return 8;
    }
    stream->encoder = m_layer.audioCreate(&MainConceptLogger::GetKitResource, &s);
    kit::WmaEncoder* e = stream->encoder;
    m_audio.push_back(std::move(stream));
    m_streamChannels.push_back(n);
    if (!e) {
      ReportError(VrkCommon::EncodersError(7, "VC1Encoder: InitAudio() - Create Audio Encoder FAILED!"));
      CloseLocked();
      return 7;
    }
    if (m_layer.audioStart(e, &m_audio.back()->fifo->write) != 0) {
      ReportError(VrkCommon::EncodersError(9, "VC1Encoder: InitAudio() - Initialize audio encoder FAILED!"));
      CloseLocked();
      return 9;
    }
  }
  return 0;
}

int CVC1Encoder::InitMux() {
  const auto size = static_cast<std::uint32_t>(m_tags.bufferSize);
  m_pOutput = m_tags.vrkWriter ? OpenDataWriterStream(m_sTargetPath, size, m_pDataWriters)
                               : OpenFileBufstream(m_sTargetPath.c_str(), size);
  if (IVrkDataWriter* w = DataWriterOf(m_pOutput)) w->SetReportHandler(m_pReportHandler);
  if (!m_pOutput) {
    ReportError(VrkCommon::EncodersError(11, "VC1Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    CloseLocked();
    return 11;
  }
  // The muxer rewrites the file's header at the end: the forwarding stream
  // keeps that as a late patch and applies it once the file is closed. The
  // data writers' stream cannot tell its file name: it is the target.
  m_pForward = m_tags.vrkWriter
                   ? OpenWriterPatchBufstream(m_pOutput, m_sTargetPath, size, m_pReportHandler, m_pDataWriters)
                   : OpenPatchBufstream(m_pOutput);
  if (!m_pForward) {
    ReportError(VrkCommon::EncodersError(3, "VC1Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    CloseLocked();
    return 3;
  }
  const kit::AsfMuxSettings settings{0};
  m_pMuxer = m_layer.muxCreate(&MainConceptLogger::GetKitResource, &settings, m_pForward);
  if (!m_pMuxer) {
    ReportError(VrkCommon::EncodersError(11, "VC1Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    CloseLocked();
    return 11;
  }
  bool added = !m_pVideoFifo || m_layer.muxAddStream(m_pMuxer, &m_pVideoFifo->read) == 0;
  for (auto& a : m_audio) added = added && m_layer.muxAddStream(m_pMuxer, &a->fifo->read) == 0;
  if (!added) {
    ReportError(VrkCommon::EncodersError(12, "VC1Encoder: InitMux() - Add stream to Muxer FAILED"));
    CloseLocked();
    return 12;
  }
  return 0;
}

int CVC1Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupFormatsAfresh(channels, width, height, scanMode)) return rc;
  kit::EncoderGlobalLock codecLock;
  m_nPictures = 0;
  if (m_tags.audioOnly) {
    if (m_nTargetAudioChannels <= 0) {
      ReportError(VrkCommon::EncodersError(6, "VC1Encoder: InitAudio() - an audio-only file needs at least one audio channel"));
      return kAudioParamsFailed;
    }
  } else if (InitVideo() != 0) {
    return kVideoParamsFailed;
  }
  if (m_nTargetAudioChannels > 0 && InitAudio(m_nTargetAudioChannels) != 0) return kAudioParamsFailed;
  ReportStatus(3, 6);
  ReportStatus(24, (m_nVideoRate + 500000) / 1000000);
  ReportStatus(23, 100);
  ReportStatus(12, m_nTargetResClass == kRes1080i ? 4 : m_nTargetResClass == kRes720p ? 3 : m_nTargetVideoSystem == 3 ? 2 : 1);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  // The start timecode given to Init, not the target's.
  ReportStreamDescription(m_srcStartTC, 1000);
  if (InitMux() != 0) return 112;
  ReportStatus(27, 1);
  return 0;
}

int CVC1Encoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                          int samples, int channels) {
  channels = static_cast<int>(static_cast<std::uint32_t>(channels) & 0xFF);
  if (!data || width <= 0 || height <= 0) {
    ReportError(VrkCommon::EncodersError(201, "AddFrame: Invalid inputs!!"));
    return 201;
  }
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) return rc;
  }
  if ((!m_pVideo && !m_tags.audioOnly) || !m_pMuxer) {
    ReportError(VrkCommon::EncodersError(115, "VC1Encoder: File NOT Opened !!"));
    return 115;
  }
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
  if (rc == kFrameHeld) return ++m_nSrcFrameCount, 0;
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "VC1Encoder: FAILED to convert frame !"));
    return rc;
  }
  const auto pitch = static_cast<std::uint32_t>(m_nTargetFourCC == kYUY2 ? 2 * m_nTargetWidth : m_nTargetWidth);
  for (int i = 0; i < 2; ++i) {
    if (!pictures[i]) continue;
    if (m_pVideo && m_layer.videoPut(m_pVideo, pictures[i], pitch, m_nTargetFourCC) != 0) {
      ReportError(VrkCommon::EncodersError(109, "VC1Encoder: FAILED to encode frame !"));
      return 109;
    }
    const AudioChunk* chunk = i < static_cast<int>(chunks.size()) ? &chunks[static_cast<std::size_t>(i)] : nullptr;
    const int n = chunk ? chunk->samples : 0;
    const int have = chunk ? static_cast<int>(chunk->channels.size()) : 0;
    int first = 0;
    for (auto& a : m_audio) {
      if (n <= 0) break;
      InterleaveInt16(chunk->channels.data(), have, first, a->channels, n, m_audioBuffer);
      first += a->channels;
      if (m_layer.audioPut(a->encoder, reinterpret_cast<const std::uint8_t*>(m_audioBuffer.data()),
                           static_cast<std::uint32_t>(n * a->channels * 2)) != 0) {
        ReportError(VrkCommon::EncodersError(110, "VC1Encoder: FAILED to encode audio !"));
        return 110;
      }
    }
    ++m_nPictures;
  }
  ++m_nSrcFrameCount;
  return 0;
}

int CVC1Encoder::Close(int) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return CloseLocked();
}

int CVC1Encoder::CloseLocked() {
  kit::EncoderGlobalLock codecLock;
  int rc = 0;
  if (m_pVideo && m_layer.videoDone(m_pVideo, 0) != 0) rc = -1;
  for (auto& a : m_audio)
    if (a->encoder && m_layer.audioDone(a->encoder, 0) != 0) rc = -1;
  if (m_pMuxer) {
    if (m_layer.muxDone(m_pMuxer, 0) != 0) rc = -1;
    m_layer.muxFree(m_pMuxer);
    m_pMuxer = nullptr;
  }
  if (m_pOutput) {
    if (DataWriterOf(m_pOutput)) {
      if (!FinishDataWriterStream(m_pOutput)) rc = -1;
    } else {
      const int saved = errno;
      errno = 0;
      m_pOutput->done(m_pOutput, 0);
      if (errno != 0) rc = -1;
      kit::ReleaseStream(m_pOutput);
      errno = saved;
    }
  }
  m_pOutput = nullptr;
  if (m_pForward) {
    const int saved = errno;
    errno = 0;
    m_pForward->done(m_pForward, 0);
    if (errno != 0) rc = -1;
    kit::ReleaseStream(m_pForward);
    errno = saved;
  }
  if (m_pVideo) m_layer.videoFree(m_pVideo);
  m_pVideo = nullptr;
  kit::FreeFifoBufstream(m_pVideoFifo);
  m_pVideoFifo = nullptr;
  while (!m_audio.empty()) {
    if (m_audio.back()->encoder) m_layer.audioFree(m_audio.back()->encoder);
    kit::FreeFifoBufstream(m_audio.back()->fifo);
    m_audio.pop_back();
  }
  m_streamChannels.clear();
  if (m_nPictures > 0) {
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nPictures : m_nPictures);
    ReportStatus(8, 0);
    m_nPictures = 0;
  }
  m_nTargetWidth = m_nTargetHeight = 0;
  if (rc != 0) ReportError(VrkCommon::EncodersError(116, "FAILED to close VC1Encoder !"));
  return rc;
}

}  // namespace VrkEncoder

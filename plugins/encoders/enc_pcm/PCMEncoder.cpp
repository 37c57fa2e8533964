/*
 * Writes the float audio of incoming frames through a single writer picked by the configured
 * output type. Config only stores settings; the writer is made when the frame format is set up, at
 * the latest by the first frame, because the channel count is needed for it. PushFrame, AddFrame
 * and WriteFrame all end in WriteAudio, which hands the channel table to the writer. Close and the
 * destructor share EndWriter, which reports the totals and drops the writer.
 */
#include "plugins/encoders/enc_pcm/PCMEncoder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "plugins/encoders/enc_pcm/PCMWriters.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"

namespace VrkEncoder {

namespace {

}  // namespace

CVrkPCMEncoder::CVrkPCMEncoder() : m_pDataWriters(std::make_shared<VrkFormatDataWriterFactoryImpl>(false)) {
  ResetConfig();
}

// Closes normally when the owner never called Close; after a Close the writer is already gone and
// this does nothing.
CVrkPCMEncoder::~CVrkPCMEncoder() { EndWriter(0); }

void CVrkPCMEncoder::ResetConfig() {
  m_tags.outputType = kPCMWave;
  CVrkEncoder::ResetConfig();
  m_tags.channelsMap.clear();
  // Set after the base class reset so that it cannot overwrite them, and before the tags are
  // walked so that the configuration can still change them.
  m_cfg.maxAudiosOut = 16;
  m_cfg.stereo = true;
}

void CVrkPCMEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  // The base class sees each tag first, whether or not it is a PCM tag, so both parsers may act on
  // the same name.
  CVrkEncoder::ParseConfigTag(tag);
  ParsePCMTag(tag, m_tags);
}

int CVrkPCMEncoder::Config(const char* target, const char* xml) {
  LogConfig(target, xml);
  // A document that does not load returns here, before the target path or any setting of the
  // previous configuration is touched.
  if (int rc = LoadConfigDocument(xml)) return rc;
  m_sTargetPath = target ? target : "";
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

// A nonzero result may leave a writer behind that is only partly set up; InitFrameFormat closes
// and drops it.
int CVrkPCMEncoder::InitAudio() {
  const int bits = m_tags.audioBits;
  switch (m_tags.outputType) {
    case kPCMWave:
    case kPCMBroadcastWave:
      m_pWriter = std::make_unique<CWaveFormatWriter>(m_pDataWriters, static_cast<std::uint32_t>(std::max(bits, 0)),
                                                      m_tags.outputType == kPCMBroadcastWave, m_tags.channelsMap);
      break;
    case kPCMRaw:
      // Whole bytes only: 20 bits become 2 bytes and 24 become 3. The writer's Initialize refuses
      // anything outside 1 to 4 bytes.
      m_pWriter = std::make_unique<CPCMRawWriter>(bits / 8);
      break;
    // Any depth other than 24 is written as 16 bits here, so 20 and 32 both become 16.
    case kPCMOPAtom:
      // Audio only: no video codec, one file per channel.
      m_pWriter = std::make_unique<CAvidOPAtomWriter>(qvn::media::OvxVideoCodec::kNotSet, 1, bits == 24 ? 24 : 16, false);
      break;
    default:
      // Float and short arrive here, the two types the tag parser can give that have no case
      // above.
      m_pWriter = std::make_unique<CPCMFormatWriter>(m_pDataWriters, m_tags.outputType);
      break;
  }
  if (!m_pWriter) return 1;
  // Has to come before Open, since a writer such as CPCMRawWriter already reports its file from
  // there.
  m_pWriter->SetReportHandler(m_pReportHandler);
  m_nFramesWritten = 0;
  if (m_pWriter->Open(m_sTargetPath) != 0) return 1;
  WriterInit init;
  init.videoSystem = static_cast<std::uint8_t>(m_nSrcVideoSystem);
  init.length = static_cast<std::uint32_t>(std::max(m_nDuration, 0));
  init.audioChannels = m_nTargetAudioChannels;
  init.stereo = m_cfg.stereo;
  init.startTimecode = m_srcStartTC;
  init.progressive = m_bTargetProgressive;
  const std::string writerCfg = BuildWriterConfig("", false);
  m_pWriter->ConfigWriter(writerCfg.c_str(), m_sClipMetadataXml.empty() ? nullptr : m_sClipMetadataXml.c_str());
  return m_pWriter->Initialize(init);
}

// Sets up source, then target, then the writer, and stops at the first failure. With no target
// channels it succeeds without a writer, which WriteAudio has to check for.
int CVrkPCMEncoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupSrcFormat(scanMode, width, height)) {
    ReportError(VrkCommon::EncodersError(rc, "PCMEncoder: FAILED to setup src format"));
    return rc;
  }
  if (int rc = SetupTargetFormat(width, height, channels)) {
    ReportError(VrkCommon::EncodersError(rc, "PCMEncoder: FAILED to setup target format"));
    return rc;
  }
  if (m_nTargetAudioChannels > 0 && InitAudio() != 0) {
    // A writer that did not become ready leaves nothing behind.
    if (m_pWriter) m_pWriter->CloseWriter();
    // With the pointer empty again, the next WriteAudio retries the whole setup instead of writing
    // to a failed writer.
    m_pWriter.reset();
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, "PCMEncoder: FAILED to init audio"));
    return kAudioParamsFailed;
  }
  ReportStatus(22, 0);
  ReportStatus(24, 0);
  ReportStatus(23, 200);
  ReportStatus(12, 2);
  ReportStatus(3, 1);
  ReportStatus(5, 0);
  ReportStatus(14, 0);
  if (!m_pWriter) ReportStreamDescription(m_srcStartTC, 0);
  ReportStatus(27, 1);
  return 0;
}

// Sorts the frame's samples into a table indexed by channel number, so samples for channels 1 and
// 0, in that order, end up in slots 1 and 0. A slot stays null when its sample has no data or no
// sample names it; with a repeated number the later sample wins. The checks run before any setup,
// so a refused frame creates no writer.
int CVrkPCMEncoder::PushFrame(std::shared_ptr<zok::ISampleContainer> frame) {
  if (!frame) return -1;
  const auto samples = frame->GetAudioSampleList(nullptr, nullptr);
  const std::size_t n = samples.size();
  std::vector<float*> table(n, nullptr);
  std::int64_t length = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = samples[i];
    if (!s || !s->GetParameters()) return -1;
    const auto info = s->GetChannelInfo();
    const std::vector<std::int32_t> numbers = info ? info->GetChannels() : std::vector<std::int32_t>{};
    if (numbers.size() != 1) {
      ReportError(VrkCommon::EncodersError(kAudioNotPcm, "Invalid audio buffer, encoding failed"));
      LOG4CXX_ERROR(EncoderLog(), "Only one channel per audio frame allowed, ch number "
                                      << (numbers.empty() ? -1 : numbers.front()));
      return kAudioNotPcm;
    }
    const std::int32_t channel = numbers.front();
    if (channel < 0 || static_cast<std::size_t>(channel) >= n) {
      ReportError(VrkCommon::EncodersError(kAudioNotPcm, "Invalid audio buffer, encoding failed"));
      LOG4CXX_ERROR(EncoderLog(), "Audio channel " << channel << " out of the frame's " << n << " channels");
      return kAudioNotPcm;
    }
    const auto data = std::const_pointer_cast<zok::IAudioSample>(s)->GetData();
    // The table borrows the frame's own buffers and is used only while the frame is held by this
    // call.
    table[static_cast<std::size_t>(channel)] =
        data ? reinterpret_cast<float*>(const_cast<std::uint8_t*>(data->GetInnerBuffer())) : nullptr;
    const std::int64_t d = s->GetTimeLimits().duration;
    if (i == 0) {
      // The first sample sets the length the others must match, because AddFrame takes one sample
      // count for the whole table.
      length = d;
    } else if (d != length) {
      ReportError(VrkCommon::EncodersError(kAudioNotPcm, "Invalid audio samples"));
      LOG4CXX_ERROR(EncoderLog(), "Audio may be equal in different frames " << length << " vs " << d);
      return kAudioNotPcm;
    }
  }
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (InitFrameFormat(static_cast<int>(n), 0, 0, 0) != 0) return -1;
  }
  return AddFrame(nullptr, -1, -1, 0, 0, n ? table.data() : nullptr, static_cast<int>(length), static_cast<int>(n));
}

int CVrkPCMEncoder::WriteAudio(int width, int height, float** audio, int samples, int channels) {
  if (!m_pWriter) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) return rc;
  }
  // Reached without a writer when the setup succeeded for a target of 0 audio channels.
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, "PCMEncoder: FAILED to init audio PCM writer"));
    return kAudioParamsFailed;
  }
  // A frame may carry more channels than the target: with 8 against 2, the writer is told of 2.
  const int count = std::min(channels, m_nTargetAudioChannels);
  const int rc = m_pWriter->WriteVideoFrame(nullptr, 0, audio, static_cast<std::uint32_t>(std::max(samples, 0)),
                                            static_cast<std::uint32_t>(std::max(count, 0)));
  // Counted whether or not the write succeeded; EndWriter reports the number.
  ++m_nFramesWritten;
  return rc;
}

int CVrkPCMEncoder::AddFrame(std::uint8_t*, int width, int height, int, std::uint32_t, float** audio, int samples,
                             int channels) {
  return WriteAudio(width, height, audio, samples, channels);
}

int CVrkPCMEncoder::WriteFrame(const std::uint8_t*, int, float** audio, int samples, int channels) {
  return WriteAudio(-1, -1, audio, samples, channels);
}

// Safe to repeat: the first call drops the writer, so a Close followed by the destructor reports
// the totals once.
void CVrkPCMEncoder::EndWriter(int mode) {
  if (!m_pWriter) return;
  // Below video system 6 a frame counts twice, so 3 frames are reported as 6.
  ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nFramesWritten : m_nFramesWritten);
  ReportStatus(8, 0);
  if (mode == 0) m_pWriter->CloseWriter();
  else m_pWriter->ForceCloseWriter();
  m_pWriter.reset();
}

int CVrkPCMEncoder::Close(int mode) {
  EndWriter(mode);
  return 0;
}

}  // namespace VrkEncoder

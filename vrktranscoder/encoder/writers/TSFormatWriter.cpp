/*
 * Multiplexes encoded video and audio into a transport stream by pushing the bytes into pipes that
 * the muxer reads. Initialize creates the muxer, its output and the pipes, and registers the video
 * stream; the audio streams follow with the first WriteFrame, when their codec can be seen. For
 * each unit WriteFrame pushes the data and then a unit record with its size and its times in 27
 * MHz ticks. Video times come from picture timecodes, audio times from a count of frames, and both
 * are placed on the same stream start. CloseWriter ends the video, finishes the muxer and then
 * releases the output and the pipes.
 */
#include "vrktranscoder/encoder/writers/TSFormatWriter.h"

#include <cmath>
#include <cstring>

#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/Mp2Mux.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/encoder/writers/WriterInfo.h"
#include "zok/core/media/buffer.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"
#include "zok/core/parsers/one_day_limiter.h"
#include "toolbox/text/Secrets.h"

namespace kit = qvn::platform::codec::kit;
using VrkCommon::FormatWriterError;

namespace {

// Ticks per second of the MPEG system clock. All timestamps and unit durations in this writer are
// in this unit.
constexpr double kClock = 27000000.0;
// Decoding runs this many pictures ahead of presentation, room for the
// reordering of B pictures.
constexpr std::int64_t kDecodeLead = 2;
constexpr std::uint32_t kEndOfSequence = 0x1B7;
constexpr std::uint32_t kEndOfStream = 0xF0080;

// Never returns null, so callers can use the pipe without a check.
kit::FifoStream* OpenPipe(std::uint32_t size, std::uint32_t window) {
  kit::FifoStream* pipe = kit::OpenFifoBufstream(size, window);
  if (!pipe) throw FormatWriterError(0, "Could not open pipe");
  return pipe;
}

bool IsKeyUnit(const zok::IVideoSample& sample, const std::uint8_t* data, std::uint32_t size) {
  if (auto h264 = std::dynamic_pointer_cast<const zok::H264VideoParameters>(sample.GetParameters()))
    if (h264->GetVideoFrameType() == zok::video_frame_type_I) return true;
  // An IDR slice anywhere in the unit.
  for (std::uint32_t i = 0; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5) return true;
  return false;
}

}  // namespace

CTSFormatWriter::CTSFormatWriter(int variableRate, int vrkWriter, int outputBufferSize,
                                 std::shared_ptr<IVrkFormatDataWriterFactory> factory)
    : CContainerFormatWriter(std::move(factory), kWriterType),
      m_nVariableRate(variableRate),
      m_nVrkWriter(vrkWriter),
      m_nOutputBufferSize(outputBufferSize) {}

CTSFormatWriter::~CTSFormatWriter() { CloseWriter(); }

std::string CTSFormatWriter::GetWriterInfoXml() {
  // "AudioTracks" stays 8 whatever the streams are: readers of this text
  // take it as the most a transport stream carries.
  return VrkEncoder::FormatWriterInfoXml({{"VideoFileName", VrkTbx::MaskSecrets(m_sPath)},
                                          {"AudioTracks", "8"},
                                          {"VideoCodec", std::to_string(kVideoCodecCode)}});
}

// Only keeps the path; the output itself is opened in InitMux, so a bad path shows up as a failure
// of Initialize.
int CTSFormatWriter::Open(const std::string& path) {
  m_sPath = path;
  ReportMasterFile(path, m_pReportHandler);
  return 0;
}

std::vector<int> CTSFormatWriter::AudioStreamChannels() const {
  std::vector<int> channels;
  for (const auto& a : m_audioPipes) channels.push_back(a.channels);
  return channels;
}

// Pictures per second, or nothing for an unknown system. ComputeVideoTimestamp then has no result
// either, and WriteVideo refuses the picture.
std::optional<double> CTSFormatWriter::VideoRate(int videoSystem) {
  switch (videoSystem) {
    case VrkTbx::VS_23_976: return 24000.0 / 1001.0;
    case VrkTbx::VS_24: return 24.0;
    case VrkTbx::VS_PAL: return 25.0;
    case VrkTbx::VS_NTSC_DROP:
    case VrkTbx::VS_NTSC: return 30000.0 / 1001.0;
    case VrkTbx::VS_FIELD_PAL: return 50.0;
    case VrkTbx::VS_FIELD_NTSC_DROP:
    case VrkTbx::VS_FIELD_NTSC: return 60000.0 / 1001.0;
    default: return std::nullopt;
  }
}

std::optional<double> CTSFormatWriter::AudioRate(int videoSystem) {
  // The drop-frame systems keep their decimal rates here.
  if (videoSystem == VrkTbx::VS_NTSC_DROP) return 29.97;
  // The gap to VideoRate is small but grows with the start time: 107892 frames are 3600 s at 29.97
  // and 3599.9964 s at 30000/1001.
  if (videoSystem == VrkTbx::VS_FIELD_NTSC_DROP) return 59.94;
  return VideoRate(videoSystem);
}

// The picture's distance from the settings timecode, moved to the stream start. In PAL, a picture
// 10 frames after the settings timecode with a stream start of zero has 20 fields, so 10 frames,
// 0.4 s and 10800000 ticks.
std::optional<std::int64_t> CTSFormatWriter::ComputeVideoTimestamp(const CTimeCode& picture, const CTimeCode& settings,
                                                                   const CTimeCode& streamStart) {
  const VrkTbx::VideoSystem vs = settings.GetVideoSystem();
  const auto rate = VideoRate(vs);
  if (!rate || !picture.IsValid() || !settings.IsValid() || !streamStart.IsValid()) return std::nullopt;
  const CTimeCode t = CTimeCode(picture.GetFieldCount(), vs) + streamStart - settings;
  if (!t.IsValid()) return std::nullopt;
  const auto limiter =
      zok::CreateFieldOneDayLimiterAccurateToLimitLow(streamStart.GetVideoSystem(), streamStart.GetFieldCount());
  const std::uint32_t f = limiter->Limit(t.GetFieldCount());
  // Field counts are halved for the frame-based systems. The comparison relies on the enumeration
  // listing those before VS_FIELD_PAL, and ComputeAudioTimestamp relies on it too.
  const std::uint32_t frames = vs < VrkTbx::VS_FIELD_PAL ? f / 2 : f;
  return static_cast<std::int64_t>(frames / *rate * kClock);
}

std::optional<std::int64_t> CTSFormatWriter::ComputeAudioTimestamp(std::uint64_t n, std::uint32_t samples,
                                                                   const CTimeCode& streamStart, std::int64_t offset) {
  const VrkTbx::VideoSystem v = streamStart.GetVideoSystem();
  const auto rate = AudioRate(v);
  if (!rate || !streamStart.IsValid()) return std::nullopt;
  const double frames = static_cast<double>(streamStart.GetFieldCount() / (v < VrkTbx::VS_FIELD_PAL ? 2u : 1u));
  // B is negative because of -kClock, so subtracting it below adds the stream start. For PAL and a
  // start of 10 frames it is -10800000.
  const auto b = static_cast<std::int64_t>(frames / *rate * -kClock);
  // 1024 samples give 576000 ticks and 1152 give 648000, both without remainder. The product is
  // formed in 64 bits, since 1024 * 27000000 does not fit in 32.
  const std::int64_t perFrame = static_cast<std::int64_t>(samples) * 27000000 / 48000;
  // With N = 3, 1024 samples, the PAL start of 10 frames and no offset: 1728000 + 10800000 =
  // 12528000.
  return perFrame * static_cast<std::int64_t>(n) - b + offset;
}

// Runs STEP and turns the two expected exception types, a muxer function that could not be
// resolved and a writer error, into a report, a log entry and -1. Other exceptions pass through to
// the caller.
template <typename Step>
int CTSFormatWriter::Guarded(const char* what, Step step) {
  try {
    step();
  } catch (const MainConceptMuxer::func_address_exception& e) {
    if (m_pReportHandler) m_pReportHandler->Report(VrkCommon::kError, e.what(), -1);
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Error while using mainconcept muxer : " << e.what());
    return -1;
  } catch (const FormatWriterError& e) {
    if (m_pReportHandler) m_pReportHandler->ReportError(e);
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), what << e.GetText());
    return -1;
  }
  return 0;
}

int CTSFormatWriter::Initialize(const WriterInit& init) {
  m_nAudioChannels = init.audioChannels;
  m_settingsTimecode = init.startTimecode;
  // A stream start that is already valid is kept; otherwise the stream starts at zero in the
  // system of the settings.
  if (!m_streamStart.IsValid()) m_streamStart = CTimeCode(0u, init.startTimecode.GetVideoSystem());
  ReportWriterInit(init);
  // After a failure the parts already created stay in the members until CloseWriter releases them.
  if (Guarded("Init failed : ", [&] { InitMux(init); }) != 0) return -1;
  if (m_pReportHandler) m_pReportHandler->Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
  return 0;
}

// The order matters: the muxer is created from checked settings, the output must exist before
// InitStream takes it, and streams are added after that. Audio pipes are opened here without being
// added to the muxer.
void CTSFormatWriter::InitMux(const WriterInit& init) {
  kit::mp2muxer_set_struct settings{};
  m_binding.mpegOutMP2MuxDefaults(&settings, kMuxPreset);
  // Variable-rate multiplexing for a variable video rate; the preset's
  // constant rate otherwise, or variable when it has none.
  if (m_nVariableRate == 1) settings.muxRate = 0;
  const auto resources = &VrkEncoder::MainConceptLogger::GetKitResource;
  if (m_binding.mpegOutMP2MuxChkSettings(resources, &settings, kit::kMuxCheckQuiet, nullptr) != 0)
    throw FormatWriterError(12, "Check Mp2 muxer Settings FAILED!");
  m_pMuxer = m_binding.mpegOutMP2MuxNew(resources, settings);
  if (!m_pMuxer) throw FormatWriterError(12, "Create Multiplexer FAILED!");
  const auto bufferSize = static_cast<std::uint32_t>(m_nOutputBufferSize > 0 ? m_nOutputBufferSize : 0x100000);
  m_pOutput = m_nVrkWriter == 1
                  ? VrkEncoder::OpenWriterBufstream(m_sPath.c_str(), bufferSize, m_pReportHandler, m_pDataWriterFactory)
                  : VrkEncoder::OpenFileBufstream(m_sPath.c_str(), bufferSize);
  if (!m_pOutput) {
    // Freed and cleared at once, so that CloseWriter does not try to finish a muxer that never had
    // an output, and WriteFrame refuses frames.
    m_binding.mpegOutMP2MuxFree(m_pMuxer);
    m_pMuxer = nullptr;
    throw FormatWriterError(0, "MuxOpenFile FAILED");
  }
  m_pVideoPipe = OpenPipe(kVideoPipeSize, kVideoPipeWindow);
  kit::mp2mux_ext_set_struct ext{};
  if (m_binding.mpegOutMP2MuxInitStream(m_pMuxer, &ext, m_pOutput) != 0)
    throw FormatWriterError(12, "Init mp2 muxer failed");
  kit::mp2mux_stream_set_struct video{};
  video.streamType = kit::kMuxH264;
  // One picture in ticks, 1080000 for PAL. An unknown system leaves the field at zero.
  if (const auto rate = VideoRate(init.startTimecode.GetVideoSystem()))
    video.unitDuration = static_cast<std::int64_t>(kClock / *rate);
  // The muxer gets the read end of the pipe; WriteVideo fills the write end.
  if (m_binding.mpegOutMP2MuxAddStream(m_pMuxer, &video, &m_pVideoPipe->read) != 0)
    throw FormatWriterError(12, "InitMux() - Add stream to Muxer FAILED");

  // Paired channels make stereo streams; an odd one left is mono.
  const int n = init.audioChannels;
  const int g = init.stereo ? 2 : 1;
  // Five paired channels open two stereo pipes here and one mono pipe below. Without pairing G is
  // 1, so there is never a remainder.
  for (int i = 0; i < n / g; ++i) m_audioPipes.push_back({OpenPipe(kAudioPipeSize, kAudioPipeWindow), g});
  if (n % g != 0) m_audioPipes.push_back({OpenPipe(kAudioPipeSize, kAudioPipeWindow), 1});
}

void CTSFormatWriter::AddAudioStreams(const zok::ISampleContainer& frame) {
  // Set before the loop, so a failure part of the way through does not lead to streams being added
  // twice by the next frame.
  m_bAudioStreamsAdded = true;
  const auto samples = frame.GetAllAudioSamples();
  for (size_t i = 0; i < m_audioPipes.size(); ++i) {
    kit::mp2mux_stream_set_struct audio{};
    // A track with no sample or no parameters in this first frame is registered as AAC. The choice
    // is made once and holds for the whole stream.
    zok::ACodecFamily family = zok::ACodecFamily_AAC;
    if (i < samples.size() && samples[i]->GetParameters()) family = samples[i]->GetParameters()->GetAudioCodecFamily();
    if (family == zok::ACodecFamily_AAC) {
      audio.streamType = kit::kMuxAacAdts;
      // 1024 samples at 48 kHz: 1024 * 27000000 / 48000. The MPEG value below is the same sum with
      // 1152, and both equal the step in ComputeAudioTimestamp.
      audio.unitDuration = 576000;
    } else if (family == zok::ACodecFamily_Mpeg) {
      audio.streamType = kit::kMuxMpegAudio;
      audio.unitDuration = 648000;
    } else {
      throw FormatWriterError(12, "InitMux() - Add stream to Muxer FAILED");
    }
    audio.sampleRate = 48000;
    audio.channels = static_cast<std::uint32_t>(m_audioPipes[i].channels);
    if (m_binding.mpegOutMP2MuxAddStream(m_pMuxer, &audio, &m_audioPipes[i].pipe->read) != 0)
      throw FormatWriterError(12, "InitMux() - Add stream to Muxer FAILED");
  }
}

int CTSFormatWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  return Guarded("WriteFrame failed : ", [&] {
    if (!frame || !m_pMuxer || !m_pVideoPipe) throw FormatWriterError(10, "Failed to write video sample to muxer");
    // Has to happen before data is pushed, as the muxer must know its streams first; it is done
    // here because the codec family is read from the samples.
    if (!m_bAudioStreamsAdded) AddAudioStreams(*frame);
    WriteVideo(*frame);
    WriteAudio(*frame);
  });
}

void CTSFormatWriter::WriteVideo(const zok::ISampleContainer& frame) {
  const auto videos = frame.GetVideoSampleList(nullptr, nullptr);
  // A frame without video is no error, and the picture count stays where it was, so the decode
  // times do not advance.
  if (videos.empty() || !videos.front()) return;
  const auto& sample = *videos.front();
  const auto buffer = sample.GetData();
  const std::uint8_t* data = buffer ? buffer->GetInnerBuffer() : nullptr;
  const std::uint32_t size = buffer ? buffer->GetDataSize() : 0;

  // The picture's own timecode; a stream without one counts its pictures
  // from the settings timecode.
  zok::h264_header_struct header;
  if (data && size) m_headerParser.AnalyseHeader(data, size, header);
  CTimeCode picture = header.timecode;
  if (!picture.IsValid()) {
    picture = m_settingsTimecode;
    // Picture 3 without a timecode lies three frames after the settings timecode, 6 fields when a
    // frame has two.
    picture.AddFields(static_cast<int>(m_nVideoFrames) * picture.GetFieldsPerFrame());
  }
  const auto pts = ComputeVideoTimestamp(picture, m_settingsTimecode, m_streamStart);
  if (!pts) throw FormatWriterError(10, "Failed to write video sample to muxer");
  const auto rate = VideoRate(m_settingsTimecode.GetVideoSystem());
  // The first picture's time is the base of all decode times.
  if (m_nVideoFrames == 0) m_nFirstVideoTimestamp = *pts;
  // The rate can be read without a check: it is looked up for the same system as in
  // ComputeVideoTimestamp, which has just returned a value.
  const auto ticks = static_cast<std::int64_t>(kClock / *rate);

  kit::ByteStream* in = &m_pVideoPipe->write;
  // The bytes go in before the unit record that closes them, whose size tells how many belong to
  // the unit. A short push is an error, since the record would no longer fit the data.
  if (size && in->push(in, data, size) != size) throw FormatWriterError(10, "Failed to write video sample to muxer");
  kit::Mp2MuxUnit unit{};
  unit.size = size;
  unit.flags = data && IsKeyUnit(sample, data, size) ? kit::kMuxUnitKey : 0;
  unit.pts = *pts;
  // Decode times advance evenly in coding order, whatever the presentation order. In PAL with a
  // first time of 10800000, picture 0 decodes at 8640000 and picture 1 at 9720000.
  unit.dts = m_nFirstVideoTimestamp + (static_cast<std::int64_t>(m_nVideoFrames) - kDecodeLead) * ticks;
  // A picture cannot be decoded after it is shown, so the decode time is pulled back when the
  // timecode lags behind the even count.
  if (unit.dts > unit.pts) unit.dts = unit.pts;
  if (in->control(in, 0, kit::kMuxVideoUnitEnd, &unit, sizeof unit) != 0)
    throw FormatWriterError(10, "Failed to write video sample to muxer");
  ++m_nVideoFrames;
}

void CTSFormatWriter::WriteAudio(const zok::ISampleContainer& frame) {
  const auto samples = frame.GetAllAudioSamples();
  for (size_t i = 0; i < samples.size() && i < m_audioPipes.size(); ++i) {
    const auto& sample = *samples[i];
    const auto params = sample.GetParameters();
    const std::uint32_t perFrame = params && params->GetAudioCodecFamily() == zok::ACodecFamily_AAC ? 1024 : 1152;
    // Every track in the frame gets its time from the same counter, which keeps the tracks aligned
    // with each other.
    const auto q = ComputeAudioTimestamp(m_nAudioFrames, perFrame, m_streamStart, m_nAudioTimeOffset);
    if (!q) throw FormatWriterError(10, "Failed to write audio samples to muxer");
    const auto buffer = sample.GetData();
    const std::uint8_t* data = buffer ? buffer->GetInnerBuffer() : nullptr;
    const std::uint32_t size = buffer ? buffer->GetDataSize() : 0;
    kit::ByteStream* in = &m_audioPipes[i].pipe->write;
    if (size && in->push(in, data, size) != size) throw FormatWriterError(10, "Failed to write audio samples to muxer");
    kit::Mp2MuxUnit unit{};
    unit.size = size;
    unit.pts = *q;
    unit.dts = *q;
    if (in->control(in, 0, kit::kMuxAudioUnitEnd, &unit, sizeof unit) != 0)
      throw FormatWriterError(10, "Failed to write audio samples to muxer");
  }
  // Counts frames that carried audio, once for all tracks. This assumes one audio unit per track
  // in a container; video-only frames leave the audio clock unchanged.
  if (!samples.empty()) ++m_nAudioFrames;
}

void CTSFormatWriter::CloseWriter() {
  if (m_pReportHandler) m_pReportHandler->Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
  if (m_pVideoPipe) {
    // End of sequence, end of stream.
    kit::ByteStream* in = &m_pVideoPipe->write;
    in->control(in, 0, kEndOfSequence, nullptr, 0);
    in->control(in, 0, kEndOfStream, nullptr, 0);
  }
  if (m_pMuxer) {
    // Starts as a failure, so an exception from the call below is reported like a bad return code.
    int done = 1;
    try {
      done = m_binding.mpegOutMP2MuxDone(m_pMuxer, 0);
    } catch (const MainConceptMuxer::func_address_exception& e) {
      LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Error while using mainconcept muxer : " << e.what());
    }
    if (done != 0) {
      LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to close TSFormatWriter");
      if (m_pReportHandler) m_pReportHandler->ReportError(FormatWriterError(10, "Failed to close TSFormatWriter"));
    }
    // Finishing may have failed, but the muxer is freed regardless. The pointer is cleared even if
    // this call throws, so that a later close skips the muxer.
    try {
      m_binding.mpegOutMP2MuxFree(m_pMuxer);
    } catch (const MainConceptMuxer::func_address_exception&) {
    }
    m_pMuxer = nullptr;
  }
  if (m_pOutput) {
    if (m_pOutput->done) m_pOutput->done(m_pOutput, 0);
    kit::ReleaseStream(m_pOutput);
  }
  // Last, because the muxer was given the read ends of these pipes and has to be gone before they
  // are freed.
  ReleasePipes();
}

// Clearing the video pipe also makes WriteFrame refuse further frames, and AudioStreamChannels
// returns an empty list from here on.
void CTSFormatWriter::ReleasePipes() {
  kit::FreeFifoBufstream(m_pVideoPipe);
  m_pVideoPipe = nullptr;
  for (auto& a : m_audioPipes) kit::FreeFifoBufstream(a.pipe);
  m_audioPipes.clear();
}

/*
 * Encodes decoded pictures and float audio to H.264 and delivers the result by one of several
 * routes: a raw stream, a libavformat container, a single format writer, or a group of writers
 * behind a threaded muxer. Config reads the XML, and the first frame then builds the video
 * encoder, the audio encoders and the output, in that order. Encoders write into FIFO pipes, whose
 * read ends are drained here or pulled by the muxers. WriteFrame skips encoding and passes coded
 * pictures straight to the writer. A failed start or AddFrame is latched in m_nFailed until Config
 * clears it, and DoClose tears everything down.
 */
#include "plugins/encoders/enc_h264/H264Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <strings.h>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "platform/win32/Processor.h"
#include "plugins/encoders/enc_h264/LavfMuxer.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/muxer/VrkMuxer.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/writers/HlsFormatWriter.h"
#include "vrktranscoder/encoder/writers/OP1AMXFWriterNew.h"
#include "vrktranscoder/encoder/writers/TSFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "zokservices/muxersmooth/SmoothStreamingWriter.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "toolbox/text/Secrets.h"

namespace kit = qvn::platform::codec::kit;

namespace VrkEncoder {

namespace {

// The first character sits in the lowest byte, so the 'Y' (0x59) that opens YUY2 is the last pair
// of hex digits.
constexpr std::uint32_t kYUY2 = 0x32595559u;  // 'YUY2'
constexpr std::uint32_t kI420 = 0x30323449u;  // 'I420'
constexpr std::uint32_t kVideoPipeBytes = 4194300, kVideoWindow = 1048575;
constexpr std::uint32_t kPcmPipeBytes = 2097152, kPcmWindow = 65536;
constexpr std::uint32_t kCodedAudioPipeBytes = 1048576, kCodedAudioWindow = 4097;

std::string Hex(const void* p) {
  // The width of 8 is a minimum. A 64-bit pointer can take 16 digits, which still fits with the
  // prefix and the terminator.
  char b[32];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
  return b;
}

// A numerator of 0 marks a video system without a known rate, which InitVideo refuses. The
// denominator stays 1, so dividing by it is valid even then.
struct Rate {
  int num = 0, den = 1;
};

// Rates are kept as fractions so the 1001-based ones stay exact: system 4 is 30000/1001, about
// 29.97 frames per second.
Rate FrameRateOf(int system) {
  switch (system) {
    case 3: return {25, 1};
    case 4: return {30000, 1001};
    case 5: return {30, 1};
    case 6: return {50, 1};
    case 7: return {60000, 1001};
    case 8: return {60, 1};
    default: return {0, 1};
  }
}

// One frame of the target system in nanoseconds; 0 where pacing has no period.
std::int64_t FramePeriodNs(int system) {
  // Periods are rounded to 100 ns. One frame at 30000/1001 lasts 33,366,666.7 ns and is stored as
  // 33366700.
  switch (system) {
    case 3: return 40000000;
    case 4: return 33366700;
    case 5: return 33333300;
    case 6: return 20000000;
    case 7: return 16683300;
    default: return 0;
  }
}

// Bits per second a video stream of this size gets when no rate is configured.
int DefaultVideoRate(int width, int height) {
  // The tiers go by pixel count, not by width or height. 1440x1080 has 1,555,200 pixels, fewer
  // than 1920x1080, so it takes the second tier of 8,192,000 bit/s.
  const long pixels = static_cast<long>(width) * height;
  if (pixels >= 1920L * 1080) return 12000 * 1024;
  if (pixels >= 1280L * 720) return 8000 * 1024;
  if (pixels >= 720L * 480) return 4000 * 1024;
  return 800 * 1024;
}

// Channels a PCM stream of a kit audio preset carries.
int PcmPresetChannels(int preset) {
  // InitAudio uses this to split the target channels into streams. SetupTargetFormat assigns the
  // four-channel values to the intra presets and 0x10100 to PCM on the VrkMuxer route.
  switch (preset) {
    case 0x10100: return 8;
    case 0x2802:
    case 0x2803:
    case 0x2807: return 4;
    default: return 2;
  }
}

// kbit/s entry of a compressed audio preset.
int AacPresetEntry(int preset) { return preset == 0x6000 || preset == 0x6100 ? 15 : 19; }
// An index into kMpaRateTable, not a rate. It is the fallback InitAudio uses when no audio rate is
// configured.
constexpr int kMpaPresetEntry = 12;

// The monotonic clock does not jump when the wall clock is set, so frame pacing is not disturbed
// by time changes.
std::int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The default clock behind Pace. Deadlines are absolute values on the same clock NowNs reads, so a
// deadline must be built from NowNs and not from another time source.
class MonotonicClock : public IPaceClock {
 public:
  std::int64_t NowNs() override { return MonotonicNs(); }
  void SleepUntilNs(std::int64_t deadline) override {
    timespec t{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    // clock_nanosleep returns its error instead of setting errno. Because the deadline is
    // absolute, sleeping again after a signal does not lengthen the wait, and a deadline already
    // past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
  }
};

// A sample as a signed integer of the given width, clipped at full scale.
std::int32_t ToInteger(float sample, int bits) {
  // A width other than 16 is scaled as 24-bit. At 16 bits a sample of 0.5 becomes 16384, and 1.0
  // would become 32768, so it is clipped to 32767, while -1.0 reaches -32768 unclipped.
  const double full = bits == 16 ? 32768.0 : 8388608.0;
  const double v = std::trunc(static_cast<double>(sample) * full);
  return static_cast<std::int32_t>(std::clamp(v, -full, full - 1));
}

// An encode step failed: its code and text.
struct EncodeFailure {
  int code;
  // Not owned. AddFrame throws these with string literals, which stay valid until the handler logs
  // them; a pointer into a temporary string would not.
  const char* text;
};

}  // namespace

// One audio encoder together with the FIFO it writes into. The pointers are not released by a
// destructor: DoClose frees them, and either may still be null when InitAudio stopped halfway.
struct CH264Encoder::AudioStream {
  kit::AudioEncoder* encoder = nullptr;
  kit::FifoStream* pipe = nullptr;
  int channels = 0;
};

CH264Encoder::CH264Encoder() : m_clock(std::make_shared<MonotonicClock>()) {
  // Starts with the non-asynchronous factory. ParseConfigTag replaces it when the configuration
  // carries the asynchronous writer setting.
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

// Closing comes before the appended targets are dropped, because the close still sends status and
// errors to their handlers.
CH264Encoder::~CH264Encoder() {
  Close(0);
  m_appended.clear();
}

// ---- configuration ----

void CH264Encoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_h = H264Config{};
  // These two defaults are written after the base class reset, so they win over whatever it put
  // there.
  m_cfg.maxAudiosOut = 16;
  m_cfg.chroma = 1;
}

void CH264Encoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  // asyncWriterSet works as a one-shot flag. It is cleared once the factory has been rebuilt, so
  // the tags that follow do not rebuild it again.
  if (ParseH264Tag(tag, m_h, m_ssf) && m_h.asyncWriterSet) {
    m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_h.asyncWriter);
    m_h.asyncWriterSet = false;
  }
}

int CH264Encoder::ApplyConfig() {
  // Runs after the whole configuration is parsed, so both rates are adjusted once, whatever order
  // their tags came in.
  m_cfg.videoRate = RoundRateTo1024(m_cfg.videoRate);
  m_cfg.videoRateMax = RoundRateTo1024(m_cfg.videoRateMax);
  return 0;
}

// Ends any running session, then loads a new configuration from scratch. Nothing is opened for the
// new target here: that waits for the first frame, when the source size is known.
int CH264Encoder::Config(const char* target, const char* xml) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", Config [ " << (target ? target : "")
                                     << " ] - " << (xml ? xml : ""));
  // Tested before DoClose, so a call with bad arguments leaves a running session as it was. The
  // target needs at least three characters.
  if (!xml || !target || std::strlen(target) <= 2) {
    ReportError(VrkCommon::EncodersError(102, "CH264Encoder::Config: WRONG Target File Name !"));
    return 102;
  }
  // The old session has to finish while m_sTargetPath still names its target. DoClose is called
  // instead of Close because m_encoderLock is already held and std::mutex cannot be locked twice
  // by one thread.
  DoClose(false);
  if (!m_xmlConfig.Initialize(xml)) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to Initialize !"));
    return 101;
  }
  if (!m_xmlConfig.CheckXMLConfig()) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to CheckXMLConfig !"));
    return 101;
  }
  m_sTargetPath = target;
  // Lifts the failure latch, so frames are accepted again after an earlier session failed.
  m_nFailed = 0;
  ResetConfig();
  if (!m_xmlConfig.ParseXMLConfig("VrkEncoderCfg", [this](const CXMLEncoderConfig::XmlTag& t) { ParseConfigTag(t); })) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to ParseXMLConfig !"));
    return 101;
  }
  return ApplyConfig();
}

int CH264Encoder::Init(int videoSystem, int startFields, int duration, char aspectRatio, int audioChannels) {
  const int rc = CVrkEncoder::Init(videoSystem, startFields, duration, aspectRatio, audioChannels);
  if (rc != 0) return rc;
  const int count = std::clamp(audioChannels, 0, 16);
  // Each channel in use must map to a source channel below the count. With 4 channels, an entry of
  // 5 in the first four slots is refused, while the entries beyond the fourth are not looked at.
  for (int i = 0; i < count; ++i)
    if (m_h.channelMap[i] >= count) {
      ReportError(VrkCommon::EncodersError(6, "Invalid Configured Audio Map ! channel "));
      return 1;
    }
  return 0;
}

// Detects the width from the coded AVC-Intra data itself. A null, empty or unrecognised buffer
// throws std::invalid_argument instead of returning a code, and WriteFrame lets that exception
// reach its caller.
int CH264Encoder::GetSrcWidth(const void* data, int size) {
  const int w = data && size > 0
                    ? AvcIntraModeWidth(DetectAVCIntraMode(static_cast<const std::uint8_t*>(data),
                                                           static_cast<std::uint32_t>(size)))
                    : 0;
  if (w == 0) throw std::invalid_argument("GetSrcWidth() failed - Invalid Inputs");
  return w;
}

// Follows the same rules as GetSrcWidth. WriteFrame calls this one first, so a bad first buffer
// surfaces with this message.
int CH264Encoder::GetSrcHeight(const void* data, int size) {
  const int h = data && size > 0
                    ? AvcIntraModeHeight(DetectAVCIntraMode(static_cast<const std::uint8_t*>(data),
                                                            static_cast<std::uint32_t>(size)))
                    : 0;
  if (h == 0) throw std::invalid_argument("GetSrcHeight() failed - Invalid Inputs");
  return h;
}

// Settles the target in three stages: resolution class and preset overrides, then the base class
// setup, then the sampling, route and audio choices. It rewrites parts of m_h and m_cfg, so the
// configured values are not all intact afterwards.
int CH264Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  // A copy is needed because the kAvidProxy branch replaces m_h.preset with kBaseline. The later
  // tests in this function still see the preset that was configured.
  const int preset = m_h.preset;
  if (m_cfg.resolutionClass == kResAuto && m_nTargetResClass == 0)
    m_nTargetResClass = H264ResolutionClass(preset, m_bSrcProgressive, srcWidth, m_h.target.muxType);
  // Long GOP takes the source's size; one the codec cannot code (1918x1078
  // interlaced) takes the standard frame, as the ProRes encoder does.
  if (m_cfg.resolutionClass == kResAuto && m_nTargetResClass == 0 && m_cfg.targetResWidth <= 0 &&
      m_cfg.targetResHeight <= 0 && !AvcCodesPictureSize(srcWidth, srcHeight, !m_bSrcProgressive, false))
    m_nTargetResClass = StandardResolutionClass(srcWidth, srcHeight, m_bSrcProgressive);
  // The proxy preset overrides most picture settings, configured or not. Size depends on scan,
  // system and width: an interlaced 1920-wide source at system 4 gives 480x270, while a
  // progressive one at system 3 matches neither wide case and gives 352x288. InitContainer treats
  // aspect 3 as 16:9 and 2 as 4:3.
  if (preset == h264_preset::kAvidProxy) {
    m_cfg.chroma = 1;
    m_h.level = 30;
    m_h.preset = h264_preset::kBaseline;
    m_cfg.videoRate = 800000;
    m_h.bitRateMode = 0;
    m_nTargetResClass = kResLow;
    m_cfg.targetAspectRatio = 3;
    m_h.keyFrameInterval = 15;
    m_cfg.frameRate = "full";
    const int V = m_nSrcVideoSystem;
    if (m_bSrcProgressive && V > 5 && srcWidth >= 720) {
      m_nTargetWidth = 320, m_nTargetHeight = 180;
    } else if (!m_bSrcProgressive && V <= 5 && srcWidth >= 720) {
      m_nTargetWidth = 480, m_nTargetHeight = 270;
    } else {
      m_cfg.targetAspectRatio = 2;
      m_nTargetWidth = 352;
      m_nTargetHeight = V == 3 ? 288 : 240;
    }
  } else if (preset == h264_preset::kDkr100 && m_h.keyFrameInterval <= 0) {
    // The 1001-based systems 4 and 7 get 15 pictures between key frames and the rest get 12. A
    // positive configured interval never reaches this line.
    m_h.keyFrameInterval = (m_nSrcVideoSystem == 4 || m_nSrcVideoSystem == 7) ? 15 : 12;
  }
  if (IsAvcIntra100(preset) && m_nTargetResClass == kRes1080p) m_h.level = 42;
  // Class 50 codes a narrower picture than the source may have: 1440x1080 for the two 1080 classes
  // and 960x720 for anything else, so a 1920-wide source is coded 1440 wide.
  if (IsAvcIntra50(preset)) {
    if (m_nTargetResClass == kRes1080i || m_nTargetResClass == kRes1080p) {
      m_nTargetWidth = 1440, m_nTargetHeight = 1080;
      if (m_nTargetResClass == kRes1080p) m_h.level = 42;
    } else {
      m_nTargetWidth = 960, m_nTargetHeight = 720;
      m_h.level = 32;
    }
  }
  if (const int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  // The sampling is set after the base call so that these values stand whatever the base class
  // chose.
  if (IsAvcIntra50(preset)) m_nTargetChroma = 1;
  if (IsAvcIntra100(preset)) m_nTargetChroma = 2;
  // A configured profile decides the sampling: 4:2:2 for High 4:2:2 only.
  if (!IsIntraPreset(preset) && m_h.profile >= 0) m_nTargetChroma = m_h.profile == kit::avc_profile::kHigh422 ? 2 : 1;
  // Must stay in step with m_nTargetChroma. AddFrame derives the row pitch from this code and
  // passes it to the encoder with each picture.
  m_nTargetFourCC = m_nTargetChroma == 2 ? kYUY2 : kI420;

  // The lower-cased copy serves the tests below; the path that gets opened keeps its own case.
  std::string lower = m_sTargetPath;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool server = lower.rfind("ftp://", 0) == 0 && lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".clp") == 0;
  if (server) {
    if (!IsIntraPreset(preset)) {
      ReportError(VrkCommon::EncodersError(107, "Ovx DOES NOT SUPPORT THIS VIDEO CODEC !!"));
      LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", Thread=0x" << std::hex << pthread_self() << std::dec
                                          << ", Ovx DOES NOT SUPPORT THIS VIDEO CODEC !!");
      return 201;
    }
    m_h.target.muxType = 2;
    m_h.target.route = kRouteOwnWriter;
    m_h.target.compatibility = 0;
  }
  // Intra presets carry PCM even when another audio codec is configured. This has to come before
  // the route checks below, which depend on the codec.
  if (IsIntraPreset(preset)) {
    m_h.audio.codec = kAudioCodecPcm;
    m_h.audio.kitPreset = IsXavcPreset(preset) ? 0x2807 : preset == h264_preset::kIntra50 ? 0x2802 : 0x2803;
  }
  // InitAudio builds encoders on the own-writer route for coded audio but none for PCM, so coded
  // audio is moved to the VrkMuxer route. The next line cannot apply to a target moved here, since
  // its codec is not PCM.
  if (m_h.target.route == kRouteOwnWriter && m_h.audio.codec != kAudioCodecPcm) m_h.target.route = kRouteVrkMuxer;
  if (m_h.target.route == kRouteVrkMuxer && m_h.audio.codec == kAudioCodecPcm) m_h.audio.kitPreset = 0x10100;
  if (m_h.audio.codec == kAudioCodecMpa) m_h.audioBits = 16;
  // AddFrame takes a negative offset as "no thumbnail". Raising it to 0 makes the first target
  // picture the thumbnail for this type.
  if (m_h.target.muxType == 1 && m_h.grabOffset < 0) m_h.grabOffset = 0;
  // An odd channel count is rounded up to fill the last pair, so 5 becomes 6.
  if (preset == h264_preset::kBdHdmv && (m_nTargetAudioChannels & 1)) ++m_nTargetAudioChannels;
  return 0;
}

// ---- start ----

int CH264Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  // After a failed start, later calls return the same code at once, without building encoders or
  // opening the target again.
  if (m_nFailed != 0) return m_nFailed;
  const int rc = StartEncoding(channels, width, height, scanMode);
  if (rc != 0) m_nFailed = rc;
  return rc;
}

// Source setup comes before target setup, which reads the source's scan and video system. The
// encoders come before InitMux because it connects their pipes to the output.
int CH264Encoder::StartEncoding(int channels, int width, int height, int scanMode) {
  if (const int rc = SetupSrcFormat(scanMode, width, height)) return rc;
  if (const int rc = SetupTargetFormat(width, height, channels)) return rc;
  // Held for the rest of the start. The init steps call DoClose on some failures, which takes this
  // lock again on the same thread, so the lock has to allow nesting.
  kit::EncoderGlobalLock lock;
  // The caller gets one code per stage: 114 for video, 113 for audio, 112 for output. The step's
  // own, more precise code goes out through ReportError.
  if (InitVideo() != 0) return 114;
  if (m_nTargetAudioChannels > 0 && InitAudio() != 0) return 113;
  // Placed after InitVideo because that is where m_nVideoRate receives the rate really used,
  // defaults and class rates included.
  ReportTargetInfo();
  if (InitMux() != 0) return 112;
  m_nPeriodNs = m_h.realTime ? FramePeriodNs(m_nTargetVideoSystem) : 0;
  // The first deadline lies one period ahead, so the first picture is held for a frame's time
  // before AddFrame returns.
  if (m_nPeriodNs > 0) m_nNextTickNs = m_clock->NowNs() + m_nPeriodNs;
  // DoClose reports a close failure only for sessions that got this far. Earlier failures have
  // already been reported by the step that failed.
  m_bStarted = true;
  ReportStatus(27, 1);
  return 0;
}

// Fills the settings, has them checked, and only then opens the pipe and creates the encoder.
// Failures before the pipe exists simply return; later ones call DoClose to release what was made.
int CH264Encoder::InitVideo() {
  const Rate rate = FrameRateOf(m_nTargetVideoSystem);
  const int preset = m_h.preset;
  if (rate.num == 0) {
    LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", no AVC encoder for preset " << H264PresetName(preset)
                                        << " at video system " << m_nTargetVideoSystem);
    ReportError(VrkCommon::EncodersError(13, "H264Encoder: InitVideo() - Check H264 Settings FAILED!"));
    return 13;
  }
  // A size the codec cannot code is the profile's or the source's, never a
  // lack of memory: say which.
  if (!AvcCodesPictureSize(m_nTargetWidth, m_nTargetHeight, !m_bTargetProgressive, m_nTargetChroma == 2)) {
    const std::string text = "H264Encoder: InitVideo() - a picture of " + std::to_string(m_nTargetWidth) + "x" +
                             std::to_string(m_nTargetHeight) + (m_bTargetProgressive ? " progressive" : " interlaced") +
                             " cannot be coded in H.264";
    LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", " << text);
    ReportError(VrkCommon::EncodersError(9, text));
    return 9;
  }
  kit::VideoEncoderSettings s{};
  s.codec = kit::kKitAvc;
  s.width = static_cast<std::uint32_t>(m_nTargetWidth);
  s.height = static_cast<std::uint32_t>(m_nTargetHeight);
  s.rateNum = rate.num;
  s.rateDen = rate.den;
  s.interlaced = m_bTargetProgressive ? 0 : 1;
  s.chroma422 = m_nTargetChroma == 2 ? 1 : 0;
  // The configured profile, else the preset's where the target can carry it.
  int profile = m_h.profile;
  // The preset's own profile is dropped to -1, meaning none is named, when the target cannot carry
  // it: Baseline with interlaced pictures, or any preset profile with 4:2:2 sampling. A configured
  // profile is not adjusted here.
  if (profile < 0) {
    profile = H264PresetProfile(preset);
    if ((profile == kit::avc_profile::kBaseline && !m_bTargetProgressive) || m_nTargetChroma == 2) profile = -1;
  }
  // Baseline carries no B pictures.
  const bool baseline = profile == kit::avc_profile::kBaseline || (profile < 0 && preset == h264_preset::kBaseline);
  m_nBFrames = baseline ? 0 : 2;
  s.bFrames = static_cast<std::uint32_t>(m_nBFrames);
  // The default is one IDR picture per second, so 30000/1001 gives 30. A frame interval overrides
  // that, and a timed interval in milliseconds overrides both: 2000 ms at 30000/1001 is 59.94,
  // which rounds to 60.
  int idr = static_cast<int>(std::lround(static_cast<double>(rate.num) / rate.den));
  if (m_h.keyFrameInterval > 0) idr = m_h.keyFrameInterval;
  if (m_h.keyFrameTimedInterval > 0)
    idr = static_cast<int>(m_h.keyFrameTimedInterval / 1000.0 * rate.num / rate.den + 0.5);
  // A very short timed interval can round to 0, for example 10 ms at 25 frames per second, so at
  // least 1 is enforced. AddFrame also uses this value as a divisor.
  m_nIdrInterval = std::max(idr, 1);
  s.gopLength = static_cast<std::uint32_t>(m_nIdrInterval);
  // Runs after the interval is computed so that it wins: an intra preset makes each picture a key
  // frame whatever interval was configured.
  if (IsIntraPreset(preset)) {
    s.avcIntraClass = IsAvcIntra100(preset) ? 100 : 50;
    s.avcIntraSony = IsXavcPreset(preset) ? 1 : 0;
    m_nIdrInterval = 1;
    s.gopLength = 1;
  }
  // With an IDR at each picture there is nothing for B pictures to refer across, so they are
  // switched off. This also covers a configured interval of 1 on a long-GOP preset.
  if (m_nIdrInterval == 1) s.bFrames = 0, m_nBFrames = 0;
  // The AVC-Intra classes fix their profile; the level is theirs or the configured one.
  if (!IsIntraPreset(preset)) s.profile = profile;
  if (m_h.level > 0) s.level = m_h.level;
  if (m_h.onLinePerf >= 0) s.performance = m_h.onLinePerf;

  // These values are in bits per second; the encoder settings below take thousands. For intra
  // presets the class replaces a configured rate, so class 100 gives 100,000,000.
  int bitRate = m_nVideoRate > 0 ? m_nVideoRate : DefaultVideoRate(m_nTargetWidth, m_nTargetHeight);
  // The class sets the rate.
  if (IsIntraPreset(preset)) bitRate = s.avcIntraClass * 1000000;
  // Outside mode 1 the maximum equals the rate. In mode 1 an unset maximum becomes 1.2 times the
  // rate, rounded to the nearest multiple of 1024: 5,000,000 gives 6,000,000, then 5,999,616.
  int maxRate = bitRate;
  if (m_h.bitRateMode == 1)
    maxRate = m_nVideoRateMax > 0 ? m_nVideoRateMax : ((static_cast<int>(bitRate * 1.2) + 512) & ~1023);
  s.bitRate = static_cast<std::uint32_t>(bitRate / 1000);
  // A configured maximum below the rate is lifted to the rate, so the encoder is not given a
  // ceiling under its average.
  s.maxBitRate = static_cast<std::uint32_t>(std::max(maxRate, bitRate) / 1000);
  // Kept in bits per second. InitMux sizes the output buffer from it.
  m_nMaxBitRate = maxRate;
  const int type = m_h.target.muxType;
  if (m_targetStartTC.IsValid() && type != 26 && type != 27 && type != 5 && m_h.target.route != kRouteMp4Mux) {
    const int system = m_nTargetVideoSystem;
    // The start timecode counts fields. Systems outside 6 to 8 have two fields per frame, so a
    // count of 50 becomes frame 25, while 6 to 8 use the count unchanged.
    const bool fieldBased = system < 6 || system > 8;
    s.timecodeEmbed = 1;
    s.timecodeStart = m_targetStartTC.GetFieldCount() / (fieldBased ? 2u : 1u);
    // Drop-frame counting goes with the 1001-based rates, systems 4 and 7.
    s.timecodeDrop = system == 4 || system == 7 ? 1 : 0;
  }
  if (kit::VideoEncoderCheck(&kit::KitResources, &s) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(13, "H264Encoder: InitVideo() - Check H264 Settings FAILED!"));
    return 13;
  }
  // From here the member holds the rate in use, which may differ from the configured one;
  // ReportTargetInfo and the log rely on it.
  m_nVideoRate = bitRate;
  // The pipe must exist before the encoder starts, because VideoEncoderStart receives its write
  // end. DoClose frees them in the opposite order.
  m_pVideoPipe = kit::OpenFifoBufstream(kVideoPipeBytes, kVideoWindow);
  if (!m_pVideoPipe) {
    ReportError(VrkCommon::EncodersError(2, "H264Encoder: InitVideo() - Create Video Stream FAILED!"));
    DoClose(false);
    return 2;
  }
  m_pVideo = kit::VideoEncoderCreate(&kit::KitResources, &s);
  if (!m_pVideo) {
    ReportError(VrkCommon::EncodersError(1, "H264Encoder: InitVideo() - Create Video Encoder FAILED!"));
    DoClose(false);
    return 1;
  }
  if (kit::VideoEncoderStart(m_pVideo, &m_pVideoPipe->write) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(5, "H264Encoder: InitVideo() - Initialize video encoder FAILED!"));
    DoClose(false);
    return 5;
  }
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", H.264 " << m_nTargetWidth << "x" << m_nTargetHeight << " "
                                     << bitRate << " bit/s, IDR " << m_nIdrInterval << ", "
                                     << qvn::platform::ProcessorCount() << " processors");
  return 0;
}

// Splits the target channels into streams, each with its own encoder and pipe, until all are
// covered. Five channels of AAC in stereo make streams of 2, 2 and 1.
int CH264Encoder::InitAudio() {
  const int n = m_nTargetAudioChannels;
  const int codec = m_h.audio.codec;
  if (codec == kAudioCodecAac && m_h.heAac) {
    // No HE-AAC encoder is available to this build.
    ReportError(VrkCommon::EncodersError(6, "H264Encoder: InitAudio() - Check AAC Settings FAILED!"));
    return 6;
  }
  // On this route the writer receives float samples together with each picture, so no audio
  // encoder is needed and m_audio stays empty.
  if (codec == kAudioCodecPcm && m_h.target.route == kRouteOwnWriter) return 0;
  int entry = 0;
  if (codec == kAudioCodecAac) {
    // The rate is matched to a table entry. Without a configured rate the preset's entry is used,
    // and entry 0 is never kept: it is replaced by entry 6 here and by entry 1 for MPEG audio.
    entry = NearestRateEntry(kAacRateTable, 32, m_nAudioRate, AacPresetEntry(m_h.audio.kitPreset));
    if (m_nAudioRate <= 0) entry = AacPresetEntry(m_h.audio.kitPreset);
    if (entry == 0) entry = 6;
    m_nAudioKitRate = kAacRateTable[entry];
  } else if (codec == kAudioCodecMpa) {
    entry = NearestRateEntry(kMpaRateTable, 15, m_nAudioRate, kMpaPresetEntry);
    if (m_nAudioRate <= 0) entry = kMpaPresetEntry;
    if (entry == 0) entry = 1;
    m_nAudioKitRate = kMpaRateTable[entry];
  }
  // m_nAudioKitRate is in kbit/s and m_nAudioRate in bit/s, so 192 is stored back as 192000. PCM
  // keeps the configured value.
  if (codec != kAudioCodecPcm) m_nAudioRate = m_nAudioKitRate * 1000;
  int perPcmStream = PcmPresetChannels(m_h.audio.kitPreset);
  // The stereo setting affects PCM presets of up to two channels. The four- and eight-channel
  // layouts ignore it.
  if (codec == kAudioCodecPcm && m_h.stereo >= 0 && perPcmStream <= 2) perPcmStream = m_h.stereo ? 2 : 1;
  const char* checkText = codec == kAudioCodecAac   ? "H264Encoder: InitAudio() - Check AAC Settings FAILED!"
                          : codec == kAudioCodecMpa ? "H264Encoder: InitAudio() - Check MPEG Audio Settings FAILED!"
                                                    : "H264Encoder: InitAudio() - Check PCM Audio Settings FAILED!";
  for (int covered = 0; covered < n;) {
    const int left = n - covered;
    int c = 0;
    // The last PCM stream takes what is left: six channels at four per stream make 4 and 2.
    if (codec == kAudioCodecPcm) c = std::min(perPcmStream, left);
    else c = (m_h.stereo == 1 || m_h.stereo < 0) && left > 1 ? 2 : 1;
    kit::AudioEncoderSettings s{};
    s.codec = codec == kAudioCodecAac ? kit::kKitAac : codec == kAudioCodecMpa ? kit::kKitMpegLayer2 : kit::kKitPcm;
    s.channels = static_cast<std::uint32_t>(c);
    s.sampleRate = 48000;
    s.bitsPerSample = static_cast<std::uint32_t>(m_h.audioBits);
    // A mono stream of a stereo preset takes half its rate.
    s.bitRate = static_cast<std::uint32_t>(m_nAudioKitRate);
    // This is a cap that touches MPEG audio alone: a mono stream at 384 drops to 192, while one at
    // 128 stays at 128.
    if (codec == kAudioCodecMpa && c == 1 && s.bitRate > 192) s.bitRate = 192;
    if (kit::AudioEncoderCheck(&kit::KitResources, &s) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(6, checkText));
      return 6;
    }
    auto stream = std::make_unique<AudioStream>();
    stream->channels = c;
    stream->pipe = codec == kAudioCodecPcm ? kit::OpenFifoBufstream(kPcmPipeBytes, kPcmWindow)
                                           : kit::OpenFifoBufstream(kCodedAudioPipeBytes, kCodedAudioWindow);
    AudioStream* raw = stream.get();
    // Stored before the pipe and encoder are tested, so that DoClose finds a half-built stream and
    // frees it. DoClose also clears m_audio, so raw must not be used after such a call.
    m_audio.push_back(std::move(stream));
    if (!raw->pipe) {
      ReportError(VrkCommon::EncodersError(8, "H264Encoder: InitAudio() - Create Audio Stream FAILED!"));
      DoClose(false);
      return 8;
    }
    raw->encoder = kit::AudioEncoderCreate(&kit::KitResources, &s);
    if (!raw->encoder) {
      ReportError(VrkCommon::EncodersError(7, "H264Encoder: InitAudio() - Create Audio Encoder FAILED!"));
      DoClose(false);
      return 7;
    }
    if (kit::AudioEncoderStart(raw->encoder, &raw->pipe->write) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(9, "H264Encoder: InitAudio() - Initialize audio encoder FAILED!"));
      DoClose(false);
      return 9;
    }
    covered += c;
  }
  // Judged by the first stream alone. Three channels split as 2 and 1 still count as stereo for
  // the writers and the muxer.
  m_bStereo = !m_audio.empty() && m_audio.front()->channels == 2;
  return 0;
}

void CH264Encoder::ReportTargetInfo() {
  // Rounded to whole Mbit/s: 8,192,000 is reported as 8.
  const int mbps = (m_nVideoRate + 500000) / 1000000;
  int resolution = 0;
  switch (m_nTargetResClass) {
    case kResSD: resolution = (m_nTargetVideoSystem == 4 || m_nTargetVideoSystem == 5 || m_nTargetVideoSystem == 7) ? 1 : 2; break;
    case kRes1080i:
    case kRes1080p: resolution = 4; break;
    case kRes720p: resolution = 3; break;
    case kResLow: resolution = 5; break;
    default: break;
  }
  const int audioType = m_h.audio.codec == kAudioCodecPcm ? 1 : m_h.audio.codec == kAudioCodecMpa ? 3 : 4;
  const int route = m_h.target.route;
  // This comparison, like the one further down, depends on the numeric order of the route
  // constants. Renumbering them would change which targets report a master file and its details.
  if (route <= kRouteRaw) CVrkFormatWriter::ReportMasterFile(m_sTargetPath, m_pReportHandler);
  ReportStatus(24, mbps);
  ReportStatus(12, resolution);
  ReportStatus(23, qvn::media::Code(H264CodecCode(m_h.preset, m_nTargetVideoSystem)));
  ReportStatus(3, audioType);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  ReportStatus(9, 0);
  if (route <= kRouteRaw) {
    ReportStatus(26, static_cast<int>(m_targetStartTC.GetFieldCount()));
    ReportStatus(1, m_nTargetAudioChannels);
    ReportStatus(16, m_h.target.fileFormat);
    ReportStatus(0, m_nTargetAspect);
    ReportStatus(10, m_bTargetProgressive ? 1 : 0);
  }
}

int CH264Encoder::InitMux() {
  // A configured buffer size is taken as it is. Otherwise the buffer holds about one second at the
  // maximum rate: 8,192,000 bit/s is 1,024,000 bytes, rounded down to 983,040 plus 65,536, giving
  // 1,048,576. The result stays between 64 KiB and 2 MiB.
  if (m_h.bufferSize > 0) {
    m_nBufferSize = m_h.bufferSize;
  } else {
    const int perSecond = (m_nMaxBitRate / 8) / 65536 * 65536 + 65536;
    m_nBufferSize = std::clamp(perSecond, 65536, 2097152);
  }
  switch (m_h.target.route) {
    case kRouteVrkMuxer: return InitVrkMuxer();
    case kRouteOwnWriter: return InitOwnWriter();
    default: return InitContainer();
  }
}

int CH264Encoder::OpenOutputStream() {
  // The first test decides: with vrkWriter at 0 a plain file is opened and the UDP settings are
  // not looked at.
  if (m_h.vrkWriter == 0) {
    m_pOutput = OpenFileBufstream(m_sTargetPath.c_str(), static_cast<std::uint32_t>(m_nBufferSize));
  } else if (m_h.udp) {
    // A null path stands for streaming without a file; otherwise the path is passed along with the
    // UDP address.
    m_pOutput = OpenStreamingBufstream(m_h.streamOnly ? nullptr : m_sTargetPath.c_str(),
                                       static_cast<std::uint32_t>(m_nBufferSize), m_h.udpAddress.c_str(), m_h.udpPort,
                                       m_pDataWriters);
  } else {
    m_pOutput = OpenWriterBufstream(m_sTargetPath.c_str(), static_cast<std::uint32_t>(m_nBufferSize), m_pReportHandler,
                                    m_pDataWriters);
  }
  if (!m_pOutput) {
    ReportError(VrkCommon::EncodersError(11, "H264Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    DoClose(false);
    return 11;
  }
  return 0;
}

int CH264Encoder::InitContainer() {
  const int route = m_h.target.route;
  // The raw and transport streams are written in order: through the output
  // stream (data writers, UDP copy). MXF goes back into its header at the
  // end: through the data writers with a patch stream over them. MP4 reads
  // its file back, so it is written as a file. Over FTP both are made
  // locally and copied at Close.
  if (route == kRouteRaw || route == kRouteMpeg2Mux) {
    if (const int rc = OpenOutputStream()) return rc;
    // The raw route needs no muxer: DrainRaw moves the encoder's bytes into m_pOutput directly.
    if (route == kRouteRaw) return 0;
  }
  CLavfMuxer::Options o;
  const bool goesBack = route == kRouteMp4Mux || (route == kRouteMxfMux && !m_h.udp);
  if (goesBack && m_h.vrkWriter != 0 && IsFtpTarget(m_sTargetPath)) {
    // An FTP server may not let the file be completed in place (and an MP4
    // with its movie header in front is read back to move it there).
    if (!m_stage.Begin(m_sTargetPath)) {
      ReportError(VrkCommon::EncodersError(11, "H264Encoder: InitMux() -  FAILED to create Output Mux Stream"));
      DoClose(false);
      return 11;
    }
  } else if (route == kRouteMxfMux && m_h.vrkWriter != 0 && !m_h.udp) {
    if (const int rc = OpenOutputStream()) return rc;
    // The muxer writes to this patch stream, which sits on top of m_pOutput. The order in DoClose
    // matters for it: m_pOutput is closed first and the patches are finished afterwards.
    m_pPatch = OpenWriterPatchBufstream(m_pOutput, static_cast<std::uint32_t>(m_nBufferSize), m_pReportHandler,
                                        m_pDataWriters);
    if (!m_pPatch) {
      ReportError(VrkCommon::EncodersError(3, "H264Encoder: InitMux() -  FAILED to create Output Mux Stream"));
      DoClose(false);
      return 3;
    }
    o.latePatches = true;
  }
  const int type = m_h.target.muxType;
  if (route == kRouteMpeg2Mux) {
    o.format = "mpegts";
    o.m2ts = true;
  } else if (route == kRouteMxfMux) {
    o.format = "mxf";
  } else {
    o.format = type == 1 ? "3gp" : (type == 0x6300 || type == 0x6301) ? "ismv" : "mp4";
    o.moovFirst = m_h.moovFirst;
  }
  // MP4 output and types 26 and 27 get no container timecode, even when a valid start timecode is
  // set.
  const bool embedTimecode = route != kRouteMp4Mux && m_targetStartTC.IsValid() && type != 26 && type != 27;
  if (embedTimecode) o.timecode = m_targetStartTC.ToString(CTimeCode::FMT_HMSF);
  m_pMux = std::make_unique<CLavfMuxer>();
  // A staged target is written to its local path and copied when closing. Transport streams go
  // through m_pOutput, while the other formats receive m_pPatch, which is opened just for MXF
  // through the data writers.
  if (!m_pMux->Open(m_stage.Active() ? m_stage.LocalPath() : m_sTargetPath, o,
                    route == kRouteMpeg2Mux ? m_pOutput : m_pPatch)) {
    ReportError(VrkCommon::EncodersError(11, "H264Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    DoClose(false);
    return 11;
  }
  const Rate rate = FrameRateOf(m_nTargetVideoSystem);
  // Aspect codes 3 and 2 give the display shape, so a 1440x1080 picture with code 3 is still shown
  // as 16:9. Other codes fall back to the picture's own size, which means square pixels.
  const int aspectNum = m_nTargetAspect == 3 ? 16 : m_nTargetAspect == 2 ? 4 : m_nTargetWidth;
  const int aspectDen = m_nTargetAspect == 3 ? 9 : m_nTargetAspect == 2 ? 3 : m_nTargetHeight;
  bool added = m_pMux->AddVideo(&m_pVideoPipe->read, m_nTargetWidth, m_nTargetHeight, rate.num, rate.den, aspectNum,
                                aspectDen, m_nBFrames ? 2 : 0);
  for (auto& a : m_audio) {
    const CLavfMuxer::Codec c = m_h.audio.codec == kAudioCodecAac   ? CLavfMuxer::kAac
                                : m_h.audio.codec == kAudioCodecMpa ? CLavfMuxer::kMpegAudio
                                : m_h.audioBits == 24               ? CLavfMuxer::kPcm24
                                                                    : CLavfMuxer::kPcm16;
    // Once adding a stream has failed, the short-circuit skips the remaining ones. Start is
    // attempted only after all streams are in place.
    added = added && m_pMux->AddAudio(&a->pipe->read, c, a->channels, m_nAudioKitRate * 1000);
  }
  if (!added || !m_pMux->Start()) {
    ReportError(VrkCommon::EncodersError(12, "H264Encoder: InitMux() - Add stream to Muxer FAILED"));
    DoClose(false);
    return 12;
  }
  return 0;
}

WriterInit CH264Encoder::MakeWriterInit() const {
  // Used for the own writer and for each writer behind the VrkMuxer, so a change here reaches both
  // routes.
  WriterInit init = TargetWriterInit(m_nTargetAudioChannels);
  // The H.264 writers are given no length up front.
  init.length = 0;
  init.stereo = m_bStereo;
  init.offset = m_bOddStart ? 1 : 0;
  init.progressive = m_bTargetProgressive;
  init.keepClosedCaptions = m_bKeepClosedCaptions;
  return init;
}

// Builds the one writer that takes coded pictures and PCM directly, with no muxer between. The
// type picks the writer, which is then configured, opened and initialized in that order. This is
// also the route WriteFrame and SetAncillaryData depend on, since no other sets m_pWriter.
int CH264Encoder::InitOwnWriter() {
  if (!IsIntraPreset(m_h.preset)) {
    ReportError(VrkCommon::EncodersError(
        14, "H264Encoder: InitMux() - Specified file format is only currently supported with H264_INTRA_CLASS_50, "
            "H264_INTRA_CLASS_100, H264_XAVC_INTRA_CLASS_50 or H264_XAVC_INTRA_CLASS_100!"));
    return 14;
  }
  const int type = m_h.target.muxType;
  const bool audio24 = m_h.audioBits == 24;
  switch (type) {
    case 1: m_pWriter = std::make_unique<CP2AVCIWriterTrimlock>(audio24, m_pDataWriters); break;
    case 3: {
      auto block = std::make_unique<BaseAVCIntraVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, m_h.blockSize8MB);
      // The block writer takes its coding from the clip information.
      block->Info().m_nCompressionType = qvn::media::Code(H264CodecCode(m_h.preset, m_nTargetVideoSystem));
      if (m_bTargetProgressive) block->Info().m_nVideoLayout = 3;
      m_pWriter = std::move(block);
      break;
    }
    case 4:
    case 5: {
      // The two types share one writer and differ in the self-contained flag, which type 4 sets.
      // The audio options are added as further bits.
      std::uint8_t flags = type == 4 ? kQTSelfContained : 0;
      if (audio24) flags |= kQT24BitAudio;
      if (m_cfg.audioEndianness == 0) flags |= kQTLittleEndianAudio;
      if (m_cfg.singleAudioFile) flags |= kQTAssociatedAudio;
      m_pWriter = std::make_unique<CQTAVCIntraWriter>(flags, m_pDataWriters);
      break;
    }
    case 6:
      m_pWriter = std::make_unique<COP1AMXFWriter>(
          H264CodecCode(m_h.preset, m_nTargetVideoSystem),
          WriterParameter{"AudioBits", static_cast<std::uint8_t>(audio24 ? 24 : 16), std::nullopt}, m_pDataWriters,
          m_h.vrkWriter);
      break;
    case 8:
      m_pWriter = std::make_unique<CAvidOPAtomWriter>(H264CodecCode(m_h.preset, m_nTargetVideoSystem), 1,
                                                      audio24 ? 24 : 16, false);
      break;
    default: {
      // A server clip (type 2), over FTP, described by the clip information.
      m_clipInfo = VrkMXFInfoEx();
      const std::string& xml = GetClipMetadataXml();
      if (!xml.empty() && !m_clipInfo.LoadFromVrkMetadatasXMLString(xml))
        LOG4CXX_WARN(EncoderLog(), "This=" << Hex(this) << ", the clip metadata could not be read; the clip information starts empty");
      auto server = std::make_unique<BaseAVCIntraVrkWriter<COvxFtpFormatWriter>>(&m_clipInfo, nullptr,
                                                                                 COvxFtpFormatWriter::ClientFactory{});
      server->Info().m_nCompressionType = qvn::media::Code(H264CodecCode(m_h.preset, m_nTargetVideoSystem));
      if (m_bTargetProgressive) server->Info().m_nVideoLayout = 3;
      m_pWriter = std::move(server);
      break;
    }
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(16, "H264Encoder: InitMux() - Not enough memory!"));
    return 16;
  }
  // Set before the writer is configured and opened, so the handler is already in place if one of
  // those steps has something to report.
  m_pWriter->SetReportHandler(m_pReportHandler);
  const std::string cfg = BuildWriterConfig("", false);
  const std::string& metadata = GetClipMetadataXml();
  m_pWriter->ConfigWriter(cfg.c_str(), metadata.empty() ? nullptr : metadata.c_str());
  if (m_pWriter->Open(m_sTargetPath) != 0) {
    ReportError(VrkCommon::EncodersError(118, "H264Encoder: InitMux() - Writer failed to open!"));
    return 118;
  }
  if (m_pWriter->Initialize(MakeWriterInit()) != 0) {
    ReportError(VrkCommon::EncodersError(4, "H264Encoder: InitMux() - Could not initialize writer!"));
    return 4;
  }
  // The clip's marks, from the metadata text.
  if (!metadata.empty()) {
    VrkMXFInfoEx clip;
    if (clip.LoadFromVrkMetadatasXMLString(metadata)) m_pWriter->HandClipMarks(clip);
  }
  return 0;
}

// Builds one writer per target, all fed from the same encoded streams. A target whose writer
// cannot be created, opened or initialized is reported to its own handler and left out, while the
// others carry on. The start fails only when no writer is left.
int CH264Encoder::InitVrkMuxer() {
  m_pVrkMuxer = std::make_unique<CMainConceptVrkMuxer>(m_h.audio.codec == kAudioCodecPcm ? 1 : 0);
  // The configured target comes first and the appended ones follow, each keeping its own report
  // handler.
  std::vector<Appended> targets{{m_sTargetPath, m_pReportHandler}};
  targets.insert(targets.end(), m_appended.begin(), m_appended.end());
  SSF::WriterConfigInfo ssf;
  ssf.httpAccessType = m_ssf.httpAccessType;
  ssf.proxyName = m_ssf.proxyName;
  ssf.proxyBypass = m_ssf.proxyBypass;
  ssf.liveMode = static_cast<std::uint32_t>(m_ssf.liveMode);
  ssf.streamManifestBoxForLiveMode = static_cast<std::uint32_t>(m_ssf.manifestBoxForLive);
  ssf.forceFragmentElement = static_cast<std::uint32_t>(m_ssf.forceFragmentElement);
  ssf.variableRate = static_cast<std::uint32_t>(m_ssf.variableRate);
  const std::string writerCfg = BuildWriterConfig("", false);
  for (const Appended& t : targets) {
    std::unique_ptr<CVrkFormatWriter> writer;
    const int variableRate = m_h.bitRateMode == 1 ? 1 : 0;
    switch (m_h.target.muxType) {
      case 7: writer = std::make_unique<COP1AMXFWriterNew>(m_h.vrkWriter, m_pDataWriters); break;
      case 8:
        // Long-GOP pictures go to the toolkit writer, which may refuse at construction.
        try {
          const bool intra = IsIntraPreset(m_h.preset);
          const qvn::media::OvxVideoCodec codec =
              intra ? H264CodecCode(m_h.preset, m_nTargetVideoSystem) : qvn::media::OvxVideoCodec::kH264;
          writer = std::make_unique<CAvidOPAtomWriter>(codec, intra ? 1 : 3, m_h.audioBits == 24 ? 24 : 16, false);
        } catch (const VrkCommon::IErrors& e) {
          // After this the writer is still null, so the check below reports the target as failed
          // and moves on to the next.
          if (t.handler) t.handler->ReportError(e);
          LOG4CXX_ERROR(EncoderLog(), "H264Encoder: VrkMuxer() - " << e.GetText());
        }
        break;
      case 9: writer = zok::CreateMuxerSmoothStreamingIIS(m_nIdrInterval, ssf); break;
      case 10: writer = zok::CreateMuxerSmoothStreamingMemoryWriter(m_nIdrInterval, ssf); break;
      case 11:
        writer = std::make_unique<CTSFormatWriter>(variableRate, m_h.vrkWriter, m_nBufferSize, m_pDataWriters);
        break;
      case 12:
        writer = std::make_unique<HlsFormatWriter>(variableRate, m_h.vrkWriter, m_nBufferSize, m_ssf.hlsSegmentSeconds,
                                                   m_pDataWriters);
        break;
      default: break;
    }
    // Also reached for a type the switch does not list. The path is masked before it goes into the
    // message, since a target path may hold credentials.
    if (!writer) {
      if (t.handler)
        t.handler->ReportError(VrkCommon::EncodersError(16, "VrkMuxer() - failed to create writer, path:" +
                                                                VrkTbx::MaskSecrets(t.path)));
      continue;
    }
    writer->SetReportHandler(t.handler);
    writer->ConfigWriter(writerCfg.c_str(), GetClipMetadataXml().empty() ? nullptr : GetClipMetadataXml().c_str());
    int rc = 0;
    // Either failure is reported twice to the target's handler: once for the step that failed and
    // once with the path.
    if (writer->Open(t.path) != 0) {
      rc = 118;
      if (t.handler) t.handler->ReportError(VrkCommon::EncodersError(118, "H264encoder: VrkMuxer() - Writer failed to open!"));
    } else {
      if (writer->Initialize(MakeWriterInit()) != 0) {
        rc = 4;
        if (t.handler)
          t.handler->ReportError(VrkCommon::EncodersError(4, "H264Encoder: VrkMuxer() - Could not initialize writer!"));
      }
    }
    if (rc != 0) {
      if (t.handler)
        t.handler->ReportError(
            VrkCommon::EncodersError(rc, "VrkMuxer() - failed to init writer, path:" + VrkTbx::MaskSecrets(t.path)));
      continue;
    }
    // Ownership passes to the muxer here, and only writers that are open and initialized get this
    // far. The rest are destroyed at the end of their loop pass.
    m_pVrkMuxer->FormatWriter().AddWriter(std::move(writer));
  }
  if (m_pVrkMuxer->FormatWriter().Working().empty()) {
    ReportError(VrkCommon::EncodersError(4, "VrkMuxer() - failed to init writer"));
    return 4;
  }
  m_pVrkMuxer->WireVideo(&m_pVideoPipe->read, 10);
  for (auto& a : m_audio) {
    // Coded streams all declare the count taken from the first stream, while PCM streams declare
    // their own.
    const int c = m_bStereo ? 2 : 1;
    CMainConceptVrkMuxer::AudioAuxInfo* info = nullptr;
    if (m_h.audio.codec == kAudioCodecAac) info = m_pVrkMuxer->AddAudio(6, c, kAudioAac, kAudioAac);
    else if (m_h.audio.codec == kAudioCodecMpa) info = m_pVrkMuxer->AddAudio(4, c, kAudioMpeg, kAudioMpeg);
    else info = m_pVrkMuxer->AddAudio(2, static_cast<std::uint32_t>(a->channels), m_h.audioBits == 24 ? kAudioInt24 : kAudioInt16, kAudioFloat32);
    m_pVrkMuxer->WireAudio(&a->pipe->read, info);
  }
  // The last step, because the threads start reading the pipes here; writers and streams have to
  // be connected by then. DoClose stops these threads before it frees the pipes.
  if (m_pVrkMuxer->StartWriting() != 0) {
    ReportError(VrkCommon::EncodersError(16, "CH264Encoder: VrkMuxer() - failed to start thread"));
    return 16;
  }
  return 0;
}

// ---- frames ----

int CH264Encoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                           int samples, int channels) {
  // Converts one source frame, encodes the pictures that come out and passes them on by the route
  // in use. The first call also starts the session. Failures inside are thrown as EncodeFailure so
  // that one handler closes the session and latches the code.
  if (m_nFailed != 0) return m_nFailed;
  try {
    if (!data) throw EncodeFailure{201, "AddFrame: Invalid inputs!!"};
    // A zero size means no session is running. DoClose resets both values, which is what makes the
    // next frame start again.
    if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
      if (const int rc = InitFrameFormat(channels, width, height, 0)) throw EncodeFailure{rc, "InitFrameFormat failed!!"};
    }
    // One source frame can yield up to two target pictures, each paired with the audio chunk of
    // the same index.
    std::uint8_t* pictures[2] = {};
    std::vector<AudioChunk> chunks;
    const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
    // The frame was taken but gives no picture yet, so the source count rises and the target count
    // does not.
    if (rc == kFrameHeld) {
      ++m_nSrcFrameCount;
      return 0;
    }
    if (rc != 0) throw EncodeFailure{rc, "H264Encoder: FAILED to convert frame !"};
    // The frame the configuration names becomes the clip's thumbnail, once.
    if (m_pWriter && pictures[0] && m_h.grabOffset >= 0 && m_nTargetFrameCount >= m_h.grabOffset) {
      const auto thumbnail = MakeThumbnail(m_nTargetFourCC, m_nTargetHeight, pictures[0], m_nTargetWidth, m_nTargetChroma);
      if (!thumbnail.empty()) m_pWriter->SetThumbnail(thumbnail.data(), 80, 60, static_cast<int>(thumbnail.size()));
      // Cleared even when no thumbnail came out, so the attempt is not repeated for each later
      // picture.
      m_h.grabOffset = -1;
    }
    for (int i = 0; i < 2; ++i) {
      if (!pictures[i]) continue;
      // Bytes per row of the first plane: YUY2 packs two bytes per pixel, so 1920 pixels take 3840
      // bytes, while an I420 luma row takes 1920.
      const std::uint32_t pitch =
          static_cast<std::uint32_t>(m_nTargetFourCC == kYUY2 ? m_nTargetWidth * 2 : m_nTargetWidth);
      if (kit::VideoEncoderPut(m_pVideo, pictures[i], pitch, m_nTargetFourCC) != kit::kKitOk)
        throw EncodeFailure{109, "H264Encoder: FAILED to encode frame !"};
      // Stands in when conversion gave fewer chunks than pictures; the picture then goes out
      // without sound.
      const AudioChunk none;
      const AudioChunk& chunk = i < static_cast<int>(chunks.size()) ? chunks[static_cast<std::size_t>(i)] : none;
      if (m_h.target.route == kRouteRaw) {
        if (DrainRaw(true) != 0) throw EncodeFailure{109, "H264Encoder: FAILED to flush frame !"};
      } else if (m_pWriter) {
        // Flushing makes the encoder release the picture just put in, so DrainToWriter can pair it
        // with its own audio.
        if (kit::VideoEncoderFlush(m_pVideo) != kit::kKitOk) throw EncodeFailure{109, "H264Encoder: FAILED to flush frame !"};
        if (DrainToWriter(chunk) != 0) throw EncodeFailure{109, "H264Encoder: FAILED to encode frame !"};
      } else {
        // Type 10 is flushed at the last picture of each IDR interval, so the whole group is in
        // the pipe. With an interval of 30 that is when the count stands at 29. The muxers pull
        // video from the pipe themselves, so audio is all that remains to be fed here.
        if (m_h.target.muxType == 10 && m_nIdrInterval > 0 && (m_nTargetFrameCount + 1) % m_nIdrInterval == 0 &&
            kit::VideoEncoderFlush(m_pVideo) != kit::kKitOk)
          throw EncodeFailure{109, "H264Encoder: FAILED to flush frame !"};
        if (const int arc = EncodeAudio(chunk)) throw EncodeFailure{arc, "H264Encoder: FAILED to encode audio !"};
      }
      // The muxer keeps its own failure state, so it is polled after each picture; otherwise
      // frames would go on being encoded for a dead output.
      if (m_pMux && m_pMux->Failed()) throw EncodeFailure{109, "H264Encoder: FAILED to encode frame !"};
      Pace();
      ++m_nTargetFrameCount;
    }
    ++m_nSrcFrameCount;
    return 0;
  } catch (const EncodeFailure& f) {
    // Handles EncodeFailure alone; other exceptions pass through without closing the session. The
    // close is a normal one, not an abort, so the output is finished with what it already holds.
    LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", " << f.text << " (" << f.code << ")");
    DoClose(false);
    // Failed until the next configuration: a restart would truncate what the target holds.
    m_nFailed = f.code;
    return f.code;
  }
}

// Moves what is waiting in the video pipe to the output stream. AddFrame asks for a flush first;
// DoClose does not, because VideoEncoderDone has already ended the stream.
int CH264Encoder::DrainRaw(bool flush) {
  // The raw stream takes every byte the encoder has written, pictures held for reordering included.
  if (flush && kit::VideoEncoderFlush(m_pVideo) != kit::kKitOk) return 109;
  kit::ByteStream* r = &m_pVideoPipe->read;
  // On the read end of the pipe these calls work in the reading direction: freeSpace gives the
  // bytes waiting and push copies them out into the buffer. On m_pOutput below, push writes.
  while (const std::uint32_t n = r->freeSpace(r)) {
    m_rawBytes.resize(n);
    if (r->push(r, m_rawBytes.data(), n) != n) return 109;
    if (m_pOutput->push(m_pOutput, m_rawBytes.data(), n) != n) return 109;
  }
  return 0;
}

int CH264Encoder::DrainToWriter(const AudioChunk& chunk) {
  // The flushed picture, whole, with its share of the sound.
  kit::ByteStream* r = &m_pVideoPipe->read;
  m_rawBytes.clear();
  // The pipe may hand the picture over in several pieces, while the writer needs it in one call,
  // so the pieces are appended. The target address is taken after each resize because the buffer
  // may have moved.
  while (const std::uint32_t n = r->freeSpace(r)) {
    const std::size_t at = m_rawBytes.size();
    m_rawBytes.resize(at + n);
    if (r->push(r, m_rawBytes.data() + at, n) != n) return 109;
  }
  // The encoder was flushed just before, so an empty pipe means the picture was not delivered and
  // counts as a failure.
  if (m_rawBytes.empty()) return 109;
  // Copies the pointers, not the samples, to get an array that can be passed as non-const. The
  // writer is told m_nTargetAudioChannels, so a chunk that is not empty must hold that many
  // pointers.
  std::vector<float*> channels = chunk.channels;
  return m_pWriter->WriteVideoFrame(m_rawBytes.data(), static_cast<std::uint32_t>(m_rawBytes.size()),
                                    channels.empty() ? nullptr : channels.data(), static_cast<std::uint32_t>(chunk.samples),
                                    static_cast<std::uint32_t>(m_nTargetAudioChannels)) != 0
             ? 109
             : 0;
}

// Interleaves each stream's channels into little-endian integers and feeds its encoder. k is the
// first target channel of the current stream: with two stereo streams the second starts at 2 and
// reads map entries 2 and 3.
int CH264Encoder::EncodeAudio(const AudioChunk& chunk) {
  if (m_nTargetAudioChannels < 1 || m_audio.empty()) return 0;
  const int samples = chunk.samples;
  const int bytes = m_h.audioBits / 8;
  // Room for 32 channels and 16 spare samples: 1920 samples at 24 bits need 1936 * 3 * 32 =
  // 185,856 bytes. The buffer only grows and is refilled for each stream.
  const std::size_t need = static_cast<std::size_t>(samples + 16) * static_cast<std::size_t>(bytes) * 32;
  if (m_interleave.size() < need) m_interleave.resize(need);
  int result = 0, k = 0;
  for (auto& stream : m_audio) {
    std::uint8_t* out = m_interleave.data();
    for (int s = 0; s < samples; ++s)
      for (int j = 0; j < stream->channels; ++j) {
        // The index is held at 15, the last map slot Init can check. A mapped channel the chunk
        // lacks is written as silence, so the interleaving keeps its layout.
        const int source = m_h.channelMap[std::min(k + j, 15)];
        const float* channel =
            source < static_cast<int>(chunk.channels.size()) ? chunk.channels[static_cast<std::size_t>(source)] : nullptr;
        const std::int32_t v = channel ? ToInteger(channel[s], m_h.audioBits) : 0;
        // Lowest byte first: 0x1234 at 16 bits is written as 34 12. The unsigned cast keeps the
        // shift well defined for negative samples.
        for (int b = 0; b < bytes; ++b) *out++ = static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF);
      }
    const auto count = static_cast<std::uint32_t>(out - m_interleave.data());
    // A failing stream does not stop the others from getting their share of this chunk; the error
    // is returned at the end. For PCM it is returned without a report from here.
    if (count && kit::AudioEncoderPut(stream->encoder, m_interleave.data(), count) != kit::kKitOk) {
      result = 110;
      if (m_h.audio.codec != kAudioCodecPcm)
        ReportError(VrkCommon::EncodersError(110, "H264Encoder: FAILED to encode audio !"));
    }
    k += stream->channels;
  }
  return result;
}

void CH264Encoder::Pace() {
  if (m_nPeriodNs <= 0) return;
  // Never ahead of the frame period; a late picture does not make the next one early.
  m_clock->SleepUntilNs(m_nNextTickNs);
  // With a 40 ms period and a deadline at 100 ms, a picture that arrives at 130 ms moves the next
  // deadline to 170 ms instead of 140 ms, so lost time is not caught up in a burst.
  m_nNextTickNs = std::max(m_nNextTickNs, m_clock->NowNs()) + m_nPeriodNs;
}

// Takes a picture that is already coded and hands it to the writer untouched. The first call still
// runs the full start, with the size read from the data. Unlike AddFrame, a failed write neither
// closes the session nor latches the failure.
int CH264Encoder::WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    const int height = GetSrcHeight(data, size), width = GetSrcWidth(data, size);
    if (const int rc = InitFrameFormat(channels, width, height, 0)) return rc;
  }
  // Only the own-writer route creates m_pWriter, so on the other routes the call ends here.
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "CH264Encoder::WriteFrame - Writer NOT Created !!"));
    return 120;
  }
  // On the first call a null buffer has already thrown in GetSrcHeight; this covers the later
  // ones.
  if (!data) return 117;
  // Counted before the write, so a failed write raises the source count but not the target count.
  ++m_nSrcFrameCount;
  if (m_pWriter->WriteVideoFrame(data, static_cast<std::uint32_t>(size), audio, static_cast<std::uint32_t>(samples),
                                 static_cast<std::uint32_t>(channels)) != 0) {
    ReportError(VrkCommon::EncodersError(105, "*** H264Encoder - WriteFrame failure "));
    return 105;
  }
  ++m_nTargetFrameCount;
  return 0;
}

// Ancillary data needs the own writer; on the other routes, or before the first frame, the result
// is -1.
int CH264Encoder::SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) {
  return m_pWriter ? m_pWriter->QueueAncillaryData(samples) : -1;
}

// Must come after Config, which sets the path and the route, and before the first frame, because
// InitVrkMuxer reads the list once at the start.
int CH264Encoder::AppendTarget(const char* path, VrkCommon::IReportHandler* handler) {
  if (m_sTargetPath.empty()) {
    LOG4CXX_ERROR(EncoderLog(), "You must first config h264 encoder before appending extra targets");
    return -2;
  }
  if (m_h.target.route != kRouteVrkMuxer) {
    LOG4CXX_INFO(EncoderLog(), "Try to append target to h264 encoder, only available with MainConceptVrkMuxer");
    return -2;
  }
  // The handler is kept as a plain pointer until the destructor clears the list, so it has to stay
  // valid for the encoder's whole life.
  m_appended.push_back({path ? path : "", handler});
  return 0;
}

// ---- reports ----

void CH264Encoder::ReportError(const VrkCommon::IErrors& error) {
  // Errors of the shared encoder reach all targets. Failures of a single target do not pass
  // through here: InitVrkMuxer sends them to that target's handler.
  CVrkEncoder::ReportError(error);
  for (const auto& t : m_appended)
    if (t.handler) t.handler->ReportError(error);
}

void CH264Encoder::ReportStatus(int key, int value) {
  CVrkEncoder::ReportStatus(key, value);
  for (const auto& t : m_appended)
    if (t.handler) t.handler->SetValue(key, static_cast<std::int64_t>(value));
}

void CH264Encoder::ReportMessage(int key, const char* text) {
  CVrkEncoder::ReportMessage(key, text);
  // A null text is turned into an empty string, since building a std::string from null is not
  // allowed.
  for (const auto& t : m_appended)
    if (t.handler) t.handler->SetValue(key, std::string(text ? text : ""));
}

std::vector<int> CH264Encoder::AudioStreamChannels() const {
  std::vector<int> out;
  for (const auto& a : m_audio) out.push_back(a->channels);
  return out;
}

// ---- close ----

int CH264Encoder::Close(int mode) {
  // The public entry takes the lock. Code that already holds it, such as Config, has to call
  // DoClose instead or it would deadlock. A nonzero mode means abort.
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return DoClose(mode != 0);
}

// Finishes and frees whatever exists, so it also works after a partial start or a second call. A
// failing step sets the result to -1 but does not stop the rest. The order is what matters: end
// the encoders, finish the outputs, then free encoders and pipes.
int CH264Encoder::DoClose(bool abort) {
  kit::EncoderGlobalLock lock;
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", CH264Encoder::Close called.");
  int result = 0;
  m_nPeriodNs = 0;
  const bool any = m_pMux || m_pOutput || m_pVrkMuxer || m_pWriter;
  // Ending the encoder releases the pictures it still holds into the pipe, so this must come
  // before the drain below and before the muxers finish.
  if (m_pVideo && kit::VideoEncoderDone(m_pVideo, 0) != kit::kKitOk) result = -1;
  // An output stream without a container muxer means the raw route; this collects its last
  // pictures before the stream is closed.
  if (m_pVideo && m_pOutput && !m_pMux && DrainRaw(false) != 0) result = -1;
  for (auto& a : m_audio)
    if (a->encoder && kit::AudioEncoderDone(a->encoder, 0) != kit::kKitOk) result = -1;
  if (any) {
    // The length is reported in fields for systems up to 5, so 100 frames count as 200; higher
    // systems report the frame count unchanged.
    ReportStatus(25, m_nTargetVideoSystem <= 5 ? m_nTargetFrameCount * 2 : m_nTargetFrameCount);
    ReportStatus(8, 0);
  }
  if (m_pMux) {
    // The container is finished on an abort too: what was written stays readable.
    if (!m_pMux->Finish(false)) result = -1;
    // Destroyed while m_pOutput and the patch stream still exist, because it may have been given
    // one of them to write through.
    m_pMux.reset();
  }
  if (m_pWriter) {
    if (abort) m_pWriter->ForceCloseWriter();
    else m_pWriter->CloseWriter();
    m_pWriter.reset();
  }
  if (m_pOutput) {
    // The code reads a failed close from errno after done, so errno is cleared first; a value left
    // by an earlier call would look like a failure.
    errno = 0;
    m_pOutput->done(m_pOutput, 0);
    if (errno != 0) result = -1;
    kit::ReleaseStream(m_pOutput);
  }
  // The late patches go into the closed file.
  if (!FinishBufstream(m_pPatch)) result = -1;
  // The local file is complete only now that the muxer has finished, so this is the earliest point
  // to copy it to the target. The copy buffer is at least 64 KiB.
  if (m_stage.Active() &&
      !m_stage.Finish(static_cast<std::uint32_t>(std::max(m_nBufferSize, 65536)), m_pReportHandler, m_pDataWriters))
    result = -1;
  if (m_pVrkMuxer) {
    // The threads must stop first: they use the writers closed below and the pipes freed further
    // down.
    m_pVrkMuxer->StopThreads();
    auto& writers = m_pVrkMuxer->FormatWriter();
    // Both lists are walked so that a writer which has left the working list is still closed.
    for (const auto* list : {&writers.Working(), &writers.Retired()})
      for (const auto& w : *list) {
        if (abort) w->Writer().ForceCloseWriter();
        else w->Writer().CloseWriter();
      }
    if (m_pVrkMuxer->WriteFailed()) result = -1;
    m_pVrkMuxer.reset();
  }
  // Encoders are freed before their pipes, since each one was started with the write end of its
  // pipe.
  if (m_pVideo) kit::VideoEncoderFree(m_pVideo);
  m_pVideo = nullptr;
  kit::FreeFifoBufstream(m_pVideoPipe);
  m_pVideoPipe = nullptr;
  for (auto& a : m_audio) {
    if (a->encoder) kit::AudioEncoderFree(a->encoder);
    kit::FreeFifoBufstream(a->pipe);
  }
  m_audio.clear();
  const bool wasStarted = m_bStarted;
  m_bStarted = false;
  // Marks the session as ended. The next frame sees a zero size and runs the start again, unless a
  // failure is latched.
  m_nTargetWidth = m_nTargetHeight = 0;
  if (result == -1 && wasStarted) ReportError(VrkCommon::EncodersError(116, "FAILED to close H264Encoder !"));
  return result;
}

}  // namespace VrkEncoder

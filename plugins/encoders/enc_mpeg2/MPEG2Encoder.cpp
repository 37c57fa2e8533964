/*
 * Encodes pictures and audio to MPEG-1 or MPEG-2 video with Layer II audio, either multiplexed
 * into one output or as separate stream files with an XML description. Config closes any earlier
 * session, reads the settings and opens the multiplexed output; the first frame then fixes the
 * format and starts encoders and multiplexer. In multiplexed mode coded units travel from the
 * encoders through FIFOs to the multiplexer, and Input stamps them on the way. Closing flushes in
 * that same direction before anything is released. Session state is guarded by m_encoderLock, with
 * the codec lock taken after it.
 */
#include "plugins/encoders/enc_mpeg2/MPEG2Encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "platform/paths/below_root.h"
#include "platform/plugin/Plugin.h"
#include "vrktranscoder/codecstreams/DataWriterStream.h"
#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/encoder/writers/MainConceptMuxer.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace kit = qvn::platform::codec::kit;

namespace VrkEncoder {

namespace {

constexpr std::uint32_t kYUY2 = 0x32595559u;
constexpr std::uint32_t kI420 = 0x30323449u;
// Ticks per second of the time stamps and unit durations; one picture at 25 frames/s lasts 1080000
// ticks.
constexpr std::int64_t kClock = 27000000;
// Samples in one Layer II frame; at 48 kHz that is 24 ms, or 648000 ticks.
constexpr std::uint32_t kLayer2Samples = 1152;

// Besides formatting pointers for the log, this function's address identifies the plug-in's own
// module in InitMux.
std::string Hex(const void* p) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
  return b;
}

}  // namespace

// One input of the multiplexer: the read side of a pipe whose units get
// their stamps here before the multiplexer takes them.
struct CMPEG2Encoder::Input {
  kit::ByteStream* read = nullptr;
  // The callback and context found on the read side after the multiplexer took the stream. Arrived
  // forwards to them.
  decltype(kit::ByteStream::control) muxControl = nullptr;
  void* muxContext = nullptr;
  bool video = false;
  // Stamp of the first unit, the same for all inputs of a session so that audio and video start
  // together.
  std::int64_t start = 0;
  std::int64_t unitTicks = 0;
  std::int64_t units = 0;    // units passed on
  std::int64_t gopBase = 0;  // pictures before the current GOP
  // Taken from the latest picture event and used when that picture ends.
  std::uint32_t pictureType = 0, temporalReference = 0;

  // Stands in for the read side's control callback. Picture details are kept here and not
  // forwarded; the end of a picture or audio unit goes on with a stamped Mp2MuxUnit in place of
  // its data; other events pass unchanged.
  static std::uint32_t Arrived(kit::ByteStream* s, std::uint32_t offset, std::uint32_t code, void* data,
                               std::uint32_t size) {
    auto* in = static_cast<Input*>(s->driveContext);
    if (!in || !in->muxControl) return 0;
    const auto* words = static_cast<const std::uint32_t*>(data);
    if (code == kit::unit_aux::kPicture) {
      // The event carries two 32-bit words, hence the eight bytes; a shorter one leaves the
      // previous values in place.
      if (words && size >= 8) in->pictureType = words[0], in->temporalReference = words[1];
      return 0;
    }
    const bool end = code == kit::unit_aux::kPictureEnd || code == kit::unit_aux::kAudioUnitEnd;
    kit::Mp2MuxUnit unit{};
    if (end) {
      if (!words || size < 4) return 1;
      unit.size = words[0];
      if (in->video) {
        // A GOP's pictures are displayed after every picture coded before
        // its I picture, in the order of their temporal references (which
        // count from the B pictures that lead an open GOP). One picture of
        // delay keeps the decoding stamps at or after the start.
        if (in->pictureType == 1) in->gopBase = in->units;
        unit.flags = in->pictureType == 1 ? kit::kMuxUnitKey : 0;
        // With start 0 and coding order I0 P3 B1 B2, the display stamps are 1, 4, 2, 3 picture
        // durations and the decoding stamps 0, 1, 2, 3, so no picture is shown before it is
        // decoded.
        unit.pts = in->start + (in->gopBase + in->temporalReference + 1) * in->unitTicks;
        unit.dts = in->start + in->units * in->unitTicks;
      } else {
        unit.flags = kit::kMuxUnitKey;
        // Audio units are not reordered, so both stamps are equal: the third unit gets start + 2 *
        // 648000.
        unit.pts = unit.dts = in->start + in->units * in->unitTicks;
      }
      ++in->units;
    }
    // The multiplexer's callback looks for its own context in the stream, so it is put back for
    // the duration of the call. Afterwards the Input must return, or the next event would cast the
    // wrong object.
    s->driveContext = in->muxContext;
    const std::uint32_t r = end ? in->muxControl(s, offset, code, &unit, sizeof unit)
                                : in->muxControl(s, offset, code, data, size);
    s->driveContext = in;
    return r;
  }
};

// One Layer II stream and its destination: file for elementary streams, fifo when multiplexing.
// The other pointer stays null, and path is filled only for a file.
struct CMPEG2Encoder::AudioEntry {
  kit::AudioEncoder* encoder = nullptr;
  kit::FifoStream* fifo = nullptr;
  kit::ByteStream* file = nullptr;
  std::string path;
};

CMPEG2Encoder::CMPEG2Encoder() {
  MainConceptLogger::SetLoggerSuffix("enc_mpeg2");
  // The factory must exist before OpenOutput runs; false is also what an AsyncWriter of 0 selects.
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

CMPEG2Encoder::~CMPEG2Encoder() {
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", MPEGEncoder destructor called");
  // Mode 0 finishes open outputs normally instead of aborting them.
  Close(0);
}

void CMPEG2Encoder::ResetConfig() {
  // The base resets first, so the MPEG-2 defaults below override its values.
  CVrkEncoder::ResetConfig();
  m_tags = MPEG2TagValues{};
  m_cfg.videoRate = 6000000;
  m_cfg.audioRate = 192000;
  m_cfg.stereo = true;
  m_cfg.maxAudiosOut = 16;
  m_cfg.chroma = 2;
}

void CMPEG2Encoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  // The base sees each tag first; a tag that is not one of this encoder's own keys ends here.
  CVrkEncoder::ParseConfigTag(tag);
  const int async = m_tags.asyncWriter;
  if (!ParseMPEG2Tag(tag, m_tags)) return;
  if (m_tags.halfResolution) m_cfg.resolutionClass = kResLow;
  // The factory is rebuilt only when the value changes, which includes the first tag moving it
  // from -1 to 0. Outputs opened later use the new one.
  if (m_tags.asyncWriter != async) m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter == 1);
}

// Returns 0 or the first error code. For a multiplexed target, success means that the output is
// already open; the encoders wait for the first frame, when the picture size is known.
int CMPEG2Encoder::Config(const char* target, const char* xml) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", Config [ " << (target ? target : "")
                                     << " ] - " << (xml ? xml : ""));
  // The old session must end before the path and tags change: closing it may still rewrite the
  // description at the old path.
  CloseLocked(0);
  if (int rc = LoadConfigDocument(xml)) return rc;
  if (!target || std::strlen(target) < 3) {
    ReportError(VrkCommon::EncodersError(102, "CMPEG2Encoder::Config: WRONG Target File Name !"));
    return 102;
  }
  m_sTargetPath = target;
  // Resetting before the walk keeps tag values of an earlier Config out of this one.
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

// Derives the working values once all tags are known, so their order in the document does not
// affect these results.
int CMPEG2Encoder::ApplyConfig() {
  // A GopM of 0 or less counts as 1.
  m_tags.gopM = std::max(m_tags.gopM, 1);
  // Needs the corrected GopM. A GopN of 16 with a GopM of 3 becomes 18, a whole number of anchor
  // groups.
  m_tags.gopN = RoundGopLength(m_tags.gopN, m_tags.gopM);
  if (m_tags.videoType == kVTypeMpeg1) {
    m_cfg.resolutionClass = kResLow;
    // -1 means no filter was configured. MPEG-1 then takes its strength from the rate, for example
    // 5 at 1500000 bit/s, while the other types use 0.
    m_nVideoFilter = m_tags.videoFilter == -1 ? Mpeg1VideoFilter(m_cfg.videoRate) : m_tags.videoFilter;
  } else {
    m_nVideoFilter = m_tags.videoFilter == -1 ? 0 : m_tags.videoFilter;
  }
  // From here on the target path is that of the description; the names of the video and audio
  // files are derived from it.
  if (m_tags.streamType == kMpegElementaryStreams) m_sTargetPath = DescriptionPath(m_sTargetPath);
  m_nBufferSize = m_tags.bufferSize > 0 ? m_tags.bufferSize : DefaultOutputBufferSize(m_cfg.videoRate);
  // A multiplexed target is opened now, so a bad path fails in Config. Elementary stream files are
  // opened by InitVideo and InitAudio.
  return m_tags.streamType == kMpegElementaryStreams ? 0 : MuxOpenFile();
}

// Opens a plain file stream or one backed by a data writer, as VrkWriter selects. FinishOutput
// later tells the two apart through DataWriterOf, so callers need not remember the kind.
kit::ByteStream* CMPEG2Encoder::OpenOutput(const std::string& path, std::uint32_t bufferSize) {
  if (!m_tags.vrkWriter) return OpenFileBufstream(path.c_str(), bufferSize);
  kit::ByteStream* s = OpenDataWriterStream(path, bufferSize, m_pDataWriters);
  if (IVrkDataWriter* w = DataWriterOf(s)) w->SetReportHandler(m_pReportHandler);
  return s;
}

// A null stream counts as success, so callers can pass outputs that were not opened in this mode.
bool CMPEG2Encoder::FinishOutput(kit::ByteStream*& stream) {
  if (!stream) return true;
  if (DataWriterOf(stream)) return FinishDataWriterStream(stream);
  const int saved = errno;
  // The result of done is read from errno: it is cleared before the call, checked before the
  // release can disturb it, and finally restored for the caller.
  errno = 0;
  stream->done(stream, 0);
  const bool ok = errno == 0;
  kit::ReleaseStream(stream);
  errno = saved;
  return ok;
}

int CMPEG2Encoder::MuxOpenFile() {
  const std::string& path = m_sTargetPath;
  const std::size_t clp = path.find(".CLP");
  // Rejects an ftp target whose first ".CLP" is also the end of the path; the comparison is
  // case-sensitive.
  if (path.rfind("ftp://", 0) == 0 && clp != std::string::npos && clp + 4 == path.size()) {
    ReportError(VrkCommon::EncodersError(107, "*** CMPEG2Encoder::MuxOpenFile: Streaming MPEG to Ovx NOT IMPLEMENTED !!"));
    return 107;
  }
  ReportMasterFile(path, m_pReportHandler);
  m_pMuxOutput = OpenOutput(path, static_cast<std::uint32_t>(m_nBufferSize));
  if (!m_pMuxOutput) {
    ReportError(VrkCommon::EncodersError(11, "*** CMPEG2Encoder::MuxOpenFile: FAILED to create Output Mux Stream"));
    return 11;
  }
  return 0;
}

// Settles class and chroma before the base works out the target format, then derives what depends
// on its result. Above 15 Mbit/s an automatic class becomes 720p or 1080i, depending on whether
// the source is progressive; at or below that rate it becomes SD.
int CMPEG2Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  if (m_tags.videoType == kVTypeMpeg1) {
    m_nTargetChroma = 1;
  } else if (m_cfg.videoRate > 15000000) {
    if (m_cfg.resolutionClass == kResAuto || m_cfg.resolutionClass == kResHDBySource)
      m_nTargetResClass = m_bSrcProgressive ? kRes720p : kRes1080i;
    // Only this high-rate branch applies the configured chroma; a configured 0 counts as 2, which
    // InitVideo codes as 4:2:2.
    m_nTargetChroma = m_cfg.chroma != 0 ? m_cfg.chroma : 2;
  } else if (m_cfg.resolutionClass == kResAuto) {
    m_nTargetResClass = kResSD;
  }
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  // Computed after the base call so that the pixel format follows the final chroma; AddFrame uses
  // it for the pitch.
  m_nTargetFourCC = m_nTargetChroma == 2 ? kYUY2 : kI420;
  // Stereo is dropped first because the next line depends on it: with SingleChannel, eight
  // channels become 2, but a lone channel stays 1.
  if (m_nTargetAudioChannels < 2) m_cfg.stereo = false;
  if (m_tags.singleChannel && m_nTargetAudioChannels >= 1) m_nTargetAudioChannels = m_cfg.stereo ? 2 : 1;
  return 0;
}

std::int64_t CMPEG2Encoder::FrameTicks() const {
  const FrameRate r = FrameRateOfSystem(m_nTargetVideoSystem);
  // Multiplying before dividing keeps the result whole for the rates in the table: 900900 ticks at
  // 30000/1001 and 1126125 at 24000/1001. Stamps therefore do not drift over a long programme.
  return kClock * r.den / r.num;
}

// Opens the video destination, then creates and starts the encoder on it. On an error the opened
// streams stay in their members, and InitFrameFormat's call to CloseLocked releases them.
int CMPEG2Encoder::InitVideo() {
  kit::VideoEncoderSettings& s = m_videoSettings;
  // The settings live in a member because InitMux later reads size and frame rate from them.
  s = kit::VideoEncoderSettings{};
  const bool mpeg1 = m_tags.videoType == kVTypeMpeg1;
  s.codec = mpeg1 ? kit::kKitMpeg1Video : kit::kKitMpeg2Video;
  s.width = static_cast<std::uint32_t>(m_nTargetWidth);
  s.height = static_cast<std::uint32_t>(m_nTargetHeight);
  const FrameRate r = FrameRateOfSystem(m_nTargetVideoSystem);
  s.rateNum = r.num;
  s.rateDen = r.den;
  // The kit takes kbit/s, so 6000000 becomes 6000; the floor of 1000 prevents a rate of 0.
  s.bitRate = static_cast<std::uint32_t>(std::max(m_nVideoRate, 1000) / 1000);
  if (m_tags.videoType == kVTypeDvd) {
    // Without a configured maximum the DVD peak is one and a half times the average, at most 9.5
    // Mbit/s: 6000000 gives 9000000, 7000000 gives 9500000. The next line keeps it from falling
    // below the average.
    const int cap = m_nVideoRateMax != 0 ? m_nVideoRateMax : std::min(m_nVideoRate * 3 / 2, 9500000);
    s.maxBitRate = static_cast<std::uint32_t>(std::max(cap, m_nVideoRate) / 1000);
  } else {
    s.maxBitRate = 0;  // the average rate; the codec's rate control keeps it
  }
  s.gopLength = static_cast<std::uint32_t>(m_tags.gopN);
  // The codec takes at most three B pictures between anchors.
  s.bFrames = static_cast<std::uint32_t>(std::clamp(m_tags.gopM - 1, 0, 3));
  if (s.gopLength == 1) s.bFrames = 0;
  s.chroma422 = m_nTargetChroma == 2 ? 1 : 0;
  // MPEG-1 video has no interlaced coding tools, so the flag is limited to the MPEG-2 types.
  s.interlaced = !mpeg1 && !m_bTargetProgressive ? 1 : 0;
  s.displayAspect = static_cast<std::uint32_t>(m_nTargetAspect == 3 ? 3 : 2);
  // An I picture every GopN pictures and an anchor every GopM.
  s.openGop = 1;
  // A negative value, the default, keeps the kit's own performance setting.
  if (m_tags.onLinePerf >= 0) s.performance = m_tags.onLinePerf;

  if (m_tags.streamType == kMpegElementaryStreams) {
    // Without a multiplexer the encoder writes straight to its file; otherwise it fills a FIFO
    // whose read side InitMux hands to the multiplexer.
    m_pVideoFile = OpenOutput(StreamFilePath(m_sTargetPath, ".m2v"), static_cast<std::uint32_t>(m_nBufferSize));
  } else {
    m_pVideoFifo = kit::OpenFifoBufstream(2097152, 262144);
  }
  if (!m_pVideoFile && !m_pVideoFifo) {
    ReportError(VrkCommon::EncodersError(2, "MPG2Encoder: InitVideo() - Create Video Stream FAILED!"));
    return 2;
  }
  m_pVideo = kit::VideoEncoderCreate(&MainConceptLogger::GetKitResource, &s);
  if (!m_pVideo) {
    ReportError(VrkCommon::EncodersError(1, "MPG2Encoder: InitVideo() - Create Video Encoder FAILED!"));
    return 1;
  }
  if (kit::VideoEncoderStart(m_pVideo, m_pVideoFile ? m_pVideoFile : &m_pVideoFifo->write) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(5, "CMPEG2Encoder::InitVideo() - Initialize video encoder FAILED!"));
    // Freed at once and cleared, so that CloseLocked does not try to finish an encoder that never
    // started.
    kit::VideoEncoderFree(m_pVideo);
    m_pVideo = nullptr;
    return 5;
  }
  return 0;
}

// Splits the channels into Layer II streams and starts one encoder for each. Six channels in
// stereo make three streams, five make two with the last channel unused, and a single channel
// falls back to mono. SingleChannel keeps just the first stream.
int CMPEG2Encoder::InitAudio(int channels) {
  bool stereo = m_cfg.stereo;
  int streams = channels;
  if (stereo) {
    if (channels > 1) streams = channels / 2;
    else stereo = false;
  }
  if (m_tags.singleChannel) streams = 1;
  m_bAudioStereo = stereo;
  // Layer II allows a mono stream at most 192 kbit/s.
  if (!stereo) m_cfg.audioRate = std::min<long>(m_cfg.audioRate, 192000);
  // A rate without a Layer II index, such as 200000, is replaced by 192000. The change is stored
  // in m_cfg because WriteDescription reports the rate from there.
  if (AudioRateIndex(m_cfg.audioRate) == 0) m_cfg.audioRate = 192000;
  kit::AudioEncoderSettings s{};
  s.codec = kit::kKitMpegLayer2;
  s.channels = stereo ? 2 : 1;
  s.sampleRate = 48000;
  s.bitsPerSample = 16;
  s.bitRate = static_cast<std::uint32_t>(m_cfg.audioRate / 1000);
  const bool es = m_tags.streamType == kMpegElementaryStreams;
  int rc = 0;
  for (int i = 0; i < streams && rc == 0; ++i) {
    auto entry = std::make_unique<AudioEntry>();
    if (es) {
      char suffix[32];
      // Gives ".00.m2a", ".01.m2a" and so on. WriteDescription builds the same names, so both
      // formats must change together.
      std::snprintf(suffix, sizeof suffix, ".%02i.m2a", i);
      entry->path = StreamFilePath(m_sTargetPath, suffix);
      // The buffer holds one second of coded audio, 24000 bytes at 192000 bit/s, but at least
      // 4096.
      entry->file = OpenOutput(entry->path, static_cast<std::uint32_t>(std::max<long>(m_cfg.audioRate / 8, 4096)));
      if (!entry->file) {
        ReportError(VrkCommon::EncodersError(8, "MPG2Encoder: InitAudio() - Create Audio File Stream FAILED"));
        rc = 8;
      }
    } else {
      entry->fifo = kit::OpenFifoBufstream(131072, 16384);
      if (!entry->fifo) {
        ReportError(VrkCommon::EncodersError(8, "MPG2Encoder: InitAudio() - Create Audio Stream FAILED"));
        rc = 8;
      }
    }
    if (rc == 0) {
      entry->encoder = kit::AudioEncoderCreate(&MainConceptLogger::GetKitResource, &s);
      if (!entry->encoder) {
        ReportError(VrkCommon::EncodersError(7, "MPG2Encoder: InitAudio() - Create Audio Encoder FAILED"));
        rc = 7;
      } else if (kit::AudioEncoderStart(entry->encoder, es ? entry->file : &entry->fifo->write) != kit::kKitOk) {
        ReportError(VrkCommon::EncodersError(9, "MPG2Encoder: InitAudio() - Start Audio Encoder FAILED"));
        rc = 9;
      }
    }
    m_audio.push_back(std::move(entry));  // released with the others on failure
  }
  return rc;
}

// Writes the XML that ties the stream files together, once at the start and again at the end.
// While running it carries Encoding="1" and a TCOut of 0; the final call drops the mark and fills
// in the end time code. Returns 0, or -1 when the file could not be written.
int CMPEG2Encoder::WriteDescription(bool running) {
  std::ostringstream x;
  const std::string base = DescriptionBaseName(m_sTargetPath);
  // Time codes are counted in frames for a progressive target and in fields otherwise; an invalid
  // one is written as 0.
  const unsigned tcIn = m_targetStartTC.IsValid() ? (m_bTargetProgressive ? m_targetStartTC.GetFrameCount()
                                                                            : m_targetStartTC.GetFieldCount())
                                                  : 0;
  const unsigned tcOut = running || !m_runningTC.IsValid()
                             ? 0
                             : (m_bTargetProgressive ? m_runningTC.GetFrameCount() : m_runningTC.GetFieldCount());
  // Escapes the characters that would break element text. Quotes are left alone, so the result
  // does not suit attribute values.
  const auto escape = [](const std::string& t) {
    std::string o;
    for (char c : t) {
      switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        default: o += c;
      }
    }
    return o;
  };
  x << "<?xml version=\"1.0\"?>\n<VrkMultiStream" << (running ? " Encoding=\"1\"" : "") << ">\n";
  x << "  <TCSystem>" << static_cast<int>(m_targetStartTC.GetVideoSystem()) << "</TCSystem>\n";
  x << "  <TCIn>" << tcIn << "</TCIn>\n  <TCOut>" << tcOut << "</TCOut>\n";
  x << "  <nAudioStreams>" << m_audio.size() << "</nAudioStreams>\n";
  x << "  <nAudioChannels>" << m_audio.size() * (m_bAudioStereo ? 2 : 1) << "</nAudioChannels>\n";
  x << "  <StreamType>ES</StreamType>\n";
  x << "  <VideoStream AspectRatio=\"" << (m_nTargetAspect == 3 ? "16:9" : "4:3") << "\" Codec=\""
    << (m_tags.videoType == kVTypeMpeg1 ? "MPEG1" : "MPEG2") << "\">\n";
  x << "    <StreamFile>" << escape(base) << ".m2v</StreamFile>\n    <StreamRate>" << m_nVideoRate
    << "</StreamRate>\n  </VideoStream>\n";
  for (std::size_t i = 0; i < m_audio.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, ".%02d.m2a", static_cast<int>(i));
    x << "  <AudioStream Id=\"" << i << "\" Stereo=\"" << (m_bAudioStereo ? 1 : 0) << "\">\n    <StreamFile>"
      << escape(base) << name << "</StreamFile>\n    <StreamRate>" << m_cfg.audioRate
      << "</StreamRate>\n  </AudioStream>\n";
  }
  x << "</VrkMultiStream>\n";
  // Truncation makes the final description replace the running one entirely.
  qvn::platform::OutFileBelowRoot out(m_sTargetPath, std::ios::binary | std::ios::trunc);
  out << x.str();
  // Closing before the state is tested lets a failed last flush count as an error.
  out.close();
  return out ? 0 : -1;
}

// Connects the encoders' FIFOs to the multiplexer, or writes the first description for elementary
// streams. It has to follow InitVideo and InitAudio, whose settings, FIFOs and stream list it
// reads.
int CMPEG2Encoder::InitMux() {
  if (m_tags.streamType == kMpegElementaryStreams) {
    ReportMasterFile(m_sTargetPath, m_pReportHandler);
    if (WriteDescription(true) != 0) {
      ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Description file NOT written"));
      return 10;
    }
    return 0;
  }
  if (!m_pMuxOutput) {
    ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Mux Target Stream NOT OPEN !!"));
    return 10;
  }
  if (!m_pMuxBinding) {
    // The multiplexer module is installed beside this plug-in: the list of
    // this plug-in's own folders, found once.
    static const std::vector<std::filesystem::path> neighbours =
        qvn::platform::plugin::NeighbourPluginFolders(reinterpret_cast<const void*>(&Hex));
    // The binding is created once per encoder object and kept for later sessions.
    m_pMuxBinding = std::make_unique<MainConceptMuxer::CMp2MuxerBinding>(neighbours);
  }
  // An entry point that cannot be found in the multiplexer module arrives as an exception and is
  // reported like a failed creation.
  try {
    kit::mp2muxer_set_struct settings{};
    m_pMuxBinding->mpegOutMP2MuxDefaults(&settings, 0);
    switch (m_tags.streamType) {
      case kMpegProgramStream:
        settings.container = m_tags.videoType == kVTypeMpeg1 ? kit::kMuxMpeg1ProgramStream : kit::kMuxMpeg2ProgramStream;
        break;
      case kMpeg2ProgramStream: settings.container = kit::kMuxMpeg2ProgramStream; break;
      case kMpegDvdStream: settings.container = kit::kMuxDvdProgramStream; break;
      default: settings.container = kit::kMuxTransportStream; break;
    }
    // DVD streams keep the format's own rate.
    settings.muxRate = m_tags.streamType == kMpegDvdStream ? 0 : static_cast<std::uint32_t>(std::max(m_tags.muxRate, 0));
    m_pMuxer = m_pMuxBinding->mpegOutMP2MuxNew(&MainConceptLogger::GetKitResource, settings);
    if (!m_pMuxer) {
      ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Create Multiplexer FAILED"));
      return 10;
    }
    m_pMuxBinding->mpegOutMP2MuxInitStream(m_pMuxer, nullptr, m_pMuxOutput);
    // Registers a read side first and hooks Input in afterwards, so that the saved control and
    // context are the ones the multiplexer works with. Hooking earlier would save the wrong pair.
    const auto add = [&](kit::ByteStream* read, bool video, kit::mp2mux_stream_set_struct ss) {
      const int r = m_pMuxBinding->mpegOutMP2MuxAddStream(m_pMuxer, &ss, read);
      if (r != 0) return r;
      auto in = std::make_unique<Input>();
      in->read = read;
      in->video = video;
      in->muxControl = read->control;
      in->muxContext = read->driveContext;
      in->start = m_startTicks;
      in->unitTicks = video ? FrameTicks() : kClock * kLayer2Samples / 48000;
      // The stream holds a bare pointer while m_inputs owns the object, so m_inputs must not be
      // cleared before the FIFOs are gone.
      read->driveContext = in.get();
      read->control = &Input::Arrived;
      m_inputs.push_back(std::move(in));
      return 0;
    };
    kit::mp2mux_stream_set_struct vs{};
    vs.streamType = m_tags.videoType == kVTypeMpeg1 ? kit::kMuxMpeg1Video : kit::kMuxMpeg2Video;
    vs.unitDuration = FrameTicks();
    vs.width = m_videoSettings.width;
    vs.height = m_videoSettings.height;
    vs.rateNum = static_cast<std::uint32_t>(m_videoSettings.rateNum);
    vs.rateDen = static_cast<std::uint32_t>(m_videoSettings.rateDen);
    if (add(&m_pVideoFifo->read, true, vs) != 0) {
      ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Add Video Stream FAILED"));
      return 10;
    }
    for (auto& a : m_audio) {
      kit::mp2mux_stream_set_struct as{};
      as.streamType = kit::kMuxMpegAudio;
      as.sampleRate = 48000;
      as.channels = m_bAudioStereo ? 2 : 1;
      as.unitDuration = kClock * kLayer2Samples / 48000;
      if (add(&a->fifo->read, false, as) != 0) {
        ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Add Audio Stream FAILED"));
        return 10;
      }
    }
  } catch (const MainConceptMuxer::func_address_exception&) {
    ReportError(VrkCommon::EncodersError(10, "MPG2Encoder: InitMux() - Create Multiplexer FAILED"));
    return 10;
  }
  return 0;
}

// Starts a session from the format of the first frame. A failing stage closes everything opened so
// far and returns -24 for video, -25 for audio or -26 for the multiplexer.
int CMPEG2Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupFormatsAfresh(channels, width, height, scanMode)) return rc;
  // CloseLocked takes this lock again on the failure paths below, so it must allow a second entry
  // by the same thread.
  kit::EncoderGlobalLock codecLock;
  m_nPictures = 0;
  // AddFrame advances this time code with each converted source frame, and the final description
  // reports it as TCOut.
  m_runningTC = m_targetStartTC;
  const CTimeCode& tc = m_targetStartTC;
  // A start at one hour with 25 frames/s gives 90000 * 1080000 = 97200000000 ticks, which is why
  // the count is widened before multiplying.
  m_startTicks = tc.IsValid() ? static_cast<std::int64_t>(tc.GetFrameCount()) * FrameTicks() : 0;
  if (InitVideo() != 0) {
    CloseLocked(0);
    return -24;
  }
  if (m_nTargetAudioChannels > 0 && InitAudio(m_nTargetAudioChannels) != 0) {
    CloseLocked(0);
    return -25;
  }
  if (InitMux() != 0) {
    CloseLocked(0);
    return -26;
  }
  ReportStatus(3, 3);
  ReportStatus(14, 0);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(24, m_nVideoRate / 1000000);
  int codec = 51, subtype = m_nTargetVideoSystem == 3 ? 2 : 1;
  // The HD classes take precedence over the video type; what matches no branch keeps codec 51.
  if (m_nTargetResClass == kRes1080i) codec = 52, subtype = 4;
  else if (m_nTargetResClass == kRes720p) codec = 52, subtype = 3;
  else if (m_tags.videoType == kVTypeMpeg1) codec = 50, subtype = 5;
  ReportStatus(23, codec);
  ReportStatus(12, subtype);
  // Format: 15 program streams, 16 transport streams, 17 elementary streams.
  ReportStreamDescription(m_targetStartTC, m_tags.streamType == kMpegElementaryStreams ? 17
                                           : m_tags.streamType == kMpegTransportStream ? 16
                                                                                       : 15);
  ReportStatus(27, 1);
  // Set only after full success, so closing a half-built session does not write a final
  // description.
  m_bInitDone = true;
  return 0;
}

// Entry point for callers that do not hold the encoder lock; AddFrame itself takes none and relies
// on its caller for it.
int CMPEG2Encoder::AddFrameLocked(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC,
                                  float** audio, int samples, int channels) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return AddFrame(data, width, height, chroma, fourCC, audio, samples, channels);
}

// Takes one source frame with its audio and encodes the zero, one or two pictures the conversion
// yields. An encoding error returns 109 and leaves the session open, so the caller still has to
// close it.
int CMPEG2Encoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                            int samples, int channels) {
  if (!data || width <= 0 || height <= 0) {
    ReportError(VrkCommon::EncodersError(117, "NO Input Video Frame !!"));
    return 117;
  }
  // The channel count doubles as a request word: 0x10000008 means drop code 4 with eight channels.
  const auto word = static_cast<std::uint32_t>(channels);
  m_nLastDropCode = DropCode(word);
  if (word > 255) {
    char line[128];
    std::snprintf(line, sizeof line, "--- Drop Frame requested [%d - 0x%08x]", m_nLastDropCode, word);
    LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", " << line);
    channels = static_cast<int>(word & 0xFF);
  }
  // A zero size marks the absence of a session. CloseLocked restores it, so a frame after a close
  // or a failed start runs the initialisation again.
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) return rc;
  }
  if (m_tags.streamType != kMpegElementaryStreams && !m_pMuxer) {
    ReportError(VrkCommon::EncodersError(115, "MPEGEncoder: File NOT Opened !!"));
    return 115;
  }
  if (!m_pVideo) {
    ReportError(VrkCommon::EncodersError(115, "MPEGEncoder: File NOT Opened !!"));
    return 115;
  }
  // Swallows one frame after initialisation; it is neither encoded nor counted, and the time code
  // stays put.
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
  // A held frame counts as source input, but yields no picture yet and does not advance the time
  // code.
  if (rc == kFrameHeld) {
    ++m_nSrcFrameCount;
    return 0;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "MPEG2Encoder: FAILED to convert frame !"));
    return rc;
  }
  const bool yuy2 = m_nTargetFourCC == kYUY2;
  // Bytes per line of the first plane: packed YUY2 uses two per pixel, so a width of 720 gives
  // 1440, while planar I420 gives 720.
  const auto pitch = static_cast<std::uint32_t>(yuy2 ? 2 * m_nTargetWidth : m_nTargetWidth);
  for (int i = 0; i < 2; ++i) {
    if (!pictures[i]) continue;
    if (kit::VideoEncoderPut(m_pVideo, pictures[i], pitch, m_nTargetFourCC) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(109, "MPG2Encoder: AddFrame() - Encode Video FAILED !"));
      return 109;
    }
    // Chunk i belongs to picture i; a picture without a chunk is encoded without audio.
    const AudioChunk* chunk = i < static_cast<int>(chunks.size()) ? &chunks[static_cast<std::size_t>(i)] : nullptr;
    const int n = chunk ? chunk->samples : 0;
    const int have = chunk ? static_cast<int>(chunk->channels.size()) : 0;
    if (n > 0 && have > 0 && !m_audio.empty()) {
      const int width16 = m_bAudioStereo ? 2 : 1;
      for (std::size_t e = 0; e < m_audio.size(); ++e) {
        // In stereo, stream 2 takes channels 4 and 5. With five channels present its right side is
        // silent; a stream with no channel at all gets no data.
        const int first = static_cast<int>(e) * width16;
        if (first >= have) break;
        InterleaveInt16(chunk->channels.data(), have, first, width16, n, m_audioBuffer);
        // Counted from this chunk because the shared buffer may be larger: 1920 stereo samples
        // make 7680 bytes.
        const auto bytes = static_cast<std::uint32_t>(n * width16 * 2);
        if (kit::AudioEncoderPut(m_audio[e]->encoder, reinterpret_cast<const std::uint8_t*>(m_audioBuffer.data()),
                                 bytes) != kit::kKitOk) {
          ReportError(VrkCommon::EncodersError(109, "MPG2Encoder: AddFrame() - Encode Audio FAILED !"));
          return 109;
        }
      }
    }
    // These two count encoded pictures, while the source counter and time code below advance once
    // per call.
    ++m_nPictures;
    ++m_nTargetFrameCount;
  }
  ++m_nSrcFrameCount;
  m_runningTC.NextFrame();
  return 0;
}

// Frees each encoder before the stream it writes to, and the Inputs last because the FIFOs' read
// sides point at them. It also serves sessions that were only partly built.
void CMPEG2Encoder::ReleaseAll() {
  kit::VideoEncoderFree(m_pVideo);
  m_pVideo = nullptr;
  FinishOutput(m_pVideoFile);
  kit::FreeFifoBufstream(m_pVideoFifo);
  m_pVideoFifo = nullptr;
  while (!m_audio.empty()) {
    auto& a = m_audio.back();
    kit::AudioEncoderFree(a->encoder);
    FinishOutput(a->file);
    kit::FreeFifoBufstream(a->fifo);
    m_audio.pop_back();
  }
  m_inputs.clear();
}

int CMPEG2Encoder::Close(int mode) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return CloseLocked(mode);
}

// Ends the session; the caller must hold m_encoderLock. A nonzero mode aborts instead of flushing.
// A failing step makes the result -1, but the remaining steps still run, so resources are released
// either way.
int CMPEG2Encoder::CloseLocked(int mode) {
  // The one lock order of the encoders: encoder lock, then codec lock.
  kit::EncoderGlobalLock codecLock;
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  const int abort = mode != 0 ? 1 : 0;
  int rc = 0;
  if (m_pVideo) {
    if (kit::VideoEncoderDone(m_pVideo, abort) != kit::kKitOk) rc = -1;
    char line[96];
    std::snprintf(line, sizeof line, "CMPEG2Encoder - mpegOutVideoDone took %.03f ms", elapsed());
    LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", " << line);
  }
  // The audio encoders are finished before the multiplexer so that their last units still reach
  // it.
  for (auto& a : m_audio)
    if (a->encoder && kit::AudioEncoderDone(a->encoder, abort) != kit::kKitOk && rc == 0) rc = -1;
  // The multiplexer goes after the encoders have delivered, but before ReleaseAll frees the FIFOs
  // it reads from.
  if (m_pMuxer) {
    if (m_pMuxBinding->mpegOutMP2MuxDone(m_pMuxer, abort) != 0 && rc == 0) rc = -1;
    m_pMuxBinding->mpegOutMP2MuxFree(m_pMuxer);
    m_pMuxer = nullptr;
  }
  // Finished after the multiplexer, which may still write its closing data here.
  if (m_pMuxOutput && !FinishOutput(m_pMuxOutput) && rc == 0) rc = -1;
  if (m_pVideo && m_nPictures > 0) {
    // Has to precede the release of m_pVideo, which the condition tests. The count is doubled for
    // systems below 6, so 100 pictures at 25 frames/s report 200.
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nPictures : m_nPictures);
    ReportStatus(8, 0);
  }
  // The stream files are complete before the description says so.
  kit::VideoEncoderFree(m_pVideo);
  m_pVideo = nullptr;
  if (!FinishOutput(m_pVideoFile) && rc == 0) rc = -1;
  for (auto& a : m_audio)
    if (!FinishOutput(a->file) && rc == 0) rc = -1;
  if (m_tags.streamType == kMpegElementaryStreams && m_bInitDone) {
    // The final description is written only where the running one still exists; a missing file
    // makes the close fail. This comes before ReleaseAll, which empties the audio list the
    // description needs.
    qvn::platform::InFileBelowRoot present(m_sTargetPath);
    if (!present || WriteDescription(false) != 0) rc = -1;
  }
  m_bInitDone = false;
  ReleaseAll();
  char line[96];
  std::snprintf(line, sizeof line, "CMPEG2Encoder - Close took %.03f ms", elapsed());
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", " << line);
  // Makes the next AddFrame set up a new session.
  m_nTargetWidth = m_nTargetHeight = 0;
  if (rc != 0) ReportError(VrkCommon::EncodersError(116, "FAILED to close MPEG2Encoder !"));
  return rc;
}

}  // namespace VrkEncoder

/*
 * Turns raw pictures and float audio into one MP4 or 3GP file. Config decides which path the
 * multiplexer writes, and the encoders and the multiplexer are built by InitFrameFormat, at the
 * latest on the first AddFrame, when the picture size is known. Each kit encoder pushes its bytes
 * into a Unit of its own, and the Unit writes them to its track when the encoder announces the end
 * of a picture or audio unit. CloseLocked flushes the encoders, finishes the file, copies it to
 * the target if it was made elsewhere, and resets the object for another Config.
 */
#include "plugins/encoders/enc_mp4/MP4Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

#include "platform/codec/kit/Mp4Mux.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "platform/paths/below_root.h"
#include "vrktranscoder/codecstreams/DataWriterStream.h"
#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"
#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace kit = qvn::platform::codec::kit;
namespace fs = std::filesystem;

namespace VrkEncoder {

namespace {

// Four-character codes with the first character in the lowest byte: 0x59, 0x55, 0x59, 0x32 spell
// YUY2.
constexpr std::uint32_t kYUY2 = 0x32595559u;
constexpr std::uint32_t kI420 = 0x30323449u;
constexpr int kPresetAacIndex = 19;  // 128 kbit/s

bool IsFtp(const std::string& path) { return path.rfind("ftp://", 0) == 0 || path.rfind("FTP://", 0) == 0; }

}  // namespace

// Gathers what one kit encoder writes and hands each announced unit to the
// multiplexer's track.
struct CVrkMP4Encoder::Unit {
  // The kit encoder holds the address of this member and impl points back at the Unit, so a Unit
  // must stay where it was made; m_units therefore stores pointers, not objects.
  kit::ByteStream stream{};
  std::vector<std::uint8_t> bytes;
  kit::Mp4Muxer* muxer = nullptr;
  int track = -1;
  // Number of the unit within its track, from 0, handed to the multiplexer with each write.
  std::int64_t count = 0;
  bool key = false;
  // Stays set once a write has failed. AddFrame and CloseLocked read it to learn of failures that
  // happened inside the callback.
  bool failed = false;

  Unit() {
    stream.impl = this;
    stream.push = [](kit::ByteStream* s, const std::uint8_t* p, std::uint32_t n) -> std::uint32_t {
      auto* u = static_cast<Unit*>(s->impl);
      u->bytes.insert(u->bytes.end(), p, p + n);
      return n;
    };
    // A picture notice only records the key flag, an end notice writes the gathered bytes as one
    // unit, and other codes are accepted and ignored. InitMux must have set muxer and track before
    // the first end notice arrives.
    stream.control = [](kit::ByteStream* s, std::uint32_t, std::uint32_t code, void* data, std::uint32_t) -> std::uint32_t {
      auto* u = static_cast<Unit*>(s->impl);
      if (code == kit::unit_aux::kPicture && data) {
        u->key = static_cast<const std::uint32_t*>(data)[0] == 1;
        return 0;
      }
      if (code != kit::unit_aux::kPictureEnd && code != kit::unit_aux::kAudioUnitEnd) return 0;
      if (kit::Mp4MuxerWrite(u->muxer, u->track, u->bytes.data(), static_cast<std::uint32_t>(u->bytes.size()),
                             u->count++, u->key) != 0)
        u->failed = true;
      // Emptied after a failed write too, so the next unit never starts with the bytes of this
      // one.
      u->bytes.clear();
      return u->failed ? 1 : 0;
    };
  }
};

CVrkMP4Encoder::CVrkMP4Encoder() {
  MainConceptLogger::SetLoggerSuffix("enc_mp4");
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

CVrkMP4Encoder::~CVrkMP4Encoder() { Close(0); }

// The base class resets first, so the values set here are the ones that hold when the tags are
// read.
void CVrkMP4Encoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_tags = MP4TagValues{};
  m_cfg.maxAudiosOut = 16;
  m_cfg.chroma = 2;
  m_cfg.stereo = false;
}

// The common parser sees each tag first, then the MPEG-4 keys. The Stereo line is reached only for
// a tag ParseMP4Tag accepts, and atoi makes any text without a leading number 0, so mono streams.
void CVrkMP4Encoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  const int async = m_tags.asyncWriter;
  if (!ParseMP4Tag(tag, m_tags)) return;
  if (strcasecmp(tag.name.c_str(), "Stereo") == 0) m_cfg.stereo = std::atoi(tag.value.c_str()) != 0;
  // The writer factory is rebuilt only when the tag changed the value; 1 asks for true, and other
  // values give false as in the constructor.
  if (m_tags.asyncWriter != async) m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter == 1);
}

int CVrkMP4Encoder::Config(const char* target, const char* xml) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  LOG4CXX_INFO(EncoderLog(), "Config [ " << (target ? target : "") << " ] - "
                                         << (xml ? xml : ""));
  // Checked before anything is closed, so a refused call leaves an encoding in progress as it was.
  if (!xml || !target || std::strlen(target) <= 2) {
    ReportError(VrkCommon::EncodersError(102, "CVrkMP4Encoder::Config: WRONG Target File Name !"));
    return 102;
  }
  // The earlier encoding must end while m_sTargetPath still names its own target, because
  // CloseLocked may copy the finished file there. It is called directly since m_encoderLock is
  // already held and Close would lock it again.
  CloseLocked();
  if (int rc = LoadConfigDocument(xml)) return rc;
  m_sTargetPath = target;
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

int CVrkMP4Encoder::ApplyConfig() {
  ReportMasterFile(m_sTargetPath, m_pReportHandler);
  RemoveTemporary();
  // The format back-patches its headers: a target reached through the data
  // writers (or over FTP) is made in a private folder and copied at Close.
  if (m_tags.vrkWriter || IsFtp(m_sTargetPath)) {
    // mkdtemp replaces the six X in place, so pattern then holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "qvn-mp4-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      ReportError(VrkCommon::EncodersError(11, "MPEG4Encoder: InitMux() -  FAILED to create Output Mux Stream"));
      return 11;
    }
    ::chmod(pattern.c_str(), 0700);
    // A non-empty m_sTempFolder is also the sign by which CloseLocked knows that the file must be
    // copied to the target.
    m_sTempFolder = pattern;
    m_sMuxPath = (fs::path(pattern) / "mux.mp4").string();
  } else {
    m_sMuxPath = m_sTargetPath;
    // Creates or empties the target now, so a path that cannot be written fails in Config with 11
    // and not at the first picture.
    qvn::platform::OutFileBelowRoot probe(m_sMuxPath, std::ios::binary | std::ios::trunc);
    if (!probe) {
      ReportError(VrkCommon::EncodersError(11, "MPEG4Encoder: InitMux() -  FAILED to create Output Mux Stream"));
      return 11;
    }
  }
  m_bOpen = true;
  return 0;
}

int CVrkMP4Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  // Set before the base class works out the format; the pixel code below is then chosen from the
  // chroma value as that call leaves it.
  m_nTargetChroma = 1;  // MPEG-4 Visual is 4:2:0
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  m_nTargetFourCC = m_nTargetChroma == 2 ? kYUY2 : kI420;
  return 0;
}

int CVrkMP4Encoder::InitVideo() {
  kit::VideoEncoderSettings s{};
  kit::VideoEncoderDefaults(&s, kit::kKitMpeg4Visual, 0);
  s.width = static_cast<std::uint32_t>(m_nTargetWidth);
  s.height = static_cast<std::uint32_t>(m_nTargetHeight);
  const FrameRate r = FrameRateOfSystem(m_nTargetVideoSystem);
  s.rateNum = r.num;
  s.rateDen = r.den;
  // The kit takes kbit/s: 4000000 becomes 4000. Without a configured rate the kit's default stays,
  // and the next line stores the rate really used, so 4000999 is reported as 4000000.
  if (m_nVideoRate > 0) s.bitRate = static_cast<std::uint32_t>(m_nVideoRate / 1000);
  m_nVideoRate = static_cast<int>(s.bitRate * 1000);
  // Constant rate caps the peak at the average; the variable and preset choices pass 0.
  s.maxBitRate = m_tags.vbr == 0 ? s.bitRate : 0;
  s.bFrames = 0;  // pictures reach the file in display order
  s.interlaced = m_bTargetProgressive ? 0 : 1;
  s.displayAspect = 0;  // the pixel shape is the track's
  if (m_tags.onLinePerf >= 0) s.performance = m_tags.onLinePerf;
  m_pVideo = kit::VideoEncoderCreate(&MainConceptLogger::GetKitResource, &s);
  if (!m_pVideo) {
    ReportError(VrkCommon::EncodersError(1, "MPG4Encoder: InitVideo() - Create Video Encoder FAILED!"));
    return 1;
  }
  auto unit = std::make_unique<Unit>();
  if (kit::VideoEncoderStart(m_pVideo, &unit->stream) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(5, "CVrkMP4Encoder::InitVideo() - Initialize video encoder FAILED!"));
    return 5;
  }
  // Must be the first Unit: AddFrame takes m_units[0] for video and m_units[e + 1] for audio
  // stream e.
  m_units.push_back(std::move(unit));
  return 0;
}

// Splits the channels into AAC streams: with Stereo, 3 channels give a pair and a single one;
// without it, three single ones. The asked rate is first moved to one the AAC table has, so 135000
// becomes 128000, and applies to each stream.
int CVrkMP4Encoder::InitAudio(int channels) {
  const int index = AacRateIndex(m_cfg.audioRate, kPresetAacIndex);
  m_nAudioRate = static_cast<int>(AacIndexRate(index));
  for (int left = channels; left > 0;) {
    const int n = m_cfg.stereo && left >= 2 ? 2 : 1;
    left -= n;
    kit::AudioEncoderSettings s{};
    s.codec = kit::kKitAac;
    s.channels = static_cast<std::uint32_t>(n);
    s.sampleRate = 48000;
    s.bitsPerSample = 16;
    s.bitRate = static_cast<std::uint32_t>(m_nAudioRate / 1000);
    if (kit::AudioEncoderCheck(&MainConceptLogger::GetKitResource, &s) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(6, "MP4Encoder: InitAudio() - Check AAC Settings FAILED!"));
      return 6;
    }
    kit::AudioEncoder* e = kit::AudioEncoderCreate(&MainConceptLogger::GetKitResource, &s);
    if (!e) {
      ReportError(VrkCommon::EncodersError(7, "MP4Encoder: InitAudio() - Create Audio Encoder FAILED!"));
      return 7;
    }
    m_audio.push_back(e);
    m_streamChannels.push_back(n);
    auto unit = std::make_unique<Unit>();
    if (kit::AudioEncoderStart(e, &unit->stream) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(9, "MPG4Encoder: InitAudio() - Initialize audio encoder FAILED!"));
      return 9;
    }
    m_units.push_back(std::move(unit));
  }
  return 0;
}

// Runs after the encoders are made, because it walks m_units to give each one its track.
int CVrkMP4Encoder::InitMux() {
  const kit::Mp4MuxSettings settings{static_cast<std::uint32_t>(m_tags.container), m_tags.moovFirst ? 1u : 0u};
  m_pMuxer = kit::Mp4MuxerCreate(&MainConceptLogger::GetKitResource, m_sMuxPath.c_str(), &settings);
  if (!m_pMuxer) {
    ReportError(VrkCommon::EncodersError(11, "MPEG4Encoder: InitMux() -  Create Muxer FAILED"));
    return 11;
  }
  const FrameRate r = FrameRateOfSystem(m_nTargetVideoSystem);
  const PixelAspect a = Mp4PixelAspect(m_nTargetWidth, m_nTargetVideoSystem, m_nTargetAspect == 3);
  int track = kit::Mp4MuxerAddVideo(m_pMuxer, static_cast<std::uint32_t>(m_nTargetWidth),
                                    static_cast<std::uint32_t>(m_nTargetHeight), r.num, r.den,
                                    static_cast<std::uint32_t>(a.num), static_cast<std::uint32_t>(a.den));
  // The first pass stores the video track added above; later passes add an audio track each, hence
  // the i - 1. A negative track ends the loop and is reported below.
  for (std::size_t i = 0; track >= 0 && i < m_units.size(); ++i) {
    m_units[i]->muxer = m_pMuxer;
    if (i > 0) track = kit::Mp4MuxerAddAudio(m_pMuxer, 48000, static_cast<std::uint32_t>(m_streamChannels[i - 1]));
    m_units[i]->track = track;
  }
  if (track < 0) {
    ReportError(VrkCommon::EncodersError(12, "MPEG4Encoder: InitMux() - Add stream to Muxer FAILED"));
    return 12;
  }
  return 0;
}

// Needs a successful Config, which sets m_bOpen. Video comes before audio to keep the order of
// m_units. On failure the parts already made stay until CloseLocked, which AddFrame calls after
// this function has given back the codec lock.
int CVrkMP4Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (!m_bOpen) {
    ReportError(VrkCommon::EncodersError(11, "MPEG4Encoder: InitMux() -  FAILED to create Output Mux Stream"));
    return 11;
  }
  if (int rc = SetupFormatsAfresh(channels, width, height, scanMode)) return rc;
  kit::EncoderGlobalLock codecLock;
  m_nPictures = 0;
  if (InitVideo() != 0) return kVideoParamsFailed;
  if (m_nTargetAudioChannels > 0 && InitAudio(m_nTargetAudioChannels) != 0) return kAudioParamsFailed;
  if (InitMux() != 0) return 112;
  ReportStatus(23, 104);
  ReportStatus(3, 4);
  // Whole Mbit/s, rounded down: 4000000 gives 4.
  ReportStatus(24, m_nVideoRate / 1000000);
  int subtype = 0;
  // Low and standard definition give 1 for source systems 4, 5 and 7 and 2 otherwise; a class not
  // named here leaves 0.
  if (m_nTargetResClass == kResSD || m_nTargetResClass == kResLow)
    subtype = (m_nSrcVideoSystem == 4 || m_nSrcVideoSystem == 5 || m_nSrcVideoSystem == 7) ? 1 : 2;
  else if (m_nTargetResClass == kRes1080i) subtype = 4;
  else if (m_nTargetResClass == kRes720p) subtype = 3;
  ReportStatus(12, subtype);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  ReportStatus(1, m_nTargetAudioChannels);
  ReportMessage(17, m_sTargetPath.c_str());
  ReportStatus(16, 18);
  ReportStatus(27, 1);
  return 0;
}

int CVrkMP4Encoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC,
                             float** audio, int samples, int channels) {
  // Only the low byte holds the count, so 0x102 means 2 channels.
  channels = static_cast<int>(static_cast<std::uint32_t>(channels) & 0xFF);
  // A failure closes the whole encoding. CloseLocked clears the target size and m_bOpen, so a
  // later AddFrame tries the setup again and gets 11 until Config succeeds.
  const auto fail = [this](int code, const char* text) {
    ReportError(VrkCommon::EncodersError(code, text));
    CloseLocked();
    return code;
  };
  if (!data || width <= 0 || height <= 0) return fail(201, "AddFrame: Invalid inputs!!");
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) {
      CloseLocked();
      return rc;
    }
  }
  if (!m_pVideo || !m_pMuxer) return fail(115, "MP4Encoder: File NOT Opened !!");
  // Drops one input frame, uncounted, when the start falls on the odd one.
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  // One input may give no picture, one or two. A held frame counts as a source frame and succeeds
  // without output.
  const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
  if (rc == kFrameHeld) return ++m_nSrcFrameCount, 0;
  if (rc != 0) return fail(rc, "MP4Encoder: FAILED to convert frame !");
  // Bytes per line: a 720-wide picture has 1440 in YUY2, and 720 in the luma plane of I420.
  const auto pitch = static_cast<std::uint32_t>(m_nTargetFourCC == kYUY2 ? 2 * m_nTargetWidth : m_nTargetWidth);
  for (int i = 0; i < 2; ++i) {
    if (!pictures[i]) continue;
    if (kit::VideoEncoderPut(m_pVideo, pictures[i], pitch, m_nTargetFourCC) != kit::kKitOk || m_units[0]->failed)
      return fail(109, "MP4Encoder: FAILED to encode frame !");
    // Audio pairs with pictures by index; a picture without a chunk is coded without sound.
    const AudioChunk* chunk = i < static_cast<int>(chunks.size()) ? &chunks[static_cast<std::size_t>(i)] : nullptr;
    const int n = chunk ? chunk->samples : 0;
    const int have = chunk ? static_cast<int>(chunk->channels.size()) : 0;
    if (n > 0 && !m_audio.empty()) {
      // First source channel of the current stream. With streams of 2 and 1 channels, they take
      // channels 0 to 1 and then 2; 1920 stereo samples make 1920 * 2 * 2 = 7680 bytes.
      int first = 0;
      for (std::size_t e = 0; e < m_audio.size(); ++e) {
        const int width16 = m_streamChannels[e];
        InterleaveInt16(chunk->channels.data(), have, first, width16, n, m_audioBuffer);
        first += width16;
        if (kit::AudioEncoderPut(m_audio[e], reinterpret_cast<const std::uint8_t*>(m_audioBuffer.data()),
                                 static_cast<std::uint32_t>(n * width16 * 2)) != kit::kKitOk ||
            m_units[e + 1]->failed)
          return fail(110, "MP4Encoder: FAILED to encode audio !");
      }
    }
    ++m_nPictures;
    ++m_nTargetFrameCount;
  }
  ++m_nSrcFrameCount;
  return 0;
}

bool CVrkMP4Encoder::CopyThroughWriter() {
  qvn::platform::InFileBelowRoot in(m_sMuxPath, std::ios::binary);
  if (!in) return false;
  kit::ByteStream* out = OpenDataWriterStream(m_sTargetPath, static_cast<std::uint32_t>(m_tags.bufferSize), m_pDataWriters);
  if (!out) return false;
  if (IVrkDataWriter* w = DataWriterOf(out)) w->SetReportHandler(m_pReportHandler);
  std::vector<char> block(1 << 20);
  bool ok = true;
  while (ok && in) {
    // The last read usually comes up short and ends the loop, but gcount still tells how many
    // bytes it got, and they are pushed first.
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<std::uint32_t>(in.gcount());
    if (n > 0 && out->push(out, reinterpret_cast<const std::uint8_t*>(block.data()), n) != n) ok = false;
  }
  // Finishing stands first in the condition so that the stream is closed even after a failed push.
  return FinishDataWriterStream(out) && ok;
}

void CVrkMP4Encoder::RemoveTemporary() {
  if (m_sTempFolder.empty()) return;
  std::error_code ec;
  qvn::platform::RemoveAllBelowRoot(fs::path(m_sTempFolder), ec);
  m_sTempFolder.clear();
}

int CVrkMP4Encoder::Close(int) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return CloseLocked();
}

// The order matters: the encoders flush their last units into the multiplexer, the multiplexer
// finishes, the file is copied, and only then does the temporary folder go.
int CVrkMP4Encoder::CloseLocked() {
  kit::EncoderGlobalLock codecLock;
  int rc = 0;
  if (m_pVideo && kit::VideoEncoderDone(m_pVideo, 0) != kit::kKitOk) rc = -1;
  for (auto* a : m_audio)
    if (kit::AudioEncoderDone(a, 0) != kit::kKitOk) rc = -1;
  // Looked at after the flush, so a write that failed during it counts too.
  for (const auto& u : m_units)
    if (u->failed) rc = -1;
  const bool muxed = m_pMuxer != nullptr;
  if (m_pMuxer) {
    if (kit::Mp4MuxerFinish(m_pMuxer) != 0) rc = -1;
    kit::Mp4MuxerFree(m_pMuxer);
    m_pMuxer = nullptr;
  }
  // Only a file finished without error is copied to the target.
  if (muxed && rc == 0 && !m_sTempFolder.empty() && !CopyThroughWriter()) rc = -1;
  if (m_bOpen && !muxed && m_sTempFolder.empty()) {
    // Configured but never started: no half-made file stays behind.
    std::error_code ec;
    qvn::platform::RemoveBelowRoot(m_sMuxPath, ec);
  }
  RemoveTemporary();
  kit::VideoEncoderFree(m_pVideo);
  m_pVideo = nullptr;
  for (auto* a : m_audio) kit::AudioEncoderFree(a);
  m_audio.clear();
  m_streamChannels.clear();
  // The Units go after the encoders, which hold pointers to their streams.
  m_units.clear();
  m_bOpen = false;
  if (m_nPictures > 0) {
    // Systems below 6 report two per picture: 250 pictures give 500.
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nPictures : m_nPictures);
    ReportStatus(8, 0);
  }
  // A zero size makes the next AddFrame set up the formats again.
  m_nTargetWidth = m_nTargetHeight = 0;
  if (rc != 0) ReportError(VrkCommon::EncodersError(116, "FAILED to close MP4Encoder !"));
  return rc;
}

}  // namespace VrkEncoder

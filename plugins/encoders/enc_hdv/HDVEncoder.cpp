/*
 * Encodes raw pictures and float audio to MPEG-2 video and PCM, and writes them to the target.
 * Config stores the settings, and the first AddFrame builds the chain: the encoders write into
 * pipes, which are read either by the kit's file multiplexer or by a format writer on its own
 * thread, as ownWriterRoute decides. Later frames are converted and put into the encoders. Close
 * ends the chain from the encoders towards the file, then updates the card metadata if the target
 * lies in such a structure. A failed start leaves its parts in the members for Close to release.
 */
#include "plugins/encoders/enc_hdv/HDVEncoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "plugins/encoders/enc_hdv/SxsStructUpdator.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/muxer/VrkMuxer.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpXDCAMHDWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "zok/core/media/types.h"

namespace kit = qvn::platform::codec::kit;

namespace VrkEncoder {

namespace {

constexpr std::uint32_t kVideoPipeBytes = 2097152, kVideoWindow = 65536;
constexpr std::uint32_t kAudioPipeBytes = 524288, kAudioWindow = 92160;

struct Rate {
  int num, den;
};
// System 3 and unlisted numbers take the default of 25/1. The rates stay ratios because 30000/1001
// has no exact decimal form.
Rate RateOf(int system) {
  switch (system) {
    case 1: return {24000, 1001};
    case 2: return {24, 1};
    case 4: case 5: return {30000, 1001};
    case 6: return {50, 1};
    case 7: case 8: return {60000, 1001};
    default: return {25, 1};
  }
}

}  // namespace

// One group of at most eight interleaved channels. The struct does not free its pointers;
// ReleaseAll does. Either pointer can be null after a failed start, so users test them first.
struct CHDVEncoder::AudioStream {
  kit::AudioEncoder* encoder = nullptr;
  kit::FifoStream* pipe = nullptr;
  int channels = 0;
};

CHDVEncoder::CHDVEncoder(PipeFactory pipes) : m_pipeFactory(pipes) {
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

// A job still open is finished normally, not aborted, when the object goes away.
CHDVEncoder::~CHDVEncoder() {
  LOG4CXX_INFO(EncoderLog(), "HDVEncoder destructor called");
  Close(0);
}

// Ten target channels give {8, 2}. The list is empty before the first frame and again after Close,
// which clears the groups.
std::vector<int> CHDVEncoder::AudioStreamChannels() const {
  std::vector<int> out;
  for (const auto& a : m_audio) out.push_back(a->channels);
  return out;
}

// The base class resets first so that the values set here win. The data writer factory is not
// touched by these lines.
void CHDVEncoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_cfg.videoRate = 25000000;
  m_cfg.stereo = true;
  ResetHDVTags(m_tags);
  m_nPreset = kPresetHdv25;
  m_nMuxProfile = 0;
}

// Both parsers see each tag, so a name can act on the common settings and on this encoder's. The
// result of ParseHDVTag is not used: a foreign name is no error here.
void CHDVEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  ParseHDVTag(tag, m_tags);
  if (m_tags.asyncWriterSet) {
    m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter);
    // Lowered so that the factory is rebuilt once for an AsyncWriter tag and not again for each
    // tag that follows.
    m_tags.asyncWriterSet = false;
  }
}

int CHDVEncoder::Config(const char* target, const char* xml) {
  LOG4CXX_INFO(EncoderLog(), "Config [ " << (target ? target : "") << " ] - "
                                         << (xml ? xml : ""));
  // A running job must end first, because Close still uses the old target path, buffer size and
  // tags.
  Close(0);
  if (const int rc = LoadConfigDocument(xml); rc != 0) return rc;
  m_sTargetPath = target ? target : "";
  // The reset stands between loading and walking the document: a document that fails to load
  // returns before the target and tags change, and the walk starts from the defaults.
  ResetConfig();
  if (const int rc = WalkConfigDocument(); rc != 0) return rc;
  // This runs before ApplyConfig may change the type. A plain MXF type at 50 Mbit/s becomes
  // kHdvXdcamHd only afterwards, so this line does not move it to the writer route.
  if (m_tags.fileType == kHdvXdcamHd && m_cfg.videoRate == 50000000) m_tags.ownWriterRoute = true;
  m_bStarted = false;
  return ApplyConfig();
}

int CHDVEncoder::ApplyConfig() {
  if (m_sTargetPath.empty()) {
    ReportError(VrkCommon::EncodersError(107, "HDVEncoder: Invalid target destination !"));
    return 107;
  }
  int& ft = m_tags.fileType;
  // The rate can override the file type asked for. At 50 Mbit/s an XDCamEX request becomes
  // kHdvXdcamHd, so it is written as MXF and not MP4; at 17.5 Mbit/s every type becomes kHdvMxf.
  if (m_cfg.videoRate == 50000000 && ft != kHdvXdcamSxS && ft != kHdvOPAtom && ft != kHdvQuickTime) ft = kHdvXdcamHd;
  else if (m_cfg.videoRate == 17500000) ft = kHdvMxf;
  if (ft == kHdvXdcamEx) m_nMuxProfile = 0;
  m_bAudio24 = m_tags.audioBits == 24;
  return 0;
}

// Settles size, preset, bit rate, picture format and audio depth from the file type and the asked
// rate. The base class works out the size and video system in the middle, so the 1440 width must
// be set before that call and the preset chosen after it.
int CHDVEncoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  const int ft = m_tags.fileType;
  int cls = kRes1080i;
  if (ft != kHdvMxf) {
    const int res = m_cfg.resolutionClass;
    // Without an explicit class the source decides: progressive gives 720p, interlaced 1080i. The
    // plain MXF type stays 1080i whatever is asked.
    cls = res == kRes1080i ? kRes1080i : res == kRes720p ? kRes720p : (m_bSrcProgressive ? kRes720p : kRes1080i);
  }
  m_nTargetResClass = cls;
  const int rate = m_cfg.videoRate;
  // These combinations default to 1440 wide. XDCamEX in 1080i gets it at 25 Mbit/s, while at 35
  // Mbit/s the width is left to the base class. A width that is already set is kept.
  if (ft == kHdvMxf || ((ft == kHdvXdcamEx || ft == kHdvXdcamSxS) && cls == kRes1080i && rate == 25000000) ||
      ((ft == kHdvXdcamHd || ft == kHdvXdcamSxS) && cls == kRes1080i && rate < 50000000)) {
    if (m_nTargetWidth == 0) m_nTargetWidth = 1440;
  }
  if (const int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels); rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "HDVEncoder: SetupTargetFormat failed !"));
    return rc;
  }
  m_nTargetFourCC = fourcc::I420;
  m_nTargetChroma = 1;
  const bool hd720 = m_nTargetVideoSystem >= 6;
  const int bits = m_tags.audioBits;
  m_bAudio24 = bits == 24;
  if (ft == kHdvXdcamEx) {
    // MP4 knows two rates: 1080 at exactly 25 Mbit/s keeps it, and anything else is coded at 35. A
    // request for 20000000 therefore becomes 35000000.
    if (m_nVideoRate == 25000000 && !hd720) {
      m_nPreset = kPresetEx25;
    } else {
      m_nPreset = hd720 ? kPresetEx720 : kPresetEx1080;
      m_nVideoRate = 35000000;
    }
  } else if (ft != kHdvMxf) {
    // Below 50 Mbit/s the asked rate is replaced by the preset's, so 40000000 becomes 25000000 in
    // 1080 and 35000000 in 720. From 50 Mbit/s upwards it is kept.
    if (m_nVideoRate < 50000000) {
      m_nPreset = hd720 ? kPresetHd720 : kPresetHd1080;
      m_nVideoRate = hd720 ? 35000000 : 25000000;
    } else {
      m_nPreset = hd720 ? kPreset422_720 : kPreset422_1080;
      // In 4:2:2 the depth is 24 bits unless 16 was asked for explicitly; in the other branches it
      // is 24 only when asked for.
      m_bAudio24 = bits != 16;
      m_nTargetFourCC = fourcc::YUY2;
      m_nTargetChroma = 2;
    }
  } else {
    // Only the preset is chosen here. Another rate, such as 20000000, takes the 25 Mbit/s preset
    // but is still encoded at 20000000.
    m_nPreset = m_nVideoRate == 17500000 ? kPresetHdv17 : m_nVideoRate == 35000000 ? kPresetHdv35 : kPresetHdv25;
  }
  // An explicit audio limit, or one of the two types excluded here, keeps the channel count found
  // so far. Otherwise the preset decides: the 4:2:2 presets give 8.
  if (ft != kHdvOPAtom && ft != kHdvQuickTime && m_cfg.maxAudiosOut < 0)
    m_nTargetAudioChannels = HDVPresetChannels(m_nPreset, m_nTargetAudioChannels);
  return 0;
}

// The kit's defaults are loaded first and then overwritten, so fields not named here keep the
// kit's values. Rates are passed in thousands of bits: 25000000 becomes 25000. The maximum equals
// the average.
kit::VideoEncoderSettings HDVVideoSettings(std::uint32_t preset, int width, int height, int videoSystem,
                                           bool progressive, int bitRate, int closedGopInterval) {
  kit::VideoEncoderSettings s{};
  const bool hd422 = preset == kPreset422_1080 || preset == kPreset422_720;
  kit::VideoEncoderDefaults(&s, kit::kKitMpeg2Video, hd422 ? 4 : 2);
  const Rate r = RateOf(videoSystem);
  s.width = static_cast<std::uint32_t>(width);
  s.height = static_cast<std::uint32_t>(height);
  s.rateNum = r.num;
  s.rateDen = r.den;
  s.bitRate = static_cast<std::uint32_t>(bitRate / 1000);
  s.maxBitRate = s.bitRate;
  s.gopLength = videoSystem == 4 || videoSystem == 5 ? 15 : 12;
  s.chroma422 = hd422 ? 1 : 0;
  s.interlaced = progressive ? 0 : 1;
  // Long GOPs of the full length; a closed-GOP interval closes them.
  s.openGop = closedGopInterval > 0 ? 0 : 1;
  return s;
}

// Must run after the defaults are in place. A negative number or an empty optional means that the
// tag was absent and leaves the setting alone; for onLinePerf, 0 is a real value.
void ApplyHDVCodingTags(const HDVTagValues& tags, kit::VideoEncoderSettings& s) {
  if (tags.sceneDetection >= 0) s.sceneDetection = tags.sceneDetection > 0 ? 1 : 0;
  if (tags.halfPixelSearch >= 0) s.halfPelSearch = tags.halfPixelSearch > 0 ? 1 : 0;
  if (tags.minimizeVbvActivity) s.minimizeVbv = *tags.minimizeVbvActivity ? 1 : 0;
  if (tags.onLinePerf >= 0) s.performance = tags.onLinePerf;
}

// The settings are checked before anything is created. The pipe comes before the encoder because
// starting the encoder needs the pipe's write end. On failure the pipe stays in its member for
// ReleaseAll.
int CHDVEncoder::InitVideo() {
  kit::VideoEncoderSettings s = HDVVideoSettings(m_nPreset, m_nTargetWidth, m_nTargetHeight, m_nTargetVideoSystem,
                                                 m_bTargetProgressive, m_nVideoRate, m_tags.closedGopInterval);
  ApplyHDVCodingTags(m_tags, s);
  if (kit::VideoEncoderCheck(&MainConceptLogger::GetKitResource, &s) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(13, "HDVEncoder: InitVideo() - Check video Settings FAILED!"));
    return 13;
  }
  m_pVideoPipe = m_pipeFactory(kVideoPipeBytes, kVideoWindow);
  if (!m_pVideoPipe) return 2;
  m_pVideo = kit::VideoEncoderCreate(&MainConceptLogger::GetKitResource, &s);
  if (!m_pVideo) return 1;
  if (kit::VideoEncoderStart(m_pVideo, &m_pVideoPipe->write) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(5, "CHDVEncoder::InitVideo() - Initialize video encoder FAILED!"));
    // Freed and cleared here so that Close does not try to finish an encoder that has not started.
    kit::VideoEncoderFree(m_pVideo);
    m_pVideo = nullptr;
    return 5;
  }
  return 0;
}

// Splits the channels into groups of eight, each with its own pipe and encoder: 10 channels make
// groups of 8 and 2. A refused setting or start returns at once; a pipe or encoder that cannot be
// created is remembered while the loop goes on, and the last such code is returned.
int CHDVEncoder::InitAudio() {
  int remembered = 0;
  for (int first = 0; first < m_nTargetAudioChannels; first += 8) {
    auto stream = std::make_unique<AudioStream>();
    stream->channels = std::min(8, m_nTargetAudioChannels - first);
    kit::AudioEncoderSettings s{};
    kit::AudioEncoderDefaults(&s, kit::kKitPcm, 0);
    s.channels = static_cast<std::uint32_t>(stream->channels);
    s.sampleRate = 48000;
    s.bitsPerSample = m_bAudio24 ? 24 : 16;
    if (kit::AudioEncoderCheck(&MainConceptLogger::GetKitResource, &s) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(14, "HDVEncoder: InitAudio() - Check audio Settings FAILED!"));
      m_audio.push_back(std::move(stream));
      return 14;
    }
    AudioStream* a = stream.get();
    // The list owns the group before its pipe exists, so ReleaseAll finds whatever was made even
    // when a later step fails.
    m_audio.push_back(std::move(stream));
    a->pipe = m_pipeFactory(kAudioPipeBytes, kAudioWindow);
    if (!a->pipe) {
      remembered = 8;
      continue;
    }
    a->encoder = kit::AudioEncoderCreate(&MainConceptLogger::GetKitResource, &s);
    if (!a->encoder) {
      remembered = 7;
      continue;
    }
    if (kit::AudioEncoderStart(a->encoder, &a->pipe->write) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(9, "CHDVEncoder::InitAudio() - Initialize audio encoder FAILED!"));
      kit::AudioEncoderFree(a->encoder);
      a->encoder = nullptr;
      return 9;
    }
  }
  return remembered;
}

WriterInit CHDVEncoder::BuildWriterInit() const {
  WriterInit init = TargetWriterInit(m_nTargetAudioChannels);
  init.stereo = m_bStereo;
  init.progressive = m_bTargetProgressive;
  init.keepClosedCaptions = m_bKeepClosedCaptions;
  // A negative limit leaves the writer's default. The cap must come before the narrowing to 8
  // bits: 300 gives 16, where the bare cast would give 44.
  if (m_cfg.maxAudiosOut >= 0) init.maxAudioOutputs = static_cast<std::uint8_t>(std::min<long>(m_cfg.maxAudiosOut, 16));
  return init;
}

// Builds the route with a format writer: choose it, configure, open and initialize it, then
// connect the pipes and start the thread. It needs the pipes of InitVideo and InitAudio. The
// writer is local until AddWriter, so the returns before that destroy it.
int CHDVEncoder::InitVrkMuxer() {
  m_pMuxer = std::make_unique<CMainConceptVrkMuxer>(1);
  const WriterInit init = BuildWriterInit();
  const std::string& path = m_sTargetPath;
  const std::size_t clp = path.find(".CLP");
  const int ft = m_tags.fileType;
  const std::uint8_t bits = m_tags.audioBits == 16 ? 16 : 24;
  std::unique_ptr<CVrkFormatWriter> writer;
  // The first ".CLP" in the path must also be its end, in capitals. This test comes before the
  // file type, so such a target gets the FTP writer whatever FType says.
  if (path.rfind("ftp://", 0) == 0 && clp != std::string::npos && clp + 4 == path.size()) {
    writer = std::make_unique<COvxFtpXDCAMHDWriter>(&m_clipInfo, &m_cfg.clipMetadata);
  } else if (ft == kHdvXdcamHd) {
    writer = std::make_unique<COP1AMXFWriter>(qvn::media::OvxVideoCodec::kXdcamHd, WriterParameter{"AudioBits", bits, std::nullopt}, m_pDataWriters,
                                              m_tags.vrkWriter ? 1 : 0);
  } else if (ft == kHdvQuickTime) {
    // The value is 1 for 16-bit and 3 for 24-bit audio, plus 4 when audioEndianness is 0, so
    // 24-bit audio with endianness 0 gives 7.
    std::uint8_t flags = bits == 16 ? 1 : 3;
    if (m_cfg.audioEndianness == 0) flags |= 4;
    writer = std::make_unique<CQTXDCAMWriter>(flags);
  } else if (ft == kHdvOPAtom) {
    // XDCAM HD pictures go to the toolkit writer, which may refuse at construction.
    try {
      writer = std::make_unique<CAvidOPAtomWriter>(qvn::media::OvxVideoCodec::kXdcamHd, 1, bits, false);
    } catch (const VrkCommon::IErrors& e) {
      // A refusal leaves the writer null, and the test below turns that into error 10.
      ReportError(e);
      LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: VrkMuxer() - " << e.GetText());
    }
  }
  if (!writer) {
    ReportError(VrkCommon::EncodersError(10, "CHDVEncoder: VrkMuxer() - failed to create writer"));
    return 10;
  }
  writer->SetReportHandler(m_pReportHandler);
  // The name the job gives the clip (its file as the request names it), else the target.
  if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = path;
  m_clipInfo.m_nFileFormatHiRes = writer->GetFileFormat();
  const std::string writerCfg = BuildWriterConfig(m_tags.externalPath, m_tags.externalRef);
  std::string metadata;
  if (!m_sClipMetadataXml.empty()) metadata = VrkMXFInfoEx::GetMetadataXmlString(m_clipInfo, "", 0);
  writer->ConfigWriter(writerCfg.c_str(), metadata.empty() ? nullptr : metadata.c_str());
  if (writer->Open(path) != 0) {
    ReportError(VrkCommon::EncodersError(118, "CHDVEncoder: VrkMuxer() - Writer failed to open!"));
    return 118;
  }
  // Starts as a failure so that an exception from Initialize ends in error 4 like a refused
  // initialization.
  int initialized = -1;
  try {
    initialized = writer->Initialize(init);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: writer initialisation: " << e.what());
  }
  if (initialized != 0) {
    ReportError(VrkCommon::EncodersError(4, "CHDVEncoder: VrkMuxer() - Could not initialize writer!"));
    return 4;
  }
  writer->HandClipMarks(m_clipInfo);
  m_pMuxer->FormatWriter().AddWriter(std::move(writer));
  for (const auto& a : m_audio) {
    if (!a->pipe) continue;
    auto* consumer = m_pMuxer->AddAudio(zok::ACodecFamily_PCM, static_cast<std::uint32_t>(a->channels),
                                        m_bAudio24 ? kAudioInt24 : kAudioInt16, kAudioFloat32);
    m_pMuxer->WireAudio(&a->pipe->read, consumer);
  }
  m_pMuxer->WireVideo(&m_pVideoPipe->read, zok::VCodecFamily_Mpeg2);
  // Started last, once the writer is in place and every pipe has its consumer.
  if (m_pMuxer->StartWriting() != 0) {
    ReportError(VrkCommon::EncodersError(16, "CHDVEncoder: VrkMuxer() - failed to start thread"));
    return 16;
  }
  return 0;
}

// Builds the route through the kit's multiplexer, which reads the encoders' pipes directly. MP4
// opens its output by file name, while MXF writes to a pair of streams opened here. Returns after
// a failure leave the parts made so far to Close.
int CHDVEncoder::InitMux() {
  const bool mp4 = m_tags.fileType == kHdvXdcamEx;
  if (!mp4 && m_tags.bufferSize <= 0) {
    // A second of video, in whole 64 KiB, within 64 KiB and 2 MiB.
    std::int64_t b = m_nVideoRate / 8;
    // Goes up to the next whole block, and adds a block even to an exact multiple. 8 Mbit/s is
    // 1000000 bytes and gives 1048576; 25 Mbit/s is 3125000 bytes, gives 3145728 and is cut to
    // 2097152.
    b = b - b % 65536 + 65536;
    // Stored in the tags because Close copies a staged file with the same size.
    m_tags.bufferSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(b, 65536, 2097152));
  }
  kit::FileMuxSettings s{};
  kit::FileMuxDefaults(&s, mp4 ? kit::kFileMuxMp4 : kit::kFileMuxMxf);
  const Rate r = RateOf(m_nTargetVideoSystem);
  s.rateNum = r.num;
  s.rateDen = r.den;
  s.width = static_cast<std::uint32_t>(m_nTargetWidth);
  s.height = static_cast<std::uint32_t>(m_nTargetHeight);
  s.bitRate = static_cast<std::uint32_t>(m_nVideoRate);
  s.bitsPerSample = m_bAudio24 ? 24 : 16;
  s.startFrame = m_targetStartTC.IsValid() ? m_targetStartTC.GetFrameCount() : 0;
  // Only systems 4 and 7 count drop-frame; 5 and 8 run at the same rates without it.
  s.dropFrame = m_nTargetVideoSystem == 4 || m_nTargetVideoSystem == 7 ? 1 : 0;
  if (kit::FileMuxCheck(&s) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(14, mp4 ? "HDVEncoder: InitMux() - Check MP4 muxer Settings FAILED!"
                                                 : "HDVEncoder: InitMux() - Check MXF muxer Settings FAILED!"));
    return 14;
  }
  m_pFileMux = kit::FileMuxCreate(&s);
  if (!m_pFileMux) return 10;
  if (mp4) {
    // The MP4 writer reads its file back: a plain file whatever VrkWriter
    // says, made locally and copied at Close for an FTP target.
    if (IsFtpTarget(m_sTargetPath) && !m_stage.Begin(m_sTargetPath)) {
      ReportError(VrkCommon::EncodersError(11, "HDVEncoder: InitMux() - MuxOpenFile FAILED"));
      return 11;
    }
    const std::string file = m_stage.Active() ? m_stage.LocalPath() : m_sTargetPath;
    if (kit::FileMuxAddOutput(m_pFileMux, file.c_str()) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(11, "HDVEncoder: InitMux() - MuxOpenFile FAILED"));
      return 11;
    }
  } else {
    const auto size = static_cast<std::uint32_t>(m_tags.bufferSize);
    // The header is completed in place at the end, which an FTP server may
    // not allow: an FTP target is made locally and copied at Close.
    const bool staged = m_tags.vrkWriter && IsFtpTarget(m_sTargetPath);
    if (staged && !m_stage.Begin(m_sTargetPath)) {
      ReportError(VrkCommon::EncodersError(11, "HDVEncoder: InitMux() - MuxOpenFile FAILED"));
      return 11;
    }
    const bool writers = m_tags.vrkWriter && !staged;
    const std::string file = staged ? m_stage.LocalPath() : m_sTargetPath;
    m_pOutput = writers ? OpenWriterBufstream(file.c_str(), size, m_pReportHandler, m_pDataWriters)
                        : OpenFileBufstream(file.c_str(), size);
    if (!m_pOutput) {
      ReportError(VrkCommon::EncodersError(11, "HDVEncoder: InitMux() - MuxOpenFile FAILED"));
      return 11;
    }
    m_pPatch = writers ? OpenWriterPatchBufstream(m_pOutput, size, m_pReportHandler, m_pDataWriters)
                       : OpenPatchBufstream(m_pOutput);
    if (!m_pPatch) {
      FinishBufstream(m_pOutput);
      ReportError(VrkCommon::EncodersError(3, "HDVEncoder: InitMux() - MuxOpenFileSeek FAILED"));
      return 3;
    }
    // The multiplexer is given only the patch stream, which was opened over m_pOutput. Both have
    // to stay open until Close has finished the multiplexer.
    if (kit::FileMuxAddOutputStream(m_pFileMux, m_pPatch) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(12, "HDVEncoder: FAILED to Add Output Stream !!"));
      return 12;
    }
  }
  if (kit::FileMuxAddVideo(m_pFileMux, &m_pVideoPipe->read) != kit::kKitOk) {
    ReportError(VrkCommon::EncodersError(12, "HDVEncoder: FAILED to Add Input Video Stream !!"));
    return 12;
  }
  for (const auto& a : m_audio) {
    if (!a->pipe) continue;
    if (kit::FileMuxAddAudio(m_pFileMux, &a->pipe->read, static_cast<std::uint32_t>(a->channels)) != kit::kKitOk) {
      ReportError(VrkCommon::EncodersError(12, "HDVEncoder: InitMux() - Add stream to Muxer FAILED"));
      return 12;
    }
  }
  return 0;
}

// Wraps a step's own code in the code of the start: InitVideo returning 13 is reported as 114 with
// "[13]" in the text. Nothing is released here.
int CHDVEncoder::StartFailed(int code, const char* step, int stepCode) {
  ReportError(VrkCommon::EncodersError(code, std::string("HDVEncoder: ") + step + "() FAILED [" +
                                                 std::to_string(stepCode) + "]"));
  PrefixLastError(std::string("HDVEncoder: ") + step + "() - ");
  return code;
}

// Runs on the first frame, when the source size is known. Formats are settled first, then the clip
// information and status values that depend on them, and last the encoders and the output.
// m_bStarted is set only after every step has succeeded.
int CHDVEncoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (const int rc = SetupSrcFormat(scanMode, width, height); rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "HDVEncoder: SetupSrcFormat failed !"));
    return rc;
  }
  if (const int rc = SetupTargetFormat(width, height, channels); rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "HDVEncoder: SetupTargetFormat failed !"));
    return rc;
  }
  const int ft = m_tags.fileType;
  const int fileFormat = ft == kHdvXdcamEx ? 18 : ft == kHdvQuickTime ? 3 : ft == kHdvOPAtom ? 9 : 2;
  m_clipInfo = VrkMXFInfoEx();
  if (!m_sClipMetadataXml.empty()) {
    if (!m_clipInfo.LoadFromVrkMetadatasXMLString(m_sClipMetadataXml))
      LOG4CXX_WARN(EncoderLog(), "HDVEncoder: the clip metadata could not be read; the clip information starts empty");
    m_clipInfo.m_nVideoCodec =
        ft == kHdvXdcamEx ? qvn::media::OvxVideoCodec::kXdcamEx : qvn::media::OvxVideoCodec::kXdcamHd;
    m_clipInfo.m_nVideoBitrate = m_nVideoRate / 1000000;
    m_clipInfo.m_nVideoStandard = m_nTargetResClass == kRes1080i ? 4 : 3;
    m_clipInfo.m_nProgressive = m_bTargetProgressive ? 1 : 0;
    m_clipInfo.SetVideoSystem(m_nTargetVideoSystem);
    m_clipInfo.SetAudioChannels(m_nTargetAudioChannels, true);
    // The name the job gives the clip (its file as the request names it), else the target.
    if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = m_sTargetPath;
    m_clipInfo.m_nFileFormatHiRes = fileFormat;
    m_clipInfo.m_nAudioType = 1;
  }
  ReportStatus(23, ft == kHdvXdcamEx ? 32 : 31);
  ReportStatus(24, m_nVideoRate / 1000000);
  ReportStatus(12, m_nTargetResClass == kRes1080i ? 4 : 3);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  ReportStatus(3, 1);

  // Held to the end of the method, so creating the encoders and the multiplexer is covered as a
  // whole. Close takes the same lock.
  kit::EncoderGlobalLock lock;
  // Video and audio come before either output route, because both routes connect to the pipes made
  // here.
  if (const int rc = InitVideo(); rc != 0) return StartFailed(114, "InitVideo", rc);
  if (m_nTargetAudioChannels > 0) {
    if (const int rc = InitAudio(); rc != 0) return StartFailed(113, "InitAudio", rc);
  }
  if (m_tags.ownWriterRoute) {
    if (const int rc = InitVrkMuxer(); rc != 0) return StartFailed(112, "InitVrkMuxer", rc);
  } else {
    if (const int rc = InitMux(); rc != 0) return StartFailed(112, "InitMux", rc);
    // Built only to report its values; this route does not hand it to a format writer.
    const WriterInit init = BuildWriterInit();
    ReportStatus(26, static_cast<int>(init.startTimecode.GetFieldCount()));
    ReportStatus(1, init.audioChannels);
    ReportStatus(16, fileFormat);
    ReportStatus(0, init.aspectRatio);
    ReportStatus(10, init.progressive ? 1 : 0);
    if (m_pReportHandler) m_pReportHandler->Report(0, "Master file: " + m_sTargetPath, 0);
  }
  ReportStatus(27, 1);
  // 6000 bytes a channel hold one picture's 24-bit audio at 25 pictures a second: 1920 samples,
  // 5760 bytes. A longer chunk, such as 2002 samples at 24000/1001, makes the buffer grow.
  m_audioBuffer.reserve(static_cast<std::size_t>(std::min(m_nTargetAudioChannels, 8)) * 6000);
  m_bStarted = true;
  return 0;
}

// One input frame can give no picture, one or two. Each picture goes to the video encoder,
// followed by its own chunk of audio. A failed put aborts the whole job, after which further
// frames return 120 until Config is called.
int CHDVEncoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                          int samples, int channels) {
  if (!data || width <= 0 || height <= 0) {
    ReportError(VrkCommon::EncodersError(117, "HDVEncoder: NO Input Video Frame !!"));
    return 117;
  }
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (const int rc = InitFrameFormat(channels, width, height, 0); rc != 0) return rc;
  }
  // A start that failed after the target was set leaves no complete set of
  // encoders: every frame fails until the next configuration.
  if (!m_bStarted) return 120;
  // Drops a single frame, after the setup has already used it for the formats. It is not counted
  // as input.
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  const AudioChannelList source = MakeAudioChannelList(audio, std::min(channels, 16), samples);
  AudioChannelList mapped = MapAudioChannels(m_nInputFrames, source, m_nTargetAudioChannels, m_nSrcVideoSystem);
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, mapped.count ? mapped.channels : nullptr,
                                   mapped.samples, mapped.count, pictures, chunks);
  // The converter kept the frame and has no picture to give yet. It counts as input, and the
  // caller sees success.
  if (rc == kFrameHeld) {
    ++m_nInputFrames;
    ++m_nSrcFrameCount;
    return 0;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "HDVEncoder: FAILED to convert frame !"));
    return rc;
  }
  const bool packed = m_nTargetFourCC == fourcc::YUY2;
  const std::uint32_t pitch = static_cast<std::uint32_t>(m_nTargetWidth) * (packed ? 2u : 1u);
  const std::size_t bytes = m_bAudio24 ? 3 : 2;
  for (int p = 0; p < 2; ++p) {
    if (!pictures[p]) continue;
    if (kit::VideoEncoderPut(m_pVideo, pictures[p], pitch, packed ? fourcc::YUY2 : fourcc::I420) != kit::kKitOk) {
      // The job is closed before the error is reported, so 111 comes after anything that Close
      // reports itself.
      Close(1);
      ReportError(VrkCommon::EncodersError(111, "HDVEncoder: mpegOutVideoPutFrame FAILED !!"));
      return 111;
    }
    const AudioChunk none;
    // Chunk p belongs to picture p. A picture without a chunk gets the empty one, with no samples,
    // and only video is written.
    const AudioChunk& chunk = p < static_cast<int>(chunks.size()) ? chunks[static_cast<std::size_t>(p)] : none;
    const int n = chunk.samples;
    // The first source channel of the current group. With groups of 8 and 2, the first reads
    // channels 0 to 7 and the second 8 and 9.
    int k = 0;
    for (const auto& a : m_audio) {
      if (n <= 0) break;
      const int c = a->channels;
      m_audioBuffer.assign(static_cast<std::size_t>(c) * static_cast<std::size_t>(n) * bytes, 0);
      std::uint8_t* out = m_audioBuffer.data();
      for (int i = 0; i < n; ++i)
        for (int j = k; j < k + c; ++j, out += bytes) {
          // A channel that the chunk lacks is written as zeros, which keeps the interleaving and
          // the byte count of the group intact.
          const float* ch = j < static_cast<int>(chunk.channels.size()) ? chunk.channels[static_cast<std::size_t>(j)] : nullptr;
          // Full scale is one step below 1.0: +1.0 is clipped, not wrapped.
          const double v = ch ? std::clamp(static_cast<double>(ch[i]), -1.0, 1.0) : 0.0;
          // Truncation is towards zero. At 16 bits 0.5 gives 16384, -1.0 gives -32768 and 1.0 is
          // held at 32767.
          const std::int32_t s = m_bAudio24 ? static_cast<std::int32_t>(std::clamp(std::trunc(v * 8388608.0), -8388608.0, 8388607.0))
                                            : static_cast<std::int32_t>(std::clamp(std::trunc(v * 32768.0), -32768.0, 32767.0));
          // Low byte first: -2 at 16 bits is written as FE FF.
          out[0] = static_cast<std::uint8_t>(s);
          out[1] = static_cast<std::uint8_t>(s >> 8);
          if (m_bAudio24) out[2] = static_cast<std::uint8_t>(s >> 16);
        }
      if (a->encoder && kit::AudioEncoderPut(a->encoder, m_audioBuffer.data(),
                                             static_cast<std::uint32_t>(m_audioBuffer.size())) != kit::kKitOk) {
        Close(1);
        ReportError(VrkCommon::EncodersError(110, "HDVEncoder: pcmOutAudioPutBytes FAILED !!"));
        return 110;
      }
      k += c;
    }
    // Counts pictures, whereas the counters after the loop count input frames; they differ when a
    // frame gives two pictures or none.
    ++m_nEncoded;
    ++m_nTargetFrameCount;
  }
  ++m_nInputFrames;
  ++m_nSrcFrameCount;
  return 0;
}

// Encoders go before the pipes they write into. Whatever reads the pipes must be gone already,
// which is why Close calls this after removing both kinds of multiplexer. Cleared members make a
// second call harmless.
void CHDVEncoder::ReleaseAll() {
  if (m_pVideo) {
    kit::VideoEncoderFree(m_pVideo);
    m_pVideo = nullptr;
  }
  for (auto& a : m_audio) {
    if (a->encoder) kit::AudioEncoderFree(a->encoder);
    if (a->pipe) kit::FreeFifoBufstream(a->pipe);
  }
  m_audio.clear();
  if (m_pVideoPipe) {
    kit::FreeFifoBufstream(m_pVideoPipe);
    m_pVideoPipe = nullptr;
  }
  m_audioBuffer.clear();
  m_audioBuffer.shrink_to_fit();
}

// Mode 0 finishes the file, any other value aborts. It may be called at any time, even twice: each
// part is skipped once its pointer is gone. A failure is noted in the result and the remaining
// steps still run, so one bad part does not keep the others open.
int CHDVEncoder::Close(int mode) {
  kit::EncoderGlobalLock lock;
  LOG4CXX_INFO(EncoderLog(), "CHDVEncoder::Close()");
  int result = 0;
  const bool hadVideo = m_pVideo != nullptr;
  const bool abort = mode != 0;
  if (m_pVideo) {
    // The encoders end before whatever reads their pipes, so that their last data can still get
    // through to the file.
    if (const int r = kit::VideoEncoderDone(m_pVideo, abort ? 1 : 0); r != kit::kKitOk) {
      LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: finishing the video encoder: " << r);
      result = -1;
    }
  }
  for (auto& a : m_audio) {
    if (!a->encoder) continue;
    if (const int r = kit::AudioEncoderDone(a->encoder, abort ? 1 : 0); r != kit::kKitOk) {
      LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: finishing an audio encoder: " << r);
      result = -1;
    }
  }
  if (m_pFileMux) {
    if (kit::FileMuxDone(m_pFileMux, abort ? 1 : 0) != kit::kKitOk) {
      LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: finishing the multiplexer failed");
      result = -1;
    }
    kit::FileMuxFree(m_pFileMux);
    m_pFileMux = nullptr;
  }
  // The file first, then the late patches into the closed file.
  if (m_pOutput && !FinishBufstream(m_pOutput)) {
    LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: writing the target failed");
    result = -1;
  }
  if (m_pPatch && !FinishBufstream(m_pPatch)) {
    LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: completing the target's header failed");
    result = -1;
  }
  // For MP4 the buffer size may still be -1, and the copy then uses 65536.
  if (m_stage.Active() &&
      !m_stage.Finish(static_cast<std::uint32_t>(std::max(m_tags.bufferSize, 65536)), m_pReportHandler, m_pDataWriters))
    result = -1;
  if (m_pMuxer) {
    // The writer thread takes the last picture from its slot before it stops.
    auto& v = m_pMuxer->Video();
    {
      // The three waits follow one picture through the hand-over: slot free, picture taken, slot
      // free again. Each has a time limit and its outcome is not tested, so a stalled writer
      // delays Close here by at most three timeouts.
      std::unique_lock<std::mutex> slot(v.slotMutex);
      v.slotCondition.wait_for(slot, std::chrono::milliseconds(CMainConceptVrkMuxer::kWriteTimeoutMs),
                               [&] { return v.slotFree; });
    }
    {
      std::unique_lock<std::mutex> ready(v.readyMutex);
      v.readyCondition.wait_for(ready, std::chrono::milliseconds(CMainConceptVrkMuxer::kWriteTimeoutMs),
                                [&] { return !v.frameReady; });
    }
    {
      std::unique_lock<std::mutex> slot(v.slotMutex);
      v.slotCondition.wait_for(slot, std::chrono::milliseconds(CMainConceptVrkMuxer::kWriteTimeoutMs),
                               [&] { return v.slotFree; });
    }
    m_pMuxer->StopThreads();
    m_pMuxer->FormatWriter().CloseWriters(abort);
    // Read after the threads have stopped and the writers are closed, so a refusal of the last
    // frame is seen too.
    if (m_pMuxer->WriteFailed()) {
      LOG4CXX_ERROR(EncoderLog(), "HDVEncoder: the writers refused a frame");
      result = -1;
    }
    m_pMuxer.reset();
  }
  if (hadVideo && m_nEncoded > 0) {
    // Systems below 6 are reported in fields: 24 pictures give 48. hadVideo keeps a repeated Close
    // from reporting again.
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nEncoded : m_nEncoded);
    ReportStatus(8, 0);
  }
  ReleaseAll();
  m_bStarted = false;
  // Comes after the target is complete and the encoders are released. It is skipped when nothing
  // was encoded or an error message is already set.
  if (hadVideo && m_nEncoded > 0 && GetLastErrorMsg().empty() && UpdateSxsStruct() != 0) result = -1;
  if (result == -1) ReportError(VrkCommon::EncodersError(116, "HDVEncoder: FAILED to close HDVEncoder !"));
  return result;
}

// Returns 0 without writing anything when the target is not inside an SxS structure. An exception
// is reported as 106 and becomes -1, so it does not escape through Close, which the destructor
// calls too.
int CHDVEncoder::UpdateSxsStruct() {
  try {
    CSxsStructUpdator card(m_sTargetPath, m_nPreset, static_cast<std::uint32_t>(m_nEncoded), m_nTargetVideoSystem,
                           m_nTargetAudioChannels, m_bAudio24, m_targetStartTC,
                           static_cast<std::uint8_t>(m_nTargetAspect), m_nTargetWidth, m_nTargetHeight);
    // The hook, if set, gets the updater before the structure test, so what it changes there can
    // affect the outcome.
    if (m_sxsSetup) m_sxsSetup(card);
    if (!card.IsSxsStructure()) return 0;
    LOG4CXX_INFO(EncoderLog(), "SxS structure detected. Updating NonRealTime MetaData file...");
    card.WriteNonRealTimeMeta();
    LOG4CXX_INFO(EncoderLog(), "Updating MEDIAPRO.XML file...");
    card.UpdateMediaProfile();
    return 0;
  } catch (const std::exception& e) {
    ReportError(VrkCommon::EncodersError(106, std::string("An error occurred while updating SxS structure. (") +
                                                  e.what() + ")."));
    return -1;
  }
}

}  // namespace VrkEncoder

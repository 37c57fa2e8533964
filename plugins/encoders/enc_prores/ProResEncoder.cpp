/*
 * Encodes pictures to ProRes, or takes frames that are already compressed, and hands them with
 * their audio to a QuickTime, MXF or FTP clip writer. Config stores the settings and closes any
 * earlier output; codec and writer are opened by the first frame, when the source size is known.
 * AddFrame converts and encodes raw pictures, whereas WriteFrame passes compressed data straight
 * to the writer. Both paths share the writer, the frame counters and the encoder lock, and
 * CloseLocked ends the output and zeroes the written and pushed counts.
 */
#include "plugins/encoders/enc_prores/ProResEncoder.h"

#include <algorithm>
#include <cstring>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"
#include "zok/core/prores/ProRes.h"

namespace VrkEncoder {

namespace {

// The two constants are packed in opposite directions: this one reads U, Y, V, Y from its lowest
// byte up, while k2vuy has '2' in its highest byte. Both describe the same pixel layout, but they
// are not interchangeable as values.
constexpr std::uint32_t kUYVY = 0x59565955u;  // 'UYVY' in memory order
constexpr std::uint32_t k2vuy = 0x32767579u;  // '2vuy', the library's UYVY

// Clip-information codes of a ProRes type: the format code and the type code.
int VideoFormatCode(int type) { return type == kProResProxy ? 115 : 6; }
// These codes are not the ProResType values: HQ is 3 in the enum but 2 here, and LT is 1 there but
// 3 here. An enum value must therefore go through this function before it is reported.
int TypeCode(int type) {
  switch (type) {
    case kProResProxy: return 0;
    case kProResLT: return 3;
    case kProResHQ: return 2;
    default: return 1;
  }
}

}  // namespace

CProResEncoder::CProResEncoder() : m_pDataWriters(std::make_shared<VrkFormatDataWriterFactoryImpl>(false)) {
  ResetConfig();
}

// Finishes an output that is still open; after an earlier Close, the writer and codec are null and
// nothing is closed twice.
CProResEncoder::~CProResEncoder() { Close(0); }

// The overrides follow the base reset so that they stand whatever the base put there. All ProRes
// tags return to their defaults except the external path, which is saved around the assignment and
// so survives a configuration that does not name it.
void CProResEncoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_cfg.maxAudiosOut = 16;
  m_cfg.chroma = 2;
  const std::string externalPath = m_tags.externalPath;
  m_tags = ProResTagValues{};
  m_tags.externalPath = externalPath;
}

void CProResEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  // Each tag goes to both parsers. The false that ParseProResTag gives for a name it does not know
  // is ignored, since the tag may belong to the base.
  CVrkEncoder::ParseConfigTag(tag);
  ParseProResTag(tag, m_tags);
}

// Runs after the tag walk because these checks need the final combination of tags. The default
// target is Vrk MXF, so VType PRORES_422PROXY without any FType is refused with 101.
int CProResEncoder::ApplyConfig() {
  if (m_tags.type == kProResProxy && m_tags.target == kProResVrkMxf) {
    ReportError(VrkCommon::EncodersError(101, "CProResEncoder::Config: Cannot write PRORES PROXY to Vrk MXF"));
    return 101;
  }
  if (IsServerClipTarget(m_sTargetPath)) m_tags.target = kProResVrkMxf;
  // The factory is replaced only when the tag was present; asyncWriterSet tells an explicit 0 from
  // a missing tag.
  if (m_tags.asyncWriterSet) m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter);
  return 0;
}

int CProResEncoder::Config(const char* target, const char* xml) {
  LogConfig(target, xml);
  std::lock_guard<std::mutex> guard(m_encoderLock);
  if (!xml || !target || std::strlen(target) <= 2) {
    ReportError(VrkCommon::EncodersError(102, "CProResEncoder::Config: WRONG Target File Name !"));
    return 102;
  }
  // The previous output is finished before any setting changes, so it closes under its own values.
  // It also means that a document that fails to load still ends that output. CloseLocked is used
  // because the lock is already held and std::mutex cannot be taken twice by one thread.
  CloseLocked(0);
  if (int rc = LoadConfigDocument(xml)) return rc;
  m_sTargetPath = target;
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

// Returns -1 while no writer exists, which includes the time between Config and the first frame.
int CProResEncoder::SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) {
  return m_pWriter ? m_pWriter->QueueAncillaryData(samples) : -1;
}

// Chooses the resolution class, lets the base work out the target format from it, then derives the
// codec, field order and bit rate. The FourCC has to be set before the frame size is queried, as
// the size depends on it.
int CProResEncoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  // Always an HD size.
  switch (m_cfg.resolutionClass) {
    case kRes1080i:
    case kRes720p:
    case kRes1080p:
      m_nTargetResClass = m_cfg.resolutionClass;
      break;
    default: {
      // Without a configured HD class, 720x576 gives 1080i, 1280x720 gives 720p, and a 1920-wide
      // source gives 1080p or 1080i according to its scan.
      const bool sourceHD = srcWidth > 720 || srcHeight > 576;
      // A 1080 source keeps its scan: 1080i stays interlaced at its frame
      // rate rather than becoming 1080p of its field rate.
      const int hd1080 = m_bSrcProgressive ? kRes1080p : kRes1080i;
      m_nTargetResClass = !sourceHD ? kRes1080i : (srcWidth > 1280 ? hd1080 : kRes720p);
      break;
    }
  }
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  m_nCodecFourCC = ProResFourCC(m_tags.type);
  // Top field first for an interlaced target, none for a progressive one.
  m_nInterlace = m_bTargetProgressive ? 0 : 1;
  int maximum = 0, nominal = 0;
  WPRGetCompressedFrameSize(m_nCodecFourCC, m_nTargetWidth, m_nTargetHeight, &maximum, &nominal);
  // Bits per second from the nominal frame size in bytes: 1,000,000 bytes at 25 frames gives
  // 200,000,000. The product is formed in 64 bits and capped to the int range before it is
  // narrowed.
  const long long rate = static_cast<long long>(ProResFramesPerSecond(m_nTargetVideoSystem)) * nominal * 8;
  m_nVideoRate = static_cast<int>(std::min<long long>(rate, 0x7FFFFFFF));
  m_cfg.videoRate = m_nVideoRate;
  // Set after the base call so that conversion delivers 4:2:2 UYVY, the two-bytes-per-pixel layout
  // EncodePicture describes to the codec.
  m_nTargetFourCC = kUYVY;
  m_nTargetChroma = 2;
  return 0;
}

// Opens the codec and sizes the output buffer once for the largest possible frame, so encoding
// does not allocate per picture. If the buffer fails, the codec stays open until CloseLocked
// releases it.
int CProResEncoder::InitVideo() {
  m_pCodec = WPROpenEncoder(0, nullptr);
  if (!m_pCodec) {
    ReportError(VrkCommon::EncodersError(1, "ProResEncoder: InitVideo() - Create Video Encoder FAILED!"));
    return 1;
  }
  int maximum = 0, nominal = 0;
  WPRGetCompressedFrameSize(m_nCodecFourCC, m_nTargetWidth, m_nTargetHeight, &maximum, &nominal);
  try {
    // A size of zero or less gives an empty buffer, which is reported below as error 16 just like
    // a failed allocation.
    m_output.assign(static_cast<std::size_t>(std::max(maximum, 0)), 0);
  } catch (const std::bad_alloc&) {
    m_output.clear();
  }
  if (m_output.empty()) {
    ReportError(VrkCommon::EncodersError(16, "ProResEncoder: Not enough memory !"));
    return 16;
  }
  return 0;
}

// Creates the writer, fills in the clip information, then configures, opens and initializes the
// writer in that order. It relies on the target format and bit rate from SetupTargetFormat.
int CProResEncoder::InitMux() {
  m_clipInfo = VrkMXFInfoEx();
  const bool withMetadata = !m_sClipMetadataXml.empty();
  if (withMetadata && !m_clipInfo.LoadFromVrkMetadatasXMLString(m_sClipMetadataXml))
    LOG4CXX_WARN(EncoderLog(), "the clip metadata could not be read; the clip information starts empty");
  const std::string& target = m_sTargetPath;
  // Only exactly 24 sets the 24-bit flag; any other AudioBits value leaves it clear. These flags
  // matter to the QuickTime writers alone.
  std::uint8_t qt = m_tags.audioBits == 24 ? kQT24BitAudio : 0;
  if (m_cfg.audioEndianness == 0) qt |= kQTLittleEndianAudio;
  switch (m_tags.target) {
    case kProResQTRef:
      if (m_cfg.singleAudioFile) qt |= kQTAssociatedAudio;
      m_pWriter = std::make_unique<CQTProResWriter>(qt);
      break;
    case kProResQT:
      m_pWriter = std::make_unique<CQTProResWriter>(static_cast<std::uint8_t>(qt | kQTSelfContained));
      break;
    case kProResVrkMxf:
      // An FTP clip gets its own writer, and the 8 MB block setting is passed only to the MXF file
      // writer. Both receive the address of m_clipInfo, whose fields are filled in below, before
      // Open.
      if (IsServerClipTarget(target))
        m_pWriter = std::make_unique<BaseProResVrkWriter<COvxFtpFormatWriter>>(&m_clipInfo, &m_cfg.clipMetadata,
                                                                              COvxFtpFormatWriter::ClientFactory{});
      else
        m_pWriter = std::make_unique<BaseProResVrkWriter<CVrkMxfFormatWriter>>(&m_clipInfo, &m_cfg.clipMetadata,
                                                                              m_tags.blocks8MB);
      break;
    default:
      break;
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "ProResEncoder: FAILED to Create Writer !"));
    LOG4CXX_ERROR(EncoderLog(), "FAILED to Create Writer for type " << m_tags.target << " !");
    return 120;
  }
  const int mbps = (m_nVideoRate + 500000) / 1000000;
  m_clipInfo.m_nVideoBitrate = mbps;
  m_clipInfo.m_nProgressive = m_bTargetProgressive ? 1 : 0;
  m_clipInfo.m_nAspectRatio = m_nTargetAspect == 3 ? 3 : 2;
  m_clipInfo.m_nVideoCodec = qvn::media::OvxVideoCodecOf(VideoFormatCode(m_tags.type));
  int resolution = 0;
  switch (m_nTargetResClass) {
    case kResSD: resolution = (m_nSrcVideoSystem == 4 || m_nSrcVideoSystem == 5 || m_nSrcVideoSystem == 7) ? 1 : 2; break;
    case kRes1080i:
    case kRes1080p: resolution = 4; break;
    case kRes720p: resolution = 3; break;
    case kResLow: resolution = 5; break;
    default: break;
  }
  m_clipInfo.m_nVideoStandard = resolution;
  m_clipInfo.SetVideoSystem(m_nTargetVideoSystem);
  // The limit of 16 matches the pointer array in WritePicture, and WriteFrame also caps its
  // channel count to this value.
  m_nWriterChannels = std::min(m_pWriter->MapAudioChannelCount(m_nTargetAudioChannels), 16);
  m_clipInfo.SetAudioChannels(m_nWriterChannels, true);
  // The name the job gives the clip (its file as the request names it), else the target.
  if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = target;
  ReportStatus(11, TypeCode(m_tags.type));
  ReportStatus(23, VideoFormatCode(m_tags.type));
  ReportStatus(3, 1);
  ReportStatus(24, mbps);
  ReportStatus(12, resolution);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  m_pWriter->SetReportHandler(m_pReportHandler);
  const std::string writerCfg = BuildWriterConfig(m_tags.externalPath, m_tags.externalRef);
  // Built only now so that the XML carries the bit rate, standard, channels and name set above.
  // The string is a local variable so that its c_str() stays valid during ConfigWriter.
  const std::string metadata = withMetadata ? VrkMXFInfoEx::GetMetadataXmlString(m_clipInfo, "", 0) : std::string();
  m_pWriter->ConfigWriter(writerCfg.c_str(), withMetadata ? metadata.c_str() : nullptr);
  if (m_pWriter->Open(target) != 0) {
    // Dropping the writer makes later frames fail with 120 and keeps CloseLocked from closing an
    // output that never opened.
    m_pWriter.reset();
    ReportError(VrkCommon::EncodersError(118, "ProResEncoder: InitMux() - Writer failed to open!"));
    return 118;
  }
  WriterInit init = TargetWriterInit(m_nWriterChannels);
  init.stereo = m_cfg.stereo;
  init.progressive = m_bTargetProgressive;
  init.keepClosedCaptions = m_bKeepClosedCaptions;
  // Starts as a failure, so an exception from Initialize is logged and then takes the same error
  // path as a nonzero result.
  int initialized = -1;
  try {
    initialized = m_pWriter->Initialize(init);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), "writer initialisation: " << e.what());
  }
  if (initialized != 0) {
    ReportError(VrkCommon::EncodersError(4, "ProResEncoder: FAILED to Initialize Writer !"));
    return 4;
  }
  return 0;
}

// Each step uses the results of the one before: source format, target format, codec, writer.
// Failures of the last two are reported twice, first with the specific code and then with the
// general one returned: a writer that cannot open reports 118, then 112, and returns 112.
int CProResEncoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupSrcFormat(scanMode, width, height)) return rc;
  if (int rc = SetupTargetFormat(width, height, channels)) return rc;
  if (InitVideo() != 0) {
    ReportError(VrkCommon::EncodersError(114, "*** ProResEncoder - WriteFrame failure"));
    return 114;
  }
  if (InitMux() != 0) {
    ReportError(VrkCommon::EncodersError(112, "*** ProResEncoder - WriteFrame failure"));
    return 112;
  }
  ReportStatus(27, 1);
  return 0;
}

// The picture must already have the target size in UYVY. Rows are tightly packed at two bytes per
// pixel, so a width of 1920 means 3840 bytes.
int CProResEncoder::EncodePicture(std::uint8_t* picture, std::uint8_t* out, int capacity, int* written) {
  WPRCodecInfo info;
  info.codecType = m_nCodecFourCC;
  info.interlaceMode = static_cast<std::uint32_t>(m_nInterlace);
  WPRFrameDescription source;
  source.buffer = picture;
  source.rowBytes = m_nTargetWidth * 2;
  source.fourCC = k2vuy;
  source.width = m_nTargetWidth;
  source.height = m_nTargetHeight;
  return WPREncodeFrame(m_pCodec, &info, &source, out, capacity, written);
}

int CProResEncoder::WritePicture(std::uint8_t* picture, const AudioChunk& audio) {
  int size = 0;
  const int capacity = static_cast<int>(m_output.size());
  // A frame said to be larger than the buffer is refused, never read past.
  if (EncodePicture(picture, m_output.data(), capacity, &size) != 0 || size <= 0 || size > capacity) {
    ReportError(VrkCommon::EncodersError(109, "ProResEncoder: FAILED to encode frame !"));
    return 109;
  }
  AudioChannelList list = MakeAudioChannelList(const_cast<float**>(audio.channels.data()),
                                               static_cast<int>(audio.channels.size()), audio.samples);
  // m_nFramesWritten still holds the zero-based index of this picture, as it is raised only after
  // the writer accepts the frame.
  const AudioChannelList mapped = MapAudioChannels(m_nFramesWritten, list, m_nWriterChannels, m_nTargetVideoSystem);
  float* pointers[16];
  std::copy(std::begin(mapped.channels), std::end(mapped.channels), pointers);
  // With no mapped channels the writer gets a null audio pointer and a count of 0 rather than an
  // array of unused pointers.
  if (m_pWriter->WriteVideoFrame(m_output.data(), static_cast<std::uint32_t>(size), mapped.count ? pointers : nullptr,
                                 static_cast<std::uint32_t>(mapped.samples),
                                 static_cast<std::uint32_t>(mapped.count)) != 0) {
    ReportError(VrkCommon::EncodersError(109, "ProResEncoder: FAILED to write frame !"));
    return 109;
  }
  ++m_nFramesWritten;
  return 0;
}

int CProResEncoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                             int samples, int channels) {
  // The base's PushFrame holds the encoder lock around this call.
  if (!data || width <= 0 || height <= 0 || (!audio && (samples > 0 || channels > 0))) {
    ReportError(VrkCommon::EncodersError(201, "AddFrame: Invalid inputs!!"));
    return 201;
  }
  // A zero target size marks the first frame, whose dimensions and channel count then fix the
  // output format.
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (int rc = InitFrameFormat(channels, width, height, 0)) return rc;
  }
  if (!m_pWriter || !m_pCodec) {
    ReportError(VrkCommon::EncodersError(120, "CProResEncoder::WriteFrame - Writer NOT Created !!"));
    return 120;
  }
  // Drops a single frame when an odd start is flagged. The test follows initialization, so the
  // dropped frame still sets up codec and writer, but it advances no counter.
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
  // The converter kept this input and has no picture to deliver yet, so it counts as received
  // though nothing is written.
  if (rc == kFrameHeld) {
    ++m_nFramesPushed;
    ++m_nSrcFrameCount;
    return 0;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "ProResEncoder: FAILED to convert frame !"));
    return rc;
  }
  const AudioChunk none;
  // One input can yield up to two pictures, and empty slots are skipped. A picture without a
  // matching chunk is written with no audio. When both slots are filled, m_nFramesWritten rises by
  // two and m_nFramesPushed by one.
  for (int i = 0; i < 2; ++i) {
    if (!pictures[i]) continue;
    if (int w = WritePicture(pictures[i], i < static_cast<int>(chunks.size()) ? chunks[static_cast<std::size_t>(i)] : none))
      return w;
    ++m_nTargetFrameCount;
  }
  ++m_nFramesPushed;
  ++m_nSrcFrameCount;
  return 0;
}

int CProResEncoder::WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) {
  // The base's PushFrame does not lock around compressed frames.
  std::lock_guard<std::mutex> guard(m_encoderLock);
  if (!data || size <= 0) {
    ReportError(VrkCommon::EncodersError(117, "*** ProResEncoder - NULL ProRes Frame "));
    return 117;
  }
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    // The dimensions come from the compressed frame itself, since this path receives no width or
    // height.
    if (int rc = InitFrameFormat(channels, GetSrcWidth(data, size), GetSrcHeight(data, size), 0)) return rc;
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "*** Writer NOT Created !!"));
    return 120;
  }
  // Audio goes to the writer without the channel mapping of WritePicture; only the counts are
  // bounded. With two writer channels, 8 incoming channels become 2, and negative counts become 0.
  // On failure 105 is reported, but the writer's own code is returned.
  if (int rc = m_pWriter->WriteVideoFrame(data, static_cast<std::uint32_t>(size), audio,
                                          static_cast<std::uint32_t>(std::max(samples, 0)),
                                          static_cast<std::uint32_t>(std::min(std::max(channels, 0), m_nWriterChannels)))) {
    ReportError(VrkCommon::EncodersError(105, "*** ProResEncoder - WriteFrame failure"));
    return rc;
  }
  ++m_nFramesPushed;
  ++m_nFramesWritten;
  return 0;
}

// The caller must hold m_encoderLock. Repeated calls are harmless to the writer and codec, because
// each is nulled once closed.
int CProResEncoder::CloseLocked(int mode) {
  if (m_pWriter) {
    LOG4CXX_INFO(EncoderLog(), "ProResEncoder Close: " << m_nFramesPushed << " frames in, " << m_nFramesWritten
                                                       << " written");
    // Video systems below 6 report twice the frame count: 100 frames give 200 for system 3 but 100
    // for system 6. This has to come before the counters are cleared.
    ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nFramesWritten : m_nFramesWritten);
    ReportStatus(8, 0);
    // Mode 0 closes the writer normally; any other mode forces it closed.
    if (mode == 0) m_pWriter->CloseWriter();
    else m_pWriter->ForceCloseWriter();
    m_pWriter.reset();
  }
  if (m_pCodec) {
    WPRCloseEncoder(m_pCodec);
    m_pCodec = nullptr;
  }
  m_nFramesWritten = 0;
  m_nFramesPushed = 0;
  return 0;
}

int CProResEncoder::Close(int mode) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return CloseLocked(mode);
}

}  // namespace VrkEncoder

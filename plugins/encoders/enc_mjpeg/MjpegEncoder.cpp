/*
 * Turns pictures into Motion JPEG and hands them to a container writer for MXF, QuickTime, OPAtom
 * or an FTP target. Config stores the target and the settings, but nothing is opened until the
 * first picture arrives, because the target size may depend on the source. That first call to
 * AddFrame or WriteFrame runs InitFrameFormat, which settles source and target format, creates and
 * opens the writer and works out the byte budget. AddFrame then converts and codes raw pictures
 * field by field, whereas WriteFrame passes on data that is already coded. Config, both frame
 * calls, Close and the destructor share one lock, and Close releases the writer.
 */
#include "plugins/encoders/enc_mjpeg/MjpegEncoder.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "imaging/frame/FourCC.h"
#include "plugins/encoders/enc_mjpeg/MjpegFrameSize.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"
#include "writers/avid/AvidOPAtomWriter.h"

namespace VrkEncoder {

namespace {

// Alignment of the output buffer in bytes. It must stay a power of two, since the pointer is
// rounded with a bit mask.
constexpr std::size_t kAlign = 128;
constexpr std::int32_t kGrowStep = 262144;

// A prefix test that ignores case, so longer tag names and values match as well: "QTFile" counts
// as "QT".
bool StartsNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The rate at which fields pass for an interlaced target, used as a divisor for the byte budget.
// Unlisted systems, among them 3 and 6, get 50, so the result is never zero.
int PicturesPerSecond(int system) {
  switch (system) {
    case 1: case 2: return 48;
    case 4: case 5: case 7: case 8: return 60;
    default: return 50;
  }
}

}  // namespace

// Returns whether the tag name is one of those handled here, not whether its value was usable: an
// unknown FType value still gives true and leaves the format as it was. Size settings go to the
// common configuration, the rest to v. Tags are applied one at a time, so a later one overrides an
// earlier one.
bool ParseMjpegTag(const CXMLEncoderConfig::XmlTag& tag, MjpegTagValues& v, CommonEncoderConfig& common) {
  const std::string& n = tag.name;
  if (StartsNoCase(n, "FType")) {
    const std::string& t = tag.value;
    if (StartsNoCase(t, "MOV") || StartsNoCase(t, "QT")) {
      v.targetFormat = kMjpegQuickTime;
    } else if (StartsNoCase(t, "Vrk")) {
      v.targetFormat = kMjpegVrkMxf;
      // Index 3 is the first character after "Vrk", so "Vrk8" asks for the 8 MB blocks; the length
      // check covers a bare "Vrk". A BlockSize tag that follows can still change this.
      if (t.size() > 3 && t[3] == '8') v.blocks8MB = true;
    } else if (StartsNoCase(t, "MXFOPAtomAvid")) {
      v.targetFormat = kMjpegOPAtom;
    }
  } else if (StartsNoCase(n, "Half")) {
    // A false flag doesn't undo a resolution class chosen by another tag.
    if (tag.GetFlag()) common.resolutionClass = kResLow;
  } else if (StartsNoCase(n, "ExternalRef")) {
    v.externalRef = tag.GetFlag();
  } else if (StartsNoCase(n, "ExternalPath")) {
    v.externalPath = tag.value;
  } else if (StartsNoCase(n, "MultiBand")) {
    v.multiBand = tag.GetFlag();
  } else if (StartsNoCase(n, "AsyncWriter")) {
    // Marks that the tag was present, so that ParseConfigTag can tell an explicit false from no
    // tag at all.
    v.asyncWriterSet = true;
    v.asyncWriter = tag.GetFlag();
  } else if (StartsNoCase(n, "VWidth")) {
    common.targetResWidth = static_cast<int>(tag.GetLong());
  } else if (StartsNoCase(n, "BlockSize")) {
    v.blocks8MB = tag.GetFlag();
  } else if (StartsNoCase(n, "AudioBits")) {
    v.audioBits = tag.GetInt();
  } else {
    return false;
  }
  return true;
}

CMXF_Mjpeg_Encoder::CMXF_Mjpeg_Encoder(const VrkJpeg::JpegLibrary& library) : m_coder(library) {
  m_outputStore.reset(new std::uint8_t[kInitialOutput + kAlign]);
  // Rounds the address up to the next multiple of 128 by adding 127 and clearing the low seven
  // bits, for example 0x1001 to 0x1080. The pointer moves by at most 127 bytes, so the 128 extra
  // bytes keep the full size usable behind it.
  m_pOutput = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(m_outputStore.get()) + kAlign - 1) &
                                              ~(std::uintptr_t{kAlign} - 1));
  m_nOutputSize = kInitialOutput;
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
}

// The writer was given addresses of members such as m_clipInfo, so it is closed and released here,
// while those members still exist.
CMXF_Mjpeg_Encoder::~CMXF_Mjpeg_Encoder() {
  LOG4CXX_INFO(EncoderLog(), "MJPEGEncoder::Destructor called ...");
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_pWriter) {
    m_pWriter->CloseWriter();
    m_pWriter.reset();
  }
}

// Replaces the output buffer with one 262144 bytes larger. The old content is not copied, so the
// caller has to code the picture again and must read m_pOutput and m_nOutputSize afresh. When the
// limit is reached or memory runs out it returns false and the old buffer stays in use.
bool CMXF_Mjpeg_Encoder::GrowOutput() {
  const std::int32_t size = m_nOutputSize + kGrowStep;
  if (size > kMaxOutput) return false;
  // The non-throwing form lets a lack of memory end the growth instead of leaving AddFrame with an
  // exception.
  std::unique_ptr<std::uint8_t[]> store(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + kAlign]);
  if (!store) return false;
  m_outputStore = std::move(store);
  m_pOutput = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(m_outputStore.get()) + kAlign - 1) &
                                              ~(std::uintptr_t{kAlign} - 1));
  m_nOutputSize = size;
  return true;
}

void CMXF_Mjpeg_Encoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_pWriter.reset();
  // The external path is the one tag value that survives a reset; a later configuration without
  // that tag keeps the earlier path.
  const std::string path = m_tags.externalPath;
  m_tags = MjpegTagValues{};
  m_tags.externalPath = path;
  m_cfg.resolutionClass = kResAuto;
  // Also the threshold in SetupTargetFormat from which a low resolution OPAtom target takes its
  // own, much lower rate, so an untouched default counts as no choice there.
  m_cfg.videoRate = 30000000;
  m_cfg.stereo = true;
  m_cfg.maxAudiosOut = 16;
}

// The base class sees each tag first, so a value set here for the same tag wins.
void CMXF_Mjpeg_Encoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  ParseMjpegTag(tag, m_tags, m_cfg);
  // The data writer factory is rebuilt only when the tag appeared, and the mark is cleared so that
  // the tags that follow don't build it again.
  if (m_tags.asyncWriterSet) {
    m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(m_tags.asyncWriter);
    m_tags.asyncWriterSet = false;
  }
}

// Runs after all tags were read, so the default camera name fills a gap and never replaces a
// configured one.
int CMXF_Mjpeg_Encoder::ApplyConfig() {
  if (m_cfg.clipMetadata.camera.empty()) m_cfg.clipMetadata.camera = "A";
  return 0;
}

int CMXF_Mjpeg_Encoder::Config(const char* target, const char* xml) {
  LOG4CXX_INFO(EncoderLog(), "Config [ " << (target ? target : "") << " ] - "
                                         << (xml ? xml : ""));
  // Loaded before the lock is taken and before anything is reset: a document that fails to load
  // leaves the target path and the tag values as they were.
  if (const int rc = LoadConfigDocument(xml); rc != 0) return rc;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_sTargetPath = target ? target : "";
  // Defaults have to be in place before the walk, since each tag only overwrites what it names.
  ResetConfig();
  if (const int rc = WalkConfigDocument(); rc != 0) return rc;
  if (const int rc = ApplyConfig(); rc != 0) return rc;
  // The host pushes from this thread; its priority is left to the platform.
  LOG4CXX_INFO(EncoderLog(), "MJPEGEncoder: thread priority left as it is");
  return 0;
}

// A size below zero is treated as no data. The band setting is passed along because the picture is
// measured differently for four-band data.
int CMXF_Mjpeg_Encoder::GetSrcWidth(const void* data, int size) {
  return MjpegPictureWidth(static_cast<const std::uint8_t*>(data), size > 0 ? static_cast<std::size_t>(size) : 0,
                           m_tags.multiBand);
}

int CMXF_Mjpeg_Encoder::GetSrcHeight(const void* data, int size) {
  return MjpegPictureHeight(static_cast<const std::uint8_t*>(data), size > 0 ? static_cast<std::size_t>(size) : 0,
                            m_tags.multiBand);
}

// Gives -1 while there is no writer, that is before the first picture has opened one and after
// Close.
int CMXF_Mjpeg_Encoder::SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) {
  return m_pWriter ? m_pWriter->QueueAncillaryData(samples) : -1;
}

// Picks the target size from the configured class or, in automatic mode, from the source. The
// branches are tried from large to small, and automatic mode relies on that order: a source of
// 1080 rows would also pass the test for 700. Sizes are set before the base class is called, and
// what depends on its results comes after.
int CMXF_Mjpeg_Encoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  const int c = m_cfg.resolutionClass;
  const int V = m_nSrcVideoSystem;
  const bool avid = m_tags.targetFormat == kMjpegOPAtom;
  const int configuredWidth = m_cfg.targetResWidth;
  // Whole multiples of 64: a configured 1440 becomes 1472, while 1920 and 1280 stay as they are.
  const auto roundUp64 = [](int w) { return (w + 63) / 64 * 64; };
  bool hd = false;
  m_nTargetResClass = c;
  m_nDisplayHeight = 0;
  if (c == kRes1080i || (c == kResAuto && srcHeight >= 1080) || (c == kResHDBySource && !m_bSrcProgressive)) {
    m_nTargetResClass = kRes1080i;
    // Coded rows and visible rows are kept apart: 1088 is a multiple of 16, 1080 is not.
    m_nTargetHeight = 1088;
    m_nDisplayHeight = 1080;
    m_nTargetWidth = roundUp64(configuredWidth >= 960 && configuredWidth <= 1920 ? configuredWidth : 1920);
    m_nTargetAspect = 3;
    hd = true;
  } else if (c == kRes720p || (c == kResAuto && srcHeight >= 700) || (c == kResHDBySource && m_bSrcProgressive)) {
    m_nTargetResClass = kRes720p;
    m_nTargetHeight = m_nDisplayHeight = 720;
    m_nTargetWidth = roundUp64(configuredWidth >= 640 && configuredWidth <= 1280 ? configuredWidth : 1280);
    m_nTargetAspect = 3;
    hd = true;
  } else if (c == kResSD || (c == kResAuto && srcWidth > 368)) {
    // Automatic mode comes here for sources wider than 368, the width of the low resolution
    // target; anything narrower falls through to that one.
    m_nTargetResClass = kResSD;
    const bool fifty = V == 3 || V == 6;
    // OPAtom codes 592 rows in the 50 field systems, 16 more than are shown; m_nAvidExtraLines
    // below takes up the difference.
    m_nTargetHeight = fifty ? (avid ? 592 : 576) : 496;
    m_nDisplayHeight = fifty ? 576 : 480;
    m_nTargetWidth = 720;
  } else if (c == kResLow && avid) {
    // Maps systems 5 and up onto a lower one by subtracting 3, so 6 becomes 3 and 7 becomes 4.
    // This branch has to stand before the general low resolution one, which would otherwise catch
    // the same class.
    const int t = V >= 5 ? V - 3 : V;
    m_nTargetVideoSystem = t;
    // Unlike the branches above, this one sets height and width only if the configuration didn't.
    if (m_cfg.targetResHeight <= 0) m_nTargetHeight = t == 3 ? 296 : 248;
    m_nDisplayHeight = t == 3 ? 288 : 243;
    if (m_cfg.targetResWidth <= 0) m_nTargetWidth = 352;
    if (m_cfg.videoRate == 0 || m_cfg.videoRate >= 30000000) m_cfg.videoRate = 2880000;
  } else if (c == kResAuto || c == kResLow) {
    m_nTargetResClass = kResLow;
    const bool fifty = V == 3 || V == 6;
    m_nTargetHeight = fifty ? 288 : 248;
    m_nDisplayHeight = fifty ? 288 : 240;
    m_nTargetWidth = 368;
  }
  if (const int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels); rc != 0) return rc;
  // Still zero when none of the branches applied; the coded height from the base class then counts
  // as visible in full.
  if (m_nDisplayHeight == 0) m_nDisplayHeight = m_nTargetHeight;
  m_nAvidExtraLines = avid ? m_nTargetHeight - m_nDisplayHeight : 0;
  m_nTargetChroma = 2;
  // Interlaced pictures are requested in the other layout because AddFrame takes the two fields as
  // consecutive halves of the buffer.
  m_nTargetFourCC = m_bTargetProgressive ? fourcc::YUY2 : fourcc::YU2F;
  // Four-band coding is kept for the two HD sizes only. It has to be cleared before the variant is
  // chosen below, and InitWriter and the codec flags read the cleared value too.
  if (!hd) m_tags.multiBand = false;
  if (m_tags.targetFormat == kMjpegQuickTime || avid) m_nCodecVariant = VrkJpeg::kFormatJpegHuffman;
  else m_nCodecVariant = m_tags.multiBand ? VrkJpeg::kFormatFourBand : VrkJpeg::kFormatJpeg;
  return 0;
}

// Creates the writer, describes the clip, then configures and opens the writer, in that order: the
// writer itself maps the channel count and names the file format that go into the description.
// Returns 0, or the error code with which InitFrameFormat stops.
int CMXF_Mjpeg_Encoder::InitWriter() {
  const std::string& path = m_sTargetPath;
  m_clipInfo = VrkMXFInfoEx();
  const bool withMetadata = !m_sClipMetadataXml.empty();
  if (withMetadata && !m_clipInfo.LoadFromVrkMetadatasXMLString(m_sClipMetadataXml))
    LOG4CXX_WARN(EncoderLog(), "MJPEGEncoder: the clip metadata could not be read; the clip information starts empty");
  const bool lowRes = m_nTargetResClass == kResLow;
  const int codec = m_tags.multiBand ? 2 : 1;
  // Whole megabits, rounded down: 2880000 is reported as 2.
  const int mbits = m_nVideoRate / 1000000;
  m_clipInfo.m_nVideoCodec = qvn::media::OvxVideoCodecOf(codec);
  m_clipInfo.m_nVideoBitrate = mbits;
  m_clipInfo.m_nProgressive = m_bTargetProgressive ? 1 : 0;
  m_clipInfo.m_nLowResolution = lowRes ? 1 : 0;

  const std::size_t dot = path.rfind('.');
  // Needs the lower case scheme and a path that ends in exactly ".CLP". The plain ftp test below
  // ignores case and accepts any ending.
  const bool ovx = path.rfind("ftp://", 0) == 0 && dot != std::string::npos && path.compare(dot, std::string::npos, ".CLP") == 0;
  if (ovx && (m_nVideoRate == 16800000 || m_nVideoRate == 2880000)) {
    ReportError(VrkCommon::EncodersError(107, "Ovx DOES NOT SUPPORT Current Bitrate for MJPEG"));
    return 120;
  }
  const bool ftp = strncasecmp(path.c_str(), "ftp://", 6) == 0;
  // The order decides: an FTP path ending in .CLP overrides the configured format, QuickTime and
  // OPAtom come next whatever the path, and only then does an FTP address separate the two
  // remaining writers.
  if (ovx) {
    m_pWriter = std::make_unique<BaseMjpegVrkWriter<COvxFtpFormatWriter>>(&m_clipInfo, &m_cfg.clipMetadata,
                                                                          COvxFtpFormatWriter::ClientFactory{});
  } else if (m_tags.targetFormat == kMjpegQuickTime) {
    std::uint8_t flags = 0;
    if (m_tags.audioBits == 24) flags |= kQT24BitAudio;
    if (m_cfg.audioEndianness == 0) flags |= kQTLittleEndianAudio;
    m_pWriter = std::make_unique<CQTJPEGWriter>(flags);
  } else if (m_tags.targetFormat == kMjpegOPAtom) {
    // Audio is written with 24 bits only if exactly 24 was configured; other values give 16.
    m_pWriter = std::make_unique<CAvidOPAtomWriter>(qvn::media::OvxVideoCodec::kMjpeg, 1, m_tags.audioBits == 24 ? 24 : 16, false);
  } else if (!ftp) {
    m_pWriter = std::make_unique<BaseMjpegVrkWriter<CVrkMxfFormatWriter>>(&m_clipInfo, &m_cfg.clipMetadata,
                                                                          m_tags.blocks8MB);
  } else {
    m_pWriter = std::make_unique<BaseMjpegVrkWriter<COvxFtpFormatWriter>>(&m_clipInfo, &m_cfg.clipMetadata,
                                                                          COvxFtpFormatWriter::ClientFactory{});
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "FAILED to create JPEGWriter ..."));
    return 120;
  }
  m_pWriter->SetReportHandler(m_pReportHandler);
  const std::string writerCfg = BuildWriterConfig(m_tags.externalPath, m_tags.externalRef);

  m_clipInfo.SetVideoSystem(m_nTargetVideoSystem);
  m_clipInfo.m_nAspectRatio = m_nTargetAspect == 3 ? 3 : 2;
  // Standard definition gives 2 for system 3 and 1 otherwise, then the class overrides it: 4 for
  // 1080, 3 for 720 and 5 for low resolution.
  int resolution = m_nTargetVideoSystem == 3 ? 2 : 1;
  if (m_nTargetResClass == kRes1080i) resolution = 4;
  else if (m_nTargetResClass == kRes720p) resolution = 3;
  else if (lowRes) resolution = 5;
  m_clipInfo.m_nVideoStandard = resolution;

  m_nWriterChannels = m_pWriter->MapAudioChannelCount(m_nTargetAudioChannels);
  // AddFrame passes at most 16 channel pointers, so the description must not promise more.
  if (m_nWriterChannels > 16) m_nWriterChannels = 16;
  m_clipInfo.SetAudioChannels(m_nWriterChannels, true);
  // The name the job gives the clip (its file as the request names it), else the target.
  if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = path;
  m_clipInfo.m_nFileFormatHiRes = m_pWriter->GetFileFormat();
  m_clipInfo.m_nAudioType = 1;

  ReportStatus(9, lowRes ? 1 : 0);
  ReportStatus(23, codec);
  ReportStatus(3, 1);
  ReportStatus(24, mbits);
  ReportStatus(12, resolution);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);

  // Generated only now that the clip information is filled in, so the text includes the codec,
  // size and channels set above. Without metadata from the job the writer gets a null pointer
  // instead of a made-up document.
  const std::string metadata = withMetadata ? VrkMXFInfoEx::GetMetadataXmlString(m_clipInfo, "", 0) : std::string();
  if (withMetadata) m_sClipMetadataXml = metadata;
  m_pWriter->ConfigWriter(writerCfg.c_str(), withMetadata ? metadata.c_str() : nullptr);
  if (m_pWriter->Open(path) != 0) {
    ReportError(VrkCommon::EncodersError(4, "Failed to Open JPEG Target !"));
    return 4;
  }
  return 0;
}

// InitFrameFormat casts the source parameters back to this type to set the codec variant; with
// another type that step is skipped.
std::shared_ptr<zok::IVideoParameters> CMXF_Mjpeg_Encoder::NewSourceVideoParameters() const {
  return std::make_shared<zok::MJPEGVideoParameters>();
}

// One-time setup on the first picture. Each step uses results of the one before: the target needs
// the source system, the writer needs the target size and rate. Once a target size is set, the
// frame calls don't come back here, so after a failure that released the writer they return 120.
int CMXF_Mjpeg_Encoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  m_nFieldCounter = 0;
  if (const int rc = SetupSrcFormat(scanMode, width, height); rc != 0) return rc;
  if (const int rc = SetupTargetFormat(width, height, channels); rc != 0) return rc;
  if (const int rc = InitWriter(); rc != 0) return rc;
  WriterInit init;
  init.startTimecode = m_targetStartTC;
  // A negative duration would turn into a huge length in the unsigned field, so it becomes 0.
  init.length = static_cast<std::uint32_t>(std::max(m_nTargetDuration, 0));
  init.videoSystem = static_cast<std::uint8_t>(m_nTargetVideoSystem);
  init.bitRate = m_nVideoRate;
  init.aspectRatio = static_cast<std::uint8_t>(m_nTargetAspect);
  init.height = m_nTargetHeight;
  init.width = m_nTargetWidth;
  init.audioChannels = m_nTargetAudioChannels;
  init.stereo = m_bStereo;
  init.progressive = m_bTargetProgressive;
  init.keepClosedCaptions = m_bKeepClosedCaptions;
  init.codecFlags = (m_tags.multiBand ? 4u : 0u) | (m_nTargetResClass == kResLow ? 1u : 0u);
  // Starts as a failure, so an exception from the writer takes the same path as an error code.
  int initialized = -1;
  try {
    initialized = m_pWriter->Initialize(init);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), "MJPEGEncoder: writer initialisation: " << e.what());
  }
  if (initialized != 0) {
    ReportError(VrkCommon::EncodersError(4, "JPEGWriter::Initialized FAILED !"));
    m_pWriter.reset();
    return 4;
  }
  m_pWriter->HandClipMarks(m_clipInfo);
  if (m_nVideoRate < 0) {
    m_nBudget = 0;
  } else {
    // Bytes per coded field: 30000000 bits per second at 50 fields is 30000000 / 400 = 75000.
    m_nBudget = static_cast<std::int32_t>(m_nVideoRate / (PicturesPerSecond(m_nTargetVideoSystem) * 8));
    // A progressive picture in systems up to 5 takes the place of two fields and gets both shares,
    // 150000 in the example above. For higher systems the rate already counts whole pictures.
    if (m_bTargetProgressive && m_nTargetVideoSystem <= 5) m_nBudget *= 2;
  }
  // The source description names the M-JPEG variant (131 leaves it unset).
  if (m_nCodecVariant == VrkJpeg::kFormatJpeg || m_nCodecVariant == VrkJpeg::kFormatFourBand)
    if (const auto mjpeg = std::dynamic_pointer_cast<zok::MJPEGVideoParameters>(m_srcVideoParams))
      mjpeg->SetMjpegCodec(static_cast<zok::MJPEGVideoParameters::MJPEGCodecVariant>(m_nCodecVariant));
  ReportStatus(27, 1);
  return 0;
}

int CMXF_Mjpeg_Encoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC,
                                 float** audio, int samples, int channels) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (!data || width <= 0 || height <= 0) {
    ReportError(VrkCommon::EncodersError(117, "NO Input Video Frame !!"));
    return 117;
  }
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (const int rc = InitFrameFormat(channels, width, height, 0); rc != 0) return rc;
  }
  if (!m_pWriter) return 120;
  // Drops one picture, the first, when the start is odd. The setup has already run by then, and
  // the dropped picture isn't counted as a source frame.
  if (m_bOddStart) {
    m_bOddStart = false;
    return 0;
  }
  // The conversion can yield up to two pictures for one input, and unused slots stay null.
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  const int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks,
                                   TopOffset(), KeepFlag());
  // The converter kept the picture for later, so it counts as read although nothing is written
  // yet.
  if (rc == kFrameHeld) {
    ++m_nSrcFrameCount;
    return 0;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "MjpegEncoder: FAILED to convert frame !"));
    return rc;
  }
  const int g = m_bTargetProgressive ? 1 : 2;
  // Two bytes per pixel: a 1920 by 1088 interlaced picture has 2088960 bytes per field, and a
  // progressive one is coded whole with twice that.
  const std::size_t fieldBytes = static_cast<std::size_t>(m_nTargetHeight) * static_cast<std::size_t>(m_nTargetWidth) * 2 / g;
  const std::size_t line = static_cast<std::size_t>(m_nTargetWidth) * 2;
  int result = 0;
  for (int p = 0; p < 2; ++p) {
    if (!pictures[p]) continue;
    const AudioChunk none;
    const AudioChunk& chunk = p < static_cast<int>(chunks.size()) ? chunks[static_cast<std::size_t>(p)] : none;
    for (int f = 0; f < g; ++f) {
      const std::uint8_t* field = pictures[p] + static_cast<std::size_t>(f) * fieldBytes;
      // For system 4 below 720 rows the first field moves up by one line. The size check keeps the
      // subtraction below from wrapping around, and the last line keeps its content, so it then
      // appears twice.
      if (!m_bTargetProgressive && m_nTargetVideoSystem == 4 && m_nDisplayHeight < 720 && f == 0 && fieldBytes > line) {
        // Moved in a copy: the picture may be the host's.
        m_fieldCopy.assign(field, field + fieldBytes);
        std::memmove(m_fieldCopy.data(), m_fieldCopy.data() + line, fieldBytes - line);
        field = m_fieldCopy.data();
      }
      VrkJpeg::Picture in{VrkJpeg::kFormatYuv422, static_cast<std::int32_t>(fieldBytes), m_nTargetWidth,
                          m_nTargetHeight / g, 2, 0};
      // The size goes in as the room in the buffer and comes out as the bytes used, which is why
      // it is set up anew before each attempt.
      VrkJpeg::Picture out{m_nCodecVariant, m_nOutputSize, 0, 0, 0, 0};
      std::uint32_t status = m_coder.EncodePicture(field, &in, &out, m_pOutput, m_nBudget);
      // Grows the buffer step by step until the field fits or GrowOutput refuses; each pass codes
      // the field from the start.
      while (status == VrkJpeg::kTooSmall && GrowOutput()) {
        out = VrkJpeg::Picture{m_nCodecVariant, m_nOutputSize, 0, 0, 0, 0};
        status = m_coder.EncodePicture(field, &in, &out, m_pOutput, m_nBudget);
      }
      // Too large for the largest buffer: coded again at lower qualities.
      if (status == VrkJpeg::kTooSmall) {
        const int quality = m_coder.Quality();
        out = VrkJpeg::Picture{m_nCodecVariant, m_nOutputSize, 0, 0, 0, 0};
        status = m_coder.EncodePicture(field, &in, &out, m_pOutput, m_nBudget, true);
        if (status == 0)
          LOG4CXX_WARN(EncoderLog(), "field of " << out.size << " bytes at quality " << m_coder.Quality()
                                                 << ": it did not fit " << m_nOutputSize << " bytes at "
                                                 << quality);
      }
      if (status != 0) {
        LOG4CXX_ERROR(EncoderLog(), "Video Encoding FAILED [ " << static_cast<int>(status) << " ] !");
        ReportError(VrkCommon::EncodersError(static_cast<int>(status), "JPEG Video Encoding FAILED"));
        result = static_cast<int>(status);
        // Leaves only the loop over fields: the counters below still advance and a second picture
        // is still tried, with the error kept as the result.
        break;
      }
      const int n = chunk.samples;
      float* pointers[16] = {};
      // Limited by what the chunk holds, what the target wants and the 16 entries of the pointer
      // array.
      const int count = std::min({static_cast<int>(chunk.channels.size()), m_nTargetAudioChannels, 16});
      for (int ch = 0; ch < count; ++ch) {
        float* base = chunk.channels[static_cast<std::size_t>(ch)];
        // Each field takes half of the picture's samples: with 1920, the second field starts at
        // sample 960. A channel without data stays null rather than becoming an offset from null.
        pointers[ch] = base ? base + (f == 1 ? n / 2 : 0) : nullptr;
      }
      if (m_pWriter->WriteVideoFrame(m_pOutput, static_cast<std::uint32_t>(out.size), count ? pointers : nullptr,
                                     static_cast<std::uint32_t>(n / g), static_cast<std::uint32_t>(count)) != 0) {
        result = 105;
        LOG4CXX_ERROR(EncoderLog(), "JPEGWriter::AddField FAILED [ 105 ] !");
        ReportError(VrkCommon::EncodersError(105, "JPEGWriter::AddField FAILED"));
      }
    }
    ++m_nTargetFrameCount;
    m_nFieldCounter += g;
  }
  ++m_nSrcFrameCount;
  return result;
}

// Writes data that is already JPEG coded, without touching its content; the setup takes width and
// height from the data itself.
int CMXF_Mjpeg_Encoder::WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (const int rc = InitFrameFormat(channels, GetSrcWidth(data, size), GetSrcHeight(data, size), 0); rc != 0)
      return rc;
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "CMXF_Mjpeg_Encoder::WriteFrame - Writer NOT Created !!"));
    return 120;
  }
  int result = 0;
  // Missing data is rejected before the writer is called, and negative sample or channel counts
  // become 0 before the unsigned conversion.
  if (!data || size <= 0 ||
      m_pWriter->WriteVideoFrame(data, static_cast<std::uint32_t>(size), audio, static_cast<std::uint32_t>(std::max(samples, 0)),
                                 static_cast<std::uint32_t>(std::max(channels, 0))) != 0) {
    ReportError(VrkCommon::EncodersError(105, "FAILED to write JPEG Video Frame !"));
    result = 105;
  }
  // One call counts as one field, including a call that failed.
  ++m_nFieldCounter;
  return result;
}

int CMXF_Mjpeg_Encoder::Close(int mode) {
  LOG4CXX_INFO(EncoderLog(), "MJPEGEncoder::Close()");
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_pWriter) {
    // A low resolution progressive target counted one per picture, so the reported number is
    // doubled to give fields.
    const bool doubled = m_bTargetProgressive && m_nTargetResClass == kResLow;
    ReportStatus(25, doubled ? 2 * m_nFieldCounter : m_nFieldCounter);
    ReportStatus(8, 0);
    if (mode != 0) m_pWriter->ForceCloseWriter();
    else m_pWriter->CloseWriter();
    // Makes a second Close do nothing and return 0, and leaves the destructor nothing to close.
    m_pWriter.reset();
  }
  return 0;
}

}  // namespace VrkEncoder

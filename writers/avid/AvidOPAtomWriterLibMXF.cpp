/*
 * Writes a clip as Avid OP-Atom MXF files, one per picture or audio track, through an mxftk clip
 * writer. Open stores the path, which Initialize needs; ConfigWriter must precede Initialize if
 * its UMIDs and names are to reach the packages. Initialize picks the essence kind, describes the
 * tape, file and material packages in m_defs and creates m_clip. WriteVideoFrame sends the picture
 * down its codec's path, converts the float audio to PCM and at intervals reports the growing
 * clip. The sample counts in m_desc pace those reports and give the final duration, which
 * CloseWriter, also run by the destructor, uses when it completes the clip.
 */
#include "writers/avid/AvidOPAtomWriterLibMXF.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/mxftk/writer/MxfWriter.h"
#include "platform/paths/paths.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "writers/avid/common/Umid.h"
#include "writers/avid/common/Vc3Rates.h"
#include "mediavocab/codec/MediaCodes.h"

namespace {

namespace mx = qvn::platform::mxftk::avid;
using mx::EssenceKind;

log4cxx::LoggerPtr Log() {
  static log4cxx::LoggerPtr l = log4cxx::Logger::getLogger("quorvane.writers.avid.libmxf");
  return l;
}

using qvn::media::OvxVideoCodec;

// The codec the writer works by: MPEG-2 intra as IMX, each DVCPRO HD and
// AVC-Intra as its interlaced variant until the video system picks the scan;
// kNotSet (audio only) for a codec it does not write.
OvxVideoCodec NormaliseCodec(OvxVideoCodec type) {
  switch (type) {
    case OvxVideoCodec::kMjpeg: case OvxVideoCodec::kDnxhd: case OvxVideoCodec::kDvcPro50: case OvxVideoCodec::kDv: case OvxVideoCodec::kDvcPro: case OvxVideoCodec::kXdcamHd: return type;
    case OvxVideoCodec::kMpeg2Intra: case OvxVideoCodec::kImx: return OvxVideoCodec::kImx;
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: return OvxVideoCodec::kDvcProHdI;
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: return OvxVideoCodec::kAvcIntra100I;
    case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I: return OvxVideoCodec::kAvcIntra50I;
    default: return OvxVideoCodec::kNotSet;
  }
}

std::u16string Utf16Of(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// At most 31 characters of a wide text.
std::u16string Cut31(const std::wstring& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size() && i < 31; ++i) out.push_back(static_cast<char16_t>(s[i]));
  return out;
}

// TEXT is read and written: a missing or unparsable value is replaced by the text of the new UMID,
// so the caller's copy agrees with what goes into the MXF packages and can be reported later. A
// value that parses is left as it was.
mx::Umid UmidOrFresh(std::optional<std::string>& text, const char* what) {
  if (text) {
    if (const auto u = qvn::avid::ParseUmid(*text)) return *u;
    LOG4CXX_WARN(Log(), "The configured " << what << " UMID [" << *text << "] does not parse; a new one is made");
  }
  const mx::Umid u = qvn::avid::GetUniqueUmid();
  text = qvn::avid::FormatUmid(u);
  return u;
}

// The M-JPEG 10:1 field header: SOI, APP0 "AVI1", the "AVID" comment, DRI.
void MjpegFieldHeader(uint8_t out[89], bool ntsc) {
  // The zeroed buffer supplies the padding between segments. Their offsets follow from the JPEG
  // lengths: APP0 starts at 2 and is 2 + 16 bytes, so the comment is at 20; its length 0x3D is 61,
  // so DRI is at 20 + 2 + 61 = 83 and ends at 89, the full size.
  std::memset(out, 0, 89);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1'};
  std::memcpy(out, head, sizeof head);
  uint8_t* c = out + 20;
  const uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x3D, 'A', 'V', 'I', 'D', 0x11, 0, 0, 0, 0, 0, 0, 0x4B};
  std::memcpy(c, comment, sizeof comment);
  // This is byte 36 of the header, the first one after the fixed part of the comment, and the only
  // byte that depends on the video system.
  c[sizeof comment] = ntsc ? 0x01 : 0x02;
  const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
  std::memcpy(out + 83, dri, sizeof dri);
}

// Gives the bytes of one field, or of the whole frame when fieldsPerFrame is 1. An unlisted id,
// 1242 among them, is taken as two fields of 303104 bytes. WriteVideo uses the size only in the
// two-field case, to tell a single field from a complete frame.
uint32_t DnxhdFieldSize(uint32_t id, int& fieldsPerFrame) {
  switch (id) {
    case 1235: case 1238: fieldsPerFrame = 1; return 917504;
    case 1237: fieldsPerFrame = 1; return 606208;
    case 1252: fieldsPerFrame = 1; return 303104;
    case 1241: case 1243: fieldsPerFrame = 2; return 458752;
    case 1250: case 1251: fieldsPerFrame = 1; return 458752;
    default: fieldsPerFrame = 2; return 303104;
  }
}

}  // namespace

// The bit depth is taken as given here; InitializeClip refuses anything but 16 or 24 before a file
// is made.
CAvidOPAtomWriterLibMXF::CAvidOPAtomWriterLibMXF(OvxVideoCodec videoCodec, int32_t audioCodec, int32_t audioBits)
    : CVrkFormatWriter(VrkCommon::kFileFormatMxfOpAtomAvid) {
  m_desc.videoCodec = NormaliseCodec(videoCodec);
  m_desc.audioCodec = audioCodec;
  m_desc.audioBitsPerSample = static_cast<uint16_t>(audioBits);
}

CAvidOPAtomWriterLibMXF::~CAvidOPAtomWriterLibMXF() { CloseWriter(); }

// Replaces the library's whole comment set with the one in m_desc, so it can be called again after
// a change without leaving duplicates. Without package definitions it does nothing; InitializeClip
// calls it once they exist. A comment the library refuses is logged and skipped.
void CAvidOPAtomWriterLibMXF::HandCommentsToLibrary(const char* failureText) {
  if (!m_defs) return;
  m_defs->ClearUserComments();
  for (const auto& [name, value] : m_desc.userComments.comments) {
    if (!m_defs->AddUserComment(Cut31(name), Cut31(value))) LOG4CXX_INFO(Log(), failureText);
  }
}

void CAvidOPAtomWriterLibMXF::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  CVrkFormatWriter::ConfigWriter(writerConfig, clipMetadata);
  // Emptied first so that a second call does not pile new comments on those of the first.
  m_desc.userComments.comments.clear();
  ExtractClipMetadataComments(m_sClipMetadata.c_str(), m_desc.userComments);
  // With a clip already under way the new comments go to its definitions at once, and
  // m_commentsChanged makes CloseWriter pass those definitions to Complete.
  if (m_defs) {
    HandCommentsToLibrary("Failed to add User Comments (continue anyway)");
    m_commentsChanged = true;
  }
  AvidOPAtomWriterCommon::ReadWriterConfig(writerConfig, m_sClipMetadata.c_str(), m_desc.config);
  // Has to follow ReadWriterConfig, since the XPath and the configured tape name it works from are
  // read there.
  m_desc.tapeName = AvidOPAtomWriterCommon::computeTapeName(m_sClipMetadata.c_str(), m_desc.config.tapeNameXPath,
                                                            m_desc.config.tapeName);
  AvidOPAtomWriterCommon::InitProjectName(m_desc.config.projectName);
}

// The UMIDs are copied from the configuration at each call because Initialize may have filled them
// in since. Before that, one that was not configured is reported as empty text.
std::string CAvidOPAtomWriterLibMXF::GetWriterInfoXml() {
  m_desc.tapeUmid = m_desc.config.tapeUmid.value_or("");
  m_desc.materialUmid = m_desc.config.materialUmid.value_or("");
  return AvidOPAtomWriterCommon::BuildWriterInfoXml(m_desc);
}

// Only remembers the name. The track files' names are derived from it in InitializeClip, which
// fails on an empty path.
int CAvidOPAtomWriterLibMXF::Open(const std::string& path) {
  m_path = path;
  return 0;
}

// One range serves picture and sound: in 100 and out 250 give an origin of 100 and a duration of
// 150, so OUT itself is not counted. CloseWriter shortens the duration if less was written.
void CAvidOPAtomWriterLibMXF::SetInOut(uint32_t in, uint32_t out) {
  m_desc.audioShortOrigin = m_desc.videoShortOrigin = static_cast<int32_t>(in);
  m_desc.videoShortDuration = m_desc.audioShortDuration = static_cast<int32_t>(out - in);
}

void CAvidOPAtomWriterLibMXF::SetDuration(uint32_t length) {
  m_desc.videoShortDuration = m_desc.audioShortDuration = static_cast<int32_t>(length);
}

// Logs and reports a setup failure, then returns -1 so that callers can return its result
// directly. The two texts are separate because the log may carry details the report leaves out.
int CAvidOPAtomWriterLibMXF::FailInit(const std::string& report, const std::string& log) {
  LOG4CXX_ERROR(Log(), log);
  if (m_pReportHandler)
    m_pReportHandler->Report(VrkCommon::kError, "CAvidOPAtomWriterLibMXF::Initialize : " + report, -1);
  return -1;
}

// With ABORT the clip is dropped, so later WriteVideoFrame calls fail as not initialized and
// m_aborted selects the message CloseWriter reports. Without it the frame is refused but the clip
// stays open for the next one. INFO lowers the log level only; the report is an error either way.
int CAvidOPAtomWriterLibMXF::FailWrite(const std::string& report, const std::string& log, bool abort, bool info) {
  if (info) LOG4CXX_INFO(Log(), log);
  else LOG4CXX_ERROR(Log(), log);
  if (m_pReportHandler)
    m_pReportHandler->Report(VrkCommon::kError, "CAvidOPAtomWriterLibMXF::WriteVideoFrame : " + report, -1);
  if (abort && m_clip) {
    m_clip->Abort();
    m_clip.reset();
    m_aborted = true;
  }
  return -1;
}

// Derives a track's file name by swapping the four-character track mark in the path:
// "clip_V01.mxf" becomes "clip_A02.mxf" for audio track 2. A path without a mark loses its
// extension and gets "_V01.mxf" first, so "clip.mov" leads to the same name.
std::string CAvidOPAtomWriterLibMXF::TrackFileName(bool picture, uint32_t number) const {
  std::string name = m_path;
  size_t at = name.rfind("_V01");
  if (at == std::string::npos) at = name.rfind("_A01");
  if (at == std::string::npos) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a directory, as in "/a.b/clip", and must not cut the
    // path there.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    at = name.size();
    name += "_V01.mxf";
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, picture ? "_V%02u" : "_A%02u", number);
  // Replacing exactly four characters works because the number is printed with two digits;
  // InitializeClip allows at most 16 audio tracks.
  name.replace(at, 4, suffix);
  return name;
}

// Turns a FormatWriterError thrown during setup into a report and a return code. Ordinary failures
// come back from InitializeClip as -1, already reported by FailInit.
int CAvidOPAtomWriterLibMXF::Initialize(const WriterInit& init) {
  try {
    return InitializeClip(init);
  } catch (const VrkCommon::FormatWriterError& e) {
    LOG4CXX_ERROR(Log(), e.GetText());
    if (m_pReportHandler) m_pReportHandler->ReportError(e);
    return e.GetCode();
  }
}

// Runs from checks to creation: arguments, rate, essence kind and track list first, then the
// package definitions, and the clip writer last, because it is built from all of them.
int CAvidOPAtomWriterLibMXF::InitializeClip(const WriterInit& init) {
  ReportWriterInit(init);
  m_desc.init = init;
  m_rate = {25, 1};
  m_family25 = true;
  m_wide = false;
  m_start = 0;
  m_gopStart = 0;
  const OvxVideoCodec type = m_desc.videoCodec;
  if (type == OvxVideoCodec::kNotSet) LOG4CXX_WARN(Log(), "Undefined video ! Assuming audio only OPAtom...");
  if (m_path.empty()) return FailInit("Invalid destination file name", "Invalid destination file name");
  if (init.audioChannels < 0 || init.audioChannels > 16) return FailInit("Invalid audio count", "Invalid audio count");
  if (m_desc.audioBitsPerSample != 16 && m_desc.audioBitsPerSample != 24)
    return FailInit("Invalid audio bits per sample",
                    "Invalid audio bits per sample " + std::to_string(m_desc.audioBitsPerSample));
  m_audioCount = init.audioChannels;
  m_trackCount = (type != OvxVideoCodec::kNotSet ? 1 : 0) + m_audioCount;
  m_wide = init.aspectRatio == 3;
  if (init.startTimecode.IsValid()) m_start = init.startTimecode.GetFrameCount();
  const int vs = init.videoSystem;
  // Rates are kept as exact fractions: 27000000/1126125 is about 23.976 and 27000000/1125000 is
  // 24. A system not listed keeps the 25/1 set above.
  switch (vs) {
    case 1: m_rate = {27000000, 1126125}; m_family25 = false; break;
    case 2: m_rate = {27000000, 1125000}; m_family25 = false; break;
    case 4: m_rate = {30000, 1001}; m_family25 = false; break;
    case 5: m_rate = {30, 1}; break;
    case 6: m_rate = {50, 1}; break;
    case 7: m_rate = {60000, 1001}; m_family25 = false; break;
    case 8: m_rate = {60, 1}; break;
    default: break;
  }
  // The number of frames in 180 seconds: 4500 at 25/1 and 5394 at 30000/1001. The 64-bit cast is
  // needed because 27000000 * 180 exceeds 32 bits.
  m_checkInInterval = static_cast<int64_t>(m_rate.num) * 180 / m_rate.den;
  // Work buffers grow to what a frame needs when it is written.
  m_video.clear();
  m_pcm.clear();
  if (init.height >= 1080 && init.progressive)
    throw VrkCommon::FormatWriterError(11, "1080p is not supported in Avid MXF OPAtom");

  m_tracks.clear();
  mx::EssenceDetails video;
  const bool ntsc = vs == 4 || vs == 5;
  video.system525 = ntsc || vs == 1 || vs == 2 || vs == 7 || vs == 8;
  bool aspectFromCode = false;
  EssenceKind kind = EssenceKind::kPcm;
  const bool p720 = vs >= 6 && vs <= 8;
  switch (type) {
    case OvxVideoCodec::kNotSet: break;
    case OvxVideoCodec::kImx:
      // The bit rate must match one of the three exactly; a value in between is refused, not
      // rounded.
      if (init.bitRate == 30000000) kind = EssenceKind::kImx30;
      else if (init.bitRate == 40000000) kind = EssenceKind::kImx40;
      else if (init.bitRate == 50000000) kind = EssenceKind::kImx50;
      else return FailInit("Unsupported IMX Bitrate", "Unsupported IMX Bitrate " + std::to_string(init.bitRate));
      m_layout = m_family25 ? 2 : 1;
      aspectFromCode = true;
      {
        const bool pal = vs == 3 || vs == 6;
        const int mbit = init.bitRate / 1000000;
        // The fixed frame size for this rate and system, for example 200704 bytes at 40 Mbit in
        // system 3. WriteVideo pads shorter frames to it, and the library is given the same number
        // just below, so the two have to stay equal.
        m_imxFrameSize = mbit == 30 ? (pal ? 151552 : 126976) : mbit == 40 ? (pal ? 200704 : 167936) : (pal ? 253952 : 208896);
        video.imxFrameSize = m_imxFrameSize;
      }
      break;
    case OvxVideoCodec::kDnxhd: {
      const bool is720 = init.width <= 1280;
      const bool higher = qvn::avid::IsDnxhdHigherRate(init.bitRate);
      // The ten-bit flag counts only at the higher bit rate. At 1280 wide the higher rate gives
      // 1250 with the flag and 1251 without, while the lower rate gives 1252 in both cases.
      const bool tenBit = (init.codecFlags & 0x100) && higher;
      kind = is720 ? EssenceKind::kDnxhd720p : EssenceKind::kDnxhd1080i;
      video.dnxhdCompressionId = tenBit ? (is720 ? 1250 : 1241) : higher ? (is720 ? 1251 : 1243) : (is720 ? 1252 : 1242);
      m_layout = is720 ? 3 : 4;
      break;
    }
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI:
      if (vs == 6) kind = EssenceKind::kDvcproHd720p50;
      else if (vs == 7 || vs == 8) kind = EssenceKind::kDvcproHd720p60;
      else if (vs == 4 || vs == 5) kind = EssenceKind::kDvcproHd1080i60;
      else kind = EssenceKind::kDvcproHd1080i50;
      m_layout = p720 ? 3 : 4;
      // Here the provisional interlaced codec is settled: systems 6 to 8 make it progressive.
      // WriteVideo and the writer info read the settled value.
      m_desc.videoCodec = p720 ? OvxVideoCodec::kDvcProHdP : OvxVideoCodec::kDvcProHdI;
      break;
    case OvxVideoCodec::kDvcPro50: kind = EssenceKind::kDvcpro50; m_layout = ntsc ? 1 : 2; aspectFromCode = true; break;
    case OvxVideoCodec::kDvcPro: kind = EssenceKind::kDvcpro25; m_layout = ntsc ? 1 : 2; aspectFromCode = true; break;
    case OvxVideoCodec::kDv: kind = EssenceKind::kIecDv25; m_layout = ntsc ? 1 : 2; aspectFromCode = true; break;
    case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kAvcIntra50I: {
      const bool hundred = type == OvxVideoCodec::kAvcIntra100I;
      if (vs == 6) kind = hundred ? EssenceKind::kAvcIntra100_720p50 : EssenceKind::kAvcIntra50_720p50;
      else if (vs == 7 || vs == 8) kind = hundred ? EssenceKind::kAvcIntra100_720p60 : EssenceKind::kAvcIntra50_720p60;
      else if (vs == 4 || vs == 5) kind = hundred ? EssenceKind::kAvcIntra100_1080i60 : EssenceKind::kAvcIntra50_1080i60;
      else kind = hundred ? EssenceKind::kAvcIntra100_1080i50 : EssenceKind::kAvcIntra50_1080i50;
      m_layout = p720 ? 3 : 4;
      if (p720) m_desc.videoCodec = hundred ? OvxVideoCodec::kAvcIntra100P : OvxVideoCodec::kAvcIntra50P;
      break;
    }
    case OvxVideoCodec::kMjpeg:
      // 752 x 592 is the largest picture accepted. The width limit of 353 just below also decides
      // in WriteVideo whether a call brings a whole sample or one of two fields, so both places
      // must change together.
      if (init.width > 752 || init.height > 592) {
        char log[128];
        std::snprintf(log, sizeof log, "- Unsupported MJPEG resolution - %d (%d x %d)", qvn::media::Code(type), init.width, init.height);
        return FailInit("Unsupported MJPEG resolution", log);
      }
      kind = EssenceKind::kMjpeg;
      video.mjpegResolution = init.width < 353 ? mx::MjpegResolution::k15_1s : mx::MjpegResolution::k10_1;
      m_layout = 0;
      aspectFromCode = true;
      break;
    case OvxVideoCodec::kXdcamHd:
      kind = p720 ? EssenceKind::kXdcamHd720p : EssenceKind::kXdcamHd1080i;
      m_layout = p720 ? 3 : 4;
      aspectFromCode = true;
      break;
    default:
      return FailInit("Unsupported video format", "- Unsupported format - " + std::to_string(qvn::media::Code(type)));
  }
  // Codecs that set aspectFromCode may be 4:3 and are wide unless the aspect code is 2. The
  // others, DNxHD, DVCPRO HD and AVC-Intra, are 16:9 whatever the code says, and so is an
  // audio-only clip.
  m_wide = aspectFromCode ? init.aspectRatio != 2 : true;
  // The picture track has to come first: WriteSample addresses m_tracks.front(), and
  // WriteVideoFrame finds audio channel k at index k + 1, or at k when there is no picture.
  if (type != OvxVideoCodec::kNotSet) m_tracks.push_back({kind, true, 1});
  for (int a = 0; a < m_audioCount; ++a) m_tracks.push_back({EssenceKind::kPcm, false, static_cast<uint32_t>(a + 1)});

  m_defs = std::make_unique<mx::AvidPackageDefinitions>();
  HandCommentsToLibrary("Failed to add User Comments (continue anyway)");
  AvidOPAtomWriterCommon::ComputeClipName(m_path, m_desc.clipName, m_desc.userComments);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A UMID made here is stored back into the configuration, which is where GetWriterInfoXml takes
  // it from.
  m_defs->material.umid = UmidOrFresh(m_desc.config.materialUmid, "material");
  m_defs->material.name = Utf16Of(m_desc.clipName);
  m_defs->material.creationTime = now;
  m_defs->tape.umid = UmidOrFresh(m_desc.config.tapeUmid, "tape");
  m_defs->tape.name = Utf16Of(m_desc.tapeName);
  m_defs->tape.creationTime = now;
  m_desc.videoFiles.assign(type != OvxVideoCodec::kNotSet ? 1 : 0, {});
  m_desc.audioFiles.assign(static_cast<size_t>(m_audioCount), {});
  const int64_t announced = init.length;
  size_t videoSeen = 0, audioSeen = 0;
  // Each pass adds one track to all three packages. The material track points to the file package
  // and the file track to the tape; all three use i as id and as source track id, so the links
  // match by number.
  for (int i = 1; i <= m_trackCount; ++i) {
    Track& t = m_tracks[static_cast<size_t>(i - 1)];
    const std::string file = TrackFileName(t.picture, t.number);
    char name[16];
    std::snprintf(name, sizeof name, t.picture ? "V%u" : "A%u", t.number);
    const std::vector<std::string>& configured = t.picture ? m_desc.config.videoUmids : m_desc.config.audioUmids;
    const size_t k = t.picture ? videoSeen++ : audioSeen++;
    std::optional<std::string> umidText;
    // UMIDs are matched by position within their own kind: the third audio track takes
    // audioUmids[2]. A list that is too short leaves the rest empty, and new ones are made.
    if (k < configured.size()) umidText = configured[k];
    const mx::Umid fileUmid = UmidOrFresh(umidText, t.picture ? "video file" : "audio file");
    // The entry keeps the name as derived from m_path; only the library receives the path mapped
    // for this platform.
    AvidFileEntry& entry = t.picture ? m_desc.videoFiles[k] : m_desc.audioFiles[k];
    entry.fileName = file;
    entry.umid = *umidText;
    if (t.picture) ReportMasterFile(file, m_pReportHandler);

    mx::AvidFilePackage f;
    f.umid = fileUmid;
    f.name = Utf16Of(m_desc.clipName);
    f.creationTime = now;
    try {
      f.file = qvn::platform::MapWindowsPath(file);
    } catch (const std::exception& e) {
      return FailInit("Failed to create Avid MXF clip writer", std::string("Failed to create Avid MXF clip writer: ") + e.what());
    }
    f.kind = t.kind;
    f.details = t.picture ? video : mx::EssenceDetails{};
    f.details.bitsPerSample = m_desc.audioBitsPerSample;
    mx::AvidTrack tape;
    tape.id = static_cast<uint32_t>(i);
    tape.number = t.number;
    tape.name = Utf16Of(name);
    tape.picture = t.picture;
    tape.editRate = m_rate;
    tape.sourceTrackId = static_cast<uint32_t>(i);
    tape.length = m_family25 ? 10800000 : 12960000;
    m_defs->tape.tracks.push_back(tape);
    mx::AvidTrack ft = tape;
    // Sound is counted in samples at 48000 Hz in the file and material packages, while its tape
    // track stays in frames.
    ft.editRate = t.picture ? m_rate : mx::Rational{48000, 1};
    ft.sourcePackage = m_defs->tape.umid;
    // The start timecode becomes samples for sound, multiplying before dividing to keep precision:
    // frame 90000 at 25/1 is 90000 * 48000 / 25 = 172800000.
    ft.startPosition = t.picture ? m_start : m_start * 48000 * m_rate.den / m_rate.num;
    ft.length = t.picture ? announced : announced * 1920;
    f.tracks.push_back(ft);
    m_defs->files.push_back(f);
    mx::AvidTrack mt = ft;
    mt.sourcePackage = fileUmid;
    // The material track begins at the start of the file; the offset into the tape is carried by
    // the file track alone.
    mt.startPosition = 0;
    m_defs->material.tracks.push_back(mt);
    // This id is how the write calls name the track from now on.
    t.materialTrackId = mt.id;
  }
  mx::AvidClipSettings settings;
  settings.projectName = Utf16Of(m_desc.config.projectName);
  settings.projectFormat = m_family25 ? 0 : 1;
  settings.aspect = m_wide ? mx::Rational{16, 9} : mx::Rational{4, 3};
  settings.editRate = m_rate;
  settings.dropFrame = TcIsDropFrame(static_cast<VrkTbx::VideoSystem>(vs));
  // The definitions must be complete at this point. m_defs is kept until CloseWriter, since user
  // comments can still change and are handed over again at completion.
  m_clip = mx::CreateAvidClipWriter(settings, *m_defs);
  if (!m_clip) return FailInit("Failed to create Avid MXF clip writer", "Failed to create Avid MXF clip writer");
  m_avc.SetTimeCode(init.startTimecode);
  if (type == OvxVideoCodec::kAvcIntra100P) m_avcFormat = vs == 6 ? 8 : vs == 7 ? 9 : kAVCIntraUnknownMode;
  else if (type == OvxVideoCodec::kAvcIntra50P) m_avcFormat = vs == 6 ? 0 : vs == 7 ? 1 : kAVCIntraUnknownMode;
  else if (type == OvxVideoCodec::kAvcIntra100I) m_avcFormat = vs == 3 ? 10 : 11;
  else if (type == OvxVideoCodec::kAvcIntra50I) m_avcFormat = vs == 3 ? 2 : 3;
  // Cleared once the clip exists, because CloseWriter returns at once while m_closed is set.
  m_closed = false;
  m_aborted = false;
  // A clock that was set replaces the steady clock. WriteVideoFrame must use the same source, as
  // it measures the first check-in from this moment.
  m_initializedAt = m_clock ? m_clock() : std::chrono::steady_clock::now();
  return 0;
}

// Writes one complete picture sample and counts it only on success, so a failed write does not
// lengthen the clip's duration.
bool CAvidOPAtomWriterLibMXF::WriteSample(const uint8_t* data, uint32_t size, uint8_t flags, int8_t temporal) {
  if (!m_clip->WriteSamples(m_tracks.front().materialTrackId, 1, data, size, flags, temporal)) return false;
  ++m_desc.writtenVideoSamples;
  return true;
}

// Returns 0 when the data was taken, which does not always mean a sample was completed: the first
// field of an M-JPEG or DNxHD pair succeeds without being counted.
int CAvidOPAtomWriterLibMXF::WriteVideo(const uint8_t* picture, uint32_t size) {
  const OvxVideoCodec type = m_desc.videoCodec;
  const int vs = m_desc.init.videoSystem;
  switch (type) {
    case OvxVideoCodec::kNotSet:
      // Without a picture the count still advances once per call, so check-ins and the closing
      // duration work for audio-only clips.
      ++m_desc.writtenVideoSamples;
      return 0;
    case OvxVideoCodec::kMjpeg: {
      const bool fifteen = m_desc.init.width < 353;
      if (fifteen) {
        if (!WriteSample(picture, size)) return FailWrite("Failed to write MJPEG frame", "Failed to write full MJPEG frame", true, true);
        return 0;
      }
      // The field's first two bytes are left out because the 89-byte header brings its own SOI. A
      // field of 50000 bytes thus takes 89 + 49998 = 50087, and the second one is placed at that
      // offset; resizing the vector keeps the first field's bytes.
      const uint32_t body = size > 2 ? size - 2 : 0;
      if (m_pendingSize + 89 + body > m_video.size()) m_video.resize(m_pendingSize + 89 + body);
      MjpegFieldHeader(m_video.data() + m_pendingSize, vs == 4 || vs == 5);
      if (body) std::memcpy(m_video.data() + m_pendingSize + 89, picture + 2, body);
      m_pendingSize += 89 + body;
      // The first field is only stored. The second call writes both as a single sample and empties
      // the store.
      if (!m_pendingField) {
        m_pendingField = true;
        return 0;
      }
      m_pendingField = false;
      const uint32_t total = m_pendingSize;
      m_pendingSize = 0;
      if (!WriteSample(m_video.data(), total)) return FailWrite("Failed to write MJPEG frame", "Failed to write full MJPEG frame", true, true);
      return 0;
    }
    case OvxVideoCodec::kImx:
      // A short frame is copied and filled with zeros to the fixed size; one of that size or
      // larger goes out unchanged.
      if (size < m_imxFrameSize) {
        if (m_video.size() < m_imxFrameSize) m_video.resize(m_imxFrameSize);
        std::memcpy(m_video.data(), picture, size);
        std::memset(m_video.data() + size, 0, m_imxFrameSize - size);
        if (!WriteSample(m_video.data(), m_imxFrameSize))
          return FailWrite("Failed to write padded IMX frame", "Failed to write padded IMX frame", true);
      } else if (!WriteSample(picture, size)) {
        return FailWrite("Failed to write IMX frame", "Failed to write IMX frame", true);
      }
      return 0;
    case OvxVideoCodec::kDnxhd: {
      // The compression id is read big-endian from bytes 40 to 43, hence the minimum of 44 bytes.
      // Once found, the field layout is kept and not read again for later frames.
      if (m_dnxhdFieldsPerFrame == 0 && size >= 44) {
        const uint32_t id = uint32_t(picture[40]) << 24 | uint32_t(picture[41]) << 16 | uint32_t(picture[42]) << 8 | picture[43];
        m_dnxhdFieldSize = DnxhdFieldSize(id, m_dnxhdFieldsPerFrame);
      }
      if (m_dnxhdFieldsPerFrame == 2 && size == m_dnxhdFieldSize) {
        // One sample of two fields, each written as it comes (the clip is
        // one stream: the first field needs no holding back).
        const bool second = m_pendingField;
        // The first field is sent with a sample count of 0 and the second with 1, so two calls of
        // 458752 bytes make one sample. A complete frame does not match the field size and takes
        // the single write below.
        m_pendingField = !second;
        const bool ok = second ? WriteSample(picture, size)
                               : m_clip->WriteSamples(m_tracks.front().materialTrackId, 0, picture, size);
        if (!ok) return FailWrite("Failed to write DNxHD frame (dual fields)", "Failed to write DNxHD frame (dual fields)", true);
        return 0;
      }
      if (!WriteSample(picture, size)) return FailWrite("Failed to write DNxHD frame", "Failed to write DNxHD frame", true);
      return 0;
    }
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: case OvxVideoCodec::kDvcPro50: {
      // Zero means that no frame has been analysed yet. The expected size is then set once from
      // codec and system, for example 288000 for DVCPRO50 in system 3.
      if (m_dvcproSize == 0) {
        if (!m_dvcpro.AnalyseFrameSize(picture, size, static_cast<uint8_t>(vs), m_desc.init.aspectRatio)) {
          LOG4CXX_ERROR(Log(), "Failed to intialize DVCPro helper");
          return FailWrite("Failed to initialize DVCPro", "Failed to initialize DVCPro", true);
        }
        if (type == OvxVideoCodec::kDvcPro50) m_dvcproSize = (vs == 4 || vs == 5) ? 240000 : 288000;
        else m_dvcproSize = (vs == 4 || vs == 5) ? 480000 : vs == 6 ? 288000 : (vs == 7 || vs == 8) ? 240000 : 576000;
      }
      if (size >= m_dvcproSize) {
        if (!WriteSample(picture, size)) return FailWrite("Failed to write full DVCPro frame", "Failed to write full DVCPro frame", true, true);
        return 0;
      }
      // Only frames below the expected size are reordered, and the result must match that size
      // exactly. A failed conversion refuses this frame but leaves the clip open, unlike a failed
      // write.
      if (!m_dvcpro.ReorderDIFBlocks(picture, size))
        return FailWrite("ERROR while converting DVCPro frame ! (Vrk -> Format)", "ERROR while converting DVCPro frame ! (Vrk -> Format)", false);
      if (!m_dvcpro.OutputStart())
        return FailWrite("ERROR while acquiring Format DVCPro frame !", "ERROR while acquiring Format DVCPro frame !", false);
      if (m_dvcpro.OutputLength() != m_dvcproSize)
        return FailWrite("Unexpected converted DVCPro frame size !",
                         "Unexpected converted DVCPro frame size [" + std::to_string(m_dvcpro.OutputLength()) +
                             "], should be " + std::to_string(m_dvcproSize) + " !",
                         false);
      if (!WriteSample(m_dvcpro.OutputStart(), m_dvcpro.OutputLength()))
        return FailWrite("Failed to write converted DVCPro frame", "Failed to write converted DVCPro frame", true);
      return 0;
    }
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I: {
      const uint8_t* out = nullptr;
      uint32_t outSize = 0;
      // What is written is the helper's output, not the incoming picture, so success with a null
      // output still counts as an invalid frame.
      if (!m_avc.BuildFrameHeader(m_avcFormat, picture, size, out, outSize, &m_video, 0) || !out)
        return FailWrite("ERROR invalid AVC-Intra frame detected", "ERROR invalid AVC-Intra frame detected", false);
      if (!WriteSample(out, outSize)) return FailWrite("Failed to write full AVC-Intra frame", "Failed to write full AVC-Intra frame", true);
      return 0;
    }
    case OvxVideoCodec::kDv: case OvxVideoCodec::kDvcPro:
      if (!WriteSample(picture, size)) return FailWrite("Failed to write full DVCPro frame", "Failed to write full DVCPro frame", true, true);
      return 0;
    case OvxVideoCodec::kXdcamHd: {
      // The picture is scanned for its index flags and display position. The position is worked
      // out from the count before this picture is added, so the increment has to stay after the
      // write.
      const auto scan = qvn::platform::mxftk::ScanMpeg2Picture(picture, size);
      const uint8_t flags = qvn::platform::mxftk::Mpeg2AtomIndexFlags(scan);
      // The index's temporal offsets come from the display positions.
      const int64_t display = qvn::platform::mxftk::Mpeg2DisplayPosition(scan, m_desc.writtenVideoSamples, m_gopStart);
      if (!m_clip->WriteReorderedSample(m_tracks.front().materialTrackId, picture, size, flags, display))
        return FailWrite("Failed to write XDCam frame", "Failed to write XDCam frame (dual fields)", true);
      ++m_desc.writtenVideoSamples;
      return 0;
    }
    default:
      return FailWrite("Unsupported video codec", "Write : Unsupported video codec - " + std::to_string(qvn::media::Code(type)), false);
  }
}

// Writes the picture first and then one block of samples to each audio track. A picture failure
// returns before any sound of that call is written. A null or empty picture is accepted only in an
// audio-only clip.
int CAvidOPAtomWriterLibMXF::WriteVideoFrame(const uint8_t* picture, uint32_t size, float** channels,
                                             uint32_t samplesPerChannel, uint32_t channelCount) {
  if (!m_clip) return FailWrite("Writer was not initialized", "Writer was not initialized", false);
  if (m_desc.videoCodec != OvxVideoCodec::kNotSet && (!picture || !size))
    return FailWrite("Empty video frame", "Write : an empty video frame", false);
  if (WriteVideo(picture, size) != 0) return -1;
  const uint32_t bytes = m_desc.audioBitsPerSample / 8;
  const size_t need = static_cast<size_t>(samplesPerChannel) * bytes;
  // The buffer only grows, so it can be larger than this block; the writes below pass NEED, not
  // its size. 1920 samples of 24 bits need 5760 bytes.
  if (m_pcm.size() < need) m_pcm.resize(need);
  // Runs over the clip's tracks, not the channels passed in. A missing or null channel is written
  // as silence, which keeps the tracks equally long, and surplus channels are ignored.
  for (int k = 0; k < m_audioCount; ++k) {
    const uint32_t track = (m_desc.videoCodec != OvxVideoCodec::kNotSet ? 1u : 0u) + static_cast<uint32_t>(k);
    uint8_t* out = m_pcm.data();
    if (channels && static_cast<uint32_t>(k) < channelCount && channels[k]) {
      const float* in = channels[k];
      // Full scale and beyond clamp to the largest sample.
      const float scale = bytes == 2 ? 32768.0f : 8388608.0f;
      const float top = scale - 1;
      for (uint32_t s = 0; s < samplesPerChannel; ++s) {
        // Limits are applied before the cast, since converting an out-of-range float to an integer
        // is undefined. In 16 bits 1.0 gives 32768 and is cut to 32767, -1.0 gives -32768 and 0.5
        // gives 16384. The negated test also catches NaN, for which every ordering comparison is
        // false.
        float v = in[s] * scale;
        if (!(v > -scale)) v = v != v ? 0.0f : -scale;  // NaN is silence
        if (v > top) v = top;
        const auto x = static_cast<int32_t>(v);
        // Samples are stored low byte first: 16384 is 0x4000 and becomes 00 40.
        out[s * bytes] = static_cast<uint8_t>(x);
        out[s * bytes + 1] = static_cast<uint8_t>(x >> 8);
        if (bytes == 3) out[s * bytes + 2] = static_cast<uint8_t>(x >> 16);
      }
    } else {
      std::memset(out, 0, need);
    }
    if (!m_clip->WriteSamples(m_tracks[track].materialTrackId, samplesPerChannel, out, static_cast<uint32_t>(need)))
      return FailWrite("Failed to write PCM frame", "Failed to write PCM frame", true);
    // Counted on the first track only, so the total is samples per track, not the sum over tracks.
    if (k == 0) m_desc.writtenAudioSamples += samplesPerChannel;
  }
  if (m_pReportHandler) {
    // The first check-in depends on time, more than 20 seconds after Initialize, and is tested
    // only when a frame arrives. Later ones follow the frame count: at 25/1 they fall on 4500,
    // 9000 and so on, whenever the first one took place.
    if (!m_firstCheckInDone) {
      const auto now = m_clock ? m_clock() : std::chrono::steady_clock::now();
      if (now - m_initializedAt > std::chrono::seconds(20)) {
        LOG4CXX_INFO(Log(), "Avid initial EWC check-in [20 seconds]...");
        CheckIn();
        m_firstCheckInDone = true;
      }
    } else if (m_checkInInterval != 0 && m_desc.writtenVideoSamples % m_checkInInterval == 0) {
      LOG4CXX_INFO(Log(), "Avid intermediate EWC check-in [frame " << m_desc.writtenVideoSamples << "]...");
      CheckIn();
    }
  }
  return 0;
}

// Callers must have checked that a report handler is set.
void CAvidOPAtomWriterLibMXF::CheckIn() {
  m_pReportHandler->Report(VrkCommon::kInfo, GetWriterInfoXml(), kCheckInCode);
}

// Acts once per initialized clip, so an explicit call followed by the destructor is harmless.
// Without package definitions there is nothing to close.
void CAvidOPAtomWriterLibMXF::CloseWriter() {
  if (m_closed || !m_defs) return;
  m_closed = true;
  const int64_t written = m_desc.writtenVideoSamples;
  // The count is doubled except for progressive pictures in systems above 5: 250 samples give 500
  // when interlaced and 250 in progressive 720p.
  const int64_t duration = written * ((m_desc.init.progressive && m_desc.init.videoSystem > 5) ? 1 : 2);
  m_desc.init.length = static_cast<uint32_t>(duration);
  // Only ever shortens: a range set by SetInOut or SetDuration that ends within the written
  // material is kept.
  if (m_desc.videoShortDuration > duration) m_desc.videoShortDuration = static_cast<int32_t>(duration);
  // Must happen before Complete, the last point at which changed comments can reach the files.
  if (AvidOPAtomWriterCommon::UpdateUserComments(m_sClipMetadata.c_str(), written * (m_layout == 3 ? 1 : 2), duration,
                                                 m_desc.userComments)) {
    HandCommentsToLibrary("Failed to add (updated out) User Comments");
    m_commentsChanged = true;
  }
  bool completed = false;
  if (m_clip) {
    // The definitions are passed only if comments changed since the clip was created; m_defs is
    // therefore released after this call.
    completed = m_clip->Complete(m_commentsChanged ? m_defs.get() : nullptr);
    if (!completed) LOG4CXX_ERROR(Log(), "Failed to complete writing when closing writer");
    m_clip.reset();
  }
  m_defs.reset();
  if (!completed) {
    // An aborted or failed clip is not checked in: its files are not whole.
    if (m_pReportHandler)
      m_pReportHandler->Report(VrkCommon::kError,
                               m_aborted ? "CAvidOPAtomWriterLibMXF::CloseWriter : the clip was aborted, no final check-in"
                                         : "CAvidOPAtomWriterLibMXF::CloseWriter : Failed to complete writing when closing writer",
                               -1);
    return;
  }
  // A clip meant to have a picture but without a single written frame gets no final check-in. The
  // report reads m_desc alone, so it still works after m_clip and m_defs are gone.
  if ((written > 0 || m_desc.videoCodec == OvxVideoCodec::kNotSet) && m_pReportHandler) {
    LOG4CXX_INFO(Log(), "Avid final EWC check-in [frame " << written << "]...");
    CheckIn();
  }
}

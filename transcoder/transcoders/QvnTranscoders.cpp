/*
 * Turns a job's source into an open mixer with an encoder transcoder attached, and runs it.
 * Initialize describes the source and fills the job's clip record, InitializeMixer builds the
 * source specifications, opens the mixer and sets its limits, Start begins the dump and Stop takes
 * everything down again; they have to be called in that order. m_media is the shared description:
 * its time codes and duration count fields and the later steps read them, while m_duration counts
 * frames. Failures are mostly reported through the job's status code. A fill-and-key job runs
 * InitializeMixer to Stop twice, first for the key and then for the fill.
 */
#include "transcoder/transcoders/QvnTranscoders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "formathandlers/handlers/FormatHandler.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/VideoStandard.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "mmemixer/MMEPlayerMixer.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "transcoder/mediatool/QvnFluxbench.h"
#include "transcoder/module/AudioMatrix.h"
#include "transcoder/transcoders/TranscodersLog.h"
#include "vrkdatareader/ovx/OvxClipLink.h"

namespace fs = std::filesystem;

namespace {


// Opening and destroying player mixers is serialised process-wide.
std::mutex& MixerLifeLock() {
  // A function-local static is built on first use, in a thread-safe way, and is shared by all
  // transcoders of the process.
  static std::mutex lock;
  return lock;
}

// The source channels a destination reads: its "MaxAudiosOut" when given, else
// one past the highest source channel its "ChannelsOut" routes, else all 16
// (the writers' own default).
int ChannelNeed(const QUORVANE_DESTINATION& d) {
  if (!d.profileSummary) return 0;
  if (d.profileSummary->audioChannels > 0) return d.profileSummary->audioChannels;
  const std::vector<std::int32_t> routed = ParseChannelMatrix(d.profileSummary->channelsOut);
  if (routed.empty()) return 16;
  int need = 0;
  // Channels count from 0, so routes 0, 3 and -1 need 4 source channels. A negative entry cannot
  // raise the result.
  for (const std::int32_t channel : routed) need = std::max(need, channel + 1);
  return need;
}

bool IsOneOf(int value, std::initializer_list<int> set) {
  for (int v : set)
    if (v == value) return true;
  return false;
}

bool IsAudioType(int type) { return type == 60 || type == 65; }
// A subset of the types in IsStillImageType; PrepareMediaInfo switches fill and key off for the
// other stills.
bool IsKeyableStillType(int type) { return IsOneOf(type, {76, 77, 78, 171}); }

// The long parameters convert the int arguments of the callers to what %ld expects, which a direct
// variadic call would not do. Text beyond 127 characters is cut.
std::string Format(const char* format, long a, long b, long c) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Reads the field rate from a time code of exactly one second; a system for which that is not
// valid counts as 50 fields.
uint32_t FieldsOfSecond(int system) {
  const CTimeCode second(0, 0, 1, 0, false, VrkTbx::ClampVideoSystem(system));
  return second.IsValid() ? second.GetFieldCount() : 50u;
}

// Milliseconds for a field count. Negative counts become 0, since the cast to unsigned would
// otherwise wrap to a huge time; SetupMixerClipLimits also relies on a negative limit meaning that
// none is set.
double TimeOfFields(int64_t fields, int system) {
  if (fields < 0) fields = 0;
  return TcToMilliseconds(CTimeCode(static_cast<unsigned>(fields), VrkTbx::ClampVideoSystem(system)));
}

// Systems below 6 count two fields to a frame, the others one. The tests for < 6 and > 5 in this
// class express the same split and have to change together with it.
int FieldsPerFrame(int system) { return system < 6 ? 2 : 1; }

// Reuses an element that is already there, so writing the same name twice replaces its text and
// does not add a second element.
xmlpp::Element* FindOrAdd(xmlpp::Element* parent, const std::string& name) {
  if (auto* e = dynamic_cast<xmlpp::Element*>(parent->find_first(name))) return e;
  return parent->add_child(name);
}

// A null node, or one that is not an element, gives an empty text, so the result of find_first can
// be passed in unchecked.
std::string TextOf(xmlpp::Node* node) {
  auto* e = dynamic_cast<xmlpp::Element*>(node);
  if (!e) return {};
  return e->get_text();
}

bool IsPlainAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf16Of(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; length > 1 && k < length; ++k) {
      // A sequence cut off by the end of the text, or broken by a byte without the 10 prefix,
      // counts as invalid.
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) {
        length = 0;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (length == 0) {
      // Only one byte is skipped, so the scan resumes right after it: E2 82 41 gives two U+FFFD
      // and then the letter A.
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Codes above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D
    // from its upper bits and DE00 from its lower ten.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The day the file was made: its birth time where the file system keeps one,
// else its last change; the time of day is zero.
std::tm CreationDate(const std::string& path) {
  struct statx st {};
  // The present time stands in when the file's times cannot be read.
  std::time_t when = std::time(nullptr);
  // stx_mask tells which times were really delivered, so the birth time is used only when its bit
  // is set.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) == 0)
    when = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
  std::tm date{};
  localtime_r(&when, &date);
  date.tm_hour = date.tm_min = date.tm_sec = 0;
  return date;
}

// The job-side server client's reports: its failures become the job's
// status codes; it has no handler to notify and no cancel to wait on.
class JobServerInterface : public OvxFtpInterface {
 public:
  JobServerInterface(XStatusInterface& status, int jobId) : m_status(status), m_jobId(jobId) {}
  void Notify(JobEvent, int) override {}
  void SetClipWaiting(const std::string&, bool) override {}
  bool Wait(uint32_t) override { return false; }
  bool KeepTrying() override { return true; }
  void SetStatus(int code) override { m_status.SetCode(static_cast<XStatusCode>(code)); }
  int GetJobId() override { return m_jobId; }

 private:
  XStatusInterface& m_status;
  int m_jobId;
};

}  // namespace

// The client's reports write into the job's status by reference, so the job must outlive the
// returned client.
std::unique_ptr<IQvnOvxFtpClient> MakeJobServerClient(QUORVANE_JOB& job, const OvxJobSettings& settings) {
  auto reports = std::make_shared<JobServerInterface>(job.xStatus, static_cast<int>(job.jobId));
  return std::make_unique<COvxFtpClientEx>(reports, settings);
}

bool IsStillImageType(int type) { return IsOneOf(type, {71, 72, 74, 75, 76, 77, 78, 170, 171}); }

// Paths are placed between double quotes in source specifications, where a quote would end the
// path early. Control characters are refused too, while bytes from 0x80 up pass, so UTF-8 names
// are accepted.
bool IsQuotablePath(const std::string& path) {
  for (unsigned char c : path)
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool DescribeWithMediaTool(const std::string& path, XStatusInterface& status, MediaDescription& out) {
  return DescribeWithMediaTool(path, status, out, QvnFluxbench::kDefaultToolTimeOutMs);
}

bool DescribeWithMediaTool(const std::string& path, XStatusInterface& status, MediaDescription& out,
                           uint32_t toolTimeOutMs) {
  QvnFluxbench tool({}, toolTimeOutMs);
  if (!tool.GetInfos(path, status)) return false;
  // Filled in a local first and moved to the output at the end, so a failed description leaves the
  // caller's copy unchanged.
  MediaDescription d;
  d.type = tool.type;
  d.videoCodec = tool.videoCodec;
  d.audioCodecs = tool.audioCodecs;
  d.audioCodecTypes = tool.audioCodecTypes;
  d.tcIn = tool.tcIn;
  d.duration = tool.duration;
  d.tcOut = tool.tcOut;
  d.audioTrackCount = tool.audioTrackCount;
  d.videoSystem = static_cast<int>(tool.videoSystem);
  d.fileTypeId = tool.fileTypeId;
  d.dataTypeId = tool.dataTypeId;
  d.aspectRatio = tool.aspectRatio;
  d.videoResolution = tool.videoResolution;
  d.scanMode = tool.scanMode;
  out = std::move(d);
  return true;
}

// ---- base ---------------------------------------------------------------

int CQvnTranscoder::AdjustEncoderConfig(QUORVANE_JOB&, xmlpp::Document& doc, QUORVANE_DESTINATION& destination) {
  auto* cfg = dynamic_cast<xmlpp::Element*>(doc.find_first("//VrkEncoderCfg"));
  // A policy already present in the configuration wins over the profile's.
  if (cfg && !cfg->find_first("ClosedCaptionPolicy")) {
    // Without a profile the policy counts as 2, which, like anything but 0 and 1, adds no element.
    const int policy = destination.profileSummary ? destination.profileSummary->closedCaptionPolicy : 2;
    if (policy == 0) cfg->add_child("ClosedCaptionPolicy")->add_child_text("keep");
    if (policy == 1) cfg->add_child("ClosedCaptionPolicy")->add_child_text("skip");
  }
  return 0;
}

void CQvnTranscoder::ApplyEncoderConfig(QUORVANE_JOB& job, std::string& text, QUORVANE_DESTINATION& destination) {
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(text);
    if (!parser->document) return;
    // A virtual call, so a derived transcoder's adjustments are made here too. Its return value is
    // not used.
    AdjustEncoderConfig(job, *parser->document, destination);
    // Assigned last, so an exception while parsing or adjusting leaves the caller's text as it
    // was.
    text = parser->document->write_to_string();
  } catch (const std::exception& e) {
    LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnTranscoder::ApplyEncoderConfig encoder configuration kept: " << e.what());
  }
}

// ---- media transcoder ---------------------------------------------------

CQvnMediaTranscoder::CQvnMediaTranscoder(MediaTranscoderOptions options) : m_options(std::move(options)) {
  // Filling in a default here lets PrepareMediaInfo call describe without testing it.
  if (!m_options.describe) {
    m_options.describe = [](const std::string& path, XStatusInterface& status, MediaDescription& out) {
      return DescribeWithMediaTool(path, status, out);
    };
  }
}

// The mixer holds plain pointers to the growing observer and the transcoder, so it lets go of them
// and is destroyed before they are.
CQvnMediaTranscoder::~CQvnMediaTranscoder() {
  if (m_mixer) m_mixer->RemoveAllObservers();
  DestroyMixer();
  m_growing.reset();
  m_transcoder.reset();
}

void CQvnMediaTranscoder::DestroyMixer() {
  std::lock_guard<std::mutex> lock(MixerLifeLock());
  m_mixer.reset();
}

// Returns 0 on failure as well; callers have to look at the job's status to learn whether the
// source can be used.
int CQvnMediaTranscoder::Initialize(QUORVANE_JOB& job, VrkCommon::IReportHandler* report) {
  m_report = report;
  m_sequence = false;
  m_sideFiles = job.metaDataHandler.GetOptions().sideFiles;
  m_sourcePath = job.source.path.GetLocalPath();
  if (!PrepareMediaInfo(job)) return 0;
  // Fields to frames: 101 fields of a two-field system give 50 frames, and a single field gives 0,
  // which counts as nothing to render.
  m_duration = m_media.videoSystem < 6 ? m_media.duration >> 1 : m_media.duration;
  if (m_duration == 0) job.xStatus.SetCode(XStatus_NothingToRender);
  // A clip record the job already carries is kept, and the source is not read for one.
  if (job.xStatus.IsOk() && !job.metaDataHandler.HasClipInfo()) FillClipInfo(job);
  return 0;
}

bool CQvnMediaTranscoder::PrepareMediaInfo(QUORVANE_JOB& job) {
  if (!m_options.describe(m_sourcePath, job.xStatus, m_media)) return false;
  GraphicalSourceSettings& g = job.graphicalSource;
  const int type = m_media.type;
  if (IsAudioType(type)) {
    // Pure audio may come without a video system; one is assumed here so that its length can be
    // counted in fields at all.
    if (m_media.videoSystem == 0) m_media.videoSystem = 3;
    // The audio takes over the time base of the job's graphical source, if that is set, so that
    // sound and picture count in the same fields.
    if (m_media.videoSystem != g.videoSystem && g.videoSystem != 0) {
      CTimeCode in(m_media.tcIn, VrkTbx::ClampVideoSystem(m_media.videoSystem));
      CTimeCode length(m_media.duration, VrkTbx::ClampVideoSystem(m_media.videoSystem));
      in.ConvertVideoSystem(VrkTbx::ClampVideoSystem(g.videoSystem));
      length.ConvertVideoSystem(VrkTbx::ClampVideoSystem(g.videoSystem));
      m_media.tcIn = in.GetFieldCount();
      m_media.duration = length.GetFieldCount();
      m_media.videoSystem = g.videoSystem;
    }
    // Worked out again from the converted values, which keeps tcOut equal to tcIn plus duration
    // after any rounding.
    m_media.tcOut = m_media.tcIn + m_media.duration;
    g.startTimecode = static_cast<int32_t>(m_media.tcIn);
    return true;
  }
  if (!IsStillImageType(type)) return true;
  // Clearing the setting here means that later steps need to test only fillAndKeyEncoding and not
  // the type again.
  if (!IsKeyableStillType(type)) g.fillAndKeyEncoding = 0;
  // This type keeps the length the description gave and hands it to the job in frames; the other
  // stills take their length from the job.
  if (type == 78) {
    m_media.tcIn = static_cast<uint32_t>(g.startTimecode);
    g.duration = static_cast<int32_t>(m_media.videoSystem < 6 ? m_media.duration / 2 : m_media.duration);
  } else {
    m_media.videoSystem = g.videoSystem;
    // Has to run before the duration is worked out, because it may replace g.duration.
    DetectSequence(job);
    m_media.tcIn = static_cast<uint32_t>(g.startTimecode);
    // Guard bands lengthen the clip on both sides, all in frames: 25 plus 2 plus 3 is 30 frames,
    // or 60 fields in a two-field system. The sum is 64 bits wide, and a negative result becomes
    // 0.
    int64_t duration = static_cast<int64_t>(g.duration) + g.guardbandIn + g.guardbandOut;
    if (m_media.videoSystem < 6) duration *= 2;
    m_media.duration = static_cast<uint32_t>(duration < 0 ? 0 : duration);
  }
  m_media.tcOut = m_media.tcIn + m_media.duration;
  if (g.fillAndKeyEncoding != 0) {
    QvnJobHelpers::IClipIdGenerator& ids = m_options.clipIds ? *m_options.clipIds : QvnJobHelpers::MachineClipIdGenerator();
    m_fillId = ids.GenerateId();
    m_keyId = ids.GenerateId();
    // The asset id is the UUID reduced to its hex digits, in upper case and without separators, at
    // most 32 characters.
    std::string guid = VrkMXFInfoEx::MakeUuidString();
    std::string hex;
    for (char c : guid)
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m_assetGuid = hex.substr(0, 32);
    // Starts with the key pass; Stop changes the value to 1 for the fill pass.
    m_fillAndKeyType = 2;
  }
  return true;
}

// Looks for numbered siblings of the source and settles the still's length in frames. For shot0012
// the prefix is shot and the number 12.
void CQvnMediaTranscoder::DetectSequence(QUORVANE_JOB& job) {
  const fs::path source(m_sourcePath);
  const std::string ext = source.has_extension() ? source.extension().string() : std::string();
  const std::string base = source.stem().string();
  std::size_t digits = 0;
  // At most six trailing digits count as the number, which keeps it well inside the range of stol;
  // longer digit runs leave their front part in the prefix.
  while (digits < base.size() && digits < 6 && std::isdigit(static_cast<unsigned char>(base[base.size() - 1 - digits])))
    ++digits;
  const std::string prefix = base.substr(0, base.size() - digits);
  const long number = digits ? std::stol(base.substr(base.size() - digits)) : 0;
  bool sequence = false;
  long count = 0;
  std::error_code ec;
  // With the error code a folder that cannot be opened yields no entries instead of an exception.
  // A source given without a folder is looked for in the current one.
  for (const auto& entry : fs::directory_iterator(source.parent_path().empty() ? fs::path(".") : source.parent_path(), ec)) {
    if (entry.is_directory(ec)) continue;
    const fs::path p = entry.path();
    const std::string stem = p.stem().string();
    if ((p.has_extension() ? p.extension().string() : std::string()) != ext) continue;
    if (stem.rfind(prefix, 0) != 0) continue;
    // A name without trailing digits is its own prefix, so no other stem of equal length can match
    // and the source stays a single image.
    if (stem.size() == base.size() && stem != base) sequence = true;
    if (digits && stem.size() == base.size()) {
      const std::string tail = stem.substr(prefix.size());
      bool allDigits = !tail.empty();
      for (char c : tail) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
      // Counts from the source's own number upwards: with img0001 to img0010 present and img0003
      // as source, the count is 8.
      if (allDigits && std::stol(tail) >= number) ++count;
    }
  }
  GraphicalSourceSettings& g = job.graphicalSource;
  if (sequence) {
    m_sequence = true;
    m_sequenceBaseName = prefix;
    // An image count of -1 asks for the number of files found; another value is taken as given.
    g.duration = g.imageCount == -1 ? static_cast<int32_t>(count) : g.imageCount;
  } else if (g.duration == -1) {
    // A single image with no length set lasts one second: 50 fields at two to a frame give 25
    // frames.
    g.duration = static_cast<int32_t>(FieldsOfSecond(g.videoSystem) / FieldsPerFrame(g.videoSystem));
  }
}

void CQvnMediaTranscoder::FillClipInfo(QUORVANE_JOB& job) {
  std::string reason;
  // A format handler reads the record from the file itself. The record is built from the media
  // description only when no handler can be made and the clip is not on a server.
  std::unique_ptr<CFormatHandler> handler(CreateFormatHandler(m_sourcePath.c_str(), 3, reason));
  VrkMXFInfoEx info;
  if (handler) {
    int fieldsPerFrame = 2;
    handler->InitVrkDataEx(&info, &fieldsPerFrame, 0, 1, nullptr);
    handler.reset();
    job.metaDataHandler.SetClipInfo(info);
    if (job.metaDataHandler.GetClipInfo().m_nVideoType != 0) job.xStatus.SetCode(XStatus_SourceTooShort);
    return;
  }
  if (m_media.type == 110) {
    FillClipInfoFromServer(job);
    return;
  }
  const GraphicalSourceSettings& g = job.graphicalSource;
  info.m_nFileFirstField = static_cast<int32_t>(m_media.tcIn);
  info.m_nIn = static_cast<int32_t>(m_media.tcIn);
  info.m_nFileEndField = static_cast<int32_t>(m_media.tcOut);
  info.m_nOut = static_cast<int32_t>(m_media.tcOut);
  info.m_nVideoSystem = m_media.videoSystem;
  // Growing only when its side file says so (loaded below).
  info.m_nFileGrowing = 0;
  // The fields below are written through GetClipInfo, so at least one clip entry has to exist.
  if (info.GetClipInfoCount() == 0) info.AddClipInfo(VrkMXFClipInfo());
  VrkMXFClipInfo& clip = *info.GetClipInfo();
  // Systems from 6 up are mapped three lower for the clip's time code system: 7 becomes 4, while
  // values below 6 stay.
  clip.m_nTcSystem = m_media.videoSystem < 6 ? m_media.videoSystem : m_media.videoSystem - 3;
  int64_t shortIn = m_media.tcIn;
  int64_t shortOut = m_media.tcOut;
  if (IsStillImageType(m_media.type)) {
    shortIn += 2LL * g.guardbandIn;
    shortOut -= 2LL * g.guardbandOut;
  }
  clip.m_nShortIn = static_cast<int32_t>(shortIn);
  clip.m_nShortOut = static_cast<int32_t>(shortOut);
  // The reference is the midpoint: 100 and 300 give 200. The sum is unsigned because two large
  // positive int32 values could overflow a signed one.
  clip.m_nShortRef = static_cast<int32_t>((static_cast<uint32_t>(shortIn) + static_cast<uint32_t>(shortOut)) >> 1);
  std::tm created = CreationDate(m_sourcePath);
  const int32_t fieldOfDay = static_cast<int32_t>(m_media.tcIn);
  clip.SetShortInLtc(m_media.videoSystem, &created, fieldOfDay);
  clip.SetShortInLtcOriginal(m_media.videoSystem, &created, fieldOfDay);
  clip.SetShortInUserTc(m_media.videoSystem, &created, fieldOfDay, 0);
  clip.SetShortInUserTcOriginal(m_media.videoSystem, &created, fieldOfDay, 0);
  info.SetAudioChannels(m_media.audioTrackCount > 16 ? 16 : m_media.audioTrackCount, true);
  // A sequence is named by its common prefix, not by the number of the image it starts with.
  const std::string name = m_sequence ? m_sequenceBaseName : fs::path(m_sourcePath).stem().string();
  if (IsPlainAscii(name)) clip.SetClipName(name.c_str());
  else clip.SetClipNameW(Utf16Of(name).c_str());
  info.m_nAspectRatio = m_media.aspectRatio >= 1 && m_media.aspectRatio <= 4 ? m_media.aspectRatio : 0;
  // The media tool's resolution code (its 5 is 2160 lines) as the record's standard.
  info.m_nVideoStandard =
      qvn::media::Code(qvn::media::VideoStandardFor(qvn::media::ResolutionCodeOf(m_media.videoResolution)));
  // Loaded after the defaults above and before the record goes to the job, so what the side file
  // supplies is part of the stored record.
  VrkMXFInfoEx::LoadFromVrkMetadatasFile(job.source.xmlMetadataPath, m_sourcePath, info, -1, {},
                                         job.metaDataHandler.GetOptions().sideFiles);
  job.metaDataHandler.SetClipInfo(info);
}

// Fetches the clip record over the server connection and then sets the media range from it, since
// the source here is only a link to the clip.
void CQvnMediaTranscoder::FillClipInfoFromServer(QUORVANE_JOB& job) {
  std::string address;
  if (!FtpAddressOfClipLink(m_sourcePath, address)) {
    LOG4CXX_ERROR(qvn::transcoders::Logger(), "CQvnMediaTranscoder::FillClipInfo the link names no server clip ["
                                                  << m_sourcePath << "]");
    job.xStatus.SetCode(XStatus_ClipNotFound);
    return;
  }
  std::unique_ptr<IQvnOvxFtpClient> client = m_options.serverClient ? m_options.serverClient(job)
                                                                          : MakeJobServerClient(job, m_options.serverSettings);
  client->OpenOvxClip(address, false);
  constexpr int kAttempts = 6;
  bool connected = false;
  for (int attempt = 0; attempt < kAttempts && !connected; ++attempt) {
    // The pause comes before each attempt but the first, so six failed attempts include five
    // pauses, 2.5 seconds in all.
    if (attempt > 0) {
      if (m_options.sleep) m_options.sleep(500);
      else std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    connected = client->ConnectToOvxFtp();
  }
  if (!connected) {
    LOG4CXX_ERROR(qvn::transcoders::Logger(), "CQvnMediaTranscoder::FillClipInfo no connection to the clip's server after "
                                                  << kAttempts << " attempts");
    job.xStatus.SetCode(XStatus_ServerConnectionFailed);
    return;
  }
  // The whole side file (a cut one would not parse); ReadMetadata refuses one that does not fit.
  std::vector<char> buffer(kServerClipMetadataLimit + 1, '\0');
  uint32_t read = 0;
  const bool ok = client->ReadMetadata(read, static_cast<uint32_t>(buffer.size()), buffer.data());
  // The connection is closed before the result is looked at, so a failed read does not leave it
  // open.
  client->CloseFtp(true, false);
  if (!ok) {
    // The client may already have set a more precise code through its reports; the general one is
    // used only while the status is still good.
    if (job.xStatus.IsOk()) job.xStatus.SetCode(XStatus_MetadataFileNotRead);
    return;
  }
  VrkMXFInfoEx info;
  if (!VrkMXFInfoEx::LoadFromCClipXmlString(std::string(buffer.data(), read), info)) {
    job.xStatus.SetCode(XStatus_MetadataNotReadable);
    return;
  }
  job.metaDataHandler.SetClipInfo(info);
  const VrkMXFInfoEx& loaded = job.metaDataHandler.GetClipInfo();
  const VrkMXFClipInfo* clip = loaded.GetClipInfo();
  const int64_t offset = clip ? clip->m_nOffsetTc : 0;
  // The record's marks are moved by the clip's offset: offset 1000 with marks 50 and 250 gives
  // 1050 to 1250, a duration of 200 fields.
  m_media.tcIn = static_cast<uint32_t>(offset + loaded.m_nIn);
  m_media.tcOut = static_cast<uint32_t>(offset + loaded.m_nOut);
  m_media.duration = m_media.tcOut - m_media.tcIn;
}

// Finds a picture or colour to show with an audio source. The picture becomes the mixer's media
// path, and the sound file moves into the audio specification.
bool CQvnMediaTranscoder::PictureSource(QUORVANE_JOB& job) {
  GraphicalSourceSettings& g = job.graphicalSource;
  std::string picture = g.pictureOrColour;
  if (picture.empty()) {
    const fs::path folder = fs::path(m_sourcePath).parent_path();
    for (const char* pattern : {".bmp", "jpg", ".jpeg", ".png", ".tif"}) {
      // Patterns are tried in the listed order, so any .bmp is taken before a .png. Within a
      // pattern the sorted set gives the first name, whatever order the folder is read in.
      std::set<std::string> matches;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        const std::string p(pattern);
        if (n.size() >= p.size() && n.compare(n.size() - p.size(), p.size(), p) == 0) matches.insert(e.path().string());
      }
      if (!matches.empty()) {
        picture = *matches.begin();
        break;
      }
    }
    // No picture is not an error: the specifications set by InitializeMixer stay, and the sound
    // file is opened alone.
    if (picture.empty()) return true;
  }
  if (picture.compare(0, 3, "RGB") == 0) {
    m_videoSpec = qvn::media::Dll(qvn::media::kColorSource) +
                  Format(";--videosys %ld --TCIn %ld --duration %ld", m_media.videoSystem,
                         static_cast<long>(m_media.tcIn), static_cast<long>(m_media.duration));
  } else {
    std::error_code ec;
    if (!IsQuotablePath(picture) || !fs::exists(picture, ec)) {
      job.xStatus.SetCode(XStatus_SourceOpenFailed);
      job.xStatus.AppendMessage("Can't open image file.");
      return false;
    }
    // This source gets its length in frames, so a two-field duration of 500 is passed as 250.
    const long duration = g.videoSystem > 5 ? static_cast<long>(m_media.duration) : static_cast<long>(m_media.duration / 2);
    m_videoSpec =
        qvn::media::Dll(qvn::media::kBitmapSource) + Format(";--duration %ld --system %ld --TCIn %ld", duration,
                                                            m_media.videoSystem, static_cast<long>(m_media.tcIn));
  }
  if (g.videoSystem > 5) m_videoSpec += " --progressive";
  if (!IsQuotablePath(m_sourcePath)) {
    job.xStatus.SetCode(XStatus_SourceOpenFailed);
    job.xStatus.AppendMessage("Can't open audio file.");
    return false;
  }
  m_mediaPath = picture;
  m_audioSpec =
      qvn::media::Dll(qvn::media::kAudioSource) + ";--WAVFile \"" + m_sourcePath + "\" --audio_select=multitrack";
  return true;
}

// Completes the specifications for a still or a sequence. The options are appended to the video
// codec text, so InitializeMixer has to set that text afresh before each pass.
bool CQvnMediaTranscoder::StillImageSource(QUORVANE_JOB& job) {
  GraphicalSourceSettings& g = job.graphicalSource;
  char part[64];
  std::snprintf(part, sizeof part, ";--system %d", m_media.videoSystem);
  m_videoSpec += part;
  if (m_fillAndKeyType == 2) m_videoSpec += " --key";
  if (m_sequence) m_videoSpec += " --sequence";
  m_videoSpec += " --duration " + std::to_string(g.duration);
  if (g.guardbandIn != 0) m_videoSpec += " --GBIn " + std::to_string(g.guardbandIn);
  if (g.guardbandOut != 0) m_videoSpec += " --GBOut " + std::to_string(g.guardbandOut);
  if (g.startTimecode != 0) m_videoSpec += " --TCIn " + std::to_string(g.startTimecode);
  if (m_media.videoSystem > 5) m_videoSpec += " --progressive";
  if (g.fillAndKeyEncoding != 0) WriteFillAndKeyIds(job);
  // The key pass carries no sound; the audio belongs to the fill pass that follows.
  if (m_fillAndKeyType == 2) {
    m_audioSpec.clear();
  } else if (g.audioFlag != 0) {
    std::string audio = g.audioFile;
    std::error_code ec;
    if (!audio.empty()) {
      if (!IsQuotablePath(audio) || !fs::exists(audio, ec)) {
        job.xStatus.SetCode(XStatus_SourceOpenFailed);
        job.xStatus.AppendMessage("Can't open audio file.");
        return false;
      }
    } else {
      std::set<std::string> wavs;
      // Without a named file, the first .wav beside the image is used. Names that could not be
      // quoted are passed over instead of failing the job.
      for (const auto& e : fs::directory_iterator(fs::path(m_sourcePath).parent_path(), ec))
        if (e.path().extension() == ".wav" && IsQuotablePath(e.path().string())) wavs.insert(e.path().string());
      if (!wavs.empty()) audio = *wavs.begin();
    }
    if (!audio.empty()) {
      g.audioFile = CSourceFile::Derived(audio);
      m_audioSpec =
          qvn::media::Dll(qvn::media::kAudioSource) + ";--WAVFile \"" + audio + "\" --audio_select=multitrack";
    }
  } else if (m_media.type == 78 && !m_audioSpec.empty()) {
    m_audioSpec += ";--audio_select=multitrack";
  } else {
    m_audioSpec.clear();
  }
  return true;
}

// Gives each destination record the id of the current pass and that of its partner, so the fill
// and key clips refer to each other. In the key pass the record's own id is m_keyId and its
// partner m_fillId.
void CQvnMediaTranscoder::WriteFillAndKeyIds(QUORVANE_JOB& job) {
  const bool fillPass = m_fillAndKeyType == 1;
  const std::string own = fillPass ? m_fillId : m_keyId;
  const std::string partner = fillPass ? m_keyId : m_fillId;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (!d.metadataHandler.GetDestMetadata()) continue;
    // Works on a copy, which SetClipInfo stores back at the end of the loop.
    VrkMXFInfoEx info = *d.metadataHandler.GetDestMetadata();
    if (info.GetClipInfoCount() == 0) info.AddClipInfo(VrkMXFClipInfo());
    VrkMXFClipInfo& clip = *info.GetClipInfo();
    clip.SetFillAndKeyId(partner.c_str());
    clip.m_byFillAndKeyType = static_cast<uint8_t>(m_fillAndKeyType);
    clip.SetUmId(own.c_str());
    info.SetMaterialId(own.c_str());
    clip.SetVarId(reinterpret_cast<const uint8_t*>(own.data()), static_cast<int>(own.size()), false);
    try {
      xmlpp::DomParserPtr parser(new xmlpp::DomParser());
      // XML already in the record is kept and extended; an empty one starts from a bare root
      // element.
      parser.parse_memory(info.GetOtherClipInfosXml().empty() ? "<Other_Clip_Infos/>" : info.GetOtherClipInfosXml());
      xmlpp::Element* root = parser->document->get_root_node();
      FindOrAdd(root, "FillAndKeyGUID")->set_child_text(m_assetGuid);
      FindOrAdd(root, "FillAndKeyType")->set_child_text(std::to_string(m_fillAndKeyType));
      // This is the asset id of the current pass as found in the XML, not the clip id of the same
      // name above. A fresh UUID replaces it when it is missing.
      const std::string own = TextOf(root->find_first(fillPass ? "AssetGUID_Fill" : "AssetGUID_Key"));
      FindOrAdd(root, "AssetGUID")->set_child_text(own.empty() ? VrkMXFInfoEx::MakeUuidString() : own);
      info.m_szOtherClipInfosXml = parser->document->write_to_string();
    } catch (const std::exception& e) {
      // A failure here loses only the XML additions, since the text is assigned last; the ids set
      // above are still stored.
      LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnMediaTranscoder::WriteFillAndKeyIds " << e.what());
    }
    d.metadataHandler.SetClipInfo(info);
  }
}

int CQvnMediaTranscoder::InitializeMixer(QUORVANE_JOB& job) {
  // Set again from the description on each call, so a second pass does not add its options to
  // those of the first.
  m_videoSpec = m_media.videoCodec;
  m_audioSpec = m_media.audioCodecs[0];
  m_mediaPath = m_sourcePath;
  const int type = m_media.type;
  if (IsAudioType(type)) {
    if (!PictureSource(job)) return -1;
  } else if (IsStillImageType(type)) {
    if (!StillImageSource(job)) return -1;
  } else if (IsOneOf(type, {56, 57, 62, 80, 81, 82, 91, 120, 121, 122, 123, 124, 125, 126, 127, 128}) ||
             m_audioSpec == qvn::media::Dll(qvn::media::kAudioSource)) {
    if (m_audioSpec != qvn::media::Dll(qvn::media::kAudioSource)) {
      m_audioSpec += ";--audio_select=multitrack";
    } else {
      int need = 1;
      for (const QUORVANE_DESTINATION& d : job.Dests) need = std::max(need, ChannelNeed(d));
      // Reads no more tracks than the neediest destination uses, and at least one: 8 tracks with a
      // need of 3 give the selection 0_1_2.
      const int tracks = std::max(1, std::min(m_media.audioTrackCount, need));
      std::string select;
      for (int t = 0; t < tracks; ++t) select += (t ? "_" : "") + std::to_string(t);
      m_audioSpec += ";--audio_select=" + select;
    }
  } else if (job.metaDataHandler.HasClipInfo() && job.metaDataHandler.GetClipInfo().GetVideoCount() >= 2 &&
             IsOneOf(type, {50, 51, 63, 64, 90, 130})) {
    m_videoSpec += ";-NoSM";
  }
  // A file still recorded: the source reads its range again as it grows, so
  // an open end follows the recording instead of the length at the open.
  if (!IsAudioType(type) && !IsStillImageType(type) && job.metaDataHandler.HasClipInfo()) {
    const int growing = job.metaDataHandler.GetClipInfo().m_nFileGrowing;
    // The first option of a specification follows a semicolon and later ones a space, so the
    // separator depends on what has been added so far.
    if (growing == 1 || growing == 2)
      m_videoSpec += m_videoSpec.find(';') == std::string::npos ? ";-refresh_limits" : " -refresh_limits";
  }
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (!d.metadataHandler.GetDestMetadata()) continue;
    VrkMXFInfoEx info = *d.metadataHandler.GetDestMetadata();
    info.m_byNumberOfVideos = static_cast<uint8_t>(info.GetStreamsPerPicture());
    d.metadataHandler.SetClipInfo(info);
  }
  {
    std::lock_guard<std::mutex> lock(MixerLifeLock());
    m_mixer = std::make_unique<CMMEPlayerMixer>(true, 3.0, 12, 24, 500.0, m_options.mixerPlugins);
    // An empty audio specification is passed as null, as in the key pass.
    const bool opened = m_mixer->Open(m_mediaPath.c_str(), true, m_videoSpec.c_str(),
                                      m_audioSpec.empty() ? nullptr : m_audioSpec.c_str());
    if (!opened) {
      LOG4CXX_ERROR(qvn::transcoders::Logger(), "CQvnMediaTranscoder::InitializeMixer MMEPlayer OpenMedia FAILED !!");
      job.xStatus.SetCode(XStatus_ProfileNotFound);
      return -1;
    }
  }
  // Needs the open mixer, on which it sets the limits.
  SetupMixerClipLimits(job);
  // Each pass gets a new transcoder without modules, so the encoder modules have to be created and
  // configured between this call and Start.
  m_transcoder = std::make_unique<CMMETranscoderEx>(m_options.moduleMaker);
  m_transcoder->SetReportHandler(m_report);
  m_transcoder->SetAbort(false);
  return 0;
}

// Works out which part of the source is rendered. in and out are field positions on the media's
// time line, while start and end are milliseconds from its beginning, with -1 for a limit not set.
void CQvnMediaTranscoder::SetupMixerClipLimits(QUORVANE_JOB& job) {
  const int system = m_media.videoSystem;
  const int64_t mediaIn = m_media.tcIn;
  int64_t in = m_media.tcIn;
  int64_t out = m_media.tcOut;
  double start = -1;
  double end = -1;
  const bool hasInfo = job.metaDataHandler.HasClipInfo();
  const VrkMXFInfoEx* info = hasInfo ? &job.metaDataHandler.GetClipInfo() : nullptr;
  bool growing = info && (info->m_nFileGrowing == 1 || info->m_nFileGrowing == 2);
  const int perFrame = FieldsPerFrame(system);
  const int32_t protectIn = job.ProtectIn().GetFieldCount();
  const int32_t protectOut = job.ProtectOut().GetFieldCount();
  if (protectIn >= 0 && in < protectIn && protectIn < out) {
    in = protectIn;
    // An odd field position would cut a two-field frame in half. This is only logged, and the
    // limit is used all the same.
    if (perFrame > 1 && protectIn % perFrame != 0)
      LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnMediaTranscoder::SetupMixerClipLimits ProtectIn Parity error ! Job will probably fail ...");
    // For example, ProtectIn 1100 on media starting at 1000 is 100 fields, or 2000 ms at 50 fields
    // a second.
    start = TimeOfFields(protectIn - mediaIn, system);
  }
  if (protectOut >= 0 && protectOut > in) {
    // A recording that already reaches ProtectOut holds everything needed, so it is no longer
    // treated as growing.
    growing = growing && out < protectOut;
    // An end beyond the present length is accepted only while the file can still grow to reach it.
    if (protectOut < out || growing) {
      out = protectOut;
      if (perFrame > 1 && protectOut % perFrame != 0)
        LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnMediaTranscoder::SetupMixerClipLimits ProtectOut Parity error ! Job will probably fail ...");
      end = TimeOfFields(out - mediaIn, system);
    }
  }
  if (info) {
    const VrkMXFClipInfo* clip = info->GetClipInfo();
    const int64_t offset = clip ? clip->m_nOffsetTc : 0;
    // The record's in mark moves the start only when ProtectIn has not already set one.
    if (start < 0 && info->m_nFileFirstField != -1 && info->m_nFileFirstField != info->m_nIn) {
      start = TimeOfFields(static_cast<int64_t>(info->m_nIn) - info->m_nFileFirstField, system);
      in += static_cast<int64_t>(info->m_nIn) - info->m_nFileFirstField;
      end = TimeOfFields(static_cast<int64_t>(info->m_nOut) - info->m_nFileFirstField, system);
      out += static_cast<int64_t>(info->m_nOut) - info->m_nFileEndField;
    }
    if (end < 0 && info->m_nFileEndField != -1 && info->m_nOut < info->m_nFileEndField) {
      const int64_t e = offset + info->m_nOut;
      growing = growing && out < e;
      if (out != e) {
        // Carries the record's out mark over to the media's time line: with in at 1000 for a
        // record in of 0, an out of 400 becomes 1400.
        out = info->m_nOut + in - info->m_nIn;
        end = TimeOfFields(out - mediaIn, system);
      }
    }
  }
  if (growing) {
    // For a growing file the end may stay open at -1; the observer then holds the mixer back near
    // the last known end.
    m_growing = std::make_unique<CQvnGrowingFileObserver>(m_sourcePath, "", m_options.growingClient,
                                                          m_options.growingWaiter, m_sideFiles);
  } else if (end < 0) {
    end = TimeOfFields(out - mediaIn, system);
  }
  m_startLimit = start;
  m_endLimit = end;
  // A missing start is sent as 0, but an open end is passed on as the negative value.
  m_mixer->SetLimits(start < 0 ? 0 : start, end);
  if (start >= 0 || end >= 0) {
    const int64_t duration = out - in;
    m_duration = static_cast<uint32_t>(duration < 0 ? 0 : (system < 6 ? duration >> 1 : duration));
  }
}

// Returns -1 without a mixer, -2 without a transcoder and -3 when the mixer cannot go to its
// start. After -3 the observers and the clock stay attached until Stop or the destructor removes
// them.
int CQvnMediaTranscoder::Start(IMMEObserver* observer) {
  if (!m_mixer) return -1;
  if (!m_transcoder) return -2;
  if (m_growing) m_mixer->AddObserver(m_growing.get(), false);
  m_mixer->AddObserver(m_transcoder.get(), false);
  if (observer) m_mixer->AddObserver(observer, false);
  m_mixer->SetClock(m_transcoder.get());
  m_mixer->StartClock();
  if (m_mixer->GotoStart() != 0) return -3;
  // Setting this state makes CMMETranscoderEx::OnStateChanging switch the transcoder to encoding,
  // or stop the mixer if no module was created.
  m_mixer->SetState(kStateDump);
  return 0;
}

void CQvnMediaTranscoder::Stop() {
  if (!m_mixer || !m_transcoder) return;
  // Processing has to end before the clock is stopped and the mixer closed, and the observers are
  // removed before the objects they point to are freed.
  m_mixer->WaitForNoProcessing(-1);
  m_mixer->StopClock(0);
  m_mixer->Close(true);
  m_mixer->RemoveAllObservers();
  m_transcoder.reset();
  m_growing.reset();
  DestroyMixer();
  // The next InitializeMixer then builds the fill pass. A value of 1 stays, so there is no third
  // kind of pass.
  if (m_fillAndKeyType == 2) m_fillAndKeyType = 1;
}

void CQvnMediaTranscoder::SetMixerState(const int* state) {
  // A cancel comes from another thread than the one that destroys the mixer.
  std::lock_guard<std::mutex> lock(MixerLifeLock());
  // Without a mixer, before InitializeMixer or after Stop, the request is dropped.
  if (m_mixer && state) m_mixer->SetState(*state);
}

int CQvnMediaTranscoder::AdjustEncoderConfig(QUORVANE_JOB& job, xmlpp::Document& doc, QUORVANE_DESTINATION& destination) {
  CQvnTranscoder::AdjustEncoderConfig(job, doc, destination);
  auto* cfg = dynamic_cast<xmlpp::Element*>(doc.find_first("//VrkEncoderCfg"));
  if (cfg && job.graphicalSource.fillAndKeyEncoding != 0) {
    cfg->add_child("FillId")->add_child_text(m_fillId);
    cfg->add_child("KeyId")->add_child_text(m_keyId);
    // Matches the ids WriteFillAndKeyIds puts into the destination records for the same pass.
    cfg->add_child("FillAndKeyType")->add_child_text(m_fillAndKeyType == 2 ? "Key" : "Fill");
  }
  int offset = 0;
  int clipIn = 0;
  if (job.metaDataHandler.HasClipInfo()) {
    const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
    if (const VrkMXFClipInfo* clip = info.GetClipInfo()) offset = clip->m_nOffsetTc;
    clipIn = info.m_nIn;
  }
  // Adds a start time only when the media itself begins at 0 but the clip record does not, and
  // leaves an InitialTC already in the configuration alone.
  if (m_media.tcIn == 0 && offset + clipIn != 0 && cfg && !cfg->find_first("InitialTC")) {
    const std::optional<VrkMXFInfoEx> dest = destination.GetDestMetadata();
    if (dest && dest->GetClipInfo()) {
      const VrkMXFClipInfo& clip = *dest->GetClipInfo();
      xmlpp::Element* tc = cfg->add_child("InitialTC");
      // The value comes from the destination's record, not the source's: an offset of 90000 and an
      // in mark of 50 give 90050. The sum is made in 64 bits so that it cannot overflow.
      tc->add_child_text(std::to_string(static_cast<int64_t>(clip.m_nOffsetTc) + dest->m_nIn));
      tc->set_attribute("TCSys", std::to_string(clip.m_nTcSystem));
    }
  }
  // Returns the source clip's time code offset, or 0 without a clip record.
  return offset;
}

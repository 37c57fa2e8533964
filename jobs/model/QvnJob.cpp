/*
 * Manages a job's destinations, its time boundaries and its progress, and answers questions about
 * its source. Destinations enter Dests first and are registered afterwards, because registration
 * hands the address of the stored status to the job status. SetupClipBoundaries replaces symbolic
 * in and out marks with positions from the clip information, which must therefore be present
 * before it runs. Progress updates reach the job and those destinations whose status code is still
 * 0.
 */
#include "jobs/model/QvnJob.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "edl/vrk_namespaces.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "toolbox/text/Secrets.h"

namespace {

using VrkTbx::Log::CoreLog;

std::string Lower(std::string s) {
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which it does not accept.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The pointer refers to the text inside the optional and is valid only while that text is
// unchanged.
const char* OrNull(const std::optional<std::string>& v) { return v ? v->c_str() : "NULL"; }

}  // namespace

QUORVANE_DESTINATION& QUORVANE_JOB::AddDestination(const QUORVANE_DESTINATION& dest) {
  // The stored element is registered, not the argument, whose address would not last.
  return Register(Dests.emplace_back(dest));
}

QUORVANE_DESTINATION& QUORVANE_JOB::AddDestination(QUORVANE_DESTINATION&& dest) {
  return Register(Dests.emplace_back(std::move(dest)));
}

// Moves the list's nodes across without copying or moving a destination, so addresses and
// references to them stay valid. Returns the last one added.
QUORVANE_DESTINATION& QUORVANE_JOB::AddDestinations(std::list<QUORVANE_DESTINATION>&& dests) {
  // An empty list has no first element to register from, and back() would have nothing new to
  // return.
  if (dests.empty()) throw std::invalid_argument("no destination to add");
  // Taken before the splice and still valid after it, now pointing into Dests; the loop thus
  // registers the new destinations and skips those already there.
  const auto first = dests.begin();
  Dests.splice(Dests.end(), dests);
  for (auto it = first; it != Dests.end(); ++it) Register(*it);
  return Dests.back();
}

// To be run once for each stored destination. It ties the destination to this job and its status;
// m_registered then tells the destructor to withdraw that status again.
QUORVANE_DESTINATION& QUORVANE_JOB::Register(QUORVANE_DESTINATION& d) {
  d.job = this;
  d.xStatus.Attach(&xStatus, d.bCompulsory);
  xStatus.AddDestinationStatus(&d.xStatus);
  d.m_registered = true;
  ++nbDestinationsAdded;
  return d;
}

QUORVANE_DESTINATION& QUORVANE_JOB::AddDestinationPath(const std::string& path) {
  QUORVANE_DESTINATION d;
  d.bDestIsClip = false;
  d.szPath = CDestPath::Configured(path);
  return AddDestination(std::move(d));
}

bool QUORVANE_JOB::AllDestinationsAreClips() const {
  // True for a job without destinations, as is usual for all_of.
  return std::all_of(Dests.begin(), Dests.end(), [](const QUORVANE_DESTINATION& d) { return d.bDestIsClip; });
}

bool QUORVANE_JOB::HasDestinationWithCode4030() const {
  return std::any_of(Dests.begin(), Dests.end(),
                     [](const QUORVANE_DESTINATION& d) { return d.xStatus.GetCode() == 4030; });
}

// A limit of -1 means no limit. A count of 0 makes the job count its own transcoding destinations.
// With a limit of 2, two pass and three set XStatus_TooManyTranscodes on the job, not on a
// destination.
void QUORVANE_JOB::CheckTranscodingDestinationsLimit(int32_t count) {
  if (maxTranscodingDestinations == -1) return;
  if (count == 0) {
    count = static_cast<int32_t>(
        std::count_if(Dests.begin(), Dests.end(), [](const QUORVANE_DESTINATION& d) { return d.IsTranscoding(); }));
    if (count == 0) return;
  }
  if (maxTranscodingDestinations < count) xStatus.SetCode(XStatus_TooManyTranscodes);
}

// Shortens the stretch between the protected and the short boundaries to maxGuardband fields on
// either side. Each side is handled only if both its boundaries are defined.
void QUORVANE_JOB::ResizeGuarbandsIfTheyAreTooLarge(uint32_t fieldsPerDay, uint32_t maxGuardband) {
  // Signed 64-bit copies let the differences below go negative, which unsigned arithmetic would
  // turn into huge values.
  const int64_t day = fieldsPerDay;
  const int64_t limit = maxGuardband;
  if (boundaries.shortIn.IsDefined() && boundaries.protectIn.IsDefined()) {
    const int64_t si = boundaries.shortIn.GetFieldCount(), pi = boundaries.protectIn.GetFieldCount();
    // A protected in point later in the day than the short one lies before midnight, so a day is
    // added. With 4320000 fields a day, short in 10000 and protected in 4310000 give a guardband
    // of 20000.
    const int64_t g = si - pi + (si < pi ? day : 0);
    LOG4CXX_INFO(CoreLog(), "[" << jobId << "]" << " Calculated left guardband [" << g << "]");
    if (g > limit) {
      // The new point may fall before midnight too: with the same numbers and a limit of 15000,
      // 10000 - 15000 + 4320000 gives 4315000.
      const int64_t n = si - limit + (si < limit ? day : 0);
      boundaries.protectIn.SetFieldCount(static_cast<int32_t>(n));
      LOG4CXX_WARN(CoreLog(), "[" << jobId << "]"
                                 << " Left guardband over 5 min limit : new ProtectIn().GetFieldCount() calculated as ["
                                 << n << "]");
    }
  }
  if (boundaries.shortOut.IsDefined() && boundaries.protectOut.IsDefined()) {
    const int64_t so = boundaries.shortOut.GetFieldCount(), po = boundaries.protectOut.GetFieldCount();
    const int64_t g = po - so + (po < so ? day : 0);
    LOG4CXX_INFO(CoreLog(), "[" << jobId << "]" << " Calculated right guardband [" << g << "]");
    if (g > limit) {
      // Measured forward from the short out point: short out 1000 and protected out 21000 with a
      // limit of 15000 give 16000.
      const int64_t n = so + limit;
      boundaries.protectOut.SetFieldCount(static_cast<int32_t>(n));
      LOG4CXX_WARN(CoreLog(), "[" << jobId << "]"
                                 << " Right guardband over 5 min limit : new ProtectOut().GetFieldCount() calculated as ["
                                 << n << "]");
    }
  }
}

void QUORVANE_JOB::SetPercentCompleted(int32_t percent) {
  if (percent > 100) {
    LOG4CXX_DEBUG(CoreLog(), "Excessive percentCompleted " << "[" << percent << "]");
    percent = 100;
  }
  percentCompleted = percent;
  for (QUORVANE_DESTINATION& d : Dests) {
    // A destination with another status code keeps the percentage it had when it got that code.
    if (d.xStatus.GetCode() == 0) d.percentCompleted = percent;
  }
}

void QUORVANE_JOB::SetProgressInfo(int32_t percent, int32_t count) {
  if (percent > 100) {
    // Compares with the previous percentage, so it must come before the assignment below. After
    // 99, a value of 103 is traced and stored as 100; a following 104 is not traced again.
    if (percentCompleted < 100) LOG4CXX_TRACE(CoreLog(), "Excessive percentCompleted " << "[" << percent << "]");
    percent = 100;
  }
  percentCompleted = percent;
  progressCount = count;
  for (QUORVANE_DESTINATION& d : Dests) {
    if (d.xStatus.GetCode() != 0) continue;
    d.percentCompleted = percent;
    d.progressCount = count;
  }
}

// The last field is exclusive: first 100 and count 50 give last 150. A negative count is taken as
// 0, which makes first and last equal.
void QUORVANE_JOB::SetProcessedFields(int64_t first, int64_t count) {
  const int64_t n = std::clamp<int64_t>(count, 0, INT32_MAX);
  processedFields.count = static_cast<int32_t>(n);
  processedFields.first = static_cast<int32_t>(first);
  processedFields.last = static_cast<int32_t>(first + n);
  processedFields.videoSystem = SourceVideoSystem();
}

// Adds a further stretch to the total. An empty one changes nothing, and if nothing has been
// counted yet the new stretch is taken over whole, its video system included.
void QUORVANE_JOB::AddProcessedFields(const JobProcessedFields& more) {
  if (more.count <= 0) return;
  if (processedFields.count <= 0) {
    processedFields = more;
    return;
  }
  processedFields.count = static_cast<int32_t>(std::min<int64_t>(int64_t{processedFields.count} + more.count, INT32_MAX));
  // Derived from the kept first field and the new total, not from the added stretch: first 100
  // with count 50, plus a stretch of 30 starting at 200, gives count 80 and last 180.
  processedFields.last = static_cast<int32_t>(int64_t{processedFields.first} + processedFields.count);
}

// The job's own video system wins, then the clip's, and PAL is the fallback, so callers never get
// VS_NONE.
VrkTbx::VideoSystem QUORVANE_JOB::SourceVideoSystem() const {
  if (VrkTbx::ClampVideoSystem(videoSystem) != VrkTbx::VS_NONE) return VrkTbx::ClampVideoSystem(videoSystem);
  if (metaDataHandler.HasClipInfo()) {
    const VrkTbx::VideoSystem clip = VrkTbx::ClampVideoSystem(metaDataHandler.GetClipInfo().m_nVideoSystem);
    if (clip != VrkTbx::VS_NONE) return clip;
  }
  return VrkTbx::VS_PAL;
}

// Does nothing for trains or without clip information. Boundaries that hold neither the kShortIn
// nor the kShortOut mark are left as they are.
void QUORVANE_JOB::SetupClipBoundaries() {
  if (source.isTrain || !metaDataHandler.HasClipInfo()) return;
  const VrkMXFInfoEx& info = metaDataHandler.GetClipInfo();
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  if (clip == nullptr) return;
  // A value of -1 means not chosen yet; a type already set is respected.
  if (timecodesType == -1) timecodesType = clip->m_byPrimaryTc == 1 ? 1 : 0;
  TcDate base;
  int system = 0;
  std::tm day{};
  const int32_t fieldOfDay = clip->GetShortInLtc(&system, &day);
  // A negative result means no usable timecode. The base then stays null, and the boundaries get
  // positions but no dates.
  if (fieldOfDay >= 0) MakeClipTcDate(system, &day, fieldOfDay, 0, &base);
  // The position that the base date stands for. An explicit _OvxFldIn takes precedence over the
  // clip's short in.
  const int64_t fieldIn = metaDataHandler._OvxFldIn == CQvnMetadataHandler::kUnset ? clip->m_nShortIn
                                                                                   : metaDataHandler._OvxFldIn;
  for (QvnJob::Timecode* t :
       {&boundaries.shortIn, &boundaries.protectIn, &boundaries.shortOut, &boundaries.protectOut}) {
    int32_t position = 0;
    if (t->GetFieldCount() == QvnJob::Timecode::kShortIn) {
      position = clip->m_nShortIn;
    } else if (t->GetFieldCount() == QvnJob::Timecode::kShortOut) {
      position = clip->m_nShortOut;
    } else {
      continue;
    }
    t->SetFieldCount(position);
    // The date moves with the distance from fieldIn: with fieldIn 1000, a position of 1500 gets
    // base + 500.
    if (!base.IsNull()) t->SetDate(base + (position - fieldIn));
  }
}

// A job with a parent never recreates ids. A backup does so when either protected boundary has a
// field count or a date, or when its source is a train; an Avid ingest does so only for a train.
bool QUORVANE_JOB::IdsMustBeRecreated() const {
  if (parentJob != nullptr) return false;
  if (jobType == QvnJobType::kBackup) {
    for (const QvnJob::Timecode* t : {&boundaries.protectIn, &boundaries.protectOut}) {
      if (t->GetFieldCount() != -1 || t->HasValidDate()) return true;
    }
  }
  if ((jobType == QvnJobType::kBackup || jobType == QvnJobType::kAvidIngest) && source.isTrain) return true;
  return jobType == QvnJobType::kCopy || jobType == QvnJobType::kOvxTransfer || jobType == QvnJobType::kRewrap || jobType == QvnJobType::kTranscode;
}

bool QUORVANE_JOB::IsTrainBackup() const { return (jobType == QvnJobType::kBackup || jobType == QvnJobType::kAvidIngest) && source.isTrain; }

bool QUORVANE_JOB::IsVrkEdlText(const std::string& xml) {
  if (xml.empty()) return false;
  MSXMLWrapper2::CXml doc;
  if (!doc.LoadXml(xml.c_str())) return false;
  // Binds the prefix used in the query below, which must happen before the selection. The document
  // itself may use another prefix for the same namespace.
  doc.SetSelectionNamespaces(std::string("xmlns:edl='") + vrk::kEdlNamespace + "'");
  auto node = doc.SelectSingleNode("//edl:edl/edl:edit/edl:editinfo");
  // Well-formed XML alone is not enough: an editinfo inside an edit of the edl root has to exist.
  return node && !node->IsNull();
}

bool QUORVANE_JOB::IsEdlSource() const {
  // The text carried by the job is tested first, which can spare opening the source file.
  if (IsVrkEdlText(edlText)) return true;
  const std::string name = source.path.GetFileName();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // The extension includes its dot and is compared in lower case, so cut.v2.XML yields .xml.
  const std::string ext = Lower(name.substr(dot));
  if (ext == ".plst" || ext == ".aaf") return true;
  // This extension says too little by itself, so the content decides. A file that cannot be opened
  // counts as no EDL.
  if (ext == ".xml") {
    qvn::platform::InFileBelowRoot in(source.path.GetLocalPath(), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return IsVrkEdlText(text.str());
  }
  return false;
}

void QUORVANE_JOB::GetMaterialDate(std::tm& out) const {
  // A valid protected in date takes precedence over the clip's own date. This path sets only year,
  // month and day and leaves the other members of out as the caller had them.
  if (boundaries.protectIn.HasValidDate()) {
    char text[TcDate::kTextLength + 8] = {};
    boundaries.protectIn.Date().ToString(text, static_cast<int>(sizeof text));
    const std::string s = text;
    if (s.size() >= 10) {
      // The text has the year at offset 0, the month at 5 and the day at 8. std::tm counts years
      // from 1900 and months from 0, so year 2000 and month 03 become 100 and 2.
      out.tm_year = std::atoi(s.substr(0, 4).c_str()) - 1900;
      out.tm_mon = std::atoi(s.substr(5, 2).c_str()) - 1;
      out.tm_mday = std::atoi(s.substr(8, 2).c_str());
      return;
    }
  }
  // Cleared before the fallback, so a job without clip information returns an all-zero date.
  out = std::tm{};
  const VrkMXFClipInfo* clip = metaDataHandler.HasClipInfo() ? metaDataHandler.GetClipInfo().GetClipInfo() : nullptr;
  if (clip == nullptr) return;
  int system = 0;
  clip->GetShortInLtc(&system, &out);
}

const char* QUORVANE_JOB::JobTypeToString(QvnJobType type) { return QvnJobHelpers::JobTypeName(type); }

void QUORVANE_JOB::Log_Full(const std::shared_ptr<log4cxx::Logger>& logger) const {
  if (!VrkTbx::Log::InfoReachesAppender(logger)) return;
  // One event of one line per field: the dump is written whole, at the cost of one.
  std::string id(1, '[');
  id += std::to_string(jobId);
  id += ']';
  const QvnJobType t = jobType;
  // Selects the field groups that apply to this job type, so a dump shows no source or boundary
  // lines for types that are not listed.
  auto in = [t](std::initializer_list<QvnJobType> types) { return std::find(types.begin(), types.end(), t) != types.end(); };
  std::ostringstream out;
  out << id << " JobType=" << t << " (" << JobTypeToString(t) << ")  NbDests=" << Dests.size();
  if (in({QvnJobType::kBackup, QvnJobType::kAvidIngest, QvnJobType::kCopy, QvnJobType::kOvxTransfer, QvnJobType::kDelete, QvnJobType::kGrabField, QvnJobType::kRewrap, QvnJobType::kTranscode,
          QvnJobType::kMove, QvnJobType::kMetadata})) {
    out << '\n' << id << " szSrcPath=[" << VrkTbx::MaskSecrets(source.path.GetPath()) << "]  szSrcUmID=[" << source.umId << "]";
    out << '\n' << id << " szSrcXmlMetadataPath=[" << VrkTbx::MaskSecrets(source.xmlMetadataPath) << "]";
  }
  if (in({QvnJobType::kBackup, QvnJobType::kAvidIngest, QvnJobType::kOvxTransfer, QvnJobType::kGrabField, QvnJobType::kTranscode}))
    out << '\n' << id << " szSrcOvxIP=[" << source.ovxIp << "]";
  if (in({QvnJobType::kBackup, QvnJobType::kAvidIngest, QvnJobType::kCopy, QvnJobType::kOvxTransfer, QvnJobType::kRewrap, QvnJobType::kTranscode})) {
    const int vs = videoSystem;
    out << '\n'
        << id << " boundaries:"
        << " ProtectIn=[" << QvnJob::ToLogText(boundaries.protectIn, vs) << "]"
        << " ShortIn=[" << QvnJob::ToLogText(boundaries.shortIn, vs) << "]"
        << " ShortOut=[" << QvnJob::ToLogText(boundaries.shortOut, vs) << "]"
        << " ProtectOut=[" << QvnJob::ToLogText(boundaries.protectOut, vs) << "]";
    out << '\n' << id << " pszNew_ClipName=[" << OrNull(updates.clipName) << "]";
    for (int i = 0; i < 5; ++i)
      out << '\n' << id << " pszNew_Keyword_" << i << "=[" << OrNull(updates.keywords[i]) << "]";
    out << '\n'
        << id << " pNew_OvxSerialNb=[" << updates.ovxSerialNb.value_or(0) << "]"
        << " pNew_OvxUserNb=[" << updates.ovxUserNb.value_or(0) << "]"
        << " pszNew_MaterialId=[" << OrNull(updates.materialId) << "]"
        << " pszNew_UmId=[" << OrNull(updates.umId) << "]"
        << " pszNew_VarId=[" << OrNull(updates.varId) << "]";
    out << '\n' << id << " szJobV2_Src_OtherClipInfos_UTF8=[" << source.otherClipInfosUtf8 << "]";
    out << '\n' << id << " szJobV2_Dests_OtherClipInfos_UTF8=[" << szJobV2_Dests_OtherClipInfos_UTF8 << "]";
  }
  // The database password stays out of the dump.
  if (!database.name.empty() || !database.user.empty())
    out << '\n' << id << " szDbName=[" << database.name << "]  szDbUser=[" << database.user << "]";
  int i = 1;
  for (const QUORVANE_DESTINATION& d : Dests) {
    // The line break at the end is needed because AppendLogText starts directly with its first
    // line. It adds none at its end, so the next destination begins with one here.
    out << '\n' << id << " Dest " << i++ << "/" << Dests.size() << '\n';
    d.AppendLogText(out);
  }
  QVN_LOG_INFO_TEXT(logger, out.str());
}

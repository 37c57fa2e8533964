#include "qvn_lib/core/JobList.h"

#include <log4cxx/logger.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "mediavocab/codes/QvnJobType.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/paths/paths.h"
#include "qvn_lib/settings/Settings.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/text/Secrets.h"

namespace qvn {
namespace {

using VrkTbx::Log::CsvLog;
using VrkTbx::Log::JobErrorsLog;
using VrkTbx::Log::JobListLog;

std::string IdTag(int32_t id) {
  char text[32];
  std::snprintf(text, sizeof text, "[%08d]", id);
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string TimecodeText(int32_t fields, int32_t videoSystem, unsigned form) {
  CTimeCode tc(static_cast<unsigned>(fields), VrkTbx::ClampVideoSystem(videoSystem));
  char text[CTimeCode::kTextSize];
  return tc.Format(text, form);
}

std::string FormatLocal(int64_t seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  const size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// CR and LF become blanks.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : OneLine(text)) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A field outside the quoted ones is quoted only when it needs to be.
std::string Field(const std::string& text) {
  const std::string line = OneLine(text);
  return line.find_first_of(";\"") == std::string::npos ? line : Quoted(line);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsWindowsPath(const std::string& text) {
  return StartsWith(text, "\\\\") || (text.size() >= 3 && text[1] == ':' && text[2] == '\\');
}

// The ftp:// address without the "user:password@" of each server.
std::string WithoutCredentials(const std::string& address) {
  const size_t start = address.find("://") + 3;
  const size_t end = QvnJobHelpers::AddressAuthorityEnd(address, start);
  const std::string authority = address.substr(start, end - start);
  std::string firstServer = authority.substr(0, authority.find('|'));
  const size_t userEnd = firstServer.rfind('@');
  if (userEnd != std::string::npos) firstServer.erase(0, userEnd + 1);
  return address.substr(0, start) + firstServer + address.substr(end);
}

bool IsExistingFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::vector<std::string> JobListHeaders(bool testMode) {
  std::vector<std::string> headers = {"Job Type",   "Source",   "Clip / File", "Destination", "Status",
                                      "FrameRate",  "ByteRate", "Start Time",  "End Time",    "Quadrel JobID"};
  if (testMode) headers.push_back("XML job file");
  return headers;
}

const char* JobTypeName(QvnJobType type) {
  // The list names referencing jobs, which the job record's table leaves undefined.
  return type == QvnJobType::kReferencing ? "Referencing" : QvnJobHelpers::JobTypeName(type);
}

namespace {

// The row's destination columns from the job's destinations, passwords masked.
void TakeDestinations(JobRow& row, const JobInfo& job) {
  std::string all;
  for (size_t i = 0; i < job.destinations.size(); ++i) {
    const auto& dest = job.destinations[i];
    std::string target = VrkTbx::MaskSecrets(dest.targetPath.empty() ? dest.path : dest.targetPath);
    for (const std::string& further : dest.furtherTargets) target += " + " + VrkTbx::MaskSecrets(further);
    if (i > 0) all += " // ";
    all += dest.transcodes ? "[ " + target + " ]" : target;
    if (i == 0) row.firstDestination = target;
    if (i == 1) row.secondDestination = target;
  }
  row.destinations = all;
}

}  // namespace

std::string StatusEventText(JobEvent event, int32_t value) {
  char text[64];
  switch (event) {
    case JobEvent::kServerBusy:
      std::snprintf(text, sizeof text, "Server busy ... [%i]", value);
      return text;
    case JobEvent::kServerIpFailed:
      std::snprintf(text, sizeof text, "Server IP failed ! [%i]", value);
      return text;
    case JobEvent::kConnected: return "Connected";
    case JobEvent::kProcessing:
    case JobEvent::kStarting: return "Starting ...";
    case JobEvent::kFinalizing: return "Finalizing / Stuck ?";
    case JobEvent::kScheduled: return "Scheduled";
    case JobEvent::kWaitingForChildren: return "Waiting for children ...";
    case JobEvent::kParsingEdl: return "Parsing source EDL ...";
    case JobEvent::kGeneratingEdl: return "Generating target EDL ...";
    case JobEvent::kStartingChildren: return "Starting child jobs ...";
    default: return "Status Unknown";
  }
}

std::string ProgressText(int32_t value, int32_t percent, int32_t videoSystem) {
  if (value != 0) return TimecodeText(value, videoSystem, 3);
  char text[32];
  std::snprintf(text, sizeof text, "%li %%", static_cast<long>(std::min(percent, 100)));
  return text;
}

std::string EndedStatusText(const JobStatusInfo& status) {
  char text[32];
  std::snprintf(text, sizeof text, "[%05d] ", status.code);
  return text + status.brief;
}

std::string RateText(double average, double current, const char* unit) {
  if (average < 0) return {};
  char text[96];
  if (current >= 0) {
    std::snprintf(text, sizeof text, "%.02f [%.02f]", current, average);
  } else {
    std::snprintf(text, sizeof text, "%.02f", average);
  }
  return std::string(text) + unit;
}

std::string FileNameText(QvnJobType jobType, const std::string& fileName) {
  if (jobType == QvnJobType::kGrabField && fileName.size() >= 4 && fileName.compare(fileName.size() - 4, 4, ".CLP") == 0) {
    return fileName.substr(0, fileName.size() - 4);
  }
  return fileName;
}

std::string LocalDateTimeText(int64_t seconds) { return FormatLocal(seconds, "%Y-%m-%d %H:%M:%S"); }
std::string LocalTimeText(int64_t seconds) { return FormatLocal(seconds, "%H:%M:%S"); }

JobListHost DefaultJobListHost() {
  JobListHost host;
  host.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  host.hostName = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
  };
  host.serialNumber = [] { return static_cast<uint32_t>(qvn::Settings::GetGlobalSerialNumber()); };
  host.modeSuffix = [] { return qvn::Settings::GetModeSuffix(); };
  host.testMode = [] { return qvn::Settings::IsTestMode(); };
  host.autoUpdate = [] { return true; };
  host.maxListJobs = [] { return 250; };
  return host;
}

std::string StatusCsvLine::Format() const {
  std::string line;
  line += Field(LocalDateTimeText(startTime)) + ";";
  line += Field(LocalDateTimeText(stopTime)) + ";";
  line += Field(hostName) + ";";
  line += "3.2.7.119;";
  line += std::to_string(serial) + ";";
  line += Field(runningMode) + ";";
  line += std::to_string(jobId) + ";";
  line += Field(JobTypeName(jobType)) + ";";
  line += done ? "Done;" : "Failed;";
  line += Fixed(jobRate, 3) + ";";
  line += std::to_string(statusCode) + ";";
  // Every text that may show an address is masked here, whoever filled it.
  line += Field(VrkTbx::MaskSecrets(errorMessage)) + ";";
  line += Quoted(VrkTbx::MaskSecrets(source)) + ";";
  line += trainSource ? "1;" : "0;";
  line += Quoted(VrkTbx::MaskSecrets(destination)) + ";";
  line += Quoted(duration);
  return line;
}

FolderToOpen DestinationFolderOf(const std::string& text) {
  if (text.empty()) return {};
  if (StartsWith(text, "ftp://")) {
    // Servers that end anywhere but at the path (a quote or blank inside
    // them) make no address whose folder can be opened.
    const size_t end = QvnJobHelpers::AddressAuthorityEnd(text, 6);
    if (end < text.size() && text[end] != '/') return {};
    std::string address = WithoutCredentials(text);
    address.erase(address.rfind('/') + 1);
    if (address.size() <= 6) return {};
    return {FolderToOpen::kUrl, address};
  }
  std::filesystem::path folder;
  if (IsWindowsPath(text)) {
    try {
      folder = qvn::platform::MapWindowsPath(text.substr(0, text.rfind('\\') + 1));
    } catch (const std::exception&) {
      return {};
    }
  } else if (StartsWith(text, "/")) {
    folder = text.substr(0, text.rfind('/') + 1);
  } else {
    return {FolderToOpen::kRefused, {}};
  }
  if (!IsExistingFolder(folder)) return {};
  return {FolderToOpen::kLocalFolder, folder.string()};
}

std::string XmlJobFileToOpen(const std::string& text) {
  if (text.size() < 4 || text.compare(text.size() - 4, 4, ".xml") != 0) return {};
  std::filesystem::path file = text;
  if (IsWindowsPath(text)) {
    try {
      file = qvn::platform::MapWindowsPath(text);
    } catch (const std::exception&) {
      return {};
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  return file.string();
}

CJobList::CJobList(JobListHost host, PostUpdate post)
    : m_host(std::move(host)),
      m_post(std::move(post)),
      m_list(JobListHeaders(m_host.testMode && m_host.testMode()),
             [this](int32_t jobId, uint32_t mask) { Post(jobId, mask); }) {}

CJobList::~CJobList() = default;

void CJobList::Post(int32_t jobId, uint32_t mask) {
  if (m_post) m_post(jobId, mask);
}

int CJobList::OnNewJob(const JobInfo& job) {
  bool exists;
  {
    CMRSWLock::CReadGuard read(&m_lock);
    exists = m_rows.count(job.id) != 0;
  }
  const std::string firstDestination =
      job.destinations.empty() ? std::string() : VrkTbx::MaskSecrets(job.destinations.front().path);
  if (!exists) {
    JobRow row;
    row.jobType = job.type;
    row.jobId = job.id;
    row.clientJobId = job.clientJobId;
    row.xmlJobFile = job.xmlJobFile;
    const std::string source = VrkTbx::MaskSecrets(job.sourcePath);
    const char separator = source.find("ftp://") != std::string::npos ? '/' : '\\';
    const size_t last = source.rfind(separator);
    if (last == std::string::npos) {
      row.fileName = source;
    } else {
      row.sourceFolder = source.substr(0, last + 1);
      row.fileName = source.substr(last + 1);
    }
    if (job.type != QvnJobType::kDelete && !job.destinations.empty()) {
      row.destinations = row.firstDestination = firstDestination;
      if (job.destinations.size() > 1) row.secondDestination = VrkTbx::MaskSecrets(job.destinations[1].path);
    }
    if (job.type == QvnJobType::kBackup) {
      char* end = nullptr;
      const long number = std::strtol(row.fileName.c_str(), &end, 10);
      row.trainSource = end != row.fileName.c_str() && number == 0;
    }
    row.parentJobId = job.parentId;
    CMRSWLock::CWriteGuard write(&m_lock);
    m_rows.emplace(job.id, std::move(row));
  }
  Post(job.id, JobUpdate::kNewJob);
  LOG4CXX_INFO(JobListLog(), IdTag(job.id) << " Job Created [ " << JobTypeName(job.type) << " - "
                                        << VrkTbx::MaskSecrets(job.sourcePath) << " -> " << firstDestination << " ]");
  return 0;
}

int CJobList::OnJobStatus(const JobInfo& job, JobEvent event, int32_t value) {
  CMRSWLock::CWriteGuard write(&m_lock);
  auto it = m_rows.find(job.id);
  if (it == m_rows.end()) return 1;
  JobRow& row = it->second;
  row.statusEvent = event;
  uint32_t mask = JobUpdate::kStatus;
  switch (event) {
    case JobEvent::kProcessing:
    case JobEvent::kStarting:
    case JobEvent::kGeneratingEdl:
      if (row.startTime != job.startTime) {
        row.startTime = job.startTime;
        mask |= JobUpdate::kStartTime;
      }
      if (!job.destinations.empty()) {
        TakeDestinations(row, job);
        mask |= JobUpdate::kDestinations;
      } else {
        LOG4CXX_INFO(JobListLog(), IdTag(job.id) << " Job Starting");
      }
      row.videoSystem = job.videoSystem;
      break;
    case JobEvent::kProgress:
    case JobEvent::kWaitingForChildren:
      row.percent = job.percent;
      row.frameRate = job.frameRate;
      row.currentFrameRate = job.currentFrameRate;
      row.byteRate = job.byteRate;
      row.currentByteRate = job.currentByteRate;
      mask = job.type == QvnJobType::kAvidIngest ? JobUpdate::kProgress : JobUpdate::kProgress | JobUpdate::kRates;
      break;
    case JobEvent::kFinalizing:
      if (job.status.IsOk()) {
        LOG4CXX_INFO(JobListLog(), IdTag(job.id) << " Job Succeeded");
      } else {
        LOG4CXX_ERROR(JobListLog(), IdTag(job.id) << " Job Failed");
      }
      row.percent = job.percent;
      break;
    default:
      break;
  }
  row.eventValue = value;
  Post(job.id, mask);
  return 0;
}

int CJobList::OnJobFinished(const JobInfo& job) {
  CMRSWLock::CWriteGuard write(&m_lock);
  auto it = m_rows.find(job.id);
  if (it == m_rows.end()) return 1;
  JobRow& row = it->second;
  row.status = job.status;
  // A writer names its files only once it writes (a WAV split into numbered
  // mono files): the row and the status line take the names at the end.
  if (!job.destinations.empty()) {
    const std::string before = row.destinations;
    TakeDestinations(row, job);
    if (row.destinations != before) Post(job.id, JobUpdate::kDestinations);
  }
  row.frameRate = job.frameRate;
  row.byteRate = job.byteRate;
  const int64_t now = m_host.now ? m_host.now() : 0;
  row.endTime = now;
  const bool stuck = std::any_of(job.destinations.begin(), job.destinations.end(),
                                 [](const JobDestinationInfo& d) { return d.statusCode == 4030; });
  if (stuck) Post(job.id, JobUpdate::kStuck);

  const std::string rates =
      " [ " + Fixed(row.byteRate, 2) + " MB/s ][ " + Fixed(row.frameRate, 2) + " Frm/s ]";
  if (!row.status.IsOk()) {
    const std::string line =
        IdTag(job.id) + " Job FAILED [ " + std::to_string(row.status.code) + " - " + row.status.brief + " ]" + rates;
    LOG4CXX_ERROR(JobListLog(), line);
    LOG4CXX_INFO(JobErrorsLog(), line << " [" << row.status.longText << "] [" << row.status.message << "]");
  } else {
    LOG4CXX_INFO(JobListLog(), IdTag(job.id) << " Job TERMINATED" << rates);
  }

  if (CsvLog()->isInfoEnabled()) {
    StatusCsvLine csv;
    csv.startTime = row.startTime;
    csv.stopTime = now;
    csv.hostName = m_host.hostName ? m_host.hostName() : std::string();
    csv.serial = m_host.serialNumber ? m_host.serialNumber() : 0;
    csv.runningMode = m_host.modeSuffix ? m_host.modeSuffix() : std::string();
    csv.jobId = row.jobId;
    csv.jobType = row.jobType;
    csv.done = row.status.IsOk();
    csv.jobRate = row.byteRate > 0 ? row.byteRate : row.frameRate;
    csv.statusCode = row.status.code;
    csv.errorMessage = job.status.brief;
    csv.source = row.sourceFolder + row.fileName;
    csv.trainSource = row.trainSource;
    csv.destination = row.firstDestination;
    if (!row.secondDestination.empty()) csv.destination += " / " + row.secondDestination;
    csv.duration = "[unknown]";
    if (job.processedFields > 0) {
      csv.duration = TimecodeText(job.lastProcessedField - job.firstProcessedField, job.videoSystem, 2);
    }
    m_csv.Write(job.id, csv.Format());
  }
  return 0;
}

void CJobList::OnJobEnded(int32_t jobId) { Post(jobId, JobUpdate::kEnded); }

void CJobList::OnReporterStopped() {
  if (m_host.reporterStopped) m_host.reporterStopped();
}

int CJobList::OnJobUpdate(int32_t jobId, uint32_t mask) {
  bool prune = false;
  bool markFinished = false;
  {
    CMRSWLock::CReadGuard read(&m_lock);
    auto it = m_rows.find(jobId);
    if (it == m_rows.end()) return 0;
    const JobRow& row = it->second;
    int at = -1;
    if (mask & JobUpdate::kInsert) {
      const bool group = row.jobType == QvnJobType::kEdlBackup;
      if (row.parentJobId != -1 && m_list.IsHiddenOrCollapsed(row.parentJobId, true)) {
        m_list.AddItemInfo(jobId, row.parentJobId, group);
        return 0;
      }
      at = m_list.InsertItem(0, JobTypeName(row.jobType));
      m_list.SetItemData(at, jobId);
      m_list.SetItemText(at, kColClientJobId, row.clientJobId);
      m_list.AddItemInfo(jobId, row.parentJobId, group);
      at = m_list.FindItem(jobId);
      if (at < 0) return 0;  // taken into a collapsed group
    } else {
      at = m_list.FindItem(jobId);
      if (at < 0) {
        if (row.parentJobId != -1 && (mask & JobUpdate::kEnded) && m_list.IsHiddenOrCollapsed(jobId, false)) {
          markFinished = true;
        }
      }
    }
    if (at >= 0) {
      if (mask & JobUpdate::kJobType) m_list.SetItemText(at, kColJobType, JobTypeName(row.jobType));
      if (mask & JobUpdate::kDestinations) m_list.SetItemText(at, kColDestination, row.destinations);
      if (mask & JobUpdate::kSource) m_list.SetItemText(at, kColSource, row.sourceFolder);
      if (mask & JobUpdate::kFileName) m_list.SetItemText(at, kColFile, FileNameText(row.jobType, row.fileName));
      if (mask & JobUpdate::kStatus) {
        m_list.SetItemText(at, kColStatus, StatusEventText(row.statusEvent, row.eventValue));
        if ((row.statusEvent == JobEvent::kProcessing || row.statusEvent == JobEvent::kStarting) && m_host.autoUpdate && m_host.autoUpdate() &&
            m_host.scrollTo) {
          m_host.scrollTo(at);
        }
      }
      if ((mask & JobUpdate::kProgress) && row.statusEvent != JobEvent::kScheduled && row.statusEvent != JobEvent::kServerBusy) {
        m_list.SetItemText(at, kColStatus, ProgressText(row.eventValue, row.percent, row.videoSystem));
      }
      if (mask & JobUpdate::kRates) {
        if (row.frameRate >= 0) {
          m_list.SetItemText(at, kColFrameRate, RateText(row.frameRate, row.currentFrameRate, " Frm/s"));
        }
        if (row.byteRate >= 0) {
          m_list.SetItemText(at, kColByteRate, RateText(row.byteRate, row.currentByteRate, " MB/s"));
        }
      }
      if ((mask & JobUpdate::kStartTime) && row.statusEvent != JobEvent::kScheduled) {
        m_list.SetItemText(at, kColStartTime, LocalTimeText(row.startTime));
      }
      if (mask & JobUpdate::kStuck) m_list.SetItemText(at, kColStatus, "Job Stuck");
      if (mask & JobUpdate::kEnded) {
        m_list.SetItemText(at, kColStatus, EndedStatusText(row.status));
        if (row.frameRate >= 0) m_list.SetItemText(at, kColFrameRate, RateText(row.frameRate, -1.0, " Frm/s"));
        if (row.byteRate >= 0) m_list.SetItemText(at, kColByteRate, RateText(row.byteRate, -1.0, " MB/s"));
        if (m_host.testMode && m_host.testMode() && !row.xmlJobFile.empty()) {
          m_list.SetItemText(at, kColClientJobId, row.xmlJobFile);
        }
        m_list.SetItemText(at, kColEndTime, LocalTimeText(row.endTime));
        markFinished = true;
        prune = true;
      }
    }
    if (mask & JobUpdate::kInsert) {
      const CListCtrlWithCustomDraw& list = m_list;
      m_list.SortItems([&list](int32_t a, int32_t b) { return SortJobs(a, b, list); });
    }
  }
  if (markFinished) {
    CMRSWLock::CWriteGuard write(&m_lock);
    auto it = m_rows.find(jobId);
    if (it != m_rows.end()) it->second.finished = true;
  }
  const int maxJobs = m_host.maxListJobs ? m_host.maxListJobs() : 250;
  if (prune && m_list.GetItemCount() > maxJobs) PruneFrom(maxJobs);
  return 0;
}

int CJobList::SortJobs(int32_t a, int32_t b, const CListCtrlWithCustomDraw& list) {
  if (a == b) return 0;
  const int32_t pa = list.GetParentItemData(a);
  const int32_t pb = list.GetParentItemData(b);
  const bool ga = list.IsGroupItem(a);
  const bool gb = list.IsGroupItem(b);
  const bool bPlain = pb == -1 && !gb;
  if (pa == -1 && !ga) return bPlain ? 0 : -1;
  if (pa != -1) {
    if (bPlain) return 1;
    if (gb) {
      if (b == pa) return 1;
      return pa < b ? 1 : -1;
    }
    if (pb > pa) return 1;
    if (pb < pa) return -1;
    return 0;
  }
  // a is a group
  if (pb == -1 && !gb) return 1;
  if (pb == -1 && gb) return b > a ? 1 : -1;
  if (a == pb) return -1;
  if (gb) return b > a ? 1 : -1;
  return a < pb ? 1 : -1;
}

void CJobList::Prune() {
  const int maxJobs = m_host.maxListJobs ? m_host.maxListJobs() : 250;
  if (m_list.GetItemCount() > maxJobs) PruneFrom(maxJobs);
}

void CJobList::ClearList() { PruneFrom(0); }

void CJobList::PruneFrom(int firstIndex) {
  std::vector<int32_t> erase;
  {
    CMRSWLock::CReadGuard read(&m_lock);
    for (int i = m_list.GetItemCount() - 1; i >= std::max(firstIndex, 0); --i) {
      const int32_t id = m_list.GetItemData(i);
      auto it = m_rows.find(id);
      if (it != m_rows.end()) {
        if (!it->second.finished) continue;
        erase.push_back(id);
      }
      // A collapsed group takes its hidden children along: their ended
      // rows could never be shown or pruned again.
      for (int32_t child : m_list.HiddenChildren(id)) {
        auto row = m_rows.find(child);
        if (row != m_rows.end() && row->second.finished) erase.push_back(child);
      }
      m_list.DeleteItemAndInfo(i);
    }
  }
  CMRSWLock::CWriteGuard write(&m_lock);
  for (int32_t id : erase) m_rows.erase(id);
}

std::vector<int32_t> CJobList::AbortTargets(const std::vector<int>& selectedRows) const {
  std::vector<int> rows = selectedRows;
  std::sort(rows.begin(), rows.end());
  std::vector<int32_t> ids;
  for (int row : rows) {
    if (row < 0 || row >= m_list.GetItemCount()) continue;
    const int32_t id = m_list.GetItemData(row);
    if (id != -1) ids.push_back(id);
  }
  return ids;
}

StatusDetailsAction CJobList::StatusDetailsFor(int row) const {
  StatusDetailsAction action;
  if (row < 0 || row >= m_list.GetItemCount()) return action;
  const int32_t id = m_list.GetItemData(row);
  {
    CMRSWLock::CReadGuard read(&m_lock);
    auto it = m_rows.find(id);
    if (it != m_rows.end()) {
      if (it->second.finished) {
        action.kind = StatusDetailsAction::kShowStatus;
        action.status = it->second.status;
      } else {
        action.kind = StatusDetailsAction::kInProgress;
        action.message = "Job is still in progress !";
      }
      return action;
    }
  }
  int code = -1;
  if (std::sscanf(m_list.GetItemText(row, kColStatus).c_str(), "[%d]", &code) == 1 && code >= 0) {
    action.kind = StatusDetailsAction::kShowCode;
    action.code = code;
  } else {
    action.kind = StatusDetailsAction::kInProgress;
    action.message = "Job is still in progress...";
  }
  return action;
}

FolderToOpen CJobList::DestinationFolderFor(int row) const {
  if (row < 0 || row >= m_list.GetItemCount()) return {};
  std::string text = m_list.GetItemText(row, kColDestination);
  if (!text.empty() && text.back() == ']') {
    CMRSWLock::CReadGuard read(&m_lock);
    auto it = m_rows.find(m_list.GetItemData(row));
    if (it != m_rows.end()) {
      text = it->second.firstDestination.empty() ? it->second.secondDestination : it->second.firstDestination;
    }
  }
  return DestinationFolderOf(text);
}

std::string CJobList::XmlJobFileFor(int row) const {
  if (row < 0 || row >= m_list.GetItemCount()) return {};
  return XmlJobFileToOpen(m_list.GetItemText(row, kColClientJobId));
}

std::optional<JobRow> CJobList::Row(int32_t jobId) const {
  CMRSWLock::CReadGuard read(&m_lock);
  auto it = m_rows.find(jobId);
  if (it == m_rows.end()) return std::nullopt;
  return it->second;
}

size_t CJobList::RowCount() const {
  CMRSWLock::CReadGuard read(&m_lock);
  return m_rows.size();
}

void CJobList::Clear() {
  CMRSWLock::CWriteGuard write(&m_lock);
  m_rows.clear();
}

}  // namespace qvn

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mediavocab/codes/JobEvent.h"
#include "mediavocab/codes/QvnJobType.h"
#include "qvn_lib/core/ListCtrlWithCustomDraw.h"
#include "qvn_lib/core/StatusCsvWriter.h"
#include "toolbox/threads/MRSWLock.h"

namespace qvn {

// A job's status as the list keeps it (a copy of the job's final status).
struct JobStatusInfo {
  int32_t code = 0;
  std::string brief;
  std::string longText;
  std::string tips;
  std::string message;
  bool IsOk() const { return code == 0; }
};

struct JobDestinationInfo {
  std::string path;        // as the job holds it
  std::string targetPath;  // resolved when the job starts
  bool transcodes = false;
  int32_t statusCode = 0;
  std::vector<std::string> furtherTargets;  // files written beside targetPath
};

// What the list reads of a job at each observer call; the program fills it
// from the job record.
struct JobInfo {
  QvnJobType type = QvnJobType::kNone;
  int32_t id = 0;
  int32_t parentId = -1;  // -1 for a top-level job
  std::string sourcePath;
  std::vector<JobDestinationInfo> destinations;
  std::string clientJobId;
  std::string xmlJobFile;
  int64_t startTime = 0;
  int32_t videoSystem = 3;
  int32_t percent = 0;
  double frameRate = -1.0;
  double currentFrameRate = -1.0;
  double byteRate = -1.0;
  double currentByteRate = -1.0;
  int32_t processedFields = 0;
  int32_t firstProcessedField = 0;
  int32_t lastProcessedField = 0;
  JobStatusInfo status;
};

// One row of the job table. Path texts are display texts with passwords
// masked.
struct JobRow {
  QvnJobType jobType = QvnJobType::kNone;
  int32_t jobId = 0;
  std::string sourceFolder;
  std::string destinations;
  std::string firstDestination;
  std::string secondDestination;
  std::string fileName;
  JobEvent statusEvent = JobEvent::kScheduled;
  JobStatusInfo status;
  int32_t percent = 0;
  double frameRate = -1.0;
  double currentFrameRate = -1.0;
  double byteRate = -1.0;
  double currentByteRate = -1.0;
  bool trainSource = false;
  int32_t videoSystem = 3;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::string xmlJobFile;
  bool finished = false;
  int32_t parentJobId = -1;
  std::string clientJobId;
  int32_t eventValue = 0;
};

// Refresh masks of a row update.
namespace JobUpdate {
inline constexpr uint32_t kInsert = 0x1;
inline constexpr uint32_t kStatus = 0x2;
inline constexpr uint32_t kSource = 0x10;
inline constexpr uint32_t kDestinations = 0x20;
inline constexpr uint32_t kFileName = 0x40;
inline constexpr uint32_t kProgress = 0x100;
inline constexpr uint32_t kRates = 0x200;
inline constexpr uint32_t kStartTime = 0x400;
inline constexpr uint32_t kJobType = 0x10000;
inline constexpr uint32_t kEnded = 0x20000;
inline constexpr uint32_t kStuck = 0x80000000u;
inline constexpr uint32_t kNewJob = 255;
}  // namespace JobUpdate

// Column indexes of the job list.
enum JobColumn : int {
  kColJobType = 0,
  kColSource,
  kColFile,
  kColDestination,
  kColStatus,
  kColFrameRate,
  kColByteRate,
  kColStartTime,
  kColEndTime,
  kColClientJobId,
  kColXmlJobFile,
};

// The list's column headers (11 in test mode, else 10).
std::vector<std::string> JobListHeaders(bool testMode);

const char* JobTypeName(QvnJobType type);
// Column 4 for a status event.
std::string StatusEventText(JobEvent event, int32_t value);
// Column 4 for progress: a position as a timecode, else the percentage
// (at most 100).
std::string ProgressText(int32_t value, int32_t percent, int32_t videoSystem);
// Column 4 of an ended job: "[%05d] " and the brief text.
std::string EndedStatusText(const JobStatusInfo& status);
// A rate column: "%.02f [%.02f]" (current, average) or "%.02f", and `unit`;
// empty when `average` is negative.
std::string RateText(double average, double current, const char* unit);
// Column 2: a GrabField job's trailing ".CLP" is left out.
std::string FileNameText(QvnJobType jobType, const std::string& fileName);

// The process and the clock as the list uses them.
struct JobListHost {
  std::function<int64_t()> now;  // seconds since 1970
  std::function<std::string()> hostName;
  std::function<uint32_t()> serialNumber;
  std::function<std::string()> modeSuffix;
  std::function<bool()> testMode;
  std::function<bool()> autoUpdate;
  std::function<int()> maxListJobs;
  // The reporting status is shown as not connected.
  std::function<void()> reporterStopped;
  // Scrolls the list to a row (a job starting while Auto Update is on).
  std::function<void(int)> scrollTo;
};
// The process-wide settings and the system clock.
JobListHost DefaultJobListHost();

// The fields of one status CSV line; `Format` writes them in the header's
// order, one line whatever they hold.
struct StatusCsvLine {
  int64_t startTime = 0;
  int64_t stopTime = 0;
  std::string hostName;
  uint32_t serial = 0;
  std::string runningMode;
  int32_t jobId = 0;
  QvnJobType jobType = QvnJobType::kNone;
  bool done = false;
  double jobRate = 0.0;
  int32_t statusCode = 0;
  std::string errorMessage;
  std::string source;
  bool trainSource = false;
  std::string destination;
  std::string duration;
  std::string Format() const;
};

// Local time "%Y-%m-%d %H:%M:%S" or "%H:%M:%S".
std::string LocalDateTimeText(int64_t seconds);
std::string LocalTimeText(int64_t seconds);

// What "Status Details..." does for the first selected row.
struct StatusDetailsAction {
  enum Kind { kNothing, kShowStatus, kShowCode, kInProgress } kind = kNothing;
  JobStatusInfo status;    // kShowStatus
  int32_t code = 0;        // kShowCode
  std::string message;     // kInProgress
};

// What "Open Destination folder..." opens.
struct FolderToOpen {
  enum Kind { kNothing, kUrl, kLocalFolder, kRefused } kind = kNothing;
  std::string target;  // an ftp:// address without user and password, or a local folder
};
// The folder of a destination text: ftp:// addresses are cut after their
// last '/' and lose their user and password; share and drive paths are cut
// after their last '\' and mapped; POSIX paths are cut after their last '/'.
// A local folder must exist.
FolderToOpen DestinationFolderOf(const std::string& text);
// An existing regular file ending in ".xml" (Windows forms mapped), else
// empty.
std::string XmlJobFileToOpen(const std::string& text);

// The job table and the window's handling of it. The observer calls run on
// the job handler's threads: they change rows under the lock and post
// (never send) an update; the update handler and the commands run on the
// GUI thread, the only one that touches the list.
class CJobList {
 public:
  using PostUpdate = std::function<void(int32_t jobId, uint32_t mask)>;

  // `post` must not wait for the GUI thread.
  CJobList(JobListHost host, PostUpdate post);
  ~CJobList();
  CJobList(const CJobList&) = delete;
  CJobList& operator=(const CJobList&) = delete;

  // Observer of the job handler.
  int OnNewJob(const JobInfo& job);
  int OnJobStatus(const JobInfo& job, JobEvent event, int32_t value);
  int OnJobFinished(const JobInfo& job);
  void OnJobEnded(int32_t jobId);
  void OnReporterStopped();

  // GUI thread.
  int OnJobUpdate(int32_t jobId, uint32_t mask);
  static int SortJobs(int32_t a, int32_t b, const CListCtrlWithCustomDraw& list);
  void Prune();
  void ClearList();
  // The job ids "Abort job" cancels, in list order.
  std::vector<int32_t> AbortTargets(const std::vector<int>& selectedRows) const;
  StatusDetailsAction StatusDetailsFor(int row) const;
  FolderToOpen DestinationFolderFor(int row) const;
  std::string XmlJobFileFor(int row) const;

  CListCtrlWithCustomDraw& List() { return m_list; }
  const CListCtrlWithCustomDraw& List() const { return m_list; }
  std::optional<JobRow> Row(int32_t jobId) const;
  size_t RowCount() const;
  void Clear();  // the window is destroyed

 private:
  void PruneFrom(int firstIndex);
  void Post(int32_t jobId, uint32_t mask);

  JobListHost m_host;
  PostUpdate m_post;
  mutable CMRSWLock m_lock;
  std::map<int32_t, JobRow> m_rows;
  CListCtrlWithCustomDraw m_list;
  CStatusCsvWriter m_csv;
};

}  // namespace qvn

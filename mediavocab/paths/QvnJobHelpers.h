#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <cstddef>
#include <string>

#include "mediavocab/codes/QvnJobType.h"
#include "mediavocab/paths/ServerList.h"

// Helpers of the job code that turn job data into places on disk and on Ovx
// servers. They log through the log4cxx logger "quorvane.jobs".
namespace QvnJobHelpers {

// What the naming reads of a clip information record.
struct OvxClipInfo {
  std::string sUmid;      // 8 characters
  std::string sAnsiName;  // 24 characters; "<UNICODE>" when the name is held in UTF-16
  bool bUnicodeName = false;
};

// The destination of a job as the naming sees it.
class IOvxClipDestination {
 public:
  virtual ~IOvxClipDestination() = default;
  // A clip number followed by a camera letter ("123A"), or a name in square brackets.
  virtual std::string GetSequenceText() const = 0;
  // The destination's own clip information; null when it has none.
  virtual const OvxClipInfo* GetClipInfo() const = 0;
  // The destination's full path and its second copy; the built name is
  // appended to both.
  virtual std::string& FullPath() = 0;
  virtual std::string& SecondPath() = 0;
};

// A generator of new clip ids.
class IClipIdGenerator {
 public:
  virtual ~IClipIdGenerator() = default;
  // A new unique 8-character clip id, or an empty text when none could be made.
  virtual std::string GenerateId() = 0;
  // Why this thread's last GenerateId gave an empty text, naming the setting
  // of the machine to mend; "" when it does not say.
  virtual std::string LastFailure() const { return {}; }
};
// The machine-wide generator (the clip-id state file of the data root); the
// short form of BuildOvxClipFileName uses it, callers with another generator
// pass it to the long form.
IClipIdGenerator& MachineClipIdGenerator();

// Waits and thresholds; tests shorten them.
struct HelperTiming {
  double dSlowCreateSeconds = 4.0;
  std::chrono::milliseconds idRetryWait{500};
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
  std::function<double()> now;                           // seconds; empty: the performance counter
};

// Creates the folder and every missing parent; "http://" and "ftp://"
// addresses are left alone. False only when the folder's network share did
// not answer in time; other failures are logged and left to the later write.
bool CreateDirectoryA(const std::string& sPath, const HelperTiming& timing = {});

// Builds prefix + "_" + id + "_" + name + ".CLP" from the destination's
// sequence text and the clip information (the destination's own first) and
// appends it to both target paths. Every part taken from the job is cleaned
// of path separators and the characters file names cannot hold. False, with
// nothing appended, when no clip id could be made in five attempts or the
// name would not stay inside the target folder.
bool BuildOvxClipFileName(IOvxClipDestination& ctx, const OvxClipInfo* pClipInfo, const HelperTiming& timing = {});
bool BuildOvxClipFileName(IOvxClipDestination& ctx, const OvxClipInfo* pClipInfo, IClipIdGenerator& generator,
                          const HelperTiming& timing = {});

// The clip that FormatOvxClipPath addresses.
struct OvxClipRequest {
  uint32_t nLogId = 0;
  std::string sPrimaryHost;
  std::string sSecondaryHost;
  int nSequence = -1;  // negative: none
  char cCamera = 0;    // the camera letter after the sequence number
  std::string sLouthId;
  std::string sVarId;
  bool bTrn = false;  // ".TRN" instead of ".CLP"
};
struct OvxClipPorts {
  std::string sPrimary;
  std::string sSecondary;
};
struct OvxClipUser {
  std::string sUser;
  std::string sPassword;
};

// The FTP address of a clip on one or two Ovx servers ("|" between them),
// e.g. "ftp://user:pw@host:21|user:pw@host2:21/Seq/000123A.CLP". User,
// password and path parts are percent-encoded; a control character in any
// part, a host that is not a host name or address, or a port that is not a
// number from 1 to 65535 is refused with an empty text. The logged copy
// masks the password.
std::string& FormatOvxClipPath(const OvxClipRequest& request, const OvxClipPorts& ports, const OvxClipUser& user,
                               std::string& sOut);

// The name of a job type in logs and lists; "Undefined" for a type without one.
const char* JobTypeName(QvnJobType type);

}  // namespace QvnJobHelpers

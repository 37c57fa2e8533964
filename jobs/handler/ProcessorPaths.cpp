#include "jobs/handler/ProcessorPaths.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <log4cxx/logger.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "ftp/jobio/FilenameHandler.h"
#include "ftp/jobio/PathFormater.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"

namespace ProcessorPaths {
namespace {

using VrkTbx::Log::JobsLog;

// Four decimal numbers 0..255 separated by dots.
bool ParseIpv4(const std::string& text, int (&n)[4]) {
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &n[0], &n[1], &n[2], &n[3], &tail) != 4) return false;
  for (int v : n) {
    if (v < 0 || v > 255) return false;
  }
  return true;
}

std::optional<QvnJobHelpers::OvxClipInfo> ToOvxClipInfo(const VrkMXFInfoEx* info) {
  const VrkMXFClipInfo* clip = info != nullptr ? info->GetClipInfo() : nullptr;
  if (clip == nullptr) return std::nullopt;
  QvnJobHelpers::OvxClipInfo out;
  out.sUmid = clip->m_szUmId;
  out.bUnicodeName = clip->m_bClipNameUtf16 != 0;
  out.sAnsiName = out.bUnicodeName ? std::string("<UNICODE>") : std::string(clip->m_szClipName);
  return out;
}

// A clip destination as the Ovx file naming sees it: its sequence text is
// the clip id the request gave.
class OvxClipDestination : public QvnJobHelpers::IOvxClipDestination {
 public:
  explicit OvxClipDestination(QUORVANE_DESTINATION& d)
      : m_d(d),
        m_own(ToOvxClipInfo(d.metadataHandler.UnlockedClipInfo())),
        m_full(d.szMediaPath.GetPath()),
        m_second(d.szMediaPath.GetLocalPath()) {}
  std::string GetSequenceText() const override { return m_d.qzlId; }
  const QvnJobHelpers::OvxClipInfo* GetClipInfo() const override { return m_own ? &*m_own : nullptr; }
  std::string& FullPath() override { return m_full; }
  std::string& SecondPath() override { return m_second; }

 private:
  QUORVANE_DESTINATION& m_d;
  std::optional<QvnJobHelpers::OvxClipInfo> m_own;
  std::string m_full, m_second;
};

}  // namespace

LocalMachine LocalMachine::Current() {
  LocalMachine m;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) m.hostname = name;
  GetLocalIPAddresses(m.addresses);
  return m;
}

void GetLocalIPAddresses(std::vector<std::string>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    LOG4CXX_ERROR(JobsLog(), "getifaddrs failed");
    return;
  }
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) out.emplace_back(text);
  }
  freeifaddrs(list);
}

bool Convert_UNC_to_local(std::string& out, uint32_t logId, const std::string& path, const LocalMachine& machine) {
  out = path;
  const std::string id = "[" + std::to_string(logId);
  LOG4CXX_INFO(JobsLog(), id << "] Convert_UNC_to_local: [" << path << "]");
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') {
    LOG4CXX_WARN(JobsLog(), id << "] Path is NOT UNC (must start with \\\\)");
    return false;
  }
  const std::string rest = path.substr(2);
  const auto slash = rest.find('\\');
  if (slash == std::string::npos) {
    LOG4CXX_WARN(JobsLog(), id << "] Path is NOT UNC (must be of type \\\\server\\share\\...)");
    return false;
  }
  const std::string server = rest.substr(0, slash);
  const std::string after = rest.substr(slash + 1);
  const auto split = after.find('\\');
  const std::string share = after.substr(0, split);
  const std::string sub = split == std::string::npos ? std::string() : after.substr(split + 1);
  LOG4CXX_INFO(JobsLog(), id << "] UNC_server=[" << server << "]");
  LOG4CXX_INFO(JobsLog(), id << "] UNC_share=[" << share << "]");
  LOG4CXX_INFO(JobsLog(), id << "] UNC_path =[" << sub << "]");

  int n[4];
  if (ParseIpv4(server, n)) {
    LOG4CXX_INFO(JobsLog(), id << "] UNC_server is a valid IPv4 address");
    bool local = false;
    for (const std::string& a : machine.addresses) {
      int m[4];
      if (ParseIpv4(a, m) && m[0] == n[0] && m[1] == n[1] && m[2] == n[2] && m[3] == n[3]) local = true;
    }
    if (!local) {
      LOG4CXX_INFO(JobsLog(), id << "] " << server << " is NOT a LOCAL IP address!");
      return false;
    }
    LOG4CXX_INFO(JobsLog(), id << "] " << server << " is a LOCAL IP address!");
  } else if (strcasecmp(server.c_str(), machine.hostname.c_str()) == 0) {
    LOG4CXX_INFO(JobsLog(), id << "]  is local server [" << server << "]");
  } else {
    LOG4CXX_INFO(JobsLog(), id << "]  is NOT local server [" << server << "]");
    return false;
  }

  // The share table names shares by server; this machine answers to its
  // name and each of its addresses.
  std::vector<std::string> names{server, machine.hostname};
  names.insert(names.end(), machine.addresses.begin(), machine.addresses.end());
  for (const std::string& name : names) {
    if (name.empty()) continue;
    try {
      const std::string local =
          qvn::platform::MapWindowsPath("\\\\" + name + "\\" + share + (sub.empty() ? "" : "\\" + sub)).string();
      LOG4CXX_INFO(JobsLog(), id << "] UNC_path  =[" << path << "]");
      LOG4CXX_INFO(JobsLog(), id << "] local_path=[" << local << "]");
      out = local;
      return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

void ParseOvxDestinationPath(QUORVANE_DESTINATION& d, const VrkMXFInfoEx* source, QvnJobHelpers::IClipIdGenerator& ids,
                             const QvnJobHelpers::HelperTiming& timing) {
  const auto slash = d.szPath.rfind('/');
  const std::string name = slash == std::string::npos ? d.szPath : d.szPath.substr(slash + 1);
  if (name.size() == 45 && name[7] == '_' && name[15] == '_') {
    d.qzlId = name.substr(0, 7);
    if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) {
      if (VrkMXFClipInfo* clip = info->GetClipInfo()) {
        clip->SetUmId(name.substr(8, 8).c_str());
        clip->SetClipName(name.substr(16, 24).c_str());
      }
    }
  }
  d.szMediaPath = CDestMediaPath::Formatted(slash == std::string::npos ? std::string() : d.szPath.substr(0, slash + 1));
  OvxClipDestination naming(d);
  const std::optional<QvnJobHelpers::OvxClipInfo> sourceInfo = ToOvxClipInfo(source);
  if (QvnJobHelpers::BuildOvxClipFileName(naming, sourceInfo ? &*sourceInfo : nullptr, ids, timing)) {
    d.szMediaPath = CDestMediaPath::Formatted(naming.FullPath());
  } else {
    d.xStatus.SetCode(XStatus_InvalidPath);
    const std::string why = ids.LastFailure();
    d.xStatus.AppendMessage("No clip file name for " + d.szPath + (why.empty() ? "" : ": Mxf ID Generator: " + why));
  }
  if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) {
    info->SetTargetName(d.szMediaPath.GetLocalPath().c_str(), info->m_nTargetType);
  }
}

void PrepareDestinationPaths(QUORVANE_JOB& job, std::vector<std::string>& usedFileNames,
                             const qvn::jobio::UniqueNameOptions& naming) {
  qvn::jobmodel::JobIoJob io(job);
  bool shared = false;
  size_t i = 0;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    qvn::jobmodel::JobIoDestination& dest = io.Destination(i);
    if (d.bDestIsClip) {
      ParseOvxDestinationPath(d, job.metaDataHandler.HasClipInfo() ? &job.metaDataHandler.GetClipInfo() : nullptr);
    } else if (i == 0 && job.parentJob != nullptr) {
      d.szMediaPath = CDestMediaPath(d.szPath);
    } else if (d.filenameCollisionPolicy == qvn::jobio::kPolicySameFileNameForAllDestinations) {
      shared = true;
    } else {
      qvn::jobio::FilenameHandler::BuildFullDestPath(io, 2, usedFileNames, dest, naming);
    }
    if (!d.bDestIsClip) {
      if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) {
        info->SetTargetName(d.szMediaPath.GetLocalPath().c_str(), info->m_nTargetType);
      }
    }
    ++i;
  }
  if (shared) qvn::jobio::FilenameHandler::BuildFullDestsPathsWithSameFilename(io, usedFileNames, naming);
}

namespace {

template <class Grab>
void ExpandAutoGrab(Grab& grab, XStatusInterface& status, qvn::jobio::CPathFormater& formatter,
                    const qvn::jobmodel::JobIoJob& io) {
  if (grab.requestFolder.empty()) {
    status.SetCode(XStatus_InvalidPath);
    status.AppendMessage("Invalid path for auto grab");
  }
  grab.fileName = formatter.Format_Filename(&io, io.GetSourceClipInfo(), grab.fileName);
  grab.folder = formatter.Format_Path(&io, grab.requestFolder.Text());
}

}  // namespace

void PrepareAutoGrabPaths(QUORVANE_JOB& job, int32_t encodingMode) {
  qvn::jobio::CPathFormater formatter(2, encodingMode);
  qvn::jobmodel::JobIoJob io(job);
  if (job.autograb) ExpandAutoGrab(*job.autograb, job.xStatus, formatter, io);
  for (QUORVANE_DESTINATION& d : job.Dests) {
    std::optional<DestinationAutograb> grab = d.GetAutograb();
    if (!grab) continue;
    ExpandAutoGrab(*grab, d.xStatus, formatter, io);
    d.autograb = grab;
  }
}

}  // namespace ProcessorPaths

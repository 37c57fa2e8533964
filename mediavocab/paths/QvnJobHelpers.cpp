/*
 * Turns job data into target folders, Ovx clip file names and FTP clip addresses, and gives job
 * types their log names. A file name is joined from a sequence prefix, a clip id and a clip name,
 * and is appended to the destination's two paths only after it has been checked against both. An
 * address has its parts checked first and is then built twice side by side, once for the caller
 * and once with the password masked for the log.
 */
#include "mediavocab/paths/QvnJobHelpers.h"

#include <log4cxx/logger.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "mediavocab/codes/QvnJobType.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/file/Bench.h"
#include "toolbox/file/TBXPerfCounter.h"

namespace fs = std::filesystem;

namespace QvnJobHelpers {
namespace {

log4cxx::LoggerPtr JobsLogger() {
  // Never destroyed: job threads may log while the process exits.
  static const auto* logger = new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("quorvane.jobs"));
  return *logger;
}

void Wait(const HelperTiming& t, std::chrono::milliseconds d) {
  if (t.sleep)
    t.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Windows-style codes of the folder creation: 0 created, 80 a file of that
// name exists, 183 the folder exists, 121 the share did not answer in time.
int CreateFolders(const std::string& sPath) {
  fs::path p;
  try {
    p = qvn::platform::MapWindowsPath(sPath);
  } catch (const std::exception&) {
    return ENOENT;
  }
  std::error_code ec;
  bool bCreated = qvn::platform::MakeFoldersBelowRoot(p, ec);
  if (!ec) return bCreated ? 0 : 183;
  switch (ec.value()) {
    case EEXIST:
    case ENOTDIR:
      return fs::is_directory(p) ? 183 : 80;
    // Errors of an unreachable or stale network share are folded into the one code that makes
    // CreateDirectoryA return false.
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ESTALE:
      return 121;
    default:
      return ec.value();
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A character of the job's data that a clip file name cannot hold becomes a
// blank: path separators, the reserved file-name characters, the dot (so no
// ".." can form) and control characters, which would end up in FTP commands.
// keepQuestionMark: in the sequence parts '?' is the camera placeholder of
// the Ovx naming scheme.
std::string CleanPart(const std::string& s, bool bKeepQuestionMark) {
  // Each bad byte is replaced by one blank, so the length stays the same: "a.b/c" becomes "a b c".
  std::string out = s;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    bool bBad = IsControl(u);
    switch (c) {
      case '\\': case '/': case ':': case '*': case '"': case '<': case '>': case '|': case '.':
        bBad = true;
        break;
      case '?':
        bBad = bBad || !bKeepQuestionMark;
        break;
      default:
        break;
    }
    if (bBad) c = ' ';
  }
  return out;
}

std::string PadOrCut(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool IsCameraStart(char c) {
  return c == '[' || c == '?' || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Gives the first part of the clip name: a bracketed name or six digits, then the camera. "123A"
// gives "000123A", "123" gives "000123?" and "[News]B_old" gives "[News]B".
std::string SequencePrefix(const std::string& sSeq) {
  std::string sPrefix, sTail;
  if (!sSeq.empty() && sSeq[0] == '[') {
    size_t nClose = sSeq.find(']');
    sPrefix = nClose == std::string::npos ? sSeq : sSeq.substr(0, nClose + 1);
    sTail = nClose == std::string::npos ? std::string() : sSeq.substr(nClose + 1);
    sPrefix = CleanPart(sPrefix, true);
  } else {
    size_t i = 0;
    uint64_t n = 0;
    while (i < sSeq.size() && std::isdigit(static_cast<unsigned char>(sSeq[i]))) {
      // The value stops growing once it has reached 1000000, so a long run of digits cannot
      // overflow, while i still moves past all of them. Any such value ends as 10 below.
      if (n < 1000000) n = n * 10 + static_cast<uint64_t>(sSeq[i] - '0');
      ++i;
    }
    // The last two digits are raised to at least 10, then anything from 1000 on falls back to 10:
    // 5 gives 10, 205 gives 210, and 1000 first gives 1010 and then 10. A text without leading
    // digits also gives 10.
    if (n % 100 < 10) n += 10 - n % 100;
    if (n >= 1000) n = 10;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", static_cast<int>(n));
    sPrefix = buf;
    sTail = i < sSeq.size() ? sSeq.substr(i) : std::string("?");
  }
  // The tail ends at the first '_' or '.', so "A_old.clp" leaves "A". A tail that then does not
  // start like a camera is dropped as a whole for '?'.
  size_t nCut = sTail.find_first_of("_.");
  if (nCut != std::string::npos) sTail.resize(nCut);
  if (!sTail.empty() && IsCameraStart(sTail[0]))
    sPrefix += CleanPart(sTail, true);
  else
    sPrefix += "?";
  return sPrefix;
}

// The name is a single component: appended to a folder it cannot leave it.
bool StaysInside(const std::string& sFolder, const std::string& sName) {
  if (sName.empty() || sName == "." || sName == ".." || sName.find_first_of("/\\") != std::string::npos)
    return false;
  for (unsigned char c : sName)
    if (IsControl(c)) return false;
  if (sFolder.empty()) return true;
  fs::path folder = fs::path(sFolder).lexically_normal();
  // The name is joined without a separator, just as BuildOvxClipFileName appends it, and the paths
  // are compared as text without touching the disk. For "/media/target/" the parts are "/",
  // "media", "target" and an empty one; the first three must come back unchanged.
  fs::path joined = fs::path(sFolder + sName).lexically_normal();
  auto f = folder.begin();
  auto j = joined.begin();
  // Every component of the folder but its last (which the name may extend) is kept.
  size_t nFolder = static_cast<size_t>(std::distance(folder.begin(), folder.end()));
  for (size_t k = 0; k + 1 < nFolder; ++k, ++f, ++j)
    if (j == joined.end() || *f != *j) return false;
  return true;
}

}  // namespace

IClipIdGenerator& MachineClipIdGenerator() {
  // The machine-wide generator of the clip-id state file; one object serves
  // every job thread and retries from scratch after a failure.
  class CVrkMXFClipIdGenerator : public IClipIdGenerator {
   public:
    // The nine bytes hold an id of 8 characters and its terminating zero. Any result but 0 gives
    // an empty text, which BuildOvxClipFileName takes as the cue to try again.
    std::string GenerateId() override {
      char szId[9] = {};
      return m_gen.GenerateId(szId, Failure()) == 0 ? std::string(szId) : std::string();
    }
    std::string LastFailure() const override { return Failure(); }

   private:
    static std::string& Failure() {
      thread_local std::string why;  // one object serves every job thread
      return why;
    }
    VrkMXFIdGen m_gen;
  };
  static auto* generator = new CVrkMXFClipIdGenerator();
  return *generator;
}

bool CreateDirectoryA(const std::string& sPath, const HelperTiming& timing) {
  if (StartsWithNoCase(sPath, "http://") || StartsWithNoCase(sPath, "ftp://")) return true;
  auto now = [&] {
    return timing.now ? timing.now()
                      : static_cast<double>(TbxQueryPerformanceCounter()) /
                            static_cast<double>(TbxQueryPerformanceFrequency());
  };
  double t0 = now();
  int nCode = CreateFolders(sPath);
  double dSeconds = now() - t0;
  if (dSeconds > timing.dSlowCreateSeconds)
    LOG4CXX_WARN(JobsLogger(), "QvnJobHelpers::CreateDirectoryA: Create Directory slow, creation of "
                                   << sPath << " took " << dSeconds << " seconds");
  if (nCode == 0 || nCode == 80 || nCode == 183) return true;
  LOG4CXX_ERROR(JobsLogger(),
                "QvnJobHelpers::CreateDirectoryA: FAILED to create target folder [ " << sPath << " ] [ " << nCode
                                                                                      << " ]!!");
  return nCode != 121;
}

bool BuildOvxClipFileName(IOvxClipDestination& ctx, const OvxClipInfo* pClipInfo, const HelperTiming& timing) {
  return BuildOvxClipFileName(ctx, pClipInfo, MachineClipIdGenerator(), timing);
}

bool BuildOvxClipFileName(IOvxClipDestination& ctx, const OvxClipInfo* pClipInfo, IClipIdGenerator& generator,
                          const HelperTiming& timing) {
  std::string sPrefix = SequencePrefix(ctx.GetSequenceText());

  const OvxClipInfo* pInfo = ctx.GetClipInfo() ? ctx.GetClipInfo() : pClipInfo;
  std::string sId = pInfo ? Trim(pInfo->sUmid) : std::string();
  // A UmID in the clip information serves as the id, so the generator runs only when that is
  // missing or blank. Five empty results end the loop with four waits between them, 2 seconds at
  // the default of 500 ms, and both paths are still untouched.
  for (int nAttempt = 1; sId.empty(); ++nAttempt) {
    sId = Trim(generator.GenerateId());
    if (!sId.empty()) break;
    LOG4CXX_WARN(JobsLogger(), "QvnJobHelpers::BuildOvxClipFileName: !!! WARNING - Mxf ID Generator returned NULL ID !!!");
    if (nAttempt >= 5) return false;
    Wait(timing, timing.idRetryWait);
  }
  // Cleaning keeps the length, so the id always takes 8 bytes and the name below 24. With the
  // prefix "000123A" the file name has 7 + 1 + 8 + 1 + 24 + 4 = 45 bytes.
  sId = PadOrCut(CleanPart(sId, false), 8);

  std::string sName;
  if (pInfo) sName = pInfo->bUnicodeName ? std::string("UnicodeFilename") : pInfo->sAnsiName;
  sName = PadOrCut(CleanPart(sName, false), 24);

  std::string sFile = sPrefix + "_" + sId + "_" + sName + ".CLP";
  std::string& sFull = ctx.FullPath();
  std::string& sSecond = ctx.SecondPath();
  // Both paths are checked before either is changed, so a refusal never leaves the name on only
  // one of them. No separator is added here: a folder path has to end with one, or the name runs
  // on from its last part.
  if (!StaysInside(sFull, sFile) || !StaysInside(sSecond, sFile)) {
    LOG4CXX_ERROR(JobsLogger(), "QvnJobHelpers::BuildOvxClipFileName: refused clip file name [" << sFile << "]");
    return false;
  }
  sFull += sFile;
  sSecond += sFile;
  return true;
}

namespace {

// Letters, digits and "-._~" pass; any other byte becomes '%' and two hex digits, so ':' (0x3A)
// becomes "%3A". Reading the bytes as unsigned keeps both table indexes between 0 and 15.
std::string PercentEncode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (IsControl(c)) return true;
  return false;
}

// The host goes into the address unencoded, so this check is what keeps '@', '/' and '|' out of
// it. A host in square brackets may hold hex digits, ':' and '.'. An empty host passes, since
// FormatOvxClipPath takes it as not given.
bool ValidHost(const std::string& h) {
  if (h.size() > 255) return false;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    for (size_t i = 1; i + 1 < h.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(h[i])) && h[i] != ':' && h[i] != '.') return false;
    return h.size() > 2;
  }
  for (unsigned char c : h)
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

bool ValidPort(const std::string& p) {
  if (p.empty()) return true;
  // At most five digits keep the number within 99999, so std::stoi cannot overflow.
  if (p.size() > 5) return false;
  for (unsigned char c : p)
    if (!std::isdigit(c)) return false;
  int n = std::stoi(p);
  return n >= 1 && n <= 65535;
}

}  // namespace

std::string& FormatOvxClipPath(const OvxClipRequest& request, const OvxClipPorts& ports, const OvxClipUser& user,
                               std::string& sOut) {
  // The output is emptied first, so each refusal returns an empty text. It must therefore not be
  // one of the input strings.
  sOut.clear();
  for (const std::string* s : {&request.sPrimaryHost, &request.sSecondaryHost, &request.sLouthId, &request.sVarId,
                               &ports.sPrimary, &ports.sSecondary, &user.sUser, &user.sPassword}) {
    if (HasControl(*s)) {
      LOG4CXX_ERROR(JobsLogger(), "QvnJobHelpers::FormatOvxClipPath: [" << request.nLogId
                                                                         << "] refused: control character in the clip address");
      return sOut;
    }
  }
  if (!ValidHost(request.sPrimaryHost) || !ValidHost(request.sSecondaryHost) || !ValidPort(ports.sPrimary) ||
      !ValidPort(ports.sSecondary) || (request.cCamera != 0 && IsControl(static_cast<unsigned char>(request.cCamera)))) {
    LOG4CXX_ERROR(JobsLogger(), "QvnJobHelpers::FormatOvxClipPath: [" << request.nLogId
                                                                       << "] refused: invalid host or port in the clip address");
    return sOut;
  }

  // Both texts grow in step and differ only in the password. A piece added to one has to be added
  // to the other, and a secret goes into sLogged only as the mask.
  std::string sText = "ftp://", sLogged = "ftp://";
  auto addHost = [&](const std::string& sHost, const std::string& sPort) {
    std::string sCred, sCredLogged;
    // A password counts only together with a user: "user" and "a:b" give "user:a%3Ab@" before the
    // host, "user" alone gives "user@".
    if (!user.sUser.empty()) {
      sCred = PercentEncode(user.sUser);
      sCredLogged = sCred;
      if (!user.sPassword.empty()) {
        sCred += ":" + PercentEncode(user.sPassword);
        sCredLogged += std::string(":") + kPasswordMask;
      }
      sCred += "@";
      sCredLogged += "@";
    }
    std::string sHostPort = sHost + (sPort.empty() ? std::string() : ":" + sPort);
    sText += sCred + sHostPort;
    sLogged += sCredLogged + sHostPort;
  };
  if (!request.sPrimaryHost.empty()) addHost(request.sPrimaryHost, ports.sPrimary);
  if (!request.sSecondaryHost.empty()) {
    if (!request.sPrimaryHost.empty()) {
      sText += "|";
      sLogged += "|";
    }
    addHost(request.sSecondaryHost, ports.sSecondary);
  }
  if (request.sPrimaryHost.empty() && request.sSecondaryHost.empty()) {
    sText += "127.0.0.1";
    sLogged += "127.0.0.1";
  }

  const char* pszExt = request.bTrn ? ".TRN" : ".CLP";
  std::string sPath;
  // The first one set wins: sLouthId, then sVarId, then the sequence number. Padding comes before
  // encoding, so the width counts the bytes of the id and no escape is cut in half: "AB12" becomes
  // "AB12%20%20%20%20".
  if (!request.sLouthId.empty()) {
    sPath = "/Id/Louth/" + PercentEncode(PadOrCut(request.sLouthId, 8)) + pszExt;
  } else if (!request.sVarId.empty()) {
    sPath = "/Id/Var/" + PercentEncode(PadOrCut(request.sVarId, 32)) + pszExt;
  } else if (request.nSequence >= 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06i", request.nSequence);
    std::string sCamera = request.cCamera ? std::string(1, request.cCamera) : std::string();
    sPath = "/Seq/" + std::string(buf) + PercentEncode(sCamera) + pszExt;
  } else {
    sPath = "/Seq/";
  }
  sText += sPath;
  sLogged += sPath;
  LOG4CXX_INFO(JobsLogger(), "QvnJobHelpers::FormatOvxClipPath: [" << request.nLogId << "] szOvxClip [" << sLogged << "]");
  sOut = sText;
  return sOut;
}

// kNone, kShutdown, kReferencing and codes without an enumerator all end in the default. The texts
// are literals, so the pointer stays valid and is not to be freed.
const char* JobTypeName(QvnJobType type) {
  switch (type) {
    case QvnJobType::kBackup:
      return "Backup";
    case QvnJobType::kAvidIngest:
      return "Avid Ingest";
    case QvnJobType::kCopy:
      return "Copy";
    case QvnJobType::kOvxTransfer:
      return "Ovx Transfer";
    case QvnJobType::kCancel:
      return "Cancel Job";
    case QvnJobType::kDelete:
      return "Delete";
    case QvnJobType::kGrabField:
      return "GrabField";
    case QvnJobType::kUpdate:
      return "Update";
    case QvnJobType::kRewrap:
      return "Rewrap";
    case QvnJobType::kTranscode:
      return "Transcode";
    case QvnJobType::kEdlBackup:
      return "EDL Backup";
    case QvnJobType::kMove:
      return "Move";
    case QvnJobType::kMetadata:
      return "Metadata";
    default: return "Undefined";
  }
}

}  // namespace QvnJobHelpers

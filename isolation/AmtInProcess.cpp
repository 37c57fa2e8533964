#include "isolation/AmtInProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// The plug-ins are loaded once per process, before the first session.
// The loader's mutex is scoped by name to this process, as the toolkit's
// loading and unloading need; a process-local mutex serves (a system-wide
// named one would outlive a killed server).
class AmtPluginLoader {
 public:
  AmtPluginLoader() : m_mutex(NamedMutex("AMT_LOADER_MUTEX_" + std::to_string(static_cast<unsigned>(getpid())))) {
    std::lock_guard<std::mutex> lock(*m_mutex);
    try {
      CheckAmtResult(amt::SetAMTLogParameters(0x200000, 10, 0));
      m_result = amt::LoadAmtPlugins();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): a failed log set-up is dropped
    }
  }
  ~AmtPluginLoader() {
    std::lock_guard<std::mutex> lock(*m_mutex);
    amt::UnloadAmtPlugins();
  }
  amt::Result Result() const { return m_result; }

 private:
  static std::shared_ptr<std::mutex> NamedMutex(const std::string& name) {
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<std::mutex>> registry;
    std::lock_guard<std::mutex> lock(registryLock);
    auto& m = registry[name];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
  }

  std::shared_ptr<std::mutex> m_mutex;
  amt::Result m_result = 0;
};

AmtPluginLoader& Loader() {
  static AmtPluginLoader loader;  // destroyed at process exit
  return loader;
}

}  // namespace

void CheckAmtResult(amt::Result code) {
  if (code == 0) return;
  const char* why = amt::GetAmtErrorString(code);
  throw CAMTException("The Avid Roruv Adedkit returned with error " + std::to_string(code) + " (" +
                      (why ? why : "") + ")");
}

CAMTInProcess::CAMTInProcess() : m_closer(amt::CloseAmtFile) {
  CheckAmtResult(Loader().Result());
  m_session = amt::amtSession_t{};
}

CAMTInProcess::~CAMTInProcess() { ReleaseGuard(); }

void CAMTInProcess::ReleaseGuard() {
  if (m_open) {
    amt::amtSession_t* open = m_open;
    m_open = nullptr;
    m_closer(open);
  }
}

const char* CAMTInProcess::GetAmtVersion() { return amt::GetAmtVersion(); }

// The in-process session names its files as the toolkit does.
void CAMTInProcess::SetVrkFilePath(const char*) {}

void CAMTInProcess::CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3, const char* a4,
                                           const char* a5, const char* a6, const char* a7, const char* a8,
                                           const char* a9, const char* a10, const char* a11) {
  ReleaseGuard();
  CheckAmtResult(amt::CreateAmtInterplayClip(&m_session, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11));
  m_open = &m_session;
}

void CAMTInProcess::CreateAmtTrack(std::int32_t e, std::int32_t n) {
  CheckAmtResult(amt::CreateAmtTrack(&m_session, e, n));
}
void CAMTInProcess::CloseAmtTrack(std::int32_t n) { CheckAmtResult(amt::CloseAmtTrack(&m_session, n)); }
void CAMTInProcess::WriteAmtTrackSample(std::int32_t n, const std::uint8_t* data, std::uint32_t count) {
  CheckAmtResult(amt::WriteAmtTrackSample(&m_session, n, data, count));
}
void CAMTInProcess::GetAmtFileSpecification(std::int32_t e, std::int32_t n, const char** out) {
  CheckAmtResult(amt::GetAmtFileSpecification(&m_session, e, n, out));
}
void CAMTInProcess::GetMobIDs(const char** m, const char** s) { CheckAmtResult(amt::GetMobIDs(&m_session, m, s)); }
void CAMTInProcess::CreateMobIDs(const char** m, const char** s) { CheckAmtResult(amt::CreateMobIDs(m, s)); }
void CAMTInProcess::GetUpdatedAaf(std::uint32_t* size, const std::uint8_t** buf, bool finalize) {
  CheckAmtResult(amt::GetUpdatedAaf(&m_session, size, buf, finalize));
}

void CAMTInProcess::CloseAmtFile() {
  amt::amtSession_t* open = m_open;
  m_open = nullptr;
  CheckAmtResult(amt::CloseAmtFile(open));
}

// --- rename rules ----------------------------------------------------------

std::string ExtractTapeName(const std::string& mediaProperties) {
  static const std::regex kTape("<tapeName>(.+)</tapeName>");
  std::smatch m;
  if (std::regex_search(mediaProperties, m, kTape)) return m[1].str();
  return {};
}

std::string StripTrailingSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder.substr(0, folder.size() - 1);
  return folder;
}

std::string EscapeRegexSpecials(const std::string& text) {
  static const std::regex kSpecials(R"([\^\.\$\|\(\)\[\]\*\+\?\/\\\{\}])");
  return std::regex_replace(text, kSpecials, "\\$&");
}

namespace {

// The file-name part without its last extension ("." and ".." are their own).
std::string StemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// A literal text in a replacement format.
std::string FormatLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

void SplitVrkFileStem(const std::string& vrkName, std::string& x, std::string& y) {
  static const std::regex kSplit(R"((.*)_[ADV]\d\d(.*)|(.*))");
  const std::string stem = StemOf(vrkName);
  x.clear();
  y.clear();
  std::smatch m;
  if (!std::regex_search(stem, m, kSplit)) return;
  if (m[3].matched && m[3].length() > 0) {
    x = m[3].str();
  } else {
    x = m[1].str();
    y = m[2].str();
  }
}

RenameRule BuildRenameRule(const std::string& vrkName, const std::string& folder, const std::string& localSpec,
                           const std::string& tapeName) {
  std::string length;
  long n = -1;
  if (!tapeName.empty()) n = static_cast<long>(tapeName.size());
  else if (localSpec.empty()) length = ".{9}";
  else n = static_cast<long>(StemOf(localSpec).size());
  if (n >= 0) length = n <= 9 ? ".{" + std::to_string(n) + "}" : ".{9,10}";
  const std::string escaped = EscapeRegexSpecials(StripTrailingSeparator(folder));
  std::string x, y;
  SplitVrkFileStem(vrkName, x, y);
  RenameRule rule;
  rule.pattern = std::regex("(.*" + escaped + "/)/*" + length + R"(([A-Z]\d\d))" + R"([^/]+(_\d+)?\.mxf$)");
  rule.format = "$01" + FormatLiteral(x) + "_$02" + FormatLiteral(y) + "$03.mxf";
  return rule;
}

std::string ApplyRenameRules(const std::vector<RenameRule>& rules, const std::string& text) {
  for (const auto& rule : rules) {
    std::string out = std::regex_replace(text, rule.pattern, rule.format);
    if (out != text) return out;
  }
  return text;
}

// --- the override ------------------------------------------------------------

CAMTInProcesWithFilenameOverride::CAMTInProcesWithFilenameOverride() {
  amt::SetFileOpenHook([this](const std::string& name) { return OnFileOpen(name); });
}

CAMTInProcesWithFilenameOverride::~CAMTInProcesWithFilenameOverride() { amt::SetFileOpenHook({}); }

std::string CAMTInProcesWithFilenameOverride::OnFileOpen(const std::string& name) {
  std::cout << "CreateFileW_hook called : " << name << '\n';
  const std::string renamed = ApplyRenameRules(m_rules, name);
  std::cout << "'" << name << "' replaced by '" << renamed << "'" << std::endl;
  return renamed;
}

void CAMTInProcesWithFilenameOverride::SetVrkFilePath(const char* path) { m_vrkFilePath = path ? path : ""; }

void CAMTInProcesWithFilenameOverride::CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3,
                                                              const char* a4, const char* a5, const char* a6,
                                                              const char* a7, const char* a8, const char* a9,
                                                              const char* a10, const char* a11) {
  IAMT& inner = Inner();
  const std::string folder = a10 ? a10 : "", media = a2 ? a2 : "", local = a1 ? a1 : "";
  const size_t slash = m_vrkFilePath.find_last_of('/');
  const std::string vrkName = slash == std::string::npos ? m_vrkFilePath : m_vrkFilePath.substr(slash + 1);
  m_rules.push_back(BuildRenameRule(vrkName, folder, local, ExtractTapeName(media)));
  inner.CreateAmtInterplayClip(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}


void CAMTInProcesWithFilenameOverride::GetAmtFileSpecification(std::int32_t e, std::int32_t n, const char** out) {
  Inner().GetAmtFileSpecification(e, n, out);
  if (out) {
    m_fileSpecification = ApplyRenameRules(m_rules, *out ? *out : "");
    *out = m_fileSpecification.c_str();
  }
}

std::shared_ptr<IAMT> CreateInProcessAmtSession(int kind) {
  if (kind == 1) {
    auto inner = std::make_shared<CAMTInProcess>();
    auto wrapper = std::make_shared<CAMTInProcesWithFilenameOverride>();
    wrapper->SetInnerSession(inner);
    return wrapper;
  }
  return std::make_shared<CAMTInProcess>();
}

#include "toolbox/crash/MiniDump.h"

#include "platform/crash/crash_signals.h"
#include "platform/crash/dump_writer.h"
#include "platform/debugout/debug_output.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace MiniDump {
namespace {

namespace crash = qvn::platform::crash;

// Settings: plain process-wide storage, read by the dump when it runs.
std::atomic<uint32_t> g_mode{0};
std::atomic<uint32_t> g_dumpType{0};
std::atomic<MINIDUMP_CALLBACK> g_callback{nullptr};
std::atomic<void*> g_callbackArg{nullptr};
std::atomic<bool> g_drWatson{true};
std::atomic<bool> g_multiple{false};
std::atomic<bool> g_abortAfter{false};
constexpr uint32_t kMaxDumpCount = 10;
std::atomic<int> g_dumpTaken{0};
std::atomic<void*> g_unwinder{nullptr};
std::atomic<bool> g_unwinderLoaded{false};
std::atomic<PromptHandler> g_prompt{nullptr};
std::atomic<MessageHandler> g_message{nullptr};

std::mutex g_pathMutex;
// UTF-8, Windows form, ends with '\' when set. Never destroyed: a worker may
// crash while the process exits.
std::string& PathName() {
  static auto* path = new std::string();
  return *path;
}

// Serialises dump writing; constant-initialised, so it exists before main.
std::recursive_mutex g_dumpLock;

int g_installedFilter = 0;
int g_installedInvalidParameter = 0;
int g_installedNew = 0;
int g_installedPurecall = 0;
int g_installedTerminate = 0;

void Debug(const std::string& line) { qvn::platform::DebugOutput(line); }

std::string PointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

// The main executable's path, "MiniDump.dmp" when it cannot be read.
std::string ModulePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "MiniDump.dmp";
  return std::string(buf, static_cast<size_t>(n));
}

std::string StemOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

bool AskUser(const char* question, const char* caption) {
  if (PromptHandler h = g_prompt.load()) return h(question, caption);
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  std::fprintf(tty, "%s\n%s [y/N] ", caption, question);
  std::fflush(tty);
  char answer[16] = {};
  const bool yes = std::fgets(answer, sizeof(answer), tty) != nullptr && (answer[0] == 'y' || answer[0] == 'Y');
  std::fclose(tty);
  return yes;
}

void ShowUser(const char* text, const char* caption) {
  if (MessageHandler h = g_message.load()) return h(text, caption);
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

[[noreturn]] void AbortNow() {
  if (!g_drWatson.load()) {
    // Without the system's fault handling: no core file and no abort message.
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGABRT, &sa, nullptr);
  std::abort();
}

// Our dumps are "<stem>_YYYY_MM_DD_hh_mm_ss_mmm.dmp".
bool IsOwnDumpName(const std::string& name, const std::string& stem) {
  static const char kShape[] = "_####_##_##_##_##_##_###.dmp";
  const size_t shape = sizeof(kShape) - 1;
  if (name.size() != stem.size() + shape || name.compare(0, stem.size(), stem) != 0) return false;
  for (size_t i = 0; i < shape; ++i) {
    const char c = name[stem.size() + i];
    if (kShape[i] == '#' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

int TopLevelFilter(const ExceptionPointers* pointers) { return CreateMiniDump(pointers); }

[[noreturn]] void RaiseCode(uint32_t code, uint32_t count, const uintptr_t* information) {
  crash::ArmCrashDeadline(SIGABRT);
  ExceptionRecord record;
  record.code = code;
  record.flags = crash::kNonContinuable;
  record.address = __builtin_return_address(0);
  record.numberParameters = std::min<uint32_t>(count, crash::kMaxInformation);
  for (uint32_t i = 0; i < record.numberParameters; ++i) record.information[i] = information[i];
  ExceptionPointers pointers{&record, nullptr};
  const int result = CreateMiniDump(&pointers);
  crash::EndProcessAfterCrash(SIGABRT, result == 0);
}

void InstallFilter() {
  if (g_installedFilter++ != 0) return;
  crash::InstallFatalSignalHandlers(&TopLevelFilter);
}

}  // namespace

void SetMode(uint32_t nMode) {
  Debug("MiniDump::SetMode() nMode: [" + std::to_string(nMode) + "]");
  g_mode = nMode;
}

void SetPathName(const std::wstring& lpszPathName) {
  std::string path = WideToUtf8(lpszPathName);
  Debug("MiniDump::SetPathName() lpszPathName: [" + path + "]");
  // A Windows folder gets a trailing "\", a folder given in POSIX form a "/".
  const char separator = !path.empty() && path.front() == '/' ? '/' : '\\';
  if (!path.empty() && path.back() != separator) path.push_back(separator);
  std::lock_guard<std::mutex> lock(g_pathMutex);
  PathName() = path;
}

void SetPathName(const std::string& lpszPathName) { SetPathName(Utf8ToWide(lpszPathName)); }

void SetMiniDumpType(uint32_t nMiniDumpType) {
  Debug("MiniDump::SetMiniDumpType() nMiniDumpType: [" + std::to_string(nMiniDumpType) + "]");
  g_dumpType = nMiniDumpType;
}

void SetMiniDumpCallback(MINIDUMP_CALLBACK pMiniDumpCallback, void* lpvArg) {
  Debug("MiniDump::SetMiniDumpCallback(MINIDUMP_CALLBACK) pMiniDumpCallback: [" +
        PointerText(reinterpret_cast<const void*>(pMiniDumpCallback)) + "] lpvArg: [" +
        PointerText(lpvArg) + "]");
  g_callbackArg = lpvArg;
  g_callback = pMiniDumpCallback;
}

void EnableDrWaston(bool bEnableDrWaston) {
  Debug(std::string("MiniDump::EnableDrWaston() bEnableDrWaston: [") + (bEnableDrWaston ? "1" : "0") + "]");
  g_drWatson = bEnableDrWaston;
}

void EnableMultipleMiniDump(bool bEnableMultipleMiniDump) {
  Debug(std::string("MiniDump::EnableMultipleMiniDump() bEnableMultipleMiniDump: [") +
        (bEnableMultipleMiniDump ? "1" : "0") + "]");
  g_multiple = bEnableMultipleMiniDump;
}

void EnableAbortAfterMiniDump(bool bEnableAbortAfterMiniDump) {
  Debug(std::string("MiniDump::EnableAbortAfterMiniDump() bEnableAbortAfterMiniDump: [") +
        (bEnableAbortAfterMiniDump ? "1" : "0") + "]");
  g_abortAfter = bEnableAbortAfterMiniDump;
}

void AddHandler(uint32_t nHandlerType) {
  Debug("MiniDump::AddHandler() nHandlerType: [" + std::to_string(nHandlerType) + "]");
  LoadDBGHELP();
  const auto install = [](uint32_t type) {
    switch (type) {
      case 1:
        InstallFilter();
        break;
      case 2:
        // The C library has no invalid-parameter hook here; callers that
        // detect one call InvalidParameterFilter.
        InstallFilter();
        ++g_installedInvalidParameter;
        break;
      case 3:
        InstallFilter();
        if (g_installedNew++ == 0) std::set_new_handler(&NewFilter);
        break;
      case 4:
        // A pure virtual call ends in std::terminate, which the terminate
        // handler turns into a dump.
        InstallFilter();
        ++g_installedPurecall;
        break;
      case 5:
        InstallFilter();
        crash::EnsureAlternateStack();
        if (g_installedTerminate++ == 0) std::set_terminate(&TerminateFilter);
        break;
      default:
        break;
    }
  };
  if (nHandlerType == 6) {
    for (uint32_t t = 1; t <= 5; ++t) install(t);
  } else {
    install(nHandlerType);
  }
}

uint32_t GetMode() { return g_mode; }
uint32_t GetMiniDumpType() { return g_dumpType; }
bool IsDrWastonEnabled() { return g_drWatson; }
bool IsMultipleMiniDumpEnabled() { return g_multiple; }
bool IsAbortAfterMiniDumpEnabled() { return g_abortAfter; }
uint32_t GetMaxMiniDumpCount() { return kMaxDumpCount; }

std::string GetPathName() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return PathName();
}

std::wstring GetPathNameW() { return Utf8ToWide(GetPathName()); }

void LoadDBGHELP() {
  if (!g_unwinderLoaded.exchange(true)) {
    // backtrace() loads the unwinder on first use; load it now, outside any
    // signal handler.
    void* handle = ::dlopen("libgcc_s.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) handle = ::dlopen("libgcc_s.so.1", RTLD_NOW);
    const bool ok = crash::PrepareBacktraces();
    g_unwinder = ok ? (handle != nullptr ? handle : reinterpret_cast<void*>(&crash::PrepareBacktraces)) : nullptr;
    qvn::platform::OpenDebugOutput();
    Debug(ok ? "MiniDump::LoadDBGHELP() Loading DBGHELP.DLL successfully"
             : "MiniDump::LoadDBGHELP() Loading failed DBGHELP.DLL");
  }
  Debug("MiniDump::LoadDBGHELP() m_hDBGHelp: [0x" + PointerText(g_unwinder.load()) + "]");
}

void RemoveOldestMiniDump(const std::string& folder, const std::string& stem, uint32_t nMax) {
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct Entry {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Entry> dumps;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsOwnDumpName(name, stem)) continue;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    dumps.push_back({path, st.st_mtim});
  }
  ::closedir(dir);
  std::sort(dumps.begin(), dumps.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
    return a.path < b.path;
  });
  size_t remaining = dumps.size();
  for (const auto& d : dumps) {
    if (remaining < nMax) break;
    if (::unlink(d.path.c_str()) == 0) Debug("MiniDump::RemoveOldestMiniDump() " + d.path);
    --remaining;
  }
}

std::string BuildDumpFileName(const std::string& pathName, const std::string& stem, int year,
                              int month, int day, int hour, int minute, int second, int millisecond) {
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "_%04d_%02d_%02d_%02d_%02d_%02d_%03d.dmp", year, month, day, hour,
                minute, second, millisecond);
  return pathName + stem + stamp;
}

int CreateMiniDump(const ExceptionPointers* pointers) {
  std::lock_guard<std::recursive_mutex> lock(g_dumpLock);
  if (!g_multiple.load() && g_dumpTaken.exchange(1) == 1) {
    Debug("MiniDump::CreateMiniDump() Multiple Mini Dump Not Allowed");
    return 1;
  }
  const std::string pathName = GetPathName();
  std::string folder;
  if (!pathName.empty()) {
    try {
      folder = qvn::platform::MapWindowsPath(pathName).string();
    } catch (const std::exception& e) {
      Debug(std::string("MiniDump::CreateMiniDump() ") + e.what());
    }
  }
  const std::string modulePath = ModulePath();
  const std::string stem = StemOf(modulePath);
  RemoveOldestMiniDump(folder, stem, kMaxDumpCount);

  const int result = g_drWatson.load() ? 0 : 1;
  const bool interactive = g_mode.load() == 1;
  std::string outcome;
  if (g_unwinder.load() == nullptr) {
    outcome = "MiniDump::CreateMiniDump() DBGHELP.DLL Not Found";
  } else {
    if (interactive &&
        !AskUser("Something bad happened in your program, would you like to save a diagnostic file?",
                 modulePath.c_str())) {
      if (g_abortAfter.load()) AbortNow();
      return result;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm local {};
    ::localtime_r(&secs, &local);
    // The name shows the Windows folder; the file lives at its mapped place.
    const std::string name = BuildDumpFileName(pathName, stem, local.tm_year + 1900, local.tm_mon + 1,
                                               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    const std::string file = BuildDumpFileName(folder.empty() ? "" : folder + "/", stem, local.tm_year + 1900,
                                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                               local.tm_sec, ms);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      outcome = "MiniDump::CreateMiniDump() Failed To Create Dump File To '" + name + "' (error " +
                std::to_string(errno) + ")";
    } else {
      outcome = "MiniDump::CreateMiniDump() Create File: [" + name + "] Successfully. ";
      if (crash::WriteDump(fd, pointers, g_dumpType.load())) {
        outcome += "Saved dump file to '" + name + "'";
      } else {
        outcome += "Failed to save dump file to '" + name + "' (error " + std::to_string(errno) + ")";
      }
      ::fsync(fd);
      ::close(fd);
    }
  }
  Debug(outcome);
  if (interactive && !outcome.empty()) ShowUser(outcome.c_str(), modulePath.c_str());
  if (MINIDUMP_CALLBACK cb = g_callback.load()) cb(pointers, g_callbackArg.load());
  if (g_abortAfter.load()) AbortNow();
  return result;
}

bool IsInvalidParameterException(uint32_t code) { return code == kInvalidParameterCode; }
bool IsNewException(uint32_t code) { return code == kNewCode; }
bool IsPurecallException(uint32_t code) { return code == kPurecallCode; }

void InvalidParameterFilter(const wchar_t* lpszExpression, const wchar_t* lpszFunction, const wchar_t* lpszFile,
                            unsigned int nLine, uintptr_t pReserved) {
  const auto text = [](const wchar_t* w) { return w ? WideToUtf8(w) : std::string(); };
  Debug("MiniDump::InvalidParameterFilter() lpszExpression: [" + text(lpszExpression) + "] lpszFunction: [" +
        text(lpszFunction) + "] lpszFile: [" + text(lpszFile) + "] nLine: [" + std::to_string(nLine) +
        "] pReserved: [" + std::to_string(pReserved) + "]");
  const uintptr_t info[5] = {reinterpret_cast<uintptr_t>(lpszExpression), reinterpret_cast<uintptr_t>(lpszFunction),
                             reinterpret_cast<uintptr_t>(lpszFile), nLine, pReserved};
  RaiseCode(kInvalidParameterCode, 5, info);
}

void NewFilter() {
  // operator new does not tell its handler the size it failed to get.
  const uintptr_t size = 0;
  Debug("MiniDump::NewFilter() size: [" + std::to_string(size) + "]");
  RaiseCode(kNewCode, 1, &size);
}

void PurecallFilter() {
  Debug("MiniDump::PurecallFilter()");
  RaiseCode(kPurecallCode, 0, nullptr);
}

void TerminateFilter() {
  Debug("MiniDump::TerminateFilter()");
  crash::ArmCrashDeadline(SIGABRT);
  CreateMiniDump(nullptr);
  AbortNow();
}

void SetPromptHandler(PromptHandler handler) { g_prompt = handler; }
void SetMessageHandler(MessageHandler handler) { g_message = handler; }

}  // namespace MiniDump

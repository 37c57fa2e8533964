#include "toolbox/crash/MiniDump.h"

#include "platform/crash/crash_signals.h"
#include "platform/crash/dump_writer.h"
#include "platform/crash/safe_line.h"
#include "platform/debugout/debug_output.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <new>
#include <string>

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

// What a dump needs, worked out when the handler is configured, so that the
// crash itself neither allocates nor locks. Published whole; the ones
// replaced stay (a crash may be reading one).
struct Prepared {
  char shown[PATH_MAX] = {};       // the path name as set: the folder the lines name
  char folder[PATH_MAX] = {};      // where the dumps go; empty: the current folder
  bool folderFits = true;          // false: the mapped folder is too long to use
  char modulePath[PATH_MAX] = {};  // the caption of the user's questions
  char stem[NAME_MAX + 1] = {};
  LocalOffsets offsets;
  const Prepared* previous = nullptr;
};
std::atomic<const Prepared*> g_prepared{nullptr};

// The file names of the dump being written (under the dump lock).
constexpr size_t kNameSize = 2 * PATH_MAX;
char g_shownName[kNameSize];
char g_fileName[kNameSize];

// Serialises dump writing, recursively for a crash inside the handling: the
// thread id of the owner. Spins with nanosleep, which a signal handler may call.
std::atomic<long> g_dumpOwner{0};
int g_dumpDepth = 0;

class DumpLock {
 public:
  DumpLock() {
    const long self = ::syscall(SYS_gettid);
    if (g_dumpOwner.load() == self) {
      ++g_dumpDepth;
      return;
    }
    long expected = 0;
    while (!g_dumpOwner.compare_exchange_weak(expected, self)) {
      expected = 0;
      const struct timespec pause {0, 1000000};
      ::nanosleep(&pause, nullptr);
    }
    g_dumpDepth = 1;
  }
  ~DumpLock() {
    if (--g_dumpDepth == 0) g_dumpOwner.store(0);
  }
  DumpLock(const DumpLock&) = delete;
  DumpLock& operator=(const DumpLock&) = delete;
};

int g_installedFilter = 0;
int g_installedInvalidParameter = 0;
int g_installedNew = 0;
int g_installedPurecall = 0;
int g_installedTerminate = 0;

void Debug(std::string_view line) { qvn::platform::DebugOutput(line); }
void Debug(const crash::SafeLine& line) { qvn::platform::DebugOutput({line.Data(), line.Size()}); }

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

void WriteText(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// On the terminal with plain reads and writes, as the crashed thread asks.
bool AskUser(const char* question, const char* caption) {
  if (PromptHandler h = g_prompt.load()) return h(question, caption);
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  WriteText(tty, caption);
  WriteText(tty, "\n");
  WriteText(tty, question);
  WriteText(tty, " [y/N] ");
  char answer = 0;
  ssize_t n;
  do {
    n = ::read(tty, &answer, 1);
  } while (n < 0 && errno == EINTR);
  ::close(tty);
  return n == 1 && (answer == 'y' || answer == 'Y');
}

void ShowUser(const char* text, const char* caption) {
  if (MessageHandler h = g_message.load()) return h(text, caption);
  WriteText(2, caption);
  WriteText(2, ": ");
  WriteText(2, text);
  WriteText(2, "\n");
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
bool IsOwnDumpName(const char* name, const char* stem) {
  static const char kShape[] = "_####_##_##_##_##_##_###.dmp";
  const size_t stemSize = std::strlen(stem);
  if (std::strncmp(name, stem, stemSize) != 0) return false;
  const char* tail = name + stemSize;
  for (size_t i = 0; i < sizeof(kShape) - 1; ++i) {
    const char c = tail[i];
    if (kShape[i] == '#' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return tail[sizeof(kShape) - 1] == '\0';
}

// Appends the decimal digits of v, zero-padded to width.
char* Digits(char* out, long long v, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 || n < width);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

// "_YYYY_MM_DD_hh_mm_ss_mmm.dmp" of the local time now, with its end.
// Async-signal-safe.
void LocalStamp(const LocalOffsets& offsets, char* out) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long local = static_cast<long long>(now.tv_sec) + offsets.At(now.tv_sec);
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const long long secs = local - days * 86400;
  // The civil date of a day count (days since 1970-01-01, proleptic Gregorian).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const long long fields[] = {year, month, day, secs / 3600, secs / 60 % 60, secs % 60, now.tv_nsec / 1000000};
  const int widths[] = {4, 2, 2, 2, 2, 2, 3};
  for (int i = 0; i < 7; ++i) {
    *out++ = '_';
    out = Digits(out, fields[i], widths[i]);
  }
  std::memcpy(out, ".dmp", 5);
}

// Joins parts into out (of kNameSize); false when they do not fit.
bool Join(char* out, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* part : parts) {
    const size_t n = std::strlen(part);
    if (at + n >= kNameSize) return false;
    std::memcpy(out + at, part, n);
    at += n;
  }
  out[at] = '\0';
  return true;
}

void CopyText(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Works out what the next dump needs from the settings as they are.
const Prepared& Prepare() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  auto* p = new Prepared();
  const std::string& pathName = PathName();
  CopyText(p->shown, sizeof(p->shown), pathName);
  if (!pathName.empty()) {
    try {
      const std::string folder = qvn::platform::MapWindowsPath(pathName).string();
      p->folderFits = folder.size() < sizeof(p->folder) - NAME_MAX - 2;
      if (p->folderFits) CopyText(p->folder, sizeof(p->folder), folder);
    } catch (const std::exception& e) {
      // The dumps then go to the current folder, as without a path name.
      Debug(std::string("MiniDump::SetPathName() ") + e.what());
    }
  }
  const std::string modulePath = ModulePath();
  CopyText(p->modulePath, sizeof(p->modulePath), modulePath);
  CopyText(p->stem, sizeof(p->stem), StemOf(modulePath));
  p->offsets.Compute(std::time(nullptr));
  p->previous = g_prepared.load();
  g_prepared.store(p);
  return *p;
}

const Prepared& Current() {
  const Prepared* p = g_prepared.load();
  // Configured by the handler's set-up; a dump asked for without it works
  // things out now.
  return p != nullptr ? *p : Prepare();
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
  {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    PathName() = path;
  }
  Prepare();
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
  Prepare();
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

void RemoveOldestMiniDump(const char* folder, const char* stem, uint32_t nMax, const char* keep) {
  if (folder == nullptr || folder[0] == '\0') return;
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct Dirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  // One pass per deletion: count this program's dumps and find the oldest.
  for (;;) {
    uint32_t count = 0;
    char oldest[NAME_MAX + 1] = {};
    struct timespec oldestTime {};
    ::lseek(dir, 0, SEEK_SET);
    alignas(8) char buf[4096];
    for (long n; (n = ::syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0;) {
      for (long at = 0; at < n;) {
        const auto* d = reinterpret_cast<const Dirent64*>(buf + at);
        at += d->reclen;
        if (!IsOwnDumpName(d->name, stem)) continue;
        struct stat st {};
        if (::fstatat(dir, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ++count;
        if (keep != nullptr && std::strcmp(d->name, keep) == 0) continue;
        const auto& t = st.st_mtim;
        if (oldest[0] == '\0' || t.tv_sec < oldestTime.tv_sec ||
            (t.tv_sec == oldestTime.tv_sec &&
             (t.tv_nsec < oldestTime.tv_nsec || (t.tv_nsec == oldestTime.tv_nsec && std::strcmp(d->name, oldest) < 0)))) {
          std::memcpy(oldest, d->name, std::strlen(d->name) + 1);
          oldestTime = t;
        }
      }
    }
    if (count < nMax || oldest[0] == '\0' || ::unlinkat(dir, oldest, 0) != 0) break;
    const size_t folderSize = std::strlen(folder);
    Debug(crash::SafeLine()
              .Text("MiniDump::RemoveOldestMiniDump() ")
              .Text(folder)
              .Text(folder[folderSize - 1] == '/' ? "" : "/")
              .Text(oldest));
  }
  ::close(dir);
}

void RemoveOldestMiniDump(const std::string& folder, const std::string& stem, uint32_t nMax) {
  RemoveOldestMiniDump(folder.c_str(), stem.c_str(), nMax);
}

std::string BuildDumpFileName(const std::string& pathName, const std::string& stem, int year,
                              int month, int day, int hour, int minute, int second, int millisecond) {
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "_%04d_%02d_%02d_%02d_%02d_%02d_%03d.dmp", year, month, day, hour,
                minute, second, millisecond);
  return pathName + stem + stamp;
}

// The dump comes first, with async-signal-safe calls only; then the folder is
// trimmed and the report runs, which may block (on a lock the crashed thread
// held) without losing the dump.
int CreateMiniDump(const ExceptionPointers* pointers) {
  DumpLock lock;
  if (!g_multiple.load() && g_dumpTaken.exchange(1) == 1) {
    Debug("MiniDump::CreateMiniDump() Multiple Mini Dump Not Allowed");
    return 1;
  }
  const Prepared& prepared = Current();
  const int result = g_drWatson.load() ? 0 : 1;
  const bool interactive = g_mode.load() == 1;
  crash::SafeLine outcome;
  const char* written = nullptr;  // the new dump's name in its folder
  if (g_unwinder.load() == nullptr) {
    outcome.Text("MiniDump::CreateMiniDump() DBGHELP.DLL Not Found");
  } else {
    if (interactive &&
        !AskUser("Something bad happened in your program, would you like to save a diagnostic file?",
                 prepared.modulePath)) {
      RemoveOldestMiniDump(prepared.folder, prepared.stem, kMaxDumpCount);
      if (g_abortAfter.load()) AbortNow();
      return result;
    }
    char stamp[40];
    LocalStamp(prepared.offsets, stamp);
    // The name shows the Windows folder; the file lives at its mapped place.
    const bool fits = prepared.folderFits && Join(g_shownName, {prepared.shown, prepared.stem, stamp}) &&
                      Join(g_fileName, {prepared.folder, prepared.folder[0] != '\0' ? "/" : "", prepared.stem, stamp});
    const int fd = fits ? ::open(g_fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    const int openError = fits ? errno : ENAMETOOLONG;
    if (fd < 0) {
      if (!fits) Join(g_shownName, {prepared.shown, prepared.stem, stamp});
      outcome.Text("MiniDump::CreateMiniDump() Failed To Create Dump File To '")
          .Text(g_shownName)
          .Text("' (error ")
          .Dec(openError)
          .Text(")");
    } else {
      outcome.Text("MiniDump::CreateMiniDump() Create File: [").Text(g_shownName).Text("] Successfully. ");
      int error = crash::WriteDump(fd, pointers, g_dumpType.load()) ? 0 : (errno != 0 ? errno : EIO);
      if (::fsync(fd) != 0 && errno != EINVAL && error == 0) error = errno;
      struct stat st {};
      const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
      ::close(fd);
      if (error == 0) {
        outcome.Text("Saved dump file to '").Text(g_shownName).Text("'");
      } else {
        // A full disk: an empty file is no dump and goes; a part of a dump
        // stays, told as a part.
        outcome.Text("Failed to save dump file to '").Text(g_shownName).Text("' (error ").Dec(error);
        if (empty && ::unlink(g_fileName) == 0)
          outcome.Text("); the empty file was removed");
        else
          outcome.Text("); the file holds part of the dump");
      }
      if (!empty) written = std::strrchr(g_fileName, '/') != nullptr ? std::strrchr(g_fileName, '/') + 1 : g_fileName;
    }
  }
  // At most the maximum count of dumps stays, the new one among them.
  RemoveOldestMiniDump(prepared.folder, prepared.stem, kMaxDumpCount + (written != nullptr ? 1 : 0), written);
  Debug(outcome);
  if (interactive && outcome.Size() > 0) {
    char text[sizeof(g_shownName) + 256];
    const size_t n = std::min(outcome.Size(), sizeof(text) - 1);
    std::memcpy(text, outcome.Data(), n);
    text[n] = '\0';
    ShowUser(text, prepared.modulePath);
  }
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

void LocalOffsets::Compute(std::time_t start) {
  const auto offsetAt = [](std::time_t t) {
    struct tm local {};
    return ::localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0L;
  };
  constexpr std::time_t kDay = 86400;
  long current = offsetAt(start);
  m_changes[0] = {std::numeric_limits<std::time_t>::min(), current};
  m_count = 1;
  for (std::time_t day = start + kDay; day <= start + 4 * 366 * kDay && m_count < kMaxChanges; day += kDay) {
    const long offset = offsetAt(day);
    if (offset == current) continue;
    // The change lies in (day - kDay, day]: halve to the second.
    std::time_t before = day - kDay, after = day;
    while (after - before > 1) {
      const std::time_t mid = before + (after - before) / 2;
      (offsetAt(mid) == current ? before : after) = mid;
    }
    current = offsetAt(after);
    m_changes[m_count++] = {after, current};
  }
}

long LocalOffsets::At(std::time_t t) const {
  long offset = 0;
  for (int i = 0; i < m_count && m_changes[i].from <= t; ++i) offset = m_changes[i].offset;
  return offset;
}

void SetPromptHandler(PromptHandler handler) { g_prompt = handler; }
void SetMessageHandler(MessageHandler handler) { g_message = handler; }

}  // namespace MiniDump

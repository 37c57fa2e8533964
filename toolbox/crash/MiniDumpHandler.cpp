/*
 * Writes the readable report of a crash to the log as a series of error lines. MiniDumpHandler
 * drives it: it builds a CMiniDumpHandlerImpl on the calling thread, fills the module map, then
 * runs the logging steps in turn. The map is the state these steps share, so it has to be filled
 * before the exception line and the module list are written. Each logging step swallows its own
 * exceptions, so a failing section costs the rest of that section and not the ones after it. At
 * the end the streams are flushed around a pause.
 */
#include "toolbox/crash/MiniDumpHandler.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <strings.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <log4cxx/logger.h>

#include "platform/crash/process_capture.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/perf/PerfCounterCollector.h"

namespace {

namespace crash = qvn::platform::crash;

// Atomic so that the pause can be changed from another thread while a report is running.
std::atomic<unsigned> g_pauseMs{1000};

// The caller passes its own function name and line because a location taken here would name this
// helper in every record. forcedLog skips the level test, which is why it is made first.
void Log(const char* function, int line, const std::string& text) {
  // Never destroyed: a worker may crash while the process exits.
  static const log4cxx::LoggerPtr& logger = *new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("quorvane.core"));
  if (!logger || !logger->isErrorEnabled()) return;
  logger->forcedLog(log4cxx::Level::getError(), text,
                    log4cxx::spi::LocationInfo("MiniDumpHandler.cpp", "MiniDumpHandler.cpp", function, line));
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut. Lines that may grow longer are therefore joined from
// strings, with Format used just for the pieces.
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// Pointer values are written in capitals, at least 8 digits.
std::string Ptr(uintptr_t v) { return Format("%08lX", static_cast<unsigned long>(v)); }

std::string Version(const uint16_t v[4]) { return Format("%u.%u.%u.%u", v[0], v[1], v[2], v[3]); }

// ELF files carry no version resource; a shared object's version is the one
// its file name gives after ".so." (libfoo.so.6.0.30 gives 6.0.30.0).
void VersionFromPath(const std::string& path, uint16_t out[4]) {
  // With an error code the call reports file system errors without throwing, and the path is then
  // used as given. Resolving links matters because libfoo.so.6 is often a link to
  // libfoo.so.6.0.30, whose name holds the full version.
  std::error_code ec;
  const std::string real = std::filesystem::weakly_canonical(path, ec).string();
  const std::string& name = ec ? path : real;
  const auto so = name.rfind(".so.");
  // The caller's array stays untouched here, so a name without a version keeps the zeros of
  // ModuleRecord.
  if (so == std::string::npos) return;
  const char* p = name.c_str() + so + 4;
  // For "6.0.30" the passes store 6, 0 and 30; the text then ends without a dot, so the loop stops
  // and the fourth part stays 0. A part that doesn't start with a number also ends the loop.
  for (int i = 0; i < 4 && *p; ++i) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) break;
    out[i] = static_cast<uint16_t>(v);
    p = *end == '.' ? end + 1 : end;
    if (*end != '.') break;
  }
}

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty string, and CollectOne then leaves the main program out.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dl_iterate_phdr hands its callback a single pointer, so the map and the program's path travel
// together.
struct CollectContext {
  std::map<uintptr_t, CMiniDumpHandlerImpl::ModuleRecord>* modules;
  std::string exePath;
};

int CollectOne(struct dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<CollectContext*>(data);
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // Segment addresses are relative to the load address. With a load address of 0x70000000 and
    // segments at 0 (size 0x1000) and 0x2000 (size 0x500), lo is 0x70000000, hi is 0x70002500 and
    // the image size 0x2500, gaps included.
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    lo = std::min(lo, start);
    hi = std::max(hi, static_cast<uintptr_t>(start + ph.p_memsz));
  }
  // No loadable segment means no address range to record. Returning 0 lets the iteration go on;
  // another value would end it.
  if (lo == UINTPTR_MAX) return 0;
  CMiniDumpHandlerImpl::ModuleRecord rec;
  // The loader reports the main program with an empty name, so its path has to come from the
  // context.
  const bool isMain = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
  rec.fullPath = isMain ? ctx->exePath : std::string(info->dlpi_name);
  if (rec.fullPath.empty()) return 0;  // the vDSO has no file
  // The cap keeps the formatted module line within Format's buffer. The base name is taken from
  // the path after this cut.
  rec.fullPath.resize(std::min<size_t>(rec.fullPath.size(), 260));
  rec.baseName = BaseName(rec.fullPath);
  rec.baseAddress = lo;
  rec.imageSize = hi - lo;
  if (isMain) {
    // The kernel supplies this address already relocated, whereas the header value used for
    // libraries needs the load address added.
    rec.entryPoint = static_cast<uintptr_t>(::getauxval(AT_ENTRY));
  } else {
    const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(lo);
    // The header is used only if the ELF magic is found at the lowest mapped address. An entry of
    // 0 means the object has none, and the record keeps 0.
    if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) == 0 && ehdr->e_entry != 0) {
      rec.entryPoint = info->dlpi_addr + ehdr->e_entry;
    }
  }
  VersionFromPath(rec.fullPath, rec.version);
  (*ctx->modules)[rec.baseAddress] = rec;
  return 0;
}

}  // namespace

void SetMiniDumpHandlerPause(unsigned milliseconds) { g_pauseMs = milliseconds; }

// Must run on the crashed thread: the thread id taken here is what LogCallStack compares with the
// captured one.
CMiniDumpHandlerImpl::CMiniDumpHandlerImpl(const MiniDump::ExceptionPointers* pointers,
                                           std::string applicationModuleName)
    : m_ProcessId(::getpid()),
      m_ThreadId(static_cast<uint32_t>(::syscall(SYS_gettid))),
      m_Pointers(pointers),
      m_AppModuleName(std::move(applicationModuleName)) {}

void CMiniDumpHandlerImpl::CollectModules() {
  CollectContext ctx{&m_Modules, ExecutablePath()};
  ::dl_iterate_phdr(&CollectOne, &ctx);
}

const CMiniDumpHandlerImpl::ModuleRecord* CMiniDumpHandlerImpl::FindModule(uintptr_t address) const {
  // Finds the first module based above the address, then steps back one. With modules at 0x1000
  // (size 0x500) and 0x4000, address 0x1200 steps back to the first and matches, while 0x2000 lies
  // past 0x1500 and gives null. An address below every module stops at the next test.
  auto it = m_Modules.upper_bound(address);
  if (it == m_Modules.begin()) return nullptr;
  --it;
  const ModuleRecord& m = it->second;
  return address <= m.baseAddress + m.imageSize ? &m : nullptr;
}

std::string CMiniDumpHandlerImpl::DescribeException(const MiniDump::ExceptionRecord& rec) {
  std::string text;
  switch (rec.code) {
    case crash::kGuardPage: text = "Guard page"; break;
    case crash::kDatatypeMisalignment: text = "Datatype misalignment"; break;
    case crash::kBreakpoint: text = "Breakpoint"; break;
    case crash::kSingleStep: text = "Single step"; break;
    case crash::kAccessViolation:
      // The first value tells the kind of access and the second the address: 1 and 0x10 give
      // "Access violation writing location 0x00000010".
      text = Format("Access violation %s location 0x%08lX", rec.information[0] != 0 ? "writing" : "reading",
                    static_cast<unsigned long>(rec.information[1]));
      break;
    case crash::kInPageError: text = "In page error"; break;
    case 0xC0000008: text = "Invalid handle"; break;
    case crash::kIllegalInstruction: text = "Illegal instruction"; break;
    case 0xC0000025: text = "Non continuable exception"; break;
    case 0xC0000026: text = "Invalid disposition"; break;
    case crash::kArrayBoundsExceeded: text = "Array bounds exceeded"; break;
    case crash::kFltDenormalOperand: text = "FPU denormal operand"; break;
    case crash::kFltDivideByZero: text = "FPU divide by zero"; break;
    case crash::kFltInexactResult: text = "FPU inexact result"; break;
    case crash::kFltInvalidOperation: text = "FPU invalid operation"; break;
    case crash::kFltOverflow: text = "FPU overflow"; break;
    case crash::kFltStackCheck: text = "FPU stack check"; break;
    case crash::kFltUnderflow: text = "FPU underflow"; break;
    case crash::kIntDivideByZero: text = "Integer divide by zero"; break;
    case crash::kIntOverflow: text = "Integer overflow"; break;
    case crash::kPrivilegedInstruction: text = "Privileged instruction"; break;
    case crash::kStackOverflow: text = "Stack overflow"; break;
    case crash::kInvalidParameter: {
      // Reads a zero-terminated wide string from its address; a null address gives an empty
      // string. Characters outside ASCII become '?', and the unsigned cast sends negative values
      // the same way.
      const auto wide = [](uintptr_t p) {
        std::string out;
        for (auto* w = reinterpret_cast<const wchar_t*>(p); w && *w; ++w) {
          out.push_back(static_cast<unsigned>(*w) < 0x80 ? static_cast<char>(*w) : '?');
        }
        return out;
      };
      // The values are the addresses of the expression, function and file texts, then the line
      // number. Without all four, or with a null expression, the general sentence is used.
      if (rec.numberParameters >= 4 && rec.information[0] != 0) {
        text = Format("Invalid parameter detected in C run-time function %s, file: %s, line: %lu, expression: %s",
                      wide(rec.information[1]).c_str(), wide(rec.information[2]).c_str(),
                      static_cast<unsigned long>(rec.information[3]), wide(rec.information[0]).c_str());
      } else {
        text = "Invalid parameter detected in C run-time function";
      }
      break;
    }
    case crash::kOutOfMemory:
      text = Format("A new operator failed to allocate %lu bytes of memory",
                    static_cast<unsigned long>(rec.numberParameters > 0 ? rec.information[0] : 0));
      break;
    case crash::kPureCall: text = "A pure virtual function was called"; break;
    default:
      // Signals without a code of their own carry the signal number in the low 16 bits: a low half
      // of 6 is looked up as signal 6, SIGABRT.
      if ((rec.code & 0xFFFF0000u) == crash::kSignalBase) {
        const char* s = ::strsignal(static_cast<int>(rec.code & 0xFFFF));
        text = s ? s : "";
      }
      if (text.empty()) text = "Unknown exception";
      break;
  }
  if (text.size() > 255) text.resize(255);
  return text;
}

void CMiniDumpHandlerImpl::LogExceptionString() {
  try {
    if (m_Pointers == nullptr || m_Pointers->record == nullptr) return;
    const auto& rec = *m_Pointers->record;
    const auto address = reinterpret_cast<uintptr_t>(rec.address);
    const ModuleRecord* fault = FindModule(address);
    const ModuleRecord* app = nullptr;
    for (const auto& [base, m] : m_Modules) {
      // The comparison ignores case. If several modules share the name, the one at the highest
      // address wins, as the map is ordered by base.
      if (strcasecmp(m.baseName.c_str(), m_AppModuleName.c_str()) == 0) app = &m;
    }
    static const uint16_t kNone[4] = {0, 0, 0, 0};
    Log("CMiniDumpHandlerImpl::LogExceptionString", __LINE__,
        "Unhandled exception in " + m_AppModuleName + " (" + (app ? app->fullPath : std::string()) + ", v" +
            Version(app ? app->version : kNone) + ") at location 0x" + Ptr(address) + " in module " +
            (fault ? fault->baseName : std::string("UNKNOWN")) + " (" +
            (fault ? fault->fullPath : std::string("UNKNOWN")) + ", v" + Version(fault ? fault->version : kNone) +
            ") : 0x" + Format("%08x", rec.code) + " : " + DescribeException(rec) + ".");
  } catch (...) {
  }
}

void CMiniDumpHandlerImpl::LogExceptionDetails() {
  try {
    if (m_Pointers == nullptr || m_Pointers->record == nullptr) return;
    const auto& rec = *m_Pointers->record;
    const char* fn = "CMiniDumpHandlerImpl::LogExceptionDetails";
    Log(fn, __LINE__, Format("ExceptionRecordCode: 0x%08x", rec.code));
    Log(fn, __LINE__, Format("ExceptionRecordFlags: 0x%08x", rec.flags));
    Log(fn, __LINE__, "ExceptionPrevRecord: 0x" + Ptr(reinterpret_cast<uintptr_t>(rec.previous)));
    Log(fn, __LINE__, "ExceptionRecordAddress: 0x" + Ptr(reinterpret_cast<uintptr_t>(rec.address)));
    // The second bound keeps the loop inside the information array even if the record claims more
    // values.
    for (uint32_t i = 0; i < rec.numberParameters && i < crash::kMaxInformation; ++i) {
      Log(fn, __LINE__, Format("ExceptionRecordInformation[%2u]: 0x%08lx", i,
                               static_cast<unsigned long>(rec.information[i])));
    }
    if (m_Pointers->context != nullptr) {
      // The processor context is the general registers of the machine context.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&m_Pointers->context->uc_mcontext.gregs);
      const size_t size = sizeof(m_Pointers->context->uc_mcontext.gregs);
      // Each line holds at most 224 bytes, that is 448 hex digits. On x86-64 the 23 registers take
      // 184 bytes and fit on one line.
      for (size_t off = 0; off < size; off += 224) {
        std::string hex;
        for (size_t i = off; i < size && i < off + 224; ++i) hex += Format("%02X", bytes[i]);
        Log(fn, __LINE__, "Context: " + hex);
      }
    }
  } catch (...) {
  }
}

void CMiniDumpHandlerImpl::LogCallStack() {
  try {
    if (m_Pointers == nullptr || m_Pointers->record == nullptr) return;
    // The dump took every thread's stack and had the frames named outside
    // this process; a crash without a dump takes its own.
    const crash::ProcessCapture* capture = crash::LastCapture();
    // An existing capture is reused only if it belongs to this crash's thread. The index is tested
    // first because a negative one marks no crashed thread and can't be used on the array.
    if (capture == nullptr || capture->crashedIndex < 0 ||
        capture->threads[capture->crashedIndex].tid != static_cast<pid_t>(m_ThreadId)) {
      crash::PrepareProcessCapture();
      crash::ProcessCapture& own = crash::CaptureProcess(m_Pointers->record->address);
      crash::SymbolizeCapture(own);
      capture = &own;
    }
    const crash::ThreadCapture& thread = capture->threads[capture->crashedIndex];
    for (int i = 0; i < thread.frameCount && i < 100; ++i) {
      if (thread.frames[i] == 0) continue;
      // A frame without a symbol is still logged by its raw address, so the stack keeps its order
      // and depth.
      const std::string frame = thread.symbols[i] != nullptr
                                    ? std::string(thread.symbols[i])
                                    : Format("!0x%08lx", static_cast<unsigned long>(thread.frames[i]));
      Log("CMiniDumpHandlerImpl::LogCallStack", __LINE__, "Call stack: " + frame);
    }
  } catch (...) {
  }
}

void CMiniDumpHandlerImpl::LogProcessInfo() {
  try {
    VRK::PerfCounterCollector::CPerfCounterCollector collector;
    // Elapsed time, virtual bytes and peak, working set and peak, page-file
    // bytes and peak, handles, threads, available and committed memory.
    for (int type : {0, 11, 12, 14, 15, 3, 4, 1, 10, 18, 19}) collector.AddCounter(type);
    // Sampling comes after all counters are added and before any value is read.
    collector.Collect();
    VRK::CounterCollector::SCounterInfo info;
    std::wstring value;
    for (size_t i = 0; collector.GetValue(i, info, value); ++i) {
      // A missing display name or unit is written as empty text.
      Log("CMiniDumpHandlerImpl::LogProcessInfo", __LINE__,
          WideToUtf8(info.pwszDisplayName ? info.pwszDisplayName : L"") + " = " + WideToUtf8(value) + " " +
              WideToUtf8(info.pwszUnit ? info.pwszUnit : L""));
    }
  } catch (...) {
    // A collector that fails only shortens the report.
  }
}

void CMiniDumpHandlerImpl::LogModulesDetails() {
  try {
    for (const auto& [base, m] : m_Modules) {
      Log("CMiniDumpHandlerImpl::LogModulesDetails", __LINE__,
          Format("%24s\t%04u.%04u.%04u.%04u\t%s(%s)-%08lx\t%s", m.baseName.c_str(), m.version[0], m.version[1],
                 m.version[2], m.version[3], Ptr(m.baseAddress).c_str(), Ptr(m.entryPoint).c_str(),
                 static_cast<unsigned long>(m.baseAddress + m.imageSize), m.fullPath.c_str()));
    }
  } catch (...) {
  }
}

void MiniDumpHandler(const MiniDump::ExceptionPointers* pointers, void*) {
  try {
    const uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
    Log("MiniDumpHandler", __LINE__, Format("Dump detected in thread with id 0x%08x", tid));
    Log("MiniDumpHandler", __LINE__, "Start of dump analysis");
    CMiniDumpHandlerImpl impl(pointers, BaseName(ExecutablePath()));
    // A failure while listing modules is caught here so that the report goes on with those found
    // so far; addresses outside them are shown as UNKNOWN.
    try {
      impl.CollectModules();
    } catch (...) {
    }
    Log("MiniDumpHandler", __LINE__, "Number of loaded modules: " + std::to_string(impl.Modules().size()));
    impl.LogExceptionString();
    impl.LogExceptionDetails();
    impl.LogCallStack();
    impl.LogProcessInfo();
    impl.LogModulesDetails();
    Log("MiniDumpHandler", __LINE__,
        "Minidump information was saved in folder '" + MiniDump::GetPathName() + "'.");
    Log("MiniDumpHandler", __LINE__, "End of dump analysis");
  } catch (...) {
  }
  // Runs even if the report threw. The first flush writes out what is buffered now, the second
  // what asynchronous appenders add to the streams during the pause.
  std::fflush(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseMs.load()));
  std::fflush(nullptr);
}

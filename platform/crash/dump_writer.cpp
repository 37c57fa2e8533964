#include "platform/crash/dump_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crash/process_capture.h"
#include "platform/crash/safe_line.h"
#include "platform/fdio/fd_io.h"

namespace qvn::platform::crash {
namespace {

using Line = SafeLine;

bool WriteRegisters(int fd, const ucontext_t* ctx) {
  bool ok = Line().Text("registers:").WriteTo(fd);
#if defined(__x86_64__)
  static const struct { const char* name; int index; } kRegs[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
      {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
      {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
      {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
      {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
      {"cr2", REG_CR2},
  };
  for (const auto& r : kRegs) {
    ok = Line().Text("  ").Text(r.name).Text(" ")
             .Hex(static_cast<unsigned long long>(ctx->uc_mcontext.gregs[r.index]), 16)
             .WriteTo(fd) && ok;
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    ok = Line().Text("  x").Dec(i).Text(" ").Hex(ctx->uc_mcontext.regs[i], 16).WriteTo(fd) && ok;
  }
  ok = Line().Text("  sp ").Hex(ctx->uc_mcontext.sp, 16).WriteTo(fd) && ok;
  ok = Line().Text("  pc ").Hex(ctx->uc_mcontext.pc, 16).WriteTo(fd) && ok;
#else
  (void)ctx;
#endif
  return ok;
}

bool CopyFile(int fd, const char* path) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buf[4096];
  bool ok = true;
  for (;;) {
    int error = 0;
    const size_t r = qvn::platform::ReadAll(in, buf, sizeof(buf), error);
    ok = error == 0 && qvn::platform::WriteAll(fd, buf, r);
    if (!ok || r < sizeof(buf)) break;
  }
  ::close(in);
  return ok;
}

}  // namespace

bool PrepareBacktraces() { return PrepareProcessCapture(); }

bool WriteDump(int fd, const ExceptionPointers* pointers, uint32_t dumpType) {
  bool ok = Line().Text("QVNDUMP 1").WriteTo(fd);
  ok = Line().Text("process: ").Dec(::getpid()).WriteTo(fd) && ok;
  ok = Line().Text("thread: ").Dec(static_cast<long long>(::syscall(SYS_gettid))).WriteTo(fd) && ok;
  ok = Line().Text("dump type: ").Hex(dumpType, 8).WriteTo(fd) && ok;
  const ExceptionRecord* rec = pointers ? pointers->record : nullptr;
  if (rec != nullptr) {
    ok = Line().Text("exception code: ").Hex(rec->code, 8).WriteTo(fd) && ok;
    ok = Line().Text("exception flags: ").Hex(rec->flags, 8).WriteTo(fd) && ok;
    ok = Line().Text("exception address: ").Hex(reinterpret_cast<uintptr_t>(rec->address), 16).WriteTo(fd) && ok;
    for (uint32_t i = 0; i < rec->numberParameters && i < kMaxInformation; ++i) {
      ok = Line().Text("information[").Dec(i).Text("]: ").Hex(rec->information[i], 16).WriteTo(fd) && ok;
    }
    if (rec->signal != 0) {
      ok = Line().Text("signal: ").Dec(rec->signal).Text(" code ").Dec(rec->signalCode).WriteTo(fd) && ok;
    }
  } else {
    ok = Line().Text("exception: none").WriteTo(fd) && ok;
  }
  if (pointers != nullptr && pointers->context != nullptr) ok = WriteRegisters(fd, pointers->context) && ok;
  // Every thread, named by the symbolizer; the crashed one's stack starts at
  // the faulting instruction.
  ProcessCapture& capture = CaptureProcess(rec != nullptr ? rec->address : nullptr);
  SymbolizeCapture(capture);
  ok = Line().Text("backtrace:").WriteTo(fd) && ok;
  ok = WriteCallStack(fd, capture, "  ") && ok;
  ok = WriteThreads(fd, capture) && ok;
  ok = Line().Text("modules:").WriteTo(fd) && ok;
  ok = CopyFile(fd, "/proc/self/maps") && ok;
  ok = Line().Text("end").WriteTo(fd) && ok;
  return ok;
}

}  // namespace qvn::platform::crash

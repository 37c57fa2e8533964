/*
 * Runs the helper process that serves one client over a local socket and then ends. AmtHostMain
 * installs fault handlers and log masking, starts the watchdog, checks the arguments and calls
 * Serve, which accepts connections until one comes from the parent process and hands it to
 * ServeAmtConnection. The handler is given a callback that kicks the watchdog; if no kick arrives
 * within the idle time, the watchdog removes the socket and ends the process. The socket path is a
 * global because the watchdog's exit runs no destructors.
 */
#include "isolation/AmtHostServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "AMTIsolationService.h"
#include "isolation/AmtHostProcessor.h"
#include "isolation/AmtHostTransport.h"
#include "isolation/AmtInProcess.h"
#include "isolation/AmtServiceHandler.h"
#include "platform/crash/crash_signals.h"
#include "platform/crash/process_capture.h"
#include "platform/fdio/fd_io.h"
#include "platform/paths/paths.h"
#include "toolbox/log/SecretMasking.h"
#include "toolbox/log/WriteGuard.h"
#include "toolbox/text/Secrets.h"

namespace {

constexpr const char* kTransportKind = "TPipe";
// A 64 KiB read buffer (a picture is read straight into its string) and at
// most 64 KiB of held answers (the wire form does not depend on it).
constexpr std::size_t kBufferSize = 64 * 1024;

// What goes to standard error is masked as the log layer masks: an exception
// text may hold an address with its password.
std::string Masked(const std::string& text) { return VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWords); }
void PrintError(const std::string& text) { std::cerr << Masked(text) << std::endl; }

// The socket being served, removed when the watchdog ends the process.
char g_socketPath[512];

// Runs in the faulting thread, writes straight to descriptor 2 and leaves through _exit, so no
// destructors or exit handlers touch the broken state.
void OnFault(int sig, siginfo_t* info, void* context) {
  // One report: a second faulting thread waits for the first to end the process.
  static std::atomic<bool> reporting{false};
  // exchange returns the old value in one atomic step, so just one thread sees false and goes on
  // to report.
  if (reporting.exchange(true)) {
    for (;;) pause();
  }
  bool write = false;
  uintptr_t pc = 0;
#if defined(__x86_64__)
  if (context) pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  // Bit 1 of the x86 page-fault error code is set when the access was a write.
  if (context && sig == SIGSEGV) write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
#endif
  char text[256];
  // One byte is held back for the newline. The text has no terminator, so the length n is what
  // counts from here on.
  const size_t n = FormatFault(sig, info, write, text, sizeof text - 1);
  text[n] = '\n';
  qvn::platform::WriteAll(2, text, n + 1);
  // Where it happened, and what every other thread was doing.
  namespace crash = qvn::platform::crash;
  crash::ProcessCapture& capture = crash::CaptureProcess(reinterpret_cast<const void*>(pc));
  crash::SymbolizeCapture(capture);
  crash::WriteCallStack(2, capture);
  crash::WriteThreads(2, capture);
  _exit(255);
}

// Appends S to OUT (SIZE bytes, length AT) as far as it fits.
void Put(char* out, size_t size, size_t& at, const char* s) {
  while (*s && at < size) out[at++] = *s++;
}

// Writes eight digits, highest first, from the low 32 bits: for 0xC0000005 shift 28 gives c and
// shift 0 gives 5, making c0000005. A full buffer cuts it short.
void PutHex8(char* out, size_t size, size_t& at, unsigned long v) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0 && at < size; shift -= 4) out[at++] = kDigits[(v >> shift) & 0xF];
}

}  // namespace

// Builds the text in the caller's buffer without allocating, which lets the signal handler use it.
// It returns the length, adds no terminator and cuts off what does not fit.
size_t FormatFault(int sig, const siginfo_t* info, bool write, char* out, size_t size) {
  unsigned long code = 0;
  const char* what = nullptr;
  bool access = false;
  if (sig == SIGSEGV) {
    code = 0xC0000005;
    access = true;
  } else if (sig == SIGFPE) {
    // With no siginfo the value 0 matches none of the cases below, code stays 0 and the report
    // says unknown exception.
    const int c = info ? info->si_code : 0;
    if (c == FPE_INTDIV) code = 0xC0000094, what = "Integer divide by zero";
    else if (c == FPE_INTOVF) code = 0xC0000095, what = "Integer overflow";
    else if (c == FPE_FLTDIV) code = 0xC000008E, what = "FPU divide by zero";
    else if (c == FPE_FLTOVF) code = 0xC0000091, what = "FPU overflow";
    else if (c == FPE_FLTUND) code = 0xC0000093, what = "FPU underflow";
    else if (c == FPE_FLTRES) code = 0xC000008F, what = "FPU inexact result";
    else if (c == FPE_FLTINV) code = 0xC0000090, what = "FPU invalid operation";
  } else if (sig == SIGBUS) {
    // Missing siginfo also lands in the else branch and is reported as an in page error.
    if (info && info->si_code == BUS_ADRALN) code = 0x80000002, what = "Datatype misalignment";
    else code = 0xC0000006, what = "In page error";
  }
  size_t at = 0;
  // Zero means no case matched, for instance a signal other than the three handled above.
  if (code == 0) {
    Put(out, size, at, "A critical error occurred in amthost.exe : Unknown exception");
    return at;
  }
  Put(out, size, at, "A critical error occurred in amthost.exe (0x");
  PutHex8(out, size, at, code);
  Put(out, size, at, ") : ");
  if (access) {
    const auto address = info ? reinterpret_cast<unsigned long>(info->si_addr) : 0ul;
    Put(out, size, at, "Access violation ");
    Put(out, size, at, write ? "writing" : "reading");
    Put(out, size, at, " at location 0x");
    // Only the low 32 bits are printed: address 0x7f1234567890 appears as 34567890.
    PutHex8(out, size, at, address & 0xFFFFFFFFul);
  } else {
    // Every branch that sets code without access also sets what, so it is not null here. A new
    // case must keep to that.
    Put(out, size, at, what);
  }
  return at;
}

std::string DescribeFault(int sig, const siginfo_t* info, bool write) {
  char text[256];
  return std::string(text, FormatFault(sig, info, write, text, sizeof text));
}

void InstallFaultHandlers() {
  // Stacks, the stack-request signal and the symbolizer, made ready now.
  qvn::platform::crash::EnsureAlternateStack();
  qvn::platform::crash::PrepareProcessCapture();
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  // SA_SIGINFO delivers the address and registers, SA_RESETHAND restores the default action on
  // entry, and SA_ONSTACK lets the handler run even when the thread's own stack has overflowed.
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE}) sigaction(sig, &sa, nullptr);
}

// The thread works on this object's members, so it has to be joined before they go. A second Stop
// does nothing more.
WatchDog::~WatchDog() { Stop(); }

void WatchDog::Start() {
  // Stored before the thread starts, so the first deadline counts from now and not from whatever
  // the member held.
  m_last.store(Clock::now().time_since_epoch().count());
  m_thread = qvn::platform::Thread(qvn::platform::Thread::Options{.name = "amthost-watch"}, [this] {
    std::unique_lock<std::mutex> lock(m_lock);
    m_watching = true;
    m_wake.notify_all();
    while (!m_stop) {
      const Clock::time_point last{Clock::duration(m_last.load())};
      // The deadline is worked out anew on each wake. With a timeout of 60 s and a kick at 50 s,
      // the thread wakes at 60, sees that the deadline is now 110 and sleeps again.
      if (Clock::now() >= last + m_timeout) {
        // _exit skips the Cleanup object in Serve, so the socket file has to be removed here. The
        // path is empty until the server listens.
        if (g_socketPath[0]) unlink(g_socketPath);
        _exit(kExitCode);
      }
      // The wait releases the lock, which lets Stop set the flag and end the sleep early.
      m_wake.wait_until(lock, last + m_timeout, [this] { return m_stop; });
    }
  });
  std::unique_lock<std::mutex> lock(m_lock);
  // Start returns only once the thread is watching. The predicate covers the case where the thread
  // signalled before this wait began.
  m_wake.wait(lock, [this] { return m_watching; });
}

// A kick only records the time: the watchdog is not woken on every call.
void WatchDog::Kick() { m_last.store(Clock::now().time_since_epoch().count()); }

// The flag changes under the lock, so the thread cannot miss it between testing and sleeping. The
// lock is released before the join, as the thread needs it to leave its wait. Without a Start
// there is nothing to join.
void WatchDog::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::shared_ptr<AMTIsolationHelperServer_NamedPipe> ParseServerArguments(const std::vector<std::string>& args) {
  if (args.size() <= 1 || args[1] != kTransportKind) throw std::runtime_error("Invalid arguments");
  return std::make_shared<AMTIsolationHelperServer_NamedPipe>(args);
}

AMTIsolationHelperServer_NamedPipe::AMTIsolationHelperServer_NamedPipe(const std::vector<std::string>& args)
    : m_args(args) {
  // Exactly program, transport kind and pipe name. ParseServerArguments looks only at the kind, so
  // a missing name or an extra argument is refused here.
  if (args.size() != 3 || args[1] != kTransportKind)
    throw std::runtime_error("Invalid arguments passed to AMTIsolationHelperServer_NamedPipe");
}

namespace {

// Only this user's process that started us may talk to the toolkit.
bool PeerIsParent(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, not the peer. A failed lookup counts as a refusal.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  // If the parent has died, getppid names the process that adopted this one, and the former
  // parent's connection no longer matches.
  return cred.uid == getuid() && cred.pid == getppid();
}

// Neither a slash nor a dot passes, so the name stays a single entry inside the runtime directory:
// "a/../b" fails at its first slash.
bool ValidPipeName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

void ServeAmtConnection(const std::shared_ptr<apache::thrift::transport::TSocket>& socket,
                        apache::thrift::TProcessor& processor, std::ostream& err) {
  using namespace apache::thrift;
  auto buffered = std::make_shared<AmtHostTransport>(socket, kBufferSize);
  // The last two arguments turn strict reading off and strict writing on: calls without the
  // version header are accepted, while replies carry it.
  auto protocol = std::make_shared<protocol::TBinaryProtocol>(buffered, kAmtWireStringLimit, kAmtWireContainerLimit,
                                                              false, true);
  try {
    // peek waits for the next message and is false once the client has closed, which is the normal
    // end. Transport errors are caught ahead of TException because they derive from it.
    while (buffered->peek()) {
      if (!processor.process(protocol, protocol, nullptr)) break;
    }
  } catch (const transport::TTransportException& e) {
    err << Masked(std::string("amthost: the client connection ended: ") + e.what()) << std::endl;
  } catch (const TException& e) {
    err << Masked(std::string("amthost: ") + e.what()) << std::endl;
  }
  try {
    buffered->close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the peer went first
  }
}

void AMTIsolationHelperServer_NamedPipe::Serve(std::shared_ptr<AMTIsolationServiceIf> service) {
  using namespace apache::thrift;
  const std::string& name = m_args.at(2);
  if (!ValidPipeName(name)) throw std::runtime_error("Invalid pipe name");
  // The processor with the sample path needs the concrete handler type; any other service gets the
  // generated processor.
  std::shared_ptr<AMTIsolationServiceProcessor> processor;
  if (auto handler = std::dynamic_pointer_cast<AMTIsolationServiceHandler>(service))
    processor = std::make_shared<AmtHostProcessor>(std::move(handler));
  else
    processor = std::make_shared<AMTIsolationServiceProcessor>(service);
  const std::string path = (qvn::platform::RuntimeDir() / name).string();
  auto server = std::make_shared<transport::TServerSocket>(path);
  server->listen();
  // Filled in after listen has succeeded, so the watchdog never unlinks a path this process did
  // not bind.
  std::snprintf(g_socketPath, sizeof g_socketPath, "%s", path.c_str());
  // Removes the socket file on every way out of Serve, exceptions included. The error_code form
  // keeps the destructor from throwing.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } cleanup{path};
  for (;;) {
    std::shared_ptr<transport::TTransport> client = server->accept();
    auto socket = std::dynamic_pointer_cast<transport::TSocket>(client);
    if (!socket || !PeerIsParent(socket->getSocketFD())) {
      PrintError("amthost: a connection from another process was refused");
      client->close();
      // A refused caller does not use up the single connection; the loop keeps waiting for the
      // parent.
      continue;
    }
    ServeAmtConnection(socket, *processor, std::cerr);
    break;  // one connection, then the server ends
  }
  server->close();
}

int AmtHostMain(int argc, char** argv) {
  InstallFaultHandlers();
  VrkTbx::Log::MaskSecretsInLogs();
  VrkTbx::Log::GuardLogWrites();
  // Thrift prints its own errors through this hook, so they are masked like the rest.
  apache::thrift::GlobalOutput.setOutputFunction(
      [](const char* text) { apache::thrift::TOutput::errorTimeWrapper(Masked(text).c_str()); });
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  if (const char* ms = std::getenv("QUORVANE_AMTHOST_IDLE_MS")) {
    // Text that does not start with a number gives 0, and zero or negative values keep the 60
    // seconds; "1500" gives one and a half seconds.
    const long v = std::strtol(ms, nullptr, 10);
    if (v > 0) idle = std::chrono::milliseconds(v);
  }
  try {
    // Declared before the handler, whose callback refers to it, so it outlives the handler when an
    // exception unwinds the block.
    WatchDog watchdog(idle);
    // Started before the server waits for a client, so a process to which nobody connects also
    // ends after the idle time.
    watchdog.Start();
    const std::vector<std::string> args(argv, argv + argc);
    auto helper = ParseServerArguments(args);
    auto handler = std::make_shared<AMTIsolationServiceHandler>(CreateInProcessAmtSession(1),
                                                                [&watchdog] { watchdog.Kick(); });
    helper->Serve(handler);
    // The handler goes while the watchdog still runs, so a session that hangs on its way down is
    // ended as well.
    handler.reset();
    helper.reset();
    watchdog.Stop();
    return 0;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return -1;
  }
}

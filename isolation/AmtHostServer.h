#pragma once

// amthost around the service: the command line, the idle watchdog, the
// hardware-fault report and the serve loop on a local socket that serves one
// peer (this user's, our parent) over one connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Thread.h"

class AMTIsolationServiceIf;
namespace apache::thrift {
class TProcessor;
namespace transport {
class TSocket;
}  // namespace transport
}  // namespace apache::thrift

// The watchdog ends the process with exit code 3 when no Kick came for the
// time-out (60 s; QUORVANE_AMTHOST_IDLE_MS may shorten it).
class WatchDog {
 public:
  static constexpr int kExitCode = 3;
  explicit WatchDog(std::chrono::milliseconds timeout = std::chrono::seconds(60)) : m_timeout(timeout) {}
  ~WatchDog();
  WatchDog(const WatchDog&) = delete;
  WatchDog& operator=(const WatchDog&) = delete;

  // Returns once the watching thread runs, so a fault from then on finds
  // it in the process's threads.
  void Start();
  void Kick();
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::chrono::milliseconds m_timeout;
  std::atomic<Clock::rep> m_last{0};  // the last kick
  bool m_stop = false;
  bool m_watching = false;
  qvn::platform::Thread m_thread;
};

// The critical-error text of a fault: "A critical error occurred in
// amthost.exe (0x<code>) : <description>".
std::string DescribeFault(int signal, const siginfo_t* info, bool write);
// The same text into OUT (SIZE bytes, cut there), without allocation: safe in
// a signal handler. Its length.
size_t FormatFault(int signal, const siginfo_t* info, bool write, char* out, size_t size);
// SIGSEGV, SIGBUS and SIGFPE write the text to standard error, then the
// faulting thread's call stack ("Call stack: " lines, with function, source
// file and line) and every thread of the process, and end the process with
// 255.
void InstallFaultHandlers();

class IAMTIsolationHelperServer {
 public:
  virtual void Serve(std::shared_ptr<AMTIsolationServiceIf> service) = 0;

 protected:
  ~IAMTIsolationHelperServer() = default;
};

class AMTIsolationHelperServer_NamedPipe final : public IAMTIsolationHelperServer {
 public:
  explicit AMTIsolationHelperServer_NamedPipe(const std::vector<std::string>& args);
  void Serve(std::shared_ptr<AMTIsolationServiceIf> service) override;

 private:
  const std::vector<std::string>& m_args;
};

// The calls of the peer on SOCKET through PROCESSOR, over amthost's transport
// and wire limits, until the peer ends or sends what cannot be read (said on
// ERR); the socket is closed then.
void ServeAmtConnection(const std::shared_ptr<apache::thrift::transport::TSocket>& socket,
                        apache::thrift::TProcessor& processor, std::ostream& err);

// Throws std::runtime_error "Invalid arguments".
std::shared_ptr<AMTIsolationHelperServer_NamedPipe> ParseServerArguments(const std::vector<std::string>& args);

// The whole program: its exit code.
int AmtHostMain(int argc, char** argv);

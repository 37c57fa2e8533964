#pragma once

// The toolkit session of a writer: an amthost server process of its own,
// started by the session, reached over a private local socket in the runtime
// folder and stopped (SIGKILL) when the session ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/win32/Thread.h"
#include "writers/avid/isolation/IAMT.h"

class AMTIsolationServiceClient;
class MobIDs;

namespace AMTFactoryConfig {

class IAMTFactoryConfig {
 public:
  virtual ~IAMTFactoryConfig() = default;
};

class AMTFactoryOutOfProcessConfig : public IAMTFactoryConfig {
 public:
  AMTFactoryOutOfProcessConfig(std::string program, std::int32_t timeout)
      : serverProgram(std::move(program)), connectTimeout(timeout) {}
  // "AMT/amthost.exe" (the writer's) names amthost in the running program's
  // folder; an absolute path is taken as it is.
  std::string serverProgram;
  std::int32_t connectTimeout;  // seconds
};

}  // namespace AMTFactoryConfig

// Throws std::runtime_error "Invalid configuration" for another kind.
std::shared_ptr<IAMT> CreateAmtSession(const AMTFactoryConfig::IAMTFactoryConfig& config);

// The program a configured server path names: an absolute path unchanged,
// any other the file stem (".exe", ".com", ".bat" dropped) beside the
// running program (/proc/self/exe). Never PATH, never the working folder.
std::string ResolveAmtServerProgram(const std::string& configured);

// Starts, connects to and stops one amthost.
class IAMTIsolationHelperClient {
 public:
  virtual void StartServer(const std::string& program) = 0;
  virtual void Connect(std::int32_t timeoutSeconds) = 0;
  virtual void StopServer() = 0;
  virtual std::shared_ptr<AMTIsolationServiceClient> GetClient() = 0;

 protected:
  ~IAMTIsolationHelperClient() = default;
};

class AMTIsolationHelperClient_NamedPipe final : public IAMTIsolationHelperClient {
 public:
  // Connect's wait between tries; before the server's socket exists, a
  // look for it every kSocketPoll ends the wait early.
  static constexpr std::chrono::milliseconds kRetryPeriod{500};
  static constexpr std::chrono::milliseconds kSocketPoll{2};
  // How long a call waits for the server's answer (and for room to send)
  // before it fails: the server runs on this machine, a call that takes
  // longer means a server that hangs.
  static constexpr std::chrono::milliseconds kAnswerTimeout{300000};

  AMTIsolationHelperClient_NamedPipe();
  ~AMTIsolationHelperClient_NamedPipe();
  AMTIsolationHelperClient_NamedPipe(const AMTIsolationHelperClient_NamedPipe&) = delete;
  AMTIsolationHelperClient_NamedPipe& operator=(const AMTIsolationHelperClient_NamedPipe&) = delete;

  void StartServer(const std::string& program) override;
  void Connect(std::int32_t timeoutSeconds) override;
  void StopServer() override;
  std::shared_ptr<AMTIsolationServiceClient> GetClient() override { return m_client; }

  // "AMTISOLATION_" and a v4 UUID; the socket is RuntimeDir()/PipeName().
  const std::string& PipeName() const { return m_pipeName; }
  std::string SocketPath() const;
  pid_t ServerPid() const { return m_pid; }
  // The answer wait of the next connection (tests shorten it).
  void SetAnswerTimeout(std::chrono::milliseconds wait) { m_answerTimeout = wait; }

 private:
  void Reap();

  std::string m_pipeName;
  pid_t m_pid = -1;
  int m_output = -1;
  qvn::platform::Thread m_logger;
  std::shared_ptr<AMTIsolationServiceClient> m_client;
  std::chrono::milliseconds m_answerTimeout = kAnswerTimeout;
};

// A call that times out leaves the connection out of step (its answer may
// still come and be read by the next call): the session ends that server at
// once and the next call starts and connects a new one. A server that went
// away is not replaced.
class CAMTOutOfProcess final : public IAMT {
 public:
  CAMTOutOfProcess(const std::string& program, std::int32_t timeoutSeconds,
                   std::chrono::milliseconds answerTimeout = AMTIsolationHelperClient_NamedPipe::kAnswerTimeout);
  ~CAMTOutOfProcess() override;

  QVN_IAMT_SESSION_CALLS
  void FlushSamples() override;

  const AMTIsolationHelperClient_NamedPipe& Helper() const { return *m_helper; }

  // While a keep-alive lives, the server's idle watchdog is fed (a
  // GetAmtVersion every PERIOD) so that a long blocking report handler (a
  // check-in) does not lose the clip.
  class KeepAlive {
   public:
    KeepAlive(CAMTOutOfProcess& session, std::chrono::milliseconds period);
    ~KeepAlive();
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    struct State;
    std::shared_ptr<State> m_state;
    qvn::platform::Thread m_thread;
  };
  static constexpr std::chrono::milliseconds kKeepAlivePeriod{20000};
  // Sample writes sent before their answers are read: a round trip per
  // sample would bound the rate by the scheduler, not by the work.
  static constexpr std::size_t kSampleWindow = 32;

 private:
  void Identifiers(bool create, const char** masterMobID, const char** sourceMobID);
  // The call lock, taken once every outstanding sample write is answered (on
  // a new server when the last one was ended after a time-out).
  std::unique_lock<std::mutex> Settled();
  void ReadAnswers(std::size_t keep);
  // Runs STEP of a call (under the call lock); a time-out ends the server.
  template <class Step>
  void Guarded(Step&& step);
  void Reopen();

  std::string m_program;
  std::int32_t m_connectTimeout;
  std::chrono::milliseconds m_answerTimeout;
  bool m_reopen = false;  // the server was ended after a time-out
  std::shared_ptr<AMTIsolationHelperClient_NamedPipe> m_helper;
  std::mutex m_callLock;  // one call at a time (the keep-alive's too)
  std::size_t m_unanswered = 0;  // sample writes sent, their answers not yet read
  std::string m_fileSpecification;
  std::string m_aaf;
  std::string m_version;
  std::unique_ptr<MobIDs> m_ids;
};

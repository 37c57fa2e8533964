/*
 * Runs an IAMT session in a child process: it starts the server program, connects over a local
 * socket and turns calls into Thrift requests. The helper owns the process, its output pipe and
 * the client; the session owns the results that callers get pointers to. Sample writes do not wait
 * for their answers and are counted in m_unanswered. The other session calls go through Settled,
 * which reads those answers first under m_callLock, so that replies stay matched to requests. A
 * time-out ends the server and sets m_reopen, and the next call starts another.
 */
#include "writers/avid/isolation/AmtSession.h"

#include <fcntl.h>
#include <log4cxx/logger.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <vector>

#include "AMTIsolationService.h"
#include "platform/paths/paths.h"
#include "writers/avid/isolation/AmtClientTransport.h"

namespace {

using apache::thrift::transport::TTransportException;

log4cxx::LoggerPtr ServerLog() {
  static log4cxx::LoggerPtr l = log4cxx::Logger::getLogger("quorvane.amthost");
  return l;
}

// The server's first argument, ahead of the pipe name. The connection itself is a Unix domain
// socket at SocketPath.
constexpr const char* kTransportKind = "TPipe";
// 64 KiB buffers each way: a frame's sound samples leave in one send, a
// picture with its message header in another (the wire form does not
// depend on it).
constexpr std::size_t kBufferSize = 64 * 1024;
// The socket's send buffer asked for (the system caps it at its maximum).
constexpr int kSendBuffer = 2 << 20;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which bytes above 127 become where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void AddEnv(std::vector<std::string>& env, const char* name, const std::string& value) {
  env.push_back(std::string(name) + "=" + value);
}

// An unset variable is left out, not passed as empty, so the child can still tell the two apart.
void PassEnv(std::vector<std::string>& env, const char* name) {
  if (const char* v = std::getenv(name)) AddEnv(env, name, v);
}

}  // namespace

// An absolute path is returned untouched. Of a relative one only the file name counts, without a
// Windows program extension, and it is placed beside the running program: tools/Host.EXE under a
// program in /opt/app gives /opt/app/Host. Whether that file exists shows only at the spawn.
std::string ResolveAmtServerProgram(const std::string& configured) {
  std::filesystem::path p(configured);
  if (p.is_absolute()) return configured;
  std::filesystem::path stem = p.filename();
  const std::string ext = Lower(stem.extension().string());
  if (ext == ".exe" || ext == ".com" || ext == ".bat") stem.replace_extension();
  std::error_code ec;
  // The link names the executable itself, so the result does not depend on the working directory.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "The running program's folder is unknown");
  return (self.parent_path() / stem).string();
}

// The random part gives each helper its own socket path, so sessions running side by side, or a
// helper made by Reopen, do not meet on one name.
AMTIsolationHelperClient_NamedPipe::AMTIsolationHelperClient_NamedPipe()
    : m_pipeName("AMTISOLATION_" + boost::uuids::to_string(boost::uuids::random_generator()())) {}

AMTIsolationHelperClient_NamedPipe::~AMTIsolationHelperClient_NamedPipe() {
  try {
    StopServer();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor raises nothing
  }
}

std::string AMTIsolationHelperClient_NamedPipe::SocketPath() const {
  return (qvn::platform::RuntimeDir() / m_pipeName).string();
}

// The child gets just the environment listed here, not a copy of this process's. m_pid is set only
// after a successful spawn, so a failed start leaves nothing to reap.
void AMTIsolationHelperClient_NamedPipe::StartServer(const std::string& program) {
  if (m_pid > 0) throw std::logic_error("amthost already started");
  std::vector<std::string> args{std::filesystem::path(program).stem().string(), kTransportKind, m_pipeName};
  std::vector<std::string> env;
  AddEnv(env, "QUORVANE_ROOT", qvn::platform::DataRoot().string());
  PassEnv(env, "XDG_RUNTIME_DIR");
  PassEnv(env, "HOME");
  PassEnv(env, "TZ");
  PassEnv(env, "LANG");
  // Tests shorten the server's idle time-out.
  PassEnv(env, "QUORVANE_AMTHOST_IDLE_MS");
  // Sanitizer builds keep their settings in the child.
  PassEnv(env, "ASAN_OPTIONS");
  PassEnv(env, "UBSAN_OPTIONS");
  PassEnv(env, "LSAN_OPTIONS");
  // These arrays point into the strings of args and env, which must therefore stay unchanged until
  // the spawn has returned. Both arrays need a closing null.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps the ends out of other children. A stray copy of the write end would keep
  // the log thread from seeing the end of the output.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe() failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The actions run in order, so this comes after the two dup2 steps that still need out[1].
  // Descriptors 1 and 2 survive; the child inherits nothing else of this process's open files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without this the parent would itself hold the pipe open, and the join in StopServer would
  // never return.
  close(out[1]);
  // posix_spawn returns the error number and need not set errno.
  if (rc != 0) {
    close(out[0]);
    throw std::system_error(rc, std::system_category(), "CreateProcess() failed");
  }
  m_pid = pid;
  m_output = out[0];
  const int fd = m_output;
  // The thread gets the descriptor by value and touches no member of the helper. A line split over
  // two reads is joined in the string, and the loop ends once the pipe's write ends are closed.
  m_logger = qvn::platform::Thread([fd] {
    std::string line;
    char buf[512];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
          LOG4CXX_INFO(ServerLog(), line);
          line.clear();
        } else {
          line.push_back(buf[i]);
        }
      }
    }
    // Output that stops without a newline, as when the server is killed, is logged too.
    if (!line.empty()) LOG4CXX_INFO(ServerLog(), line);
  });
}

// Tries until the server listens, the child has exited or the tries are used up. The last two stop
// the server and raise NOT_OPEN.
void AMTIsolationHelperClient_NamedPipe::Connect(std::int32_t timeoutSeconds) {
  using namespace apache::thrift;
  // The library's own diagnostics (every refused try) go to our log.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    GlobalOutput.setOutputFunction([](const char* text) { LOG4CXX_DEBUG(ServerLog(), "thrift: " << text); });
  });
  // A retry period of 100 ms and a time-out of 5 seconds would give 50 tries; zero or less gives
  // none and fails at once. The widening comes before the multiplication, which would overflow 32
  // bits from 2147484 seconds on.
  const long long tries = timeoutSeconds > 0 ? (static_cast<long long>(timeoutSeconds) * 1000) / kRetryPeriod.count() : 0;
  const std::string path = SocketPath();
  for (long long i = 0; i < tries; ++i) {
    std::error_code ec;
    // Taken before the open, this picks the wait after a refusal: a full period if the socket was
    // there, a short poll for its appearance if not.
    const bool listed = std::filesystem::exists(path, ec);
    auto socket = std::make_shared<transport::TSocket>(path);
    try {
      socket->open();
      // Room for a whole frame of samples: the writer does not wait for the
      // server to drain the socket in the middle of a picture. A refusal
      // leaves the default.
      const int sendBuffer = kSendBuffer;
      setsockopt(static_cast<int>(socket->getSocketFD()), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
      auto buffered = std::make_shared<AmtClientTransport>(socket, kBufferSize);
      buffered->SetWait("amthost on pipe " + m_pipeName, m_answerTimeout);
      // The last two arguments mean that a message without the protocol version is accepted on
      // reading, while our own messages carry it.
      auto protocol = std::make_shared<protocol::TBinaryProtocol>(buffered, kAmtWireStringLimit,
                                                                  kAmtWireContainerLimit, false, true);
      m_client = std::make_shared<AMTIsolationServiceClient>(protocol);
      return;
    } catch (const TTransportException&) {
      // not listening yet
    }
    if (m_pid > 0) {
      int status = 0;
      // A child that has exited will never listen. This call has also reaped it, so m_pid must be
      // cleared, or Reap would signal a process id the system may have given to another process.
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
    }
    if (listed) {
      std::this_thread::sleep_for(kRetryPeriod);
      continue;
    }
    // The server has not made its socket yet (its start-up takes some
    // milliseconds): the next try is made as soon as the socket appears,
    // still at most a retry period later.
    const auto until = std::chrono::steady_clock::now() + kRetryPeriod;
    while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(path, ec))
      std::this_thread::sleep_for(kSocketPoll);
  }
  StopServer();
  throw TTransportException(TTransportException::NOT_OPEN, "Unable to open pipe");
}

// SIGKILL cannot be caught, so the wait is for the system and not for the server's cooperation.
// Waiting also removes the zombie, and it is repeated when a signal interrupts it.
void AMTIsolationHelperClient_NamedPipe::Reap() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }
}

// The order matters. Killing the child closes its end of the output pipe, which lets the log
// thread finish; the descriptor is closed only after the join, as the thread reads from it. Each
// step tests its own state, so a repeated call, such as the destructor's after a time-out, finds
// nothing left to do.
void AMTIsolationHelperClient_NamedPipe::StopServer() {
  Reap();
  if (m_client) {
    try {
      m_client->getInputProtocol()->getTransport()->close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the peer is gone already
    }
    m_client.reset();
  }
  if (m_logger.joinable()) m_logger.join();
  if (m_output >= 0) {
    close(m_output);
    m_output = -1;
  }
  // A killed server cannot remove its own socket file. One that is not there raises nothing.
  std::error_code ec;
  std::filesystem::remove(SocketPath(), ec);
}

// --- the session ---------------------------------------------------------

CAMTOutOfProcess::CAMTOutOfProcess(const std::string& program, std::int32_t timeoutSeconds,
                                   std::chrono::milliseconds answerTimeout)
    : m_program(ResolveAmtServerProgram(program)),
      m_connectTimeout(timeoutSeconds),
      m_answerTimeout(answerTimeout),
      m_helper(std::make_shared<AMTIsolationHelperClient_NamedPipe>()),
      m_ids(std::make_unique<MobIDs>()) {
  // Connect hands the answer time-out to the transport, so it is set first. If the start or the
  // connection throws, the session's destructor does not run, but the helper's does and stops the
  // server.
  m_helper->SetAnswerTimeout(m_answerTimeout);
  m_helper->StartServer(m_program);
  m_helper->Connect(m_connectTimeout);
}

CAMTOutOfProcess::~CAMTOutOfProcess() {
  try {
    m_helper->StopServer();
  } catch (...) {  // NOLINT(bugprone-empty-catch): failures of the stop are swallowed
  }
}

namespace {
// StopServer drops the client, so a call made afterwards gets NOT_OPEN and does not go through a
// null pointer.
std::shared_ptr<AMTIsolationServiceClient> Client(AMTIsolationHelperClient_NamedPipe& helper) {
  auto c = helper.GetClient();
  if (!c) throw TTransportException(TTransportException::NOT_OPEN, "amthost is not connected");
  return c;
}
// A string cannot be built from a null pointer; the server sees a null argument as an empty text.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

// Reads until at most keep answers are open: with 5 open and keep 3, two are read.
void CAMTOutOfProcess::ReadAnswers(std::size_t keep) {
  // Every answer is read even after a failure, so that the next call reads
  // its own; the first failure is raised. A broken connection ends it.
  std::exception_ptr first;
  // The requests may still sit in the transport's buffer, and the server cannot answer what it has
  // not received.
  if (m_unanswered > keep) {
    try {
      Client(*m_helper)->getOutputProtocol()->getTransport()->flush();  // the held sample writes
    } catch (const TTransportException&) {
      m_unanswered = 0;
      throw;
    }
  }
  while (m_unanswered > keep) {
    // Lowered before the read, so an answer that carries an exception counts as read too.
    --m_unanswered;
    try {
      Client(*m_helper)->recv_WriteAmtTrackSample();
    } catch (const TTransportException&) {
      // No further answers can come over a broken connection, and zero ends the loop.
      m_unanswered = 0;
      if (!first) first = std::current_exception();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Runs one step against the server and passes its failure on. After a time-out a late answer could
// be taken for that of the next call, so the connection is given up together with its server.
// Other failures leave m_reopen as it is.
template <class Step>
void CAMTOutOfProcess::Guarded(Step&& step) {
  try {
    step();
  } catch (const TTransportException& e) {
    if (e.getType() == TTransportException::TIMED_OUT) {
      LOG4CXX_WARN(ServerLog(), e.what() << ": that server is ended, the next call starts another");
      m_unanswered = 0;
      m_helper->StopServer();
      m_reopen = true;
    }
    throw;
  }
}

// The new helper replaces the old one only when it is connected. If that throws, m_reopen stays
// set and the next call tries again. Earlier calls are not repeated on the new server.
void CAMTOutOfProcess::Reopen() {
  auto helper = std::make_shared<AMTIsolationHelperClient_NamedPipe>();
  helper->SetAnswerTimeout(m_answerTimeout);
  helper->StartServer(m_program);
  helper->Connect(m_connectTimeout);
  m_helper = std::move(helper);
  m_reopen = false;
}

// The lock is returned so that the caller holds it through its own request and answer. A failed
// earlier sample write is raised here, before the new request is sent.
std::unique_lock<std::mutex> CAMTOutOfProcess::Settled() {
  std::unique_lock<std::mutex> lock(m_callLock);
  if (m_reopen) Reopen();
  Guarded([&] { ReadAnswers(0); });
  return lock;
}

// The pointer refers to a member and holds until the next GetAmtVersion on this session.
const char* CAMTOutOfProcess::GetAmtVersion() {
  const auto lock = Settled();
  Guarded([&] { Client(*m_helper)->GetAmtVersion(m_version); });
  return m_version.c_str();
}

void CAMTOutOfProcess::SetVrkFilePath(const char* vrk_file_path) {
  const auto lock = Settled();
  Guarded([&] { Client(*m_helper)->SetVrkFilePath(Text(vrk_file_path)); });
}

void CAMTOutOfProcess::CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3, const char* a4,
                                              const char* a5, const char* a6, const char* a7, const char* a8,
                                              const char* a9, const char* a10, const char* a11) {
  const auto lock = Settled();
  Guarded([&] {
    Client(*m_helper)->CreateAmtInterplayClip(Text(a1), Text(a2), Text(a3), Text(a4), Text(a5), Text(a6), Text(a7),
                                              Text(a8), Text(a9), Text(a10), Text(a11));
  });
}

void CAMTOutOfProcess::CreateAmtTrack(std::int32_t essence_type, std::int32_t track_n) {
  const auto lock = Settled();
  Guarded([&] { Client(*m_helper)->CreateAmtTrack(essence_type, track_n); });
}

void CAMTOutOfProcess::CloseAmtTrack(std::int32_t track_number) {
  const auto lock = Settled();
  Guarded([&] { Client(*m_helper)->CloseAmtTrack(track_number); });
}

// Returns before the server has answered, so a failure on the server's side surfaces in a later
// call.
void CAMTOutOfProcess::WriteAmtTrackSample(std::int32_t track_number, const std::uint8_t* data, std::uint32_t count) {
  if (count != 0 && !data) throw std::invalid_argument("buffer pointer is null");
  std::lock_guard<std::mutex> lock(m_callLock);
  if (m_reopen) Reopen();
  // Makes room for this write: with a window of 8, answers are read until 7 are open, and this one
  // makes 8.
  Guarded([&] { ReadAnswers(kSampleWindow - 1); });
  // The length on the wire is a signed 32-bit number, so a larger count would turn negative. The
  // test comes before the first byte, so a refused write leaves no partial message.
  if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw apache::thrift::protocol::TProtocolException(apache::thrift::protocol::TProtocolException::SIZE_LIMIT);
  // The generated call's bytes, written from the caller's buffer (no copy)
  // and held in the transport's buffer until the answers are read: a frame's
  // sound samples go out together.
  Guarded([&] {
    auto out = Client(*m_helper)->getOutputProtocol();
    using apache::thrift::protocol::T_CALL;
    out->writeMessageBegin("WriteAmtTrackSample", T_CALL, 0);
    // The binary protocol does not send struct and field names. The server goes by the field ids 1
    // and 2 and their types, which must agree with the service definition.
    out->writeStructBegin("AMTIsolationService_WriteAmtTrackSample_pargs");
    out->writeFieldBegin("track_number", apache::thrift::protocol::T_I32, 1);
    out->writeI32(track_number);
    out->writeFieldEnd();
    out->writeFieldBegin("data", apache::thrift::protocol::T_STRING, 2);
    // A binary field is its length and then the raw bytes: 5 bytes of data go out as 00 00 00 05
    // followed by the data.
    out->writeI32(static_cast<std::int32_t>(count));
    if (count > 0) out->getTransport()->write(data, count);
    out->writeFieldEnd();
    out->writeFieldStop();
    out->writeStructEnd();
    out->writeMessageEnd();
    out->getTransport()->writeEnd();
  });
  // Reached only when the whole message went to the transport, so no answer is expected for a
  // failed write.
  ++m_unanswered;
}

// Settled does the work by reading all open answers; the lock it returns is released at once.
void CAMTOutOfProcess::FlushSamples() { Settled(); }

// The answer arrives in a local string, so a failed call leaves the last text and the pointer to
// it intact.
void CAMTOutOfProcess::GetAmtFileSpecification(std::int32_t essence_type, std::int32_t track_n,
                                               const char** fileSpecification) {
  if (!fileSpecification) throw std::invalid_argument("fileSpecification pointer is null");
  const auto lock = Settled();
  std::string result;
  Guarded([&] { Client(*m_helper)->GetAmtFileSpecification(result, essence_type, track_n); });
  m_fileSpecification = std::move(result);
  *fileSpecification = m_fileSpecification.c_str();
}

// Both pointers are checked before anything is sent. Getting and creating share m_ids, so either
// call ends the life of the pointers handed out by the other.
void CAMTOutOfProcess::Identifiers(bool create, const char** masterMobID, const char** sourceMobID) {
  if (!masterMobID) throw std::invalid_argument("masterMobID pointer is null");
  if (!sourceMobID) throw std::invalid_argument("sourceMobID pointer is null");
  const auto lock = Settled();
  MobIDs ids;
  Guarded([&] {
    if (create) Client(*m_helper)->CreateMobIDs(ids);
    else Client(*m_helper)->GetMobIDs(ids);
  });
  *m_ids = std::move(ids);
  *masterMobID = m_ids->masterMobID.c_str();
  *sourceMobID = m_ids->sourceMobID.c_str();
}

void CAMTOutOfProcess::GetMobIDs(const char** masterMobID, const char** sourceMobID) {
  Identifiers(false, masterMobID, sourceMobID);
}

void CAMTOutOfProcess::CreateMobIDs(const char** masterMobID, const char** sourceMobID) {
  Identifiers(true, masterMobID, sourceMobID);
}

// The bytes belong to the session and stay in place until the next successful call of this method.
void CAMTOutOfProcess::GetUpdatedAaf(std::uint32_t* buf_size, const std::uint8_t** buf, bool finalize_aaf) {
  if (!buf_size) throw std::invalid_argument("buf_size pointer is null");
  if (!buf) throw std::invalid_argument("buf is null");
  const auto lock = Settled();
  std::string result;
  Guarded([&] { Client(*m_helper)->GetUpdatedAaf(result, finalize_aaf); });
  m_aaf = std::move(result);
  *buf = reinterpret_cast<const std::uint8_t*>(m_aaf.data());
  *buf_size = static_cast<std::uint32_t>(m_aaf.size());
}

void CAMTOutOfProcess::CloseAmtFile() {
  const auto lock = Settled();
  Guarded([&] { Client(*m_helper)->CloseAmtFile(); });
}

struct CAMTOutOfProcess::KeepAlive::State {
  std::mutex lock;
  std::condition_variable wake;
  bool done = false;
};

// Asks for the version after each quiet period, so an idle server keeps hearing from the session.
// The session is held by reference and must outlive this object.
CAMTOutOfProcess::KeepAlive::KeepAlive(CAMTOutOfProcess& session, std::chrono::milliseconds period)
    : m_state(std::make_shared<State>()) {
  m_thread = qvn::platform::Thread([&session, period, state = m_state] {
    std::unique_lock<std::mutex> lock(state->lock);
    // True as soon as done is set, which ends the loop; false after a full period. The predicate
    // also covers spurious wake-ups.
    while (!state->wake.wait_for(lock, period, [&] { return state->done; })) {
      // The state lock is not held during the call, so the destructor can set done meanwhile; its
      // join then waits for the call to end.
      lock.unlock();
      try {
        std::lock_guard<std::mutex> call(session.m_callLock);
        // Answers still to read: the server is busy and its watchdog fed. A
        // server ended after a time-out has nothing left to keep.
        if (session.m_reopen) return;
        if (session.m_unanswered == 0) {
          std::string version;
          // A local string takes the answer, since writing to m_version would change the text
          // behind a pointer already given out.
          session.Guarded([&] { Client(*session.m_helper)->GetAmtVersion(version); });
        }
      } catch (const std::exception& e) {
        LOG4CXX_WARN(ServerLog(), "amthost keep-alive failed: " << e.what());
        return;
      }
      lock.lock();
    }
  });
}

CAMTOutOfProcess::KeepAlive::~KeepAlive() {
  {
    // Setting done under the lock means the thread cannot miss the wake-up between testing it and
    // going to sleep.
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->done = true;
  }
  m_state->wake.notify_all();
  m_thread.join();
}

// Any other kind of configuration is refused. No answer time-out is passed, so the constructor's
// default applies.
std::shared_ptr<IAMT> CreateAmtSession(const AMTFactoryConfig::IAMTFactoryConfig& config) {
  const auto* out = dynamic_cast<const AMTFactoryConfig::AMTFactoryOutOfProcessConfig*>(&config);
  if (!out) throw std::runtime_error("Invalid configuration");
  return std::make_shared<CAMTOutOfProcess>(out->serverProgram, out->connectTimeout);
}

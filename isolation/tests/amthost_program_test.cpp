// amthost as a process: its command line and exit codes, the wire bytes it
// answers (golden messages of the binary protocol), the one peer it serves,
// and a toolkit fault.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "isolation/AmtHostServer.h"
#include "isolation/tests/WireBytes.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

using qvn::testsupport::RunShell;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

struct Sandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.MakeDir("run").string()};
  void Script(const std::string& lines) const { std::ofstream(dir.File("amt-standin.conf")) << lines; }
};

TEST(AmtHostProgram, CommandLineAndExitCodes) {
  Sandbox box;
  ScopedEnv idle("QUORVANE_AMTHOST_IDLE_MS", "300");
  const struct {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"", 255, "Invalid arguments\n"},
      {"tpipe AMTISOLATION_x", 255, "Invalid arguments\n"},
      {"TPipe", 255, "Invalid arguments passed to AMTIsolationHelperServer_NamedPipe\n"},
      {"TPipe AMTISOLATION_x more", 255, "Invalid arguments passed to AMTIsolationHelperServer_NamedPipe\n"},
      {"TPipe ../escape", 255, "Invalid pipe name\n"},
      {"TPipe AMTISOLATION_x", 3, ""},  // started, never called: the watchdog
  };
  for (const auto& c : cases) {
    const auto r = RunShell(std::string("'") + QVN_AMTHOST + "' " + c.args);
    EXPECT_EQ(c.status, r.status) << c.args;
    EXPECT_EQ(c.err, r.err) << c.args;
    EXPECT_EQ("", r.out) << c.args;
  }
}

// The error text amthost prints names its runtime folder, here one below a
// folder named like an FTP address with its password.
TEST(AmtHostProgram, APasswordInAnAddressOfAnErrorTextDoesNotReachStandardError) {
  Sandbox box;
  ScopedEnv runtime("XDG_RUNTIME_DIR", (box.dir.Path() / "ftp://u:hunter2@127.0.0.1" / "run").string());
  const auto r = RunShell(std::string("'") + QVN_AMTHOST + "' TPipe AMTISOLATION_x");
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.err.find("ftp://u:*****@127.0.0.1")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("hunter2")) << r.err;
}

using amtwire::Call;
using amtwire::Exception;
using amtwire::Header;
using amtwire::I32;
using amtwire::I32Field;
using amtwire::kStop;
using amtwire::Str;
using amtwire::StringField;

// amthost started by this process (its parent) on a fresh socket name.
class Host {
 public:
  explicit Host(const std::string& shellPrefix = "") {
    const std::string name = "AMTISOLATION_test" + std::to_string(getpid()) + "_" + std::to_string(++s_count);
    m_path = (qvn::platform::RuntimeDir() / name).string();
    std::vector<std::string> args;
    if (shellPrefix.empty()) args = {QVN_AMTHOST, "TPipe", name};
    else args = {"/bin/sh", "-c", shellPrefix + " '" + QVN_AMTHOST + "' TPipe " + name + "; :"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, m_err.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(0, posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Host() {
    if (m_fd >= 0) close(m_fd);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait();
    }
  }
  bool Connect() {
    for (int i = 0; i < 200; ++i) {
      m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", m_path.c_str());
      if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(m_fd);
      m_fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Writes BYTES whole, never raising SIGPIPE. A peer that may refuse the
  // connection may have closed it already: with mayBeRefused, EPIPE and
  // ECONNRESET are accepted.
  void Send(const std::string& bytes, bool mayBeRefused = false) const {
    const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && mayBeRefused && (errno == EPIPE || errno == ECONNRESET)) return;
    ASSERT_EQ(ssize_t(bytes.size()), n) << std::strerror(errno);
  }
  // Reads SIZE bytes, or what comes before the peer closes.
  std::string Read(size_t size) const {
    std::string out;
    char buf[4096];
    while (out.size() < size) {
      const ssize_t n = read(m_fd, buf, std::min(sizeof buf, size - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string Err() const { return qvn::testsupport::ReadFile(m_err.FileString("err")); }

 private:
  static inline int s_count = 0;
  TempDir m_err;
  std::string m_path;
  pid_t m_pid = -1;
  int m_fd = -1;
};

TEST(AmtHostWire, AnUnknownMethodIsAnsweredAndTheConnectionStaysUsable) {
  Sandbox box;
  Host host;
  ASSERT_TRUE(host.Connect());
  host.Send(Call("Foo", StringField(1, "ignored")));
  const std::string expected = Exception("Foo", "Invalid method name: 'Foo'", 1);
  EXPECT_EQ(expected, host.Read(expected.size()));
  host.Send(Call("GetAmtVersion"));
  const std::string version = Header(2, "GetAmtVersion") + StringField(0, "2.0.0 (stand-in)") + kStop;
  EXPECT_EQ(version, host.Read(version.size()));
  // A toolkit failure is an exception reply of kind 0; serving goes on.
  host.Send(Call("CreateAmtTrack", I32Field(1, 0) + I32Field(2, 0)));
  const std::string failure =
      Exception("CreateAmtTrack", "The Avid Roruv Adedkit returned with error -2 (No clip is open)", 0);
  EXPECT_EQ(failure, host.Read(failure.size()));
  host.Send(Call("CloseAmtTrack", I32Field(1, 3)));
  EXPECT_EQ(Header(3, "CloseAmtTrack"), host.Read(Header(3, "CloseAmtTrack").size()));
}

// Calls sent together (as the client pipelines sample writes) are answered
// in order; a large binary arriving in pieces is read whole; answers held
// behind a waiting request still go out when a bad message ends the
// connection.
TEST(AmtHostWire, PipelinedCallsAreAnsweredInOrderAndNoneIsLost) {
  Sandbox box;
  Host host;
  ASSERT_TRUE(host.Connect());
  const std::string version = Header(2, "GetAmtVersion") + StringField(0, "2.0.0 (stand-in)") + kStop;
  const std::string noClip = "The Avid Roruv Adedkit returned with error -2 (No clip is open)";
  host.Send(Call("GetAmtVersion") + Call("Foo") + Call("CreateAmtTrack", I32Field(1, 0) + I32Field(2, 0)) +
            Call("GetAmtVersion"));
  const std::string answers = version + Exception("Foo", "Invalid method name: 'Foo'", 1) +
                              Exception("CreateAmtTrack", noClip, 0) + version;
  EXPECT_EQ(answers, host.Read(answers.size()));

  std::string picture(300 * 1024, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 + (i >> 9));
  const std::string sample = Call("WriteAmtTrackSample", I32Field(1, 0) + StringField(2, picture));
  for (size_t at = 0; at < sample.size(); at += 100 * 1024) {
    host.Send(sample.substr(at, 100 * 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const std::string refused = Exception("WriteAmtTrackSample", noClip, 0);
  EXPECT_EQ(refused, host.Read(refused.size()));

  host.Send(Call("GetAmtVersion") + Header(2, "GetAmtVersion") + kStop);
  EXPECT_EQ(version, host.Read(version.size() + 1)) << "the held answer, then the end";
  EXPECT_EQ(0, host.Wait());
}

TEST(AmtHostWire, AReplySentToTheServerClosesTheConnectionUnanswered) {
  Sandbox box;
  Host host;
  ASSERT_TRUE(host.Connect());
  host.Send(Header(2, "GetAmtVersion") + kStop);
  EXPECT_EQ("", host.Read(1));
  EXPECT_EQ(0, host.Wait()) << "one connection, then the server ends";
}

TEST(AmtHostWire, AVersionWordOtherThan8001EndsTheConnection) {
  Sandbox box;
  Host host;
  ASSERT_TRUE(host.Connect());
  host.Send(I32(0x80020001u) + Str("GetAmtVersion") + I32(0) + kStop);
  EXPECT_EQ("", host.Read(1));
  EXPECT_NE(std::string::npos, host.Err().find("Bad version identifier")) << host.Err();
}

TEST(AmtHostWire, APeerThatIsNotItsParentIsRefused) {
  Sandbox box;
  ScopedEnv idle("QUORVANE_AMTHOST_IDLE_MS", "3000");  // the orphaned grandchild ends by itself
  Host host("");
  Host grandchild("exec 3>&-;");  // amthost under a shell: this process is not its parent
  ASSERT_TRUE(grandchild.Connect());
  grandchild.Send(Call("GetAmtVersion"), true);
  EXPECT_EQ("", grandchild.Read(1)) << "closed unanswered";
  ASSERT_TRUE(host.Connect());
  host.Send(Call("GetAmtVersion"));
  EXPECT_FALSE(host.Read(4).empty()) << "the parent is served";
}

TEST(AmtHostFault, EachFaultsTextFitsTheBufferItIsGiven) {
  siginfo_t info{};
  info.si_addr = reinterpret_cast<void*>(0x1234abcdul);
  const struct {
    int sig;
    int code;
    bool write;
    const char* text;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, true, "A critical error occurred in amthost.exe (0xc0000005) : Access violation writing at location 0x1234abcd"},
      {SIGSEGV, SEGV_MAPERR, false, "A critical error occurred in amthost.exe (0xc0000005) : Access violation reading at location 0x1234abcd"},
      {SIGFPE, FPE_INTDIV, false, "A critical error occurred in amthost.exe (0xc0000094) : Integer divide by zero"},
      {SIGBUS, BUS_ADRALN, false, "A critical error occurred in amthost.exe (0x80000002) : Datatype misalignment"},
      {SIGILL, ILL_ILLOPC, false, "A critical error occurred in amthost.exe : Unknown exception"},
  };
  for (const auto& c : cases) {
    info.si_code = c.code;
    EXPECT_EQ(c.text, DescribeFault(c.sig, &info, c.write));
    // A short buffer holds the start of the text and nothing past its end.
    char small[16 + 1];
    std::memset(small, 'X', sizeof small);
    ASSERT_EQ(16u, FormatFault(c.sig, &info, c.write, small, 16));
    EXPECT_EQ(std::string(c.text).substr(0, 16), std::string(small, 16));
    EXPECT_EQ('X', small[16]);
  }
}

TEST(AmtHostWire, AToolkitFaultEndsTheServerWithTheCriticalErrorText) {
  Sandbox box;
  box.Script("GetAmtVersion 1 crash\n");
  Host host;
  ASSERT_TRUE(host.Connect());
  host.Send(Call("GetAmtVersion"));
  EXPECT_EQ("", host.Read(1));
  EXPECT_EQ(255, host.Wait());
  const std::string err = host.Err();
  EXPECT_EQ(0u, err.find("A critical error occurred in amthost.exe (0xc0000005) : Access violation ")) << err;
  // Where it happened: the toolkit's faulting line, with its source file.
  std::istringstream source(qvn::testsupport::ReadFile(AMT_SOURCE));
  int faultLine = 0;
  std::string text;
  for (int n = 1; std::getline(source, text); ++n) {
    if (text.find("::raise(SIGSEGV);") != std::string::npos) faultLine = n;
  }
  ASSERT_GT(faultLine, 0);
  EXPECT_TRUE(std::regex_search(err, std::regex("\nCall stack: amthost![^\n]*Scripted\\(char const\\*\\)\\+0x[0-9a-f]+ \\[/[^\n]*/amt\\.cpp @ Line " +
                                                std::to_string(faultLine) + "\\]\n")))
      << err;
  // Every thread, the watchdog waiting for its time-out included.
  EXPECT_TRUE(std::regex_search(err, std::regex("\nthreads: 2\nthread \\d+ \"amthost\" state R wchan \\S+ crashed\n")))
      << err;
  EXPECT_TRUE(std::regex_search(err, std::regex("\nthread \\d+ \"amthost-watch\" state S wchan \\S+\n  #0 0x[0-9a-f]{16} libc\\.so\\.6!")))
      << err;
}

}  // namespace

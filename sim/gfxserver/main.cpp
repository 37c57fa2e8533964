// gfxserver_sim: a graphics playout server's command port for tests.
//   gfxserver_sim [--port N] [--log FILE] [--answer KIND] [--answer-at N=KIND]...
// Listens on 127.0.0.1 (--port, else a port the system chooses), prints
// "PORT n" and serves until killed, each connection on its own thread. Each
// command is read up to its terminator 5C 5C 0D 0A (a connection that sends
// 64 KiB without one is closed), written to the log as hexadecimal bytes,
// one line per command, and then answered. Commands are counted from 1
// over all connections. Answer kinds:
//   accept        "*" CR LF
//   refuse-lf     "*" LF
//   refuse-space  "* " CR LF
//   extra         "*" CR LF "X", in one write
//   split         "*", then CR LF 50 ms later
//   empty         a zero byte, then CR LF
//   slow:MS       "*" CR LF after MS milliseconds
//   silent        nothing (the connection stays open)
//   close         the connection is closed
// --answer KIND is the answer to every command (default accept);
// --answer-at N=KIND the answer to the N-th.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/Thread.h"

namespace {

constexpr std::size_t kMaxCommand = 64 * 1024;
const std::string kTerminator = "\\\\\r\n";

std::string g_log;
std::string g_answer = "accept";
std::map<long, std::string> g_answerAt;
std::atomic<long> g_count{0};
std::mutex g_logLock;

bool KnownKind(const std::string& kind) {
  if (kind.rfind("slow:", 0) == 0) return kind.size() > 5 && std::strspn(kind.c_str() + 5, "0123456789") == kind.size() - 5;
  return kind == "accept" || kind == "refuse-lf" || kind == "refuse-space" || kind == "extra" || kind == "split" ||
         kind == "empty" || kind == "silent" || kind == "close";
}

void LogCommand(const std::string& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string line;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    line += hex[b >> 4];
    line += hex[b & 15];
  }
  line += '\n';
  std::lock_guard<std::mutex> guard(g_logLock);
  if (g_log.empty()) return;
  if (FILE* f = std::fopen(g_log.c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// False when the connection is to end.
bool Answer(int fd, const std::string& kind) {
  using namespace std::chrono_literals;
  if (kind == "accept") return SendAll(fd, "*\r\n");
  if (kind == "refuse-lf") return SendAll(fd, "*\n");
  if (kind == "refuse-space") return SendAll(fd, "* \r\n");
  if (kind == "extra") return SendAll(fd, "*\r\nX");
  if (kind == "empty") return SendAll(fd, std::string("\0\r\n", 3));
  if (kind == "split") {
    if (!SendAll(fd, "*")) return false;
    std::this_thread::sleep_for(50ms);
    return SendAll(fd, "\r\n");
  }
  if (kind.rfind("slow:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(kind.c_str() + 5)));
    return SendAll(fd, "*\r\n");
  }
  if (kind == "silent") return true;
  return false;  // close
}

void Serve(int fd) {
  std::string buffered;
  char chunk[4096];
  for (;;) {
    const auto end = buffered.find(kTerminator);
    if (end == std::string::npos) {
      if (buffered.size() >= kMaxCommand) break;
      const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      buffered.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    const std::string command = buffered.substr(0, end + kTerminator.size());
    buffered.erase(0, command.size());
    if (command.size() > kMaxCommand) break;
    const long n = ++g_count;
    LogCommand(command);
    const auto at = g_answerAt.find(n);
    if (!Answer(fd, at != g_answerAt.end() ? at->second : g_answer)) break;
  }
  ::close(fd);
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "gfxserver_sim: %s\nusage: gfxserver_sim [--port N] [--log FILE] [--answer KIND] "
                       "[--answer-at N=KIND]...\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value of " + a).c_str());
      return argv[++i];
    };
    if (a == "--port") {
      port = std::atol(value().c_str());
      if (port < 0 || port > 65535) Usage("bad port");
    } else if (a == "--log") {
      g_log = value();
    } else if (a == "--answer") {
      g_answer = value();
      if (!KnownKind(g_answer)) Usage(("unknown answer " + g_answer).c_str());
    } else if (a == "--answer-at") {
      const std::string v = value();
      const auto eq = v.find('=');
      const long n = eq == std::string::npos ? 0 : std::atol(v.substr(0, eq).c_str());
      if (n < 1 || !KnownKind(v.substr(eq + 1))) Usage(("bad --answer-at " + v).c_str());
      g_answerAt[n] = v.substr(eq + 1);
    } else {
      Usage(("unknown option " + a).c_str());
    }
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof(at);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    std::perror("gfxserver_sim: listen");
    return 1;
  }
  std::printf("PORT %u\n", ntohs(at.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    qvn::platform::Thread(Serve, fd).detach();
  }
}

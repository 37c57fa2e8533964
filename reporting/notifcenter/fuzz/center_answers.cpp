// The notification center's client against a center on loopback whose HTTP
// answers are fuzzed: whether it is alive, a notification posted, the fault
// reported into the owner's log. Input: the answers, one a connection, in
// order, separated by 0x7F bytes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <log4cxx/logger.h>

#include "reporting/notifcenter/NotificationCenter.h"
#include "testsupport/fuzz/ftp_peer.h"

namespace {

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// The request on C, whole: its head, then as many bytes as its length says.
void ReadRequest(int c) {
  std::string got;
  char buffer[4096];
  size_t want = std::string::npos;
  while (want == std::string::npos || got.size() < want) {
    if (!Readable(c, 1000)) return;
    const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    got.append(buffer, size_t(n));
    const size_t head = got.find("\r\n\r\n");
    if (want == std::string::npos && head != std::string::npos) {
      size_t length = 0;
      const size_t at = got.find("Content-Length: ");
      if (at != std::string::npos && at < head) length = std::strtoul(got.c_str() + at + 16, nullptr, 10);
      want = head + 4 + length;
    }
  }
}

// Answers each connection with the next answer, then ends its side and
// waits for the client to close; once the answers are spent, closes each
// connection at once.
class Center {
 public:
  explicit Center(std::vector<std::string> answers) : m_answers(std::move(answers)) {
    m_thread = std::thread([this] { Serve(); });
  }
  ~Center() {
    m_stop.Raise();
    m_thread.join();
  }
  uint16_t Port() const { return m_listener.Port(); }

 private:
  void Serve() {
    for (const std::string& answer : m_answers) {
      if (!qvn::testsupport::FuzzReadable(m_listen, m_stop, 2000)) return;
      const int c = qvn::testsupport::FuzzAccept(m_listen);
      if (c < 0) return;
      ReadRequest(c);
      qvn::testsupport::FuzzSendAll(c, answer);
      ::shutdown(c, SHUT_WR);
      char buffer[4096];
      while (Readable(c, 1000) && ::recv(c, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(c);
    }
    // Then every connection is closed at once: the client fails without waiting.
    while (qvn::testsupport::FuzzReadable(m_listen, m_stop, 2000)) {
      const int c = qvn::testsupport::FuzzAccept(m_listen);
      if (c < 0) return;
      ::close(c);
    }
  }
  std::vector<std::string> m_answers;
  qvn::testsupport::FuzzLoopbackListener m_listener;
  const int m_listen = m_listener.Fd();
  qvn::testsupport::FuzzStopSignal m_stop;
  std::thread m_thread;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::vector<std::string> answers = qvn::testsupport::FuzzSplitAnswers(data, size);
  if (answers.size() > 4) return 0;
  Center center(answers);
  std::ostringstream log;
  NotificationCenter client("http://127.0.0.1:" + std::to_string(center.Port()) + "/NotificationCenter", &log);
  client.SetTimeout(std::chrono::milliseconds(300));
  client.IsAlive();
  const int posted = client.PostNotification({{"Status", "Done"}, {"Job", "1"}}, "key", "fuzz");
  if (posted != NotificationCenter::kPosted && posted != NotificationCenter::kNotPosted) std::abort();
  client.IsAlive();
  return 0;
}

// The graphics server's protocol over a connection whose server side sends
// fuzzed bytes: Load, Play and Unload with a fuzzed page id and a fuzzed
// output in the settings file, each command judged by the answer as the
// client collects it (line end, answer limit, zero byte, the server's close).
// Whatever the id, the output and the answers, every command sent is one
// line: no control byte but its closing CR LF.
//
// Input: a byte choosing four calls (two bits each: Load, Play, Unload,
// none), then "<page id>\x7F<output>\x7F<server bytes>".
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"
#include "testsupport/fuzz/ftp_peer.h"
#include "testsupport/fuzz_scratch.h"

using namespace mmeVideoFx::Orad::Playout;

namespace {

// One end of a socket pair as the client's connection.
class PairConnection : public IConnection {
 public:
  explicit PairConnection(int fd) : m_data(std::make_shared<CConnectionData>(fd)) {}
  std::shared_ptr<CConnectionData> GetConnectionData() const override { return m_data; }
  const CTimeouts& GetTimeouts() const override { return m_timeouts; }

 private:
  std::shared_ptr<CConnectionData> m_data;
  CTimeouts m_timeouts{std::chrono::milliseconds(5), std::chrono::milliseconds(5)};
};

const log4cxx::LoggerPtr& Quiet() {
  static const log4cxx::LoggerPtr logger = [] {
    log4cxx::LoggerPtr l = log4cxx::Logger::getLogger("fuzz.chyron");
    l->setLevel(log4cxx::Level::getOff());
    return l;
  }();
  return logger;
}

// Each command of SENT ends with "\" CR LF and holds no other control byte.
void CheckCommands(const std::string& sent) {
  size_t start = 0;
  while (start < sent.size()) {
    const size_t end = sent.find("\\\\\r\n", start);
    if (end == std::string::npos) std::abort();
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(sent[i]);
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    start = end + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", (qvn::testsupport::FuzzScratchFolder("fuzz-chyron") + "/root").c_str(), 1);
  std::filesystem::create_directories(qvn::platform::ProgramConfigFolder());
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t calls = data[0];
  std::vector<std::string> parts = qvn::testsupport::FuzzSplitAnswers(data + 1, size - 1);
  if (parts.size() < 3) return 0;
  const std::string& id = parts[0];
  const std::string& output = parts[1];
  std::string answers = parts[2];
  for (size_t i = 3; i < parts.size(); ++i) answers += '\x7F' + parts[i];

  std::ofstream(qvn::platform::ProgramConfigFolder() / "orad.cfg", std::ios::binary | std::ios::trunc)
      << "ip=127.0.0.1\r\nport=1\r\noutput=" << output << "\r\n";

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // The server has said everything it will say, then closed its side.
  if (!answers.empty() && ::send(fds[1], answers.data(), answers.size(), MSG_NOSIGNAL) != ssize_t(answers.size()))
    std::abort();
  ::shutdown(fds[1], SHUT_WR);
  {
    auto transfert = std::make_shared<Internal::CTransfertTcp>(std::make_shared<PairConnection>(fds[0]), Quiet());
    Internal::CChyronProtocol protocol(transfert, std::make_shared<Internal::CChyronCommandFactory>(),
                                       std::make_shared<Internal::CChyronCommandProcessorFactory>(), Quiet());
    for (int i = 0; i < 4; ++i) {
      switch ((calls >> (2 * i)) & 3) {
        case 0: protocol.Load(id); break;
        case 1: protocol.Play(id); break;
        case 2: protocol.Unload(id); break;
        default: break;
      }
    }
  }
  std::string sent;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fds[1], buffer, sizeof buffer, 0)) > 0;) sent.append(buffer, size_t(n));
  CheckCommands(sent);
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}

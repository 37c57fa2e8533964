#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mmeVideoFx::Orad::Playout {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kEnd = "\\\\\r\n";

// Milliseconds left until DEADLINE for poll (0 when it has passed).
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for EVENTS on FD until DEADLINE, through signals; 0 on time-out, the
// errno on failure, -1 when ready.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MsLeft(deadline));
    if (n > 0) return -1;
    if (n == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// "host:port" of FD's peer, for the texts of failed waits.
std::string PeerOf(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char host[INET_ADDRSTRLEN] = "?";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
      ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host) == nullptr)
    return "the server";
  return std::string(host) + ":" + std::to_string(ntohs(peer.sin_port));
}

// The text of a wait for the server that passed its time-out.
std::string NoAnswer(int fd, const char* what, std::chrono::milliseconds wait) {
  return " (" + PeerOf(fd) + " " + what + " within " + std::to_string(wait.count()) + " ms)";
}

}  // namespace

bool IsSafeArgument(const std::string& text) {
  if (text.size() > kMaxPageIdBytes) return false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

namespace Internal {

std::string CReadMessageToSpecifiedTargetCommand::GetBuffer() const {
  return "V\\5\\3\\1\\" + m_sOutput + "\\" + m_sId + "\\" + m_sDisplayMode + kEnd;
}

std::string CReadMessageIntoCurrentOutputCommand::GetBuffer() const { return "Y\\" + m_sId + "\xF8" + kEnd; }

std::string CSelectOutputCommand::GetBuffer() const { return "Y\\\xD5\xF7" + m_sOutput + kEnd; }

std::string CPlayAnimationNoPause::GetBuffer() const { return "V\\6\\" + m_sOutput + kEnd; }

std::shared_ptr<ICommand> CChyronCommandFactory::CreateReadMessageIntoCurrentOutputCommand(const std::string& id) {
  return std::make_shared<CReadMessageIntoCurrentOutputCommand>(id);
}
std::shared_ptr<ICommand> CChyronCommandFactory::CreateReadMessageToSpecifiedTargetCommand(
    const std::string& id, const std::string& output, const std::string& displayMode) {
  return std::make_shared<CReadMessageToSpecifiedTargetCommand>(id, output, displayMode);
}
std::shared_ptr<ICommand> CChyronCommandFactory::CreateSelectOutputCommand(const std::string& output) {
  return std::make_shared<CSelectOutputCommand>(output);
}
std::shared_ptr<ICommand> CChyronCommandFactory::CreatePlayAnimationNoPauseCommand(const std::string& output) {
  return std::make_shared<CPlayAnimationNoPause>(output);
}

CConnection::CConnection(const log4cxx::LoggerPtr& logger, std::shared_ptr<Configuration::IConfig> config,
                         CTimeouts timeouts)
    : m_Logger(logger), m_pConfig(std::move(config)), m_Timeouts(timeouts) {}

CConnection::~CConnection() {
  if (m_nSocket >= 0 && ::close(m_nSocket) != 0)
    LOG4CXX_ERROR(m_Logger, "Failed to CloseSocket, error = " << errno);
}

// Nothing to start: the socket library is always there.
void CConnection::InitializeWinSocket() {}

void CConnection::CreateSocket() {
  m_nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (m_nSocket < 0) {
    const std::string text = "Failed to create socket, error = " + std::to_string(errno);
    LOG4CXX_ERROR(m_Logger, text);
    throw std::runtime_error(text);
  }
}

void CConnection::OpenSocket() {
  const std::string address = m_pConfig->GetServerAddress();
  const int port = m_pConfig->GetServerPort();
  int error = 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
    error = EINVAL;
  } else if (::connect(m_nSocket, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      const int waited = WaitFor(m_nSocket, POLLOUT, Clock::now() + m_Timeouts.connect);
      if (waited == 0) {
        error = ETIMEDOUT;
      } else if (waited > 0) {
        error = waited;
      } else {
        socklen_t len = sizeof(error);
        if (::getsockopt(m_nSocket, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
  }
  if (error != 0) {
    const std::string text = "Failed to connect, error = " + std::to_string(error);
    LOG4CXX_ERROR(m_Logger, text << " (" << address << ":" << port << ", " << std::strerror(error) << ")");
    throw std::runtime_error(text);
  }
}

std::shared_ptr<CConnectionData> CConnection::GetConnectionData() const {
  return std::make_shared<CConnectionData>(m_nSocket);
}

std::size_t CTransfertTcp::Send(const std::shared_ptr<CTransfertData>& data) {
  if (!m_pConnection) throw std::runtime_error("Connection not available");
  const int fd = m_pConnection->GetConnectionData()->GetSocket();
  const std::string& bytes = data->GetBuffer();
  const auto deadline = Clock::now() + m_pConnection->GetTimeouts().answer;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    int error = errno;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) {
      const int waited = error == EINTR ? -1 : WaitFor(fd, POLLOUT, deadline);
      if (waited < 0) continue;
      error = waited == 0 ? ETIMEDOUT : waited;
      if (waited == 0)
        throw std::runtime_error("Failed to send message, error = " + std::to_string(error) +
                                 NoAnswer(fd, "took nothing", m_pConnection->GetTimeouts().answer) + "\n");
    }
    throw std::runtime_error("Failed to send message, error = " + std::to_string(error) + "\n");
  }
  return sent;
}

std::shared_ptr<CTransfertData> CTransfertTcp::Receive() {
  if (!m_pConnection) throw std::runtime_error("Connection not available");
  const int fd = m_pConnection->GetConnectionData()->GetSocket();
  const auto deadline = Clock::now() + m_pConnection->GetTimeouts().answer;
  char buffer[kMaxAnswerBytes] = {};
  std::size_t got = 0;
  bool closed = false;
  int error = 0;
  while (got < sizeof(buffer) && std::memchr(buffer, '\n', got) == nullptr) {
    const ssize_t n = ::recv(fd, buffer + got, sizeof(buffer) - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      closed = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int waited = WaitFor(fd, POLLIN, deadline);
      if (waited < 0) continue;
      error = waited == 0 ? ETIMEDOUT : waited;
      break;
    } else {
      error = errno;
      break;
    }
  }
  if (got == 0) {
    if (closed) throw std::runtime_error("Failed to receive error = connection closed");
    const std::string late = error == ETIMEDOUT ? NoAnswer(fd, "did not answer", m_pConnection->GetTimeouts().answer) : "";
    throw std::runtime_error("Failed to receive, error = " + std::to_string(error) + late + "\n");
  }
  auto answer = std::make_shared<CTransfertData>();
  answer->SetBuffer(std::string(buffer, strnlen(buffer, got)));
  return answer;
}

bool CChyronCommandProcessor::Process(const std::shared_ptr<ICommand>& command) {
  try {
    auto data = std::make_shared<CTransfertData>();
    data->SetBuffer(command->GetBuffer());
    m_pTransfert->Send(data);
    const std::shared_ptr<CTransfertData> answer = m_pTransfert->Receive();
    return command->IsValidCommandReturn(answer->GetBuffer());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, e.what());
    LOG4CXX_ERROR(m_Logger, "Error to send or receive command = " << command->GetBuffer());
    return false;
  }
}

std::shared_ptr<ICommandProcessor> CChyronCommandProcessorFactory::Create(const std::shared_ptr<ITransfert>& transfert,
                                                                          const log4cxx::LoggerPtr& logger) {
  return std::make_shared<CChyronCommandProcessor>(transfert, logger);
}

bool CChyronProtocol::ReadOutput(std::string& output) const {
  output = Configuration::Internal::CConfigFile().GetOutput();
  if (IsSafeArgument(output)) return true;
  LOG4CXX_ERROR(m_Logger, "The output '" << output
                                         << "' of the graphics settings cannot be sent: it may not hold '\\' or "
                                            "control characters, nor be longer than "
                                         << kMaxPageIdBytes << " bytes");
  return false;
}

bool CChyronProtocol::CheckId(const std::string& id, const char* operation) const {
  if (IsSafeArgument(id)) return true;
  LOG4CXX_ERROR(m_Logger, "'" << operation << "' refused: the page id may not hold '\\' or control characters, nor be "
                                              "longer than "
                              << kMaxPageIdBytes << " bytes (" << id.size() << " bytes given)");
  return false;
}

bool CChyronProtocol::Run(const std::shared_ptr<ICommand>& command) {
  return m_pProcessorFactory->Create(m_pTransfert, m_Logger)->Process(command);
}

bool CChyronProtocol::Load(const std::string& id) {
  std::string output;
  if (!CheckId(id, "Load") || !ReadOutput(output)) return false;
  LOG4CXX_INFO(m_Logger, "Process SelectOutput command with OutputId = " << output);
  if (!Run(m_pCommandFactory->CreateSelectOutputCommand(output))) return false;
  LOG4CXX_INFO(m_Logger, "Process ReadMessageIntoCurrentOutput command with Id = " << id);
  return Run(m_pCommandFactory->CreateReadMessageIntoCurrentOutputCommand(id));
}

bool CChyronProtocol::Play(const std::string&) {
  std::string output;
  if (!ReadOutput(output)) return false;
  LOG4CXX_INFO(m_Logger, "Process PlayAnimationNoPause command with OutputId = " << output);
  return Run(m_pCommandFactory->CreatePlayAnimationNoPauseCommand(output));
}

bool CChyronProtocol::Unload(const std::string& id) {
  std::string output;
  if (!CheckId(id, "Unload") || !ReadOutput(output)) return false;
  LOG4CXX_INFO(m_Logger, "Process ReadMessageToSpecifiedTarget command with Id = "
                             << id << ", OutputId = " << output << " and displayMode = 2");
  return Run(m_pCommandFactory->CreateReadMessageToSpecifiedTargetCommand(id, output, "2"));
}

}  // namespace Internal

namespace Factory {

std::shared_ptr<IConnection> CConnectionFactory::Create(const log4cxx::LoggerPtr& logger, CTimeouts timeouts) {
  try {
    auto connection = std::make_shared<Internal::CConnection>(
        logger, std::make_shared<Configuration::Internal::CConfigFile>(), timeouts);
    connection->InitializeWinSocket();
    connection->CreateSocket();
    connection->OpenSocket();
    return connection;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<IProtocol> CChyronProtocolFactory::Create(const log4cxx::LoggerPtr& logger, CTimeouts timeouts) {
  auto processors = std::make_shared<Internal::CChyronCommandProcessorFactory>();
  auto commands = std::make_shared<Internal::CChyronCommandFactory>();
  auto transfert = std::make_shared<Internal::CTransfertTcp>(CConnectionFactory::Create(logger, timeouts), logger);
  return std::make_shared<Internal::CChyronProtocol>(transfert, commands, processors, logger);
}

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::Playout

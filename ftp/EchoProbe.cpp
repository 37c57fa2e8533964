#include "ftp/EchoProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace VrkFtpClient {

namespace {

using Clock = std::chrono::steady_clock;

uint16_t Checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (length & 1) sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

in_addr Resolve(const std::string& host) {
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
    throw std::runtime_error("cannot resolve host " + host);
  a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return a;
}

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

EchoResult CIcmpEchoProbe::Echo(const std::string& host, size_t bufferSize, std::chrono::milliseconds wait) {
  const in_addr target = Resolve(host);
  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) throw std::runtime_error(std::string("no ICMP socket: ") + std::strerror(errno));
  Fd guard(fd);
  int pmtu = IP_PMTUDISC_DO;
  ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);

  static thread_local std::mt19937 random{std::random_device{}()};
  const uint16_t id = static_cast<uint16_t>(::syscall(SYS_gettid) & 0xFFFF);
  const uint16_t seq = static_cast<uint16_t>(random() & 0xFFFF);
  const size_t payload = bufferSize > 0 ? bufferSize - 1 : 0;
  std::vector<uint8_t> packet(8 + payload, '-');
  packet[0] = ICMP_ECHO;
  packet[1] = 0;
  packet[2] = packet[3] = 0;
  packet[4] = static_cast<uint8_t>(id >> 8);
  packet[5] = static_cast<uint8_t>(id);
  packet[6] = static_cast<uint8_t>(seq >> 8);
  packet[7] = static_cast<uint8_t>(seq);
  uint16_t sum = Checksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;
  const auto start = Clock::now();
  EchoResult result;
  if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    result.error = errno;
    return result;
  }
  // A datagram socket has the kernel choose the identifier: match its replies by sequence only.
  const auto end = start + wait;
  uint8_t buf[2048];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      result.error = r == 0 ? ETIMEDOUT : errno;
      return result;
    }
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      result.error = errno;
      return result;
    }
    size_t off = 0;
    if (raw) {
      if (n < 20) continue;
      off = static_cast<size_t>(buf[0] & 0x0F) * 4;
    }
    if (static_cast<size_t>(n) < off + 8 || from.sin_addr.s_addr != target.s_addr) continue;
    const uint8_t* icmp = buf + off;
    const uint16_t rid = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
    const uint16_t rseq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    if (icmp[0] != ICMP_ECHOREPLY || rseq != seq || (raw && rid != id)) continue;
    result.replied = true;
    result.rtt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return result;
  }
}

std::shared_ptr<IEchoProbe> DefaultEchoProbe() {
  static std::shared_ptr<IEchoProbe> probe = std::make_shared<CIcmpEchoProbe>();
  return probe;
}

}  // namespace VrkFtpClient

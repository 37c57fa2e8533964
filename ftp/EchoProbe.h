#pragma once

// Reachability check before connecting: one ICMP echo request, one wait.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace VrkFtpClient {

struct EchoResult {
  bool replied = false;
  std::chrono::microseconds rtt{0};  // request to matching reply
  int error = 0;                     // errno of the failure (ETIMEDOUT when nothing came)
};

class IEchoProbe {
 public:
  virtual ~IEchoProbe() = default;
  // Sends one echo request whose payload comes from a buffer of BUFFERSIZE
  // bytes (its last byte, a terminating zero, is not sent) and waits at most
  // WAIT for the reply with the same identifier and sequence number. Throws
  // std::runtime_error when the host cannot be resolved or no ICMP socket can be had.
  virtual EchoResult Echo(const std::string& host, size_t bufferSize, std::chrono::milliseconds wait) = 0;
};

// ICMP over a datagram ("ping") socket where the system allows it, else a raw
// socket (needs CAP_NET_RAW); don't-fragment set.
class CIcmpEchoProbe : public IEchoProbe {
 public:
  EchoResult Echo(const std::string& host, size_t bufferSize, std::chrono::milliseconds wait) override;
};

// The probe clients use unless given another.
std::shared_ptr<IEchoProbe> DefaultEchoProbe();

}  // namespace VrkFtpClient

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "mediavocab/settings/SettingsSnapshot.h"

namespace jobsv2 {

// Names of the settings that shape the SOAP service host.
inline constexpr const char* kSettingSoapBindAddress = "SOAP Bind Address";
inline constexpr const char* kSettingSoapJobPort = "SOAP Job Port";
inline constexpr const char* kSettingSoapConfigPort = "SOAP Config Port";
inline constexpr const char* kSettingSoapAllowedClients = "SOAP Allowed Clients";
inline constexpr const char* kSettingSoapMaxRequestBytes = "SOAP Max Request Bytes";
inline constexpr const char* kSettingSoapMaxXmlDepth = "SOAP Max XML Depth";
inline constexpr const char* kSettingSoapHeadDeadline = "SOAP Head Deadline";
inline constexpr const char* kSettingSoapBodyFloorRate = "SOAP Body Floor Rate";
inline constexpr const char* kSettingSoapMaxHeldBytes = "SOAP Max Held Bytes";

// How a service host binds, whom it serves and how long it waits. The
// defaults serve this machine only; time-outs are settable for tests.
struct ServiceHostOptions {
  std::string bindAddress = "127.0.0.1";
  std::vector<std::string> allowedClients = {"127.0.0.1", "::1"};
  uint64_t maxRequestBytes = 64ull * 1024 * 1024;
  unsigned maxXmlDepth = 128;
  int workerCount = 50;
  // Serve further requests on a connection whose client keeps it open (up to
  // the engine's 100 per connection; an idle one ends after the receive
  // time-out, or at once when a new connection waits for a worker).
  bool keepAlive = true;
  // Room for a burst of connections (hundreds of clients reconnecting at
  // once) while the accept thread takes them; the kernel caps it at
  // net.core.somaxconn.
  int backlog = 4096;
  int portStep = 50;
  int startAttempts = 5;
  std::chrono::milliseconds acceptTimeout{3000};
  std::chrono::milliseconds receiveTimeout{5000};
  std::chrono::milliseconds sendTimeout{5000};
  std::chrono::milliseconds connectTimeout{5000};
  // Besides the receive time-out of each read, a whole deadline for each
  // request: its head within the head deadline (from the connection, or
  // from the first byte of a kept-alive connection's next request), its
  // body at the floor rate in bytes a second after a grace of the same
  // length (a body of n bytes within head deadline + n / rate of its head;
  // 0: no floor).
  std::chrono::milliseconds headDeadline{5000};
  uint32_t bodyFloorRate = 64 * 1024;
  // The bytes of requests the accept thread holds for all its connections
  // together (never below one request of the largest size; 0: no bound):
  // beyond it, bodies are not read on until whole requests go to workers.
  uint64_t maxHeldBytes = 256ull * 1024 * 1024;
};

// The options as the installation's SOAP host settings give them, each
// missing value at its default.
ServiceHostOptions ServiceHostOptionsFrom(const qvn::SoapHostSettings& soap);
// The port setting of a service ("SOAP Job Port", "SOAP Config Port").
int ServicePortFrom(const qvn::SoapHostSettings& soap, const char* name, int fallback);

// Whether a peer address (numeric text, IPv4-mapped IPv6 taken as IPv4) is
// one of the allowed clients.
bool IsAllowedClient(const std::string& peer, const std::vector<std::string>& allowed);

}  // namespace jobsv2

#pragma once

// A gateway that speaks the Ovx gateway protocol on 127.0.0.1: clips from a
// scenario, answers computed from them, faults scripted per operation or per
// n-th request. Every received frame is recorded in the frame log (never the
// whole message: requests carry the servers' FTP logins).

#include "platform/win32/Thread.h"
#include "scenario.pb.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace ovxgw {

// Reads and merges scenario files in the text format; throws
// std::runtime_error naming the file of a parse error.
Scenario LoadScenario(const std::vector<std::filesystem::path>& files);

class GatewaySimulator {
 public:
  // An empty log path records nothing.
  GatewaySimulator(const Scenario& scenario, const std::filesystem::path& frameLog);
  ~GatewaySimulator();
  GatewaySimulator(const GatewaySimulator&) = delete;
  GatewaySimulator& operator=(const GatewaySimulator&) = delete;

  // Listens on 127.0.0.1:PORT (0: any free port); returns the port.
  uint16_t Listen(uint16_t port = 0);
  // Accepts connections until Stop, one thread each.
  void Serve();
  // Serve on a thread of its own.
  void Start();
  // Closes the listener and every connection and joins their threads.
  void Stop();

  struct State;

 private:
  std::unique_ptr<State> m_state;
  int m_listen = -1;
  std::atomic<bool> m_bStopping{false};
  qvn::platform::Thread m_acceptThread;
  std::mutex m_threadsMutex;
  std::vector<qvn::platform::Thread> m_threads;
  std::vector<int> m_sockets;
};

}  // namespace ovxgw

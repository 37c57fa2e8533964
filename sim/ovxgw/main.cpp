// ovxgw_sim: the Ovx gateway simulator for tests.
//   ovxgw_sim --scenario FILE [--scenario FILE...] [--frame-log FILE] [--port N]
// Listens on 127.0.0.1 (port 0: a free one), prints "PORT n" and serves until
// killed.

#include "sim/ovxgw/GatewaySimulator.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> scenarios;
  std::filesystem::path frameLog;
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "ovxgw_sim: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--scenario") {
      scenarios.emplace_back(argv[++i]);
    } else if (arg == "--frame-log") {
      frameLog = argv[++i];
    } else if (arg == "--port") {
      port = std::strtoul(argv[++i], nullptr, 10);
      if (port > 65535) {
        std::fprintf(stderr, "ovxgw_sim: port %lu is over 65535\n", port);
        return 2;
      }
    } else {
      std::fprintf(stderr, "ovxgw_sim: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    ovxgw::GatewaySimulator simulator(ovxgw::LoadScenario(scenarios), frameLog);
    uint16_t bound = simulator.Listen(static_cast<uint16_t>(port));
    std::printf("PORT %u\n", static_cast<unsigned>(bound));
    std::fflush(stdout);
    simulator.Serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovxgw_sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

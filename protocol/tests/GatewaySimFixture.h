#pragma once

// Starts ovxgw_sim on loopback with the shared clip table plus a scenario of
// the test's own, and reads its frame log.

#include "protocol/GbEthernetMessages.h"

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class GatewaySimTest : public ::testing::Test {
 protected:
  void StartGateway(const std::string& scenario = "") {
    const auto extra = m_dir.WriteFile("scenario.txt", scenario);
    m_frameLog = m_dir.File("frames.log");
    qvn::testpeers::PeerProcess::Options options(
        {QVN_OVXGW_SIM, "--scenario", std::string(QVN_OVXGW_SCENARIOS) + "/clips.txt", "--scenario", extra.string(),
         "--frame-log", m_frameLog.string()});
    options.logFile = m_dir.File("sim.out");
    m_gateway = qvn::testpeers::PeerProcess::StartAnnouncing(options);
  }

  unsigned short Port() const { return m_gateway.Port(); }

  std::vector<std::string> Frames() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(m_frameLog)) return lines;
    std::istringstream in(qvn::testsupport::ReadFile(m_frameLog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Frames received with "op=OP" (a frame log line per request).
  std::vector<std::string> FramesOf(long op) const {
    std::vector<std::string> out;
    for (const auto& line : Frames()) {
      if (line.find(" op=" + std::to_string(op) + " ") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // The gateway writes its log after reading a frame; wait for COUNT frames
  // holding TEXT, bounded so that a missing one fails instead of hanging.
  bool WaitForFrames(const std::string& text, size_t count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t n = 0;
      for (const auto& line : Frames()) n += line.find(text) != std::string::npos;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static constexpr const char* kCloseFrame = "op=536870910 len=10 bytes=F8FFFFFF0FFEFFFFFF01";

  // The finished HD clip of the table (100 A), as a reader would name it.
  static void NameClip(GbEthernetProtocol::Message::CommonRequest& common, int clip = 100, char camera = 'A') {
    common.SetServerUserNumber(1);
    common.SetServerIp1(0x0100007F);
    common.SetServerPort(21);
    common.SetServerLogin("ovx");
    common.SetServerPassword("s3cret-pass");
    common.SetClipNumber(clip);
    common.SetCamera(camera);
    common.SetEssenceType(0);
    common.SetWait(false);
  }

  qvn::testsupport::TempDir m_dir{"qvn-ovxgw-"};
  std::filesystem::path m_frameLog;
  qvn::testpeers::PeerProcess m_gateway;
};

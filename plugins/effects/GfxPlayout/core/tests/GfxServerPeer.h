#pragma once

// The graphics server simulator on loopback (QVN_GFXSERVER_SIM), a data root
// whose settings file names it, and the commands it logged (hexadecimal, one
// per line).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace gfxtest {

class CGfxServer {
 public:
  explicit CGfxServer(std::vector<std::string> args = {}, const std::string& output = "1") {
    std::vector<std::string> argv = {QVN_GFXSERVER_SIM, "--log", m_Log.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    m_Peer = qvn::testpeers::PeerProcess::StartAnnouncing(qvn::testpeers::PeerProcess::Options(argv));
    m_Root.Write("ip=127.0.0.1\r\nport=" + std::to_string(m_Peer.Port()) + "\r\noutput=" + output + "\r\n");
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(m_Log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const CSettingsRoot& Root() const { return m_Root; }

 private:
  CSettingsRoot m_Root;
  qvn::testsupport::TempDir m_Dir;
  std::filesystem::path m_Log = m_Dir.File("commands.log");
  qvn::testpeers::PeerProcess m_Peer;
};

}  // namespace gfxtest

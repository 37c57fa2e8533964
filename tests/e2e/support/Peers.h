#pragma once

// The peers of the end-to-end cases on loopback: the Ovx server simulator
// (FTP dialect and RPC port), the gateway simulator and Debian's vsftpd
// (sim/testpeers/vsftpd_peer.h). Each is stopped with its process group.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/testpeers/peer_process.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "tests/e2e/support/Requests.h"

namespace qvn::e2e {

class OvxServer {
 public:
  // Starts ovxftp_sim with ARGS (seeded clips, faults: see sim/ovxftp/main.cpp);
  // its files (command log, console) go to FOLDER.
  OvxServer(const std::filesystem::path& folder, std::vector<std::string> args = {});
  uint16_t Port() const { return m_process.Port(); }
  ServerRef Ref() const;
  // The command lines the server was sent, in order.
  std::vector<std::string> Commands() const;
  // The bytes of PATH on the server ("/Seq/000111A.CLP"), read over FTP.
  std::string Fetch(const std::string& path) const;
  bool Running() const { return m_process.Running(); }
  // Ends the server as a crash would, with every session.
  void Kill() { m_process.Kill(); }

 private:
  std::filesystem::path m_log;
  testpeers::PeerProcess m_process;
};

// Waits until SERVER was sent a command line holding VERB and TEXT (a STOR of
// a ".CLP", say); false after TIMEOUT.
bool WaitForCommand(const OvxServer& server, const std::string& verb, const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

// A clip of a server as a reader finds it: its table (the ".XML" part) and
// its essence (the ".CLP" part).
struct ServerClip {
  std::string number, camera, name;
  long long in = 0;  // fields
  long long fields = 0;  // OUT - IN
  std::string table;
  std::string essence;
};
// Reads the clip PATH ("/Seq/000111A", "/Id/Louth/<id>", without extension).
ServerClip ReadServerClip(const OvxServer& server, const std::string& path);
// The text of element TAG of an XML text ("" when absent).
std::string XmlValue(const std::string& xml, const std::string& tag);

class OvxGateway {
 public:
  // Starts ovxgw_sim on the scenario text SCENARIO, kept in FOLDER.
  OvxGateway(const std::filesystem::path& folder, const std::string& scenario);
  uint16_t Port() const { return m_process.Port(); }

 private:
  testpeers::PeerProcess m_process;
};

}  // namespace qvn::e2e

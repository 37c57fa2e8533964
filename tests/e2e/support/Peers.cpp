#include "tests/e2e/support/Peers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace qvn::e2e {

OvxServer::OvxServer(const fs::path& folder, std::vector<std::string> args) : m_log(folder / "ovxftp-commands.log") {
  fs::create_directories(folder);
  std::vector<std::string> argv{QVN_OVXFTP_SIM, "--log", m_log.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  testpeers::PeerProcess::Options o(argv);
  o.logFile = folder / "ovxftp-console.txt";
  m_process = testpeers::PeerProcess::StartAnnouncing(o);
}

ServerRef OvxServer::Ref() const {
  ServerRef r;
  r.port = Port();
  return r;
}

std::vector<std::string> OvxServer::Commands() const {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(m_log, ec)) return lines;
  std::istringstream in(testsupport::ReadFile(m_log));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string OvxServer::Fetch(const std::string& path) const {
  const auto r = testsupport::RunCommand({"curl", "-s", "-S", "--max-time", "20", "--ftp-pasv", "--disable-epsv",
                                          "ftp://ovx:ovx@127.0.0.1:" + std::to_string(Port()) + path});
  EXPECT_EQ(r.status, 0) << "fetching " << path << ": " << r.err;
  return r.out;
}

bool WaitForCommand(const OvxServer& server, const std::string& verb, const std::string& text,
                    std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    for (const auto& line : server.Commands())
      if (line.rfind(verb, 0) == 0 && line.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string XmlValue(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const auto at = xml.find(open);
  if (at == std::string::npos) return "";
  const auto end = xml.find("</" + tag + ">", at);
  return end == std::string::npos ? "" : xml.substr(at + open.size(), end - at - open.size());
}

ServerClip ReadServerClip(const OvxServer& server, const std::string& path) {
  ServerClip clip;
  clip.table = server.Fetch(path + ".XML");
  clip.essence = server.Fetch(path + ".CLP");
  clip.number = XmlValue(clip.table, "NUMCLIPQZL");
  clip.camera = XmlValue(clip.table, "CAMERA");
  clip.name = XmlValue(clip.table, "CLIPNAME");
  clip.in = std::atoll(XmlValue(clip.table, "IN").c_str());
  clip.fields = std::atoll(XmlValue(clip.table, "OUT").c_str()) - clip.in;
  return clip;
}

OvxGateway::OvxGateway(const fs::path& folder, const std::string& scenario) {
  const fs::path file = folder / "gateway-scenario.txt";
  testsupport::WriteFile(file, scenario);
  testpeers::PeerProcess::Options o({QVN_OVXGW_SIM, "--scenario", file.string()});
  o.logFile = folder / "ovxgw-console.txt";
  m_process = testpeers::PeerProcess::StartAnnouncing(o);
}

}  // namespace qvn::e2e

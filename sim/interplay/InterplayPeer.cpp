/*
 * Runs the simulator binary as a child process and reads back what it left on disk. The
 * constructor makes the folders and, for https, the certificate, then starts the process and takes
 * its ports from the text it announces. From then on the two sides meet in two ways: lines sent to
 * the control port, and the record folder, which Requests() reads afresh at each call.
 */
#include "sim/interplay/InterplayPeer.h"
#include "sim/testpeers/loopback_socket.h"


#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef QVN_INTERPLAY_SIM
#error "QVN_INTERPLAY_SIM must name the simulator binary"
#endif

namespace qvn::testpeers {

namespace {

// stoul stops at the first character that is no digit, so in "TLS 4712 PORT 4713" the name TLS
// gives 4712.
uint16_t AnnouncedPort(const std::string& seen, const std::string& name) {
  const auto pos = seen.find(name + " ");
  if (pos == std::string::npos) throw std::runtime_error("simulator did not announce " + name + ": " + seen);
  return static_cast<uint16_t>(std::stoul(seen.substr(pos + name.size() + 1)));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A self-signed certificate for the name localhost only, and its key.
void MakeCertificate(const qvn::testsupport::TempDir& dir) {
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                              " -addext subjectAltName=DNS:localhost -keyout '" +
                              dir.FileString("key.pem") + "' -out '" + dir.FileString("cert.pem") +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
}

}  // namespace

// m_dir is declared first, so it exists when m_record is built from it, and it is destroyed after
// m_process.
InterplayPeer::InterplayPeer(Options options) : m_dir("qvn-interplay-"), m_record(m_dir.MakeDir("record").string()) {
  std::vector<std::string> argv{QVN_INTERPLAY_SIM, "--record", m_record, "--user", options.user,
                                "--password", options.password};
  if (options.tls) {
    // The simulator loads both PEM files before it prints its ports, so they must exist before it
    // starts.
    MakeCertificate(m_dir);
    argv.insert(argv.end(), {"--tls-cert", m_dir.FileString("cert.pem"), "--tls-key", m_dir.FileString("key.pem")});
  }
  PeerProcess::Options run(argv);
  run.logFile = m_dir.File("sim.log");
  m_process = PeerProcess::StartAnnouncing(run);
  m_control = AnnouncedPort(m_process.Announcement(), "CONTROL");
  if (options.tls) m_tls = AnnouncedPort(m_process.Announcement(), "TLS");
}

std::string InterplayPeer::Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/services/Assets"; }

std::string InterplayPeer::TlsUrl(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(m_tls) + "/services/Assets";
}

std::string InterplayPeer::Control(const std::string& line) { return SendControlLine(m_control, line); }

std::vector<InterplayPeer::Request> InterplayPeer::Requests() const {
  std::vector<Request> requests;
  std::ifstream index(m_record + "/requests.txt");
  Request request;
  while (index >> request.id >> request.operation) {
    const std::string base = m_record + "/" + std::to_string(request.id);
    request.raw = ReadAll(base + ".http");
    std::ifstream attachment(base + ".att", std::ios::binary);
    // An .att file that is there but empty still counts as an attachment; no file means none was
    // sent.
    request.hasAttachment = static_cast<bool>(attachment);
    request.attachment = request.hasAttachment ? ReadAll(base + ".att") : std::string();
    requests.push_back(request);
  }
  // The simulator's connection threads append their index lines after the numbers are given out,
  // so 3 can stand before 2.
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.id < b.id; });
  return requests;
}

}  // namespace qvn::testpeers

#include "sim/testpeers/tinyproxy_peer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvn::testpeers {

TinyproxyPeer::TinyproxyPeer(const std::filesystem::path& folder) : m_log(folder / "tinyproxy.log") {
  m_port = FreeLoopbackPort();
  const auto conf = folder / "tinyproxy.conf";
  {
    std::ofstream out(conf);
    out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" << m_log.string()
        << "\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n";
    if (!out) throw std::runtime_error("tinyproxy: cannot write " + conf.string());
  }
  PeerProcess::Options o({"tinyproxy", "-d", "-c", conf.string()});
  o.logFile = folder / "tinyproxy.out";
  m_process = PeerProcess::StartListening(o, m_port);
}

std::string TinyproxyPeer::Log() const {
  std::ifstream in(m_log);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qvn::testpeers

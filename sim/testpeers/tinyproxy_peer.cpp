/*
 * Starts a tinyproxy on a picked port, with a configuration written for that port, and reads its
 * log back on demand.
 */
#include "sim/testpeers/tinyproxy_peer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvn::testpeers {

TinyproxyPeer::TinyproxyPeer(const std::filesystem::path& folder, PortPicker pick) : m_log(folder / "tinyproxy.log") {
  const auto conf = folder / "tinyproxy.conf";
  // Up to five ports are tried; the configuration is written anew for each because it names the
  // port.
  m_process = PeerProcess::StartOnPickedPort("tinyproxy peer", pick, 5, [&](uint16_t port) {
    {
      // The inner block closes the file before the proxy is started to read it.
      std::ofstream out(conf, std::ios::trunc);
      out << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" << m_log.string()
          << "\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n";
      if (!out) throw std::runtime_error("tinyproxy: cannot write " + conf.string());
    }
    // "-d" keeps tinyproxy in the foreground, so the process started here is the server itself.
    PeerProcess::Options o({"tinyproxy", "-d", "-c", conf.string()});
    o.logFile = folder / "tinyproxy.out";
    PeerProcess server = PeerProcess::StartListening(o, port);
    // A request for the proxy itself: it refuses it with its own error page.
    RequireHttpServer(port, "GET / HTTP/1.0\r\n\r\n", "tinyproxy/", "tinyproxy", m_log.string());
    return server;
  });
  m_port = m_process.Port();
}

std::string TinyproxyPeer::Log() const {
  // A log that does not exist yet gives an empty string.
  std::ifstream in(m_log);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qvn::testpeers

/*
 * Writes a small lighttpd configuration, starts the server on a picked port and accepts it only
 * after it has answered as lighttpd. The constructor hands these steps to
 * PeerProcess::StartOnPickedPort as one lambda, so a failure in any of them counts as a failed
 * attempt and the next port is tried.
 */
#include "sim/testpeers/lighttpd_peer.h"

#include <fstream>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace qvn::testpeers {

LighttpdPeer::LighttpdPeer(const std::filesystem::path& folder, const std::filesystem::path& root,
                           PortPicker pick) {
  if (!qvn::testsupport::HaveProgram("lighttpd"))
    throw std::runtime_error("lighttpd peer: no lighttpd (install it with scripts/install-deps.sh)");
  std::filesystem::create_directories(folder);
  const std::filesystem::path conf = folder / "lighttpd.conf";
  // Made absolute so that the root doesn't depend on the directory the server runs in.
  const std::string documentRoot = std::filesystem::absolute(root).string();
  m_process = PeerProcess::StartOnPickedPort("lighttpd peer", pick, 5, [&](uint16_t port) {
    {
      // Rewritten for each attempt, since the port changes. The inner block closes the stream, so
      // the text is on disk before the server reads it.
      std::ofstream out(conf, std::ios::binary | std::ios::trunc);
      out << "server.document-root = \"" << documentRoot << "\"\n"
          << "server.bind = \"127.0.0.1\"\n"
          << "server.port = " << port << "\n"
          << "server.errorlog = \"" << (folder / "error.log").string() << "\"\n"
          << "server.modules = ()\n";
      if (!out) throw std::runtime_error("lighttpd peer: cannot write " + conf.string());
    }
    // -D keeps lighttpd in the foreground, so the process started here stays the server itself.
    PeerProcess::Options options({"lighttpd", "-D", "-f", conf.string()});
    options.logFile = folder / "lighttpd.out";
    PeerProcess server = PeerProcess::StartListening(std::move(options), port);
    // A HEAD of a name no test serves: any answer will do, if it is lighttpd's.
    RequireHttpServer(port, "HEAD /.qvn-peer-probe HTTP/1.0\r\n\r\n", "lighttpd", "lighttpd",
                      (folder / "error.log").string());
    return server;
  });
  m_port = m_process.Port();
}

LighttpdPeer::~LighttpdPeer() { m_process.Kill(); }

std::string LighttpdPeer::Url(const std::string& relative) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/" + relative;
}

}  // namespace qvn::testpeers

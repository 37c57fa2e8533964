#include "sim/testpeers/lighttpd_peer.h"

#include <fstream>
#include <stdexcept>

#include "testsupport/testsupport.h"

namespace qvn::testpeers {

LighttpdPeer::LighttpdPeer(const std::filesystem::path& folder, const std::filesystem::path& root) {
  if (!qvn::testsupport::HaveProgram("lighttpd"))
    throw std::runtime_error("lighttpd peer: no lighttpd (install it with scripts/install-deps.sh)");
  std::filesystem::create_directories(folder);
  m_port = FreeLoopbackPort();
  const std::filesystem::path conf = folder / "lighttpd.conf";
  {
    std::ofstream out(conf, std::ios::binary | std::ios::trunc);
    out << "server.document-root = \"" << std::filesystem::absolute(root).string() << "\"\n"
        << "server.bind = \"127.0.0.1\"\n"
        << "server.port = " << m_port << "\n"
        << "server.errorlog = \"" << (folder / "error.log").string() << "\"\n"
        << "server.modules = ()\n";
    if (!out) throw std::runtime_error("lighttpd peer: cannot write " + conf.string());
  }
  PeerProcess::Options options({"lighttpd", "-D", "-f", conf.string()});
  options.logFile = folder / "lighttpd.out";
  m_process = PeerProcess::StartListening(std::move(options), m_port);
}

LighttpdPeer::~LighttpdPeer() { m_process.Kill(); }

std::string LighttpdPeer::Url(const std::string& relative) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/" + relative;
}

}  // namespace qvn::testpeers

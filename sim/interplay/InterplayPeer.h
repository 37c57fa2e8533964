#pragma once

// An interplay_sim started on loopback for a test: its http and (optional)
// https ports, its control port and its record of requests.

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

#include <string>
#include <vector>

namespace qvn::testpeers {

class InterplayPeer {
 public:
  struct Request {
    long id = 0;
    std::string operation;
    std::string raw;  // the bytes read: HTTP head and body
    bool hasAttachment = false;
    std::string attachment;
  };
  struct Options {
    std::string user = "qvn";
    std::string password = "qvn";
    // Serve https too, with a certificate for the name localhost made now
    // (CertificateFile() is its authority; https://127.0.0.1 mismatches it).
    bool tls = false;
  };

  explicit InterplayPeer(Options options);
  InterplayPeer() : InterplayPeer(Options{}) {}

  uint16_t Port() const { return m_process.Port(); }
  uint16_t TlsPort() const { return m_tls; }
  std::string Url() const;
  // https://HOST:port/ of the TLS port.
  std::string TlsUrl(const std::string& host = "localhost") const;
  std::string CertificateFile() const { return m_dir.FileString("cert.pem"); }
  // Sends one control line; returns the answer (without end of line).
  std::string Control(const std::string& line);
  // Requests recorded so far, in arrival order.
  std::vector<Request> Requests() const;
  // The folder the simulator writes its log to (sim.log).
  const qvn::testsupport::TempDir& Dir() const { return m_dir; }

 private:
  qvn::testsupport::TempDir m_dir;
  std::string m_record;
  PeerProcess m_process;
  uint16_t m_control = 0;
  uint16_t m_tls = 0;
};

}  // namespace qvn::testpeers

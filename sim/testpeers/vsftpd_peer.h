#pragma once

// Debian's vsftpd as a test peer: standalone on 127.0.0.1 on a free port,
// anonymous only, with its configuration, file root, protocol log and chroot
// folder inside a folder of the test. Runs as root (chroot needs it).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/testpeers/peer_process.h"

namespace qvn::testpeers {

class VsftpdPeer {
 public:
  // Prepares FOLDER (root/ owned by the "ftp" user, read-only, with the
  // writable folder root/data/; empty/ for the chroot; vsftpd.conf) and
  // starts the server on a port from PICK (free loopback ports), moving on
  // while another process holds the picked one. Throws std::runtime_error
  // when it cannot start.
  explicit VsftpdPeer(const std::filesystem::path& folder, PortPicker pick = {});
  ~VsftpdPeer();
  VsftpdPeer(const VsftpdPeer&) = delete;
  VsftpdPeer& operator=(const VsftpdPeer&) = delete;

  uint16_t Port() const { return m_port; }
  // "127.0.0.1:port" for an FTP client's server list.
  std::string Address() const;
  // The folder anonymous users see as "/"; they may write below "/data" only.
  const std::filesystem::path& Root() const { return m_root; }
  // Kills the server with all its sessions (as a crash would); they are gone
  // when it returns.
  void Kill();
  // Limits each transfer to BYTES_PER_SECOND (0: no limit) from the next
  // Start() on, so that a test can act while a transfer is under way.
  void SetMaxRate(uint64_t bytesPerSecond);
  // Starts it again on the same port and root; throws when the port stays
  // another process's.
  void Start();
  bool Running() const { return m_process.Running(); }
  // The commands the server was sent, in order ("TYPE I", "REST 0", ...),
  // from its protocol log.
  std::vector<std::string> Commands() const;
  // Writes a file below the root, readable by the server.
  std::filesystem::path PutFile(const std::string& relative, const std::string& bytes) const;
  // Makes a folder below the root, owned by the server's user.
  std::filesystem::path MakeDir(const std::string& relative) const;

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_root;
  std::filesystem::path m_log;
  uint16_t m_port = 0;
  uint64_t m_maxRate = 0;
  PeerProcess m_process;
  void WriteConfig() const;
  void Launch(const PortPicker& pick, int attempts);
};

}  // namespace qvn::testpeers

/*
 * Runs a real vsftpd for tests. The constructor lays out the folders, then Launch() writes the
 * configuration for a port, starts the server on it and checks its greeting. Start() goes through
 * the same Launch() with the old port, so the folders, the log path and the rate limit carry over
 * a restart. Kill() has to find the session processes through /proc before it ends the listener.
 * PutFile() and MakeDir() work directly on the file root, and Commands() reads the protocol log.
 */
#include "sim/testpeers/vsftpd_peer.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace qvn::testpeers {

namespace {

struct FtpUser {
  uid_t uid;
  gid_t gid;
};

// Copies the ids out because getpwnam returns storage that a later call may overwrite.
FtpUser LookupFtpUser() {
  passwd* pw = ::getpwnam("ftp");
  if (!pw) throw std::runtime_error("vsftpd peer: no 'ftp' user (install vsftpd with scripts/install-deps.sh)");
  return {pw->pw_uid, pw->pw_gid};
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("vsftpd peer: cannot write " + path.string());
}

// Every process below ROOT. vsftpd puts each session in a session of its
// own, out of reach of a kill of the listener's process group.
std::vector<pid_t> Descendants(pid_t root) {
  // One pass over /proc maps each parent to its children; the walk below then follows that map
  // from ROOT. ROOT itself is not in the result.
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      // Entries that are not processes, such as "self", give 0 and are skipped.
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text;
      std::getline(stat, text);
      // The line reads "pid (name) state ppid ...", and the name may itself hold spaces or
      // parentheses, so the last ')' ends it. From "42 (a) b) S 7" the text after it gives state S
      // and parent 7. A process that ended meanwhile leaves no text and is skipped.
      size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      children.emplace(ppid, pid);
    }
    ::closedir(d);
  }
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto range = children.equal_range(p);
    for (auto it = range.first; it != range.second; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

}  // namespace

// Also ends the sessions, which would otherwise outlive the listener. Kill() may already have been
// called by the test.
VsftpdPeer::~VsftpdPeer() { Kill(); }

VsftpdPeer::VsftpdPeer(const std::filesystem::path& folder, PortPicker pick) : m_folder(folder) {
  if (::geteuid() != 0) throw std::runtime_error("vsftpd peer: runs as root only (its chroot needs it)");
  const FtpUser user = LookupFtpUser();
  m_root = folder / "root";
  m_log = folder / "vsftpd.log";
  std::filesystem::path empty = folder / "empty";
  std::filesystem::create_directories(m_root);
  std::filesystem::create_directories(empty);
  std::filesystem::permissions(empty, std::filesystem::perms(0755));
  // vsftpd refuses a chroot that its user can write to: the root is read-only
  // and uploads go to "data" below it.
  std::filesystem::create_directories(m_root / "data");
  // The mode does not hinder PutFile() and MakeDir(): they run as root, which the check above
  // ensures.
  std::filesystem::permissions(m_root, std::filesystem::perms(0555));
  if (::chown(m_root.c_str(), user.uid, user.gid) != 0 ||
      ::chown((m_root / "data").c_str(), user.uid, user.gid) != 0)
    throw std::runtime_error("vsftpd peer: chown of root failed");
  Launch(pick, 5);
}

// Launch() writes the file again from m_maxRate, so the limit also holds for later restarts.
void VsftpdPeer::SetMaxRate(uint64_t bytesPerSecond) {
  m_maxRate = bytesPerSecond;
  WriteConfig();
}

// m_port must be set before this is called. Commands() depends on log_ftp_protocol=YES and
// xferlog_std_format=NO for its log lines, and background=NO keeps the server in the process that
// was started. Launch() expects the banner word for word.
void VsftpdPeer::WriteConfig() const {
  std::filesystem::path empty = m_folder / "empty";
  std::ostringstream conf;
  conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port << "\n"
       << "background=NO\n"
       << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\n"
       << "anon_root=" << m_root.string() << "\n"
       << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
       << "anon_world_readable_only=NO\nanon_umask=022\nallow_writeable_chroot=YES\n"
       << "secure_chroot_dir=" << empty.string() << "\n"
       << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
       << "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
       << "ascii_upload_enable=YES\nascii_download_enable=YES\n"
       << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
       << "vsftpd_log_file=" << m_log.string() << "\n"
       << "delay_failed_login=0\ndelay_successful_login=0\n"
       << "tcp_wrappers=NO\nuse_localtime=NO\nftpd_banner=Quorvane test server\n"
       << "anon_max_rate=" << m_maxRate << "\n";
  WriteText(m_folder / "vsftpd.conf", conf.str());
}

std::string VsftpdPeer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

void VsftpdPeer::Start() {
  // Callers hold the address: only the same port will do, though a client
  // socket may sit on it for a moment.
  const uint16_t port = m_port;
  // The picker gives the same port each time, so the three attempts are retries on one port.
  Launch([port] { return port; }, 3);
}

void VsftpdPeer::Launch(const PortPicker& pick, int attempts) {
  m_process = PeerProcess::StartOnPickedPort("vsftpd peer", pick, attempts, [this](uint16_t port) {
    // Set first because WriteConfig() takes the port from it.
    m_port = port;
    WriteConfig();
    PeerProcess::Options o({"/usr/sbin/vsftpd", (m_folder / "vsftpd.conf").string()});
    o.logFile = m_folder / "vsftpd.stderr";
    PeerProcess server = PeerProcess::StartListening(o, port);
    const std::string banner = ExchangeOnLoopback(port, "", "\r\n", std::chrono::milliseconds(10000));
    // The expected text is the reply code 220 followed by the ftpd_banner setting; the two must be
    // changed together.
    if (banner != "220 Quorvane test server\r\n")
      throw std::runtime_error("vsftpd greeted with \"" + banner + "\" (log " + m_log.string() + ")");
    return server;
  });
}

void VsftpdPeer::Kill() {
  // Without a process there is no id to signal; kill() with 0 or a negative id would hit whole
  // process groups.
  if (m_process.Pid() > 0) {
    // Stop the listener first so that no new session appears meanwhile.
    ::kill(m_process.Pid(), SIGSTOP);
    // This must come before the listener dies: its children then get another parent and can no
    // longer be found from its id.
    for (pid_t pid : Descendants(m_process.Pid())) ::kill(pid, SIGKILL);
  }
  m_process.Kill();
}

std::vector<std::string> VsftpdPeer::Commands() const {
  std::vector<std::string> commands;
  std::ifstream in(m_log);
  std::string line;
  const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
  while (std::getline(in, line)) {
    size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string cmd = line.substr(at + marker.size());
    if (!cmd.empty() && cmd.back() == '"') cmd.pop_back();
    commands.push_back(cmd);
  }
  return commands;
}

// RELATIVE must not start with a slash, since joining an absolute path would drop m_root. Only the
// file is given to the ftp user; folders made on the way are not, so call MakeDir() first for one
// the server must write to.
std::filesystem::path VsftpdPeer::PutFile(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = m_root / relative;
  std::filesystem::create_directories(p.parent_path());
  WriteText(p, bytes);
  std::filesystem::permissions(p, std::filesystem::perms(0644));
  const FtpUser user = LookupFtpUser();
  if (::chown(p.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("vsftpd peer: chown failed");
  return p;
}

// A folder that exists already is accepted and gets its owner set again. Of a nested path only the
// last folder changes owner.
std::filesystem::path VsftpdPeer::MakeDir(const std::string& relative) const {
  std::filesystem::path p = m_root / relative;
  std::filesystem::create_directories(p);
  const FtpUser user = LookupFtpUser();
  if (::chown(p.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("vsftpd peer: chown failed");
  return p;
}

}  // namespace qvn::testpeers

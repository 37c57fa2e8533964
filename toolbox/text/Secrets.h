#pragma once

// The servers part of FTP addresses and the masking of every secret a text
// may hold. One parser serves the FTP client, the job code and every text
// that shows an address, so that what is masked is what the client would
// have sent; one masker serves the log layer and every text that leaves the
// process another way (reports, lists, answers).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VrkTbx {

// The mask that stands for a password in logged addresses.
inline constexpr const char* kPasswordMask = "*****";

// One server of a list "user:password@host:port" (parts as written, not
// percent-decoded). Offsets are into the parsed text.
struct ServerAddress {
  std::string user;
  std::string password;
  bool hasUser = false;      // an "@" precedes the host
  bool hasPassword = false;  // the user is followed by ":"
  std::string host;          // a name, an IPv4 address or "[IPv6]"
  uint16_t port = 0;         // 0: none given
  bool badPort = false;      // a port beyond 65535
  size_t passwordBegin = 0, passwordEnd = 0;
};

struct ServerList {
  std::vector<ServerAddress> servers;  // in order; empty pieces give none
  size_t authorityBegin = 0;           // where the first server starts
  size_t authorityEnd = 0;             // where the servers part ends: the path's first separator
};

// The servers of an address "[scheme://]user:pw@host:port|user2:pw2@host2/path"
// ("ftp:" without slashes and "\\" separators are read too). The servers
// part ends at the first '/' or '\' unless a password holds one unencoded
// (a ':' that is not a port, then '@' later), and always at a blank or a
// quote. A password is everything between the user's first ':' and the
// server's last '@', so it may hold '@'.
ServerList ParseServerList(std::string_view address);

// "host" or "host:port" of a server, without its user and password.
std::string HostPort(const ServerAddress& server);

// End of the servers part of an address whose servers start at `start`.
std::size_t AddressAuthorityEnd(const std::string& address, std::size_t start);

// Which texts hold credentials without a scheme.
enum class BareServers {
  kNone,   // only addresses with a scheme
  kWhole,  // the text itself, when it has no scheme, is one servers part ("user:pw@host|...")
  kWords,  // any word "user:pw@host..." of the text (log lines)
};

// The text with every secret it holds replaced by kPasswordMask:
// - the password of every server of every address: addresses with a scheme
//   anywhere in the text ("ftp://", "http://", "Ftp:\\"), the "OvxFtp="
//   value of Ovx links and the servers without a scheme `bare` names;
// - the value of every XML attribute or element whose name ends in
//   "password" (server access, check-in and gateway logins);
// - the stored form of a protected setting ("qvnp1:" and its base64);
// - the argument of an FTP "PASS" command line.
// Everything else stays as it is, and masking the result again changes
// nothing.
std::string MaskSecrets(const std::string& text, BareServers bare = BareServers::kNone);

}  // namespace VrkTbx

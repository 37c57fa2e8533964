#pragma once

// Pure text helpers of the FTP client: server lists and URLs, the
// PASV and SIZE replies, the PORT argument and the check of command lines.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One server of a client's candidate list.
struct FtpServer {
  std::string host;  // dotted IPv4 address or host name
  uint16_t port = 21;
  std::string user;      // may be empty
  std::string password;  // may be empty
};

namespace VrkFtpClient {

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The servers named by a server list "[ftp://]user:password@host:port|host2/path"
// as QvnJobHelpers::ParseServerList reads it (user and password
// percent-decoded, port 21 when none is given), in order; pieces without a
// host or with a port beyond 65535 give nothing.
std::vector<FtpServer> ParseServerList(std::string_view list);

// Splits a URL: "\" become "/"; for "ftp://" URLs the server part runs to the
// first "/" after the scheme and the path (percent-decoded) is the rest; other
// URLs have no server part and are all path.
void SplitFtpUrl(std::string_view url, std::string& server, std::string& path);

// The six numbers of a PASV reply, read after its last "(" (the whole text
// when there is none): host bytes and port. Nullopt unless all six are there
// and each fits in a byte.
struct PasvAddress {
  uint8_t host[4];
  uint16_t port;
};
std::optional<PasvAddress> ParsePasvReply(std::string_view replyText);

// "a,b,c,d,p1,p2" for PORT: address and port in host order.
std::string FormatPortArgument(uint32_t hostOrderAddress, uint16_t port);

// The size after the first "213 " of a SIZE reply; nullopt when no number follows.
std::optional<int64_t> ParseSizeReply(std::string_view replyText);

// A command line is sendable when it ends with CR LF and holds no other CR,
// LF or NUL (an argument that carries them would smuggle in a command).
bool IsSafeCommandLine(std::string_view line);

}  // namespace VrkFtpClient

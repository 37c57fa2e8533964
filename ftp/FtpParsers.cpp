#include "ftp/FtpParsers.h"

#include "mediavocab/paths/ServerList.h"
#include "toolbox/text/Secrets.h"

#include <charconv>
#include <cstdio>

namespace VrkFtpClient {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<FtpServer> ParseServerList(std::string_view list) {
  std::vector<FtpServer> servers;
  for (const QvnJobHelpers::ServerAddress& s : QvnJobHelpers::ParseServerList(list).servers) {
    // A piece without a host, or with a port no TCP port can be, names no server.
    if (s.host.empty() || s.badPort) continue;
    servers.push_back(FtpServer{s.host, s.port != 0 ? s.port : uint16_t{21}, PercentDecode(s.user),
                                PercentDecode(s.password)});
  }
  return servers;
}

void SplitFtpUrl(std::string_view url, std::string& server, std::string& path) {
  std::string u(url);
  for (char& c : u)
    if (c == '\\') c = '/';
  server.clear();
  if (StartsWith(u, "ftp://")) {
    size_t slash = u.find('/', 6);
    if (slash == std::string::npos) {
      server = u;
      path.clear();
    } else {
      server = u.substr(0, slash);
      path = PercentDecode(std::string_view(u).substr(slash));
    }
  } else {
    path = u;
  }
}

std::optional<PasvAddress> ParsePasvReply(std::string_view text) {
  size_t paren = text.rfind('(');
  if (paren != std::string_view::npos) text.remove_prefix(paren + 1);
  int values[6];
  size_t i = 0;
  for (int n = 0; n < 6; ++n) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (n > 0) {
      if (i >= text.size() || text[i] != ',') return std::nullopt;
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    if (begin < end && *begin == '+') ++begin;
    auto res = std::from_chars(begin, end, values[n]);
    if (res.ec != std::errc() || values[n] < 0 || values[n] > 255) return std::nullopt;
    i = static_cast<size_t>(res.ptr - text.data());
  }
  PasvAddress a{};
  for (int n = 0; n < 4; ++n) a.host[n] = static_cast<uint8_t>(values[n]);
  a.port = static_cast<uint16_t>(values[4] * 256 + values[5]);
  return a;
}

std::string FormatPortArgument(uint32_t address, uint16_t port) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u,%u,%u,%u,%u,%u", (address >> 24) & 255u, (address >> 16) & 255u,
                (address >> 8) & 255u, address & 255u, (port >> 8) & 255u, port & 255u);
  return buf;
}

std::optional<int64_t> ParseSizeReply(std::string_view text) {
  size_t at = text.find("213 ");
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + 4);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  if (begin < end && *begin == '+') ++begin;
  int64_t value = 0;
  auto res = std::from_chars(begin, end, value);
  if (res.ec != std::errc()) return std::nullopt;
  return value;
}

bool IsSafeCommandLine(std::string_view line) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return false;
  return line.substr(0, line.size() - 2).find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace VrkFtpClient

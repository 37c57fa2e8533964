#include "toolbox/text/Secrets.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace VrkTbx {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Ends an address inside a longer text (a log line, an XML element).
bool IsHardStop(char c, std::string_view extraStops) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         extraStops.find(c) != npos;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// When the ':' at `colon` ends a scheme, where the servers part starts:
// after "://" or ":\\" of a scheme of two characters or more (a drive letter
// is none), or right after "ftp:" written without slashes.
size_t ServersAfterScheme(std::string_view text, size_t colon) {
  size_t begin = colon;
  while (begin > 0 && IsSchemeChar(text[begin - 1])) --begin;
  while (begin < colon && std::isalpha(static_cast<unsigned char>(text[begin])) == 0) ++begin;
  if (colon - begin < 2) return npos;
  const std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) == "//" || rest.substr(0, 2) == "\\\\") return colon + 3;
  if (colon - begin == 3 && EqualsNoCase(text.substr(begin, 3), "ftp")) return colon + 1;
  return npos;
}

// The first ':' of a server that is outside an "[IPv6]" host.
size_t ColonOutsideBrackets(std::string_view server) {
  bool inside = false;
  for (size_t i = 0; i < server.size(); ++i) {
    if (server[i] == '[') inside = true;
    if (server[i] == ']') inside = false;
    if (server[i] == ':' && !inside) return i;
  }
  return npos;
}

ServerAddress ParseServer(std::string_view text, size_t begin, size_t end) {
  ServerAddress s;
  const std::string_view piece = text.substr(begin, end - begin);
  std::string_view hostPort = piece;
  const size_t at = piece.rfind('@');
  if (at != npos) {
    s.hasUser = true;
    const std::string_view info = piece.substr(0, at);
    const size_t colon = info.find(':');
    s.user = std::string(info.substr(0, colon));
    if (colon != npos) {
      s.hasPassword = true;
      s.password = std::string(info.substr(colon + 1));
      s.passwordBegin = begin + colon + 1;
      s.passwordEnd = begin + at;
    }
    hostPort = piece.substr(at + 1);
  }
  size_t portColon;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    s.host = std::string(hostPort.substr(0, close == npos ? npos : close + 1));
    portColon = close == npos ? npos : hostPort.find(':', close);
  } else {
    portColon = hostPort.find(':');
    s.host = std::string(hostPort.substr(0, portColon));
  }
  if (portColon != npos) {
    uint32_t port = 0;
    for (size_t i = portColon + 1; i < hostPort.size() && std::isdigit(static_cast<unsigned char>(hostPort[i])); ++i) {
      port = port * 10 + static_cast<uint32_t>(hostPort[i] - '0');
      if (port > 65535) {
        s.badPort = true;
        port = 0;
        break;
      }
    }
    s.port = static_cast<uint16_t>(port);
  }
  return s;
}

// Where an address that starts at `start` ends at the latest: its first hard
// stop, and never past `limit`.
size_t HardEnd(std::string_view text, size_t start, std::string_view extraStops, size_t limit = npos) {
  size_t end = start;
  while (end < text.size() && end < limit && !IsHardStop(text[end], extraStops)) ++end;
  return end;
}

ServerList ParseServersAt(std::string_view text, size_t start, std::string_view extraStops, size_t limit = npos) {
  ServerList list;
  list.authorityBegin = start;
  const size_t hardEnd = HardEnd(text, start, extraStops, limit);
  auto separatorIn = [&](size_t from) {
    for (size_t i = from; i < hardEnd; ++i)
      if (IsSeparator(text[i])) return i;
    return hardEnd;
  };
  size_t end = separatorIn(start);
  // A password holding an unencoded '/' or '\': the last server so far has a
  // ':' that is no port and no '@', and an '@' follows.
  while (end < hardEnd) {
    const size_t bar = text.substr(start, end - start).rfind('|');
    const size_t serverBegin = bar == npos ? start : start + bar + 1;
    const std::string_view server = text.substr(serverBegin, end - serverBegin);
    if (server.find('@') != npos) break;
    const size_t colon = ColonOutsideBrackets(server);
    if (colon == npos) break;
    const std::string_view tail = server.substr(colon + 1);
    if (!tail.empty() && tail.find_first_not_of("0123456789") == npos) break;
    const size_t at = text.substr(0, hardEnd).find('@', end);
    if (at == npos) break;
    end = separatorIn(at);
  }
  list.authorityEnd = end;
  for (size_t from = start; from < end;) {
    size_t bar = text.substr(0, end).find('|', from);
    if (bar == npos) bar = end;
    if (bar > from) list.servers.push_back(ParseServer(text, from, bar));
    from = bar + 1;
  }
  return list;
}

// Appends text[copied, ...) with the passwords of `list` masked.
void AppendMasked(const std::string& text, const ServerList& list, size_t& copied, std::string& out) {
  for (const ServerAddress& s : list.servers) {
    if (!s.hasPassword) continue;
    out.append(text, copied, s.passwordBegin - copied);
    out += kPasswordMask;
    copied = s.passwordEnd;
  }
}

// Where the servers part of an address starts: after a scheme at its very
// start ("user:pw@host" has none), else 0.
size_t ServersStart(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == npos) return 0;
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(address[i])) return 0;
  const size_t after = ServersAfterScheme(address, colon);
  return after == npos ? 0 : after;
}


// A word of a log line starts here: at the text's start or after a blank,
// a quote, a bracket or a list or key separator.
bool IsWordStart(std::string_view text, size_t i) {
  if (i == 0) return true;
  const char c = text[i - 1];
  return IsHardStop(c, {}) || c == '[' || c == ']' || c == '(' || c == ')' || c == '=' || c == ',' || c == ';';
}

// A word that may be a server list "user:pw@host|..." without a scheme: a
// ':' and, after it, an '@' before the word ends; a scheme before its first
// ':' is left to the scan.
bool MayHoldBareServer(std::string_view text, size_t begin, size_t end) {
  if (begin >= end || text[begin] == '[') return false;  // a user comes first, never an "[IPv6]" host
  const size_t colon = text.substr(0, end).find(':', begin);
  if (colon == npos || text.substr(0, end).find('@', colon) == npos) return false;
  return ServersAfterScheme(text, colon) == npos;
}

bool IsBase64Char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '-' || c == '_';
}

// Replaces text[from, to) by the mask, unless it is empty or the mask already.
size_t MaskRange(std::string& text, size_t from, size_t to) {
  if (to <= from) return from;
  if (std::string_view(text).substr(from, to - from) != kPasswordMask) text.replace(from, to - from, kPasswordMask);
  return from + std::char_traits<char>::length(kPasswordMask);
}

size_t SkipBlanks(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// The values named "...password": password="x", password='x', password=x,
// "password": "x" and <password>x</password>, any letter case, any prefix.
void MaskPasswordValues(std::string& text) {
  static constexpr std::string_view kName = "password";
  for (size_t pos = 0; pos + kName.size() <= text.size(); ++pos) {
    if (!EqualsNoCase(std::string_view(text).substr(pos, kName.size()), kName)) continue;
    size_t i = pos + kName.size();
    if (i < text.size() && text[i] == '>') {
      // An opening tag only: "<password>" or "<ns:Password>", not "</password>".
      size_t tag = pos;
      while (tag > 0 && (std::isalnum(static_cast<unsigned char>(text[tag - 1])) != 0 || text[tag - 1] == ':' ||
                         text[tag - 1] == '_' || text[tag - 1] == '-'))
        --tag;
      if (tag == 0 || text[tag - 1] != '<') continue;
      const size_t end = text.find('<', i + 1);
      pos = MaskRange(text, i + 1, end == npos ? text.size() : end) - 1;
      continue;
    }
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;  // a quoted key
    i = SkipBlanks(text, i);
    if (i >= text.size() || (text[i] != '=' && text[i] != ':')) continue;
    i = SkipBlanks(text, i + 1);
    if (i >= text.size()) break;
    size_t end;
    if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i++];
      end = text.find(quote, i);
      if (end == npos) end = text.size();  // a cut line: the rest is the value
    } else {
      end = i;
      while (end < text.size() && !IsHardStop(text[end], ";,&)]")) ++end;
    }
    pos = MaskRange(text, i, end) - 1;
  }
}

// The stored form of a protected setting: "qvnp1:" and its base64.
void MaskProtectedValues(std::string& text) {
  static constexpr std::string_view kPrefix = "qvnp1:";
  for (size_t pos = text.find(kPrefix); pos != npos; pos = text.find(kPrefix, pos)) {
    const size_t from = pos + kPrefix.size();
    size_t end = from;
    while (end < text.size() && IsBase64Char(text[end])) ++end;
    while (end < text.size() && text[end] == '=') ++end;  // the padding ends the value
    pos = MaskRange(text, from, end);
  }
}

// An FTP "PASS" command line: its argument up to the line's end.
void MaskPassCommands(std::string& text) {
  for (size_t pos = text.find("PASS "); pos != npos; pos = text.find("PASS ", pos + 1)) {
    if (pos > 0 && !IsHardStop(text[pos - 1], "[(:") ) continue;
    const size_t from = pos + 5;
    size_t end = text.find_first_of("\r\n", from);
    if (end == npos) end = text.size();
    MaskRange(text, from, end);
  }
}

}  // namespace

ServerList ParseServerList(std::string_view address) { return ParseServersAt(address, ServersStart(address), {}); }

std::string HostPort(const ServerAddress& server) {
  return server.port == 0 ? server.host : server.host + ":" + std::to_string(server.port);
}

std::size_t AddressAuthorityEnd(const std::string& address, std::size_t start) {
  if (start >= address.size()) return address.size();
  return ParseServersAt(address, start, {}).authorityEnd;
}

namespace {

// Where the scan goes on after a servers part: after its last password (a
// host part may hold the start of another address), else at the servers
// part's start: a part without a password may hold another address's
// scheme ("ab://%[ftp://u:pw@h/", where the '[' hides the ':' of a server).
size_t ResumeAt(const ServerList& list) {
  size_t resume = list.authorityBegin;
  for (const ServerAddress& s : list.servers)
    if (s.hasPassword) resume = s.passwordEnd;
  return resume;
}

std::string MaskOnce(const std::string& text, BareServers bare) {
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  // The ends of the addresses the scan is inside of (their paths), the
  // innermost last. An address that starts in another's path ends with it: a
  // password never swallows the stop that ends the address around it, so a
  // second pass over the masked text finds the same addresses.
  std::vector<size_t> enclosing;
  if (bare == BareServers::kWhole && ServersStart(text) == 0) {
    const ServerList list = ParseServersAt(text, 0, {});
    AppendMasked(text, list, copied, out);
    enclosing.push_back(HardEnd(text, 0, {}));
    // Without a password, the text is read on from its start: a scheme may
    // follow inside what read as a host ("x[ftp://...").
    if (copied > 0) i = ResumeAt(list);
  }
  for (; i < text.size(); ++i) {
    size_t start = npos;
    std::string_view stops;
    if (text[i] == ':') {
      start = ServersAfterScheme(text, i);
    } else if (text[i] == '=' && i >= 6 && EqualsNoCase(std::string_view(text).substr(i - 6, 6), "OvxFtp")) {
      // The FTP login of an Ovx link: "OvxFtp=user:pw@address1,address2;...".
      start = i + 1;
      stops = ";";
    }
    bool bareWord = false;
    if (start == npos && bare == BareServers::kWords && IsWordStart(text, i)) {
      while (!enclosing.empty() && enclosing.back() <= i) enclosing.pop_back();
      const size_t limit = enclosing.empty() ? npos : enclosing.back();
      bareWord = MayHoldBareServer(text, i, HardEnd(text, i, {}, limit));
      if (bareWord) start = i;
    }
    if (start == npos) continue;
    while (!enclosing.empty() && enclosing.back() <= i) enclosing.pop_back();
    const size_t limit = enclosing.empty() ? npos : enclosing.back();
    const ServerList list = ParseServersAt(text, start, stops, limit);
    // A word that names no password is read on as any text.
    if (bareWord && std::none_of(list.servers.begin(), list.servers.end(),
                                 [](const ServerAddress& s) { return s.hasPassword; }))
      continue;
    AppendMasked(text, list, copied, out);
    enclosing.push_back(HardEnd(text, start, stops, limit));
    if (const size_t resume = ResumeAt(list); resume > i + 1) i = resume - 1;
  }
  out.append(text, copied, npos);
  MaskPasswordValues(out);
  MaskProtectedValues(out);
  MaskPassCommands(out);
  return out;
}

}  // namespace

namespace {

// Every form masked needs an '@' (a password of an address ends at one),
// a name ending in "password", "qvnp1:" or "PASS ": a text without any is
// returned at once (most log lines).
bool MayHoldSecret(std::string_view text) {
  if (text.find('@') != npos || text.find("qvnp1:") != npos || text.find("PASS ") != npos) return true;
  for (size_t w = text.find_first_of("wW", 4); w != npos; w = text.find_first_of("wW", w + 1))
    if (w + 4 <= text.size() && EqualsNoCase(text.substr(w - 4, 8), "password")) return true;
  return false;
}

}  // namespace

std::string MaskSecrets(const std::string& text, BareServers bare) {
  if (!MayHoldSecret(text)) return text;
  // A mask may take away the separator that ended a servers part (a '/' in
  // a password), so that the masked text reads as a longer address: masked
  // again until nothing changes, the result is the masker's fixed point and
  // masking it again leaves it as it is.
  const std::string first = MaskOnce(text, bare);
  std::string masked = first;
  for (int round = 0; round < 8; ++round) {
    std::string again = MaskOnce(masked, bare);
    if (again == masked) return masked;
    masked = std::move(again);
  }
  // Still changing: a text built so that each mask uncovers another address.
  // Everything from the first place masked on is masked as one (with the '*'
  // right before it, so that the mask reads as one value), when masking that
  // leaves it as it is; else nothing of the text is kept.
  size_t from = std::mismatch(text.begin(), text.end(), first.begin(), first.end()).first - text.begin();
  while (from > 0 && text[from - 1] == '*') --from;
  std::string cut = text.substr(0, from) + kPasswordMask;
  if (MaskOnce(cut, bare) == cut) return cut;
  return kPasswordMask;
}

}  // namespace VrkTbx

/*
 * Turns dropped text, server addresses and destination codes into checked values, and some of them
 * back into text. ParseDroppedText is the entry for a drop: it tells an ingest document, an ftp
 * address and a local path apart, in that order, and both ftp routes pass IsValidFtpAuthority
 * before a source is returned. Other functions bring destination codes into the form of six digits
 * plus a camera, step them to the next number and shorten them for display. BuildRestoreSrv and
 * DecodeRestoreSrv are counterparts that rely on the same percent coding. No state is kept between
 * calls.
 */
#include "qvn_lib/core/DropTexts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "toolbox/xmlpp/xmlwrapper.h"

namespace qvn::drop {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Bytes of 0x80 and above pass, so UTF-8 names are accepted. The cast to unsigned matters: where
// char is signed, such bytes would be negative and count as below 0x20.
bool HasControl(std::string_view text, bool allowLineBreaks) {
  return std::any_of(text.begin(), text.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (allowLineBreaks && (c == '\t' || c == '\r' || c == '\n')) return false;
    return IsControl(c);
  });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The search resumes behind the inserted text, so a replacement is not itself searched again.
// `from` must not be empty, because an empty match would be found for ever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Leading decimal digits of `text` read as a number; false without digits or
// when they do not fit.
bool LeadingNumber(std::string_view text, unsigned long& value, size_t& used) {
  used = 0;
  while (used < text.size() && IsDigit(text[used])) ++used;
  if (used == 0) return false;
  const auto r = std::from_chars(text.data(), text.data() + used, value);
  return r.ec == std::errc();
}

// "ftp://" address: its authority (between "ftp://" and the next '/') is
// well formed.
bool HasValidFtpHost(std::string_view url) {
  constexpr std::string_view kScheme = "ftp://";
  if (!StartsWith(url, kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  return IsValidFtpAuthority(rest.substr(0, rest.find('/')));
}

std::optional<DroppedSource> ParseIngestText(std::string_view text) {
  constexpr std::string_view kFileType = "<VrkFileType>";
  size_t at = text.find(kFileType);
  if (at == std::string_view::npos) return std::nullopt;
  at += kFileType.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  constexpr std::string_view kOvxFtp = "OvxFTP";
  // Only the first six characters are compared, ignoring case; what follows them is not looked at.
  if (!EqualsNoCase(text.substr(at, kOvxFtp.size()), kOvxFtp)) return std::nullopt;
  DroppedSource out;
  // The three values are joined with nothing between them, so the slashes must come from the tags.
  // With no VrkOvxServer and a directory of "/Clip/" the host is empty and the drop is refused.
  out.source = "ftp://" + GetTagValue(text, "VrkOvxServer") + GetTagValue(text, "directory") +
               GetTagValue(text, "lookupname");
  // ParseDroppedText lets tabs and line breaks through for the document as a whole. They are
  // refused here because tag values are copied as they stand.
  if (HasControl(out.source, false) || !HasValidFtpHost(out.source)) return std::nullopt;
  out.jobType = QvnJobType::kBackup;
  out.toServer = false;
  return out;
}

std::optional<DroppedSource> ParseClipUrl(std::string_view text, uint32_t keyState) {
  std::string url(text);
  // Slashes are unified first, because the host check and the folder comparisons below know only
  // '/'.
  std::replace(url.begin(), url.end(), '\\', '/');
  ReplaceAll(url, "%20", " ");
  if (!HasValidFtpHost(url)) return std::nullopt;
  const size_t third = url.find('/', std::string_view("ftp://").size());
  if (third == std::string::npos) return std::nullopt;
  const std::string server = url.substr(0, third + 1);
  const std::string rest = url.substr(third + 1);
  const size_t last = rest.rfind('/');
  const std::string folder = last == std::string::npos ? std::string() : rest.substr(0, last + 1);
  std::string name = last == std::string::npos ? rest : rest.substr(last + 1);

  if (folder == "Seq/" || folder == "VarId/" || folder == "Train/" || folder == "IdLouth/" || StartsWith(folder, "Clip/")) {
    unsigned long number = 0;
    size_t used = 0;
    // At least one character must follow the digits, since name[used] is copied into the new name.
    // The upper limit keeps the number to nine digits, so the result fits the buffer.
    if (!LeadingNumber(name, number, used) || used >= name.size() || number > 999999999UL) return std::nullopt;
    char rebuilt[32];
    std::snprintf(rebuilt, sizeof rebuilt, "%06lu%c.%s", number, name[used], number != 0 ? "CLP" : "TRN");
    name = rebuilt;
  } else if (folder != "Id/Louth/" && folder != "Id/Var/" && folder != "Id/Qzl/") {
    // The three Id folders keep the name as dropped; for a folder not listed here the name is
    // removed and the source is the folder itself.
    name.clear();
  }
  DroppedSource out;
  out.source = server + folder + name;
  out.jobType = (keyState & kControl) ? QvnJobType::kTranscode : QvnJobType::kBackup;
  // Alt means the opposite of what it does for file paths in ParseDroppedText: here it sends the
  // clip to the server, there it keeps the file away from it.
  out.toServer = (keyState & kAlt) != 0;
  return out;
}

// Accepts a drive path such as "C:\", a path starting with two backslashes, or '/' followed by at
// least one character. Relative names are refused.
bool IsFilePath(std::string_view text) {
  return (text.size() > 2 && text.substr(1, 2) == ":\\") || StartsWith(text, "\\\\") ||
         (text.size() > 1 && text[0] == '/');
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Finds the first opening tag written exactly as <tag>, without attributes, and the first closing
// tag behind it. The text between is returned undecoded; a missing tag and an empty one both give
// an empty string.
std::string GetTagValue(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const size_t from = start + open.size();
  const size_t end = text.find(close, from);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(from, end - from));
}

bool IsValidFtpAuthority(std::string_view authority) {
  // The last '@' ends the credentials, so an unencoded '@' in a password does not become part of
  // the host.
  const size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host;
  std::string_view port;
  // An address in brackets contains colons itself, so the port can only be looked for behind the
  // ']'. At least two characters must stand inside: "[::]" passes, "[:]" does not.
  if (StartsWith(hostPort, "[")) {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos || close < 3) return false;
    host = hostPort.substr(1, close - 1);
    if (!std::all_of(host.begin(), host.end(), [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; }))
      return false;
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = hostPort.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    const bool chars = std::all_of(host.begin(), host.end(), [](char c) {
      return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
    });
    if (!chars) return false;
  }
  if (!port.empty()) {
    unsigned long value = 0;
    size_t used = 0;
    // The whole port must be digits: "21x" stops after two of three characters and is refused, as
    // are 0 and 65536.
    if (!LeadingNumber(port, value, used) || used != port.size() || value == 0 || value > 65535) return false;
  }
  return true;
}

std::optional<DroppedSource> ParseDroppedText(std::string_view text, uint32_t keyState) {
  // Tested before the other kinds because an ingest document may contain line breaks, which the
  // check for those kinds refuses.
  if (text.find("<ingestdrag>") != std::string_view::npos) {
    if (HasControl(text, true)) return std::nullopt;
    return ParseIngestText(text);
  }
  if (text.empty() || HasControl(text, false)) return std::nullopt;
  if (text.find("ftp://") != std::string_view::npos) return ParseClipUrl(text, keyState);
  if (!IsFilePath(text)) return std::nullopt;
  DroppedSource out;
  out.source = std::string(text);
  // The ending is matched in upper case only, and it wins over the modifier keys: such a file is a
  // backup even with Ctrl or Alt held.
  if (text.size() >= 4 && text.substr(text.size() - 4) == ".CLP") {
    out.jobType = QvnJobType::kBackup;
    out.toServer = false;
  } else if (keyState & kAlt) {
    out.jobType = (keyState & kControl) ? QvnJobType::kTranscode : QvnJobType::kRewrap;
    out.toServer = false;
  } else {
    out.jobType = (keyState & kControl) ? QvnJobType::kTranscode : QvnJobType::kCopy;
    out.toServer = true;
  }
  return out;
}

// Brings typed text into the stored form: "5a" has number 5, which is raised to 10, and camera
// 'a', which becomes 'A', giving "000010A". Bracketed parts keep their brackets and are filtered
// instead of padded. A camera that cannot be read becomes '?'.
std::string FormatServerDestination(std::string_view text) {
  if (text.empty()) return "010A";
  std::string number;
  std::string_view rest;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    const std::string_view head = close == std::string_view::npos ? text : text.substr(0, close + 1);
    for (char c : head)
      if (IsDigit(c) || c == '[' || c == ']') number += c;
    rest = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
  } else {
    size_t used = 0;
    while (used < text.size() && IsDigit(text[used])) ++used;
    unsigned long n = 0;
    // Beyond nine digits the value is at least 1000 whatever it is.
    if (used > 9) {
      n = 1000;
    } else if (used > 0) {
      std::from_chars(text.data(), text.data() + used, n);
    }
    // The last two digits must lie in 10 to 99, so 205 becomes 210. The range test comes second,
    // because this step can still change the number; 1000 becomes 1010 and then 10.
    if (n % 100 < 10) n = n - n % 100 + 10;
    if (n >= 1000) n = 10;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06lu", n);
    number = buf;
    rest = text.substr(used);
    while (!rest.empty() && IsDigit(rest.back())) rest.remove_suffix(1);
  }
  std::string camera = "?";
  if (!rest.empty()) {
    const char c = rest[0];
    if (c == '?' || (c >= 'A' && c <= 'F')) {
      camera = std::string(1, c);
    } else if (c >= 'a' && c <= 'f') {
      camera = std::string(1, static_cast<char>(c - 'a' + 'A'));
    } else if (c == '[') {
      const size_t close = rest.find(']');
      const std::string_view head = close == std::string_view::npos ? rest : rest.substr(0, close + 1);
      std::string kept;
      for (char k : head)
        if ((k >= 'A' && k <= 'F') || k == '[' || k == ']') kept += k;
      // Two brackets and one letter make three characters; "[]" or "[ab]" is left with two and
      // keeps the '?'.
      if (kept.size() >= 3) camera = kept;
    }
  }
  return number + camera;
}

// Drops the first three of the six digits, so "000010A" shows as "010A". Bracketed codes are not
// padded and are shown whole.
std::string ServerDestinationDisplay(std::string_view code) {
  if (StartsWith(code, "[")) return std::string(code);
  return code.size() > 3 ? std::string(code.substr(3)) : std::string();
}

// Steps to the next valid number and keeps the camera: "000099A" goes to 100, is raised to 110 and
// becomes "000110A"; "000999A" goes through 1000 and 1010 to "000010A". Codes with a bracket or
// '?' name no single place and return false. `dest` is changed only on success.
bool AdvanceRestoreDest(std::string& dest) {
  if (dest.find_first_of("[?") != std::string::npos) return false;
  unsigned long n = 0;
  size_t used = 0;
  if (!LeadingNumber(dest, n, used) || used >= dest.size() || n > 999999999UL) return false;
  const char camera = dest[used];
  if (camera <= ' ' || camera > '~') return false;
  n = n + 1;
  if (n % 100 < 10) n = n - n % 100 + 10;
  // A number typed beyond the server's range wraps into it as 1000 does.
  while (n > 1000) n -= 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06lu%c", n, camera);
  dest = buf;
  return true;
}

// Works byte by byte, so a UTF-8 letter becomes several %XX groups. '%', '@', ':' and '/' are
// encoded too, which keeps them from being read as separators in an address.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsDigit(ch) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || ch == '-' || ch == '.' || ch == '_' ||
        ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// A '%' without two hex digits behind it is copied as it is, so "100%" stays unchanged while
// "a%20b" becomes "a b".
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at the first '@' and the first ':', which is right for what BuildRestoreSrv writes, as it
// encodes both characters in user and password. The host keeps any port, and the path is dropped.
std::optional<RestoreServer> DecodeRestoreSrv(std::string_view url) {
  if (!StartsWith(url, "ftp://")) return std::nullopt;
  std::string_view rest = url.substr(6);
  RestoreServer out;
  const size_t at = rest.find('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    const size_t colon = credentials.find(':');
    out.user = PercentDecode(credentials.substr(0, colon));
    if (colon != std::string_view::npos) out.password = PercentDecode(credentials.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  out.host = std::string(rest.substr(0, rest.find_first_of("/\\")));
  return out;
}

std::string BuildRestoreSrv(const RestoreServer& server) {
  if (server.host.empty()) return {};
  std::string url = "ftp://";
  if (!server.user.empty()) {
    url += PercentEncode(server.user);
    if (!server.password.empty()) url += ":" + PercentEncode(server.password);
    url += "@";
  }
  return url + server.host + "/Seq/";
}

// Shortens like ServerDestinationDisplay, but when the server is not an ftp address the fixed
// "010?" is shown, whatever the destination holds.
std::string RestoreDestForDisplay(std::string_view restoreSrv, std::string_view restoreDest) {
  if (!StartsWith(restoreSrv, "ftp://")) return "010?";
  if (restoreDest.empty() || StartsWith(restoreDest, "[")) return std::string(restoreDest);
  return restoreDest.size() > 3 ? std::string(restoreDest.substr(3)) : std::string();
}

std::vector<std::string> UriListItems(const std::string& uriList) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= uriList.size()) {
    size_t end = uriList.find('\n', start);
    if (end == std::string::npos) end = uriList.size();
    std::string line = uriList.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("file://", 0) == 0) {
      // file:///path or file://localhost/path: the local path.
      std::string rest = line.substr(7);
      if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
      if (rest.empty() || rest[0] != '/') continue;
      line = PercentDecode(rest);
    }
    items.push_back(line);
  }
  return items;
}

std::optional<std::vector<std::string>> DestinationsTemplateFolders(const std::string& xml) {
  // LoadXml gets a C string, which ends at the first zero byte, so text containing one is refused
  // instead of being read in part.
  if (xml.empty() || xml.size() > kMaxTemplateBytes || xml.find('\0') != std::string::npos) return std::nullopt;
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(xml.c_str())) return std::nullopt;
  const auto root = document.GetRootNode();
  if (!root || root->IsNull() || root->GetNodeName() != "Dests") return std::nullopt;
  const auto dests = root->SelectNodes("Dest");
  if (!dests) return std::nullopt;
  std::vector<std::string> folders;
  // Entries skipped below do not count towards the limit. Order and duplicates are kept, and a
  // template with no usable path gives no result rather than an empty list.
  for (size_t i = 0; i < dests->GetLength() && folders.size() < kMaxTemplateDestinations; ++i) {
    const auto dest = dests->GetItem(i);
    if (!dest || dest->IsNull()) continue;
    const std::string path = dest->GetAttribute("Path");
    if (path.empty() || path.size() > 1024 || HasControl(path, false)) continue;
    folders.push_back(path);
  }
  if (folders.empty()) return std::nullopt;
  return folders;
}

}  // namespace qvn::drop

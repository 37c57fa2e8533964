#include "nle/Avid/FileUrls.h"

#include "platform/paths/paths.h"

namespace nle::avid {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string PathToFileURL(std::string_view path) {
  std::string windows(path);
  if (!path.empty() && path.front() == '/') {
    // A local path: the share the station reaches it by, when it lies on one.
    if (auto unc = qvn::platform::UncPathOf(std::string(path))) windows = *unc;
  }
  std::string_view rest = windows;
  if (rest.size() >= 2 && (rest[0] == '\\' || rest[0] == '/') && (rest[1] == '\\' || rest[1] == '/'))
    rest.remove_prefix(2);  // \\server\share: the server is the URL's host
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + rest.size() * 3);
  for (char ch : rest) {
    const auto c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    if (Unreserved(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

int PathsToFileURLs(const std::vector<std::string>& paths, int count, std::vector<std::string>& urls) {
  if (count < 0 || static_cast<size_t>(count) > paths.size()) return -1;
  for (int i = 0; i < count; ++i) urls.push_back(PathToFileURL(paths[static_cast<size_t>(i)]));
  return 0;
}

}  // namespace nle::avid

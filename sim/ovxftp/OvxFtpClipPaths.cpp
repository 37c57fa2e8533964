/*
 * Maps a requested clip path to one of the stored paths, whether the request names a location, a
 * Louth id or a variable id. ParseSeqClipPath reduces differently spelled /Seq/ paths to one
 * normal form, and ResolveClipPath compares those forms after trying an exact match. Nothing is
 * kept between calls.
 */
#include "sim/ovxftp/OvxFtpClipPaths.h"

#include <algorithm>
#include <cctype>

namespace ovxftp {
namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Blanks of a padded id may arrive percent-encoded.
std::string Decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex sequence stays as it is: "A%20" becomes "A" and a blank, while
    // "A%2" is unchanged.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "name.ext" of a path below FOLDER: false for another folder or no extension.
bool SplitBelow(const std::string& path, const std::string& folder, std::string& name, std::string& ext) {
  // The folder compares without regard to case, and a path equal to the folder itself is refused.
  if (path.size() <= folder.size() || Upper(path.substr(0, folder.size())) != Upper(folder)) return false;
  const std::string rest = path.substr(folder.size());
  // The last dot separates the extension, so "a.b.mxf" gives "a.b" and "MXF".
  const size_t dot = rest.rfind('.');
  if (rest.find('/') != std::string::npos || dot == std::string::npos || dot == 0) return false;
  name = Decoded(rest.substr(0, dot));
  ext = Upper(rest.substr(dot + 1));
  return !ext.empty();
}

}  // namespace

std::optional<ClipFileName> ParseSeqClipPath(const std::string& path) {
  std::string name, ext;
  if (!SplitBelow(path, "/Seq/", name, ext)) return std::nullopt;
  size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
  // More than six digits must be refused here, because 6 - digits below is unsigned and would
  // wrap.
  if (digits == 0 || digits > 6 || digits >= name.size() || !std::isalpha(static_cast<unsigned char>(name[digits])))
    return std::nullopt;
  ClipFileName clip;
  // "/Seq/12a_AB12%20%20.mxf" gives location "000012A", extension "MXF" and louthId "AB12".
  clip.location = std::string(6 - digits, '0') + name.substr(0, digits) +
                  static_cast<char>(std::toupper(static_cast<unsigned char>(name[digits])));
  clip.extension = ext;
  const std::string tail = name.substr(digits + 1);
  if (!tail.empty()) {
    if (tail[0] != '_') return std::nullopt;
    // At most eight characters after the underscore form the id; further ones are ignored.
    clip.louthId = TrimBlanks(tail.substr(1, 8));
  }
  return clip;
}

std::string ResolveClipPath(const std::string& asked, const std::vector<std::string>& stored,
                            const std::map<std::string, std::string>& varIds) {
  if (std::find(stored.begin(), stored.end(), asked) != stored.end()) return asked;
  std::string name, ext;
  // Candidates must parse as /Seq/ paths and share the requested extension, so ext has to be set
  // before this runs. The first fit in stored order wins, and an empty string means none.
  auto match = [&](auto&& same) -> std::string {
    for (const std::string& path : stored) {
      const auto clip = ParseSeqClipPath(path);
      if (clip && clip->extension == ext && same(path, *clip)) return path;
    }
    return "";
  };
  if (const auto clip = ParseSeqClipPath(asked)) {
    ext = clip->extension;
    const std::string location = clip->location;
    return match([&](const std::string&, const ClipFileName& c) { return c.location == location; });
  }
  if (SplitBelow(asked, "/Id/Louth/", name, ext)) {
    const std::string id = TrimBlanks(name);
    // Clips without an id have an empty louthId, so an empty request would match them.
    if (id.empty()) return "";
    return match([&](const std::string&, const ClipFileName& c) { return c.louthId == id; });
  }
  if (SplitBelow(asked, "/Id/Var/", name, ext)) {
    const std::string id = TrimBlanks(name);
    if (id.empty()) return "";
    return match([&](const std::string& path, const ClipFileName& c) {
      // The variable id belongs to the clip, whichever of its parts was named.
      for (const auto& [p, v] : varIds) {
        const auto other = ParseSeqClipPath(p);
        // The id may be recorded for another part: with "X" held for /Seq/000012A.mxf, a request
        // for /Id/Var/X.wav finds a stored /Seq/12a.wav.
        if (v == id && other && other->location == c.location) return path.size() > 0;
      }
      return false;
    });
  }
  return "";
}

}  // namespace ovxftp

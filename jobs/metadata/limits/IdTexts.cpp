/*
 * Shapes texts for the clip id fields: ids of a fixed length, file stems that serve as clip name
 * or VarID, and the narrow or UTF-16 bytes of a VarID.
 */
#include "jobs/metadata/limits/IdTexts.h"

#include <cstdint>

#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"
#include "toolbox/text/Utf16.h"

namespace qvn::limits {

std::string PadOrCut(const std::string& text, size_t n) {
  std::string out = text.substr(0, n);
  out.resize(n, ' ');
  return out;
}

std::string SourceFileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Tested before the last dot is looked for, so "News.vrk.xml" gives "News" and not "News.vrk".
  static const std::string kSide = ".vrk.xml";
  if (name.size() >= kSide.size()) {
    std::string tail = name.substr(name.size() - kSide.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == kSide) return name.substr(0, name.size() - kSide.size());
  }
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

void SetVarIdText(VrkMXFClipInfo& clip, const std::string& utf8) {
  if (IsAscii(utf8)) {
    clip.SetVarId(reinterpret_cast<const uint8_t*>(utf8.data()), static_cast<int>(utf8.size()), false);
    return;
  }
  std::u16string wide = VrkTbx::Text::Utf8ToUtf16(utf8);
  // The wide form always has 15 units, cut or filled with zeros, which makes 30 bytes. The low
  // byte comes first: U+00E9 is stored as E9 00.
  wide.resize(15, u'\0');
  uint8_t bytes[30];
  for (size_t i = 0; i < 15; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  clip.SetVarId(bytes, 30, true);
}

}  // namespace qvn::limits

#pragma once

#include <string>

class VrkMXFClipInfo;

namespace qvn::limits {

// Space-padded or cut to n characters.
std::string PadOrCut(const std::string& text, size_t n);
// The file name of a path without a trailing ".vrk.xml", else without its
// last extension.
std::string SourceFileStem(const std::string& path);
bool IsAscii(const std::string& text);
// ASCII as ANSI bytes with its length; other text as 15 UTF-16 characters
// (zero-padded or cut), two little-endian bytes each, with the wide flag.
void SetVarIdText(VrkMXFClipInfo& clip, const std::string& utf8);

}  // namespace qvn::limits

// Reading a playlist back. The segments are the successive, non-overlapping
// matches of the pattern "#EXTINF:(\d+.\d{5}),\n(.+\.ts)" (ECMAScript: "." is
// any character but a line break), found element by element by hand so that
// a long line never reaches a backtracking regex engine.

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "zok/core/muxerutils/M3u8PlayList.h"

#include "platform/paths/below_root.h"

namespace zok {
namespace {

constexpr std::string_view kExtinf = "#EXTINF:";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// What ECMAScript's "." matches.
bool IsLineChar(char c) { return c != '\n' && c != '\r'; }

std::string LoadText(const std::string& path) {
  std::FILE* file = qvn::platform::FopenBelowRoot(path, "rb");
  if (file == nullptr) throw std::runtime_error("Failed to load playlist file");
  std::string text;
  char chunk[65536];
  bool failed = false;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    text.append(chunk, n);
    if (text.size() > kMaxM3u8PlayListBytes) {
      failed = true;
      break;
    }
    if (n < sizeof chunk) {
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (failed) throw std::runtime_error("Failed to load playlist file");
  // CR LF reads as LF; a lone CR stays.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The match starting at AT (which holds "#EXTINF:"): its duration text, URI
// and end, or false.
bool MatchAt(std::string_view text, size_t at, std::string_view& duration, std::string_view& uri, size_t& end) {
  const size_t q = at + kExtinf.size();
  // \d+ . \d{5} , \n : of the digit runs \d+ could take, at most one leaves
  // five digits and ",\n" after the one free character; greedy order finds it
  // from the longest.
  size_t run = 0;
  while (q + run < text.size() && IsDigit(text[q + run])) ++run;
  for (size_t k = run; k >= 1; --k) {
    const size_t free = q + k;
    const size_t comma = free + 6;
    if (comma + 1 >= text.size()) continue;
    if (!IsLineChar(text[free])) continue;
    bool digits = true;
    for (size_t i = free + 1; i < comma && digits; ++i) digits = IsDigit(text[i]);
    if (!digits || text[comma] != ',' || text[comma + 1] != '\n') continue;
    // (.+\.ts): the longest run of line characters, at least one before ".ts".
    const size_t u = comma + 2;
    size_t lineEnd = u;
    while (lineEnd < text.size() && IsLineChar(text[lineEnd])) ++lineEnd;
    const std::string_view line = text.substr(u, lineEnd - u);
    const size_t ts = line.rfind(".ts");
    if (ts == std::string_view::npos || ts == 0) return false;
    duration = text.substr(q, comma - q);
    uri = line.substr(0, ts + 3);
    end = u + ts + 3;
    return true;
  }
  return false;
}

}  // namespace

M3u8PlayListElements GetM3u8ElementsFromPlayListFile(const std::string& path) {
  const std::string loaded = LoadText(path);
  const std::string_view text = loaded;
  M3u8PlayListElements elements;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(kExtinf, from);
    if (at == std::string_view::npos) break;
    std::string_view duration, uri;
    size_t end = 0;
    if (!MatchAt(text, at, duration, uri, end)) {
      from = at + 1;
      continue;
    }
    elements.push_back(CreateM3u8PlayListElement(boost::lexical_cast<double>(duration), std::string(uri)));
    from = end;
  }
  return elements;
}

}  // namespace zok

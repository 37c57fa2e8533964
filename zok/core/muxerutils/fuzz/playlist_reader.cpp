// The playlist reader on any bytes: it never crashes, and on short inputs it
// finds exactly what the ECMAScript pattern it stands for finds.
#include <boost/lexical_cast.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "zok/core/muxerutils/M3u8PlayList.h"

namespace {

struct Found {
  std::vector<std::pair<double, std::string>> segments;
  // Set when a matched duration would not convert; the segments are then not compared.
  bool badNumber = false;
};

// The reference answer: CR LF folded to LF as the reader does it, then the library's regex over
// the result.
Found ByRegex(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text.push_back(bytes[i]);
  static const std::regex pattern("#EXTINF:(\\d+.\\d{5}),\\n(.+\\.ts)", std::regex::ECMAScript);
  Found found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    try {
      found.segments.emplace_back(boost::lexical_cast<double>((*it)[1].str()), (*it)[2].str());
    } catch (const boost::bad_lexical_cast&) {
      // The reader throws at its first bad number, so the search ends here too. "1x00000" is such
      // a text: the pattern takes it, the conversion does not.
      found.badNumber = true;
      break;
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Named by process id, so parallel fuzzing processes do not overwrite each other's input; each
  // run rewrites the same file.
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_playlist_" + std::to_string(::getpid()) + ".m3u8";
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Found ours;
  try {
    for (const auto& e : zok::GetM3u8ElementsFromPlayListFile(path)) ours.segments.emplace_back(e->GetDuration(), e->GetUri());
  } catch (const boost::bad_lexical_cast&) {
    // The throw comes before the loop gets a list, so no earlier segments are kept.
    ours.badNumber = true;
  }
  std::remove(path.c_str());
  // The library's engine recurses per character; keep it to short texts.
  if (size <= 512) {
    const Found theirs = ByRegex(bytes);
    // An abort is what the fuzzer records as a finding.
    if (theirs.badNumber != ours.badNumber) std::abort();
    if (!ours.badNumber && theirs.segments != ours.segments) std::abort();
  }
  return 0;
}

/*
 * Builds the paths of a clip's track files from one member's path by swapping name parts and
 * probing the candidates through the caller's existence test. FindMediaFiles tries track tokens
 * first and turns to numbered names when a video token was present but led to no file. Tracks are
 * probed in ascending order, and the first missing one ends the list.
 */
#include "vrkdatareader/opatom/OPAtomFiles.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>

#include "platform/paths/below_root.h"

namespace VrkDataReader {

namespace {

struct TokenGroup {
  const char* video;
  const char* audioPrefix;
  bool twoDigits;
};

// Two-digit forms precede one-digit forms so that "A12" is taken whole as track 12 before "A1"
// could match its first two characters.
constexpr std::array<TokenGroup, 4> kGroups{{{"V01", "A", true}, {"v01", "a", true}, {"V1", "A", false},
                                             {"v1", "a", false}}};

std::string AudioToken(const TokenGroup& g, int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, g.twoDigits ? "%s%02d" : "%s%d", g.audioPrefix, n);
  return buf;
}

}  // namespace

bool MemberFileExists(const std::string& sPath) {
  qvn::platform::InFileBelowRoot in(sPath, std::ios::binary);
  return in.good();
}

// FILES must be empty on entry, because existing entries end both searches before anything is
// probed.
bool FindTokenTrackFiles(const std::string& sPath, std::vector<std::string>& files, bool& bNoVideoToken,
                         const MemberExistsTest& exists) {
  const size_t slash = sPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : sPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? sPath : sPath.substr(slash + 1);
  bNoVideoToken = true;

  for (const TokenGroup& g : kGroups) {
    if (!files.empty()) break;
    const std::string video = g.video;
    // Searching the bare name keeps a token in a folder name from matching. The rightmost
    // occurrence is tried first, then those to its left.
    size_t at = name.rfind(video);
    while (at != std::string::npos) {
      bNoVideoToken = false;
      for (int n = 1; n <= 16; ++n) {
        std::string candidate = name;
        candidate.replace(at, video.size(), AudioToken(g, n));
        if (!exists(folder + candidate)) break;
        files.push_back(folder + candidate);
      }
      // Stopping at position 0 matters: at - 1 would wrap around and restart the search from the
      // end of the name.
      if (!files.empty() || at == 0) break;
      at = name.rfind(video, at - 1);
    }
  }
  // True even with no files found, which lets the caller go on to the numbered names.
  if (!bNoVideoToken) return true;

  for (const TokenGroup& g : kGroups) {
    if (!files.empty()) break;
    for (int n = 1; n <= 16; ++n) {
      const std::string token = AudioToken(g, n);
      const size_t at = name.rfind(token);
      if (at == std::string::npos) continue;
      // The given file is itself an audio member, so the list starts there: A03 yields A03, A04
      // and so on, without A01 or A02.
      files.push_back(sPath);
      for (int m = n + 1; m <= 16; ++m) {
        std::string candidate = name;
        candidate.replace(at, token.size(), AudioToken(g, m));
        if (!exists(folder + candidate)) break;
        files.push_back(folder + candidate);
      }
      break;
    }
  }
  return !files.empty();
}

void FindNumberedTrackFiles(const std::string& sPath, char cLetter, uint32_t nOffset,
                            std::vector<std::string>& files, const MemberExistsTest& exists) {
  static const std::regex pattern(R"(.*V01([A-Z0-9]{5,8})\.mxf)");
  std::smatch m;
  if (!std::regex_match(sPath, m, pattern)) return;
  // Digits beyond hexadecimal end the number, as a hexadecimal read would.
  const std::string digits = m[1].str();
  uint64_t clip = 0;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else break;
    clip = clip * 16 + static_cast<uint64_t>(v);
  }
  // Wraps to 32 bits. With offset 0, "clipV0100A3F.mxf" gives 0xA3F and the candidates
  // "clipA01A40.mxf", "clipA02A41.mxf"; leading zeros are dropped.
  clip = (clip + nOffset) & 0xFFFFFFFFu;
  const std::string stem = sPath.substr(0, static_cast<size_t>(m.position(1)) - 3);
  for (uint32_t k = 1; k < 1000; ++k) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "%c%02u%X.mxf", cLetter, k, static_cast<uint32_t>(clip + k));
    const std::string candidate = stem + tail;
    if (!exists(candidate)) break;
    files.push_back(candidate);
  }
}

void FindNumberedAudioFiles(const std::string& sPath, std::vector<std::string>& files,
                            const MemberExistsTest& exists) {
  FindNumberedTrackFiles(sPath, 'A', 0, files, exists);
}

bool FindNumberedDataFile(const std::string& sPath, uint32_t nOffset, std::string& sOut,
                          const MemberExistsTest& exists) {
  std::vector<std::string> found;
  FindNumberedTrackFiles(sPath, 'D', nOffset, found, exists);
  if (found.empty()) return false;
  sOut = found.front();
  return true;
}

int FindMediaFiles(const std::string& sPath, std::vector<std::string>& files) {
  files.clear();
  bool noVideo = true;
  // A result of 0 differs from -1: the name had a video token, but neither naming scheme found a
  // file.
  if (!FindTokenTrackFiles(sPath, files, noVideo, MemberFileExists)) return -1;
  if (files.empty()) FindNumberedAudioFiles(sPath, files, MemberFileExists);
  return static_cast<int>(files.size());
}

int FindMediaFiles(const char* pszPath, std::vector<std::string>& files) {
  return FindMediaFiles(std::string(pszPath ? pszPath : ""), files);
}

}  // namespace VrkDataReader

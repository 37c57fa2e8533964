/*
 * Reads one argument text in separate passes: exact flags as tokens, the WAV path by a search in
 * the raw text, layout groups through CAudioLayoutSuffixes and valued options through the table
 * ParseOptionText fills. ReadAudioOpenOptions runs them in turn and stops early at a bad WAV path.
 * FitLayoutGroups needs the channel count as well, so it is a separate step on the parsed groups.
 * ParseLegacyAudioMap works alone on its own text; the functions share no state.
 */
#include "plugins/sources/framework/AudioOpenOptions.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths/paths.h"
#include "plugins/sources/framework/SourceOptions.h"

namespace {

// Runs of separators give no empty tokens: "a; b" yields "a" and "b".
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == ';') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// The path after "--WAVFile" at AT (past the word and its blanks).
bool WavPath(const std::string& text, size_t at, std::string& path) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return false;
  if (text[at] == '"') {
    const size_t end = text.find('"', at + 1);
    if (end == std::string::npos) return false;
    path = text.substr(at + 1, end - at - 1);
  } else {
    const size_t end = text.find(' ', at);
    path = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // An empty quoted path ("") counts as missing.
  return !path.empty();
}

// A group word matches on all its characters but the last.
bool WordAt(const std::string& text, size_t at, const char* word) {
  const size_t n = std::strlen(word) - 1;
  // compare throws when at is past the end of text, so callers keep at no greater than
  // text.size(); at the very end it simply does not match.
  return text.compare(at, n, word, n) == 0;
}

// "_" and one or two characters (digits or "m"); the value, -1 for "m".
bool Channel(const std::string& text, size_t& at, int& value) {
  if (at >= text.size() || text[at] != '_') return false;
  size_t end = at + 1;
  if (end < text.size() && text[end] == 'm') {
    value = -1;
    at = end + 1;
    return true;
  }
  while (end < text.size() && end < at + 3 && text[end] >= '0' && text[end] <= '9') ++end;
  // at moves only on success. Of "_123" the value is 12 and at stops on the "3", where the next
  // call finds no '_' and fails.
  if (end == at + 1) return false;
  value = std::atoi(text.substr(at + 1, end - at - 1).c_str());
  at = end;
  return true;
}

}  // namespace

// out is reset first, so nothing survives from an earlier call. On false it is only partly filled:
// the two token flags are set, but groups, selection and file type are still defaults.
bool ReadAudioOpenOptions(const char* path, const char* args, CAudioOpenOptions& out, std::string& error) {
  out = CAudioOpenOptions();
  out.mediaPath = path != nullptr ? path : "";
  const std::string text = args != nullptr ? args : "";
  for (const std::string& token : Tokens(text)) {
    if (token == "--audio_select=multitrack") out.multitrack = true;
    if (token == "--0BasedTC") out.zeroBasedTc = true;
  }
  if (const size_t wav = text.find("--WAVFile"); wav != std::string::npos) {
    const size_t after = wav + std::strlen("--WAVFile");
    // The exact token: followed by a blank or the end.
    if (after >= text.size() || text[after] == ' ' || text[after] == ';') {
      std::string wavPath;
      if (!WavPath(text, after, wavPath)) {
        error = "--WAVFile without a path";
        return false;
      }
      try {
        out.mediaPath = qvn::platform::MapRequestPath(wavPath).string();
      } catch (const std::exception& e) {
        error = std::string("--WAVFile path refused: ") + e.what();
        return false;
      }
    }
  }
  CAudioLayoutSuffixes layout;
  out.groups = layout.Parse(args);
  SourceOptionTable table;
  ParseOptionText(args, &table);
  out.forceLegacy = table.count("--forcelegacy") != 0;
  if (auto it = table.find("--audio_select"); it != table.end()) {
    out.hasSelection = true;
    out.selection = it->second;
  }
  if (auto it = table.find("--filetype"); it != table.end())
    out.fileType = qvn::media::MediaFileOf(std::atoi(it->second.c_str()));
  // Comes after "--filetype" so that 80 wins over it; another value leaves the type as it is.
  if (auto it = table.find("--tce"); it != table.end() && std::atoi(it->second.c_str()) == 80)
    out.fileType = qvn::media::MediaFile::kHdXdcam;
  return true;
}

void FitLayoutGroups(AudioLayoutGroups& groups, unsigned channelCount) {
  for (CAudioLayout::Group& g : groups) {
    for (size_t i = 0; i < g.channels.size() && i < g.channelCount; ++i) {
      if (g.channels[i] < channelCount) continue;
      g.kind = CAudioLayout::kStereo;
      // From the third channel on, the first two have already passed the test and can be kept:
      // channels 0 to 5 against a count of 4 fail at 4 and leave stereo 0, 1.
      if (i < 2) {
        g.channelCount = 0;
        g.channels.clear();
      } else {
        g.channelCount = 2;
        g.channels.resize(2);
      }
      break;
    }
  }
}

// Entries that no group sets keep the caller's values, so map must be filled beforehand; true may
// also mean that no group was read.
bool ParseLegacyAudioMap(const std::string& options, int map[16]) {
  const size_t dash = options.find('-');
  if (dash == std::string::npos || options.compare(dash, 7, "--audio") != 0) return false;
  size_t at = dash + 7;
  for (;;) {
    int count = 0;
    if (WordAt(options, at, "_stereo")) {
      count = 2;
      at += std::strlen("_stereo") - 1;
    } else if (WordAt(options, at, "_audio51")) {
      count = 6;
      at += std::strlen("_audio51") - 1;
    } else {
      break;
    }
    // The word's last character is skipped whatever it is.
    if (at < options.size()) ++at;
    // Values are staged here so that a group cut short changes nothing:
    // "--audio_stereo_2_m_audio51_0" leaves 2 and -1 in the first two entries.
    int values[6];
    size_t read = at;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) ok = Channel(options, read, values[i]);
    if (!ok) break;
    for (int i = 0; i < count; ++i) map[i] = values[i];
    at = read;
  }
  return true;
}

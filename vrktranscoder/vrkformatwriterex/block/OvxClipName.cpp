/*
 * Splits a server target into servers, folder and a clip file name of fixed layout, and puts a
 * frame's video samples in order. ParseOvxTarget removes the prefix and extension and leaves the
 * rest to BuildOvxClipName. The settings are both input and output: the ids and the name chosen
 * here are written back, so clip metadata made from them later agrees with the file name.
 */
#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"

#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "toolbox/log/CodePage.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kIdLength = 8;
constexpr std::size_t kTextLength = 24;
constexpr const char* kIdentifierSet = "[]0123456789ABCDEF?";

// Pads with spaces or cuts, counting bytes: "AB" fitted to 8 gets six spaces.
std::string Fit(std::string text, std::size_t n) {
  text.resize(n, ' ');
  return text;
}

// Control bytes must never reach an FTP command and the file-name specials
// are not allowed on the servers: every part of the name is cleaned alike.
std::string CleanNamePart(std::string text) {
  for (char& c : text) {
    // Bytes of 0x80 and above would be negative in a signed char and be taken for control bytes.
    // Each replacement is one byte for one, so the fixed widths hold.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
  }
  return text;
}

std::string NewId(const OvxIdSource& ids) {
  if (ids) return ids();
  // Shared by all calls in the process that pass no id source of their own.
  static VrkMXFIdGen generator;
  char id[16] = {};
  if (generator.GenerateId(id) != 0) return {};
  return id;
}

}  // namespace

void StripClpExtension(std::string& text) {
  // A text that is just ".CLP" stays as it is, and the comparison is case-sensitive.
  if (text.size() > 4 && text.compare(text.size() - 4, 4, ".CLP") == 0) text.resize(text.size() - 4);
}

bool BuildOvxClipName(OvxTargetParts& parts, const std::string& text, VrkWriterSettings& settings,
                      const OvxIdSource& ids) {
  const std::size_t last = text.find_last_of("/\\");
  if (last == std::string::npos) return false;
  const std::string name = text.substr(last + 1);
  const std::string head = text.substr(0, last + 1);
  // The head ends with a separator, so one is always found. "h1*h2/clips/" gives the servers
  // "h1*h2" and the folder "/clips/"; "h1/" gives the folder "/".
  const std::size_t first = head.find_first_of("/\\");
  parts.servers = head.substr(0, first);
  parts.folder = head.substr(first);

  std::string identifier, rest;
  if (!name.empty()) {
    const std::size_t u = name.find('_');
    if (u == std::string::npos) {
      identifier = name;
    } else {
      const std::string p = name.substr(0, u);
      // A prefix with other characters is no identifier, so "My_clip" becomes clip text as a
      // whole.
      if (p.find_first_not_of(kIdentifierSet) != std::string::npos) {
        rest = name;
      } else {
        identifier = p;
        rest = name.substr(u + 1);
        // After the identifier, a complete name has 8 + 1 + 24 = 33 characters with '_' at index
        // 8. It is kept as given, and its id and text replace those in the settings.
        if (rest.size() == 9 + kTextLength && rest[8] == '_') {
          settings.umId = rest.substr(0, kIdLength);
          settings.clipName = rest.substr(9, kTextLength);
          parts.clipFile = CleanNamePart(name) + ".CLP";
          return true;
        }
      }
    }
  }

  // A given identifier is cleaned like the other parts; one made here holds
  // only digits and the camera letter (or '?', the servers' unknown camera).
  if (!identifier.empty()) identifier = CleanNamePart(identifier);
  if (identifier.empty()) {
    std::uint32_t n = settings.clipNumber;
    if (n < 10 || n > 999) n = 111;
    // The last two digits must be at least 10: 205 becomes 210, while 5 has already become 111
    // above.
    if (n % 100 < 10) n = n - n % 100 + 10;
    settings.clipNumber = n;
    char camera = settings.camera.empty() ? '?' : settings.camera[0];
    if (camera < 'A' || camera > 'F') {
      camera = '?';
      if (!settings.camera.empty()) settings.camera[0] = '?';
    }
    char buffer[16];
    // Clip number 210 with camera B gives "000210B".
    std::snprintf(buffer, sizeof buffer, "%06u%c", n, camera);
    identifier = buffer;
  }
  std::string file = identifier + "_";

  // The file takes the id of its own half of the pair. InitVrkMetadata of the FTP writer stores
  // the other one as the partner.
  if (settings.fillKeyType == 1 && !settings.fillKeyIdA.empty()) {
    settings.umId = settings.fillKeyIdA;
  } else if (settings.fillKeyType == 2 && !settings.fillKeyIdB.empty()) {
    settings.umId = settings.fillKeyIdB;
  } else if (settings.umId.empty()) {
    settings.umId = NewId(ids);
  }
  settings.umId = Fit(settings.umId, kIdLength);
  file += CleanNamePart(settings.umId) + "_";

  std::string shown;
  // A name in the settings wins over the text in the target.
  if (!settings.clipName.empty()) {
    shown = settings.clipName;
  } else {
    settings.clipName = rest;
    shown = rest;
  }
  // Cutting and cleaning work on bytes and could split a longer character, so a fixed word stands
  // in the file name while the settings keep the real one.
  shown = IsAsciiString(shown) ? CleanNamePart(shown) : std::string("UnicodeFileName");
  parts.clipFile = file + Fit(shown, kTextLength) + ".CLP";
  return true;
}

int ParseOvxTarget(OvxTargetParts& parts, const std::string& target, VrkWriterSettings& settings,
                   const OvxIdSource& ids) {
  if (target.compare(0, 6, "ftp://") != 0) return -1;
  std::string text = target.substr(6);
  StripClpExtension(text);
  return BuildOvxClipName(parts, text, settings, ids) ? 0 : -2;
}

VideoSampleList SortVideoSamples(const VideoSampleList& samples) {
  auto firstChannel = [](const std::shared_ptr<const zok::IVideoSample>& s) -> std::int64_t {
    auto info = s->GetChannelInfo();
    // Samples without channels sort before channel 0.
    if (!info) return -1;
    const auto channels = info->GetChannels();
    return channels.empty() ? -1 : channels.front();
  };
  // Sorts a copy, so the caller's list keeps its order.
  VideoSampleList sorted = samples;
  std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    const std::int64_t sa = a->GetTimeLimits().start, sb = b->GetTimeLimits().start;
    if (sa != sb) return sa < sb;
    const std::uint32_t pa = zok::GetSslmNumber(a), pb = zok::GetSslmNumber(b);
    if (pa != pb) return pa < pb;
    return firstChannel(a) < firstChannel(b);
  });
  return sorted;
}

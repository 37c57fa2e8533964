/*
 * Turns the item lines of a playlist into handler calls, one line at a time. The loop takes a
 * line's first token, the version's keyword chain asks the older versions first, and the matched
 * read method pulls its fields from the shared stream. The handler is called only when the fields
 * were read without failure, and the chain then tests the stream to decide whether to go on. The
 * video system, the last clip indexes and the output mask carry over between lines, so line order
 * matters.
 */
#include "mmemixer/editreaders/PlstParsers.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaRegistry.h"
#include "mmemixer/editreaders/PlstFileParser.h"

using qvn::media::Dll;
using qvn::media::EffectFileName;
using qvn::media::EffectModule;
using qvn::media::EffectStem;
using qvn::media::kAudioSource;
using qvn::media::kBitmapSource;
using qvn::media::kColorSource;
using qvn::media::kMpegSource;

namespace {

// The answer of a matched keyword: a field that could not be read stops reading.
int Matched(const std::istream& is) { return is.fail() ? -1 : 1; }

// A token; in double quotes it may hold spaces and line ends.
std::string ReadTextField(std::istream& is) {
  std::string text;
  if (!(is >> text)) return text;
  if (text.front() == '"') {
    char last = text.back();
    // The token read cut a quoted text at its first space, so the rest is taken character by
    // character up to the closing quote, spaces included.
    while (last != '"') {
      const int c = is.get();
      if (c == std::char_traits<char>::eof()) {
        // An open quote runs to the end of the file; the field itself was read.
        is.clear(std::ios::eofbit);
        break;
      }
      last = static_cast<char>(c);
      text += last;
    }
  }
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

// The rest of the line, trimmed; the line end stays in the stream.
std::string ReadRestField(std::istream& is) {
  std::string text;
  if (is.fail()) return text;
  // The line end is only peeked at: NextLineToken drops everything up to the next line end, so
  // taking it here would lose the following line.
  for (int c = is.peek(); c != std::char_traits<char>::eof() && c != '\n'; c = is.peek()) {
    text += static_cast<char>(is.get());
  }
  // When the field before ended at the end of the file, the peek sets the fail bit too. Keeping
  // the end bit alone stops a missing last text from counting as unreadable.
  if (is.eof()) is.clear(std::ios::eofbit);
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

// A failed stream stays failed and later reads give 0, so callers read a whole run of fields and
// test the stream once at the end.
template <typename T>
T ReadNumber(std::istream& is) {
  T value{};
  is >> value;
  return value;
}

CTimeCode ReadHmsf(std::istream& is, int nVideoSystem) {
  int h = 0, m = 0, s = 0, f = 0;
  is >> h >> m >> s >> f;
  if (is.fail()) return CTimeCode();
  return CTimeCode(h, m, s, f, false, VrkTbx::ClampVideoSystem(nVideoSystem), -1);
}

CTimeCode ReadFields(std::istream& is, int nVideoSystem) {
  const int fields = ReadNumber<int>(is);
  if (is.fail()) return CTimeCode();
  return CTimeCode(static_cast<unsigned>(fields), VrkTbx::ClampVideoSystem(nVideoSystem), -1);
}

bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Next-line token: the rest of the current line is dropped, then the next
// keyword is read (blank lines passed over); empty at the end of the stream.
std::string NextLineToken(std::istream& is) {
  // Also steps off the header line on the first call, and skips surplus fields at the end of an
  // item line.
  is.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  std::string token;
  if (!is.eof()) is >> token;
  return token;
}

}  // namespace

// The line's layout grows with the version: 1 has a bare path, 2 allows quotes around it, and both
// take the source plug-in from the keyword; from 3 on the source is a field ahead of the path.
int CPlstBaseParser::ReadVideo(std::istream& is, const std::string& sKeyword) {
  std::string source, media;
  const int v = Version();
  if (v == 1) {
    is >> media;
    source = Dll(sKeyword == "COLOR" ? kColorSource : kMpegSource);
  } else if (v == 2) {
    media = ReadTextField(is);
    source = Dll(sKeyword == "COLOR" ? kColorSource : sKeyword == "BITMAP" ? kBitmapSource : kMpegSource);
  } else {
    source = ReadTextField(is);
    media = ReadTextField(is);
  }
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  // Versions 1 and 2 have no SYSTEM keyword, so 3 is fixed for them; later ones use the last
  // SYSTEM line read.
  const int tcSystem = v <= 2 ? 3 : videoSystem;
  // Up to version 6 a timecode is four numbers, hours to frames; from 7 on it is one count of
  // fields. Taking the wrong form would shift the fields that follow.
  const CTimeCode tcIn = v <= 6 ? ReadHmsf(is, tcSystem) : ReadFields(is, tcSystem);
  const CTimeCode tcDuration = v <= 6 ? ReadHmsf(is, tcSystem) : ReadFields(is, tcSystem);
  const int playMode = ReadNumber<int>(is);
  const int fieldParam = v >= 13 ? ReadNumber<unsigned short>(is) : 0;
  if (is.fail()) return 0;
  const int id = handler->AddVideo(0, media.c_str(), source.c_str(), in, duration, &tcIn, &tcDuration, playMode,
                                   fieldParam, 0);
  // VIDEO_CLIP_FX, the only user of this index, exists from version 6 on.
  if (v >= 6) lastVideoId = id;
  return id;
}

int CPlstBaseParser::ReadAudio(std::istream& is, const std::string&) {
  const int v = Version();
  std::string source = Dll(kAudioSource), media;
  int track = 0, channelParam = 0;
  double in = 0, duration = 0, sourceIn = 0, sourceDuration = 0;
  if (v == 1) {
    is >> media;
    in = ReadNumber<double>(is);
    // Version 1 puts the source start before the duration and has no source duration, so that is
    // derived: 5000 ms gives 5 s.
    sourceIn = ReadNumber<double>(is);
    duration = ReadNumber<double>(is);
    sourceDuration = duration / 1000;
    track = media.find(".wav") != std::string::npos ? 3 : 0;
  } else {
    if (v >= 9) track = ReadNumber<int>(is);
    if (v >= 3) source = ReadTextField(is);
    media = ReadTextField(is);
    in = ReadNumber<double>(is);
    duration = ReadNumber<double>(is);
    sourceIn = ReadNumber<double>(is);
    sourceDuration = ReadNumber<double>(is);
    if (v <= 8) ReadNumber<int>(is);
    if (v >= 5) channelParam = ReadNumber<int>(is);
    // The line names no track before version 9. Version 2 goes by a lower-case .wav in the path,
    // versions 3 to 8 by the source plug-in's name in any case; a match gives track 3, else 0.
    if (v == 2) track = media.find(".wav") != std::string::npos ? 3 : 0;
    else if (v <= 8)
      track = EqualsNoCase(source, Dll(kAudioSource).c_str()) ? 3 : 0;
  }
  if (is.fail()) return 0;
  lastAudioId = handler->AddAudio(track, media.c_str(), source.c_str(), in, duration, sourceIn, sourceDuration,
                                  channelParam, 0);
  m_bHaveAudio = true;
  if (v == 8) {
    lastAudioMixerTimeIn = in;
    lastAudioTrack = track;
  }
  // These versions have no AUDIO_CLIP_FX keyword, so the clip gets a channel-matrix effect with an
  // empty configuration over its whole length.
  if (v >= 2 && v <= 7) handler->AddAudioClipFx(lastAudioId, EffectFileName(EffectModule::kChanMatrix), 0.0, duration, 0,
                                                  "<config></config>");
  return lastAudioId;
}

// A gap is added as a clip with no media on track 0, its source length in seconds: 1500 ms gives
// 1.5. It becomes the last audio, so a following AUDIO_EFFECT goes to it.
int CPlstBaseParser::ReadBlank(std::istream& is, const std::string&) {
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  if (is.fail()) return 0;
  lastAudioId = handler->AddAudio(0, "", "", in, duration, 0.0, duration / 1000, 0, 0);
  m_bHaveAudio = true;
  return lastAudioId;
}

int CPlstBaseParser::ReadAudioEffect(std::istream& is, const std::string&) {
  const double start = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  const int dbStart = ReadNumber<int>(is);
  const int dbStop = ReadNumber<int>(is);
  const int scope = Version() >= 4 ? ReadNumber<int>(is) : 0;
  // An effect before the first AUDIO or BLANK line has no clip to go to and is dropped, yet
  // reading goes on.
  if (is.fail() || !m_bHaveAudio) return 0;
  // A negative scope flips the index to mean whole tracks: last audio 7 is passed as -7.
  return handler->AddAudioEffect(scope < 0 ? -lastAudioId : lastAudioId, start, duration, dbStart, dbStop);
}

void CPlstBaseParser::ReadSystem(std::istream& is, const std::string&) {
  const int value = ReadNumber<int>(is);
  if (is.fail()) return;
  videoSystem = value;
  handler->SetVideoSystem(value);
}

int CPlstBaseParser::ReadVideoEffect(std::istream& is, const std::string&) {
  // The named effect is read and ignored; the line always becomes a kXBlend transition.
  ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  if (is.fail()) return 0;
  return handler->AddVideoTransitionFx(EffectFileName(EffectModule::kXBlend), in, duration, "");
}

int CPlstBaseParser::ReadVideoFx(std::istream& is, const std::string&) {
  const std::string fx = ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  if (Version() >= 9) ReadNumber<int>(is);
  std::string config = ReadRestField(is);
  if (is.fail()) return 0;
  const int appMode = handler->GetAppMode();
  // The mode goes in just before the first closing config tag, so it becomes the last element
  // inside the configuration; a text without that tag, or a mode of -1, passes unchanged.
  const auto end = config.find("</config>");
  if (appMode != -1 && end != std::string::npos) {
    config.insert(end, "<app_mode>" + std::to_string(appMode) + "</app_mode>");
  }
  return handler->AddVideoFx(fx.c_str(), in, duration, 0, config.c_str());
}

int CPlstBaseParser::ReadVideoTransitionFx(std::istream& is, const std::string&) {
  const std::string fx = ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  const std::string config = ReadRestField(is);
  if (is.fail()) return 0;
  return handler->AddVideoTransitionFx(fx.c_str(), in, duration, config.c_str());
}

int CPlstBaseParser::ReadVideoClipFx(std::istream& is, const std::string&) {
  const std::string fx = ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  if (Version() >= 9) ReadNumber<int>(is);
  const std::string config = ReadRestField(is);
  if (is.fail()) return 0;
  return handler->AddVideoClipFx(lastVideoId, fx.c_str(), in, duration, 0, config.c_str());
}

int CPlstBaseParser::ReadEvent(std::istream& is, const std::string&) {
  std::string name;
  is >> name;
  const double time = ReadNumber<double>(is);
  const std::string parameters = ReadRestField(is);
  if (is.fail()) return 0;
  return handler->AddMixerEvent(name.c_str(), time, parameters.c_str());
}

int CPlstBaseParser::ReadAudioClipFx(std::istream& is, const std::string&) {
  const std::string fx = ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  const int selector = ReadNumber<int>(is);
  const std::string config = ReadRestField(is);
  if (is.fail() || !m_bHaveAudio) return 0;
  if (Version() == 8 && selector < 0) {
    int result = 0;
    // A negative selector sends the effect to the other tracks of 0 to 3: a clip on track 3
    // reaches 0, 1 and 2. Clip effects count from the clip's start but track effects from mixer
    // time, so a clip at 2000 with an effect at 500 gives 2500.
    for (int track = 0; track < 4; ++track) {
      if (track == lastAudioTrack) continue;
      result = handler->AddAudioTrackFx(track, fx.c_str(), lastAudioMixerTimeIn + in, duration, 0, config.c_str());
    }
    return result;
  }
  if (Version() >= 12 && fx.find(EffectStem(EffectModule::kChanMatrix)) != std::string::npos) {
    // Bits add up over the lines: outputs 0 and 1 give 3, and a later line with output 4 makes it
    // 19.
    outputMask = static_cast<int>(static_cast<uint32_t>(outputMask) | ParseChanMatrixConfig(config));
  }
  return handler->AddAudioClipFx(lastAudioId, fx.c_str(), in, duration, 0, config.c_str());
}

void CPlstBaseParser::ReadVideoRatio(std::istream& is, const std::string&) {
  const int ratio = ReadNumber<int>(is);
  if (!is.fail()) handler->SetVideoAspectRatio(ratio);
}

int CPlstBaseParser::ReadAudioTrackFx(std::istream& is, const std::string&) {
  const int track = ReadNumber<int>(is);
  const std::string fx = ReadTextField(is);
  const double in = ReadNumber<double>(is);
  const double duration = ReadNumber<double>(is);
  ReadNumber<int>(is);
  const std::string config = ReadRestField(is);
  if (is.fail()) return 0;
  return handler->AddAudioTrackFx(track, fx.c_str(), in, duration, 0, config.c_str());
}

void CPlstBaseParser::ReadInitialTC(std::istream& is, const std::string&) {
  const uint32_t value = ReadNumber<uint32_t>(is);
  if (!is.fail()) handler->SetInitialTC(static_cast<int>(value));
}

void CPlstBaseParser::ReadAudioType(std::istream& is, const std::string&) {
  std::vector<int> types;
  if (Version() <= 11) {
    const uint32_t layout = ReadNumber<uint32_t>(is);
    // Up to version 11 a layout number stands for a fixed list: 0 four stereo pairs, 1 a 5.1 group
    // and two pairs, 2 a pair and a 5.1 group. Any other number passes an empty list.
    if (layout == 0) types = {0, 0, 0, 0};
    else if (layout == 1) types = {1, 0, 0};
    else if (layout == 2) types = {0, 1};
  } else {
    const int count = ReadNumber<int>(is);
    // Testing the stream in the loop ends it at the first unreadable entry, however large the
    // count; the partial list is then not passed on.
    for (int i = 0; i < count && !is.fail(); ++i) types.push_back(static_cast<int>(ReadNumber<uint32_t>(is)));
  }
  if (!is.fail()) handler->SetAudioType(&types);
}

void CPlstBaseParser::ReadAudioConversionID(std::istream& is, const std::string&) {
  const uint32_t value = ReadNumber<uint32_t>(is);
  if (!is.fail()) handler->SetAudioConversionID(static_cast<int>(value));
}

void CPlstBaseParser::ReadVideoResolution(std::istream& is, const std::string&) {
  const uint32_t value = ReadNumber<uint32_t>(is);
  if (!is.fail()) handler->SetVideoResolution(static_cast<int>(value));
}

void CPlstParserType1::Parse(std::istream& is) {
  if (!handler) return;
  int result = 0;
  for (std::string token = NextLineToken(is); !token.empty() && result != -1; token = NextLineToken(is)) {
    result = ParseLine(is, token);
  }
}

int CPlstParserType1::ParseLine(std::istream& is, const std::string& k) {
  if (k == "PLAYLIST_END") return -1;
  // The comma runs the read first, then the stream test; the read's own result is dropped, so an
  // element the handler refused does not stop the reading.
  if (k == "VIDEO" || k == "COLOR") return ReadVideo(is, k), Matched(is);
  if (k == "AUDIO") return ReadAudio(is, k), Matched(is);
  if (k == "AUDIO_EFFECT") return ReadAudioEffect(is, k), Matched(is);
  return 0;
}

int CPlstParserType2::ParseLine(std::istream& is, const std::string& k) {
  // A nonzero answer from the older reader, 1 or -1, is final; only 0 goes on to the new keywords.
  if (const int r = CPlstParserType1::ParseLine(is, k)) return r;
  if (k == "BITMAP") return ReadVideo(is, k), Matched(is);
  if (k == "BLANK") return ReadBlank(is, k), Matched(is);
  return 0;
}

int CPlstParserType3::ParseLine(std::istream& is, const std::string& k) {
  // Calls version 1 directly, past version 2, which is what drops BITMAP and BLANK here and in
  // later versions.
  if (const int r = CPlstParserType1::ParseLine(is, k)) return r;
  if (k == "SYSTEM") return ReadSystem(is, k), Matched(is);
  if (k == "VIDEO_EFFECT") return ReadVideoEffect(is, k), Matched(is);
  return 0;
}

int CPlstParserType6::ParseLine(std::istream& is, const std::string& k) {
  // Versions 4 and 5 add no keywords and use version 3's chain; their number alone changes the
  // field layouts, such as the scope of AUDIO_EFFECT.
  if (const int r = CPlstParserType3::ParseLine(is, k)) return r;
  if (k == "VIDEO_FX") return ReadVideoFx(is, k), Matched(is);
  if (k == "VIDEO_TRANSITION_FX") return ReadVideoTransitionFx(is, k), Matched(is);
  if (k == "VIDEO_CLIP_FX") return ReadVideoClipFx(is, k), Matched(is);
  return 0;
}

int CPlstParserType7::ParseLine(std::istream& is, const std::string& k) {
  if (const int r = CPlstParserType6::ParseLine(is, k)) return r;
  if (k == "EVENT") return ReadEvent(is, k), Matched(is);
  return 0;
}

int CPlstParserType8::ParseLine(std::istream& is, const std::string& k) {
  if (const int r = CPlstParserType7::ParseLine(is, k)) return r;
  if (k == "AUDIO_CLIP_FX") return ReadAudioClipFx(is, k), Matched(is);
  if (k == "VIDEO_RATIO") return ReadVideoRatio(is, k), Matched(is);
  return 0;
}

int CPlstParserType9::ParseLine(std::istream& is, const std::string& k) {
  if (const int r = CPlstParserType8::ParseLine(is, k)) return r;
  if (k == "AUDIO_TRACK_FX") return ReadAudioTrackFx(is, k), Matched(is);
  return 0;
}

int CPlstParserType10::ParseLine(std::istream& is, const std::string& k) {
  if (const int r = CPlstParserType9::ParseLine(is, k)) return r;
  if (k == "INITIAL_TC") return ReadInitialTC(is, k), Matched(is);
  if (k == "AUDIO_TYPE") return ReadAudioType(is, k), Matched(is);
  if (k == "AUDIO_CONVERIONS_ID") return ReadAudioConversionID(is, k), Matched(is);
  return 0;
}

int CPlstParserType11::ParseLine(std::istream& is, const std::string& k) {
  if (const int r = CPlstParserType10::ParseLine(is, k)) return r;
  if (k == "VIDEO_RESOLUTION") return ReadVideoResolution(is, k), Matched(is);
  return 0;
}

std::unique_ptr<CPlstBaseParser> CreatePlstParser(int nVersion, IEditHandler* pHandler) {
  switch (nVersion) {
    case 1: return std::make_unique<CPlstParserType1>(pHandler);
    case 2: return std::make_unique<CPlstParserType2>(pHandler);
    case 3: return std::make_unique<CPlstParserType3>(pHandler);
    case 4: return std::make_unique<CPlstParserType4>(pHandler);
    case 5: return std::make_unique<CPlstParserType5>(pHandler);
    case 6: return std::make_unique<CPlstParserType6>(pHandler);
    case 7: return std::make_unique<CPlstParserType7>(pHandler);
    case 8: return std::make_unique<CPlstParserType8>(pHandler);
    case 9: return std::make_unique<CPlstParserType9>(pHandler);
    case 10: return std::make_unique<CPlstParserType10>(pHandler);
    case 11: return std::make_unique<CPlstParserType11>(pHandler);
    case 12: return std::make_unique<CPlstParserType12>(pHandler);
    case 13: return std::make_unique<CPlstParserType13>(pHandler);
    // With null, as for version 0 or 14, CPlstFileParser::Parse returns without a handler call.
    default: return nullptr;
  }
}

/*
 * Turns the text of shared configuration tags into typed settings. ParseTag takes one tag at a
 * time, walks a chain of name tests in which the first match wins, and stores the value. It
 * returns false only for a name it does not know, so a known tag with an unusable value still
 * counts as handled. Most tags overwrite what an earlier one set, while block-writer settings
 * accumulate as XML text. The frame rate is stored as text, because ResolveFrameRate also needs
 * the source system to interpret it.
 */
#include "vrktranscoder/encoder/CommonEncoderConfig.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <strings.h>

#include "toolbox/xmlpp/xmlwrapper.h"

namespace VrkEncoder {

namespace {

bool Whole(const std::string& name, const char* want) { return strcasecmp(name.c_str(), want) == 0; }

// Used for names that may carry more text after the tag name, such as the TCSys attribute that
// ParseInitialTC looks for in the name it is given.
bool Prefix(const std::string& name, const char* want, std::size_t n) {
  return name.size() >= n && strncasecmp(name.c_str(), want, n) == 0;
}

bool StartsNoCase(const std::string& value, const char* start) {
  const std::size_t n = std::char_traits<char>::length(start);
  return value.size() >= n && strncasecmp(value.c_str(), start, n) == 0;
}

// A decimal number right after `at` in value, or -1.
int NumberAfter(const std::string& value, std::size_t at) {
  // The npos test has to come first: npos + 1 wraps to 0, and a digit at the start of the value
  // would then be taken as the number.
  if (at == std::string::npos || at + 1 >= value.size()) return -1;
  if (!std::isdigit(static_cast<unsigned char>(value[at + 1]))) return -1;
  return std::atoi(value.c_str() + at + 1);
}

// Bit rates: below `mega` the value counts megabits per second.
int VideoRate(double v) {
  // Written as a negated comparison so that NaN also gives 0.
  if (!(v > 0)) return 0;
  // 25 becomes 25000000, while 1000 and above are taken as bits per second already.
  if (v < 1000) v *= 1000000.0;
  // The limit is applied before the cast, because converting a double outside the range of int is
  // undefined.
  return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v);
}

}  // namespace

// "Auto" gives 0, "4:3" gives 2 and any other text with a colon, such as "16:9", gives 3. Text
// without a colon is read as the number itself.
int ParseAspect(const std::string& value) {
  if (StartsNoCase(value, "Auto")) return 0;
  if (value.find(':') != std::string::npos) return strcasecmp(value.c_str(), "4:3") == 0 ? 2 : 3;
  return CXMLEncoderConfig::XmlTag{"", value}.GetInt();
}

CTimeCode ParseInitialTC(const std::string& name, const std::string& value) {
  int system = 0;
  bool haveSystem = false;
  // The attribute is part of the name: for InitialTC TCSys="4" the 7 skipped characters end at the
  // opening quote, and atoi stops at the closing one.
  if (const auto at = name.find("TCSys=\""); at != std::string::npos) {
    system = std::atoi(name.c_str() + at + 7);
    haveSystem = true;
  }
  if (value.empty()) return CTimeCode();
  if (value.find(':') != std::string::npos) {
    int h = 0, m = 0, s = 0, f = 0;
    char sep = 0;
    if (std::sscanf(value.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &sep, &f) != 5) return CTimeCode();
    // The separator before the frames decides only when the name gave no system: "01:00:00;02" is
    // read as NTSC drop frame and "01:00:00:02" as PAL.
    if (!haveSystem) system = sep == ';' ? VrkTbx::VS_NTSC_DROP : VrkTbx::VS_PAL;
    if (h < 0 || m < 0 || s < 0 || f < 0) return CTimeCode();
    return CTimeCode(h, m, s, f, false, VrkTbx::ClampVideoSystem(system));
  }
  std::istringstream in(value);
  unsigned long fields = 0;
  // The range is tested on the wide type, before the narrowing cast could wrap a huge number into
  // a valid count.
  if (!(in >> fields) || fields >= CTimeCode::kInvalidCount) return CTimeCode();
  return CTimeCode(static_cast<unsigned>(fields), VrkTbx::ClampVideoSystem(system));
}

int ResolveFrameRate(const std::string& frameRate, int sourceSystem) {
  std::string lower;
  for (char c : frameRate) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Maps 6, 7 and 8 to 3, 4 and 5, which by the table below is 50 to 25, 59.94 to 29.97 and 60 to
  // 30. Other systems stay as they are.
  const auto half = [sourceSystem] { return sourceSystem >= 6 && sourceSystem <= 8 ? sourceSystem - 3 : sourceSystem; };
  if (lower == "full") return sourceSystem;
  if (lower == "half" || lower.empty()) return half();
  std::istringstream in(lower);
  double rate = 0;
  if (!(in >> rate) || !std::isfinite(rate)) return half();
  // Hundredths of a frame per second, so that 25 and 29.97 both name a system.
  const double hundredths = std::round(rate * 100.0);
  struct Row {
    double hundredths;
    int system;
  };
  static constexpr Row kRates[] = {{2500, 3}, {3000, 5}, {5000, 6}, {6000, 8}, {2997, 4}, {5994, 7}};
  // Both sides are whole numbers after rounding, so comparing doubles with == is exact here.
  for (const auto& r : kRates)
    if (hundredths == r.hundredths) return r.system;
  // A rate outside the table, such as 24, is treated like "half" and not reported.
  return half();
}

std::string AppendBlockWriterValue(const std::string& cfg, const std::string& name, const std::string& text) {
  MSXMLWrapper2::CXml xml;
  const auto hasRoot = [&xml] {
    const auto r = xml.GetRootNode();
    return r && !r->IsNull();
  };
  // A new document is made only for an empty text. If a non-empty one cannot be used, it is
  // returned unchanged and the new value is dropped.
  if (cfg.empty() || !xml.LoadXml(cfg.c_str()) || !hasRoot()) {
    if (!cfg.empty()) return cfg;  // an unreadable stored text is kept as it is
    xml.CreateDocument();
    xml.CreateRootNode("VrkBlockWriterCfg");
  }
  const auto root = xml.GetRootNode();
  root->AddChild(name)->SetText(text.c_str());
  return root->GetXml();
}

// With nothing stored, the added text is returned without being parsed. If either text fails to
// load or has no root, the stored one wins.
std::string MergeBlockWriterCfg(const std::string& stored, const std::string& added) {
  if (stored.empty()) return added;
  MSXMLWrapper2::CXml to, from;
  if (!to.LoadXml(stored.c_str()) || !from.LoadXml(added.c_str())) return stored;
  const auto toRoot = to.GetRootNode();
  const auto fromRoot = from.GetRootNode();
  if (!toRoot || toRoot->IsNull() || !fromRoot || fromRoot->IsNull()) return stored;
  const auto children = fromRoot->GetChildNodes();
  for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
    const auto child = children->GetItem(i);
    // Only the name and text of each direct child are carried over, not its attributes or nested
    // structure. A name already present is added a second time, not replaced.
    toRoot->AddChild(child->GetNodeName())->SetText(child->GetTextContent().c_str());
  }
  return toRoot->GetXml();
}

// The identifiers varId and materialId, the fill and key fields and sourceClipFile are not
// touched, so they keep their values when the object is reused.
void CommonEncoderConfig::ResetClipMetadata() {
  clipMetadata.umId.clear();
  clipMetadata.clipName.clear();
  clipMetadata.nodeNumber = VrkWriterSettings::kDefaultNodeNumber;
  clipMetadata.clipNumber = 111;
  clipMetadata.camera = "A";
  clipMetadata.spare = 1;
  for (auto& k : clipMetadata.keywords) k.clear();
}

bool CommonEncoderConfig::ParseTag(const CXMLEncoderConfig::XmlTag& tag) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  // Video and format.
  if (Whole(n, "TargetRes")) {
    // "HD" must stay last: it is a prefix of the other HD names and would match them first.
    static constexpr struct {
      const char* start;
      int cls;
    } kClasses[] = {{"SD", kResSD},     {"HD720p", kRes720p}, {"HD1080i", kRes1080i},
                    {"HD1080p", kRes1080p}, {"LOW", kResLow},     {"HD", kResHDBySource}};
    for (const auto& c : kClasses) {
      if (!StartsNoCase(v, c.start)) continue;
      resolutionClass = c.cls;
      // "HD1080i@1440x1080" gives width 1440 and height 1080. A missing number leaves the earlier
      // size in place.
      if (int w = NumberAfter(v, v.find('@')); w >= 0) targetResWidth = w;
      if (int h = NumberAfter(v, v.find('x')); h >= 0) targetResHeight = h;
      break;
    }
  } else if (Whole(n, "AspectRatio")) {
    aspectRatio = ParseAspect(v);
  } else if (Whole(n, "TargetAspectRatio")) {
    targetAspectRatio = ParseAspect(v);
  } else if (Whole(n, "Framing")) {
    framing = tag.GetLong();
  } else if (Whole(n, "FramingOffset")) {
    framingOffset = tag.GetLong();
  } else if (Prefix(n, "InitialTC", 9)) {
    initialTC = ParseInitialTC(n, v);
  } else if (Whole(n, "VRate")) {
    videoRate = VideoRate(tag.GetDouble());
  } else if (Whole(n, "VRateMax")) {
    videoRateMax = VideoRate(tag.GetDouble());
  } else if (Whole(n, "Chroma")) {
    if (strcasecmp(v.c_str(), "4:2:2") == 0) chroma = 2;
    else if (strcasecmp(v.c_str(), "4:2:0") == 0) chroma = 1;
  } else if (Whole(n, "Resizer")) {
    if (strcasecmp(v.c_str(), "fast_bilinear") == 0) resizer = kFastBilinear;
    else if (strcasecmp(v.c_str(), "fast_bicubic") == 0) resizer = kFastBicubic;
    else if (strcasecmp(v.c_str(), "bilinear") == 0) resizer = kBilinear;
    else if (strcasecmp(v.c_str(), "bicubic") == 0) resizer = kBicubic;
  } else if (Whole(n, "FrameRate")) {
    frameRate = v;
  } else if (Whole(n, "ClosedCaptionPolicy")) {
    if (strcasecmp(v.c_str(), "keep") == 0) keepClosedCaptions = true;
    else if (strcasecmp(v.c_str(), "skip") == 0) keepClosedCaptions = false;
  } else if (Whole(n, "VrkBlockWriterCfg")) {
    blockWriterCfg = MergeBlockWriterCfg(blockWriterCfg, v);
  } else if (Whole(n, "AvidMetadataTape")) {
    blockWriterCfg = AppendBlockWriterValue(blockWriterCfg, "OPAtomTapeName", v);
  } else if (Whole(n, "AvidProjectName")) {
    blockWriterCfg = AppendBlockWriterValue(blockWriterCfg, "OPAtomProjectName", v);
  }
  // Audio.
  else if (Whole(n, "ARate")) {
    const long r = tag.GetLong();
    // Values from 32 to 384 count as kilobits, so 192 becomes 192000; larger ones are stored as
    // given and negative ones become 0.
    audioRate = r < 0 ? 0 : (r >= 32 && r <= 384 ? r * 1000 : r);
  } else if (Whole(n, "ASampleRate")) {
    audioSampleRate = tag.GetLong();
  } else if (Whole(n, "Stereo")) {
    stereo = tag.GetFlag();
  } else if (Whole(n, "AVBR")) {
    const int vbr = tag.GetInt();
    if (vbr == 0 || vbr == 1) audioVbr = vbr;
  } else if (Whole(n, "MaxAudiosOut")) {
    const long m = tag.GetLong();
    maxAudiosOut = m > 15 ? 16 : m;
  } else if (Whole(n, "AudioEndianness")) {
    if (strcasecmp(v.c_str(), "little") == 0) audioEndianness = 0;
    else if (strcasecmp(v.c_str(), "big") == 0) audioEndianness = 1;
  } else if (Whole(n, "SingleAudioFile")) {
    singleAudioFile = tag.GetFlag();
  }
  // Burn-in.
  else if (Whole(n, "BurnTimecodeOnFrame")) {
    burnTimecode = tag.GetFlag();
  } else if (Whole(n, "BurnSrcTimecode")) {
    burnSrcTimecode = tag.GetFlag();
  } else if (Whole(n, "TimecodeHorizontalPosition")) {
    timecodeHorizontalPosition = tag.GetULong();
  } else if (Whole(n, "TimecodeVerticalPosition")) {
    timecodeVerticalPosition = tag.GetULong();
  } else if (Whole(n, "TimecodeFontSize")) {
    timecodeFontSize = tag.GetULong();
  } else if (Whole(n, "CenterTimecodeHoriz")) {
    centerTimecodeHoriz = tag.GetFlag();
  } else if (Whole(n, "CenterTimecodeVert")) {
    centerTimecodeVert = tag.GetFlag();
  } else if (Whole(n, "TimecodeFontName")) {
    timecodeFontName = v;
  }
  // Writer clip metadata.
  else if (Prefix(n, "IDLouth", 7)) {
    clipMetadata.umId = v;
  } else if (Prefix(n, "VarID", 5)) {
    clipMetadata.varId = v;
  } else if (Prefix(n, "MaterialID", 10)) {
    clipMetadata.materialId = v;
  } else if (Prefix(n, "ClipName", 8)) {
    clipMetadata.clipName = v;
  } else if (Prefix(n, "SerialNumber", 12)) {
    clipMetadata.nodeNumber = static_cast<std::uint32_t>(tag.GetInt());
  } else if (Prefix(n, "NumClip", 7)) {
    clipMetadata.clipNumber = static_cast<std::uint32_t>(tag.GetInt());
  } else if (Prefix(n, "Camera", 6)) {
    clipMetadata.camera = v;
  } else if (Prefix(n, "NumMachine", 10)) {
    clipMetadata.spare = static_cast<std::uint32_t>(tag.GetInt());
  } else if (Prefix(n, "KeyWord", 7)) {
    // "KeyWord3" fills keywords[2]. A name without a digit from 1 to 5 is accepted but stores
    // nothing.
    if (n.size() > 7 && n[7] >= '1' && n[7] <= '5') clipMetadata.keywords[n[7] - '1'] = v;
  } else if (Prefix(n, "IDQzl", 5)) {
    // One value sets two fields: "123b" gives clip number 123 and camera "B". NumClip and Camera
    // write the same fields, so the later tag wins.
    clipMetadata.clipNumber =
        static_cast<std::uint32_t>(CXMLEncoderConfig::XmlTag{"", v.substr(0, 3)}.GetInt());
    if (v.size() >= 4) clipMetadata.camera = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(v[3]))));
  } else if (Prefix(n, "FillId", 6)) {
    clipMetadata.fillKeyIdA = v;
  } else if (Prefix(n, "KeyId", 5)) {
    clipMetadata.fillKeyIdB = v;
  } else if (Prefix(n, "MetadataSrc", 11)) {
    clipMetadata.sourceClipFile = v;
  } else if (Prefix(n, "FillAndKeyType", 14)) {
    clipMetadata.fillKeyType = StartsNoCase(v, "Fill") ? 1u : (StartsNoCase(v, "Key") ? 2u : 0u);
  } else {
    return false;
  }
  return true;
}

}  // namespace VrkEncoder

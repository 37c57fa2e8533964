/*
 * Turns the XML of an encoder profile into a flat summary of plugin, codec, picture size, rate,
 * wrapper and audio settings. LoadDestinationProfileSummary keeps that summary on the destination;
 * it calls ReadEncoderProfile to load the document, which hands it to ParseEncoderProfile to fill
 * the fields. The passes depend on one another: target size and rate come before the codec, the
 * codec before the file type, and some later flags need the results of both. Depending on the
 * setting, a value missing from the profile takes a fixed default, the plugin's table entry or
 * what the summary already held.
 */
#include "jobs/handler/EncoderProfile.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>

#include "ftp/jobio/RenderingProfileChecker.h"
#include "jobs/model/QvnDestination.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

using MSXMLWrapper2::CXml;
using MSXMLWrapper2::CXmlNode;
using MSXMLWrapper2::CXmlNodePtr;
using qvn::media::ResolutionCode;

namespace {

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool StartsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Reduces a plugin name to what identifies it on any platform: folder, last extension, letter case
// and a leading "lib" are dropped. Both "plugins/libenc_mpeg2.so" and "ENC_MPEG2.DLL" become
// "enc_mpeg2".
std::string PluginKey(const std::string& name) {
  std::string base = name;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find_last_of('.');
  // A dot in first place is part of the name, not the start of an extension; erasing from it would
  // leave an empty key.
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  base = Lower(base);
  // Runs after lowering, so "Lib" matches too. A name that is just "lib" is kept, as it would
  // otherwise become empty.
  if (base.rfind("lib", 0) == 0 && base.size() > 3) base.erase(0, 3);
  return base;
}

// The child elements of the one profile element.
class Profile {
 public:
  explicit Profile(const CXmlNode& root) : m_root(root) {}

  // A missing child comes back as a node object whose IsNull is true, so the accessors below
  // dereference the result without testing the pointer.
  CXmlNodePtr Node(const char* name) const { return m_root.GetChild(name); }
  bool Has(const char* name) const { return !Node(name)->IsNull(); }
  std::string Text(const char* name, const char* def = "") const {
    CXmlNodePtr n = Node(name);
    return n->IsNull() ? def : n->GetText(def);
  }
  int Int(const char* name, int def) const {
    CXmlNodePtr n = Node(name);
    return n->IsNull() ? def : n->GetIntValue(def);
  }
  unsigned UInt(const char* name, unsigned def) const {
    CXmlNodePtr n = Node(name);
    return n->IsNull() ? def : n->GetUIntValue(def);
  }

 private:
  // Only a reference is held, so the node has to outlive this object; ParseEncoderProfile keeps it
  // in a local for that reason.
  const CXmlNode& m_root;
};

// Writes the children one after another without the element around them; a missing or childless
// element gives an empty string.
std::string InnerXml(const CXmlNode& node) {
  std::ostringstream out;
  if (node.IsNull()) return "";
  for (xmlpp::Node* child : node.node->get_children()) child->write(out, false, 0);
  return out.str();
}

// Accepts a rate in bits per second or already in megabits: 50000000 becomes 50, and 50 stays 50.
// The division drops any remainder.
uint32_t ToMegabits(uint32_t rate) { return rate > 1000000 ? rate / 1000000 : rate; }

// Matches by prefix, so "HD1080i@25" sets 1080 lines, scan 1, the HD mark and a frame rate of 25.
// A text that matches nothing leaves the summary and both marks as they were.
void ReadTargetResolution(const Profile& p, EncoderProfileSummary& s, bool& hdMark, bool& lowMark) {
  const std::string res = p.Text("TargetRes");
  bool withRate = false;
  if (StartsNoCase(res, "SD")) {
    s.resolution = ResolutionCode::kSd576;
  } else if (StartsNoCase(res, "HD1080i") || StartsNoCase(res, "HD1080p")) {
    s.resolution = ResolutionCode::kHd1080;
    s.scan = StartsNoCase(res, "HD1080i") ? 1 : 2;
    hdMark = true;
    withRate = true;
  } else if (StartsNoCase(res, "HD720p")) {
    s.resolution = ResolutionCode::kHd720;
    s.scan = 2;
    withRate = true;
  } else if (StartsNoCase(res, "UHD216")) {
    s.resolution = ResolutionCode::kUhd2160;
    s.scan = 2;
    withRate = true;
  } else if (StartsNoCase(res, "HD")) {
    // Comes after the longer HD names because they start with the same letters. A bare "HD" sets
    // the mark but no resolution.
    hdMark = true;
  } else if (StartsNoCase(res, "LOW")) {
    s.resolution = ResolutionCode::kLow625;
    lowMark = true;
  }
  const size_t at = res.find('@');
  // atoi stops at the first character that is not a digit, so "@25p" gives 25. SD, LOW and a bare
  // HD ignore any rate.
  if (withRate && at != std::string::npos) s.frameRate = std::atoi(res.c_str() + at + 1);
}

const qvn::media::EncoderRow* EncoderOf(const std::string& dll) { return EncoderRowOf(dll); }

bool IsEncoder(const std::string& dll, std::initializer_list<qvn::media::EncoderPlugin> ids) {
  const qvn::media::EncoderRow* row = EncoderOf(dll);
  // A plugin without a table row matches no id, so ReadCodec then leaves the codec fields
  // untouched.
  return row != nullptr && std::find(ids.begin(), ids.end(), row->id) != ids.end();
}

// Picks the branch by plugin and derives codec, rate and capability flags from it. Resolution,
// scan and videoRate have to be set already, since several branches choose by them, and some
// replace the resolution that the profile asked for.
void ReadCodec(const Profile& p, EncoderProfileSummary& s, bool hdMark, bool lowMark) {
  using qvn::media::EncoderPlugin;
  using qvn::media::VideoDataType;
  const std::string& dll = s.dllName;
  if (IsEncoder(dll, {EncoderPlugin::kMjpeg})) {
    // Low resolution wins over MultiBand, and it replaces any size set from TargetRes.
    if (lowMark || p.Int("Half", 0) != 0) {
      s.videoType = VideoDataType::kMjpegLowRes;
      s.resolution = ResolutionCode::kLow625;
    } else if (p.Int("MultiBand", 0) != 0) {
      s.videoType = VideoDataType::kMjpeg4;
    } else {
      s.videoType = s.resolution == ResolutionCode::kHd720 ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg;
    }
    s.hd = hdMark;
    s.serverCompatible = true;
  } else if (IsEncoder(dll, {EncoderPlugin::kImx})) {
    s.videoRate = ToMegabits(p.UInt("VRate", 30));
    // Below 50, only exactly 40 selects the 40 variant and anything else the 30 one: 40000000
    // gives 40, while 45 gives the 30 variant. A missing VRate counts as 30.
    s.videoType = s.videoRate < 50 ? (s.videoRate == 40 ? VideoDataType::kImx40 : VideoDataType::kImx30) : VideoDataType::kImx50;
    s.sdOnly = true;
    s.serverCompatible = true;
  } else if (IsEncoder(dll, {EncoderPlugin::kDv, EncoderPlugin::kDvModule})) {
    const std::string type = p.Text("VType", "DV");
    const bool hd = EqualNoCase(type, "DVCProHD");
    if (EqualNoCase(type, "DV")) {
      s.videoType = VideoDataType::kDv25;
      s.videoRate = 25;
    } else if (EqualNoCase(type, "DVCPro")) {
      s.videoType = VideoDataType::kDvcPro25;
      s.videoRate = 25;
    } else if (EqualNoCase(type, "DVCPro50")) {
      s.videoType = VideoDataType::kDvcPro50;
      s.videoRate = 50;
    } else if (hd) {
      s.videoType = s.resolution == ResolutionCode::kHd720 ? VideoDataType::kDvcPro720p : VideoDataType::kDvcPro100;
      s.videoRate = 100;
    }
    s.hd = hd;
    s.sdOnly = !hd;
    // Plain DV and DVCPro, both at 25, are not marked compatible; only the 50 and HD kinds are.
    s.serverCompatible = hd || EqualNoCase(type, "DVCPro50");
  } else if (IsEncoder(dll, {EncoderPlugin::kDnxhd})) {
    // The summary's rate is converted in place, because the limits below are in megabits.
    s.videoRate = ToMegabits(s.videoRate);
    const uint32_t rate = s.videoRate;
    if (p.Has("VType")) {
      const std::string type = p.Text("VType");
      if (EqualNoCase(type, "8bitLow")) s.videoType = VideoDataType::kDnxhd;
      if (EqualNoCase(type, "8bitHigh")) s.videoType = VideoDataType::kDnxhdHigh;
      if (EqualNoCase(type, "10bitHigh")) s.videoType = VideoDataType::kDnxhd10;
    } else {
      // Without a VType the rate decides. Interlaced or 720 material is high above 120, except
      // 145; progressive 1080 is high above 240, except 290. So 185 interlaced is high, while 220
      // at 1080 progressive is not.
      const bool high = (rate > 120 && rate != 145 && (s.scan == 1 || s.resolution == ResolutionCode::kHd720)) ||
                        (rate > 240 && rate != 290 && s.scan == 2 && s.resolution == ResolutionCode::kHd1080);
      s.videoType = high ? VideoDataType::kDnxhdHigh : VideoDataType::kDnxhd;
    }
    s.hd = true;
    s.serverCompatible = true;
  } else if (IsEncoder(dll, {EncoderPlugin::kMpeg2})) {
    // The comparison is case-sensitive, and any type other than "MPEG-2" means MPEG-1, which also
    // overrides the target size. Without a VType the codec is MPEG-2.
    if (p.Has("VType") && p.Text("VType") != "MPEG-2") {
      s.videoType = VideoDataType::kMpeg1;
      s.resolution = ResolutionCode::kLow625;
    } else {
      s.videoType = VideoDataType::kMpeg2;
    }
    s.hd = s.videoRate > 15000000;
  } else if (IsEncoder(dll, {EncoderPlugin::kH264})) {
    const std::string preset = p.Text("VPreset");
    const bool intra = preset == "H264_INTRA_CLASS_100" || preset == "H264_INTRA_CLASS_50";
    if (preset == "H264_INTRA_CLASS_100") {
      s.videoType = VideoDataType::kAvcIntra100;
    } else if (preset == "H264_INTRA_CLASS_50") {
      s.videoType = VideoDataType::kAvcIntra50_1080i;
    } else {
      s.videoType = VideoDataType::kH264;
      // Without a target size the profile keeps long-GOP H.264's own
      // resolution code (18), which names no size; a size it asks for stays.
      if (s.resolution == ResolutionCode::kUnknown) {
        // Tells this filled-in code apart from a profile that asks for LOW, which sets the same
        // resolution without the flag.
        s.anySize = true;
        s.resolution = ResolutionCode::kLow625;
      }
    }
    s.hd = intra;
    s.serverCompatible = intra;
  } else if (IsEncoder(dll, {EncoderPlugin::kHdv})) {
    s.videoType = VideoDataType::kHdv;
    s.hd = true;
    s.serverCompatible = s.videoRate == 50;
  } else if (IsEncoder(dll, {EncoderPlugin::kProRes})) {
    const std::string type = p.Text("VType");
    // A missing or unknown VType falls through to the standard kind.
    s.videoType = EqualNoCase(type, "PRORES_422LT")      ? VideoDataType::kProResLt
                  : EqualNoCase(type, "PRORES_422HQ")    ? VideoDataType::kProResHigh
                  : EqualNoCase(type, "PRORES_422PROXY") ? VideoDataType::kProResProxy
                                                         : VideoDataType::kProRes;
    s.hd = true;
    s.serverCompatible = true;
  }
}

void ReadFileType(const Profile& p, EncoderProfileSummary& s) {
  if (!p.Has("FType")) {
    // Without an FType only the display name is filled in, from VType or else VPreset; wrapper and
    // extension keep their values.
    s.fileTypeName = p.Has("VType") ? p.Text("VType") : p.Text("VPreset");
    return;
  }
  const std::string f = p.Text("FType");
  s.fileTypeName = f;
  using qvn::media::WrapperType;
  WrapperType type = WrapperType::kNone;
  const char* ext = "";
  const auto is = [&](const char* name) { return EqualNoCase(f, name); };
  if (is("Vrk")) {
    type = WrapperType::kVrkMxf, ext = ".mxf";
  } else if (is("MOV") || is("QT")) {
    type = WrapperType::kQuickTime, ext = ".mov";
  } else if (is("QTRef")) {
    type = WrapperType::kQuickTimeReference, ext = ".mov";
  } else if (is("AVI")) {
    type = WrapperType::kAvi, ext = ".avi";
  } else if (is("OPAtom") || is("MXFOPAtomAvid")) {
    type = WrapperType::kAvidOpAtom, ext = ".mxf";
  } else if (is("MXF")) {
    using qvn::media::VideoDataType;
    const VideoDataType v = s.videoType;
    const bool op1b = v == VideoDataType::kDvcPro50 || v == VideoDataType::kDvcPro100 || v == VideoDataType::kDvcPro720p || v == VideoDataType::kDnxhd ||
                      v == VideoDataType::kDnxhdHigh || v == VideoDataType::kAvcIntra100 || v == VideoDataType::kDnxhd10 || v == VideoDataType::kAvcIntra50_1080i;
    // Plain "MXF" leaves the wrapper to the codec, so ReadCodec has to run first: DVCPro50 gets
    // kMxfOp1a, while MPEG-2 gets kMxfXdcam.
    type = op1b ? WrapperType::kMxfOp1a : WrapperType::kMxfXdcam, ext = ".mxf";
  } else if (is("MXFOP1a")) {
    type = WrapperType::kMxfOp1a, ext = ".mxf";
  } else if (StartsNoCase(f, "XDCam")) {
    type = WrapperType::kMxfXdcam, ext = ".mxf";
  } else if (is("Raw")) {
    type = WrapperType::kRawDv, ext = ".dif";
  } else if (is("P2")) {
    type = WrapperType::kP2, ext = ".xml";
  }
  // For an unknown name only fileTypeName has been recorded.
  if (type == WrapperType::kNone) return;
  s.fileType = type;
  // An Extension given in the profile takes precedence over the wrapper's usual one.
  if (s.extension.empty()) s.extension = ext;
}

}  // namespace

bool SamePlugin(const std::string& a, const std::string& b) { return PluginKey(a) == PluginKey(b); }

const qvn::media::EncoderRow* EncoderRowOf(const std::string& dll) {
  // The lambda makes the table lookup use PluginKey matching, so paths and platform-specific names
  // find the same row. Callers have to expect null for a plugin that is not in the table.
  return qvn::media::FindEncoder(dll, [](const std::string& a, const char* b) { return SamePlugin(a, b); });
}

int ReadEncoderProfile(const std::string& path, const std::string& xml, EncoderProfileSummary& summary,
                       const std::string& templatesFolder) {
  // Profiles may declare the encoder namespace; the queries work without it.
  CXml doc;
  // The file is tried first, and the inline XML is used when the path is empty or the file does
  // not load. A file that loads but turns out unusable is reported as such, with no second try
  // from the inline text.
  bool loaded = !path.empty() && qvn::jobio::LoadEncoderProfileFile(doc, path);
  if (!loaded) {
    if (xml.empty()) return kEncoderProfileNotXml;
    loaded = qvn::jobio::LoadEncoderProfileXml(doc, xml);
  }
  if (!loaded) return kEncoderProfileNotXml;
  return ParseEncoderProfile(doc, summary, templatesFolder);
}

int ParseEncoderProfile(CXml& doc, EncoderProfileSummary& s, const std::string& templatesFolder) {
  auto encoders = doc.SelectNodes("//VrkEncoder");
  // Exactly one profile element may be in the document, at any depth. These early returns come
  // before the first write to the summary, so a rejected document leaves it unchanged.
  if (!encoders || encoders->GetLength() != 1) return kEncoderProfileUnusable;
  CXmlNodePtr root = encoders->GetItem(0);
  const Profile p(*root);
  CXmlNodePtr cfg = p.Node("VrkEncoderCfg");
  if (!p.Has("DllName") || cfg->IsNull()) return kEncoderProfileUnusable;

  s.dllName = p.Text("DllName", "enc_mpeg2.dll");
  s.extension = p.Text("Extension");
  // Done ahead of ReadCodec, whose branches may assign the flag again and then have the last word.
  if (const qvn::media::EncoderRow* encoder = EncoderOf(s.dllName); encoder != nullptr && encoder->reencodes)
    s.serverCompatible = false;

  s.targetSystem = p.Int("TargetSystem", 0);
  s.resolutionMode = p.Int("ResolutionMode", -1);
  s.channelsOut = p.Text("ChannelsOut");
  s.audioMixDown = InnerXml(*p.Node("AudioMixDown"));
  s.displayName = p.Text("DisplayName", "Transcoded");

  CXmlNodePtr samples = cfg->GetChild("MXFSamplesPath");
  if (samples->IsNull()) {
    // The default folder is written into the document too, so the encoder settings carry it from
    // here on. An element that exists but is empty is left as it is.
    samples = cfg->AddChild("MXFSamplesPath");
    samples->SetText(templatesFolder.c_str());
  }
  s.samplesPath = samples->GetText();

  bool hdMark = false, lowMark = false;
  ReadTargetResolution(p, s, hdMark, lowMark);

  if (p.Has("Stereo")) {
    s.stereo = p.Int("Stereo", 0) != 0;
  } else {
    const qvn::media::EncoderRow* encoder = EncoderOf(s.dllName);
    // Without an explicit setting the table decides, and an unknown plugin counts as not stereo.
    s.stereo = encoder != nullptr && encoder->stereo;
  }

  s.audioBits = p.Int("AudioBits", 24);
  s.audioBigEndian = p.Int("AudioEndianness", 0) != 0;
  if (p.Has("VRate")) {
    const int rate = p.Int("VRate", 0);
    // -1 in the profile means no rate and is stored as 0; converted directly it would become a
    // huge unsigned number.
    s.videoRate = rate == -1 ? 0u : static_cast<uint32_t>(rate);
  }

  ReadCodec(p, s, hdMark, lowMark);
  ReadFileType(p, s);

  // Forcing a render is recorded only for a compatible format, so this has to follow ReadCodec.
  if (s.serverCompatible && p.Int("ForceRender", 0) != 0) s.forceRender = true;

  if (p.Has("ClosedCaptionPolicy")) {
    const std::string policy = p.Text("ClosedCaptionPolicy");
    // The words are matched exactly; any other text, an empty one included, gives 2.
    s.closedCaptionPolicy = policy == "Skip" ? 1 : policy == "Keep" ? 0 : 2;
  }
  if (p.Has("VrkWriter")) {
    s.vrkWriter = p.Int("VrkWriter", 0) == 1;
  } else {
    const qvn::media::EncoderRow* encoder = EncoderOf(s.dllName);
    // Unlike stereo above, an unknown plugin counts as true here.
    s.vrkWriter = encoder == nullptr || encoder->vrkWriter;
  }
  if (p.Int("AsyncWriter", 0) != 0) s.asyncWriter = true;
  // Depends on the wrapper found by ReadFileType; for other wrappers the setting is ignored.
  if (s.fileType == qvn::media::WrapperType::kQuickTimeReference && p.Int("SingleAudioFile", 0) != 0) s.singleAudioFile = true;
  s.audioChannels = p.Int("MaxAudiosOut", s.audioChannels);
  return kEncoderProfileRead;
}

// Reads the profile once and keeps the result on the destination, so later calls do not notice a
// changed path or XML while a summary is present.
int LoadDestinationProfileSummary(QUORVANE_DESTINATION& dest, const std::string& templatesFolder) {
  if (!dest.profileSummary) {
    EncoderProfileSummary summary;
    const int r = ReadEncoderProfile(dest.encoderProfilePath, dest.encoderProfileXml, summary, templatesFolder);
    // Nothing is stored on failure, so a half-filled summary never reaches the destination and the
    // next call tries again.
    if (r != kEncoderProfileRead) return r;
    dest.profileSummary = summary;
  }
  // Set on every successful call, not just the first, so it follows bDestIsClip even when the
  // summary was already there.
  dest.fileSettings.targetFormat = dest.bDestIsClip ? qvn::media::WrapperType::kServerClip : dest.profileSummary->fileType;
  return kEncoderProfileRead;
}

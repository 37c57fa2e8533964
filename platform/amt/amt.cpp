#include "platform/amt/amt.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/mxf/MxfDictionary.h"
#include "platform/aaf/Dictionary.h"
#include "platform/aaf/File.h"
#include "platform/mxftk/writer/AvidClipWriter.h"
#include "platform/mxftk/writer/MxfWriter.h"
#include "platform/paths/paths.h"

namespace amt {
namespace {

namespace mx = qvn::platform::mxftk::avid;

// --- test script ---------------------------------------------------------

struct ScriptLine {
  std::string call;
  long n = 0;  // 0: every call
  enum Kind { kResult, kCrash, kHang, kDelay } kind = kResult;
  Result code = 0;  // the result, or the delay in milliseconds
};

struct Script {
  std::vector<ScriptLine> lines;
  std::map<std::string, long> calls;
  bool loaded = false;
};

std::mutex g_scriptLock;
Script g_script;

void LoadScript() {
  g_script = Script{};
  g_script.loaded = true;
  std::ifstream in(qvn::platform::DataRoot() / "amt-standin.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    ScriptLine l;
    std::string n, action;
    if (!(words >> l.call >> n >> action)) continue;
    l.n = n == "*" ? 0 : std::strtol(n.c_str(), nullptr, 10);
    if (action == "crash") l.kind = ScriptLine::kCrash;
    else if (action == "hang") l.kind = ScriptLine::kHang;
    else if (action == "delay" && (words >> l.code) && l.code >= 0) l.kind = ScriptLine::kDelay;
    else if (action == "result" && (words >> l.code)) l.kind = ScriptLine::kResult;
    else continue;
    g_script.lines.push_back(l);
  }
}

// What the script says of this call of CALL: 0 to go on, else its code.
Result Scripted(const char* call) {
  ScriptLine hit;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_scriptLock);
    if (!g_script.loaded) LoadScript();
    const long n = ++g_script.calls[call];
    for (const auto& l : g_script.lines) {
      if (l.call == call && (l.n == 0 || l.n == n)) {
        hit = l;
        found = true;
        break;
      }
    }
  }
  if (!found) return 0;
  switch (hit.kind) {
    case ScriptLine::kCrash:
      ::raise(SIGSEGV);
      return kBadArgument;
    case ScriptLine::kHang:
      for (;;) ::pause();
    case ScriptLine::kDelay:
      std::this_thread::sleep_for(std::chrono::milliseconds(hit.code));
      return 0;
    case ScriptLine::kResult:
      return hit.code;
  }
  return 0;
}

// --- identifiers ---------------------------------------------------------

using Umid = mx::Umid;

std::mt19937_64& Random() {
  static thread_local std::mt19937_64 r{std::random_device{}()};
  return r;
}

Umid FreshUmid() {
  // A basic SMPTE UMID: label, length, instance 0, random material number.
  Umid u{};
  const auto head = Vrk_Mxf::Dictionary::UmidHead(0x05, 0x0F, 0x20);
  std::copy(head.begin(), head.end(), u.begin());
  for (size_t i = 16; i < 32; i += 8) {
    const uint64_t v = Random()();
    for (int k = 0; k < 8; ++k) u[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
  }
  return u;
}

std::string ToolkitText(const Umid& u) {
  static const int kGroups[] = {13, 3, 8, 6, 2};  // bytes per group: 26-6-16-12-4 digits
  std::string out;
  size_t at = 0;
  for (int g : kGroups) {
    if (!out.empty()) out += '-';
    for (int i = 0; i < g; ++i, ++at) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", u[at]);
      out += hex;
    }
  }
  return out;
}

bool ParseToolkitText(const char* text, Umid& out) {
  if (!text) return false;
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (*p == '-' || *p == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    digits += *p;
  }
  if (digits.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  return true;
}

// --- the clip ------------------------------------------------------------

struct Track {
  int32_t essence = 0;
  int32_t trackN = 0;
  std::string specification;  // folder + "/" + the toolkit's name
  uint32_t materialTrackId = 0;
  bool closed = false;
  uint64_t bytes = 0;
  uint64_t samples = 0;
  int64_t gopStart = 0;  // stored position of the last GOP's first picture (long-GOP pictures)
  qvn::platform::mxftk::AvcDisplayOrder avcOrder;  // long-GOP H.264 pictures
};

struct Media {
  std::string compression;
  std::string signalStandard;
  std::string fps = "25";
  int height = 1080;
  int width = 1920;
  int audioBits = 16;
  std::string audioCompression;
  std::string tapeName;
};

std::string Element(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t a = xml.find(open);
  if (a == std::string::npos) return {};
  const size_t b = xml.find(close, a + open.size());
  if (b == std::string::npos) return {};
  return xml.substr(a + open.size(), b - a - open.size());
}

std::string XmlUnescape(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
      s.replace(at, std::strlen(from), to);
  }
  return s;
}

Media ParseMedia(const char* xml) {
  Media m;
  const std::string x = xml ? xml : "";
  m.compression = Element(x, "compressionType");
  m.signalStandard = Element(x, "signalStandard");
  if (auto v = Element(x, "framesPerSecond"); !v.empty()) m.fps = v;
  if (auto v = Element(x, "storedHeight"); !v.empty()) m.height = std::atoi(v.c_str());
  if (auto v = Element(x, "storedWidth"); !v.empty()) m.width = std::atoi(v.c_str());
  if (auto v = Element(x, "audioBits"); !v.empty()) m.audioBits = std::atoi(v.c_str());
  m.audioCompression = Element(x, "audioCompressionType");
  m.tapeName = XmlUnescape(Element(x, "tapeName"));
  return m;
}

mx::Rational RateOf(const std::string& fps) {
  if (fps == "23.976") return {24000, 1001};
  if (fps == "29.97") return {30000, 1001};
  if (fps == "59.94") return {60000, 1001};
  const int n = std::atoi(fps.c_str());
  return {n > 0 ? n : 25, 1};
}

std::string StemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// The name's lead: the tape name, at most 10 characters of it; without one
// the local file's stem the same way; separators and reserved characters
// become "_".
std::string NameLead(const std::string& tapeName, const std::string& local) {
  std::string lead = !tapeName.empty() ? tapeName : StemOf(local);
  if (lead.empty()) lead = "AMTClip00";
  if (lead.size() >= 10) lead.resize(10);
  for (char& c : lead)
    if (std::strchr("/\\:*?\"<>|", c) || static_cast<unsigned char>(c) < 0x20) c = '_';
  return lead;
}

struct Clip {
  std::string local, folder;
  Media media;
  Umid master{}, source{};
  std::string masterText, sourceText;
  std::vector<Track> tracks;
  std::unique_ptr<mx::AvidPackageDefinitions> defs;
  std::unique_ptr<mx::AvidClipWriter> writer;
  std::vector<std::string> opened;  // the names the files were opened under
  std::vector<Umid> fileUmids;
  bool failed = false;
  std::string spec;
  std::vector<uint8_t> aaf;
  int64_t created = static_cast<int64_t>(std::time(nullptr));
  // Sound samples that came before the first picture.
  struct Held {
    int32_t track;
    std::vector<uint8_t> bytes;
  };
  std::vector<Held> held;
  size_t heldBytes = 0;
};

// At most this much sound waits for the first picture.
constexpr size_t kHeldSoundLimit = size_t{64} << 20;

thread_local FileOpenHook t_hook;
std::mutex g_countLock;
Counters g_counters;

Clip* ClipOf(amtSession_t* session) { return session ? static_cast<Clip*>(session->clip) : nullptr; }

Track* FindTrack(Clip& c, int32_t number) {
  for (auto& t : c.tracks)
    if (t.trackN == number) return &t;
  return nullptr;
}

bool IsPicture(const Track& t) { return t.essence == 0; }

bool IsMpegAudio(const Clip& c) { return c.media.audioCompression == "Avid::MPEG1::Layer2Audio"; }

// MPEG-1 Layer II sound at 48 kHz: 1152 samples a frame, a frame an edit unit.
constexpr mx::Rational kLayer2FrameRate{48000, 1152};

// The bytes of the MPEG-1 Layer II 48 kHz frame DATA starts with, 0 when it
// starts with none.
uint32_t Layer2FrameBytes(const uint8_t* data, uint32_t size) {
  static const uint32_t kKbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  if (size < 4 || data[0] != 0xFF || (data[1] & 0xFE) != 0xFC || (data[2] & 0x0C) != 0x04) return 0;
  const uint32_t kbps = kKbps[data[2] >> 4];
  if (kbps == 0) return 0;
  const uint32_t bytes = 3 * kbps + ((data[2] >> 1) & 1);  // 144 x rate / 48000, plus the padding slot
  return bytes <= size ? bytes : 0;
}

bool IsXdcamHd(const std::string& compression) { return compression.rfind("XDCAM-HD", 0) == 0; }
bool IsH264Proxy(const std::string& compression) { return compression.rfind("H.264 800Kbps Proxy", 0) == 0; }

Result KindOf(const Clip& c, const uint8_t* firstPicture, uint32_t size, mx::EssenceKind& kind,
              mx::EssenceDetails& details) {
  const std::string& comp = c.media.compression;
  const bool p720 = c.media.height == 720 || c.media.signalStandard == "SS_296M_P";
  if (IsH264Proxy(comp)) {
    // The name tells the raster family ("... 1080i 25", "... 720p 50",
    // "... 625"); the stream's parameter set the picture.
    const std::string family = comp.substr(std::strlen("H.264 800Kbps Proxy"));
    if (family.find("1080i") != std::string::npos) kind = mx::EssenceKind::kAvcLongGop1080i;
    else if (family.find("1080p") != std::string::npos) kind = mx::EssenceKind::kAvcLongGop1080p;
    else if (family.find("720p") != std::string::npos) kind = mx::EssenceKind::kAvcLongGop720p;
    else if (family.find("625") != std::string::npos || family.find("525") != std::string::npos) {
      kind = mx::EssenceKind::kAvcLongGopSd;
      details.system525 = family.find("525") != std::string::npos;
    } else {
      return kUnsupportedCompression;
    }
    const auto scan = qvn::platform::mxftk::ScanAvcPicture(firstPicture, size);
    if (scan.sps) {
      details.avc.profile = scan.profile;
      details.avc.level = scan.level;
      details.avc.width = scan.width;
      details.avc.height = scan.height;
      details.avc.progressive = scan.progressive ? 1 : 0;
      details.avc.chromaFormat = scan.chromaFormat;
      details.avc.bitDepth = scan.bitDepth;
    }
    return 0;
  }
  if (IsXdcamHd(comp)) {
    kind = p720 ? mx::EssenceKind::kXdcamHd720p : mx::EssenceKind::kXdcamHd1080i;
    return 0;
  }
  if (comp == "Avid::HD::DNxHD") {
    kind = p720 ? mx::EssenceKind::kDnxhd720p : mx::EssenceKind::kDnxhd1080i;
    uint32_t id = 0;
    if (firstPicture && size >= 44)
      id = uint32_t(firstPicture[40]) << 24 | uint32_t(firstPicture[41]) << 16 | uint32_t(firstPicture[42]) << 8 |
           firstPicture[43];
    details.dnxhdCompressionId = id ? id : (p720 ? 1252u : 1242u);
    return 0;
  }
  return kUnsupportedCompression;
}

std::string OpenName(const std::string& name) { return t_hook ? t_hook(name) : name; }

// Creates the files: all tracks are known by the first sample.
Result StartWriting(Clip& c, const uint8_t* firstPicture, uint32_t size) {
  if (c.writer || c.tracks.empty()) return 0;
  if (c.failed) return kFileFailed;
  const mx::Rational rate = RateOf(c.media.fps);
  c.defs = std::make_unique<mx::AvidPackageDefinitions>();
  auto& d = *c.defs;
  const std::string stem = StemOf(c.local);
  const std::u16string clipName(stem.begin(), stem.end());
  d.material.umid = c.master;
  d.material.name = clipName;
  d.material.creationTime = c.created;
  d.tape.umid = c.source;
  d.tape.name = std::u16string(c.media.tapeName.begin(), c.media.tapeName.end());
  d.tape.creationTime = c.created;
  c.opened.clear();
  uint32_t id = 1, picture = 0, sound = 0;
  for (auto& t : c.tracks) {
    mx::AvidFilePackage f;
    f.umid = c.fileUmids[id - 1];
    f.name = clipName;
    f.creationTime = c.created;
    const std::string open = OpenName(t.specification);
    c.opened.push_back(open);
    try {
      f.file = qvn::platform::MapWindowsPath(open);
    } catch (const std::exception&) {
      c.failed = true;
      return kFileFailed;
    }
    mx::AvidTrack tr;
    tr.id = id;
    tr.picture = IsPicture(t);
    tr.number = tr.picture ? ++picture : ++sound;
    const std::string label = (tr.picture ? "V" : "A") + std::to_string(tr.number);
    tr.name = std::u16string(label.begin(), label.end());
    tr.editRate = rate;
    tr.sourceTrackId = id;
    tr.length = 0;
    if (tr.picture) {
      if (Result r = KindOf(c, firstPicture, size, f.kind, f.details)) {
        c.failed = true;
        return r;
      }
    } else if (IsMpegAudio(c)) {
      f.kind = mx::EssenceKind::kMpeg1Layer2;
    } else {
      f.kind = mx::EssenceKind::kPcm;
      f.details.bitsPerSample = static_cast<uint32_t>(c.media.audioBits);
    }
    d.tape.tracks.push_back(tr);
    mx::AvidTrack ft = tr;
    if (f.kind == mx::EssenceKind::kPcm) ft.editRate = {48000, 1};
    if (f.kind == mx::EssenceKind::kMpeg1Layer2) ft.editRate = kLayer2FrameRate;
    ft.sourcePackage = c.source;
    f.tracks.push_back(ft);
    d.files.push_back(f);
    mx::AvidTrack mt = ft;
    mt.sourcePackage = f.umid;
    d.material.tracks.push_back(mt);
    t.materialTrackId = id;
    ++id;
  }
  mx::AvidClipSettings settings;
  settings.projectFormat = rate.num % 25 == 0 ? 0 : 1;
  settings.aspect = {16, 9};
  settings.editRate = rate;
  c.writer = mx::CreateAvidClipWriter(settings, d);
  if (!c.writer) {
    c.failed = true;
    return kFileFailed;
  }
  return 0;
}

// An AAF composition of the clip: the master mob, the tape mob and a file
// mob per track with its descriptor (pictures: the offset to the frame
// indexes as the 9D15FCA3 property).
aaf::Auid Id(const char* text) {
  aaf::Auid a;
  aaf::ParseAuid(text, a);
  return a;
}

std::vector<uint8_t> AafMobId(const Umid& u) {
  std::vector<uint8_t> b(u.begin(), u.end());
  std::swap(b[16], b[19]);
  std::swap(b[17], b[18]);
  std::swap(b[20], b[21]);
  std::swap(b[22], b[23]);
  return b;
}

aaf::Ptr<aaf::Object> NewObject(aaf::Dictionary& d, const aaf::Auid& cls) {
  aaf::Ptr<aaf::Object> o;
  if (d.CreateInstance(cls, o) != 0) {
    o = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
    o->classId = cls;
  }
  return o;
}

aaf::Ptr<aaf::Object> Slot(aaf::Dictionary& d, uint32_t id, uint32_t physical, const mx::Rational& rate) {
  auto slot = NewObject(d, aaf::cls::TimelineMobSlot());
  auto put32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  slot->At(aaf::pid::kSlotId, aaf::sf::kData).data = put32(id);
  slot->At(aaf::pid::kPhysicalTrackNumber, aaf::sf::kData).data = put32(physical);
  std::vector<uint8_t> r = put32(static_cast<uint32_t>(rate.num));
  const auto den = put32(static_cast<uint32_t>(rate.den));
  r.insert(r.end(), den.begin(), den.end());
  slot->At(aaf::pid::kEditRate, aaf::sf::kData).data = r;
  slot->At(aaf::pid::kOrigin, aaf::sf::kData).data = std::vector<uint8_t>(8, 0);
  return slot;
}

aaf::Ptr<aaf::Object> Mob(aaf::Dictionary& d, const aaf::Auid& cls, const Umid& id, const std::string& name) {
  auto mob = NewObject(d, cls);
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data = AafMobId(id);
  mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(std::u16string(name.begin(), name.end()));
  auto& slots = mob->At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
  slots.name = u"Slots-4403";
  return mob;
}

constexpr uint16_t kEssenceDescription = 0x4701;

void AddSlot(aaf::Object& mob, const aaf::Ptr<aaf::Object>& slot) {
  aaf::Property& slots = *mob.Find(aaf::pid::kSlots);
  slots.elements.push_back(slot);
  slots.localKeys.push_back(slots.highWaterMark++);
}

void SetDescriptor(aaf::Object& mob, const aaf::Ptr<aaf::Object>& descriptor) {
  auto& p = mob.At(kEssenceDescription, aaf::sf::kStrongRef);
  p.name = u"EssenceDescription-4701";
  p.object = descriptor;
}

Result BuildAaf(Clip& c) {
  aaf::ProductIdentification who;
  who.companyName = u"Quorvane";
  who.productName = u"Media toolkit stand-in";
  aaf::Ptr<aaf::File> file;
  if (aaf::File::CreateNew(who, file) != 0 || file->Open() != 0) return kAafFailed;
  aaf::Ptr<aaf::Dictionary> dict;
  if (file->GetDictionary(dict) != 0) return kAafFailed;
  aaf::Dictionary& d = *dict;
  const mx::Rational rate = RateOf(c.media.fps);
  const std::string clipName = StemOf(c.local);

  auto master = Mob(d, aaf::cls::MasterMob(), c.master, clipName);
  auto tape = Mob(d, aaf::cls::SourceMob(), c.source, c.media.tapeName);
  SetDescriptor(*tape, NewObject(d, Id("{0D010101-0101-2E00-060E-2B3402060101}")));

  aaf::Ptr<aaf::Object> cdci, intType, offsetProp;
  const bool haveOffset = d.LookupClassDef(aaf::cls::CDCIDescriptor(), cdci) == 0 &&
                          d.LookupTypeDef(Id("{01010700-0000-0000-060E-2B3401040101}"), intType) == 0 &&
                          (d.LookupPropertyDef(cdci, Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}"), offsetProp) == 0 ||
                           d.RegisterOptionalPropertyDef(cdci, Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}"),
                                                         u"OffsetToFrameIndexes", intType, offsetProp) == 0);
  std::vector<aaf::Ptr<aaf::Object>> fileMobs;
  uint32_t sound = 0, slotId = 1;
  for (size_t i = 0; i < c.tracks.size(); ++i) {
    const Track& t = c.tracks[i];
    auto fm = Mob(d, aaf::cls::SourceMob(), c.fileUmids[i], clipName);
    aaf::Ptr<aaf::Object> desc;
    uint32_t physical = 1;
    if (IsPicture(t)) {
      desc = NewObject(d, aaf::cls::CDCIDescriptor());
      if (haveOffset) {
        const int32_t offset = static_cast<int32_t>(t.bytes & 0x7FFFFFFF);
        std::vector<uint8_t> value;
        if (aaf::Dictionary::CreateIntValue(*intType, &offset, 4, value) != 0 ||
            d.SetPropertyValue(*desc, *offsetProp, value) != 0)
          return kAafFailed;
      }
    } else if (t.essence == 1) {
      desc = NewObject(d, aaf::cls::SoundDescriptor());
      physical = ++sound;
    } else {
      desc = NewObject(d, Id("{0D010101-0101-4300-060E-2B3402060101}"));
    }
    SetDescriptor(*fm, desc);
    AddSlot(*fm, Slot(d, 1, physical,
                      IsPicture(t) ? rate : IsMpegAudio(c) ? kLayer2FrameRate : mx::Rational{48000, 1}));
    AddSlot(*master, Slot(d, slotId, physical, rate));
    AddSlot(*tape, Slot(d, slotId, physical, rate));
    ++slotId;
    fileMobs.push_back(fm);
  }
  if (file->AddMob(master) != 0 || file->AddMob(tape) != 0) return kAafFailed;
  for (const auto& fm : fileMobs)
    if (file->AddMob(fm) != 0) return kAafFailed;
  if (file->Save() != 0 || file->Close() != 0) return kAafFailed;
  uint64_t size = 0;
  if (file->GetSize(size) != 0) return kAafFailed;
  c.aaf.resize(size);
  if (file->ReadAt(c.aaf.data(), size, 0) != 0) return kAafFailed;
  return 0;
}

std::string Hex4() {
  char out[5];
  std::snprintf(out, sizeof out, "%04X", static_cast<unsigned>(Random()() & 0xFFFF));
  return out;
}

std::string StripSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

bool HasPictureTrack(const Clip& c) {
  for (const auto& t : c.tracks)
    if (IsPicture(t)) return true;
  return false;
}

// The edit units of a sound sample (MPEG-1 Layer II: the bytes of each frame).
Result SoundUnits(const Clip& c, const uint8_t* data, uint32_t count, std::vector<uint32_t>& frames, uint32_t& units) {
  if (IsMpegAudio(c)) {
    for (uint32_t at = 0; at < count;) {
      const uint32_t bytes = Layer2FrameBytes(data + at, count - at);
      if (!bytes) return kUnsupportedCompression;
      frames.push_back(bytes);
      at += bytes;
    }
    units = static_cast<uint32_t>(frames.size());
    return 0;
  }
  const uint32_t bytes = static_cast<uint32_t>(c.media.audioBits / 8);
  if (bytes == 0 || count % bytes) return kBadArgument;
  units = count / bytes;
  return 0;
}

// One sample of track T into its file (the files exist).
Result WriteSample(Clip& c, Track& t, const uint8_t* data, uint32_t count) {
  if (!count) return 0;
  namespace mk = qvn::platform::mxftk;
  uint32_t units = 1;
  if (IsPicture(t) && IsH264Proxy(c.media.compression)) {
    // Long-GOP H.264 access units in coded order: display positions from
    // their picture order counts.
    const auto scan = mk::ScanAvcPicture(data, count, &t.avcOrder.sequence);
    const int64_t display = mk::AvcDisplayPosition(scan, static_cast<int64_t>(t.samples), t.avcOrder);
    if (!c.writer->WriteReorderedSample(t.materialTrackId, data, count, mk::AvcIndexFlags(scan), display))
      return kFileFailed;
  } else if (IsPicture(t) && IsXdcamHd(c.media.compression)) {
    // Long-GOP pictures come in coded order: the index's temporal offsets
    // come from their display positions.
    const auto scan = mk::ScanMpeg2Picture(data, count);
    const int64_t display = mk::Mpeg2DisplayPosition(scan, static_cast<int64_t>(t.samples), t.gopStart);
    if (!c.writer->WriteReorderedSample(t.materialTrackId, data, count, mk::Mpeg2AtomIndexFlags(scan), display))
      return kFileFailed;
  } else if (IsPicture(t)) {
    if (!c.writer->WriteSamples(t.materialTrackId, units, data, count)) return kFileFailed;
  } else {
    std::vector<uint32_t> frames;
    if (Result r = SoundUnits(c, data, count, frames, units)) return r;
    if (frames.empty()) {
      if (!c.writer->WriteSamples(t.materialTrackId, units, data, count)) return kFileFailed;
    } else {
      // Compressed sound: each frame an edit unit of its own.
      const uint8_t* at = data;
      for (const uint32_t bytes : frames) {
        if (!c.writer->WriteSamples(t.materialTrackId, 1, at, bytes)) return kFileFailed;
        at += bytes;
      }
    }
  }
  t.bytes += count;
  t.samples += units;
  return 0;
}

// The sound samples held for the first picture, in the order they came.
Result WriteHeld(Clip& c) {
  std::vector<Clip::Held> held;
  held.swap(c.held);
  c.heldBytes = 0;
  for (auto& h : held) {
    Track* t = FindTrack(c, h.track);
    if (!t) return kUnknownTrack;
    if (Result r = WriteSample(c, *t, h.bytes.data(), static_cast<uint32_t>(h.bytes.size()))) return r;
  }
  return 0;
}

thread_local std::string t_masterText, t_sourceText;

}  // namespace

const char* GetAmtVersion() {
  Scripted("GetAmtVersion");
  return "2.0.0 (stand-in)";
}

const char* GetAmtErrorString(Result code) {
  switch (code) {
    case kNoSession: return "No session";
    case kNoClip: return "No clip is open";
    case kUnknownTrack: return "Unknown track";
    case kFileFailed: return "The media file cannot be created or written";
    case kBadArgument: return "Invalid argument";
    case kUnsupportedCompression: return "Unsupported compression";
    case kUnsupportedEssence: return "Data essence is not supported";
    case kBadMobId: return "Invalid MobID";
    case kAafFailed: return "The AAF composition cannot be made";
    case kTrackClosed: return "The track is closed";
    default: return "Scripted failure";
  }
}

Result SetAMTLogParameters(std::uint32_t, std::int32_t, std::int32_t) { return Scripted("SetAMTLogParameters"); }

Result LoadAmtPlugins() {
  std::lock_guard<std::mutex> lock(g_countLock);
  ++g_counters.loads;
  return Scripted("LoadAmtPlugins");
}

Result UnloadAmtPlugins() {
  std::lock_guard<std::mutex> lock(g_countLock);
  ++g_counters.unloads;
  return 0;
}

Result CreateAmtInterplayClip(amtSession_t* session, const char* local, const char* media, const char*,
                              const char* masterMobID, const char* sourceMobID, const char*, const char*,
                              const char*, const char*, const char* folder, const char*) {
  if (!session) return kNoSession;
  if (Result r = Scripted("CreateAmtInterplayClip")) return r;
  if (ClipOf(session)) return kBadArgument;  // the previous clip was not closed
  auto c = std::make_unique<Clip>();
  c->local = local ? local : "";
  c->folder = StripSeparator(folder ? folder : "");
  c->media = ParseMedia(media);
  if (!IsXdcamHd(c->media.compression) && !IsH264Proxy(c->media.compression) &&
      c->media.compression != "Avid::HD::DNxHD")
    return kUnsupportedCompression;
  if (!ParseToolkitText(masterMobID, c->master) || !ParseToolkitText(sourceMobID, c->source)) return kBadMobId;
  c->masterText = ToolkitText(c->master);
  c->sourceText = ToolkitText(c->source);
  session->clip = c.release();
  return 0;
}

Result CreateAmtTrack(amtSession_t* session, std::int32_t essence_type, std::int32_t track_n) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("CreateAmtTrack")) return r;
  if (essence_type == 2) return kUnsupportedEssence;
  if (essence_type != 0 && essence_type != 1) return kBadArgument;
  if (c->writer || FindTrack(*c, track_n)) return kBadArgument;
  Track t;
  t.essence = essence_type;
  t.trackN = track_n;
  int same = 0;
  for (const auto& o : c->tracks) same += o.essence == essence_type ? 1 : 0;
  char code[16];
  std::snprintf(code, sizeof code, "%c%02d", essence_type == 0 ? 'V' : 'A', same + 1);
  const std::string name = NameLead(c->media.tapeName, c->local) + code + Hex4() + ".mxf";
  t.specification = c->folder.empty() ? name : c->folder + "/" + name;
  c->tracks.push_back(t);
  c->fileUmids.push_back(FreshUmid());
  return 0;
}

Result CloseAmtTrack(amtSession_t* session, std::int32_t track_number) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("CloseAmtTrack")) return r;
  Track* t = FindTrack(*c, track_number);
  if (!t) return kUnknownTrack;
  t->closed = true;
  return 0;
}

Result WriteAmtTrackSample(amtSession_t* session, std::int32_t track_number, const std::uint8_t* data,
                           std::uint32_t count) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("WriteAmtTrackSample")) return r;
  Track* t = FindTrack(*c, track_number);
  if (!t) return kUnknownTrack;
  if (t->closed) return kTrackClosed;
  if (c->failed) return kFileFailed;
  if (count && !data) return kBadArgument;
  if (!c->writer && !IsPicture(*t) && HasPictureTrack(*c)) {
    // Sound ahead of the clip's first picture waits for it: the picture
    // tells the files' essence (its parameter set, its compression id).
    if (count) {
      std::vector<uint32_t> frames;
      uint32_t units = 0;
      if (Result r = SoundUnits(*c, data, count, frames, units)) return r;
      c->held.push_back({track_number, std::vector<uint8_t>(data, data + count)});
      c->heldBytes += count;
    }
    if (c->heldBytes <= kHeldSoundLimit) return 0;
    if (Result r = StartWriting(*c, nullptr, 0)) return r;
    return WriteHeld(*c);
  }
  if (Result r = StartWriting(*c, IsPicture(*t) ? data : nullptr, count)) return r;
  if (Result r = WriteHeld(*c)) return r;
  return WriteSample(*c, *t, data, count);
}

Result GetAmtFileSpecification(amtSession_t* session, std::int32_t essence_type, std::int32_t track_n,
                               const char** fileSpecification) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("GetAmtFileSpecification")) return r;
  if (!fileSpecification) return kBadArgument;
  const Track* found = nullptr;
  for (const auto& t : c->tracks)
    if (t.essence == essence_type && t.trackN == track_n) found = &t;
  if (!found) {
    int k = 0;
    for (const auto& t : c->tracks)
      if (t.essence == essence_type && k++ == track_n) found = &t;
  }
  if (!found) return kUnknownTrack;
  c->spec = found->specification;
  *fileSpecification = c->spec.c_str();
  return 0;
}

Result GetMobIDs(amtSession_t* session, const char** masterMobID, const char** sourceMobID) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("GetMobIDs")) return r;
  if (!masterMobID || !sourceMobID) return kBadArgument;
  *masterMobID = c->masterText.c_str();
  *sourceMobID = c->sourceText.c_str();
  return 0;
}

Result CreateMobIDs(const char** masterMobID, const char** sourceMobID) {
  if (Result r = Scripted("CreateMobIDs")) return r;
  if (!masterMobID || !sourceMobID) return kBadArgument;
  t_masterText = ToolkitText(FreshUmid());
  t_sourceText = ToolkitText(FreshUmid());
  *masterMobID = t_masterText.c_str();
  *sourceMobID = t_sourceText.c_str();
  return 0;
}

Result GetUpdatedAaf(amtSession_t* session, std::uint32_t* buf_size, const std::uint8_t** buf, bool) {
  Clip* c = ClipOf(session);
  if (!c) return kNoClip;
  if (Result r = Scripted("GetUpdatedAaf")) return r;
  if (!buf_size || !buf) return kBadArgument;
  if (Result r = BuildAaf(*c)) return r;
  *buf_size = static_cast<std::uint32_t>(c->aaf.size());
  *buf = c->aaf.data();
  return 0;
}

Result CloseAmtFile(amtSession_t* session) {
  Clip* c = ClipOf(session);
  {
    std::lock_guard<std::mutex> lock(g_countLock);
    if (c) ++g_counters.closes;
    else ++g_counters.nullCloses;
  }
  if (!c) return kNoClip;
  std::unique_ptr<Clip> owned(c);
  session->clip = nullptr;
  if (Result r = Scripted("CloseAmtFile")) return r;
  Result result = StartWriting(*owned, nullptr, 0);
  if (result == 0) result = WriteHeld(*owned);
  if (owned->writer && !owned->writer->Complete(nullptr)) result = kFileFailed;
  return result;
}

void SetFileOpenHook(FileOpenHook hook) { t_hook = std::move(hook); }

Counters GetCounters() {
  std::lock_guard<std::mutex> lock(g_countLock);
  return g_counters;
}

void ReloadScript() {
  std::lock_guard<std::mutex> lock(g_scriptLock);
  LoadScript();
}

}  // namespace amt

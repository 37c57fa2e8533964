// P2 shots of the toolkit stand-in: OP-Atom files (one per essence,
// clip-wrapped) and the clip XML of a P2 card.
//
// Each file keeps a fixed header area: the header partition (closed
// complete once the shot ends) with its metadata and fill, then the essence
// element at kHeaderArea with a 9-byte length patched at the end, then the
// footer partition with a constant-size index table segment and the random
// index pack. Edit units: video frames; audio samples (48 kHz).

#include "platform/mxftk/writer/Klv.h"
#include "platform/mxftk/writer/MxfWriter.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <random>

namespace qvn::platform::mxftk {
namespace {

using klv::Bytes;
using klv::LocalSet;
using klv::UL;
using klv::Umid;
using namespace klv;

UL NewUid() { return klv::NewUid(CurrentThreadId()); }
Umid NewUmid() { return klv::NewUmid(CurrentThreadId()); }

constexpr uint64_t kHeaderArea = 0x8000;

constexpr UL kAes3ClipWrapped = Container(0x01, 0x06, 0x04, 0x00);
constexpr UL kAvcClipWrapped = Container(0x0A, 0x10, 0x60, 0x02);
constexpr UL kAvcIntraCoding = Coding(0x0A, 0x02, 0x01, 0x32, 0x00, 0x00);

// The static local tags of the header metadata, in primer order.
constexpr uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4405, 0x4404, 0x4403, 0x4701,
    0x4801, 0x4804, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201, 0x1101, 0x1102, 0x1502,
    0x1501, 0x1503, 0x3006, 0x3001, 0x3002, 0x3004, 0x320C, 0x3203, 0x3202, 0x320E, 0x320D, 0x3201,
    0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07, 0x3D01, 0x3D0A, 0x3D09, 0x3F0B, 0x3F0C, 0x3F0D,
    0x3F05,
};
static_assert(KnowsAll(kPrimerTags));

// DV-based (SMPTE 383M) and AVC-Intra formats of the codes the P2 writers pass.
const P2Format kFormats[] = {
    {2, kEssenceDv, 720, 480, 30000, 1001, false, 120000, 0x01, 0x40, 25, "DVCPRO25_411", "59.94i"},
    {14, kEssenceDv, 720, 576, 25, 1, false, 144000, 0x02, 0x41, 25, "DVCPRO25_411", "50i"},
    {3, kEssenceDv, 720, 480, 30000, 1001, false, 240000, 0x03, 0x50, 50, "DVCPRO50_422", "59.94i"},
    {15, kEssenceDv, 720, 576, 25, 1, false, 288000, 0x04, 0x51, 50, "DVCPRO50_422", "50i"},
    {27, kEssenceDv, 1920, 1080, 30000, 1001, false, 480000, 0x05, 0x60, 100, "DVCPROHD_1080_59.94i", "59.94i"},
    {31, kEssenceDv, 1920, 1080, 25, 1, false, 576000, 0x06, 0x61, 100, "DVCPROHD_1080_50i", "50i"},
    {19, kEssenceDv, 1280, 720, 60000, 1001, true, 240000, 0x07, 0x62, 100, "DVCPROHD_720_59.94p", "59.94p"},
    {24, kEssenceDv, 1280, 720, 50, 1, true, 288000, 0x08, 0x63, 100, "DVCPROHD_720_50p", "50p"},
    {36, kEssenceAvcIntra, 1280, 720, 50, 1, true, 0, 0, 0, 50, "AVC-I_720_50p", "50p"},
    {37, kEssenceAvcIntra, 1280, 720, 60000, 1001, true, 0, 0, 0, 50, "AVC-I_720_59.94p", "59.94p"},
    {41, kEssenceAvcIntra, 1920, 1080, 25, 1, false, 0, 0, 0, 50, "AVC-I_1080_50i", "50i"},
    {42, kEssenceAvcIntra, 1920, 1080, 30000, 1001, false, 0, 0, 0, 50, "AVC-I_1080_59.94i", "59.94i"},
    {46, kEssenceAvcIntra, 1280, 720, 50, 1, true, 0, 0, 0, 100, "AVC-I_720_50p", "50p"},
    {47, kEssenceAvcIntra, 1280, 720, 60000, 1001, true, 0, 0, 0, 100, "AVC-I_720_59.94p", "59.94p"},
    {51, kEssenceAvcIntra, 1920, 1080, 25, 1, false, 0, 0, 0, 100, "AVC-I_1080_50i", "50i"},
    {52, kEssenceAvcIntra, 1920, 1080, 30000, 1001, false, 0, 0, 0, 100, "AVC-I_1080_59.94i", "59.94i"},
};

std::atomic<uint64_t> g_nextShotOwner{0x5032000000000001ull};

void Fail(uint64_t owner, const std::string& text) { PostToolkitError(owner, std::u16string(text.begin(), text.end())); }

struct PropertySet final : IMxfPropertySet {
  std::map<uint32_t, std::string> values;
  void Set(uint32_t id, const std::string& value) override { values[id] = value; }
  std::string Get(uint32_t id) const override {
    const auto it = values.find(id);
    return it == values.end() ? std::string() : it->second;
  }
};

// One OP-Atom file of the shot.
class AtomFile {
 public:
  struct Essence {
    bool sound = false;
    UL container{};
    UL coding{};
    UL elementKey{};
    int32_t rateNum = 25, rateDen = 1;  // of the file's edit units
    uint32_t unitBytes = 0;             // constant edit unit size (0: variable)
    uint32_t bits = 16;
    uint32_t width = 0, height = 0;
    bool progressive = false;
  };

  AtomFile(std::filesystem::path path, Essence e, const Umid& material, int32_t videoNum, int32_t videoDen,
           int64_t startFrames, uint16_t roundedRate, bool drop)
      : m_path(std::move(path)), m_e(e), m_material(material), m_file(NewUmid()), m_videoNum(videoNum),
        m_videoDen(videoDen), m_start(startFrames), m_rounded(roundedRate), m_drop(drop) {}

  bool Open() {
    m_out.open(m_path, std::ios::binary | std::ios::trunc | std::ios::in | std::ios::out);
    if (!m_out) return false;
    std::vector<uint8_t> header = Header(0, false);
    if (header.size() > kHeaderArea) return false;
    m_out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    Bytes key;
    key.Raw(m_e.elementKey);
    key.U8(0x88);
    key.U64(0);
    m_out.write(reinterpret_cast<const char*>(key.v.data()), static_cast<std::streamsize>(key.v.size()));
    return static_cast<bool>(m_out);
  }

  bool Append(const uint8_t* data, uint32_t size) {
    m_out.write(reinterpret_cast<const char*>(data), size);
    m_bytes += size;
    // P2 AVC-Intra carries its parameter sets in the first unit only, so the
    // units after it set the size (readers take the first one's extra).
    if (!m_e.sound && !m_e.unitBytes && !m_variable) {
      if (!m_firstUnit) m_firstUnit = size;
      else if (!m_laterUnit) m_laterUnit = size;
      else if (size != m_laterUnit) m_variable = true;
    }
    return static_cast<bool>(m_out);
  }

  bool Finish(int64_t videoFrames) {
    const int64_t units = m_e.sound ? static_cast<int64_t>(m_bytes / (m_e.bits / 8)) : videoFrames;
    // Footer: its partition pack, the index segment, the random index pack.
    const uint64_t footerAt = kHeaderArea + 25 + m_bytes;
    Bytes footer;
    Bytes index;
    if (!m_e.unitBytes && !m_variable) m_e.unitBytes = m_laterUnit ? m_laterUnit : m_firstUnit;
    if (m_laterUnit > m_firstUnit) m_e.unitBytes = 0;
    if (!m_variable && m_e.unitBytes) {
      LocalSet s(kIndexKey);
      s.Item(0x3C0A).Raw(NewUid());
      auto& rate = s.Item(0x3F0B);
      rate.U32(static_cast<uint32_t>(m_e.rateNum));
      rate.U32(static_cast<uint32_t>(m_e.rateDen));
      s.Item(0x3F0C).U64(0);
      s.Item(0x3F0D).U64(static_cast<uint64_t>(units));
      s.Item(0x3F05).U32(m_e.unitBytes);
      s.Item(0x3F06).U32(2);
      s.Item(0x3F07).U32(1);
      s.Serialize(index);
    }
    Partition(footer, 0x04, footerAt, footerAt, 0, index.Size(), index.Size() ? 2 : 0, 0);
    footer.Append(index);
    footer.Key(kRipKey, 12 * 2 + 4);
    footer.U32(0);
    footer.U64(0);
    footer.U32(0);
    footer.U64(footerAt);
    footer.U32(static_cast<uint32_t>(footer.Size() + 4));
    m_out.write(reinterpret_cast<const char*>(footer.v.data()), static_cast<std::streamsize>(footer.v.size()));
    // Header again, closed complete, with the durations; then the essence length.
    const std::vector<uint8_t> header = Header(units, true, footerAt);
    if (header.size() > kHeaderArea) return false;
    m_out.seekp(0);
    m_out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    Bytes length;
    length.U8(0x88);
    length.U64(m_bytes);
    m_out.seekp(static_cast<std::streamoff>(kHeaderArea + 16));
    m_out.write(reinterpret_cast<const char*>(length.v.data()), static_cast<std::streamsize>(length.v.size()));
    m_out.close();
    return !m_out.fail();
  }

  uint64_t EssenceBytes() const { return m_bytes; }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  void Partition(Bytes& out, uint8_t kind, uint64_t self, uint64_t footer, uint64_t headerBytes, uint64_t indexBytes,
                 uint32_t indexSid, uint32_t bodySid) const {
    out.Key(PartitionKey(kind, 0x04), 88 + 16);
    out.U16(1);
    out.U16(3);
    out.U32(1);
    out.U64(self);
    out.U64(kind == 0x04 ? 0 : 0);
    out.U64(footer);
    out.U64(headerBytes);
    out.U64(indexBytes);
    out.U32(indexSid);
    out.U64(0);
    out.U32(bodySid);
    out.Raw(kOpAtom);
    out.U32(1);
    out.U32(16);
    out.Raw(m_e.container);
  }

  std::vector<uint8_t> Header(int64_t units, bool closing, uint64_t footerAt = 0) {
    if (m_ids.empty())
      for (int i = 0; i < 24; ++i) m_ids.push_back(NewUid());
    const auto id = [&](int i) { return m_ids[static_cast<size_t>(i)]; };
    std::vector<Bytes> sets;
    const auto add = [&](const LocalSet& s) {
      sets.emplace_back();
      s.Serialize(sets.back());
    };
    const int64_t videoDuration = m_e.sound ? units * m_videoNum / (48000LL * m_videoDen) : units;
    {
      LocalSet s(SetKey(0x2F));
      s.Item(0x3C0A).Raw(id(0));
      Timestamp(s.Item(0x3B02));
      s.Item(0x3B05).U16(0x0103);
      Batch(s.Item(0x3B06), {id(1)});
      s.Item(0x3B03).Raw(id(2));
      s.Item(0x3B09).Raw(kOpAtom);
      Batch(s.Item(0x3B0A), {m_e.container});
      Batch(s.Item(0x3B0B), {});
      add(s);
    }
    {
      LocalSet s(SetKey(0x30));
      s.Item(0x3C0A).Raw(id(1));
      s.Item(0x3C09).Raw(id(1));
      Utf16(s.Item(0x3C01), u"Quorvane");
      Utf16(s.Item(0x3C02), u"Quorvane P2 writer");
      Utf16(s.Item(0x3C04), u"1.0");
      s.Item(0x3C05).Raw(klv::MakeUL({0x51, 0x56, 0x4E, 0x2D, 0x50, 0x32, 0x2D, 0x57, 0x52, 0x49, 0x54, 0x45, 0x52, 0x00, 0x00, 0x01}));
      Timestamp(s.Item(0x3C06));
      add(s);
    }
    {
      LocalSet s(SetKey(0x18));
      s.Item(0x3C0A).Raw(id(2));
      Batch(s.Item(0x1901), {id(3), id(4)});
      Batch(s.Item(0x1902), {id(5)});
      add(s);
    }
    {
      LocalSet s(SetKey(0x23));
      s.Item(0x3C0A).Raw(id(5));
      s.Item(0x2701).Raw(m_file);
      s.Item(0x3F06).U32(2);
      s.Item(0x3F07).U32(1);
      add(s);
    }
    // A package: a timecode track and the essence track.
    const auto package = [&](bool source, int base) {
      LocalSet s(SetKey(source ? 0x37 : 0x36));
      s.Item(0x3C0A).Raw(id(source ? 4 : 3));
      s.Item(0x4401).Raw(source ? m_file : m_material);
      Timestamp(s.Item(0x4405));
      Timestamp(s.Item(0x4404));
      Batch(s.Item(0x4403), {id(base), id(base + 3)});
      if (source) s.Item(0x4701).Raw(id(20));
      add(s);
      for (int t = 0; t < 2; ++t) {
        const bool tc = t == 0;
        const int k = base + 3 * t;
        const int32_t rn = tc ? m_videoNum : m_e.rateNum, rd = tc ? m_videoDen : m_e.rateDen;
        const int64_t duration = tc ? videoDuration : units;
        LocalSet tr(SetKey(0x3B));
        tr.Item(0x3C0A).Raw(id(k));
        tr.Item(0x4801).U32(static_cast<uint32_t>(t + 1));
        uint32_t number = 0;
        if (!tc && source)
          number = static_cast<uint32_t>(m_e.elementKey[12]) << 24 | static_cast<uint32_t>(m_e.elementKey[13]) << 16 |
                   static_cast<uint32_t>(m_e.elementKey[14]) << 8 | m_e.elementKey[15];
        tr.Item(0x4804).U32(number);
        auto& editRate = tr.Item(0x4B01);
        editRate.U32(static_cast<uint32_t>(rn));
        editRate.U32(static_cast<uint32_t>(rd));
        tr.Item(0x4B02).U64(0);
        tr.Item(0x4803).Raw(id(k + 1));
        add(tr);
        const UL& def = tc ? kDefTimecode : m_e.sound ? kDefSound : kDefPicture;
        LocalSet sq(SetKey(0x0F));
        sq.Item(0x3C0A).Raw(id(k + 1));
        sq.Item(0x0201).Raw(def);
        sq.Item(0x0202).U64(static_cast<uint64_t>(duration));
        Batch(sq.Item(0x1001), {id(k + 2)});
        add(sq);
        if (tc) {
          LocalSet c(SetKey(0x14));
          c.Item(0x3C0A).Raw(id(k + 2));
          c.Item(0x0201).Raw(def);
          c.Item(0x0202).U64(static_cast<uint64_t>(duration));
          c.Item(0x1502).U16(m_rounded);
          c.Item(0x1501).U64(static_cast<uint64_t>(m_start));
          c.Item(0x1503).U8(m_drop ? 1 : 0);
          add(c);
        } else {
          LocalSet c(SetKey(0x11));
          c.Item(0x3C0A).Raw(id(k + 2));
          c.Item(0x0201).Raw(def);
          c.Item(0x0202).U64(static_cast<uint64_t>(duration));
          c.Item(0x1201).U64(0);
          if (source) {
            c.Item(0x1101).Zeros(32);
            c.Item(0x1102).U32(0);
          } else {
            c.Item(0x1101).Raw(m_file);
            c.Item(0x1102).U32(2);
          }
          add(c);
        }
      }
    };
    package(false, 6);
    package(true, 12);
    {
      LocalSet s(SetKey(m_e.sound ? 0x47 : 0x28));
      s.Item(0x3C0A).Raw(id(20));
      s.Item(0x3006).U32(2);
      auto& sampleRate = s.Item(0x3001);
      sampleRate.U32(static_cast<uint32_t>(m_e.rateNum));
      sampleRate.U32(static_cast<uint32_t>(m_e.rateDen));
      s.Item(0x3002).U64(static_cast<uint64_t>(units));
      s.Item(0x3004).Raw(m_e.container);
      if (m_e.sound) {
        auto& audioRate = s.Item(0x3D03);
        audioRate.U32(48000);
        audioRate.U32(1);
        s.Item(0x3D02).U8(1);
        s.Item(0x3D07).U32(1);
        s.Item(0x3D01).U32(m_e.bits);
        s.Item(0x3D0A).U16(m_e.bits / 8);
        s.Item(0x3D09).U32(m_e.bits / 8 * 48000);
      } else {
        s.Item(0x3201).Raw(m_e.coding);
        s.Item(0x320C).U8(m_e.progressive ? 0 : 1);
        s.Item(0x3203).U32(m_e.width);
        s.Item(0x3202).U32(m_e.progressive ? m_e.height : m_e.height / 2);
        auto& aspect = s.Item(0x320E);
        aspect.U32(m_e.width >= 1280 ? 16 : 4);
        aspect.U32(m_e.width >= 1280 ? 9 : 3);
        auto& lm = s.Item(0x320D);
        lm.U32(2);
        lm.U32(4);
        lm.U32(m_e.height >= 1080 ? 21 : m_e.height == 720 ? 26 : m_e.height == 576 ? 23 : 23);
        lm.U32(m_e.progressive ? 0 : m_e.height >= 1080 ? 584 : m_e.height == 576 ? 335 : 285);
        s.Item(0x3301).U32(8);
        s.Item(0x3302).U32(2);
        s.Item(0x3308).U32(1);
      }
      add(s);
    }
    Bytes metadata;
    WritePrimer(metadata, kPrimerTags);
    for (const Bytes& s : sets) metadata.Append(s);
    const size_t packSize = 20 + 88 + 16;
    const size_t used = packSize + metadata.Size() + 20;
    if (used > kHeaderArea) return std::vector<uint8_t>(kHeaderArea + 1);
    const size_t fill = kHeaderArea - used;
    metadata.Key(kFillKeyV2, fill);
    metadata.Zeros(fill);
    Bytes out;
    Partition(out, 0x02, 0, closing ? footerAt : 0, metadata.Size(), 0, 0, 1);
    out.Append(metadata);
    return out.v;
  }

  std::filesystem::path m_path;
  Essence m_e;
  Umid m_material, m_file;
  int32_t m_videoNum, m_videoDen;
  int64_t m_start;
  uint16_t m_rounded;
  bool m_drop;
  std::fstream m_out;
  uint64_t m_bytes = 0;
  bool m_variable = false;
  uint32_t m_firstUnit = 0, m_laterUnit = 0;
  std::vector<UL> m_ids;
};

// Four characters giving a number from 1 to 9999 (a leading "+" allowed),
// then two of 0-9 and A-Z.
bool ValidClipName(const std::string& name) {
  if (name.size() != 6) return false;
  size_t end = name[0] == '+' ? 1 : 0;
  long number = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9' && number <= 99999) number = number * 10 + (name[end++] - '0');
  if (end != 4 || number < 1 || number > 9999) return false;
  for (size_t i = 4; i < 6; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z'))) return false;
  return true;
}

// "hh:mm:ss:ff" of a frame count (";" before drop-frame frames).
std::string TimecodeText(int64_t frames, uint16_t rate, bool drop) {
  if (!rate) rate = 25;
  const int64_t day = int64_t{rate} * 86400;
  frames = ((frames % day) + day) % day;
  if (drop) {
    const int64_t dropped = (rate + 15) / 30 * 2;  // 2 labels a minute at 30, 4 at 60
    const int64_t perTen = int64_t{rate} * 600 - dropped * 9, perMinute = int64_t{rate} * 60 - dropped;
    const int64_t d = frames / perTen, m = frames % perTen;
    frames += dropped * 9 * d + (m > dropped ? dropped * ((m - dropped) / perMinute) : 0);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", static_cast<int>(frames / (3600LL * rate) % 24),
                static_cast<int>(frames / (60LL * rate) % 60), static_cast<int>(frames / rate % 60), drop ? ';' : ':',
                static_cast<int>(frames % rate));
  return text;
}

std::string XmlText(const std::string& s) {
  std::string o;
  for (const char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else o += c;
  }
  return o;
}

class P2Shot final : public IP2Shot {
 public:
  P2Shot(const P2Format& format, std::filesystem::path root, std::string clip, int64_t startFrames, uint16_t rounded,
         bool drop)
      : m_format(format), m_root(std::move(root)), m_clip(std::move(clip)), m_owner(g_nextShotOwner++),
        m_start(startFrames), m_rounded(rounded), m_drop(drop), m_material(NewUmid()) {}

  uint64_t OwnerId() const override { return m_owner; }
  std::filesystem::path ClipXmlPath() const override { return m_root / "CONTENTS" / "CLIP" / (m_clip + ".XML"); }

  bool Make(I_essence_stream_task* video, I_essence_stream_task* const audio[4]) {
    std::error_code ec;
    for (const char* folder : {"CLIP", "VIDEO", "AUDIO", "ICON"}) {
      std::filesystem::create_directories(m_root / "CONTENTS" / folder, ec);
      if (ec) {
        Fail(m_owner, "NewP2ShotFromStream: cannot make the folder CONTENTS/" + std::string(folder));
        return false;
      }
    }
    AtomFile::Essence v;
    v.rateNum = m_format.rateNum;
    v.rateDen = m_format.rateDen;
    v.unitBytes = m_format.frameBytes;
    v.width = m_format.width;
    v.height = m_format.height;
    v.progressive = m_format.progressive;
    if (m_format.essenceKind == kEssenceDv) {
      v.container = Container(0x01, 0x02, m_format.dvContainer, 0x02);
      v.coding = Coding(0x01, 0x02, 0x02, 0x02, m_format.dvCoding, 0x00);
      v.elementKey = ElementKey(0x18, 0x01, 0x02, 0x01);
    } else {
      v.container = kAvcClipWrapped;
      v.coding = kAvcIntraCoding;
      v.elementKey = ElementKey(0x15, 0x01, 0x06, 0x01);
    }
    m_streams.push_back({video, std::make_unique<AtomFile>(m_root / "CONTENTS" / "VIDEO" / (m_clip + ".MXF"), v,
                                                           m_material, m_format.rateNum, m_format.rateDen, m_start,
                                                           m_rounded, m_drop)});
    for (int i = 0; i < 4; ++i) {
      if (!audio[i]) continue;
      AtomFile::Essence a;
      a.sound = true;
      a.rateNum = 48000;
      a.rateDen = 1;
      const IMxfAes3AudioEssenceDescriptor* d = audio[i]->get_audio_mxf_file_descriptor(0);
      a.bits = d && d->QuantizationBits() == 24 ? 24 : 16;
      a.unitBytes = a.bits / 8;
      a.container = kAes3ClipWrapped;
      a.elementKey = ElementKey(0x16, 0x01, 0x04, 0x01);
      char name[16];
      std::snprintf(name, sizeof name, "%02d", static_cast<int>(m_audioBits.size()));
      m_audioBits.push_back(a.bits);
      m_streams.push_back({audio[i], std::make_unique<AtomFile>(m_root / "CONTENTS" / "AUDIO" / (m_clip + name + ".MXF"),
                                                                a, m_material, m_format.rateNum, m_format.rateDen,
                                                                m_start, m_rounded, m_drop)});
    }
    for (auto& s : m_streams) {
      if (!s.file->Open()) {
        Fail(m_owner, "NewP2ShotFromStream: cannot create " + s.file->Path().string());
        return false;
      }
    }
    return true;
  }

  uint32_t Write(I_essence_stream_task* task, const uint8_t* data, uint32_t size) {
    if (m_ended) {
      Fail(m_owner, "P2WriteStream: the shot has ended");
      return 0;
    }
    for (auto& s : m_streams) {
      if (s.task != task) continue;
      if (!data && size) break;
      if (s.task == m_streams.front().task) {
        if (m_format.frameBytes && size != m_format.frameBytes) {
          Fail(m_owner, "P2WriteStream: a video frame of " + std::to_string(size) + " bytes, the format takes " +
                            std::to_string(m_format.frameBytes));
          return 0;
        }
        ++m_frames;
      }
      if (!s.file->Append(data, size)) {
        Fail(m_owner, "P2WriteStream: write failed on " + s.file->Path().string());
        return 0;
      }
      return size;
    }
    Fail(m_owner, "P2WriteStream: not a stream of this shot");
    return 0;
  }

  bool End() {
    m_ended = true;
    return true;
  }

  bool Finish() {
    if (m_finished) return true;
    m_finished = true;
    bool ok = true;
    for (auto& s : m_streams) {
      if (!s.file->Finish(m_frames)) {
        Fail(m_owner, "WaitEndNewP2Shot: cannot complete " + s.file->Path().string());
        ok = false;
      }
    }
    return WriteClipXml() && ok;
  }

 private:
  bool WriteClipXml() {
    const std::string tc = TimecodeText(m_start, m_rounded, m_drop);
    std::string id;
    for (const uint8_t b : m_material) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", b);
      id += h;
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                    "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">\n"
                    "  <ClipContent>\n";
    x += "    <ClipName>" + XmlText(m_clip) + "</ClipName>\n";
    x += "    <GlobalClipID>" + id + "</GlobalClipID>\n";
    x += "    <Duration>" + std::to_string(m_frames) + "</Duration>\n";
    x += "    <EditUnit>" + std::to_string(m_format.rateDen) + "/" + std::to_string(m_format.rateNum) + "</EditUnit>\n";
    x += "    <EssenceList>\n      <Video>\n        <VideoFormat>MXF</VideoFormat>\n";
    x += "        <Codec Class=\"" + std::to_string(m_format.codecClass) + "\">" + m_format.codecName + "</Codec>\n";
    x += std::string("        <FrameRate>") + m_format.frameRateText + "</FrameRate>\n";
    x += std::string("        <StartTimecode>") + tc + "</StartTimecode>\n";
    x += std::string("        <AspectRatio>") + (m_format.width >= 1280 ? "16:9" : "4:3") + "</AspectRatio>\n";
    x += "      </Video>\n";
    for (const uint32_t bits : m_audioBits) {
      x += "      <Audio>\n        <AudioFormat>MXF</AudioFormat>\n        <SamplingRate>48000</SamplingRate>\n";
      x += "        <BitsPerSample>" + std::to_string(bits) + "</BitsPerSample>\n      </Audio>\n";
    }
    x += "    </EssenceList>\n  </ClipContent>\n</P2Main>\n";
    std::ofstream out(ClipXmlPath(), std::ios::binary | std::ios::trunc);
    out << x;
    out.close();
    if (!out) {
      Fail(m_owner, "WaitEndNewP2Shot: cannot write " + ClipXmlPath().string());
      return false;
    }
    return true;
  }

  struct Stream {
    I_essence_stream_task* task;
    std::unique_ptr<AtomFile> file;
  };
  P2Format m_format;
  std::filesystem::path m_root;
  std::string m_clip;
  uint64_t m_owner;
  int64_t m_start;
  uint16_t m_rounded;
  bool m_drop;
  Umid m_material;
  std::vector<Stream> m_streams;
  std::vector<uint32_t> m_audioBits;
  int64_t m_frames = 0;
  bool m_ended = false;
  bool m_finished = false;
};

}  // namespace

const P2Format* P2FormatOf(int32_t code) {
  for (const P2Format& f : kFormats)
    if (f.code == code) return &f;
  return nullptr;
}

bool NewPropertySetInterface(std::unique_ptr<IMxfPropertySet>& out) {
  out = std::make_unique<PropertySet>();
  return true;
}

std::unique_ptr<IP2Shot> NewP2ShotFromStream(I_essence_stream_task* video, I_essence_stream_task* const audio[4],
                                             const std::string& cardRootUtf8, const std::string& clipName,
                                             int32_t p2Format, const IMxfTimecode* timecode, int32_t,
                                             const IMxfPropertySet*) {
  const P2Format* format = P2FormatOf(p2Format);
  if (!format) {
    Fail(0, "NewP2ShotFromStream: unknown P2 format " + std::to_string(p2Format));
    return nullptr;
  }
  if (!video || !ValidClipName(clipName)) {
    Fail(0, "NewP2ShotFromStream: no video stream or no P2 clip name [" + clipName + "]");
    return nullptr;
  }
  I_essence_stream_task* none[4] = {nullptr, nullptr, nullptr, nullptr};
  auto shot = std::make_unique<P2Shot>(*format, std::filesystem::path(cardRootUtf8.empty() ? "." : cardRootUtf8),
                                       clipName, timecode ? timecode->FrameCount() : 0,
                                       timecode ? timecode->RoundedRate() : static_cast<uint16_t>(25),
                                       timecode && timecode->DropFrame());
  if (!shot->Make(video, audio ? audio : none)) return nullptr;
  return shot;
}

uint32_t P2WriteStream(IP2Shot* shot, I_essence_stream_task* task, int32_t, const uint8_t* data, uint32_t size) {
  auto* s = dynamic_cast<P2Shot*>(shot);
  if (!s) {
    Fail(0, "P2WriteStream: no shot");
    return 0;
  }
  return s->Write(task, data, size);
}

bool P2EndOfStream(IP2Shot* shot, int32_t, int32_t) {
  auto* s = dynamic_cast<P2Shot*>(shot);
  return s && s->End();
}

bool WaitEndNewP2Shot(IP2Shot* shot) {
  auto* s = dynamic_cast<P2Shot*>(shot);
  return s && s->Finish();
}

}  // namespace qvn::platform::mxftk

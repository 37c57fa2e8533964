#include "plugins/encoders/enc_dv/templates/DVCamTemplates.h"

#include <array>
#include <initializer_list>
#include <string>

#include "mediavocab/mxf/KlvBytes.h"

namespace DVCamTemplates {
namespace {

using Bytes = Vrk_Mxf::KlvBytes;
using LocalSet = Vrk_Mxf::KlvLocalSet;

using namespace Vrk_Mxf::Dictionary;

constexpr UL kFillKey = kFillKeyV1;
constexpr UL kDvContainer625 = Container(0x01, 0x02, 0x02, 0x01);
constexpr UL kSoundContainer = Container(0x01, 0x06, 0x03, 0x00);
constexpr UL kDvCoding = Coding(0x01, 0x02, 0x02, 0x01, 0x02, 0x00);
constexpr UL kTransfer625 = Transfer(0x01);
constexpr std::uint32_t kPictureTrackNumber = 0x18010100;  // DV element key bytes 12 to 15
constexpr std::uint32_t kSoundTrackNumber = 0x16040300;    // plus the channel
constexpr std::uint32_t kBodySid = 1, kIndexSid = 2, kKag = 512;
constexpr std::uint32_t kSoundStarts625[4] = {144896, 148992, 153088, 157184};

constexpr std::uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4405, 0x4404, 0x4403, 0x4701,
    0x4801, 0x4804, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201, 0x1101, 0x1102, 0x1502,
    0x1501, 0x1503, 0x3006, 0x3001, 0x3004, 0x3F01, 0x320C, 0x3203, 0x3202, 0x3205, 0x3204, 0x3209,
    0x3208, 0x320B, 0x320E, 0x320D, 0x3210, 0x3201, 0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07,
    0x3D01, 0x3F0B, 0x3F0C, 0x3F0D, 0x3F05, 0x3F08, 0x3F09,
};
static_assert(KnowsAll(kPrimerTags));

// Fixed identifiers: every file of the template shares them.
UL Uid(std::uint8_t n) {
  UL u{};
  for (std::size_t i = 0; i < 16; ++i) u[i] = static_cast<std::uint8_t>(0x44 + n * 3 + i);
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}
void Umid(Bytes& b, std::uint8_t n) {
  b.Raw({0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00});
  b.Raw(Uid(n));
}
void Batch(Bytes& b, std::initializer_list<UL> items) {
  b.U32(static_cast<std::uint32_t>(items.size()));
  b.U32(16);
  for (const UL& u : items) b.Raw(u);
}
void Timestamp(Bytes& b) {
  b.U16(2000);
  b.U8(1);
  b.U8(1);
  b.Zeros(4);
}
void Rate(Bytes& b, std::uint32_t n, std::uint32_t d) {
  b.U32(n);
  b.U32(d);
}
void Utf16(Bytes& b, const std::string& ascii) {
  for (const char c : ascii) b.U16(static_cast<unsigned char>(c));
}

enum class Kind { Timecode, Picture, Sound };

void Track(std::vector<Bytes>& sets, Kind kind, std::uint32_t trackId, std::uint32_t number, bool material,
           std::uint8_t& n) {
  const UL& def = kind == Kind::Timecode ? kDefTimecode : kind == Kind::Picture ? kDefPicture : kDefSound;
  const auto add = [&sets](const LocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  {
    LocalSet s(SetKey(0x3B));
    s.Item(0x3C0A).Raw(Uid(n++));
    s.Item(0x4801).U32(trackId);
    s.Item(0x4804).U32(number);
    Rate(s.Item(0x4B01), 25, 1);
    s.Item(0x4B02).U64(0);
    s.Item(0x4803).Raw(Uid(n));
    add(s);
  }
  {
    LocalSet s(SetKey(0x0F));
    s.Item(0x3C0A).Raw(Uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    Batch(s.Item(0x1001), {Uid(n)});
    add(s);
  }
  if (kind == Kind::Timecode) {
    LocalSet s(SetKey(0x14));
    s.Item(0x3C0A).Raw(Uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    s.Item(0x1502).U16(25);
    s.Item(0x1501).U64(0);
    s.Item(0x1503).U8(0);
    add(s);
  } else {
    LocalSet s(SetKey(0x11));
    s.Item(0x3C0A).Raw(Uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    s.Item(0x1201).U64(0);
    auto& clip = s.Item(0x1101);
    if (material) Umid(clip, 70);
    else clip.Zeros(32);
    s.Item(0x1102).U32(material ? trackId : 0);
    add(s);
  }
}

constexpr int kTracks = 6;  // timecode, picture, four sound tracks

void Package(std::vector<Bytes>& sets, bool source, std::uint8_t first, std::uint8_t& n) {
  LocalSet s(SetKey(source ? 0x37 : 0x36));
  s.Item(0x3C0A).Raw(Uid(n++));
  Umid(s.Item(0x4401), source ? 70 : 71);
  Timestamp(s.Item(0x4405));
  Timestamp(s.Item(0x4404));
  auto& tracks = s.Item(0x4403);
  tracks.U32(kTracks);
  tracks.U32(16);
  for (int t = 0; t < kTracks; ++t) tracks.Raw(Uid(static_cast<std::uint8_t>(first + 3 * t)));
  if (source) s.Item(0x4701).Raw(Uid(60));
  sets.emplace_back();
  s.Serialize(sets.back());
}

std::vector<Bytes> HeaderSets() {
  std::vector<Bytes> sets;
  const auto add = [&](const LocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  // Preface 0, identification 1, content storage 2, essence data 3.
  {
    LocalSet s(SetKey(0x2F));
    s.Item(0x3C0A).Raw(Uid(0));
    Timestamp(s.Item(0x3B02));
    s.Item(0x3B05).U16(0x0102);
    Batch(s.Item(0x3B06), {Uid(1)});
    s.Item(0x3B03).Raw(Uid(2));
    s.Item(0x3B09).Raw(kOp1a);
    Batch(s.Item(0x3B0A), {kDvContainer625, kSoundContainer});
    Batch(s.Item(0x3B0B), {});
    add(s);
  }
  {
    LocalSet s(SetKey(0x30));
    s.Item(0x3C0A).Raw(Uid(1));
    s.Item(0x3C09).Raw(Uid(1));
    Utf16(s.Item(0x3C01), "Vrk ");
    Utf16(s.Item(0x3C02), "QDV ");
    Utf16(s.Item(0x3C04), "1.0");
    s.Item(0x3C05).Raw({0x51, 0x56, 0x4E, 0x2D, 0x44, 0x56, 0x43, 0x41, 0x4D, 0x2D, 0x54, 0x45, 0x4D, 0x50, 0x4C, 0x54});
    Timestamp(s.Item(0x3C06));
    add(s);
  }
  {
    LocalSet s(SetKey(0x18));
    s.Item(0x3C0A).Raw(Uid(2));
    Batch(s.Item(0x1901), {Uid(4), Uid(30)});
    Batch(s.Item(0x1902), {Uid(3)});
    add(s);
  }
  {
    LocalSet s(SetKey(0x23));
    s.Item(0x3C0A).Raw(Uid(3));
    Umid(s.Item(0x2701), 70);
    s.Item(0x3F06).U32(kIndexSid);
    s.Item(0x3F07).U32(kBodySid);
    add(s);
  }
  // Material package 4 with tracks from 5; source package 30 with tracks from 37.
  std::uint8_t n = 4;
  Package(sets, false, 5, n);
  n = 5;
  Track(sets, Kind::Timecode, 1, 0, true, n);
  Track(sets, Kind::Picture, 2, 0, true, n);
  for (std::uint32_t c = 0; c < 4; ++c) Track(sets, Kind::Sound, 3 + c, 0, true, n);
  n = 30;
  Package(sets, true, 37, n);
  const auto descriptor = [](LocalSet& s, std::uint8_t id, std::uint32_t linkedTrack, const UL& container) {
    s.Item(0x3C0A).Raw(Uid(id));
    if (linkedTrack) s.Item(0x3006).U32(linkedTrack);
    Rate(s.Item(0x3001), 25, 1);
    s.Item(0x3004).Raw(container);
  };
  {
    LocalSet s(SetKey(0x44));
    descriptor(s, 60, 0, kDvContainer625);
    auto& subs = s.Item(0x3F01);
    subs.U32(5);
    subs.U32(16);
    for (std::uint8_t d = 61; d <= 65; ++d) subs.Raw(Uid(d));
    add(s);
  }
  {
    LocalSet s(SetKey(0x28));
    descriptor(s, 61, 2, kDvContainer625);
    s.Item(0x3201).Raw(kDvCoding);
    s.Item(0x320C).U8(1);  // separate fields
    s.Item(0x3203).U32(720);
    s.Item(0x3202).U32(304);
    s.Item(0x3205).U32(720);
    s.Item(0x3204).U32(304);
    s.Item(0x3209).U32(720);
    s.Item(0x3208).U32(288);
    s.Item(0x320B).U32(16);
    Rate(s.Item(0x320E), 4, 3);
    auto& lines = s.Item(0x320D);
    lines.U32(2);
    lines.U32(4);
    lines.U32(23);
    lines.U32(335);
    s.Item(0x3210).Raw(kTransfer625);
    s.Item(0x3301).U32(8);
    s.Item(0x3302).U32(2);
    s.Item(0x3308).U32(2);
    add(s);
  }
  for (std::uint8_t c = 0; c < 4; ++c) {
    LocalSet s(SetKey(0x42));
    descriptor(s, static_cast<std::uint8_t>(62 + c), 3u + c, kSoundContainer);
    Rate(s.Item(0x3D03), 48000, 1);
    s.Item(0x3D02).U8(1);
    s.Item(0x3D07).U32(1);
    s.Item(0x3D01).U32(16);
    add(s);
  }
  n = 37;
  Track(sets, Kind::Timecode, 1, 0, false, n);
  Track(sets, Kind::Picture, 2, kPictureTrackNumber, false, n);
  for (std::uint32_t c = 0; c < 4; ++c) Track(sets, Kind::Sound, 3 + c, kSoundTrackNumber + c, false, n);
  return sets;
}

// Laid out so that the writer's fixed offsets hold: IndexEditRate at 44,
// EditUnitByteCount at 80, the deltas of entries 2 to 5 at 131, 137, 143, 149.
Bytes IndexSegment() {
  LocalSet s(kIndexKey);
  s.Item(0x3C0A).Raw(Uid(90));
  Rate(s.Item(0x3F0B), 25, 1);
  s.Item(0x3F0C).U64(0);
  s.Item(0x3F0D).U64(0);  // constant edit units: the whole essence
  s.Item(0x3F05).U32(kEditUnit625);
  s.Item(0x3F06).U32(kIndexSid);
  s.Item(0x3F07).U32(kBodySid);
  s.Item(0x3F08).U8(0);
  auto& deltas = s.Item(0x3F09);
  deltas.U32(6);
  deltas.U32(6);
  for (const std::uint32_t delta : {0u, 512u, kSoundStarts625[0], kSoundStarts625[1], kSoundStarts625[2],
                                    kSoundStarts625[3]}) {
    deltas.U8(0);
    deltas.U8(0);
    deltas.U32(delta);
  }
  Bytes b;
  s.Serialize(b);
  return b;
}

}  // namespace

std::vector<std::uint8_t> Header() {
  Bytes metadata;
  WritePrimer(metadata, kPrimerTags);
  for (const Bytes& s : HeaderSets()) metadata.Append(s);
  Bytes index = IndexSegment();
  constexpr std::size_t kPack = 20 + 88 + 32;
  const std::size_t used = kPack + metadata.Size() + index.Size();
  const std::size_t fill = (kKag - (used + 20) % kKag) % kKag;
  index.Key(kFillKey, fill);
  index.Zeros(fill);
  Bytes out;
  out.Key(PartitionKey(0x02, 0x04), 88 + 32);
  out.U16(1);
  out.U16(2);
  out.U32(kKag);
  out.U64(0);  // this partition
  out.U64(0);  // previous partition
  out.U64(0);  // footer partition (patched at close)
  out.U64(metadata.Size());
  out.U64(index.Size());
  out.U32(kIndexSid);
  out.U64(0);  // body offset
  out.U32(kBodySid);
  out.Raw(kOp1a);
  out.U32(2);
  out.U32(16);
  out.Raw(kDvContainer625);
  out.Raw(kSoundContainer);
  out.Append(metadata);
  out.Append(index);
  return out.v;
}

std::vector<std::uint8_t> Body(bool pal) {
  Bytes out;
  out.Key(kSystemItemKey, 57);
  out.U8(0x5C);  // bitmap: SMPTE label, creation and user date/time present
  out.U8(pal ? 0x04 : 0x0B);  // content package rate
  out.U8(0x00);
  out.U16(0);  // channel handle
  out.U16(0);  // continuity count (patched)
  out.Raw(pal ? kDvContainer625 : Container(0x01, 0x02, 0x01, 0x01));
  out.U8(0x00);
  out.Zeros(16);
  out.U8(0x81);  // user date/time: SMPTE 12M timecode (patched)
  out.Zeros(16);
  const std::size_t fill = 512 - out.Size() - 20;
  out.Key(kFillKey, fill);
  out.Zeros(fill);
  out.Zeros((pal ? kEditUnit625 : kEditUnit525) - out.Size());
  return out.v;
}

}  // namespace DVCamTemplates

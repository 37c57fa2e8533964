#include "vrktranscoder/vrkformatwriterex/mxf/templates/ImxTemplates.h"

#include <array>
#include <initializer_list>
#include <string>

#include "mediavocab/mxf/KlvBytes.h"
#include "mediavocab/mxf/KlvTemplate.h"

namespace ImxTemplates {
namespace {

using Bytes = Vrk_Mxf::KlvBytes;
using LocalSet = Vrk_Mxf::KlvLocalSet;

using namespace Vrk_Mxf::Dictionary;
using Vrk_Mxf::Template::Batch;
using Vrk_Mxf::Template::PatternUid;
using Vrk_Mxf::Template::Rate;
using Vrk_Mxf::Template::Timestamp;
using Vrk_Mxf::Template::Utf16;

// The D-10 templates carry the version 1 fill key.
constexpr UL kFillKey = kFillKeyV1;
constexpr UL kPictureKey = ElementKey(0x05, 0x01, 0x01, 0x00);
constexpr UL kD10Container = Container(0x01, 0x01, 0x01, 0x01);
constexpr UL kD10Coding = Coding(0x01, 0x02, 0x01, 0x02, 0x01, 0x01);
constexpr UL kTransfer = Transfer(0x01);
constexpr std::uint32_t kPictureTrackNumber = 0x05010100;  // picture element key bytes 12 to 15
constexpr std::uint32_t kSoundTrackNumber = 0x06011000;
constexpr std::uint32_t kBodySid = 1, kIndexSid = 2, kKag = 512;
constexpr std::uint32_t kSoundOffset = 250880, kPackageSize = 312832;

// The static local tags of the header metadata, in primer order.
constexpr std::uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4405, 0x4404, 0x4403, 0x4701,
    0x4801, 0x4804, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201, 0x1101, 0x1102, 0x1502,
    0x1501, 0x1503, 0x3006, 0x3001, 0x3004, 0x3F01, 0x320C, 0x3203, 0x3202, 0x3205, 0x3204, 0x3209,
    0x3208, 0x320B, 0x320E, 0x320D, 0x3210, 0x3201, 0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07,
    0x3D01, 0x3F0B, 0x3F0C, 0x3F0D, 0x3F05, 0x3F08, 0x3F09,
};
static_assert(KnowsAll(kPrimerTags));

// Placeholders: the writer renews every identifier before the first frame.
UL Placeholder(std::uint8_t n) { return PatternUid(0x51, 1, 1, n); }
void Umid(Bytes& b, std::uint8_t n) { Vrk_Mxf::Template::Umid(b, Placeholder(n)); }

void PartitionPack(Bytes& out, std::uint8_t kind, std::uint64_t headerBytes, std::uint64_t indexBytes,
                   std::uint32_t indexSid, std::uint32_t bodySid) {
  Vrk_Mxf::Template::PartitionPack(out, kind, kKag, headerBytes, indexBytes, indexSid, bodySid, {kD10Container});
}

using Vrk_Mxf::Template::TrackKind;

void Track(std::vector<Bytes>& sets, TrackKind kind, std::uint32_t trackId, std::uint32_t number, bool material,
           std::uint8_t& n) {
  Vrk_Mxf::Template::Track(sets, kind, trackId, number, material, Placeholder, 200, n);
}

void Package(std::vector<Bytes>& sets, bool source, std::uint8_t& n) {
  LocalSet s(SetKey(source ? 0x37 : 0x36));
  s.Item(0x3C0A).Raw(Placeholder(n++));
  Umid(s.Item(0x4401), source ? 200 : 201);
  Timestamp(s.Item(0x4405));
  Timestamp(s.Item(0x4404));
  Batch(s.Item(0x4403), {Placeholder(100), Placeholder(101), Placeholder(102)});
  if (source) s.Item(0x4701).Raw(Placeholder(103));
  sets.emplace_back();
  s.Serialize(sets.back());
}

std::vector<Bytes> HeaderSets() {
  std::vector<Bytes> sets;
  std::uint8_t n = 0;
  const auto add = [&](const LocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  {
    LocalSet s(SetKey(0x2F));
    s.Item(0x3C0A).Raw(Placeholder(n++));
    Timestamp(s.Item(0x3B02));
    s.Item(0x3B05).U16(0x0102);
    Batch(s.Item(0x3B06), {Placeholder(n)});
    s.Item(0x3B03).Raw(Placeholder(n + 1));
    s.Item(0x3B09).Raw(kOp1a);
    Batch(s.Item(0x3B0A), {kD10Container});
    Batch(s.Item(0x3B0B), {});
    add(s);
  }
  {
    LocalSet s(SetKey(0x30));
    s.Item(0x3C0A).Raw(Placeholder(n));
    s.Item(0x3C09).Raw(Placeholder(n++));
    Utf16(s.Item(0x3C01), "Vrk ");
    Utf16(s.Item(0x3C02), "QDX ");
    Utf16(s.Item(0x3C04), "1.0");
    s.Item(0x3C05).Raw({0x51, 0x56, 0x4E, 0x2D, 0x49, 0x4D, 0x58, 0x2D, 0x54, 0x45, 0x4D, 0x50, 0x4C, 0x41, 0x54, 0x45});
    Timestamp(s.Item(0x3C06));
    add(s);
  }
  {
    LocalSet s(SetKey(0x18));
    s.Item(0x3C0A).Raw(Placeholder(n++));
    Batch(s.Item(0x1901), {Placeholder(n), Placeholder(n + 1)});
    Batch(s.Item(0x1902), {Placeholder(n + 2)});
    add(s);
  }
  {
    LocalSet s(SetKey(0x23));
    s.Item(0x3C0A).Raw(Placeholder(n + 2));
    Umid(s.Item(0x2701), 200);
    s.Item(0x3F06).U32(kIndexSid);
    s.Item(0x3F07).U32(kBodySid);
    add(s);
  }
  n += 3;
  Package(sets, false, n);
  Track(sets, TrackKind::Timecode, 1, 0, true, n);
  Track(sets, TrackKind::Picture, 2, 0, true, n);
  Track(sets, TrackKind::Sound, 3, 0, true, n);
  Package(sets, true, n);
  const auto descriptor = [](LocalSet& s, std::uint8_t id, std::uint32_t linkedTrack) {
    s.Item(0x3C0A).Raw(Placeholder(id));
    if (linkedTrack) s.Item(0x3006).U32(linkedTrack);
    Rate(s.Item(0x3001), 25, 1);
    s.Item(0x3004).Raw(kD10Container);
  };
  {
    LocalSet s(SetKey(0x44));
    descriptor(s, n++, 0);
    Batch(s.Item(0x3F01), {Placeholder(n), Placeholder(n + 1)});
    add(s);
  }
  {
    LocalSet s(SetKey(0x28));
    descriptor(s, n++, 2);
    s.Item(0x3201).Raw(kD10Coding);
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
    lines.U32(7);
    lines.U32(320);
    s.Item(0x3210).Raw(kTransfer);
    s.Item(0x3301).U32(8);
    s.Item(0x3302).U32(2);
    s.Item(0x3308).U32(1);
    add(s);
  }
  {
    LocalSet s(SetKey(0x42));
    descriptor(s, n++, 3);
    Rate(s.Item(0x3D03), 48000, 1);
    s.Item(0x3D02).U8(1);
    s.Item(0x3D07).U32(8);
    s.Item(0x3D01).U32(16);
    add(s);
  }
  Track(sets, TrackKind::Timecode, 1, 0, false, n);
  Track(sets, TrackKind::Picture, 2, kPictureTrackNumber, false, n);
  Track(sets, TrackKind::Sound, 3, kSoundTrackNumber, false, n);
  return sets;
}

Bytes IndexSegment() {
  LocalSet s(kIndexKey);
  s.Item(0x3C0A).Raw(Placeholder(150));
  Rate(s.Item(0x3F0B), 25, 1);
  s.Item(0x3F0C).U64(0);
  s.Item(0x3F0D).U64(0);  // constant edit units: the whole essence
  s.Item(0x3F05).U32(kPackageSize);
  s.Item(0x3F06).U32(kIndexSid);
  s.Item(0x3F07).U32(kBodySid);
  s.Item(0x3F08).U8(0);
  auto& deltas = s.Item(0x3F09);
  deltas.U32(3);
  deltas.U32(6);
  for (const std::uint32_t delta : {0u, 512u, kSoundOffset}) {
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
  // The essence starts on the KAG: a fill after the index segment.
  constexpr std::size_t kPack = 20 + 88 + 16;
  std::size_t used = kPack + metadata.Size() + index.Size();
  std::size_t fill = (kKag - (used + 20) % kKag) % kKag;
  index.Key(kFillKey, fill);
  index.Zeros(fill);
  Bytes out;
  PartitionPack(out, 0x02, metadata.Size(), index.Size(), kIndexSid, kBodySid);
  out.Append(metadata);
  out.Append(index);
  return out.v;
}

std::vector<std::uint8_t> System() {
  Bytes out;
  out.Key(kSystemItemKey, 57);
  out.U8(0x5C);  // bitmap: SMPTE label, creation and user date/time present
  out.U8(0x04);  // content package rate (patched)
  out.U8(0x00);  // content package type
  out.U16(0);    // channel handle
  out.U16(0);    // continuity count (patched)
  out.Raw(kD10Container);
  out.U8(0x00);  // creation date/time: none
  out.Zeros(16);
  out.U8(0x81);  // user date/time: SMPTE 12M timecode (patched)
  out.Zeros(16);
  const std::size_t fill = 512 - out.Size() - 20;
  out.Key(kFillKey, fill);
  out.Zeros(fill);
  out.Key(kPictureKey, 0);
  out.Zeros(1024 - out.Size());
  return out.v;
}

std::vector<std::uint8_t> Footer() {
  Bytes out;
  PartitionPack(out, 0x04, 0, 0, 0, 0);
  return out.v;
}

}  // namespace ImxTemplates

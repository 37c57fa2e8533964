#pragma once

// The pieces the MXF template generators build their header metadata from:
// fixed identifiers, batches, the fixed timestamp, rationals, UTF-16 names,
// UMIDs and the track / sequence / component triple of a package. Header
// only: the generators run at build time and link nothing of ours.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/mxf/KlvBytes.h"
#include "platform/mxf/MxfDictionary.h"

namespace Vrk_Mxf::Template {

// The static local tags of the templates' header metadata, in primer order.
inline constexpr std::uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4405, 0x4404, 0x4403, 0x4701,
    0x4801, 0x4804, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201, 0x1101, 0x1102, 0x1502,
    0x1501, 0x1503, 0x3006, 0x3001, 0x3004, 0x3F01, 0x320C, 0x3203, 0x3202, 0x3205, 0x3204, 0x3209,
    0x3208, 0x320B, 0x320E, 0x320D, 0x3210, 0x3201, 0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07,
    0x3D01, 0x3F0B, 0x3F0C, 0x3F0D, 0x3F05, 0x3F08, 0x3F09,
};
static_assert(Dictionary::KnowsAll(kPrimerTags));

// A fixed 16-byte identifier: bytes base + n * step + i, with the UUID
// version nibble of byte 6 set to VERSION and the variant bits of byte 8.
constexpr UL PatternUid(std::uint8_t base, std::uint8_t step, std::uint8_t version, std::uint8_t n) {
  UL u{};
  for (std::size_t i = 0; i < 16; ++i) u[i] = static_cast<std::uint8_t>(base + n * step + i);
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | (version << 4));
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

using Vrk_Mxf::Batch;

// The templates' timestamp: 2000-01-01 00:00:00.000.
inline void Timestamp(KlvBytes& b) {
  b.U16(2000);
  b.U8(1);
  b.U8(1);
  b.Zeros(4);
}

inline void Rate(KlvBytes& b, std::uint32_t n, std::uint32_t d) {
  b.U32(n);
  b.U32(d);
}

// ASCII text as big-endian UTF-16, without a terminator.
inline void Utf16(KlvBytes& b, std::string_view ascii) {
  for (const char c : ascii) b.U16(static_cast<unsigned char>(c));
}

// A basic UMID whose material number is MATERIAL.
inline void Umid(KlvBytes& b, const UL& material) {
  b.Raw(Dictionary::kUmidHead);
  b.Raw(material);
}

// A closed complete OP1a partition pack of KIND (2 header, 4 footer) at the
// file's start, with no previous or footer partition and body offset 0.
inline void PartitionPack(KlvBytes& out, std::uint8_t kind, std::uint32_t kag, std::uint64_t headerBytes,
                          std::uint64_t indexBytes, std::uint32_t indexSid, std::uint32_t bodySid,
                          std::initializer_list<UL> containers) {
  out.Key(Dictionary::PartitionKey(kind, 0x04), 88 + 16 * containers.size());
  out.U16(1);
  out.U16(2);
  out.U32(kag);
  out.U64(0);  // this partition
  out.U64(0);  // previous partition
  out.U64(0);  // footer partition
  out.U64(headerBytes);
  out.U64(indexBytes);
  out.U32(indexSid);
  out.U64(0);  // body offset
  out.U32(bodySid);
  out.Raw(Dictionary::kOp1a);
  Batch(out, containers);
}

// The picture descriptor's items of a 625-line, 25 Hz interlaced 4:3 picture
// of 720 x 304 stored lines (288 shown from line 16): the coding, the first
// line of each field, the transfer characteristic and the vertical
// subsampling tell the templates apart.
inline void Picture625(KlvLocalSet& s, const UL& coding, std::uint32_t field1, std::uint32_t field2,
                       const UL& transfer, std::uint32_t verticalSubsampling) {
  s.Item(0x3201).Raw(coding);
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
  lines.U32(field1);
  lines.U32(field2);
  s.Item(0x3210).Raw(transfer);
  s.Item(0x3301).U32(8);
  s.Item(0x3302).U32(2);
  s.Item(0x3308).U32(verticalSubsampling);
}

// The sound descriptor's items of locked 48 kHz 16-bit sound.
inline void Sound48k(KlvLocalSet& s, std::uint32_t channels) {
  Rate(s.Item(0x3D03), 48000, 1);
  s.Item(0x3D02).U8(1);
  s.Item(0x3D07).U32(channels);
  s.Item(0x3D01).U32(16);
}

// A 25 Hz constant-size index segment over the whole essence, with a delta
// entry (slice 0, no flags) for each of DELTAS.
inline KlvBytes IndexSegment(const UL& instance, std::uint32_t editUnitBytes, std::uint32_t indexSid,
                             std::uint32_t bodySid, std::initializer_list<std::uint32_t> deltas) {
  KlvLocalSet s(Dictionary::kIndexKey);
  s.Item(0x3C0A).Raw(instance);
  Rate(s.Item(0x3F0B), 25, 1);
  s.Item(0x3F0C).U64(0);
  s.Item(0x3F0D).U64(0);  // constant edit units: the whole essence
  s.Item(0x3F05).U32(editUnitBytes);
  s.Item(0x3F06).U32(indexSid);
  s.Item(0x3F07).U32(bodySid);
  s.Item(0x3F08).U8(0);
  auto& table = s.Item(0x3F09);
  table.U32(static_cast<std::uint32_t>(deltas.size()));
  table.U32(6);
  for (const std::uint32_t delta : deltas) {
    table.U8(0);
    table.U8(0);
    table.U32(delta);
  }
  KlvBytes b;
  s.Serialize(b);
  return b;
}

// The header partition: pack, primer of TAGS, the header metadata SETS, the
// INDEX segment and a fill with FILLKEY up to the KAG, where the essence
// starts.
template <std::size_t N>
std::vector<std::uint8_t> HeaderPartition(const std::uint16_t (&tags)[N], const std::vector<KlvBytes>& sets,
                                          KlvBytes index, const UL& fillKey, std::uint32_t kag,
                                          std::uint32_t indexSid, std::uint32_t bodySid,
                                          std::initializer_list<UL> containers) {
  KlvBytes metadata;
  Dictionary::WritePrimer(metadata, tags);
  for (const KlvBytes& s : sets) metadata.Append(s);
  const std::size_t pack = 20 + 88 + 16 * containers.size();
  const std::size_t used = pack + metadata.Size() + index.Size();
  const std::size_t fill = (kag - (used + 20) % kag) % kag;
  index.Key(fillKey, fill);
  index.Zeros(fill);
  KlvBytes out;
  PartitionPack(out, 0x02, kag, metadata.Size(), index.Size(), indexSid, bodySid, containers);
  out.Append(metadata);
  out.Append(index);
  return out.v;
}

// Into an empty OUT: a 57-byte system item of a content package at RATE (its
// code) in CONTAINER, with room for the user timecode the writer patches,
// then a fill with FILLKEY to 512 bytes.
inline void SystemItem(KlvBytes& out, std::uint8_t rate, const UL& container, const UL& fillKey) {
  out.Key(Dictionary::kSystemItemKey, 57);
  out.U8(0x5C);  // bitmap: SMPTE label, creation and user date/time present
  out.U8(rate);  // content package rate
  out.U8(0x00);  // content package type
  out.U16(0);    // channel handle
  out.U16(0);    // continuity count (patched)
  out.Raw(container);
  out.U8(0x00);  // creation date/time: none
  out.Zeros(16);
  out.U8(0x81);  // user date/time: SMPTE 12M timecode (patched)
  out.Zeros(16);
  const std::size_t fill = 512 - out.Size() - 20;
  out.Key(fillKey, fill);
  out.Zeros(fill);
}

enum class TrackKind { Timecode, Picture, Sound };

// The identifiers of a template: the instance UID numbered n.
using UidFn = UL (*)(std::uint8_t n);

// Appends a track of a 25 Hz package with its sequence and its one
// component to SETS, taking the instance UIDs uid(n), uid(n + 1), ... and
// advancing N past them. A material track's source clip points at track
// TRACKID of the source package with the UMID of uid(SOURCEPACKAGE); a
// source track's points nowhere.
inline void Track(std::vector<KlvBytes>& sets, TrackKind kind, std::uint32_t trackId, std::uint32_t number,
                  bool material, UidFn uid, std::uint8_t sourcePackage, std::uint8_t& n) {
  using namespace Dictionary;
  const UL& def = kind == TrackKind::Timecode ? kDefTimecode : kind == TrackKind::Picture ? kDefPicture : kDefSound;
  const auto add = [&sets](const KlvLocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  {
    KlvLocalSet s(SetKey(0x3B));
    s.Item(0x3C0A).Raw(uid(n++));
    s.Item(0x4801).U32(trackId);
    s.Item(0x4804).U32(number);
    Rate(s.Item(0x4B01), 25, 1);
    s.Item(0x4B02).U64(0);
    s.Item(0x4803).Raw(uid(n));
    add(s);
  }
  {
    KlvLocalSet s(SetKey(0x0F));
    s.Item(0x3C0A).Raw(uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    Batch(s.Item(0x1001), {uid(n)});
    add(s);
  }
  if (kind == TrackKind::Timecode) {
    KlvLocalSet s(SetKey(0x14));
    s.Item(0x3C0A).Raw(uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    s.Item(0x1502).U16(25);
    s.Item(0x1501).U64(0);
    s.Item(0x1503).U8(0);
    add(s);
  } else {
    KlvLocalSet s(SetKey(0x11));
    s.Item(0x3C0A).Raw(uid(n++));
    s.Item(0x0201).Raw(def);
    s.Item(0x0202).U64(0);
    s.Item(0x1201).U64(0);
    auto& clip = s.Item(0x1101);
    if (material) Umid(clip, uid(sourcePackage));
    else clip.Zeros(32);
    s.Item(0x1102).U32(material ? trackId : 0);
    add(s);
  }
}

}  // namespace Vrk_Mxf::Template

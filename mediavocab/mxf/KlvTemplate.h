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

#include "mediavocab/mxf/KlvBytes.h"
#include "mediavocab/mxf/MxfDictionary.h"

namespace Vrk_Mxf::Template {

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

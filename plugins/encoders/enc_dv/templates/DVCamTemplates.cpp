#include "plugins/encoders/enc_dv/templates/DVCamTemplates.h"

#include "platform/mxf/KlvTemplate.h"

namespace DVCamTemplates {
namespace {

using Bytes = Vrk_Mxf::KlvBytes;
using LocalSet = Vrk_Mxf::KlvLocalSet;

using namespace Vrk_Mxf::Dictionary;
using namespace Vrk_Mxf::Template;

constexpr UL kFillKey = kFillKeyV1;
constexpr UL kDvContainer625 = Container(0x01, 0x02, 0x02, 0x01);
constexpr UL kSoundContainer = Container(0x01, 0x06, 0x03, 0x00);
constexpr UL kDvCoding = Coding(0x01, 0x02, 0x02, 0x01, 0x02, 0x00);
constexpr UL kTransfer625 = Transfer(0x01);
constexpr std::uint32_t kPictureTrackNumber = 0x18010100;  // DV element key bytes 12 to 15
constexpr std::uint32_t kSoundTrackNumber = 0x16040300;    // plus the channel
constexpr std::uint32_t kBodySid = 1, kIndexSid = 2, kKag = 512;
constexpr std::uint32_t kSoundStarts625[4] = {144896, 148992, 153088, 157184};

// Fixed identifiers: every file of the template shares them.
UL Uid(std::uint8_t n) { return PatternUid(0x44, 3, 4, n); }
void Umid(Bytes& b, std::uint8_t n) { Vrk_Mxf::Template::Umid(b, Uid(n)); }

void Track(std::vector<Bytes>& sets, TrackKind kind, std::uint32_t trackId, std::uint32_t number, bool material,
           std::uint8_t& n) {
  Vrk_Mxf::Template::Track(sets, kind, trackId, number, material, Uid, 70, n);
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
  Track(sets, TrackKind::Timecode, 1, 0, true, n);
  Track(sets, TrackKind::Picture, 2, 0, true, n);
  for (std::uint32_t c = 0; c < 4; ++c) Track(sets, TrackKind::Sound, 3 + c, 0, true, n);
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
    Vrk_Mxf::Template::Picture625(s, kDvCoding, 23, 335, kTransfer625, 2);
    add(s);
  }
  for (std::uint8_t c = 0; c < 4; ++c) {
    LocalSet s(SetKey(0x42));
    descriptor(s, static_cast<std::uint8_t>(62 + c), 3u + c, kSoundContainer);
    Vrk_Mxf::Template::Sound48k(s, 1);
    add(s);
  }
  n = 37;
  Track(sets, TrackKind::Timecode, 1, 0, false, n);
  Track(sets, TrackKind::Picture, 2, kPictureTrackNumber, false, n);
  for (std::uint32_t c = 0; c < 4; ++c) Track(sets, TrackKind::Sound, 3 + c, kSoundTrackNumber + c, false, n);
  return sets;
}

// Laid out so that the writer's fixed offsets hold: IndexEditRate at 44,
// EditUnitByteCount at 80, the deltas of entries 2 to 5 at 131, 137, 143, 149.
Bytes IndexSegment() {
  return Vrk_Mxf::Template::IndexSegment(Uid(90), kEditUnit625, kIndexSid, kBodySid,
                                         {0u, 512u, kSoundStarts625[0], kSoundStarts625[1], kSoundStarts625[2],
                                          kSoundStarts625[3]});
}

}  // namespace

std::vector<std::uint8_t> Header() {
  // The footer partition's offset is patched at close.
  return Vrk_Mxf::Template::HeaderPartition(kPrimerTags, HeaderSets(), IndexSegment(), kFillKey, kKag, kIndexSid,
                                            kBodySid, {kDvContainer625, kSoundContainer});
}

std::vector<std::uint8_t> Body(bool pal) {
  Bytes out;
  Vrk_Mxf::Template::SystemItem(out, pal ? 0x04 : 0x0B, pal ? kDvContainer625 : Container(0x01, 0x02, 0x01, 0x01),
                                kFillKey);
  out.Zeros((pal ? kEditUnit625 : kEditUnit525) - out.Size());
  return out.v;
}

}  // namespace DVCamTemplates

/*
 * Builds the byte images of an IMX D-10 file's fixed parts: the header partition with its metadata
 * and index, the start of a content package, and the footer. HeaderSets makes the metadata sets in
 * file order, drawing their identifiers from one running counter, so a set can name the next ones
 * before they exist. Header joins those sets with the index segment. The stream ids, container
 * label and track numbers are shared constants, because the header, index and essence must agree
 * on them.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/templates/ImxTemplates.h"

#include "platform/mxf/KlvTemplate.h"

namespace ImxTemplates {
namespace {

using Bytes = Vrk_Mxf::KlvBytes;
using LocalSet = Vrk_Mxf::KlvLocalSet;

using namespace Vrk_Mxf::Dictionary;
using namespace Vrk_Mxf::Template;

// The D-10 templates carry the version 1 fill key.
constexpr UL kFillKey = kFillKeyV1;
constexpr UL kPictureKey = ElementKey(0x05, 0x01, 0x01, 0x00);
constexpr UL kD10Container = Container(0x01, 0x01, 0x01, 0x01);
constexpr UL kD10Coding = Coding(0x01, 0x02, 0x01, 0x02, 0x01, 0x01);
constexpr UL kTransfer = Transfer(0x01);
constexpr std::uint32_t kPictureTrackNumber = 0x05010100;  // picture element key bytes 12 to 15
constexpr std::uint32_t kSoundTrackNumber = 0x06011000;
constexpr std::uint32_t kBodySid = 1, kIndexSid = 2, kKag = 512;
// Both are whole multiples of the 512-byte KAG: 490 x 512 = 250880 and 611 x 512 = 312832.
constexpr std::uint32_t kSoundOffset = 250880, kPackageSize = 312832;

// Placeholders: the writer renews every identifier before the first frame.
UL Placeholder(std::uint8_t n) { return PatternUid(0x51, 1, 1, n); }
void Umid(Bytes& b, std::uint8_t n) { Vrk_Mxf::Template::Umid(b, Placeholder(n)); }

void PartitionPack(Bytes& out, std::uint8_t kind, std::uint64_t headerBytes, std::uint64_t indexBytes,
                   std::uint32_t indexSid, std::uint32_t bodySid) {
  Vrk_Mxf::Template::PartitionPack(out, kind, kKag, headerBytes, indexBytes, indexSid, bodySid, {kD10Container});
}

void Track(std::vector<Bytes>& sets, TrackKind kind, std::uint32_t trackId, std::uint32_t number, bool material,
           std::uint8_t& n) {
  Vrk_Mxf::Template::Track(sets, kind, trackId, number, material, Placeholder, 200, n);
}

void Package(std::vector<Bytes>& sets, bool source, std::uint8_t& n) {
  LocalSet s(SetKey(source ? 0x37 : 0x36));
  s.Item(0x3C0A).Raw(Placeholder(n++));
  // 200 names the source package and 201 the material package. HeaderSets gives 200 to its
  // container data set too, which ties the stored essence to the source package.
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
  // Serializes at once, so a set must have all its items before it is added.
  const auto add = [&](const LocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  {
    LocalSet s(SetKey(0x2F));
    s.Item(0x3C0A).Raw(Placeholder(n++));
    Timestamp(s.Item(0x3B02));
    s.Item(0x3B05).U16(0x0102);
    // The counter has already moved to 1 here, so this names 1 and the next item 2: the numbers
    // the following two sets take. Inserting a set between them would break these links.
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
    // The counter is 3 here, so this set takes 5, the number listed under 0x1902 above. The
    // counter then jumps to 6, past it.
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
  // A LINKEDTRACK of 0 leaves item 0x3006 out, as for the first descriptor, which stands for the
  // whole file. The picture and sound descriptors pass 2 and 3, the ids of their tracks below.
  const auto descriptor = [](LocalSet& s, std::uint8_t id, std::uint32_t linkedTrack) {
    s.Item(0x3C0A).Raw(Placeholder(id));
    if (linkedTrack) s.Item(0x3006).U32(linkedTrack);
    Rate(s.Item(0x3001), 25, 1);
    s.Item(0x3004).Raw(kD10Container);
  };
  {
    LocalSet s(SetKey(0x44));
    descriptor(s, n++, 0);
    // The counter has moved on, so these are the identifiers of the two descriptors that follow.
    Batch(s.Item(0x3F01), {Placeholder(n), Placeholder(n + 1)});
    add(s);
  }
  {
    LocalSet s(SetKey(0x28));
    descriptor(s, n++, 2);
    Vrk_Mxf::Template::Picture625(s, kD10Coding, 7, 320, kTransfer, 1);
    add(s);
  }
  {
    LocalSet s(SetKey(0x42));
    descriptor(s, n++, 3);
    Vrk_Mxf::Template::Sound48k(s, 8);
    add(s);
  }
  Track(sets, TrackKind::Timecode, 1, 0, false, n);
  // Only the source package's tracks carry element numbers, which match them to the essence in the
  // body; the material tracks above pass 0.
  Track(sets, TrackKind::Picture, 2, kPictureTrackNumber, false, n);
  Track(sets, TrackKind::Sound, 3, kSoundTrackNumber, false, n);
  return sets;
}

// One entry layout serves every frame, since all packages have the same size: frame 2 starts at 2
// x 312832 = 625664. Within a package the parts start at 0, 512 and 250880, which leaves the
// picture element 250368 bytes with its key, length and fill.
Bytes IndexSegment() {
  return Vrk_Mxf::Template::IndexSegment(Placeholder(150), kPackageSize, kIndexSid, kBodySid, {0u, 512u, kSoundOffset});
}

}  // namespace

std::vector<std::uint8_t> Header() {
  // The essence starts on the KAG: a fill after the index segment.
  return Vrk_Mxf::Template::HeaderPartition(kPrimerTags, HeaderSets(), IndexSegment(), kFillKey, kKag, kIndexSid,
                                            kBodySid, {kD10Container});
}

std::vector<std::uint8_t> System() {
  Bytes out;
  Vrk_Mxf::Template::SystemItem(out, 0x04, kD10Container, kFillKey);  // the rate is patched
  out.Key(kPictureKey, 0);
  // Pads the template to exactly 1024 bytes; what comes before must not be longer, or the
  // subtraction has no valid result.
  out.Zeros(1024 - out.Size());
  return out.v;
}

std::vector<std::uint8_t> Footer() {
  Bytes out;
  // Zero sizes and zero stream ids: the footer is a pack alone, with no metadata, index or essence
  // of its own.
  PartitionPack(out, 0x04, 0, 0, 0, 0);
  return out.v;
}

}  // namespace ImxTemplates

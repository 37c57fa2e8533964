/*
 * Writes one MXF file in a single forward pass, then goes back to patch it. Opening puts down a
 * header of fixed size and the head of one essence element with length 0. Appending streams bytes
 * and notes offsets, flags and unit sizes. Finishing settles the unit size, writes index and
 * footer behind the essence, then rewrites the header and the element length in place. Both
 * headers come from one routine and draw on the same stored instance ids. Calls must run in that
 * order: open, append, then finish or abandon.
 */
#include "platform/mxftk/writer/AtomFile.h"

#include <algorithm>
#include <iterator>

#include "platform/mxftk/writer/MxfWriter.h"

namespace qvn::platform::mxftk::atom {
namespace {

using klv::Bytes;
using klv::LocalSet;
using namespace klv;

// The static local tags of the header metadata, in primer order.
constexpr uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4402, 0x4405, 0x4404, 0x4403,
    0x4701, 0x4801, 0x4804, 0x4802, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201, 0x1101,
    0x1102, 0x1502, 0x1501, 0x1503, 0x3006, 0x3001, 0x3002, 0x3004, 0x320C, 0x3203, 0x3202, 0x320E,
    0x320D, 0x3201, 0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07, 0x3D01, 0x3D0A, 0x3D09, 0x3F0B,
    0x3F0C, 0x3F0D, 0x3F05, 0x3F08, 0x3F0E, 0x3F0A, 0x4406, 0x5001, 0x5003,
};

// An indirect value's head: little-endian byte order, then the type (a
// UTF-16 string) as the AAF indirect encoding gives it: an AUID whose last
// eight bytes are the head of the type's SMPTE label.
constexpr std::array<uint8_t, 9> kIndirectUtf16Le = {0x4C, 0x00, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00};
constexpr auto kIndirectUtf16LeTail = Prefixed({0x01, 0x04, 0x01, 0x01});
// Evaluated at compile time: a tag added to the table that KnowsAll rejects stops the build.
static_assert(KnowsAll(kPrimerTags));

// Avid's project name of the preface (a dark property: a dynamic tag).
constexpr uint16_t kProjectNameTag = 0xFF01;
// A dynamic tag has a meaning only through the primer of its own file, so a tag written into a set
// needs an entry here and a matching condition where Header collects the primer's dynamic part.
constexpr TagLabel kProjectName[] = {
    {kProjectNameTag, {0xA5, 0xFB, 0x7B, 0x25, 0xF6, 0x15, 0x94, 0xB9, 0x62, 0xFC, 0x37, 0x17, 0x49, 0x2D, 0x42, 0xBF}}};

// The AVC sub-descriptor and its reference from the picture descriptor.
constexpr uint16_t kSubDescriptorsTag = 0xFF02, kAvcDecodingDelayTag = 0xFF03, kAvcProfileTag = 0xFF04,
                   kAvcLevelTag = 0xFF05;
constexpr TagLabel kAvcTags[] = {{kSubDescriptorsTag, kSubDescriptors},
                                 {kAvcDecodingDelayTag, kAvcDecodingDelay},
                                 {kAvcProfileTag, kAvcProfile},
                                 {kAvcLevelTag, kAvcLevel}};

// The sound descriptor's compression (a dynamic tag of the primer), written
// for compressed sound that names one.
constexpr uint16_t kSoundCompressionTag = 0x3D06;
constexpr TagLabel kSoundCompression[] = {{kSoundCompressionTag, Dict(0x02, 0x04, 0x02, 0x04, 0x02, 0x00, 0x00)}};
// Asked twice by Header, for the descriptor's item and for its primer entry, so that the tag and
// its label come and go together.
bool WritesSoundCompression(const Essence& e) { return e.compressedSound && e.coding != UL{}; }

// Index entries per segment: an index segment is a local set, whose items
// have 2-byte lengths (11 bytes an entry).
constexpr size_t kEntriesPerSegment = 4096;

UL NewId() { return klv::NewUid(CurrentThreadId()); }

void Rate(Bytes& b, int32_t num, int32_t den) {
  b.U32(static_cast<uint32_t>(num));
  b.U32(static_cast<uint32_t>(den));
}

// A negative length stands for a count unknown when the layout was made: Resolve(-1, 250) gives
// 250, while Resolve(0, 250) stays 0.
int64_t Resolve(int64_t length, int64_t units) { return length < 0 ? units : length; }

}  // namespace

AtomFile::AtomFile(std::filesystem::path path, Essence e) : m_path(std::move(path)), m_e(e), m_generation(NewId()) {}

bool AtomFile::Open(const Layout& layout) {
  // Truncates whatever stood at the path. The stream stays open until Finish, which seeks back in
  // it, so it must not be opened in append mode.
  m_out.open(m_path, std::ios::binary | std::ios::trunc | std::ios::in | std::ios::out);
  if (!m_out) return false;
  const std::vector<uint8_t> header = Header(layout, 0, 0, false, 0);
  // Header answers with an oversized buffer when the metadata does not fit. The header must fill
  // kHeaderArea exactly, because Finish computes the footer offset and the place of the element
  // length from that constant.
  if (header.size() > kHeaderArea) return false;
  m_out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  Bytes key;
  key.Raw(m_e.elementKey);
  // 0x88 announces a length held in the next 8 bytes. With the 16-byte key the element head takes
  // 25 bytes, the 25 in Finish's footer offset, and the real length can be filled in later without
  // moving the essence.
  key.U8(0x88);
  key.U64(0);
  m_out.write(reinterpret_cast<const char*>(key.v.data()), static_cast<std::streamsize>(key.v.size()));
  return static_cast<bool>(m_out);
}

bool AtomFile::Append(const uint8_t* data, uint32_t size, uint8_t flags, int8_t temporalOffset, int64_t display) {
  // The offset is taken before m_bytes grows, so it points at the unit's first byte, counted from
  // the start of the essence. Each call makes one entry; variable essence must therefore come one
  // unit a call.
  if (m_e.variable) m_entries.push_back({m_bytes, flags, temporalOffset, display});
  m_out.write(reinterpret_cast<const char*>(data), size);
  m_bytes += size;
  // Some essence carries its parameter sets in the first unit only, so the
  // units after it set the size (readers take the first one's extra).
  if (!m_e.sound && !m_e.unitBytes && !m_e.variable && !m_variableFound) {
    // Here a call counts as one unit. Sizes 1100, 1000, 1000 give m_firstUnit 1100 and m_laterUnit
    // 1000; a further unit of 990 sets m_variableFound and ends the comparison. A size of 0 leaves
    // the fields unset, since 0 means not seen yet.
    if (!m_firstUnit) m_firstUnit = size;
    else if (!m_laterUnit) m_laterUnit = size;
    else if (size != m_laterUnit) m_variableFound = true;
  }
  return static_cast<bool>(m_out);
}

// The entry of display position I tells where the unit shown at I is
// stored. Units written with their display position are shown in the order
// of those positions: a clip cut in coded order lacks pictures its last GOP
// refers to, and the gaps they leave are closed, so every unit stored is
// shown once (a track's units carry positions all or none).
int8_t AtomFile::TemporalOffset(size_t i) {
  // Rebuilt only when its size differs from the entry count, so asking for each position in turn
  // sorts once. Units stored with display positions 0, 3, 1, 2 give m_storedOf {0, 2, 3, 1} and
  // the offsets 0, +1, +1, -2. With a gap, positions 0, 5, 2 give {0, 2, 1}.
  if (m_storedOf.size() != m_entries.size()) {
    m_storedOf.assign(m_entries.size(), -1);
    std::vector<size_t> shown;
    for (size_t k = 0; k < m_entries.size(); ++k)
      if (m_entries[k].display >= 0) shown.push_back(k);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](size_t a, size_t b) { return m_entries[a].display < m_entries[b].display; });
    for (size_t r = 0; r < shown.size(); ++r) m_storedOf[r] = static_cast<int64_t>(shown[r]);
  }
  // -1 remains where no unit came with a display position; the answer is then the offset handed to
  // Append.
  if (m_storedOf[i] < 0) return m_entries[i].temporalOffset;
  // The index field is one signed byte, so a larger distance is held at the limit instead of
  // wrapping: 200 becomes 127, not -56.
  return static_cast<int8_t>(std::clamp<int64_t>(m_storedOf[i] - static_cast<int64_t>(i), -128, 127));
}

// Reordered units: how far back (stored order) the random access point
// their decoding starts from lies. A unit shown before the last random
// access point stored ahead of it (a leading picture of an open GOP) needs
// the one before that. Other units are decoded alone.
int8_t AtomFile::KeyFrameOffset(size_t i) const {
  // Say entries 0 and 3 are random access points shown at 0 and 6. Entry 4, shown at 4, precedes
  // entry 3 in display order, so it reaches back to entry 0 and gets -4. Entry 5, shown at 7,
  // needs only entry 3 and gets -2.
  if (m_entries[i].display < 0) return 0;
  // Walks down to the nearest entry with flag 0x80 and answers -1 when none is in reach. The
  // decrement inside the test lets an unsigned counter visit entry 0 and still end.
  const auto keyAtOrBefore = [&](size_t from) -> int64_t {
    // Offsets reach 128 units back at most.
    for (size_t k = from + 1; k-- > 0 && from - k <= 256;)
      if (m_entries[k].flags & 0x80) return static_cast<int64_t>(k);
    return -1;
  };
  int64_t key = keyAtOrBefore(i);
  // key > 0 keeps the subtraction below from going under zero; the very first entry has nothing
  // stored ahead of it. When no earlier point is in reach, the later one stands.
  if (key > 0 && m_entries[i].display < m_entries[static_cast<size_t>(key)].display) {
    const int64_t before = keyAtOrBefore(static_cast<size_t>(key) - 1);
    if (before >= 0) key = before;
  }
  if (key < 0) return 0;
  return static_cast<int8_t>(std::max<int64_t>(-128, key - static_cast<int64_t>(i)));
}

int64_t AtomFile::Units() const {
  // This test comes first because compressed sound is variable too and counts its entries, not PCM
  // samples.
  if (m_e.variable) return static_cast<int64_t>(m_entries.size());
  if (m_e.sound) return static_cast<int64_t>(m_bytes / (m_e.bits / 8));
  // The division drops what a larger first unit has extra, as long as that is less than one unit:
  // 1100 + 9 * 1000 = 10100 bytes at 1000 give 10. The -1 below means the size is unknown, and
  // Finish puts VIDEOUNITS in its place.
  if (m_e.unitBytes) return static_cast<int64_t>(m_bytes / m_e.unitBytes);
  return -1;
}

void AtomFile::IndexSegments(Bytes& out, int64_t units) {
  // UNITBYTES decides the form. Above 0, offsets follow by multiplication and no entries are
  // written; at 0 the segment lists entries FIRST to FIRST + COUNT - 1.
  const auto segment = [&](int64_t start, int64_t duration, uint32_t unitBytes, size_t first, size_t count) {
    LocalSet s(kIndexKey);
    s.Item(0x3C0A).Raw(NewId());
    Rate(s.Item(0x3F0B), m_e.rateNum, m_e.rateDen);
    s.Item(0x3F0C).U64(static_cast<uint64_t>(start));
    s.Item(0x3F0D).U64(static_cast<uint64_t>(duration));
    s.Item(0x3F05).U32(unitBytes);
    // Stream 2 is the index and stream 1 the essence. The same numbers stand in the partitions and
    // in the essence data set of Header, and must change together.
    s.Item(0x3F06).U32(2);
    s.Item(0x3F07).U32(1);
    if (!unitBytes) {
      s.Item(0x3F08).U8(0);
      s.Item(0x3F0E).U8(0);
      auto& a = s.Item(0x3F0A);
      a.U32(static_cast<uint32_t>(count));
      // The entry size is 1 + 1 + 1 + 8, the four fields written in the loop below.
      a.U32(11);
      for (size_t i = first; i < first + count; ++i) {
        a.U8(static_cast<uint8_t>(TemporalOffset(i)));
        a.U8(static_cast<uint8_t>(KeyFrameOffset(i)));
        a.U8(m_entries[i].flags);
        a.U64(m_entries[i].offset);
      }
    }
    s.Serialize(out);
  };
  if (m_e.variable || m_variableFound) {
    if (!m_e.variable) return;  // sizes learnt too late for entries: no index
    // 10000 entries become segments starting at 0, 4096 and 8192, the last with 1808 entries. A
    // full array takes 8 + 4096 * 11 = 45064 bytes, which a 2-byte length can still state.
    for (size_t first = 0; first < m_entries.size(); first += kEntriesPerSegment) {
      const size_t count = std::min(kEntriesPerSegment, m_entries.size() - first);
      segment(static_cast<int64_t>(first), static_cast<int64_t>(count), 0, first, count);
    }
    return;
  }
  if (m_e.unitBytes) segment(0, units, m_e.unitBytes, 0, 0);
}

bool AtomFile::Finish(const Layout& layout, int64_t videoUnits) {
  // A second call, or one after Abandon, ends here.
  if (!m_out.is_open()) return false;
  // Must precede Units and IndexSegments, which both go by m_e.unitBytes. A file of a single unit
  // has only the first size to go by.
  if (!m_e.unitBytes && !m_e.variable && !m_variableFound) m_e.unitBytes = m_laterUnit ? m_laterUnit : m_firstUnit;
  // Only a larger first unit fits the constant form. Sizes 900, 1000, 1000 put the unit size back
  // to 0, so there is no index and the unit count comes from VIDEOUNITS.
  if (!m_e.variable && m_laterUnit > m_firstUnit) m_e.unitBytes = 0;
  int64_t units = Units();
  if (units < 0) units = videoUnits;
  const uint64_t footerAt = kHeaderArea + 25 + m_bytes;
  Bytes index;
  IndexSegments(index, units);
  Bytes footer;
  // The index is serialized beforehand because the partition states its byte count; without an
  // index the stream number is 0 as well.
  Partition(footer, 0x04, 0x04, footerAt, footerAt, 0, index.Size(), index.Size() ? 2 : 0, 0);
  footer.Append(index);
  footer.Key(kRipKey, 12 * 2 + 4);
  footer.U32(0);
  footer.U64(0);
  footer.U32(0);
  footer.U64(footerAt);
  footer.U32(static_cast<uint32_t>(footer.Size() + 4));
  // The stream still stands right behind the last unit appended, the position that footerAt names.
  m_out.write(reinterpret_cast<const char*>(footer.v.data()), static_cast<std::streamsize>(footer.v.size()));
  // Header again, closed complete, with the durations; then the essence length.
  const std::vector<uint8_t> header = Header(layout, units, videoUnits, true, footerAt);
  // Longer names or more comments than Open was given can outgrow the area. Writing them would run
  // over the element key, so the file keeps its first header.
  if (header.size() > kHeaderArea) {
    m_out.close();
    return false;
  }
  m_out.seekp(0);
  m_out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  Bytes length;
  length.U8(0x88);
  length.U64(m_bytes);
  // Skips the 16-byte element key; the 9 bytes written next replace the zero length left by Open.
  m_out.seekp(static_cast<std::streamoff>(kHeaderArea + 16));
  m_out.write(reinterpret_cast<const char*>(length.v.data()), static_cast<std::streamsize>(length.v.size()));
  m_out.close();
  return !m_out.fail();
}

void AtomFile::Abandon() {
  if (m_out.is_open()) m_out.close();
}

void AtomFile::Partition(Bytes& out, uint8_t kind, uint8_t status, uint64_t self, uint64_t footer,
                         uint64_t headerBytes, uint64_t indexBytes, uint32_t indexSid, uint32_t bodySid) const {
  // 88 bytes are the fixed fields, including the 8-byte head of the container list (one item of 16
  // bytes); the other 16 are that one container label.
  out.Key(PartitionKey(kind, status), 88 + 16);
  out.U16(1);
  out.U16(3);
  out.U32(1);
  out.U64(self);
  out.U64(0);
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

std::vector<uint8_t> AtomFile::Header(const Layout& layout, int64_t units, int64_t videoUnits, bool closing,
                                      uint64_t footerAt) {
  // Instance ids stay the same from the first header to the last.
  size_t next = 0;
  // Ids are dealt by order of call, so a set keeps its id only while the same number of ids is
  // taken ahead of it. Extra comments at the end shift the ids behind them; references still
  // match, as each header builds them from the same variables.
  const auto id = [&]() -> UL {
    if (next == m_ids.size()) m_ids.push_back(NewId());
    return m_ids[next++];
  };
  std::vector<Bytes> sets;
  const auto add = [&](const LocalSet& s) {
    sets.emplace_back();
    s.Serialize(sets.back());
  };
  const UL prefaceId = id(), identId = id(), storageId = id(), dataId = id(), descriptorId = id();
  // The position in this list has a meaning below: 0 is the material package, 1 the file package,
  // and from 2 on tape p pairs with tapeDescriptorIds[p - 2].
  std::vector<const Package*> packages = {&layout.material, &layout.file};
  for (const Package& p : layout.tapes) packages.push_back(&p);
  std::vector<UL> packageIds;
  for (size_t i = 0; i < packages.size(); ++i) packageIds.push_back(id());
  std::vector<UL> tapeDescriptorIds;
  for (size_t i = 0; i < layout.tapes.size(); ++i) tapeDescriptorIds.push_back(id());
  const UL subDescriptorId = m_e.avcSubDescriptor ? id() : UL{};
  {
    LocalSet s(SetKey(0x2F));
    s.Item(0x3C0A).Raw(prefaceId);
    Timestamp(s.Item(0x3B02));
    s.Item(0x3B05).U16(0x0103);
    Batch(s.Item(0x3B06), {identId});
    s.Item(0x3B03).Raw(storageId);
    s.Item(0x3B09).Raw(kOpAtom);
    Batch(s.Item(0x3B0A), {m_e.container});
    Batch(s.Item(0x3B0B), {});
    if (!layout.projectName.empty()) Utf16(s.Item(kProjectNameTag), layout.projectName);
    add(s);
  }
  {
    LocalSet s(SetKey(0x30));
    s.Item(0x3C0A).Raw(identId);
    s.Item(0x3C09).Raw(m_generation);
    Utf16(s.Item(0x3C01), u"Quorvane");
    Utf16(s.Item(0x3C02), layout.productName);
    Utf16(s.Item(0x3C04), u"1.0");
    s.Item(0x3C05).Raw(klv::MakeUL({0x51, 0x56, 0x4E, 0x2D, 0x50, 0x32, 0x2D, 0x57, 0x52, 0x49, 0x54, 0x45, 0x52, 0x00,
                                     0x00, 0x01}));
    Timestamp(s.Item(0x3C06));
    add(s);
  }
  {
    LocalSet s(SetKey(0x18));
    s.Item(0x3C0A).Raw(storageId);
    Batch(s.Item(0x1901), packageIds);
    Batch(s.Item(0x1902), {dataId});
    add(s);
  }
  {
    LocalSet s(SetKey(0x23));
    s.Item(0x3C0A).Raw(dataId);
    s.Item(0x2701).Raw(layout.file.umid);
    s.Item(0x3F06).U32(2);
    s.Item(0x3F07).U32(1);
    add(s);
  }
  for (size_t p = 0; p < packages.size(); ++p) {
    const Package& pkg = *packages[p];
    const bool material = p == 0, file = p == 1;
    // Taken ahead of the track sets because the package set, written first, lists them.
    std::vector<UL> trackIds;
    for (size_t t = 0; t < pkg.tracks.size(); ++t) trackIds.push_back(id());
    LocalSet s(SetKey(material ? 0x36 : 0x37));
    s.Item(0x3C0A).Raw(packageIds[p]);
    s.Item(0x4401).Raw(pkg.umid);
    if (!pkg.name.empty()) Utf16(s.Item(0x4402), pkg.name);
    Timestamp(s.Item(0x4405));
    Timestamp(s.Item(0x4404));
    Batch(s.Item(0x4403), trackIds);
    if (!pkg.comments.empty()) {
      std::vector<UL> commentIds;
      for (const auto& [name, value] : pkg.comments) {
        commentIds.push_back(id());
        LocalSet c(SetKey(0x3F));
        c.Item(0x3C0A).Raw(commentIds.back());
        Utf16(c.Item(0x5001), name);
        auto& v = c.Item(0x5003);
        v.Raw(kIndirectUtf16Le);
        v.Raw(kIndirectUtf16LeTail);
        for (const char16_t ch : value) {
          // Low byte first, as the value's head announces: the letter A (0x0041) is stored as 41
          // 00. No terminator is added.
          v.U8(static_cast<uint32_t>(ch & 0xFF));
          v.U8(static_cast<uint32_t>(ch >> 8));
        }
        add(c);
      }
      Batch(s.Item(0x4406), commentIds);
    }
    if (file) s.Item(0x4701).Raw(descriptorId);
    if (p >= 2) s.Item(0x4701).Raw(tapeDescriptorIds[p - 2]);
    add(s);
    for (size_t t = 0; t < pkg.tracks.size(); ++t) {
      // A length of -1 takes its count by rate. Ten seconds of PCM with a 25 fps timecode track
      // give 480000 for the sound track and 250 for the timecode, whose rate numerator differs
      // from the file's.
      const Track& track = pkg.tracks[t];
      // A sound file's other packages count video units.
      const int64_t duration =
          Resolve(track.length, (m_e.sound && track.rateNum != m_e.rateNum) ? videoUnits : units);
      const UL sequenceId = id(), componentId = id();
      LocalSet tr(SetKey(0x3B));
      tr.Item(0x3C0A).Raw(trackIds[t]);
      tr.Item(0x4801).U32(track.id);
      tr.Item(0x4804).U32(track.number);
      if (!track.name.empty()) Utf16(tr.Item(0x4802), track.name);
      Rate(tr.Item(0x4B01), track.rateNum, track.rateDen);
      tr.Item(0x4B02).U64(0);
      tr.Item(0x4803).Raw(sequenceId);
      add(tr);
      LocalSet sq(SetKey(0x0F));
      sq.Item(0x3C0A).Raw(sequenceId);
      sq.Item(0x0201).Raw(track.dataDef);
      sq.Item(0x0202).U64(static_cast<uint64_t>(duration));
      Batch(sq.Item(0x1001), {componentId});
      add(sq);
      if (track.timecode) {
        LocalSet c(SetKey(0x14));
        c.Item(0x3C0A).Raw(componentId);
        c.Item(0x0201).Raw(track.dataDef);
        c.Item(0x0202).U64(static_cast<uint64_t>(duration));
        c.Item(0x1502).U16(track.roundedRate);
        c.Item(0x1501).U64(static_cast<uint64_t>(track.start));
        c.Item(0x1503).U8(track.drop ? 1 : 0);
        add(c);
      } else {
        LocalSet c(SetKey(0x11));
        c.Item(0x3C0A).Raw(componentId);
        c.Item(0x0201).Raw(track.dataDef);
        c.Item(0x0202).U64(static_cast<uint64_t>(duration));
        c.Item(0x1201).U64(static_cast<uint64_t>(track.start));
        c.Item(0x1101).Raw(track.source);
        c.Item(0x1102).U32(track.sourceTrack);
        add(c);
      }
    }
  }
  for (const UL& tapeDescriptor : tapeDescriptorIds) {
    LocalSet s(SetKey(0x2E));
    s.Item(0x3C0A).Raw(tapeDescriptor);
    add(s);
  }
  {
    uint32_t essenceTrack = 0;
    // The descriptor links to the last track that is not timecode; 0 remains if there is none.
    for (const Track& t : layout.file.tracks)
      if (!t.timecode) essenceTrack = t.id;
    LocalSet s(SetKey(m_e.compressedSound ? 0x42 : m_e.sound ? 0x47 : 0x28));
    s.Item(0x3C0A).Raw(descriptorId);
    s.Item(0x3006).U32(essenceTrack);
    Rate(s.Item(0x3001), m_e.rateNum, m_e.rateDen);
    s.Item(0x3002).U64(static_cast<uint64_t>(units));
    s.Item(0x3004).Raw(m_e.container);
    if (m_e.sound) {
      Rate(s.Item(0x3D03), 48000, 1);
      s.Item(0x3D02).U8(1);
      s.Item(0x3D07).U32(1);
      s.Item(0x3D01).U32(m_e.bits);
      if (!m_e.compressedSound) {
        // 16-bit sound gives 2 bytes a sample and 96000 bytes a second. Compressed sound has no
        // fixed sample size, so it gets neither item.
        s.Item(0x3D0A).U16(m_e.bits / 8);
        s.Item(0x3D09).U32(m_e.bits / 8 * 48000);
      } else if (WritesSoundCompression(m_e)) {
        s.Item(kSoundCompressionTag).Raw(m_e.coding);
      }
    } else {
      s.Item(0x3201).Raw(m_e.coding);
      s.Item(0x320C).U8(static_cast<uint32_t>(m_e.frameLayout >= 0 ? m_e.frameLayout : m_e.progressive ? 0 : 1));
      s.Item(0x3203).U32(m_e.width);
      // Interlaced pictures state the height of one field: 1080 becomes 540.
      s.Item(0x3202).U32(m_e.progressive ? m_e.height : m_e.height / 2);
      auto& aspect = s.Item(0x320E);
      const bool wide = m_e.width >= 1280;
      // Each half of the ratio falls back on its own, so an essence that sets one should set both.
      aspect.U32(m_e.aspectNum ? m_e.aspectNum : wide ? 16 : 4);
      aspect.U32(m_e.aspectDen ? m_e.aspectDen : wide ? 9 : 3);
      auto& lm = s.Item(0x320D);
      lm.U32(2);
      lm.U32(4);
      lm.U32(m_e.height >= 1080 ? 21 : m_e.height == 720 ? 26 : 23);
      lm.U32(m_e.progressive ? 0 : m_e.height >= 1080 ? 584 : m_e.height == 576 ? 335 : 285);
      s.Item(0x3301).U32(m_e.componentDepth);
      s.Item(0x3302).U32(2);
      s.Item(0x3308).U32(m_e.verticalSubsampling);
      if (m_e.avcSubDescriptor) Batch(s.Item(kSubDescriptorsTag), {subDescriptorId});
    }
    add(s);
  }
  if (m_e.avcSubDescriptor) {
    LocalSet s(SetKey(0x6E));
    s.Item(0x3C0A).Raw(subDescriptorId);
    s.Item(kAvcDecodingDelayTag).U8(0xFF);  // unknown
    s.Item(kAvcProfileTag).U8(m_e.avcProfile);
    s.Item(kAvcLevelTag).U8(m_e.avcLevel);
    add(s);
  }
  // Both fill the header area: one allocation each instead of their growth.
  Bytes metadata;
  metadata.v.reserve(kHeaderArea);
  // The conditions repeat those under which the tags were written above. A set using a dynamic tag
  // that the primer lacks could not be read.
  std::vector<TagLabel> dynamic;
  if (!layout.projectName.empty()) dynamic.insert(dynamic.end(), std::begin(kProjectName), std::end(kProjectName));
  if (m_e.avcSubDescriptor) dynamic.insert(dynamic.end(), std::begin(kAvcTags), std::end(kAvcTags));
  if (WritesSoundCompression(m_e))
    dynamic.insert(dynamic.end(), std::begin(kSoundCompression), std::end(kSoundCompression));
  WritePrimer(metadata, kPrimerTags, dynamic);
  for (const Bytes& s : sets) metadata.Append(s);
  // A key with its length takes 20 bytes, so the partition pack is 124. With 5000 bytes of
  // metadata, used is 5144 and the fill 27624, and 124 + 5000 + 20 + 27624 is 0x8000 again.
  const size_t packSize = 20 + 88 + 16;
  const size_t used = packSize + metadata.Size() + 20;
  // One byte too many is the sign of failure; both callers compare the size and write none of it.
  if (used > kHeaderArea) return std::vector<uint8_t>(kHeaderArea + 1);
  const size_t fill = kHeaderArea - used;
  metadata.Key(kFillKeyV2, fill);
  metadata.Zeros(fill);
  Bytes out;
  out.v.reserve(kHeaderArea);
  // Built last because it states the metadata size, fill included. The footer offset stays 0 until
  // closing, when it is known.
  Partition(out, 0x02, closing || !layout.openWhileWritten ? 0x04 : 0x01, 0, closing ? footerAt : 0, metadata.Size(), 0, 0, 1);
  out.Append(metadata);
  return out.v;
}

Layout SimpleLayout(const Essence& e, const Umid& material, const Umid& file, int32_t videoNum, int32_t videoDen,
                    int64_t startFrames, uint16_t roundedRate, bool drop) {
  Layout l;
  l.productName = u"Quorvane P2 writer";
  l.openWhileWritten = false;
  // The last four bytes of the element key form the track number that ties the file package's
  // track to its essence: 16 01 04 01 gives 0x16010401.
  const uint32_t number = static_cast<uint32_t>(e.elementKey[12]) << 24 |
                          static_cast<uint32_t>(e.elementKey[13]) << 16 |
                          static_cast<uint32_t>(e.elementKey[14]) << 8 | e.elementKey[15];
  const auto package = [&](bool source) {
    Package p;
    p.umid = source ? file : material;
    Track tc;
    tc.id = 1;
    tc.dataDef = kDefTimecode;
    tc.rateNum = videoNum;
    tc.rateDen = videoDen;
    // Both tracks leave their length to Finish, so the first header shows them with duration 0.
    tc.length = -1;
    tc.timecode = true;
    tc.roundedRate = roundedRate;
    tc.drop = drop;
    tc.start = startFrames;
    Track t;
    t.id = 2;
    t.number = source ? number : 0;
    t.dataDef = e.sound ? kDefSound : kDefPicture;
    t.rateNum = e.rateNum;
    t.rateDen = e.rateDen;
    t.length = -1;
    // The material track points at track 2 of the file package. The file package's own track keeps
    // a zero source, which ends the chain.
    if (!source) {
      t.source = file;
      t.sourceTrack = 2;
    }
    p.tracks = {tc, t};
    return p;
  };
  l.material = package(false);
  l.file = package(true);
  return l;
}

}  // namespace qvn::platform::mxftk::atom

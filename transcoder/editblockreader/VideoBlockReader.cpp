/*
 * Finds the bytes of a field's picture and private data inside the held blocks. Layout queries
 * answer from the front block's descriptor, while sample reads first find the block that holds the
 * field. The intra reader computes a record index directly from field, channel and record. The GOP
 * reader has to walk the block's GOPs from the start, since a GOP's length is known only after its
 * picture table is parsed. Both resolve the holder block of the bytes through the manager and
 * report exceptions during a sample read as a missing block.
 */
#include "transcoder/editblockreader/VideoBlockReader.h"

#include "transcoder/editblockreader/BlockBytes.h"
#include "transcoder/editblockreader/EditBlockLog.h"
#include "mediavocab/codec/CodecTraits.h"
#include "mediavocab/vrkcommon/EditBlockReader.h"
#include "toolbox/datetime/TcDate.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"

#include <cstring>
#include <exception>

namespace VrkEditBlockReader {

namespace {

// The front block speaks for the whole clip in the layout queries, so they need at least one held
// block.
const Bavd& First(const CBlockManager& m) { return *m.Front().descriptor; }

// The descriptor's video format byte is the record codec.
qvn::media::OvxVideoCodec EssenceOf(const Bavd& d) { return qvn::media::OvxVideoCodecOf(d.GetVideoFormat()); }

constexpr std::uint8_t kPrivateMark[4] = {0xFF, 0xFE, 0xFD, 0xFC};
constexpr std::uint32_t kPerFieldKind = 0x01000400;
constexpr std::uint32_t kPictureTableKind = 0x01000300;
// Entries of a per-field list begin at this byte of their enclosing block, whatever the header's
// own length.
constexpr std::uint32_t kPerFieldListStart = 256;
constexpr std::uint32_t kMaxPerFieldEntries = 255;

// The length test comes first so that the compare stays in range. 16 bytes also cover the size and
// kind fields that are read next.
bool Marked(const std::uint8_t* p, std::uint32_t available) {
  return available >= 16 && std::memcmp(p, kPrivateMark, 4) == 0;
}

// Offsets count from the first byte after the private-data blocks, and may reach past the
// element's first part into its second.
struct Picture {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  std::uint8_t type = 1;
};

// One GOP element as the walk sees it.
struct ParsedGop {
  std::uint8_t* start = nullptr;  // first byte after the private-data blocks
  std::uint32_t remaining = 0;    // bytes of the element from start on
  std::vector<Picture> pictures;
  std::vector<std::pair<std::uint8_t*, std::uint32_t>> perField;
};

// False when the element's bytes are malformed.
bool ParsePrivateBlocks(std::uint8_t* start, std::uint32_t remaining, ParsedGop& gop) {
  std::uint32_t used = 0;
  // Walks block by block until the mark is absent; what is left is picture data.
  while (Marked(start + used, remaining - used)) {
    std::uint8_t* b = start + used;
    // Sizes are stored in units of 128 bytes, so a stored 3 means 384.
    const std::uint32_t size = std::uint32_t{BE16(b + 6)} * 128;
    // A size of 0 would never advance and a size past the end would read outside the element.
    // Either one ends the walk without an error.
    if (size < 16 || size > remaining - used) break;
    const std::uint32_t kind = LE32(b + 8);
    if (kind == kPerFieldKind) {
      if (size < 18) return false;
      const std::uint32_t count = std::min<std::uint32_t>(BE16(b + 16), kMaxPerFieldEntries);
      std::uint32_t q = kPerFieldListStart;
      while (gop.perField.size() < count && q < size && Marked(b + q, size - q)) {
        const std::uint32_t sub = std::uint32_t{BE16(b + q + 6)} * 128;
        // Each entry must move forward and stay inside its enclosing block, or the element is
        // malformed.
        if (sub == 0 || sub > size - q) return false;
        gop.perField.emplace_back(b + q, sub);
        q += sub;
      }
    } else if (kind == kPictureTableKind) {
      if (size < 24) return false;
      const std::uint32_t n = BE16(b + 20);
      // The table must lie wholly inside its block: 26 entries take 24 + 104 = 128 bytes and just
      // fit the smallest one. The 64-bit factor keeps the product from wrapping.
      if (24 + 4ull * n > size) return false;
      gop.pictures.clear();
      std::uint32_t previous = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = b + 24 + 4 * i;
        // An entry stores where its picture ends, in units of 512 bytes, and the size is the
        // distance from the previous end. Ends 4 and 6 give a picture at 0 of 2048 bytes and one
        // at 2048 of 1024.
        const std::uint32_t end = std::uint32_t{BE16(e)} * 512;
        // An end that goes backwards would wrap the unsigned size. Equal ends are allowed and give
        // an empty picture.
        if (end < previous) return false;
        const std::uint8_t code = e[3] & 3;
        // The low two bits carry the type; 2 and 3 are kept, 0 and 1 both become 1.
        gop.pictures.push_back(Picture{previous, end - previous, static_cast<std::uint8_t>(code == 2 || code == 3 ? code : 1)});
        previous = end;
      }
    }
    // Blocks of other kinds are stepped over by their size.
    used += size;
  }
  gop.start = start + used;
  gop.remaining = remaining - used;
  return true;
}

// kNotFound means that all GOPs were read and the field lies past them. kCorrupted comes from a
// flag in the record, kMalformed from bytes or sizes that do not fit.
enum class Walk { kFound, kNotFound, kCorrupted, kMalformed };

// Finds the GOP element of D that holds FIELD; FIELDIN is the GOP's first field.
Walk WalkGops(const CBlockManager& m, CBlockManager::Entry B, std::uint32_t field, std::uint32_t& fieldIn,
              ParsedGop& gop, const BavdGopRecord*& record) {
  const Bavd& D = *B->descriptor;
  // Must agree with GetFieldsPerPicture, because GetVideoSample uses that value to index the
  // pictures counted here.
  const std::uint32_t fpp = qvn::media::IsFrameCoded(EssenceOf(First(m))) && !First(m).GetProgressive() ? 2 : 1;
  fieldIn = D.GetFirstField();
  for (int e = 0; e < D.GetRecordCount(); ++e) {
    const BavdGopRecord* r = D.GetGopRecord(e);
    if (r == nullptr) return Walk::kMalformed;
    // The walk cannot go past a flagged GOP, since later positions depend on its picture count.
    // fieldIn stays at this GOP's first field, which GetReferenceField returns.
    if (r->m_byFlagC != 0) {
      LOG4CXX_ERROR(EditBlockLogger(), "Corrupted flag is set in current block fldIn:" << fieldIn << ", for record:" << e);
      return Walk::kCorrupted;
    }
    // The element's bytes may lie in another block than its record, so the holder is resolved
    // before the offset is used.
    const auto holder = m.ResolveDelta(B, r->m_byPart1Index);
    std::uint8_t* bytes = ElementBytes(*holder, D.GetDataStart(), r->m_dwPart1Offset, r->m_dwPart1Size);
    // Padding larger than the part would wrap the subtraction below.
    if (bytes == nullptr || r->m_dwHeaderPadding > r->m_dwPart1Size) return Walk::kMalformed;
    gop = ParsedGop{};
    if (!ParsePrivateBlocks(bytes + r->m_dwHeaderPadding, r->m_dwPart1Size - r->m_dwHeaderPadding, gop))
      return Walk::kMalformed;
    // From field 100 with 2 fields per picture, a GOP of 15 pictures ends at 130; field 129 is
    // found here and 130 goes on to the next GOP. The 64-bit sum cannot wrap.
    const std::uint64_t end = std::uint64_t{fieldIn} + std::uint64_t{fpp} * gop.pictures.size();
    if (field < end) {
      record = r;
      return Walk::kFound;
    }
    fieldIn = static_cast<std::uint32_t>(end);
  }
  return Walk::kNotFound;
}

const BavdFieldElement* FieldRecord(const CBlockManager& m, std::uint32_t field) {
  const auto B = m.FindBlock(field);
  const std::uint32_t k = field - B->FirstField();
  // A block may carry fewer field elements than the fields it spans; the timecode queries turn the
  // null into 0.
  if (k >= B->descriptor->GetFieldCount()) return nullptr;
  return B->descriptor->GetFieldElement(static_cast<int>(k));
}

}  // namespace

bool baseBlockVideoReader::IsFrameAccessible(const CBlockManager& m) const {
  // One record gives a whole frame either when the clip is progressive or when the record spans 2
  // fields.
  return First(m).GetProgressive() || First(m).GetFieldsPerPicture() == 2;
}
std::uint8_t baseBlockVideoReader::GetChannelCount(const CBlockManager& m) const { return First(m).GetSimultaneousCount(); }
std::int32_t baseBlockVideoReader::GetAspectRatio(const CBlockManager& m) const { return First(m).GetAspectRatio(); }
qvn::media::OvxVideoCodec baseBlockVideoReader::GetEssenceType(const CBlockManager& m) const {
  return EssenceOf(First(m));
}
bool baseBlockVideoReader::IsMultiChannel(const CBlockManager& m) const { return First(m).GetSimultaneousCount() != 1; }
bool baseBlockVideoReader::IsDualLink(const CBlockManager& m) const { return First(m).GetDualLink(); }
std::uint8_t baseBlockVideoReader::GetRecordCount(const CBlockManager& m) const {
  return static_cast<std::uint8_t>(First(m).GetSimultaneousCount() * First(m).GetPicturesPerField());
}
std::uint8_t baseBlockVideoReader::GetFieldsPerRecord(const CBlockManager& m) const { return First(m).GetFieldsPerPicture(); }
std::int32_t baseBlockVideoReader::GetVideoSystem(const CBlockManager& m) const { return First(m).GetVideoSystem(); }
std::int32_t baseBlockVideoReader::GetPictureFormat(const CBlockManager& m) const { return First(m).GetVideoStandard(); }
std::uint8_t baseBlockVideoReader::GetCodecVariant(const CBlockManager& m) const { return First(m).GetQuality(); }
std::uint32_t baseBlockVideoReader::GetFieldsPerPicture(const CBlockManager& m) const {
  // Only frame-coded interlaced pictures hold 2 fields.
  return IsFrameCoded(m) == 1 && !First(m).GetProgressive() ? 2 : 1;
}
std::int32_t baseBlockVideoReader::IsFrameCoded(const CBlockManager& m) const {
  return qvn::media::IsFrameCoded(EssenceOf(First(m))) ? 1 : 0;
}

std::uint64_t baseBlockVideoReader::GetTodTimecode(const CBlockManager& m, std::uint32_t field) const {
  const BavdFieldElement* e = FieldRecord(m, field);
  if (e == nullptr) return 0;
  TcDate date;
  // Reads the second timecode of the field element; GetUserTimecode reads the primary one.
  e->GetTc2Date(date);
  return date.ToUInt64();
}

std::uint64_t baseBlockVideoReader::GetUserTimecode(const CBlockManager& m, std::uint32_t field) const {
  const BavdFieldElement* e = FieldRecord(m, field);
  if (e == nullptr) return 0;
  TcDate date;
  e->GetPrimaryTcDate(date);
  return date.ToUInt64();
}

std::int32_t IntraBlockVideoReader::GetVideoSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& picture,
                                                   zok::IBuffer& privateData, std::int32_t channel,
                                                   std::uint8_t record) {
  try {
    const auto B = m.FindBlock(field);
    const Bavd& D = *B->descriptor;
    const std::uint32_t n = D.GetRecordCount();
    // With several channels that are neither dual nor quad link, records of the channels
    // alternate, so a channel's next record is 2 further on. Otherwise records follow each other
    // directly.
    const std::uint32_t step = D.GetSimultaneousCount() != 1 && !D.GetDualLink() && D.GetQuadLinkMode() == 0 ? 2 : 1;
    const std::uint32_t fpp = GetFieldsPerPicture(m);
    const std::uint32_t span = std::uint32_t{D.GetFieldsPerPicture()} * fpp;
    // A block with no fields has nothing to give, but fields without picture records are a
    // failure.
    if (n == 0) return D.GetFieldCount() == 0 ? kNothingHere : kFailure;
    if (span == 0) return kFailure;
    // Skips the records of earlier spans, then adds record and channel. With first field 100, span
    // 2, 2 channels and 1 picture per field, field 106, record 0, channel 1 gives 3 * 2 + 1 = 7.
    const std::uint64_t i = std::uint64_t{record} * step +
                            std::uint64_t{(field - D.GetFirstField()) / span} * D.GetSimultaneousCount() *
                                D.GetPicturesPerField() +
                            static_cast<std::uint32_t>(channel);
    // Also refuses a negative channel, which the cast has turned into a huge index.
    if (i >= n) return kFailure;
    const BavdPictureRecord* r = D.GetPictureRecord(static_cast<int>(i));
    if (r == nullptr) return kFailure;
    const auto holder = m.ResolveDelta(B, r->m_byBlockIndex);
    std::uint32_t length = r->m_dwSize;
    if (length > D.GetBlockSize()) return kFailure;
    std::uint8_t* element = ElementBytes(*holder, D.GetDataStart(), r->m_dwOffset, length);
    if (element == nullptr) return kFailure;
    std::uint8_t* address = element;
    // Moves address and length on to the picture, so element is kept as the start of the p private
    // bytes.
    const std::uint32_t p = zok::SkipVrkPrivateData(address, length);
    picture.Attach(address, length, length);
    if (p != 0) privateData.Attach(element, p, p);
    return kSuccess;
  } catch (const std::exception&) {
    return kBlockMissing;
  }
}

std::pair<std::uint32_t, std::uint32_t> IntraBlockVideoReader::GetPictureSize(const CBlockManager& m) const {
  const Bavd& D = First(m);
  const BavdPictureRecord* r = D.GetRecordCount() > 0 ? D.GetPictureRecord(0) : nullptr;
  if (r == nullptr) return {0, 0};
  std::uint32_t h = r->GetHeight();
  // Coded heights are multiples of 16, so the padding lines of 540 and 1080 are taken off.
  if (h == 544) h = 540;
  if (h == 1088) h = 1080;
  return {h, r->GetWidth()};
}

// Intra pictures decode on their own, so no earlier field is needed.
std::uint32_t IntraBlockVideoReader::GetReferenceField(const CBlockManager&, std::uint32_t field) const { return field; }

std::pair<std::uint32_t, std::uint32_t> GopBlockVideoReader::GetPictureSize(const CBlockManager& m) const {
  // The size follows from the video standard, height first, without reading a GOP.
  if (First(m).GetVideoStandard() == 4) return {1080, 1920};
  return {720, 1280};
}

std::uint32_t GopBlockVideoReader::GetReferenceField(const CBlockManager& m, std::uint32_t field) const {
  First(m);  // an empty manager throws
  const auto B = m.FindBlock(field);
  std::uint32_t fieldIn = 0;
  ParsedGop gop;
  const BavdGopRecord* record = nullptr;
  // A corrupted GOP: the GOP's first field; the picture read fails there.
  const Walk w = WalkGops(m, B, field, fieldIn, gop, record);
  // For a field in a found GOP starting at 130, this gives 130, so reading can begin where
  // decoding can.
  if (w == Walk::kFound || w == Walk::kCorrupted) return fieldIn;
  LOG4CXX_WARN(EditBlockLogger(), "Unable to found reference for field : " << field << ", go to block field in : "
                                                                           << B->FirstField());
  return B->FirstField();
}

std::int32_t GopBlockVideoReader::GetVideoSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& picture,
                                                 zok::IBuffer& privateData, std::int32_t, std::uint8_t) {
  try {
    First(m);
    const auto B = m.FindBlock(field);
    const Bavd& D = *B->descriptor;
    if (D.GetRecordCount() == 0) return kNothingHere;
    std::uint32_t fieldIn = 0;
    ParsedGop gop;
    const BavdGopRecord* r = nullptr;
    switch (WalkGops(m, B, field, fieldIn, gop, r)) {
      case Walk::kFound: break;
      case Walk::kNotFound: return kSuccess;
      case Walk::kCorrupted:
      case Walk::kMalformed: return kFailure;
    }
    const std::uint32_t fpp = GetFieldsPerPicture(m);
    const std::uint32_t k = field - fieldIn;
    // Private data is kept per field and pictures per fpp fields: with 2 fields per picture, k = 5
    // takes entry 5 here and picture 2 below.
    if (k < gop.perField.size() && gop.perField[k].second != 0)
      privateData.Attach(gop.perField[k].first, gop.perField[k].second, gop.perField[k].second);
    // kFound guarantees that the field lies before the GOP's end, so the index is within the
    // table.
    const Picture& pic = gop.pictures[k / fpp];
    const std::uint64_t s = pic.start, z = pic.size;
    if (s + z <= gop.remaining) {
      picture.Attach(gop.start + s, pic.size, pic.size);
      return kSuccess;
    }
    // The picture lies wholly in the second part. With 10000 bytes remaining, a picture at 12288
    // of 2048 bytes starts 2288 into that part, which must hold at least 4336.
    if (s > gop.remaining) {
      if (r->m_dwPart2Size == 0 || s - gop.remaining + z > r->m_dwPart2Size) return kFailure;
      const auto holder = m.ResolveDelta(B, r->m_byPart2Index);
      std::uint8_t* cont = ElementBytes(*holder, D.GetDataStart(), r->m_dwPart2Offset, r->m_dwPart2Size);
      if (cont == nullptr) return kFailure;
      picture.Attach(cont + (s - gop.remaining), pic.size, pic.size);
      return kSuccess;
    }
    // The picture straddles both parts: with 10000 bytes remaining, one at 8192 of 4096 bytes has
    // 1808 here and needs 2288 more. A start exactly at the end also comes this way, with 0 bytes
    // here.
    const std::uint64_t here = gop.remaining - s;
    const std::uint64_t needed = z - here;
    if (r->m_dwPart2Size == 0 || r->m_dwPart2Size < needed) {
      LOG4CXX_ERROR(EditBlockLogger(), "Unable to retrieve straddled frame (GOP) from Ovx stream");
      return kFailure;
    }
    const auto holder = m.ResolveDelta(B, r->m_byPart2Index);
    std::uint8_t* cont = ElementBytes(*holder, D.GetDataStart(), r->m_dwPart2Offset, r->m_dwPart2Size);
    if (cont == nullptr) return kFailure;
    // The two pieces are joined because a buffer takes one contiguous range. The scratch space
    // only grows, and the next straddled picture overwrites it.
    if (m_scratch.size() < z) m_scratch.resize(z);
    std::memcpy(m_scratch.data(), gop.start + s, here);
    std::memcpy(m_scratch.data() + here, cont, needed);
    picture.Attach(m_scratch.data(), pic.size, pic.size);
    return kSuccess;
  } catch (const std::exception&) {
    return kBlockMissing;
  }
}

}  // namespace VrkEditBlockReader

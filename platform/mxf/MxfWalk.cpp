/*
 * Walks an MXF file through one shared byte window, from the header partition to the partitions
 * after it and the package sets in the header metadata. FindHeaderPartition comes first, because
 * the run-in it counts is added to the offsets later read from packs and from the random index
 * pack. ReadHeaderPartition then fills the header, FindFooterBack gives it a footer offset and
 * collects random index offsets, and FindPartitions turns these into a list in file order.
 * ReadPackage and ForEachMetadataItem seek back to a partition's metadataStart, so they need a
 * partition that has been parsed. The methods move the same read position, so the order of calls
 * matters.
 */
#include "platform/mxf/MxfWalk.h"

#include <algorithm>
#include <cstring>

#include "platform/walk/FileWalk.h"

namespace Vrk_Mxf {

namespace {

constexpr uint16_t kOp2a = 0x0201, kOpAtom2 = 0x1002, kOpAtom3 = 0x1003;

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The count of bytes B that open P (N bytes). Without fuzzer coverage: its
// branches say nothing of the file's structure.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
uint32_t ByteRun(const uint8_t* p, uint32_t n, uint8_t b) {
  // Multiplying by B repeats it in all eight bytes, so 0x11 gives 0x1111111111111111 and one
  // comparison covers eight positions. A word that differs ends this loop without being counted;
  // the byte loop after it finds the exact end of the run.
  const uint64_t all = 0x0101010101010101ull * b;
  uint32_t i = 0;
  for (uint64_t w = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (w != all) break;
  }
  while (i < n && p[i] == b) ++i;
  return i;
}

// Joins the first two operational pattern bytes, high byte first: 0x10 and 0x03 give 0x1003, the
// form of the constants FindPartitions compares with.
uint16_t OpCode(const CMXFPartition& p) {
  return static_cast<uint16_t>((p.operationalPattern[0] << 8) | p.operationalPattern[1]);
}

}  // namespace

int CMXFFileWalk::FindHeaderPartition() {
  m_runIn = 0;
  if (!m_window.WindowEnsure(14)) return -1;
  while (m_window.WindowAvailable() >= 14) {
    // The first byte alone rules out nearly every position of a run-in: the
    // positions without it are passed over at once.
    const uint8_t* p = m_window.WindowData();
    // Counts the positions where a 14-byte key still fits: 20 bytes available give 7, offsets 0 to
    // 6. Without a lead byte all of them are consumed, 13 bytes remain and the search ends with
    // -2.
    const uint32_t positions = m_window.WindowAvailable() - 13;
    const void* lead = std::memchr(p, Keys::HeaderPartitionPack[0], positions);
    const uint32_t skip = lead ? static_cast<uint32_t>(static_cast<const uint8_t*>(lead) - p) : positions;
    m_window.WindowConsume(skip);
    m_runIn += skip;
    if (!lead) break;
    // The window pointer is fetched again since bytes were consumed after P was taken. On a match
    // nothing more is consumed, so ReadHeaderPartition finds the key at the read position.
    if (std::memcmp(m_window.WindowData(), Keys::HeaderPartitionPack.data(), 14) == 0) return 0;
    m_window.WindowConsume(1);
    ++m_runIn;
  }
  return -2;
}

int CMXFFileWalk::ReadHeaderPartition(CMXFPartition& header) {
  if (!m_window.WindowEnsure(16) || !IsHeaderPartitionKey(m_window.WindowData())) return -15;
  const int r = ParsePartitionPack(header);
  if (r != 0) return r;
  // The index segments follow the header metadata, so it has to be stepped over before ScanIndex.
  // The count is compared with the file size first; a size that is unknown counts as 0 and so
  // fails any nonzero count.
  if (header.headerByteCount > FileSize() || !m_window.WindowSkip(header.headerByteCount)) return -1;
  return ScanIndex(header);
}

uint64_t CMXFFileWalk::ReadBerLength() {
  if (!m_window.WindowEnsure(1)) return kBadLength;
  const uint8_t first = *m_window.WindowData();
  if (first < 0x80) {
    m_window.WindowConsume(1);
    return first;
  }
  // The low seven bits give the number of length bytes, highest first: 83 00 10 00 has three and
  // yields 4096. A lone 0x80 has none and yields 0. On failure nothing is consumed here.
  const uint32_t n = first & 0x7F;
  if (n > 8 || !m_window.WindowEnsure(1 + n)) return kBadLength;
  const uint8_t* p = m_window.WindowData();
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[1 + i];
  m_window.WindowConsume(1 + n);
  return v;
}

bool CMXFFileWalk::ReadKlvKey(uint8_t* key, uint64_t* length) {
  if (!m_window.WindowEnsure(16)) return false;
  std::memcpy(key, m_window.WindowData(), 16);
  m_window.WindowConsume(16);
  // A length that cannot be read still returns true with kBadLength stored, so callers test the
  // length separately.
  if (length) *length = ReadBerLength();
  return true;
}

int CMXFFileWalk::SkipFill() {
  // Nothing left means a regular end, while 1 to 15 leftover bytes are a cut key and give 1.
  if (!m_window.WindowEnsure(16)) return m_window.WindowAvailable() == 0 ? 0 : 1;
  if (!IsFillKey(m_window.WindowData())) return 0;
  m_window.WindowConsume(16);
  const uint64_t len = ReadBerLength();
  if (len == kBadLength || len > 0xFFFFFFFFu) return 2;
  return m_window.WindowSkip(len) ? 0 : 1;
}

// Callers take WindowData after this call, as the window may have been resized or refilled. The
// cap also keeps N within the 32 bits the window calls take.
bool CMXFFileWalk::BufferItem(uint64_t n) {
  if (n > kMaxItemBytes) return false;
  // Bytes already in the window came from the file: no need to ask the
  // file's size (a system call) for each of an index area's many items.
  if (n <= m_window.WindowAvailable()) return true;
  const int64_t size = m_window.WindowFileSize();
  if (size >= 0 && n > static_cast<uint64_t>(size)) return false;
  if (n > m_window.WindowCapacity() && !m_window.WindowResize(static_cast<uint32_t>(n))) return false;
  return m_window.WindowEnsure(static_cast<uint32_t>(n));
}

int CMXFFileWalk::ParsePartitionPack(CMXFPartition& p) {
  // Noted before the key is consumed, so it is the offset of the pack's first byte.
  p.packOffset = m_window.WindowPosition();
  uint64_t len = 0;
  if (!ReadKlvKey(p.packKey.data(), &len)) return 1;
  // Another key is not an error: its key and length are consumed and previousPartition becomes 0,
  // which ends the backward link walk in FindPartitions.
  if (!IsPartitionPackKey(p.packKey.data())) {
    p.packLength = 0;
    p.previousPartition = 0;
    p.ResetLocalTags();
    return 0;
  }
  if (len == kBadLength || !BufferItem(len)) return 2;
  p.packLength = static_cast<uint32_t>(len);
  if (!p.ReadPackValues(m_window.WindowData(), len, m_runIn)) return 2;
  m_window.WindowConsume(static_cast<uint32_t>(len));
  const int f = SkipFill();
  if (f != 0) return f;
  // Taken after the pack and one fill item: this is where ReadPackage and ForEachMetadataItem
  // start reading.
  p.metadataStart = m_window.WindowPosition();
  p.ResetLocalTags();
  return 0;
}

int CMXFFileWalk::ScanKlvRange(CMXFPartition& p) {
  if (p.indexByteCount == 0) return 0;
  const uint64_t start = m_window.WindowPosition();
  uint64_t end = 0;
  if (!qvn::platform::AddOffset(start, p.indexByteCount, end)) return 2;
  // Items of one byte B throughout (key, a length of B and the value) read
  // in a row: from the second on, each further one leaves the partition as
  // it is. Those the window holds are passed over at once, up to the last
  // before the area's end and the 16 bytes read after it (a zeroed area of a
  // megabyte is 60,000 items of 17 bytes).
  int uniformItems = 0;
  uint8_t uniform = 0;
  // Each item takes a key and a length at least.
  const int64_t fileSize = m_window.WindowFileSize();
  qvn::platform::WalkBudget budget(fileSize >= 0 ? static_cast<uint64_t>(fileSize) : UINT64_MAX, 17);
  while (m_window.WindowPosition() < end) {
    if (!budget.Step()) return 2;
    // Two uniform items have to be parsed in full before any are passed over, since only from the
    // second on does a repeat change nothing.
    if (uniformItems >= 2) {
      const uint32_t item = 17u + uniform;
      const uint32_t run = ByteRun(m_window.WindowData(), m_window.WindowAvailable(), uniform);
      if (run >= 2 * item + 16) {
        // With zero bytes an item is 17 long. A run of 1000 allows 56 items, and 500 bytes to the
        // end hold 30 item starts, so N is 29 and 493 bytes are consumed. The last item before the
        // end is still parsed normally.
        const uint64_t before = (end - m_window.WindowPosition() + item - 1) / item;  // items starting before the end
        const uint64_t n = std::min<uint64_t>((run - 16) / item - 1, before - 1);
        m_window.WindowConsume(static_cast<uint32_t>(n * item));
      }
    }
    // Fill items may stand anywhere in the index area, several in a row:
    // none of them is a segment.
    if (m_window.WindowEnsure(16) && IsFillKey(m_window.WindowData())) {
      // Either failure of SkipFill becomes 1 here. After a good skip the loop tests the end again,
      // so an area may finish with fill.
      if (SkipFill() != 0) return 1;
      continue;
    }
    uint8_t key[16];
    uint64_t len = 0;
    if (!ReadKlvKey(key, &len)) return 1;
    if (len == kBadLength) return 2;
    if (len >= m_window.WindowCapacity()) {
      // Rounds up to the next multiple of 4096 that is larger than the length: 5000 and 4096 both
      // give 8192.
      const uint64_t grown = len - (len % 4096) + 4096;
      if (grown > kMaxItemBytes || !m_window.WindowResize(static_cast<uint32_t>(grown))) return 2;
    }
    if (!BufferItem(len)) return 2;
    // An item is uniform when its 16 key bytes, its length and its whole value equal one byte
    // below 0x80. This has to be tested while the value is still in the window, before the skip
    // below.
    const bool same = key[0] < 0x80 && len == key[0] && ByteRun(key, 16, key[0]) == 16 &&
                      ByteRun(m_window.WindowData(), static_cast<uint32_t>(len), key[0]) == len;
    // Counts items in a row with the same byte: a uniform item with another byte starts again at
    // 1, and one that is not uniform resets to 0. The old value of uniform is needed here, so it
    // is updated afterwards.
    uniformItems = same && (uniformItems == 0 || uniform == key[0]) ? uniformItems + 1 : same ? 1 : 0;
    uniform = key[0];
    if (keyedIndex) {
      p.ReadKeyedIndexSegment(m_window.WindowData(), len);
    } else {
      p.ReadIndexSegment(m_window.WindowData(), len);
    }
    // The value is consumed only now because the parsers read it directly from the window.
    if (!m_window.WindowSkip(len)) return 1;
    if (SkipFill() != 0) return 1;
  }
  return 0;
}

int CMXFFileWalk::FindFooterBack(CMXFPartition& header, std::vector<uint64_t>& ripOffsets) {
  const int64_t size = m_window.WindowFileSize();
  const uint32_t capacity = m_window.WindowCapacity();
  // The minimum of 32 keeps each full window longer than the 15-byte overlap, so the search always
  // moves back.
  if (size <= 0 || capacity < 32) return 0;
  const uint64_t headerAt = header.packOffset;
  uint64_t position = static_cast<uint64_t>(size);
  int64_t budget = kFooterSearchBytes;
  while (position > headerAt) {
    // Windows are placed from the end backwards and never start before the header pack. For a file
    // of 200000 bytes and a window of 65536, the first covers 134464 to 200000 and the next ends
    // at 134479.
    const uint64_t windowStart = position > headerAt + capacity ? position - capacity : headerAt;
    if (!m_window.WindowSeek(windowStart)) return -1;
    m_window.WindowEnsure(capacity);  // as much of the window as the file has
    const uint64_t available = m_window.WindowAvailable();
    const uint64_t winLen = std::min<uint64_t>(available, position - windowStart);
    const uint8_t* w = m_window.WindowData();
    // Both keys are compared only where their first byte is, found by
    // memrchr: a step and a comparison per byte of the window was most of an
    // open of a file with no footer.
    const uint8_t ripLead = Keys::RandomIndexPack[0], footerLead = Keys::FooterPartitionClosedComplete[0];
    // Returns the last position below SPAN that holds either lead byte, or null. Passing the
    // offset of the previous hit as SPAN excludes that hit, so positions are visited strictly
    // backwards.
    const auto lastLead = [&](uint64_t span) -> const uint8_t* {
      const void* a = ::memrchr(w, ripLead, span);
      if (footerLead != ripLead) {
        const void* b = ::memrchr(w, footerLead, span);
        if (a == nullptr || (b != nullptr && b > a)) a = b;
      }
      return static_cast<const uint8_t*>(a);
    };
    // Positions 0 .. winLen - 14, from the back.
    for (const uint8_t* at = winLen >= 14 ? lastLead(winLen - 13) : nullptr; at != nullptr;
         at = at > w ? lastLead(static_cast<uint64_t>(at - w)) : nullptr) {
      const uint64_t off = static_cast<uint64_t>(at - w);
      const uint8_t lead = *at;
      if (lead == ripLead && off + 16 <= winLen && KeyEquals(w + off, Keys::RandomIndexPack)) {
        const uint8_t* c = w + off + 16;
        uint64_t r = available - (off + 16);
        const uint64_t len = ReadBerLengthAt(c, r);
        if (len != kBadLength && len >= 4) {
          // The value holds 12-byte entries, a 4-byte BodySID and an 8-byte offset, then 4 closing
          // bytes: a length of 40 gives 3 entries. The count is also limited to the bytes present
          // in the window.
          const uint64_t entries = std::min<uint64_t>((len - 4) / 12, r / 12);
          std::vector<uint64_t> found;
          for (uint64_t i = 0; i < entries; ++i) {
            uint64_t v = 0;
            for (int b = 0; b < 8; ++b) v = (v << 8) | c[i * 12 + 4 + b];
            found.push_back(v + m_runIn);
          }
          // A pack found nearer the start replaces the list of one found before. The list stays
          // filled even when no footer is found, and FindPartitions can work from it alone.
          ripOffsets = std::move(found);
        }
      }
      if (lead == footerLead && std::memcmp(w + off, Keys::FooterPartitionClosedComplete.data(), 14) == 0) {
        header.footerPartition = windowStart + off;
        // Stopping here loses no random index pack that follows the footer, since the backward
        // search has already passed it.
        return 1;
      }
    }
    budget -= static_cast<int64_t>(position - windowStart);
    if (windowStart <= headerAt || budget <= 0) return 0;
    position = windowStart + kFooterWindowOverlap;
  }
  return 0;
}

int CMXFFileWalk::ReadPartitionAt(uint64_t offset, uint64_t fileSize, std::shared_ptr<CMXFPartition>& out) {
  if (!Seek(offset)) return 1;
  return ReadPartitionHere(fileSize, out);
}

int CMXFFileWalk::ReadPartitionHere(uint64_t fileSize, std::shared_ptr<CMXFPartition>& out) {
  out = std::make_shared<CMXFPartition>();
  const int r = ParsePartitionPack(*out);
  if (r != 0) return r;
  // The index segments lie behind the header metadata, which is skipped only when there are
  // segments to read. Otherwise the read position stays just after the pack and its fill.
  if (out->indexByteCount != 0) {
    if (out->headerByteCount > fileSize || !m_window.WindowSkip(out->headerByteCount)) return -1;
    return ScanIndex(*out);
  }
  return 0;
}

int CMXFFileWalk::FindPartitions(CMXFPartition& header, const std::vector<uint64_t>& ripOffsets,
                                 PartitionQueue& partitions) {
  const uint64_t size = FileSize();
  if (!ripOffsets.empty()) {
    // Partitions in file order, each read once: an offset not past the one
    // before names no further partition.
    bool any = false;
    uint64_t last = 0;
    for (size_t i = 0; i < ripOffsets.size(); ++i) {
      // With offsets 0, 5000, 5000 and 9000, the second 5000 is dropped and the partition at 5000
      // ends at 9000, the next larger offset.
      if (any && ripOffsets[i] <= last) continue;
      any = true;
      last = ripOffsets[i];
      uint64_t end = size;
      for (size_t j = i + 1; j < ripOffsets.size(); ++j) {
        if (ripOffsets[j] > last) {
          end = ripOffsets[j];
          break;
        }
      }
      // The header has already been parsed by the caller, so only its end is set and it is not
      // added to the list.
      if (ripOffsets[i] == header.packOffset) {
        header.endOffset = end;
        continue;
      }
      if (ripOffsets[i] >= size) continue;
      std::shared_ptr<CMXFPartition> p;
      const int r = ReadPartitionAt(ripOffsets[i], size, p);
      if (r != 0) return r;
      p->packOffset = ripOffsets[i];
      p->endOffset = end;
      partitions.push_back(p);
    }
    return 0;
  }
  if (header.footerPartition > header.packOffset && header.footerPartition < size) {
    uint64_t position = header.footerPartition;
    uint64_t end = size;
    bool first = true;
    size_t guard = 0;
    // The walk goes from the footer towards the header, so partitions are pushed at the front to
    // keep file order, and each one ends where the one read before it begins. The guard bounds the
    // number of steps.
    while (position > header.packOffset && ++guard < 100000) {
      if (!Seek(position)) return 1;
      m_window.WindowEnsure(16);
      // When the footer offset lies over 512 KiB before the end and holds no partition pack, the
      // walk is moved once to 64 KiB before the end, or to 0 in a smaller file.
      if (first && size - position > 0x80000 && m_window.WindowAvailable() > 16 &&
          !IsPartitionPackKey(m_window.WindowData())) {
        header.footerPartition = size > 0x10000 ? size - 0x10000 : 0;
        position = header.footerPartition;
        m_window.WindowSeek(position);
      }
      const bool atFooter = position == header.footerPartition;
      std::shared_ptr<CMXFPartition> p;
      const int r = ReadPartitionHere(size, p);
      if (r != 0) return r;
      // Any key other than a closed complete footer clears the header's footer offset, though the
      // partition read there stays in the list.
      if (atFooter && !IsClosedCompleteFooterKey(p->packKey.data())) header.footerPartition = 0;
      p->endOffset = end;
      partitions.push_front(p);
      end = p->packOffset;
      // Previous partitions must lie before this one, or the walk could loop.
      if (p->previousPartition >= position) break;
      position = p->previousPartition;
      first = false;
    }
    header.endOffset = end;
    return 0;
  }
  const uint16_t op = OpCode(header);
  if (op == kOp2a) return -16;
  // Without a random index or a footer the header is taken to reach the end of the file, unless a
  // body partition is found below.
  header.endOffset = size;
  if (partitions.empty() && (op == kOpAtom2 || op == kOpAtom3)) {
    uint64_t at = 0;
    // The body pack is expected right after the header metadata and the index: 1024 + 16384 + 0
    // gives 17408.
    if (!qvn::platform::AddOffset(header.metadataStart, header.headerByteCount, at) ||
        !qvn::platform::AddOffset(at, header.indexByteCount, at))
      return -17;
    header.endOffset = at;
    if (!Seek(at)) return -17;
    if (!m_window.WindowEnsure(16) || !KeyEquals(m_window.WindowData(), Keys::BodyPartitionClosedComplete)) return -17;
    auto p = std::make_shared<CMXFPartition>();
    p->packOffset = m_window.WindowPosition();
    uint64_t len = 0;
    if (!ReadKlvKey(p->packKey.data(), &len) || len == kBadLength || !BufferItem(len)) return 2;
    p->ReadPackValues(m_window.WindowData(), len, m_runIn);
    m_window.WindowConsume(static_cast<uint32_t>(len));
    SkipFill();
    // Set to the size of the pack and its fill, not to a count of index bytes. Together with the
    // two fields below, metadataStart + headerByteCount + indexByteCount then gives the first byte
    // after the pack.
    p->indexByteCount = m_window.WindowPosition() - p->packOffset;
    p->metadataStart = p->packOffset;
    p->headerByteCount = 0;
    // The generic edit unit size was read from the header's index segments, so it is handed on to
    // the body partition.
    if (!keyedIndex) p->editUnitByteCount = header.editUnitByteCount;
    p->footerPartition = 0;
    p->endOffset = size;
    partitions.push_back(p);
    // Marks the end of the file as the end of the body; no footer pack was found there.
    header.footerPartition = size;
  }
  return 0;
}

int CMXFFileWalk::ReadPackage(CMXFPartition& p, CMXFPackage& pkg, const Key& key, bool skipFirst) {
  if (!Seek(p.metadataStart)) return 2;
  // The whole metadata is buffered at once, and MD points into the window. Nothing below may move
  // or refill the window while MD is in use.
  if (!BufferItem(p.headerByteCount)) return 2;
  const uint8_t* md = m_window.WindowData();
  const uint64_t mdLen = p.headerByteCount;
  // The primer has to be read before the package set, since it supplies the local tags used to
  // decode it. It is looked for only at the very start of the metadata; without it the static tags
  // stay in force.
  if (mdLen >= 16 && KeyEquals(md, Keys::PrimerPack)) {
    const uint8_t* c = md + 16;
    uint64_t r = mdLen - 16;
    const uint64_t len = ReadBerLengthAt(c, r);
    if (len != kBadLength && len <= r) p.ReadPrimerPack(c, len);
  }
  const uint8_t* c = md;
  uint64_t r = mdLen;
  // Steps over the whole first set with this key, so that the search below finds the second.
  if (skipFirst) {
    if (!FindSetByKey(key.data(), c, r)) return -16;
    const uint64_t len = ReadBerLengthAt(c, r);
    if (len == kBadLength || len > r) return -16;
    c += len;
    r -= len;
  }
  if (!FindSetByKey(key.data(), c, r)) return -16;
  const uint64_t len = ReadBerLengthAt(c, r);
  if (len == kBadLength || len > r) return -16;
  pkg.ReadPackageSet(c, len, p.localTags);
  // Has to run before the loop below, which assigns BodySIDs to the components this call creates.
  const int resolved = pkg.ResolveTracks(md, mdLen, p.localTags);
  if (resolved != 0) return resolved;
  // Essence container data link the file packages to their BodySID.
  c = md;
  r = mdLen;
  while (FindSetByKey(Keys::EssenceContainerData.data(), c, r)) {
    const uint64_t n = ReadBerLengthAt(c, r);
    if (n == kBadLength || n > r) break;
    Umid linked{};
    bool hasLinked = false, hasSid = false;
    uint32_t sid = 0;
    ForEachItem(c, n, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
      const int code = p.localTags.CodeOf(tag);
      if (code == kPropLinkedPackageUID && l >= 32) std::memcpy(linked.data(), v, 32), hasLinked = true;
      if (code == kPropBodySID && l >= 4) sid = Be32(v), hasSid = true;
      return true;
    });
    // A set lacking either property is ignored, and components that no set links keep the default
    // bodySID of ~0u. If several sets link the same package, the last one wins.
    if (hasLinked && hasSid) {
      for (CMXFSourceClip* comp : pkg.components)
        if (comp->sourcePackageID == linked) comp->bodySID = sid;
    }
    c += n;
    r -= n;
  }
  return 0;
}

bool CMXFFileWalk::ForEachMetadataItem(const CMXFPartition& p,
                                       const std::function<void(const uint8_t*, const uint8_t*, uint64_t)>& fn) {
  // Metadata beyond the cap is read only up to it, and an item cut off there is not passed to FN.
  if (!p.headerByteCount || !m_window.WindowSeek(p.metadataStart) ||
      !BufferItem(std::min<uint64_t>(p.headerByteCount, kMaxItemBytes)))
    return false;
  ForEachKlvItem(m_window.WindowData(), std::min<uint64_t>(m_window.WindowAvailable(), p.headerByteCount), fn);
  return true;
}

}  // namespace Vrk_Mxf

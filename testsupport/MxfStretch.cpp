/*
 * Makes a large MXF file by reading a short clip whole into memory and repeating its last content
 * package. Walk splits the bytes into KLV items, and the Is... tests on their keys find the
 * package, the sound tracks and the packs that store file offsets. StretchMxf then cuts the clip
 * at the end of that package into a head and a tail, patches offsets in both, and writes head,
 * copies and tail at their final positions. Items keep offsets into the unpatched clip throughout,
 * so keys are always tested there and not in the patched parts.
 */
#include "testsupport/MxfStretch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace qvn::testsupport {

namespace {

struct Item {
  uint64_t at = 0;       // offset of the key
  uint64_t valueAt = 0;  // offset of the value
  uint64_t length = 0;
};

const uint8_t kPartitionPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
const uint8_t kElementPrefix[12] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};

// Byte 13 tells partition packs (2 to 4) from the random index pack (0x11), which shares the
// 13-byte prefix.
bool IsPartition(const uint8_t* k) { return std::memcmp(k, kPartitionPrefix, 13) == 0 && k[13] >= 2 && k[13] <= 4; }
bool IsRip(const uint8_t* k) { return std::memcmp(k, kPartitionPrefix, 13) == 0 && k[13] == 0x11; }
bool IsIndex(const uint8_t* k) {
  static const uint8_t index[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
  return std::memcmp(k, index, 16) == 0;
}
bool IsPicture(const uint8_t* k) { return std::memcmp(k, kElementPrefix, 12) == 0 && (k[12] == 0x05 || k[12] == 0x15); }
bool IsSound(const uint8_t* k) { return std::memcmp(k, kElementPrefix, 12) == 0 && (k[12] == 0x06 || k[12] == 0x16); }

uint64_t Be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
void PutBe(uint8_t* p, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Fills ITEMS in file order. False when an item runs past the end or when bytes too few for a key
// and a length (16 + 1) are left over.
bool Walk(const std::vector<uint8_t>& b, std::vector<Item>& items) {
  uint64_t at = 0;
  while (at + 17 <= b.size()) {
    Item it;
    it.at = at;
    const uint8_t first = b[at + 16];
    uint64_t len = first, lenBytes = 1;
    // Long-form length: the low seven bits count the length bytes that follow. The bytes 83 00 10
    // 00 give lenBytes 4, length 4096 and a value 20 bytes after the key. More than eight such
    // bytes would not fit the 64-bit result.
    if (first & 0x80) {
      lenBytes = 1 + (first & 0x7F);
      if (lenBytes > 9 || at + 16 + lenBytes > b.size()) return false;
      len = Be(&b[at + 17], static_cast<int>(lenBytes - 1));
    }
    it.valueAt = at + 16 + lenBytes;
    it.length = len;
    // Compared by subtraction, because valueAt + len could wrap around for a huge stated length.
    if (it.valueAt > b.size() || len > b.size() - it.valueAt) return false;
    items.push_back(it);
    at = it.valueAt + len;
  }
  return at == b.size();
}

}  // namespace

StretchedMxf StretchMxf(const std::string& clip, const std::string& out, uint64_t targetBytes, bool sparse) {
  StretchedMxf r;
  std::ifstream in(clip, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Item> items;
  // A clip that cannot be opened reads as empty and fails here too. The comma form sets the error
  // and returns r with ok still false.
  if (b.empty() || !Walk(b, items)) return r.error = "the clip is not a run of KLV items", r;
  // The last content package: from the last picture element to the next
  // partition, index table segment or random index pack (its sound
  // elements and fill items with it).
  size_t first = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    if (IsPicture(&b[items[i].at])) first = i;
    if (IsPicture(&b[items[i].at])) ++r.pictureElements;
  }
  if (first == items.size()) return r.error = "the clip has no picture element", r;
  size_t end = first + 1;
  while (end < items.size() && !IsPartition(&b[items[end].at]) && !IsRip(&b[items[end].at]) &&
         !IsIndex(&b[items[end].at]))
    ++end;
  uint32_t firstSoundTrack = 0;
  for (const Item& it : items) {
    if (!IsSound(&b[it.at])) continue;
    // The last four key bytes, read as one number, identify the track. IsSound requires byte 12 to
    // be nonzero, so 0 can stand for "none found yet".
    const uint32_t track = static_cast<uint32_t>(Be(&b[it.at + 12], 4));
    if (firstSoundTrack == 0) firstSoundTrack = track;
    if (track == firstSoundTrack) ++r.soundElements;
  }
  const uint64_t insertAt = end < items.size() ? items[end].at : b.size();
  const uint64_t package = insertAt - items[first].at;
  // Rounded down to whole packages: a clip of 10 MB with a package of 4 MB and a target of 100 MB
  // gets 22 copies and ends at 98 MB. A target no larger than the clip gives no copies.
  const uint64_t copies = targetBytes > b.size() ? (targetBytes - b.size()) / package : 0;
  const uint64_t inserted = copies * package;

  // Offsets past the insertion move on; the packs that hold them are patched.
  auto moved = [&](uint64_t offset) { return offset >= insertAt ? offset + inserted : offset; };
  std::vector<uint8_t> tail(b.begin() + static_cast<std::ptrdiff_t>(insertAt), b.end());
  std::vector<uint8_t> head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(insertAt));
  for (const Item& it : items) {
    // valueAt counts from the start of the clip, so an item in the tail is rebased by insertAt.
    std::vector<uint8_t>& part = it.at >= insertAt ? tail : head;
    const uint64_t base = it.at >= insertAt ? insertAt : 0;
    uint8_t* v = &part[it.valueAt - base];
    // The three offsets patched below end at byte 32 of the value.
    if (IsPartition(&b[it.at]) && it.length >= 32) {
      PutBe(v + 8, moved(Be(v + 8, 8)), 8);     // this partition
      PutBe(v + 16, moved(Be(v + 16, 8)), 8);   // previous partition
      if (Be(v + 24, 8)) PutBe(v + 24, moved(Be(v + 24, 8)), 8);  // footer partition
    } else if (IsRip(&b[it.at])) {
      // Entries are 12 bytes, a 4-byte stream number and an 8-byte offset, followed by the pack's
      // own 4-byte length. The extra 4 in the condition keeps the loop off that length: for 40
      // bytes it patches the entries at 0, 12 and 24.
      for (uint64_t e = 0; e + 12 + 4 <= it.length; e += 12) PutBe(v + e + 4, moved(Be(v + e + 4, 8)), 8);
    }
  }

  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return r.error = "cannot create " + out, r;
  bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  if (!sparse) {
    // Whole packages, many to a write.
    const uint64_t perWrite = std::max<uint64_t>(1, (8u << 20) / package);
    std::vector<uint8_t> run;
    for (uint64_t i = 0; i < perWrite; ++i)
      run.insert(run.end(), b.begin() + static_cast<std::ptrdiff_t>(items[first].at),
                 b.begin() + static_cast<std::ptrdiff_t>(insertAt));
    for (uint64_t c = 0; ok && c < copies; c += perWrite) {
      // The last write may hold fewer packages than the run.
      const size_t n = static_cast<size_t>(std::min(perWrite, copies - c) * package);
      ok = ::pwrite(fd, run.data(), n, static_cast<off_t>(insertAt + c * package)) == static_cast<ssize_t>(n);
    }
  }
  // Each copy's keys and lengths only: the values stay holes.
  for (uint64_t c = 0; ok && sparse && c < copies; ++c) {
    const uint64_t base = insertAt + c * package;
    for (size_t i = first; ok && i < end; ++i) {
      const size_t n = static_cast<size_t>(items[i].valueAt - items[i].at);
      ok = ::pwrite(fd, &b[items[i].at], n, static_cast<off_t>(base + items[i].at - items[first].at)) ==
           static_cast<ssize_t>(n);
    }
  }
  ok = ok && ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(insertAt + inserted)) ==
                 static_cast<ssize_t>(tail.size());
  // Sets the length explicitly: with an empty tail, a sparse file would otherwise end right after
  // the last copy's final key and length.
  ok = ok && ::ftruncate(fd, static_cast<off_t>(b.size() + inserted)) == 0;
  // close comes first in the expression so that the descriptor is released after a failed write as
  // well.
  ok = ::close(fd) == 0 && ok;
  if (!ok) return r.error = "cannot write " + out, r;
  // The clip's own elements are already counted; this adds the copies'. A package may hold several
  // sound elements of the first track, and each adds COPIES.
  for (size_t i = first; i < end; ++i) {
    const uint8_t* k = &b[items[i].at];
    if (IsPicture(k)) r.pictureElements += static_cast<int64_t>(copies);
    if (IsSound(k) && Be(k + 12, 4) == firstSoundTrack) r.soundElements += static_cast<int64_t>(copies);
  }
  r.size = b.size() + inserted;
  r.ok = true;
  return r;
}

}  // namespace qvn::testsupport

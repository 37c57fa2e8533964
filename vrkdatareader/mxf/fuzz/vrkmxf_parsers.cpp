// Every MXF parser over arbitrary bytes: the first byte picks the parser (or
// the header walk), the rest is its input.

#include <cstddef>
#include <cstdint>

#include "platform/mxf/MxfModel.h"

using namespace Vrk_Mxf;

namespace {

// Header walk as a reader does it: pack, fill, primer, packages, descriptors.
void WalkHeader(const uint8_t* data, uint64_t size) {
  const uint8_t* c = data;
  uint64_t r = size;
  // 17 bytes are the 16-byte key and at least one length byte.
  if (r < 17 || !IsHeaderPartitionKey(c)) return;
  c += 16;
  r -= 16;
  uint64_t len = ReadBerLengthAt(c, r);
  if (len == kBadLength || len > r) return;
  CMXFPartition part;
  part.ReadPackValues(c, len, 0);
  c += len;
  r -= len;
  // The byte count comes from the input, so it is cut to what is left: a pack that claims 5000
  // bytes with 300 remaining gives 300.
  const uint64_t md = part.headerByteCount < r ? part.headerByteCount : r;
  const uint8_t* m = c;
  uint64_t mr = md;
  // The search and the length read both advance m and mr, which is why they are copies and are set
  // back to the start of the metadata before the next search.
  if (FindSetByKey(Keys::PrimerPack.data(), m, mr)) {
    len = ReadBerLengthAt(m, mr);
    if (len != kBadLength && len <= mr) part.ReadPrimerPack(m, len);
  }
  for (const Key* key : {&Keys::MaterialPackage, &Keys::SourcePackage}) {
    m = c;
    mr = md;
    if (!FindSetByKey(key->data(), m, mr)) continue;
    len = ReadBerLengthAt(m, mr);
    if (len == kBadLength || len > mr) continue;
    CMXFPackage pkg;
    pkg.ReadPackageSet(m, len, part.localTags);
    // Gets the whole metadata range again, not just what follows the package, together with the
    // tags the primer gave above.
    pkg.ResolveTracks(c, md, part.localTags);
  }
  m = c;
  mr = md;
  while (FindSetByKey(Keys::IndexTableSegment.data(), m, mr)) {
    len = ReadBerLengthAt(m, mr);
    if (len == kBadLength || len > mr) break;
    part.ReadIndexSegment(m, len);
    part.ReadKeyedIndexSegment(m, len);
    // Stepping over the value lets the next search find a later segment instead of this one.
    m += len;
    mr -= len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The low three bits pick the parser and the whole byte stays in use as a parameter: 0x35 picks
  // case 5 and passes 3 from its upper half.
  const uint8_t which = data[0];
  const uint8_t* p = data + 1;
  const uint64_t n = size - 1;
  switch (which % 8) {
    case 0: {
      CMXFPartition part;
      part.ReadPackValues(p, n, 16);
      break;
    }
    case 1: {
      CMXFPartition part;
      part.ReadPrimerPack(p, n);
      // Tags from 0x8000 up are the ones a primer assigns dynamically; 16 of them are looked up,
      // present or not.
      for (uint32_t tag = 0x8000; tag < 0x8010; ++tag) part.CodeOfTag(static_cast<uint16_t>(tag));
      break;
    }
    case 2: {
      CMXFPartition part;
      part.ReadIndexSegment(p, n);
      // The second pass meets the entries that the first one left in the partition.
      part.ReadIndexSegment(p, n);
      break;
    }
    case 3: {
      auto part = std::make_shared<CMXFPartition>();
      part->ReadKeyedIndexSegment(p, n);
      // The lookups over what was parsed, at units around each segment.
      const PartitionQueue queue{part};
      for (const auto& [start, seg] : part->keyedSegments) {
        // First unit, the one after it, one past the last entry, and the largest value, where
        // additions can wrap.
        for (uint64_t unit : {start, start + 1, start + seg.indexEntries.size(), ~uint64_t{0}}) {
          const IndexSegment* found = FindIndexSegment(queue, unit, seg.bodySID);
          (void)IndexEditUnitOffset(found, unit, which);
          // Goes one past the last delta entry on purpose, but tries no more than four.
          for (uint32_t d = 0; d <= seg.deltaEntries.size() && d < 4; ++d)
            (void)IndexElementOffset(found, unit, d, ~uint64_t{0} - which);
        }
      }
      break;
    }
    case 4: {
      LocalTags tags;
      CMXFPackage pkg;
      pkg.ReadPackageSet(p, n, tags);
      pkg.ResolveTracks(p, n, tags);
      break;
    }
    case 5: {
      CDCIVideoInfo info;
      ReadPictureDescriptor(p, n, which >> 4, info);
      break;
    }
    case 6: {
      const uint8_t* c = p;
      uint64_t r = n;
      // Each length takes at least one byte, so the loop ends even when all the lengths are zero.
      while (r > 0) {
        const uint64_t len = ReadBerLengthAt(c, r);
        if (len == kBadLength || len > r) break;
        c += len;
        r -= len;
      }
      c = p;
      r = n;
      FindSetByKey(Keys::SourceClip.data(), c, r);
      break;
    }
    default:
      WalkHeader(p, n);
      break;
  }
  return 0;
}

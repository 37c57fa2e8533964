#pragma once

// A frame stored as two field units (DNxHD in blocks of fields), read field
// by field and handed on joined, as the codec codes it: forward the earlier
// field comes first; backward the later one is read first and moved behind
// the earlier one.

#include <cstdint>
#include <cstring>
#include <vector>

namespace VrkDataReader {

struct FieldUnitCodes {
  int32_t tooSmall;  // the buffer cannot hold the frame (the size needed is handed back)
  int32_t pastEnd;   // forward: no field after the one read (a last frame of one field)
  int32_t beforeIn;  // backward: no field before the one read (a first frame of one field)
};

// READ(bNext, buffer, capacity, size&, time*, single&) reads one field, padded,
// and says whether its frame has only that one; UNDO(bNext, n) puts n fields
// back. Without a caller buffer the frame is joined in OWN (OWN_SIZE bytes).
template <typename Read, typename Undo>
int32_t ReadJoinedFields(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                         std::vector<uint8_t>& own, uint32_t ownSize, const FieldUnitCodes& codes, Read read,
                         Undo undo) {
  if (pnSize) *pnSize = 0;
  uint8_t* base = ppData ? *ppData : nullptr;
  // Never padded in place: in the reader's own buffer when the caller gives none.
  if (base == nullptr) {
    own.resize(ownSize);
    base = own.data();
    nCapacity = ownSize;
  }
  if (bNext) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < 2; ++i) {
      uint32_t size = 0;
      bool single = false;
      const int32_t result = read(true, base + total, nCapacity - total, size, i == 0 ? pTime : nullptr, single);
      if (result != 0) {
        // A last frame of one field ends the media.
        if (i == 1 && result == codes.pastEnd) break;
        // A frame that does not fit: the room it needs, and the reader where it was.
        if (result == codes.tooSmall) {
          undo(true, i);
          if (pnSize) *pnSize = total + size;
        }
        return result;
      }
      total += size;
      if (pnSize) *pnSize = total;
      if (i == 0 && single) break;
    }
  } else {
    uint32_t second = 0;
    bool single = false;
    int32_t result = read(false, base, nCapacity, second, pTime, single);
    if (result != 0) {
      if (result == codes.tooSmall && pnSize) *pnSize = single ? second : 2 * second;
      return result;
    }
    uint32_t total = second;
    if (!single) {
      if (2ull * second > nCapacity) {
        undo(false, 1);
        if (pnSize) *pnSize = 2 * second;
        return codes.tooSmall;
      }
      std::memmove(base + second, base, second);
      uint32_t first = 0;
      result = read(false, base, second, first, pTime, single);
      if (result == codes.beforeIn) {
        // Only the later field lies in the media: handed on alone, where the caller expects it.
        std::memmove(base, base + second, second);
      } else if (result != 0) {
        return result;
      } else {
        total += first;
      }
    }
    if (pnSize) *pnSize = total;
  }
  if (ppData && *ppData == nullptr) *ppData = base;
  return 0;
}

}  // namespace VrkDataReader

#include "jobs/metadata/clipinfo/ClipCodec.h"

namespace qvn::clipinfo {

RecordCodec CodecFromClipCode(int32_t nCode, bool bProgressive) {
  switch (nCode) {
    case 1: case 6: return {1, 0, false};
    case 7: return {1, 0, true};
    case 5: return {2, 0, false};
    case 11: case 12: return {3, 0, false};
    case 2: case 3: case 4: case 16: return {4, 0, false};
    case 8: return {5, 1, false};
    case 9: return {5, 2, false};
    case 10: return {5, 3, false};
    case 14: return {6, 1, false};
    case 15: return {6, 2, false};
    case 17: return {6, 3, false};
    case 23: return {bProgressive ? 7 : 8, 0, false};
    case 22: return {9, 0, false};
    case 30: return {bProgressive ? 10 : 11, 0, false};
    case 29: return {bProgressive ? 12 : 13, 0, false};
    case 34: return {bProgressive ? 15 : 16, 0, false};
    case 33: return {bProgressive ? 17 : 18, 0, false};
    case 20: case 21: case 31: case 32: case 50: case 51: case 52: return {nCode, 0, false};
    default:
      if (nCode >= 100 && nCode <= 115 && nCode != 114) return {nCode, 0, false};
      return {};
  }
}

}  // namespace qvn::clipinfo

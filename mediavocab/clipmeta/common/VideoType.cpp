/*
 * Looks the code up in a fixed list; unlisted codes, negative ones included, give false.
 */
#include "mediavocab/clipmeta/common/VideoType.h"

namespace mxfmeta {

bool IsDoubleAudioVideoType(int nVideoType) {
  switch (nVideoType) {
    case 4:
    case 8:
    case 9:
    case 11:
    case 13:
    case 16:
    case 18:
      return true;
    default:
      return false;
  }
}

}  // namespace mxfmeta

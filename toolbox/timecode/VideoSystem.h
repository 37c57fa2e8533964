#pragma once

namespace VrkTbx {

// Video-system index: selects field rate, fields per frame and drop-frame
// numbering. Every operation that takes one reads a value outside 1..9 as 0.
enum VideoSystem : int {
  VS_NONE = 0,             // no video system
  VS_23_976 = 1,           // "24 Drop": 23.976 fps, no drop-frame numbering
  VS_24 = 2,               // "24"
  VS_PAL = 3,              // "PAL"
  VS_NTSC_DROP = 4,        // "NTSC Drop"
  VS_NTSC = 5,             // "NTSC No Drop"
  VS_FIELD_PAL = 6,        // "Field-PAL"
  VS_FIELD_NTSC_DROP = 7,  // "Field-NTSC Drop"
  VS_FIELD_NTSC = 8,       // "Field-NTSC No Drop"
  VS_9 = 9,                // "25 [9]": the rates of 0
};

inline VideoSystem ClampVideoSystem(int v) {
  return (v >= 1 && v <= 9) ? static_cast<VideoSystem>(v) : VS_NONE;
}

}  // namespace VrkTbx

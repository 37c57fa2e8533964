#pragma once

// A field-coded H.264 stream written from 4:2:0 frames, for tests: Main
// profile, each frame sent as two field pictures (top, then bottom) of I_PCM
// macroblocks (lossless: decoders give the frames back, every sample at
// least 1), an IDR top field every GOP frames, 50 fields a second. No
// encoder on the platform writes such streams.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zok/core/parsers/tests/h264_bit_writer.h"

namespace h264test {

using zok::test::AppendStartCode;
using zok::test::BitWriter;
using zok::test::Nal;

inline std::vector<uint8_t> FieldSequenceParameterSet(int width, int height) {
  BitWriter w;
  w.u(8, 77);  // Main: field coding allowed
  w.u(8, 0);
  w.u(8, 30);
  w.ue(0);  // seq_parameter_set_id
  w.ue(0);  // log2_max_frame_num_minus4: 16 frame numbers
  w.ue(0);  // pic_order_cnt_type 0
  w.ue(4);  // log2_max_pic_order_cnt_lsb_minus4: 256
  w.ue(1);  // max_num_ref_frames
  w.flag(false);
  w.ue(static_cast<uint64_t>(width / 16 - 1));
  w.ue(static_cast<uint64_t>(height / 32 - 1));  // map units are field macroblock rows
  w.flag(false);      // frame_mbs_only_flag
  w.flag(false);      // mb_adaptive_frame_field_flag: field pictures only
  w.flag(true);       // direct_8x8_inference_flag
  w.flag(false);      // no cropping
  w.flag(true);       // VUI
  w.flag(false);
  w.flag(false);
  w.flag(false);
  w.flag(false);
  w.flag(true);  // timing: 50 ticks a second, 25 frames
  w.u(32, 1);
  w.u(32, 50);
  w.flag(true);
  w.flag(false);
  w.flag(false);
  w.flag(false);
  w.flag(false);
  w.trailing();
  return w.bytes();
}

inline std::vector<uint8_t> FieldPictureParameterSet() {
  BitWriter w;
  w.ue(0);
  w.ue(0);
  w.flag(false);  // CAVLC
  w.flag(false);
  w.ue(0);  // one slice group
  w.ue(0);
  w.ue(0);
  w.flag(false);
  w.u(2, 0);
  w.se(0);
  w.se(0);
  w.se(0);
  w.flag(true);  // deblocking control in the slice header
  w.flag(false);
  w.flag(false);
  w.trailing();
  return w.bytes();
}

// Zero bits up to the writer's next byte boundary.
inline unsigned BitsToBoundary(const BitWriter& w) {
  for (unsigned pad = 0;; ++pad) {
    BitWriter at = w;
    at.u(pad, 0);
    BitWriter ended = at;
    ended.trailing();  // a whole byte only when already on a boundary
    if (ended.bytes().size() == at.bytes().size() + 1) return pad;
  }
}

// One field of FRAME (4:2:0 planes): its own lines of each plane, as one
// slice of I_PCM macroblocks (GOP at most 16 frames).
inline std::vector<uint8_t> FieldSlice(const uint8_t* frame, int width, int height, int gop, int index, int bottom) {
  const int inGop = index % gop;
  const bool idr = inGop == 0 && bottom == 0;
  BitWriter w;
  w.ue(0);  // first_mb_in_slice
  w.ue(7);  // I, every slice of the picture
  w.ue(0);
  w.u(4, static_cast<uint64_t>(inGop));  // frame_num: both fields of a frame share it
  w.flag(true);                          // field_pic_flag
  w.flag(bottom != 0);
  if (idr) w.ue(static_cast<uint64_t>(index / gop) % 2);
  w.u(8, static_cast<uint64_t>(2 * inGop + bottom));  // pic_order_cnt_lsb
  if (idr) {
    w.flag(false);
    w.flag(false);
  } else {
    w.flag(false);  // sliding window
  }
  w.se(0);
  w.ue(1);  // no deblocking
  const uint8_t* y = frame;
  const uint8_t* u = y + size_t(width) * height;
  const uint8_t* v = u + size_t(width / 2) * (height / 2);
  for (int my = 0; my < height / 32; ++my) {
    for (int mx = 0; mx < width / 16; ++mx) {
      w.ue(25);  // I_PCM
      w.u(BitsToBoundary(w), 0);
      auto sample = [&](uint8_t s) { w.byte(std::max<uint8_t>(s, 1)); };
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) sample(y[size_t(2 * (my * 16 + r) + bottom) * width + size_t(mx * 16 + c)]);
      for (const uint8_t* plane : {u, v})
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            sample(plane[size_t(2 * (my * 8 + r) + bottom) * (width / 2) + size_t(mx * 8 + c)]);
    }
  }
  w.trailing();
  return Nal(idr ? 0x65 : 0x61, w.bytes());
}

// The Annex-B stream of COUNT frames of WIDTH x HEIGHT (multiples of 16 and
// 32), FRAMES holding them one after the other as 4:2:0 planes.
inline std::vector<uint8_t> FieldCodedStream(const uint8_t* frames, int width, int height, int count, int gop) {
  const size_t frameSize = size_t(width) * size_t(height) * 3 / 2;
  std::vector<uint8_t> stream;
  AppendStartCode(stream, Nal(0x67, FieldSequenceParameterSet(width, height)));
  AppendStartCode(stream, Nal(0x68, FieldPictureParameterSet()));
  for (int k = 0; k < count; ++k) {
    const uint8_t* frame = frames + size_t(k) * frameSize;
    if (k > 0) AppendStartCode(stream, {0x09, 0x10});  // delimiter: I slices
    AppendStartCode(stream, FieldSlice(frame, width, height, gop, k, 0));
    AppendStartCode(stream, FieldSlice(frame, width, height, gop, k, 1));
  }
  return stream;
}

}  // namespace h264test

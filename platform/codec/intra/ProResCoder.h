#pragma once

// ProRes frames coded by libavcodec (prores_ks, prores) on the caller's
// threads: the coder's slice jobs go to a SliceRunner instead of libavcodec's
// own workers. Pictures are 8-bit 4:2:2 'UYVY' ('2vuy') rows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codec/intra/IntraCodecs.h"

namespace qvn::platform::codec {

// Runs a batch of independent jobs on up to Width() threads and returns when
// all are done. `thread` is below Width() and names one thread for the
// length of the batch (per-thread scratch of the coder is indexed by it).
class SliceRunner {
 public:
  using Job = void (*)(void* context, int index, int thread);
  virtual ~SliceRunner() = default;
  virtual int Width() const = 0;
  virtual void Run(int count, Job job, void* context) = 0;
};

struct ProResFrameDecoder;
// Null when ProRes is unavailable or the coder does not open.
ProResFrameDecoder* ProResOpenFrameDecoder(SliceRunner& runner);
void ProResCloseFrameDecoder(ProResFrameDecoder* decoder);

// How a frame is decoded into the destination.
enum class ProResScale { kFull, kFirstField, kHalf };

// Decodes a standard frame (size word, "icpf", header, pictures; bytes past
// the size word ignored) into `out`: the whole frame, its first field in time
// (full width, half height; lines 0, 2, ... of a progressive frame) or half
// width and height. A destination larger than the picture gets it in its top
// left corner. 0 on success; -1 an invalid frame, -2 a destination smaller
// than the picture, -3 an undecodable picture.
int ProResDecodeFrame(ProResFrameDecoder* decoder, const uint8_t* frame, size_t size, const PictureRows& out,
                      ProResScale scale);

// A decoder the program may put in front of libavcodec's for the frames it
// takes (a frame of `size` bytes, its size word checked): 0 decoded, 1 left to
// libavcodec, negative the result ProResDecodeFrame gives. Null: libavcodec only.
using ProResEngine = int (*)(const uint8_t* frame, size_t size, const PictureRows& out, ProResScale scale,
                             SliceRunner& runner);
void SetProResEngine(ProResEngine engine);

// What the coder is given besides the picture.
struct ProResEncodeSettings {
  int profile = 3;      // 0 Proxy, 1 LT, 2 standard, 3 HQ
  int interlace = 0;    // 0 progressive, 1 top field first, 2 bottom field first
  int bitsPerMb = 0;    // target per macroblock of a picture; 0: the profile's
  int colourPrimaries = 2;
  int transfer = 2;
  int matrix = 2;
};

struct ProResFrameEncoder;
ProResFrameEncoder* ProResOpenFrameEncoder(SliceRunner& runner);
void ProResCloseFrameEncoder(ProResFrameEncoder* encoder);

// One frame of 'UYVY' rows as libavcodec writes it (size word, "icpf", its
// frame header, the pictures) into `out`. 0 on success, -1 on failure.
int ProResEncodeFrame(ProResFrameEncoder* encoder, const ProResEncodeSettings& settings, const PictureRows& in,
                      std::vector<uint8_t>& out);

}  // namespace qvn::platform::codec

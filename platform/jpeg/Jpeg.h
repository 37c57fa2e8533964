#pragma once

// The JPEG layer: a properties record that says where a compressed image is
// and where its picture goes, with a table area the caller may save and put
// back (a frame that brings its own tables leaves them there).
//
//   JpegProperties p;
//   JpegInit(&p);
//   p.input = data; p.inputSize = size;
//   p.output = buffer; p.outputWidth = w; p.outputHeight = h;
//   JpegRead(&p, kJpegReadImage);   // 0: buffer holds a 'YUY2' picture
//   JpegFree(&p);

#include <cstddef>
#include <cstdint>

namespace qvn::platform::jpeg {

struct JpegQuantTable {
  uint16_t values[64] = {};  // natural (not zig-zag) order
  uint8_t present = 0;
};

struct JpegHuffTable {
  uint8_t bits[17] = {};     // bits[n]: codes of length n
  uint8_t values[256] = {};
  uint8_t present = 0;
};

// Plain data: copy it to save the tables, copy it back to restore them.
struct JpegTables {
  JpegQuantTable quant[4];
  JpegHuffTable dc[4];
  JpegHuffTable ac[4];
};

inline constexpr int kJpegColorYCbCr = 3;
inline constexpr int kJpegSubsampling422 = 2;
inline constexpr int kJpegReadImage = 3;
inline constexpr int kJpegReadTables = 5;

struct JpegProperties {
  // Input: the compressed bytes.
  const uint8_t* input = nullptr;
  size_t inputSize = 0;
  // Output: a packed 4:2:2 picture of outputWidth x outputHeight; each row
  // is followed by rowPadding bytes. A larger image is cut to this size; a
  // smaller one fills the top left part.
  uint8_t* output = nullptr;
  int outputWidth = 0;
  int outputHeight = 0;
  int rowPadding = 0;
  int outputChannels = 2;
  int outputColor = kJpegColorYCbCr;
  int outputSubsampling = kJpegSubsampling422;
  // Set by a read: the image's own size.
  int imageWidth = 0;
  int imageHeight = 0;
  // Tables the next image starts with; an image's own tables replace them.
  JpegTables tables;
  // The layer's; set by JpegInit.
  void* state = nullptr;
};

// 0 on success. Init fails (1) when JPEG decoding is unavailable. Read: -1 a
// missing input, output or state, -2 the library refused the data, -3 an
// output layout or read mode the layer does not serve.
int JpegInit(JpegProperties* properties);
int JpegFree(JpegProperties* properties);
int JpegRead(JpegProperties* properties, int mode);

}  // namespace qvn::platform::jpeg

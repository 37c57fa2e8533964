#pragma once

// The writing half of the JPEG layer: a packed 4:2:2 picture ('YUY2' byte
// order Y0 U Y1 V) encoded as a baseline YCbCr 4:2:2 JPEG, into a file or
// into a buffer of the caller's that must hold the whole image.
//
//   JpegWriteProperties p;
//   JpegWriteInit(&p);
//   p.picture = data; p.width = w; p.height = h;
//   p.jpegWidth = w; p.jpegHeight = h;
//   p.output = buffer; p.outputSize = capacity;
//   int status = JpegWrite(&p, kJpegWriteBuffer);  // 0: outputSize bytes written
//   JpegWriteFree(&p);

#include <cstddef>
#include <cstdint>

namespace qvn::platform::jpeg {

inline constexpr int kJpegWriteFile = 8;
inline constexpr int kJpegWriteBuffer = 9;
// Into the caller's buffer: only the entropy-coded data, the bytes after the
// scan header up to (not including) the end-of-image marker.
inline constexpr int kJpegWriteEntropyBuffer = 13;

inline constexpr int kJpegTablesStandard = 0;
inline constexpr int kJpegTablesVideo = 1;

// A Huffman table as a DHT segment holds it: code counts by length 1..16
// (bits[0] unused) and the symbols in code order.
struct JpegHuffmanTable {
  uint8_t bits[17] = {};
  uint8_t values[256] = {};
};
// The tables of a YCbCr image: index 0 luma, 1 chroma.
struct JpegHuffmanTables {
  JpegHuffmanTable dc[2];
  JpegHuffmanTable ac[2];
};

// The writer's interface version.
struct JpegWriteVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned build = 0;
};
inline constexpr JpegWriteVersion kJpegWriteInterfaceVersion{1, 51, 13};

// Statuses of the writer (0 is success).
enum JpegWriteStatus : int {
  kJpegWriteOk = 0,
  kJpegWriteBadArguments = -1,    // missing picture, record not initialised, sizes out of range
  kJpegWriteLibraryError = -2,    // the encoder refused the picture
  kJpegWriteUnsupported = -3,     // a layout or output kind the layer does not serve
  kJpegWriteFileError = -4,       // the file could not be created or written
  kJpegWriteBufferTooSmall = -28,  // the image did not fit the caller's buffer
  kJpegWriteUnavailable = 1,      // JPEG coding is switched off
};

struct JpegWriteProperties {
  // Input picture: rows of width x 2 bytes, each followed by rowPadding bytes.
  const uint8_t* picture = nullptr;
  int width = 0;
  int height = 0;
  int rowPadding = 0;
  int channels = 3;
  int color = 3;        // YCbCr
  int subsampling = 2;  // 4:2:2
  // The image: the picture's size (no scaling), YCbCr 4:2:2.
  int jpegWidth = 0;
  int jpegHeight = 0;
  int jpegChannels = 3;
  int jpegColor = 3;
  int jpegSubsampling = 2;
  int quality = 75;
  // Quantisation tables: kJpegTablesStandard (T.81 Annex K.1, K.2) or
  // kJpegTablesVideo (one matrix, finer at high frequencies, for luma and
  // chroma); both scaled by the quality, the video DC step never below the
  // matrix's own (8).
  int tables = 0;
  // Where a coefficient's magnitude rounds up to the next quantiser step, as a
  // fraction of the step (AC only; DC rounds to the nearest). 0.5: nearest,
  // libjpeg's own quantiser; below, small coefficients fall to zero (a dead
  // zone), which spends the bits where they buy more quality.
  float quantRounding = 0.5f;
  // With the own quantiser (quantRounding below 0.5) and tables not made for
  // the image: an AC level is zeroed, or lowered to the next smaller size,
  // where the bits it saves in the coding tables times this weight outweigh
  // the squared error it adds, in squared quantiser steps. 0: off.
  float levelRateWeight = 0.0f;
  // The own quantiser's transform takes rows of eight lanes where the
  // processor has them (the same coefficients); true keeps it to four, for
  // tests that compare the two.
  bool narrowTransform = false;
  // Huffman tables made for the image instead of T.81 Annex K.3; only for
  // streams that keep their Huffman segments.
  bool optimizeHuffman = false;
  // With optimizeHuffman: receives the image's tables, completed so that every
  // symbol a baseline scan can hold has a code, fit to code later images.
  JpegHuffmanTables* learntHuffman = nullptr;
  // Without optimizeHuffman: the tables to code with (from learntHuffman)
  // instead of the standard ones; only for streams that keep their Huffman
  // segments.
  const JpegHuffmanTables* huffman = nullptr;
  // kJpegWriteFile.
  const char* fileName = nullptr;
  // kJpegWriteBuffer and kJpegWriteEntropyBuffer: capacity in, bytes written out.
  uint8_t* output = nullptr;
  size_t outputSize = 0;
  // The layer's; set by JpegWriteInit.
  void* state = nullptr;
};

JpegWriteVersion JpegWriteGetVersion();
int JpegWriteInit(JpegWriteProperties* properties);
int JpegWrite(JpegWriteProperties* properties, int kind);
int JpegWriteFree(JpegWriteProperties* properties);
// Never null.
const char* JpegWriteStatusText(int status);

}  // namespace qvn::platform::jpeg

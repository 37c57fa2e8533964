#pragma once

// QuickTime movies coded with the Animation (run-length) codec or as one TGA
// image per sample, handed out sample by sample as 32-bit BGRA pictures. The
// picture keeps its content from one sample to the next: Animation samples
// code only the lines that changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

namespace qvn::stills {

// One Animation sample (depth 24 or 32) applied to a BGRA picture of
// width x height. A sample of 8 bytes or less changes nothing; one without
// the line-range flag codes every line. Start line, line count, skips and
// runs are clipped to the picture, and no byte past the sample is read.
// Always 0.
int DecodeAnimationSample(const uint8_t* sample, size_t size, int depth, uint8_t* picture, int width, int height);
// One TGA image (types 2 and 10) into the picture, cut to the picture's size.
// 3 when the image cannot be decoded.
int DecodeTgaSample(const uint8_t* sample, size_t size, uint8_t* picture, int width, int height);

}  // namespace qvn::stills

class CQTRLEVideoReader : public CQTDataReader {
 public:
  static constexpr uint32_t kMaxSampleSize = 10485760;

  explicit CQTRLEVideoReader(std::string name = "qtrle") : CQTDataReader(1, std::move(name)) {}
  ~CQTRLEVideoReader() override;

  // Opens the movie at PATH for its video track: 0, or the open's failure.
  int32_t OpenMovie(const std::string& path);

  // -1 video neither Animation nor TGA; -2 no decoder for the sample
  // description; else the base's result.
  int32_t Initialize(int32_t mode) override;
  // 100 at the end; 102 a caller buffer smaller than the picture; 106 a
  // sample larger than 10 MiB; 3 a sample that cannot be decoded. A null
  // *data receives the reader's own picture.
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override;
  // The sample before the position, decoded on top of the current picture;
  // 100 at the first sample.
  int32_t GetPrevData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override;
  int32_t Close() override;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  uint32_t PictureSize() const { return static_cast<uint32_t>(m_picture.size()); }

 private:
  enum Decoder { kNone, kAnimation32, kAnimation24, kTga };
  int32_t DecodeSample(uint32_t chunk, uint32_t sample, uint8_t** data, uint32_t capacity, uint32_t* size,
                       double* time);

  Decoder m_decoder = kNone;
  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_picture;
  std::vector<uint8_t> m_sample;
};

#pragma once

// The JPEG field coder of the M-JPEG encoder: one uncompressed picture into a
// JPEG stream, with rate control from a coded sample of the picture, the
// stream cleaned of application, comment and (unless kept) Huffman segments,
// a four-band layout for HD pictures, and BGR pictures converted to 4:2:2
// first.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mediavocab/clipmeta/common/VrkMXFLog.h"
#include "platform/jpeg/JpegWrite.h"

namespace VrkJpeg {

// Picture formats.
inline constexpr std::int32_t kFormatYuv422 = 128;    // Y0 U Y1 V per pixel pair
inline constexpr std::int32_t kFormatBgr24 = 129;
inline constexpr std::int32_t kFormatBgr32 = 132;     // blue, green, red, unused
inline constexpr std::int32_t kFormatJpeg = 1;        // no Huffman tables
inline constexpr std::int32_t kFormatJpegHuffman = 131;
inline constexpr std::int32_t kFormatEntropy = 130;   // the scan's coded data only
inline constexpr std::int32_t kFormatFourBand = 2;

// Statuses (0 is success).
inline constexpr std::uint32_t kNoMemory = 0x84000004;
inline constexpr std::uint32_t kTooSmall = 0x84000005;
inline constexpr std::uint32_t kBadOutputFormat = 0x84000007;
inline constexpr std::uint32_t kBadDescription = 0x84000008;
inline constexpr std::uint32_t kWrongLibrary = 0x84000010;
inline constexpr std::uint32_t kLibraryFailed = 0x84000014;

// A picture in memory. size: the bytes of an input; for an output the
// capacity on entry and the bytes written on return. bytesPerPixel: of an
// uncompressed picture, or the colour channels (3) of a JPEG.
struct Picture {
  std::int32_t format = 0;
  std::int32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerPixel = 0;
  std::int32_t padding = 0;
};

// The JPEG library the coder calls; the platform writer by default.
struct JpegLibrary {
  qvn::platform::jpeg::JpegWriteVersion (*version)();
  int (*init)(qvn::platform::jpeg::JpegWriteProperties*);
  int (*write)(qvn::platform::jpeg::JpegWriteProperties*, int kind);
  int (*release)(qvn::platform::jpeg::JpegWriteProperties*);
};
const JpegLibrary& PlatformJpegLibrary();

// 1 for 240, 248, 256, 480, 496, 512 lines; 2 for 288, 296, 304, 576, 592,
// 608; 3 for 720; 4 for 540, 544, 1080, 1088; 6 for 2160; else 0.
int GetHeightClass(int height);

// The quality whose relative size fits the budget B best for a picture of
// A pixels coded at quality q into about E bytes.
int ChooseQuality(unsigned area, int quality, unsigned estimate, unsigned budget);

// BGR (129, 132) to 4:2:2 with fixed BT.601 or BT.709 (720 and 1080 lines)
// tables; chroma from the first pixel of each pair.
class VrkConverter : public VrkMXFLog {
 public:
  ~VrkConverter() override = default;
  std::uint32_t Convert(Picture* out, std::uint8_t* outData, const Picture* in, const std::uint8_t* inData);
};

class VrkJpegEncoder : public VrkMXFLog {
 public:
  explicit VrkJpegEncoder(const JpegLibrary& library = PlatformJpegLibrary());
  ~VrkJpegEncoder() override;

  // One picture into the buffer (out->size is its capacity). budget: wanted
  // bytes; 0 turns rate control off. lowerToFit: a picture (or its sample)
  // that does not fit is coded again at lower qualities until it fits, for a
  // buffer that cannot grow; without it the too-small status is answered.
  std::uint32_t EncodePicture(const std::uint8_t* data, const Picture* in, Picture* out, std::uint8_t* buffer,
                              std::int32_t budget, bool lowerToFit = false);
  // One library coding of a 4:2:2 picture with the stream clean-up.
  std::uint32_t EncodeIJL(std::uint8_t* buffer, const Picture* in, Picture* out, const std::uint8_t* data);
  // The rate-control sample: 8 x 8 blocks spread over the picture. Without a
  // buffer only the sample's size is set. *ratio: the true area ratio.
  static std::uint32_t SampleBlocks(const Picture* in, const std::uint8_t* data, Picture* sample,
                                    std::uint8_t* buffer, std::int32_t capacity, double* ratio);
  // Removes APP0 and COM segments (and DHT unless the format is 131), merges
  // the first two DQT segments into one; answers the new size.
  std::size_t CleanStream(std::uint8_t* stream, std::size_t size, std::int32_t format);

  // The most bytes a rate-controlled picture may take for a budget: a picture
  // coded above it is coded again at a lower quality.
  static std::int32_t PictureCeiling(std::int32_t budget) { return budget + budget / 2; }

  int Quality() const { return m_quality; }
  void SetQuality(int quality) { m_quality = quality; }
  int PictureCount() const { return m_pictures; }
  std::uint64_t TotalBytes() const { return m_totalBytes; }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    // False (capacity 0) when the memory cannot be had.
    bool Ensure(std::size_t size, bool exact);
  };
  std::uint32_t EncodeFourBands(const std::uint8_t* data, const Picture* in, Picture* out, std::uint8_t* buffer);

  std::uint32_t EncodeAs(const std::uint8_t* data, const Picture* in, Picture* out, std::uint8_t* buffer);
  // The budget to hand ChooseQuality, whose table assumes that the size above
  // the floor scales with the table value, so that the quality it picks
  // reaches `budget` for content whose size scales with the table value to
  // the power m_sizeExponent.
  unsigned TableBudget(double floorSize, double estimate, double budget) const;
  void LearnSizeExponent(double floorSize, int q1, double size1, int q2, double size2);

  static constexpr double kMinSizeExponent = 0.5, kMaxSizeExponent = 3.0;

  int m_quality = 85;
  // Coded size over the sample's estimate, learnt from the pictures before.
  double m_estimateBias = 1.0;
  // How the size above the floor grows with the table value for the content
  // (1: as the table says), measured where a picture was coded twice. Noisy
  // content grows faster at high qualities, where the table's step overshoots
  // and the picture is coded again far below the budget.
  double m_sizeExponent = 1.0;
  // Huffman tables of streams that keep them (and of their samples): made for
  // one picture and reused while the quality stays near the one they were
  // made at, so most pictures are coded in one pass.
  bool m_bHuffmanStream = false;
  qvn::platform::jpeg::JpegHuffmanTables m_huffman;
  int m_huffmanQuality = -1;  // -1: none made yet
  int m_huffmanUses = 0;
  // The cost of the content (the rate-control estimate above the size floor,
  // per unit of the size table) of the picture the tables were made for and
  // of the picture being coded (0: unknown); far apart, the content changed.
  double m_huffmanEstimate = 0;
  double m_pictureEstimate = 0;
  std::unique_ptr<VrkConverter> m_converter;
  Buffer m_yuv, m_sample, m_sampleJpeg, m_bandIn, m_bandOut;
  int m_pictures = 0;
  std::uint64_t m_totalBytes = 0;
  const JpegLibrary& m_library;
};

}  // namespace VrkJpeg

#pragma once

// QuickTime destination for Motion-JPEG: every baseline JPEG image from the
// servers is rewritten as a Motion-JPEG format A field (fixed application
// segments, the field header, default Huffman tables where the image has
// none); two fields make one "mjpa" sample, a progressive image one "jpeg"
// sample. Its movies are always self-contained.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <cstdint>
#include <vector>

class CQTJPEGWriter : public CQTCodecWriter {
 public:
  explicit CQTJPEGWriter(std::uint8_t flags);
  // Closes here, while the codec's sample description can still be built.
  ~CQTJPEGWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  // The caller's image is never changed: the conversion works on a copy.
  int WriteVideoFrame(const std::uint8_t* image, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void CloseWriter() override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;
  std::string GetPixelAspectRatioName() override;
  std::string GetFieldDominanceName() override;

  // One image as a format A field, appended to OUT. FIELDCOUNTER's lowest
  // bit marks the second field of a frame. Updates the size of the first
  // image and the progressive flag.
  void ConvertImage(const std::uint8_t* image, std::uint32_t size, std::vector<std::uint8_t>& out);

  bool Progressive() const { return progressive != 0; }
  std::int32_t JpegHeight() const { return jpegHeight; }
  std::int32_t JpegWidth() const { return jpegWidth; }

  // The 420-byte segment of the standard Huffman tables.
  static const std::vector<std::uint8_t>& DefaultHuffmanSegment();

 protected:
  std::int32_t VideoCodecCode() const override { return 1; }
  void FreeCodecBuffers() override;

  std::uint32_t fieldCounter = 0;
  std::uint8_t jpegVideoSystem = 0;
  std::int32_t jpegWidth = -1, jpegHeight = -1;
  std::uint8_t progressive = 0;
  std::uint8_t isHD = 0;
  std::vector<std::uint8_t> imageCopy;
  std::vector<std::uint8_t> fieldBytes;
  std::vector<std::uint8_t> frameSample;
};

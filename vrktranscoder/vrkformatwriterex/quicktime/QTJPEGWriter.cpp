#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <cstring>

using namespace qtbytes;

namespace {

constexpr std::uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0x00,
                                    0x01, 0x01, 0x01, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00};
// Field header: marker, length 42, four zero bytes, "mjpg", then field size,
// padded field size, offset to the next field, and the quantisation,
// Huffman, start-of-frame, start-of-scan and start-of-data offsets.
constexpr std::uint8_t kFieldHeader[44] = {0xFF, 0xE1, 0x00, 0x2A, 0, 0, 0, 0, 'm', 'j', 'p', 'g', 0, 0, 0,
                                           0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0,
                                           0xCA, 0,    0,    0x02, 0x6E, 0, 0, 0x02, 0x81, 0, 0, 0x02, 0x8F};
// Comment segment that tells readers the samples are studio range (16-235,
// 16-240) rather than the full range of a still JPEG.
constexpr std::uint8_t kStudioRange[14] = {0xFF, 0xFE, 0x00, 0x0C, 'C', 'S', '=', 'I', 'T', 'U', '6', '0', '1', 0x00};
// Field header words, as offsets from the image start.
constexpr std::size_t kFieldHeaderAt = 2 + sizeof kApp0;
constexpr std::size_t kFieldSizeAt = kFieldHeaderAt + 12;
constexpr std::size_t kPaddedSizeAt = kFieldSizeAt + 4;
constexpr std::size_t kNextFieldAt = kFieldSizeAt + 8;
constexpr std::size_t kHuffmanAt = kFieldSizeAt + 16;
constexpr std::size_t kFrameAt = kFieldSizeAt + 20;
constexpr std::size_t kScanAt = kFieldSizeAt + 24;
constexpr std::size_t kDataAt = kFieldSizeAt + 28;

// ITU-T T.81 Annex K.3.
const std::uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const std::uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const std::uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Converted images are built in this much memory; a larger one grows it.
constexpr std::size_t kFieldBytes = 1u << 20;

std::uint32_t BE16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

void SetBE32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x >> 24);
  v[at + 1] = static_cast<std::uint8_t>(x >> 16);
  v[at + 2] = static_cast<std::uint8_t>(x >> 8);
  v[at + 3] = static_cast<std::uint8_t>(x);
}

}  // namespace

const std::vector<std::uint8_t>& CQTJPEGWriter::DefaultHuffmanSegment() {
  static const std::vector<std::uint8_t> segment = [] {
    std::vector<std::uint8_t> s = {0xFF, 0xC4, 0x01, 0xA2};
    const auto table = [&s](std::uint8_t id, const std::uint8_t* bits, const std::uint8_t* values, std::size_t n) {
      s.push_back(id);
      s.insert(s.end(), bits, bits + 16);
      s.insert(s.end(), values, values + n);
    };
    table(0x00, kDcLumaBits, kDcValues, 12);
    table(0x10, kAcLumaBits, kAcLumaValues, 162);
    table(0x01, kDcChromaBits, kDcValues, 12);
    table(0x11, kAcChromaBits, kAcChromaValues, 162);
    return s;
  }();
  return segment;
}

CQTJPEGWriter::CQTJPEGWriter(std::uint8_t flags) : CQTCodecWriter(static_cast<std::uint8_t>(flags | kQTSelfContained)) {}

int CQTJPEGWriter::Initialize(const WriterInit& init) {
  if (const int r = InitializeMovie(init, 0); r != 0) return r;
  fieldCounter = 0;
  videoBitRate = static_cast<std::uint32_t>(std::max(0, init.bitRate));
  videoSystem = jpegVideoSystem = init.videoSystem;
  jpegWidth = init.width;
  jpegHeight = init.height;
  progressive = (init.progressive || init.videoSystem > 5) ? 1 : 0;
  isHD = static_cast<std::uint32_t>(init.height) >= 720 ? 1 : 0;
  SetVideoChunkLength(10);
  frameSample.clear();
  return 0;
}

void CQTJPEGWriter::ConvertImage(const std::uint8_t* src, std::uint32_t n, std::vector<std::uint8_t>& out) {
  if (n < 4) return;
  // Work on a copy: the caller's buffer may be shared with other destinations.
  imageCopy.assign(src, src + n);
  std::uint8_t* image = imageCopy.data();

  // End marker.
  std::uint32_t end = 0;
  for (std::uint32_t at = n - 2;; --at) {
    if (image[at] == 0xFF && image[at + 1] == 0xD9) {
      end = at + 2;
      break;
    }
    if (at == 0) break;
  }
  if (end == 0) {
    LOG4CXX_WARN(WriterLogger(), "CQTJPEGWriter::WriteVideoFrame: WRONG Jpeg Data EndCode !!");
    image[n - 2] = 0xFF;
    image[n - 1] = 0xD9;
    end = n;
  }

  // Size of the first image, from its frame header.
  if (jpegHeight == -1) {
    for (std::uint32_t at = 0; at + 9 <= end; ++at) {
      if (image[at] == 0xFF && image[at + 1] >= 0xC0 && image[at + 1] <= 0xC3) {
        jpegHeight = static_cast<std::int32_t>(BE16(image + at + 5));
        jpegWidth = static_cast<std::int32_t>(BE16(image + at + 7));
        if (jpegHeight == 720 || jpegWidth == 360)
          progressive = 1;
        else
          jpegHeight *= 2;
        break;
      }
    }
  }

  fieldBytes.clear();
  fieldBytes.insert(fieldBytes.end(), image, image + 2);
  fieldBytes.insert(fieldBytes.end(), kApp0, kApp0 + sizeof kApp0);
  if (!progressive) fieldBytes.insert(fieldBytes.end(), kFieldHeader, kFieldHeader + sizeof kFieldHeader);

  const auto& dht = DefaultHuffmanSegment();
  std::uint32_t pos = 2;
  std::uint32_t remaining = end - 2;
  std::size_t huffmanAt = 0;
  std::uint32_t huffmanLength = 0;
  bool haveHuffman = false;
  const auto isFrameHeader = [&] { return remaining >= 2 && image[pos] == 0xFF && image[pos + 1] == 0xC0; };
  // The range comment goes just ahead of the (first) Huffman segment: the
  // quantisation tables keep their fixed offset, the frame header still
  // follows the Huffman segment.
  bool rangeWritten = false;
  const auto rangeComment = [&] {
    if (!rangeWritten) fieldBytes.insert(fieldBytes.end(), kStudioRange, kStudioRange + sizeof kStudioRange);
    rangeWritten = true;
  };
  if (isFrameHeader()) {
    rangeComment();
    huffmanAt = fieldBytes.size();
    huffmanLength = static_cast<std::uint32_t>(dht.size() - 2);
    fieldBytes.insert(fieldBytes.end(), dht.begin(), dht.end());
    haveHuffman = true;
  } else {
    while (!isFrameHeader()) {
      const std::uint32_t length = remaining >= 4 ? 2 + BE16(image + pos + 2) : 0;
      if (length == 0 || length > remaining) {
        LOG4CXX_ERROR(WriterLogger(), "CQTJPEGWriter::WriteVideoFrame: Wrong JPEG data format [ excessive size ]");
        break;
      }
      const std::uint8_t marker = image[pos + 1];
      if (image[pos] == 0xFF && (marker == 0xDB || marker == 0xC4)) {
        if (marker == 0xC4) {
          rangeComment();
          huffmanAt = fieldBytes.size();
          huffmanLength = length - 2;
          haveHuffman = true;
        }
        fieldBytes.insert(fieldBytes.end(), image + pos, image + pos + length);
      }
      pos += length;
      remaining -= length;
    }
    if (!haveHuffman) {
      rangeComment();
      huffmanAt = fieldBytes.size();
      huffmanLength = static_cast<std::uint32_t>(dht.size() - 2);
      fieldBytes.insert(fieldBytes.end(), dht.begin(), dht.end());
    }
  }
  fieldBytes.insert(fieldBytes.end(), image + pos, image + end);

  if (!progressive) {
    const auto frameAt = static_cast<std::uint32_t>(huffmanAt + huffmanLength + 2);
    SetBE32(fieldBytes, kHuffmanAt, static_cast<std::uint32_t>(huffmanAt));
    SetBE32(fieldBytes, kFrameAt, frameAt);
    SetBE32(fieldBytes, kScanAt, frameAt + 19);
    SetBE32(fieldBytes, kDataAt, frameAt + 33);
    const auto fieldSize = static_cast<std::uint32_t>(fieldBytes.size());
    SetBE32(fieldBytes, kFieldSizeAt, fieldSize);
    fieldBytes.resize((fieldBytes.size() + 15) / 16 * 16, 0xFF);
    const auto padded = static_cast<std::uint32_t>(fieldBytes.size());
    SetBE32(fieldBytes, kPaddedSizeAt, padded);
    SetBE32(fieldBytes, kNextFieldAt, (fieldCounter & 1) == 0 ? padded : 0);
  }
  out.insert(out.end(), fieldBytes.begin(), fieldBytes.end());
}

int CQTJPEGWriter::WriteVideoFrame(const std::uint8_t* image, std::uint32_t size, float** channels,
                                   std::uint32_t samples, std::uint32_t channelCount) {
  if (!image || size < 4) return -1;
  if (fieldBytes.capacity() < kFieldBytes) fieldBytes.reserve(kFieldBytes);
  ConvertImage(image, size, frameSample);
  const bool complete = progressive || (fieldCounter & 1) == 1;
  if (complete) {
    const int r = QTWriteVideoFrame(frameSample.data(), static_cast<std::uint32_t>(frameSample.size()), 1);
    frameSample.clear();
    if (r != 0) return r;
  }
  int r = QTAddAudio(samples, channels, channelCount, complete);
  if (r == 0) r = QTAddAncillaryData(complete);
  ++fieldCounter;
  return r;
}

int CQTJPEGWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  auto standard = std::make_shared<zok::VideoParameters>();
  standard->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  const auto video = frame ? frame->GetVideoSampleList(standard, nullptr) : zok::ISampleContainer::VideoSamples{};
  if (video.empty()) {
    LOG4CXX_ERROR(WriterLogger(), "CQTJPEGWriter::WriteFrame: No standard formated frame to write");
    Report(VrkCommon::kError, "No standard formated frame to write", -1);
    return -1;
  }
  bool sslm = false;
  for (const auto& v : video)
    if (zok::GetSslmNumber(v) != 0) sslm = true;
  QueueAncillaryData(frame->GetAncillarySampleList(nullptr, nullptr));
  for (std::size_t i = 0; i < video.size(); ++i) {
    auto one = zok::CreateSampleContainer();
    one->AddSample(video[i]);
    if (i == 0 && !sslm) one->AddSampleList(frame->GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>()));
    if (const int r = WriteOneFrame(one); r != 0) return r;
  }
  return 0;
}

void CQTJPEGWriter::CloseWriter() {
  if (jpegHeight == -1) {
    width = 720;
    height = jpegVideoSystem == 3 ? 576 : 488;
  } else {
    width = jpegWidth;
    height = jpegHeight;
    if (height >= 1080) {
      displayWidth = 1920;
      displayHeight = 1080;
    } else if (height >= 720) {
      displayWidth = 1280;
      displayHeight = 720;
    } else if (height < 480) {
      displayWidth = 360;
    } else {
      displayWidth = 720;
      displayHeight = jpegVideoSystem == 3 ? 576 : 480;
    }
  }
  CQTCodecWriter::CloseWriter();
}

void CQTJPEGWriter::FreeCodecBuffers() {
  std::vector<std::uint8_t>().swap(fieldBytes);
  std::vector<std::uint8_t>().swap(imageCopy);
  std::vector<std::uint8_t>().swap(frameSample);
}

std::string CQTJPEGWriter::GetPixelAspectRatioName() {
  return jpegVideoSystem == 3 && displayHeight < 720 ? "PAL-601" : "square";
}

std::string CQTJPEGWriter::GetFieldDominanceName() {
  if (jpegVideoSystem > 5) return "none";
  if (isHD || jpegVideoSystem != 4) return "upper";
  return "lower";
}

void CQTJPEGWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  VideoDescription d;
  d.compressor = "Motion JPEG A";
  std::string p = VideoDescriptionBytes(d);
  if (progressive) {
    stsd->AddChild("jpeg", std::move(p));
    return;
  }
  PutExtension(p, "fiel", Fiel(2, isHD || videoSystem == 3 ? 1 : 6));
  std::string gama;
  Put32(gama, 0x00023333);  // 2.2 in 16.16
  PutExtension(p, "gama", gama);
  Put32(p, 0);
  if (!isHD) PutExtension(p, "pasp", StandardPasp());
  stsd->AddChild("mjpa", std::move(p));
}

/*
 * Turns incoming JPEG images into QuickTime samples. WriteFrame splits a container into single
 * images for WriteOneFrame; WriteVideoFrame has ConvertImage append each one to frameSample and
 * writes the sample when the image is progressive or the second field has arrived. The lowest bit
 * of fieldCounter keeps the two fields in step, and the first image may still settle the size and
 * the progressive flag. CloseWriter derives the track dimensions from these before the base class
 * finishes the movie.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"

#include "platform/jpeg/JpegStandardTables.h"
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
// The 2-byte start marker and the 18 bytes of kApp0 put the field header at 20, so this is 32 and
// the header ends at 64. That is the quantisation offset 0x40 preset in kFieldHeader, which
// ConvertImage does not patch, so a change to either array's length must be carried into it.
constexpr std::size_t kFieldSizeAt = kFieldHeaderAt + 12;
constexpr std::size_t kPaddedSizeAt = kFieldSizeAt + 4;
constexpr std::size_t kNextFieldAt = kFieldSizeAt + 8;
constexpr std::size_t kHuffmanAt = kFieldSizeAt + 16;
constexpr std::size_t kFrameAt = kFieldSizeAt + 20;
constexpr std::size_t kScanAt = kFieldSizeAt + 24;
constexpr std::size_t kDataAt = kFieldSizeAt + 28;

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

// Built once on first use. The length field 0x01A2 is 418: its own two bytes plus 416 bytes of
// tables, without the two marker bytes.
const std::vector<std::uint8_t>& CQTJPEGWriter::DefaultHuffmanSegment() {
  static const std::vector<std::uint8_t> segment = [] {
    std::vector<std::uint8_t> s = {0xFF, 0xC4, 0x01, 0xA2};
    for (const auto& table : qvn::platform::jpeg::kStandardHuffmanTables) {
      s.push_back(table.classId);
      s.insert(s.end(), table.bits, table.bits + 16);
      s.insert(s.end(), table.values, table.values + table.count);
    }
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
  // The unsigned cast makes a negative height very large, so an unknown height of -1 also sets
  // isHD.
  isHD = static_cast<std::uint32_t>(init.height) >= 720 ? 1 : 0;
  SetVideoChunkLength(10);
  frameSample.clear();
  return 0;
}

// An image of fewer than 4 bytes leaves OUT untouched. The result is built in fieldBytes and
// appended at the end, so a first field already in OUT stays in front of the second.
void CQTJPEGWriter::ConvertImage(const std::uint8_t* src, std::uint32_t n, std::vector<std::uint8_t>& out) {
  if (n < 4) return;
  // Work on a copy: the caller's buffer may be shared with other destinations.
  imageCopy.assign(src, src + n);
  std::uint8_t* image = imageCopy.data();

  // End marker.
  std::uint32_t end = 0;
  // Searches backwards for the last end marker, so that bytes behind it are dropped. The test for
  // zero comes before the decrement, because the unsigned index would wrap.
  for (std::uint32_t at = n - 2;; --at) {
    if (image[at] == 0xFF && image[at + 1] == 0xD9) {
      end = at + 2;
      break;
    }
    if (at == 0) break;
  }
  if (end == 0) {
    LOG4CXX_WARN(WriterLogger(), "CQTJPEGWriter::WriteVideoFrame: WRONG Jpeg Data EndCode !!");
    // Without an end marker the last two bytes of the copy are overwritten with one, which keeps
    // the length but gives up two bytes of image data.
    image[n - 2] = 0xFF;
    image[n - 1] = 0xD9;
    end = n;
  }

  // Size of the first image, from its frame header.
  if (jpegHeight == -1) {
    // The width is read at offsets 7 and 8 from the marker, hence the 9 bytes that must remain.
    for (std::uint32_t at = 0; at + 9 <= end; ++at) {
      if (image[at] == 0xFF && image[at + 1] >= 0xC0 && image[at + 1] <= 0xC3) {
        jpegHeight = static_cast<std::int32_t>(BE16(image + at + 5));
        jpegWidth = static_cast<std::int32_t>(BE16(image + at + 7));
        // Any other size is taken as one field of an interlaced frame, so the height is doubled:
        // 540 lines become 1080. This has to be settled before the field header is written below,
        // since progressive images get none.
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
  // Reads pos and remaining by reference, so each call tests the current position of the segment
  // walk.
  const auto isFrameHeader = [&] { return remaining >= 2 && image[pos] == 0xFF && image[pos + 1] == 0xC0; };
  // The range comment goes just ahead of the (first) Huffman segment: the
  // quantisation tables keep their fixed offset, the frame header still
  // follows the Huffman segment.
  bool rangeWritten = false;
  const auto rangeComment = [&] {
    if (!rangeWritten) fieldBytes.insert(fieldBytes.end(), kStudioRange, kStudioRange + sizeof kStudioRange);
    rangeWritten = true;
  };
  // No segment precedes the frame header, so the image brings no Huffman tables and the default
  // ones go in.
  if (isFrameHeader()) {
    rangeComment();
    huffmanAt = fieldBytes.size();
    huffmanLength = static_cast<std::uint32_t>(dht.size() - 2);
    fieldBytes.insert(fieldBytes.end(), dht.begin(), dht.end());
    haveHuffman = true;
  } else {
    // Copies only quantisation and Huffman segments; application data, comments and other segments
    // ahead of the frame header are dropped, as kApp0 and the field header take their place.
    while (!isFrameHeader()) {
      // The stored length leaves out the marker, so 2 is added: a stored 67 means 69 bytes in all.
      // A result of 0 stands for too few bytes to read a length, and ends the walk like a segment
      // that runs past the image.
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
          // Kept without the marker, like the length of the default segment, because the frame
          // offset below adds the 2 again.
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
  // Takes everything from the current position to the end marker unchanged: the frame header, the
  // scan header and the coded data, or the unparsed rest after a format error.
  fieldBytes.insert(fieldBytes.end(), image + pos, image + end);

  if (!progressive) {
    // The frame header is expected right behind the last Huffman segment. With 138 bytes of
    // quantisation tables and the default Huffman tables, huffmanAt is 64 + 138 + 14 = 216 and
    // frameAt is 216 + 418 + 2 = 636.
    const auto frameAt = static_cast<std::uint32_t>(huffmanAt + huffmanLength + 2);
    SetBE32(fieldBytes, kHuffmanAt, static_cast<std::uint32_t>(huffmanAt));
    SetBE32(fieldBytes, kFrameAt, frameAt);
    // A three-component frame header takes 19 bytes and its scan header 14, so in the example the
    // scan starts at 655 and the data at 669. Both offsets rely on the two headers being adjacent.
    SetBE32(fieldBytes, kScanAt, frameAt + 19);
    SetBE32(fieldBytes, kDataAt, frameAt + 33);
    // Taken before the padding, so that the two size words differ by the number of fill bytes.
    const auto fieldSize = static_cast<std::uint32_t>(fieldBytes.size());
    SetBE32(fieldBytes, kFieldSizeAt, fieldSize);
    // Rounds up to a multiple of 16: 1001 bytes become 1008, with 7 bytes of 0xFF.
    fieldBytes.resize((fieldBytes.size() + 15) / 16 * 16, 0xFF);
    const auto padded = static_cast<std::uint32_t>(fieldBytes.size());
    SetBE32(fieldBytes, kPaddedSizeAt, padded);
    // The first field points to the second, which starts right behind the padding; the second
    // field stores 0 because none follows.
    SetBE32(fieldBytes, kNextFieldAt, (fieldCounter & 1) == 0 ? padded : 0);
  }
  out.insert(out.end(), fieldBytes.begin(), fieldBytes.end());
}

int CQTJPEGWriter::WriteVideoFrame(const std::uint8_t* image, std::uint32_t size, float** channels,
                                   std::uint32_t samples, std::uint32_t channelCount) {
  if (!image || size < 4) return -1;
  if (fieldBytes.capacity() < kFieldBytes) fieldBytes.reserve(kFieldBytes);
  ConvertImage(image, size, frameSample);
  // Evaluated after ConvertImage, which may have set the progressive flag from the first image.
  const bool complete = progressive || (fieldCounter & 1) == 1;
  if (complete) {
    const int r = QTWriteVideoFrame(frameSample.data(), static_cast<std::uint32_t>(frameSample.size()), 1);
    // Emptied before the result is checked, so the bytes of a failed sample cannot end up in the
    // next one.
    frameSample.clear();
    if (r != 0) return r;
  }
  int r = QTAddAudio(samples, channels, channelCount, complete);
  if (r == 0) r = QTAddAncillaryData(complete);
  // Advances even when audio or ancillary data failed, because the image has already been taken
  // and the field parity must follow it.
  ++fieldCounter;
  return r;
}

int CQTJPEGWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  auto standard = std::make_shared<zok::VideoParameters>();
  standard->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  const auto video = frame ? frame->GetVideoSampleList(standard, nullptr) : zok::ISampleContainer::VideoSamples{};
  // A null frame also ends here, since it yields an empty list; below this point frame can be used
  // unchecked.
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
    // The audio belongs to the whole container, so it travels with the first image only and is not
    // repeated. It is left out altogether when any image has a nonzero SSLM number.
    if (i == 0 && !sslm) one->AddSampleList(frame->GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>()));
    if (const int r = WriteOneFrame(one); r != 0) return r;
  }
  return 0;
}

void CQTJPEGWriter::CloseWriter() {
  // Still -1 when neither the init data nor an image gave a size, so standard-definition
  // dimensions are assumed.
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
      // Only the width is set here; displayHeight keeps its earlier value.
      displayWidth = 360;
    } else {
      displayWidth = 720;
      displayHeight = jpegVideoSystem == 3 ? 576 : 480;
    }
  }
  CQTCodecWriter::CloseWriter();
}

void CQTJPEGWriter::FreeCodecBuffers() {
  // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
  std::vector<std::uint8_t>().swap(fieldBytes);
  std::vector<std::uint8_t>().swap(imageCopy);
  std::vector<std::uint8_t>().swap(frameSample);
}

std::string CQTJPEGWriter::GetPixelAspectRatioName() {
  // Depends on displayHeight, which CloseWriter sets from the image height.
  return jpegVideoSystem == 3 && displayHeight < 720 ? "PAL-601" : "square";
}

std::string CQTJPEGWriter::GetFieldDominanceName() {
  if (jpegVideoSystem > 5) return "none";
  // Reached for video systems up to 5; only system 4 below 720 lines falls through to "lower".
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
  // Two fields per sample; detail 1 means top field first, 6 bottom field first.
  PutExtension(p, "fiel", Fiel(2, isHD || videoSystem == 3 ? 1 : 6));
  std::string gama;
  Put32(gama, 0x00023333);  // 2.2 in 16.16
  PutExtension(p, "gama", gama);
  Put32(p, 0);
  if (!isHD) PutExtension(p, "pasp", StandardPasp());
  stsd->AddChild("mjpa", std::move(p));
}

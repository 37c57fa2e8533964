/*
 * Decodes JPEG samples into a video target in two ways: one whole picture into packed 4:2:2, or
 * two field JPEGs into the two halves of one frame buffer. Both decoders read the size from each
 * sample before touching memory, reallocate when the target does not match, and stamp the result
 * with its time code. For field pairs, SecondFieldOffset locates the second JPEG, then each field
 * becomes a worker job and Decode waits for both.
 */
#include "plugins/sources/vsrc_mjpeg/MJPEGSourceDecoders.h"

#include <cstdio>

#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/jpeg/JpegRgb.h"
#include "plugins/sources/framework/SourceLog.h"

namespace jpeg = qvn::platform::jpeg;

namespace {

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// This limit keeps the casts to uint16_t lossless and the byte counts within an int: 4096 * 4096 *
// 2 is 33554432.
constexpr int kMaxSide = 4096;

void StampFrame(CVideoTarget* target, const CTimeCode& tc) {
  qvn::decoders::StampPicture(target, tc);
  if (CVideoFrameInfos* infos = target->GetInfos()) {
    infos->frameRateCode = static_cast<uint8_t>(tc.GetVideoSystem());
    infos->time = TcToSeconds(tc);
    // Convert in the source tests this value together with the progressive mark to recognise a
    // frame holding both fields.
    infos->pictureStructure = 3;
    infos->matrixCoefficients = 5;
  }
}

}  // namespace

namespace qvn::sources::mjpeg {

// Walks the header segments up to the first E1 marker and reads an offset counted from the
// sample's start. Returns 0 when there is none and -1 when the offset, or the segment itself, runs
// outside the sample.
int64_t SecondFieldOffset(const uint8_t* data, uint32_t size) {
  if (data == nullptr) return 0;
  uint64_t at = 2;  // after the start-of-image marker
  while (at + 4 <= size && data[at] == 0xFF) {
    const uint8_t marker = data[at + 1];
    if (marker == 0xDA) break;
    const uint64_t length = Be16(data + at + 2);
    if (marker == 0xE1) {
      if (at + 20 > size) return -1;
      const uint64_t offset = Be32(data + at + 16);
      if (offset < 2 || offset + 2 > size) return -1;
      return static_cast<int64_t>(offset);
    }
    // A segment's length includes its own two bytes, so less than 2 is malformed. A length of 16
    // at offset 2 leads to the next marker at 20.
    if (length < 2) break;
    at += 2 + length;
  }
  return 0;
}

}  // namespace qvn::sources::mjpeg

int CMJPEGIppDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  constexpr const char* kWhere = "CMJPEGIppDecoder::Decode";
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr || data == nullptr) return 1;
  int width = 0;
  int height = 0;
  // Packed 4:2:2 holds pixels in pairs: an odd width does not fit its memory.
  if (jpeg::JpegReadSize(data, size, &width, &height) != 0 || width <= 0 || height <= 0 || width > kMaxSide ||
      height > kMaxSide || width % 2 != 0) {
    LOG4CXX_ERROR(SourceLogger(), kWhere << ": Failed to read jpeg header");
    return 1;
  }
  CYUVFrame* frame = m_pTarget->GetFrame();
  // Each picture is checked against the target: another size gets its own memory.
  if (frame->buffer == nullptr || frame->width != width || frame->height != height) {
    if (frame->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YUY2) != 0 ||
        frame->buffer == nullptr) {
      LOG4CXX_ERROR(SourceLogger(), kWhere << ": UIC jpegdecoder, SetParams failed");
      return 1;
    }
  }
  jpeg::JpegProperties p;
  if (jpeg::JpegInit(&p) != 0) {
    LOG4CXX_ERROR(SourceLogger(), kWhere << ": Failed to init uic jpeg decoder");
    return 1;
  }
  p.input = data;
  p.inputSize = size;
  // The picture's own line step: a padded one would not fit its memory.
  p.output = frame->buffer;
  p.outputWidth = width;
  p.outputHeight = height;
  p.rowPadding = 0;
  p.outputChannels = 2;
  p.outputColor = jpeg::kJpegColorYCbCr;
  p.outputSubsampling = jpeg::kJpegSubsampling422;
  const int r = jpeg::JpegRead(&p, jpeg::kJpegReadImage);
  // Freed before the result is looked at, so a failed decode releases the decoder too.
  jpeg::JpegFree(&p);
  if (r != 0) {
    LOG4CXX_ERROR(SourceLogger(), kWhere << ": UIC jpegdecoder, failed to decode picture");
    return 1;
  }
  frame->fourCC = fourcc::YUY2;
  frame->progressive = 1;
  StampFrame(m_pTarget, timeCode);
  return 0;
}

CMJPEGFieldsDecoder::CMJPEGFieldsDecoder(bool topFieldFirst) : CMJPEGDecoder(false), m_topFieldFirst(topFieldFirst) {}

CMJPEGFieldsDecoder::~CMJPEGFieldsDecoder() = default;

// Returns -1 without a target, data or memory, -2 without a usable size, -3 for a bad second field
// offset and -4 when a field fails to decode.
int CMJPEGFieldsDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr || data == nullptr) return -1;
  const uint8_t* marker = data;
  uint32_t left = size;
  // Nine bytes reach from the marker to the end of the width: marker, length, precision, then
  // height at 5 and width at 7.
  if (!FindJpegMarker(marker, left) || left < 9) {
    LOG4CXX_ERROR(SourceLogger(), "*** CMJPEGDecoder - Unable to find Encoded Picture resolution !!");
    return -2;
  }
  const int height = static_cast<int>(Be16(marker + 5));
  const int width = static_cast<int>(Be16(marker + 7));
  // Packed 4:2:2 holds pixels in pairs: an odd width does not fit its memory.
  if (width <= 0 || height <= 0 || width > kMaxSide || 2 * height > kMaxSide || width % 2 != 0) {
    LOG4CXX_ERROR(SourceLogger(), "*** CMJPEGDecoder - Unable to find Encoded Picture resolution !!");
    return -2;
  }
  CYUVFrame* frame = m_pTarget->GetFrame();
  // Every sample is checked against the picture: another field size reallocates it.
  const bool learnt = width == m_width && height == m_height;
  if (!learnt || frame->buffer == nullptr || frame->width != width || frame->height != 2 * height) {
    m_width = width;
    m_height = height;
    // Despite its name this is the size of one field, and so the start of the lower half: fields
    // of 720 by 288 give 414720 bytes each in a 720 by 576 frame.
    m_pictureBytes = width * height * 2;
    const int r = frame->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(2 * height), 2, fourcc::YU2F);
    if (r != 0 || frame->buffer == nullptr) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "CMJPEGDecoder - Unable to allocate mem for Pal Frame (iret = %d, _JPEGPictureWidth = "
                    "%d,_JPEGPictureHeight = %d )",
                    r, width, height);
      LOG4CXX_ERROR(SourceLogger(), line);
      // Forgetting the size makes the next sample try the allocation again.
      m_width = m_height = -1;
      return -1;
    }
    if (height >= 360) m_pTarget->SetAspectRatioCode(3);
    StartWorkers(2, false);
  }
  const int64_t second = qvn::sources::mjpeg::SecondFieldOffset(data, size);
  if (second < 0) {
    LOG4CXX_ERROR(SourceLogger(), "CMJPEGFieldsDecoder::Decode - second field offset outside the sample");
    return -3;
  }
  uint8_t* upper = frame->buffer;
  uint8_t* lower = frame->buffer + m_pictureBytes;
  DispatchJob(data, size, m_topFieldFirst ? upper : lower);
  // With an offset of 0 the second job starts at the sample's first byte, so both halves come from
  // the same JPEG.
  const uint8_t* next = data + second;
  const uint32_t nextSize = size - static_cast<uint32_t>(second);
  DispatchJob(next, nextSize, m_topFieldFirst ? lower : upper);
  // Both jobs read DATA and write into the frame, so neither may be released or restamped before
  // they finish.
  const int failed = WaitForWorkers();
  frame->fourCC = fourcc::YU2F;
  frame->progressive = 0;
  StampFrame(m_pTarget, timeCode);
  return failed != 0 ? -4 : 0;
}

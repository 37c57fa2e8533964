/*
 * Turns DV family frames into YUY2 pictures through a codec-layer decoder that lives as long as
 * the object. The first Decode sizes the picture from the kept frame details, reading them from
 * the data when none are known; later frames are only checked against that picture. After
 * decompression, pictures under 720 lines are shifted up a line, then stamped with the timecode.
 * UnpackFields relies on the same kept details to choose between a field split and a whole copy.
 */
#include "formathandlers/decoders/DVCProDecoder.h"

#include <log4cxx/logger.h>

#include <cstring>
#include <sstream>

#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"
#include "mediavocab/settings/MachineSettings.h"
#include "toolbox/log/Loggers.h"

namespace codec = qvn::platform::codec;

namespace {
using VrkTbx::Log::CoreLog;

std::string Address(const void* p) {
  std::ostringstream s;
  s << "0x" << std::hex << reinterpret_cast<uintptr_t>(p);
  return s.str();
}

// Builds the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters: D0 02 00 00 gives 720.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The codec layer decodes DVCPRO HD as well as DV and DVCPRO 50.
constexpr bool kLayerDecodesDv100 = true;
}  // namespace

CVDVCProDecoder::CVDVCProDecoder(bool requiresDv100) : m_bRequiresDv100(requiresDv100) {
  // Availability is settled once, here, and the other methods test it before touching the decoder.
  // A null decoder handle turns it off again below.
  m_bAvailable = codec::IsCodecAvailable(codec::CodecFamily::Dv) && (kLayerDecodesDv100 || !m_bRequiresDv100);
  if (m_bAvailable) {
    // The decoder is created and released under the same lock, which ends with this block.
    McSdkDecodeLock lock;
    m_hDecoder = codec::DvNewDecoder();
    m_bAvailable = m_hDecoder != nullptr;
  }
  // The setting is optional; without a value fast mode stays off and nothing is logged.
  if (const auto fast = qvn::settings::DvFastDecoding()) {
    m_bFastMode = *fast;
    LOG4CXX_INFO(CoreLog(), (m_bFastMode ? "DV fast decoding mode enabled" : "DV fast decoding mode disabled"));
  }
}

CVDVCProDecoder::~CVDVCProDecoder() {
  if (m_hDecoder != nullptr) {
    McSdkDecodeLock lock;
    codec::DvDoneDecoder(m_hDecoder);
  }
}

// With a null frame this just returns the kept details. A failed read clears them, so the answer
// is null until a later read succeeds, while the field order keeps its last value.
DvFrameDetails* CVDVCProDecoder::GetCompressedFrameDetails(const uint8_t* frame, uint32_t size) {
  if (!m_bAvailable) return nullptr;
  if (frame != nullptr) {
    uint8_t record[codec::kDvInfoSize] = {};
    // The record's first byte carries its own size and is filled in before the call; Decode does
    // the same.
    record[0] = static_cast<uint8_t>(codec::kDvInfoSize);
    const int r = codec::DvGetInfo(frame, size, record);
    if (r != 0) {
      LOG4CXX_ERROR(CoreLog(), "CVDVCProDecoder::GetCompressedFrameDetails(pSourceBuf = " << Address(frame)
                                                                                          << ") ---> " << r);
      m_details = DvFrameDetails{};
    } else {
      const uint32_t scan = Le32(record + codec::kDvInfoScanType);
      m_details.width = Le32(record + codec::kDvInfoWidth);
      m_details.height = Le32(record + codec::kDvInfoHeight);
      // Scan type 1 means progressive and every other value interlaced. Only type 2 makes the
      // bottom field first, so type 0 counts as interlaced with the top field first.
      m_details.frameType = scan == 1 ? 1 : 2;
      m_details.interlaced = scan != 1;
      m_bTopFieldFirst = scan != 2;
      LOG4CXX_INFO(CoreLog(), "CVDVCProDecoder::GetCompressedFrameDetails(pSourceBuf = "
                                 << Address(frame) << ") ---> picture " << m_details.width << " x "
                                 << m_details.height);
    }
  }
  return m_details.height != 0 ? &m_details : nullptr;
}

int CVDVCProDecoder::AllocateTarget(int32_t chromaFormat, const DvFrameDetails* details) {
  if (!m_bAvailable) return -3;
  if (details == nullptr && m_details.height != 0 && m_details.width != 0) details = &m_details;
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (details == nullptr) {
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->matrixCoefficients = qvn::decoders::MatrixForWidth(frame->width);
    return -1;
  }
  const int r = frame->MemAlloc(static_cast<uint16_t>(details->width), static_cast<uint16_t>(details->height),
                                chromaFormat, fourcc::YUY2);
  if (r == 0) {
    frame->progressive = details->interlaced ? 0 : 1;
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->pictureStructure = 3;
  }
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->matrixCoefficients = qvn::decoders::MatrixForWidth(frame->width);
  return r;
}

int CVDVCProDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (!m_bAvailable) return -3;
  if (m_pTarget == nullptr) return -1;
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (frame == nullptr) return -2;
  if (frame->buffer == nullptr) {
    // Details already read by the caller are reused, without looking at this frame's header again.
    const DvFrameDetails* details =
        (m_details.width != 0 && m_details.height != 0) ? &m_details : GetCompressedFrameDetails(data, size);
    if (details == nullptr) {
      LOG4CXX_ERROR(CoreLog(), "CVDVCProDecoder::Decode: GetCompressedFrameDetails ---> NULL ---> abort");
      return -4;
    }
    // Checked before AllocateTarget narrows the sizes to 16 bits, where a width of 65616 would
    // turn into 80.
    if (details->width > 1920 || details->height > 1080 || details->width == 0 || details->height == 0) {
      LOG4CXX_ERROR(CoreLog(), "CVDVCProDecoder::Decode: GetCompressedFrameDetails ---> Invalid Size ("
                                  << details->width << " x " << details->height << ") ---> abort");
      return -4;
    }
    if (AllocateTarget(2, details) != 0) return -4;
  } else {
    // Every frame must fit the picture sized on the first one.
    uint8_t record[codec::kDvInfoSize] = {};
    record[0] = static_cast<uint8_t>(codec::kDvInfoSize);
    // Read into a local record, so m_details keeps describing the frame the picture was sized on.
    // A 720 x 576 picture accepts a 720 x 480 frame and refuses one of 1280 x 720.
    if (data == nullptr || codec::DvGetInfo(data, size, record) != 0) return -100;
    const uint32_t w = Le32(record + codec::kDvInfoWidth);
    const uint32_t h = Le32(record + codec::kDvInfoHeight);
    if (w > frame->width || h > frame->height) {
      LOG4CXX_ERROR(CoreLog(), "CVDVCProDecoder::Decode: frame " << w << " x " << h << " larger than the picture "
                                                                << frame->width << " x " << frame->height);
      return -4;
    }
  }
  // The frame's own bit overrides the order taken from the scan type; shorter data leaves the
  // order as it was.
  if (size > 456) m_bTopFieldFirst = (data[456] & 0x40) != 0;

  // Luma plus two chroma widths: 720 + 2 * 360 makes 1440 bytes per YUY2 row.
  const size_t rowBytes = size_t{frame->width} + 2u * frame->chromaWidth;
  const int r = codec::DvDecompress(m_hDecoder, data, size, frame->buffer, rowBytes, frame->width, frame->height,
                                    m_bFastMode ? 2 : 0, fourcc::YUY2);
  if (frame->height < 720 && frame->height > 1) {
    // The picture moves up one line, line by line: a line's copy never
    // overlaps, and one memmove of the picture is a byte loop under the
    // sanitizers (most of a fuzzed decode).
    for (size_t l = 0; l + 1 < frame->height; ++l)
      std::memcpy(frame->buffer + l * rowBytes, frame->buffer + (l + 1) * rowBytes, rowBytes);
  }
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  frame->fourCC = fourcc::YUY2;
  // The codec layer reports success as 1, while callers expect 0.
  return r == 1 ? 0 : -100;
}

int CVDVCProDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) {
  qvn::decoders::FieldSplitStyle style;
  style.prefix = "VDVCProDecoder::UnpackFields - ";
  style.fourCC = fourcc::YUY2;
  style.markFirstField = true;
  style.singleField = m_bSingleField;
  style.logSource = "VDVCProDecoder";
  const bool split = second != nullptr || m_details.interlaced;
  // Missing pictures or targets also take the split path, because SplitFields checks for them,
  // frees buffers and returns the error code, whereas CopyWholePicture dereferences its arguments
  // unchecked.
  if (split || m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr || m_pTarget->GetFrame()->buffer == nullptr ||
      first == nullptr) {
    return qvn::decoders::SplitFields(m_pTarget, first, second, topFirst, style);
  }
  return qvn::decoders::CopyWholePicture(m_pTarget, first, fourcc::YUY2, true);
}

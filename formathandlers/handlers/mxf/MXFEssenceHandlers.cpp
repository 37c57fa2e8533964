// The per-codec inner handlers of the MXF handler: picture description and
// server layout of IMX, DVCPRO, DNxHD and AVC-Intra frames; PCM and AES3
// sound into server audio field blocks.

#include <log4cxx/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "platform/mxf/MxfDictionary.h"
#include "platform/mxf/MxfModel.h"
#include "platform/sizes/PictureAspect.h"

namespace {

// Adjacent string literals are joined at compile time, so cls and fn must be literals, not
// variables.
#define ESS_LOC(cls, fn) "CFormatMXFHandler::" cls "::" fn " (FormatMXFHandler): "

using Vrk_Mxf::Dictionary::HasSmptePrefix;
using Vrk_Mxf::Dictionary::kElementKeyPrefix;
// The D-10 essence containers, any of them.
constexpr auto kD10Label = Vrk_Mxf::Dictionary::Prefixed({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01});
// The MPEG-2 sequence header start code. GetVideoFormat refuses an IMX frame that does not begin
// with it, and ProcessVideoFrame searches two further offsets for it.
constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};

// Tells sound by the item type in byte 12 of the key: 0x06 is content package sound, 0x16 generic
// container sound. It reads 13 bytes, so callers must have checked that a whole key is there.
bool IsSoundElement(const uint8_t* k) {
  return std::memcmp(k, kElementKeyPrefix.data(), 12) == 0 && (k[12] == 0x06 || k[12] == 0x16);
}

// BER length of the item at P (LEFT bytes from P); value offset in HEADER.
int64_t ItemLength(const uint8_t* p, uint64_t nLeft, uint32_t& nHeader) {
  // A 16-byte key needs at least one length byte behind it.
  if (nLeft <= 16) return -1;
  const uint8_t* c = p + 16;
  uint64_t rem = nLeft - 16;
  // The read moves c past the length field, so c - p becomes the size of key plus length: 17 for a
  // short-form length, 20 for 0x83 followed by three bytes.
  const uint64_t len = Vrk_Mxf::ReadBerLengthAt(c, rem);
  // Lengths beyond the signed range are refused, because a negative result is the error signal to
  // the callers.
  if (len == Vrk_Mxf::kBadLength || len > static_cast<uint64_t>(INT64_MAX)) return -1;
  nHeader = static_cast<uint32_t>(c - p);
  return static_cast<int64_t>(len);
}

// Writes the low 24 bits big-endian, the order of the server's audio blocks. Negative values keep
// their two's complement form: -2 becomes FF FF FE.
void Put24(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

// ------------------------------------------------------------------- IMX

int CFormatMXFHandler::CMXFIMXHandler::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize,
                                                      const uint8_t* pFrame, int nSize) {
  // The sequence header fields below are read up to byte 10, so shorter input is refused before
  // any access.
  if (m_pOwner == nullptr || pInfo == nullptr || pFrame == nullptr || nSize < 12) return -1;
  if (std::memcmp(pFrame, kSequenceHeader, 4) != 0) return -1;
  // Width and height are 12 bits each and share byte 5: the bytes 2D 02 40 give 0x2D0 = 720 and
  // 0x240 = 576.
  const int width = (pFrame[4] << 4) | (pFrame[5] >> 4);
  const int height = ((pFrame[5] & 0x0F) << 8) | pFrame[6];
  // Code 3 is 25 frames a second; the rest of this method treats any other code as 29.97.
  m_nFrameRateCode = pFrame[7] & 0x0F;
  // An aspect ratio already set by the caller wins; the stream's own code fills in only a zero.
  if (pInfo->m_nAspectRatio == 0) pInfo->m_nAspectRatio = pFrame[7] >> 4;
  pInfo->m_nProgressive = 0;
  pInfo->m_byNumberOfVideos = 1;
  pInfo->m_nVideoCodec = qvn::media::OvxVideoCodec::kImx;
  pInfo->m_nVideoStandard = m_nFrameRateCode == 3 ? 2 : 1;
  int bitRate = 0;
  try {
    const std::vector<uint8_t>& label = m_pOwner->m_essenceContainerLabel;
    // The first 14 bytes identify the D-10 family and byte 14 selects the variant. The length test
    // must come first, since label[14] is read below.
    if (label.size() < 16 || std::memcmp(label.data(), kD10Label.data(), 14) != 0)
      throw std::runtime_error("Not an mxf D10 key");
    switch (label[14]) {
      case 1:
      case 2:
        bitRate = 50;
        break;
      case 3:
      case 4:
        bitRate = 40;
        break;
      case 5:
      case 6:
        bitRate = 30;
        break;
      default:
        throw std::runtime_error("mpeg constraints not matching");
    }
  } catch (const std::exception& e) {
    // A foreign or unknown label is not fatal: the bit rate is then taken from the sequence header
    // itself.
    LOG4CXX_WARN(FormatHelperLogger(), ESS_LOC("CMXFIMXHandler", "GetVideoFormat")
                                           << "Failed to get bitrate from mxf key : " << e.what());
    // The 18-bit MPEG bit rate counts units of 400 bit/s, so dividing by 2500 yields Mbit/s:
    // 125000 / 2500 = 50.
    const uint32_t value = (uint32_t(pFrame[8]) << 10) | (uint32_t(pFrame[9]) << 2) | (pFrame[10] >> 6);
    bitRate = static_cast<int>(value / 2500);
  }
  pInfo->m_nVideoBitrate = bitRate;
  // Bytes per frame at constant rate: 50 Mbit/s gives 50 * 5000 = 250000 at 25 frames a second,
  // and 6250000 / 29.97, rounded to 208542, otherwise.
  int frameSize = m_nFrameRateCode == 3 ? bitRate * 5000
                                        : static_cast<int>(std::floor(bitRate * 125000.0 / 29.97 + 0.5));
  if (frameSize >= 1000000) frameSize = 999999;
  // ProcessVideoFrame depends on both: the first caps how much of the input it looks at, the
  // second is the length it pads to.
  m_nFrameSize = m_nPaddedFrameSize = frameSize;
  if (pWidth) *pWidth = width;
  if (pHeight) *pHeight = height;
  if (pFrameSize) *pFrameSize = frameSize;
  return 2;
}

// Finds the sequence header, moves the frame to the start of the buffer if needed, then trims or
// pads it. All work is done in place, so the returned pointer is pFrame itself. GetVideoFormat
// must have run before, because it sets the sizes used here.
int CFormatMXFHandler::CMXFIMXHandler::ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize,
                                                         bool bExact) {
  if (m_pOwner == nullptr || pFrame == nullptr) return -1;
  int n = std::min(nSize, m_nFrameSize);
  if (n < 4 || std::memcmp(pFrame, kSequenceHeader, 4) != 0) {
    char hex[16];
    // Le32 turns the byte order round in the log: the bytes 00 00 01 B3 would be shown as
    // B3010000.
    std::snprintf(hex, sizeof hex, "%08X", n >= 4 ? Le32(pFrame) : 0u);
    LOG4CXX_WARN(FormatHelperLogger(), ESS_LOC("CMXFIMXHandler", "ProcessVideoFrame")
                                           << "Invalid IMX Frame ! " << "[" << hex << "]");
    // 516 is the offset plus the four bytes compared. Source and target of the shift overlap,
    // which is why it has to be memmove.
    if (n >= 516 && std::memcmp(pFrame + 512, kSequenceHeader, 4) == 0) {
      std::memmove(pFrame, pFrame + 512, static_cast<size_t>(n - 512));
      n -= 512;
      LOG4CXX_INFO(FormatHelperLogger(), ESS_LOC("CMXFIMXHandler", "ProcessVideoFrame")
                                             << "VALID IMX Header located at 512 Bytes offset");
    } else if (n >= 4612 && std::memcmp(pFrame + 4608, kSequenceHeader, 4) == 0) {
      std::memmove(pFrame, pFrame + 4608, static_cast<size_t>(n - 4608));
      n -= 4608;
      LOG4CXX_INFO(FormatHelperLogger(), ESS_LOC("CMXFIMXHandler", "ProcessVideoFrame")
                                             << "VALID IMX Header located at 4608 Bytes offset");
    } else {
      LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFIMXHandler", "ProcessVideoFrame") << "VALID IMX Header NOT FOUND !!");
      // Nothing has been moved or handed out at this point; the output parameters keep their old
      // values.
      return -4;
    }
  }
  if (bExact) {
    // The padding of a constant-rate frame runs to tens of kilobytes: step
    // over it eight bytes at a time.
    while (n >= 8) {
      // Copying into a local word avoids an unaligned 64-bit access, as the end of the frame can
      // fall on any address. Up to seven zeros left over are removed by the byte loop that
      // follows. The B3 of the start code stops both loops, so at least four bytes remain.
      uint64_t w;
      std::memcpy(&w, pFrame + n - 8, sizeof w);
      if (w != 0) break;
      n -= 8;
    }
    while (n > 0 && pFrame[n - 1] == 0) --n;
  } else if (m_nPaddedFrameSize != -1 && m_nPaddedFrameSize > n &&
             m_nPaddedFrameSize <= static_cast<int>(CFormatMXFHandler::kFrameBufferBytes)) {
    // Clears whatever lies behind the picture data up to the constant frame size. The caller's
    // buffer must therefore hold that size, not just nSize bytes; kFrameBufferBytes is the upper
    // limit.
    std::memset(pFrame + n, 0, static_cast<size_t>(m_nPaddedFrameSize - n));
    n = m_nPaddedFrameSize;
  }
  if (ppData) *ppData = pFrame;
  if (pSize) *pSize = n;
  return 0;
}

// ---------------------------------------------------------------- DVCPRO

int CFormatMXFHandler::CMXFDVCProHandler::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight,
                                                         int* pFrameSize, const uint8_t* pFrame, int nSize) {
  // Byte 451 is read below, so a buffer too short to contain it is turned away here.
  if (m_pOwner == nullptr || pInfo == nullptr || pFrame == nullptr || nSize < 456) return -1;
  // The top bit of byte 3 separates the 50 Hz system (set) from the 60 Hz one; it picks the left
  // or right row of each pair below.
  const bool dsf = (pFrame[3] & 0x80) != 0;
  // The signal type is needed because sizes are ambiguous: 288000 bytes can be a 720-line
  // progressive frame or a 576-line DVCPRO50 frame.
  const int stype = pFrame[451] & 0x1F;
  const bool wide = qvn::platform::DvFrameAspectCode(pFrame, static_cast<size_t>(nSize)) == qvn::platform::kAspect16x9;
  struct Row {
    int frameSize, width, height, vs;
    qvn::media::OvxVideoCodec codec;
    int standard, progressive, bitRate, aspect, fields;
  };
  using qvn::media::OvxVideoCodec;
  // Signal types other than 0x14 and 0x18 are taken as DVCPRO50. Only there does the frame's own
  // aspect code matter; the HD rows are fixed at 3, which is 16:9.
  Row row{};
  if (stype == 0x14)
    row = dsf ? Row{576000, 1440, 1080, 3, OvxVideoCodec::kDvcProHdI, 4, 0, 100, 3, 2}
              : Row{480000, 1280, 1080, 4, OvxVideoCodec::kDvcProHdI, 4, 0, 100, 3, 2};
  else if (stype == 0x18)
    row = dsf ? Row{288000, 960, 720, 6, OvxVideoCodec::kDvcProHdP, 3, 1, 100, 3, 1} : Row{240000, 960, 720, 7, OvxVideoCodec::kDvcProHdP, 3, 1, 100, 3, 1};
  else
    row = dsf ? Row{288000, 720, 576, 3, OvxVideoCodec::kDvcPro50, 2, 0, 50, wide ? 3 : 2, 2}
              : Row{240000, 720, 480, 4, OvxVideoCodec::kDvcPro50, 1, 0, 50, wide ? 3 : 2, 2};
  // Both values are kept for ProcessVideoFrame, which needs the frame size in either mode and the
  // video system for the header analysis.
  m_nFrameSize = row.frameSize;
  m_nHelperVideoSystem = row.vs;
  pInfo->m_nVideoCodec = row.codec;
  pInfo->m_nVideoStandard = row.standard;
  pInfo->m_nProgressive = row.progressive;
  pInfo->m_nVideoBitrate = row.bitRate;
  pInfo->m_nAspectRatio = row.aspect;
  pInfo->m_byNumberOfVideos = 1;
  if (pWidth) *pWidth = row.width;
  if (pHeight) *pHeight = row.height;
  if (pFrameSize) *pFrameSize = row.frameSize;
  return row.fields;
}

// Without bExact the frame stays where it is and is reported at full size. With bExact its DIF
// sequences are rearranged into the owner's output buffer, and the returned pointer leads there.
// That data lasts until the next exact frame overwrites it. GetVideoFormat must have been called
// first.
int CFormatMXFHandler::CMXFDVCProHandler::ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize,
                                                            bool bExact) {
  if (m_pOwner == nullptr || pFrame == nullptr) return -1;
  if (!bExact) {
    // A short frame is completed with zeros up to the frame size. A negative nSize counts as zero,
    // so the whole frame is then cleared.
    if (nSize < m_nFrameSize) std::memset(pFrame + std::max(nSize, 0), 0, static_cast<size_t>(m_nFrameSize - std::max(nSize, 0)));
    if (ppData) *ppData = pFrame;
    if (pSize) *pSize = m_nFrameSize;
    return 0;
  }
  const uint32_t size = static_cast<uint32_t>(std::max(0, std::min(nSize, m_nFrameSize)));
  // The layout is analysed on the first exact frame and reused afterwards. The flag is set only on
  // success, so a bad first frame leads to a new attempt with the next one.
  if (!m_bHelperReady) {
    if (!AnalyseDIFHeader(pFrame, size, static_cast<uint8_t>(m_nHelperVideoSystem))) return -10;
    m_bHelperReady = true;
  }
  // The server layout is built beside the frame: the reordering reads
  // sequences the writes would overtake in place.
  VrkTbx::CZeroedBuffer& out = m_pOwner->m_outputBuffer;
  // Allocated when first needed and kept for later frames.
  if (out.size() < ServerFrameSize() && !out.Assign(ServerFrameSize())) return -11;
  uint32_t outSize = 0;
  if (!ExtractDIFSequences(pFrame, size, out.data(), &outSize)) return -11;
  if (ppData) *ppData = out.data();
  if (pSize) *pSize = static_cast<int>(outSize);
  return 0;
}

// ----------------------------------------------------------------- DNxHD

int CFormatMXFHandler::CMXFDNxHDHandler::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight,
                                                        int* pFrameSize, const uint8_t* pFrame, int nSize) {
  // A missing frame is not an error here, unlike in the other codecs: the defaults below are then
  // reported.
  if (m_pOwner == nullptr || pInfo == nullptr) return -1;
  pInfo->m_nAspectRatio = 3;
  pInfo->m_nVideoCodec = qvn::media::OvxVideoCodec::kDnxhd;
  pInfo->m_nProgressive = 0;
  pInfo->m_nVideoStandard = 4;
  int width = 1920, height = 540;
  // 0x94000 is 606208 bytes. It stands until a frame header supplies the real field size.
  m_nFrameSize = 0x94000;
  if (pFrame != nullptr && nSize > 0) {
    DNxHDEssenceInfo h;
    // Zero or negative dimensions are refused along with unparsable headers, since the field size
    // becomes the basis for all later pointer arithmetic.
    if (!ParseDNxHDFrameHeader(pFrame, static_cast<size_t>(nSize), h) || h.width <= 0 || h.height <= 0 || h.fieldSize <= 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFDNxHDHandler", "GetVideoFormat") << "DNxHD frame header not understood");
      return -1;
    }
    // Any field count other than two is handled as progressive.
    const bool progressive = h.fieldsPerFrame != 2;
    pInfo->m_nProgressive = progressive ? 1 : 0;
    pInfo->m_nDnxHdKind = h.quality == 3 ? 3 : h.quality;
    pInfo->m_nEncodingDepth = h.quality == 3 ? 2 : 1;
    width = h.width;
    height = h.height;
    pInfo->m_nVideoStandard = width == 1920 ? 4 : 3;
    m_nFieldsPerFrame = progressive ? 1 : 2;
    // Holds the whole frame, both fields if interlaced; ProcessVideoFrame divides by the same
    // field count to get back to one field.
    m_nFrameSize = m_nFieldsPerFrame * h.fieldSize;
  }
  // Video systems 3 and 6 take the 50 Hz rates. Kind 1 then gives 120 instead of 145 Mbit/s, the
  // other kinds 185 instead of 220.
  const bool fifty = m_nVideoSystem == 3 || m_nVideoSystem == 6;
  pInfo->m_nVideoBitrate = pInfo->m_nDnxHdKind == 1 ? (fifty ? 120 : 145) : (fifty ? 185 : 220);
  pInfo->m_byNumberOfVideos = 1;
  if (pWidth) *pWidth = width;
  if (pHeight) *pHeight = height;
  if (pFrameSize) *pFrameSize = m_nFrameSize;
  return 1;
}

// Hands out one field per call. For interlaced material the caller passes the same frame twice:
// m_bSecondField selects the half and flips at the end. Progressive frames come out whole each
// time. The size argument is ignored, so the bounds rest on m_nFrameSize and the buffer limit.
int CFormatMXFHandler::CMXFDNxHDHandler::ProcessVideoFrame(uint8_t* pFrame, int, uint8_t** ppData, int* pSize,
                                                           bool bExact) {
  if (m_pOwner == nullptr || pFrame == nullptr || m_nFieldsPerFrame <= 0) return -1;
  const int fieldSize = m_nFrameSize / m_nFieldsPerFrame;
  const int start = m_bSecondField ? fieldSize : 0;
  if (fieldSize <= 0 || start + fieldSize > static_cast<int>(CFormatMXFHandler::kFrameBufferBytes)) return -1;
  uint8_t* part = pFrame + start;
  int size = fieldSize;
  if (bExact) {
    // 60 0D C0 DE is the end-of-frame signature of DNxHD; it is left out of the exact size.
    if (size >= 4 && part[size - 4] == 0x60 && part[size - 3] == 0x0D && part[size - 2] == 0xC0 && part[size - 1] == 0xDE)
      size -= 4;
    // Drops trailing zeros but keeps one: data ending in AB 00 00 00 ends in AB 00 afterwards.
    if (size > 0 && part[size - 1] == 0) {
      while (size > 1 && part[size - 2] == 0) --size;
    }
    // Byte 365 gives the index of the entry to rewrite in the table of big-endian 32-bit values at
    // byte 368. That entry receives the number of bytes behind the first 640, to match the trimmed
    // size. An index of 34 lands at 368 + 136 = 504. The limit of 67 keeps the last byte written
    // at 639, still ahead of the picture data.
    const int n = part[365];
    if (n < 68 && size >= 640) {
      const uint32_t v = static_cast<uint32_t>(size - 640);
      uint8_t* w = part + 368 + 4 * n;
      w[0] = static_cast<uint8_t>(v >> 24);
      w[1] = static_cast<uint8_t>(v >> 16);
      w[2] = static_cast<uint8_t>(v >> 8);
      w[3] = static_cast<uint8_t>(v);
    }
  }
  // For one-field frames this stays false, so the start offset remains zero. The error returns
  // above leave it unchanged.
  m_bSecondField = (m_nFieldsPerFrame == 2 && !m_bSecondField);
  if (ppData) *ppData = part;
  if (pSize) *pSize = size;
  return 0;
}

// ------------------------------------------------------------- AVC-Intra

int CFormatMXFHandler::CMXFAVCIntraHandler::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight,
                                                           int* pFrameSize, const uint8_t* pFrame, int nSize) {
  if (m_pOwner == nullptr || pInfo == nullptr || pFrame == nullptr || nSize <= 0) return -1;
  const int mode = DetectAVCIntraMode(pFrame, static_cast<uint32_t>(nSize));
  // The exception is not caught here and passes to the caller. As it comes before the first
  // assignment, neither pInfo nor m_nFrameSize has changed by then.
  const auto params = MakeAVCIntraVideoParameters(mode);  // throws "Invalid AVC-Intra mode"
  m_nFrameSize = static_cast<int>(GetAVCIntraFrameSize(mode));
  const int width = static_cast<int>(params->GetVideoWidth());
  const int height = static_cast<int>(params->GetVideoHeight());
  pInfo->m_nVideoCodec = GetAVCIntraFormatCode(mode);
  pInfo->m_nVideoBitrate = GetAVCIntraBitRateMbps(mode);
  const bool progressive = params->GetScanMode() == zok::scan_mode_Progressive;
  pInfo->m_nProgressive = progressive ? 1 : 0;
  pInfo->m_nVideoStandard = height > 720 ? 4 : 3;
  const int aspect = static_cast<int>(params->GetVideoAspectRatio());
  // Codes outside 1 to 4 are reported as 0.
  pInfo->m_nAspectRatio = (aspect >= 1 && aspect <= 4) ? aspect : 0;
  pInfo->m_byNumberOfVideos = 1;
  if (pWidth) *pWidth = width;
  if (pHeight) *pHeight = height;
  if (pFrameSize) *pFrameSize = m_nFrameSize;
  return progressive ? 1 : 2;
}

// With bExact the slices are extracted by the helper and the pointer it returns is handed on;
// const is cast away only to fit the signature, so callers should treat the data as read-only.
// Otherwise the frame is passed through at its nominal size, whatever nSize says.
int CFormatMXFHandler::CMXFAVCIntraHandler::ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize,
                                                              bool bExact) {
  if (m_pOwner == nullptr || pFrame == nullptr) return -1;
  if (bExact) {
    const uint8_t* out = nullptr;
    uint32_t outSize = 0;
    if (!m_helper.ExtractSlices(pFrame, static_cast<uint32_t>(std::max(nSize, 0)), out, outSize)) return -11;
    if (ppData) *ppData = const_cast<uint8_t*>(out);
    if (pSize) *pSize = static_cast<int>(outSize);
    return 0;
  }
  if (ppData) *ppData = pFrame;
  // The reported size must not exceed the frame buffer, even if the mode's frame size does.
  if (pSize) *pSize = std::min(m_nFrameSize, static_cast<int>(CFormatMXFHandler::kFrameBufferBytes));
  return 0;
}

// ------------------------------------------------------------------- PCM

CFormatMXFHandler::CMXFPCMHandler::CMXFPCMHandler(CFormatMXFHandler* pOwner, int nChannelsPerTrack, int nSoundTracks,
                                                  int nQuantizationBits)
    : CMXFAudioHandler(pOwner),
      m_nBytesPerSample(nQuantizationBits / 8 >= 3 ? 3 : 2),
      m_nChannels(std::clamp(nChannelsPerTrack * nSoundTracks, 0, 16)),
      m_nCapacity(static_cast<int>(kChannelBufferBytes) / (nQuantizationBits / 8 >= 3 ? 3 : 2)),
      m_nChannelsPerTrack(nChannelsPerTrack),
      m_nSoundTracks(nSoundTracks) {
  // All channel buffers get their full capacity at once, so loading can write by index without
  // growing them. One sample count, m_nBuffered, applies to all of them.
  m_channels.assign(static_cast<size_t>(m_nChannels), std::vector<int32_t>(static_cast<size_t>(m_nCapacity), 0));
}

// Brings both sample widths to the signed 24-bit range. The bytes 00 00 80 become -8388608, and so
// does the 16-bit value 0x8000, as -32768 * 256. Multiplying avoids shifting a negative number.
int32_t CFormatMXFHandler::CMXFPCMHandler::ReadSample(const uint8_t* p) const {
  if (m_nBytesPerSample == 3) {
    const int32_t v = int32_t(p[0]) | (int32_t(p[1]) << 8) | (int32_t(p[2]) << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
  }
  return static_cast<int32_t>(static_cast<int16_t>(p[0] | (p[1] << 8))) * 256;
}

// Walks the KLV items of one edit unit and appends its sound tracks to the channel buffers.
// Returns 0 once the last expected track is in, 2 if the unit ends before that, 1 if an item is
// cut short, 100 at a partition pack and a negative code for damage.
int CFormatMXFHandler::CMXFPCMHandler::LoadNextSamples(const uint8_t* pEditUnit, uint32_t nEditUnitSize) {
  if (m_pOwner == nullptr || pEditUnit == nullptr) return -1;
  if (nEditUnitSize <= 16) return 2;
  const uint8_t* p = pEditUnit;
  uint64_t left = nEditUnitSize;
  int track = 0;
  while (left > 16) {
    if (!HasSmptePrefix(p)) {
      LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFPCMHandler", "LoadNextSamples")
                                              << "NOT a Mxf Key encountered !! - Bad Mxf edit unit found");
      return -16;
    }
    // Must follow the prefix test and precede the length checks: a partition pack has a valid
    // SMPTE key, but it ends the essence and is no damaged item.
    if (Vrk_Mxf::IsPartitionPackKey(p)) {
      LOG4CXX_INFO(FormatHelperLogger(), ESS_LOC("CMXFPCMHandler", "LoadNextSamples")
                                             << "Mxf PartitionPackKey found, end of audio stream");
      return 100;
    }
    uint32_t header = 0;
    const int64_t len = ItemLength(p, left, header);
    // A length greater than the entire unit is treated as corruption; one that merely exceeds the
    // rest returns 1 below. With 1000 of 5000 bytes left, 6000 yields -15 and 2000 yields 1.
    if (len < 0 || len > static_cast<int64_t>(nEditUnitSize)) {
      LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFPCMHandler", "LoadNextSamples") << "Wrong Mxf Key length !! " << len);
      return -15;
    }
    const uint64_t valueLeft = left - header;
    if (valueLeft < static_cast<uint64_t>(len)) {
      LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFPCMHandler", "LoadNextSamples")
                                              << "Not enough EditUnit Audio data available !! [ " << valueLeft << " < "
                                              << len << " ] - WRONG Mxf Key ?");
      return 1;
    }
    const uint8_t* value = p + header;
    if (IsSoundElement(p) && track < m_nSoundTracks && m_nChannelsPerTrack > 0) {
      // A track of 5760 bytes with two channels of three bytes holds 5760 / 3 / 2 = 960 samples.
      // An incomplete rest is dropped.
      const int samples = static_cast<int>(len / m_nBytesPerSample / m_nChannelsPerTrack);
      // Checked before the first write, so a refused element leaves its channels untouched.
      if (m_nBuffered + samples > m_nCapacity) {
        LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFPCMHandler", "LoadNextSamples")
                                                << "Sound element of " << samples << " samples exceeds the channel buffer ("
                                                << m_nCapacity - m_nBuffered << " free)");
        return -17;
      }
      const int first = track * m_nChannelsPerTrack;
      for (int s = 0; s < samples; ++s) {
        for (int c = 0; c < m_nChannelsPerTrack; ++c) {
          const int ch = first + c;
          // The constructor limits the channels to 16. Those above are skipped, while the source
          // offset still counts them, which keeps the interleaving in step.
          if (ch >= m_nChannels) continue;
          m_channels[static_cast<size_t>(ch)][static_cast<size_t>(m_nBuffered + s)] =
              ReadSample(value + (static_cast<size_t>(s) * m_nChannelsPerTrack + c) * m_nBytesPerSample);
        }
      }
      // The count moves only after the last track, so all tracks of a unit start at the same
      // position. If the unit breaks off earlier, the next load overwrites the partial samples.
      if (++track == m_nSoundTracks) {
        m_nBuffered += samples;
        return 0;
      }
    }
    p = value + len;
    left = valueLeft - static_cast<uint64_t>(len);
  }
  return 2;
}

// Writes one block per channel, nBlockBytes apart: a 24-bit sample count followed by big-endian
// 24-bit samples. What has been written is then removed from the channel buffers.
int CFormatMXFHandler::CMXFPCMHandler::FillAudioField(uint8_t* pDestination, int nSamples, int nBlockBytes) {
  if (m_pOwner == nullptr || pDestination == nullptr) return -1;
  // Up to two missing samples are tolerated: 958 are enough for a field of 960, and the last one
  // is repeated to fill the gap.
  if (m_nBuffered < nSamples - 2) return -2;
  // Count and samples must fit the block: 960 samples take 3 + 2880 = 2883 bytes.
  if (nSamples < 0 || 3 + 3 * nSamples > nBlockBytes) return -1;
  // Zero in the owner's channel count means no limit. Blocks of channels beyond the result are not
  // written.
  const int channels = m_pOwner->m_nAudioChannels > 0 ? std::min(m_nChannels, m_pOwner->m_nAudioChannels) : m_nChannels;
  for (int c = 0; c < channels; ++c) {
    uint8_t* block = pDestination + static_cast<size_t>(c) * nBlockBytes;
    std::memset(block, 0, static_cast<size_t>(nBlockBytes));
    Put24(block, nSamples);
    const std::vector<int32_t>& buf = m_channels[static_cast<size_t>(c)];
    for (int j = 0; j < nSamples; ++j) {
      const int32_t v = j < m_nBuffered ? buf[static_cast<size_t>(j)] : (m_nBuffered > 0 ? buf[static_cast<size_t>(m_nBuffered - 1)] : 0);
      Put24(block + 3 + 3 * j, v);
    }
  }
  if (m_nBuffered > nSamples) {
    // The rest moves to the front in all channels, including those not written, because they share
    // one count. A forward copy is correct here, as the target lies before the source.
    for (auto& buf : m_channels) std::copy(buf.begin() + nSamples, buf.begin() + m_nBuffered, buf.begin());
    m_nBuffered -= nSamples;
  } else {
    m_nBuffered = 0;
  }
  return 0;
}

// ------------------------------------------------------------------ AES3

CFormatMXFHandler::CMXFAES3Handler::CMXFAES3Handler(CFormatMXFHandler* pOwner, int nChannels, int nQuantizationBits)
    : CMXFAudioHandler(pOwner),
      m_nBytesPerSample(nQuantizationBits / 8 >= 3 ? 3 : 2),
      m_nChannels(std::clamp(nChannels, 0, 8)),
      m_buffer(kBufferBytes, 0) {}

// Audio sits in bits 4 to 27 of a little-endian 32-bit word, and 16-bit sound uses the upper 16 of
// those. The word 0x08000000 gives 0x800000 or 0x8000, and both come out as -8388608.
int32_t CFormatMXFHandler::CMXFAES3Handler::ReadSample(const uint8_t* p) const {
  const uint32_t v = Le32(p);
  if (m_nBytesPerSample == 3) {
    const int32_t s = static_cast<int32_t>((v >> 4) & 0xFFFFFF);
    return (s & 0x800000) ? s - 0x1000000 : s;
  }
  return static_cast<int32_t>(static_cast<int16_t>((v >> 12) & 0xFFFF)) * 256;
}

// Appends the first sound element of the edit unit in its packed form and stops there; ReadSample
// unpacks it later. An unknown key or bad length simply ends the search with 2, while a truncated
// item gives 1.
int CFormatMXFHandler::CMXFAES3Handler::LoadNextSamples(const uint8_t* pEditUnit, uint32_t nEditUnitSize) {
  if (m_pOwner == nullptr || pEditUnit == nullptr) return -1;
  if (nEditUnitSize == 0) return 2;
  const uint8_t* p = pEditUnit;
  uint64_t left = nEditUnitSize;
  while (left > 16) {
    if (!HasSmptePrefix(p)) return 2;
    uint32_t header = 0;
    const int64_t len = ItemLength(p, left, header);
    if (len < 0 || len > static_cast<int64_t>(nEditUnitSize)) return 2;
    const uint64_t valueLeft = left - header;
    const uint8_t* value = p + header;
    if (IsSoundElement(p)) {
      // The value opens with a four-byte header, which has to be present before the count is read.
      if (valueLeft < static_cast<uint64_t>(len) || len < 4) return 1;
      const uint32_t bytes = static_cast<uint32_t>(len - 4);
      // The sample count is little-endian in bytes 1 and 2: 80 07 means 1920 sample frames, which
      // at 32 bytes each fill 61440 bytes.
      const uint32_t frames = static_cast<uint32_t>(value[1] | (value[2] << 8));
      // The element is refused as a whole; sound buffered earlier stays usable.
      if (m_nBufferedBytes + bytes > kBufferBytes) {
        LOG4CXX_ERROR(FormatHelperLogger(), ESS_LOC("CMXFAES3Handler", "LoadNextSamples")
                                                << "Sound element of " << bytes << " bytes exceeds the sound buffer ("
                                                << kBufferBytes - m_nBufferedBytes << " free)");
        return -17;
      }
      std::memcpy(m_buffer.data() + m_nBufferedBytes, value + 4, bytes);
      m_nBufferedBytes += bytes;
      // The declared count never reaches past the bytes there are.
      m_nBuffered = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(m_nBuffered) + frames, m_nBufferedBytes / 32));
      return 0;
    }
    if (valueLeft < static_cast<uint64_t>(len)) return 1;
    if (valueLeft == static_cast<uint64_t>(len)) return 2;
    p = value + len;
    left = valueLeft - static_cast<uint64_t>(len);
  }
  return 2;
}

// Produces the same block layout as the PCM handler, but from interleaved sample frames of eight
// 4-byte slots, taking channel c from slot c.
int CFormatMXFHandler::CMXFAES3Handler::FillAudioField(uint8_t* pDestination, int nSamples, int nBlockBytes) {
  if (m_pOwner == nullptr || pDestination == nullptr) return -1;
  if (m_nBuffered < nSamples - 2) return -2;
  if (nSamples < 0 || 3 + 3 * nSamples > nBlockBytes) return -1;
  const int channels = m_pOwner->m_nAudioChannels > 0 ? std::min(m_nChannels, m_pOwner->m_nAudioChannels) : m_nChannels;
  for (int c = 0; c < channels; ++c) {
    uint8_t* block = pDestination + static_cast<size_t>(c) * nBlockBytes;
    std::memset(block, 0, static_cast<size_t>(nBlockBytes));
    // Counts and silence are written before any sample, so the blocks are complete even if the
    // buffer turns out to be empty.
    Put24(block, nSamples);
  }
  int frame = 0;
  for (int j = 0; j < nSamples; ++j) {
    if (frame >= m_nBuffered) {
      // One or two short: the last sample frames are taken again.
      frame = std::max(0, m_nBuffered - (nSamples - j));
      if (m_nBuffered == 0) break;
    }
    const uint8_t* sf = m_buffer.data() + static_cast<size_t>(frame) * 32;
    for (int c = 0; c < channels; ++c) Put24(pDestination + static_cast<size_t>(c) * nBlockBytes + 3 + 3 * j, ReadSample(sf + 4 * c));
    ++frame;
  }
  // Repeated frames are not counted as used. Since m_nBuffered never exceeds the buffered bytes
  // divided by 32, the subtraction below cannot go negative.
  const int used = std::min(nSamples, m_nBuffered);
  const uint32_t usedBytes = static_cast<uint32_t>(used) * 32;
  std::memmove(m_buffer.data(), m_buffer.data() + usedBytes, m_nBufferedBytes - usedBytes);
  m_nBufferedBytes -= usedBytes;
  m_nBuffered -= used;
  return 0;
}

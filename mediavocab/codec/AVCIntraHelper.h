#pragma once

// AVC-Intra frames between the standard layout (AUD, SPS, PPS, SEI units,
// slices) and the servers' layout (the slices only), and the table of the
// 22 AVC-Intra modes.

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/TimeCode.h"
#include "zok/core/params/video_parameters.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kAVCIntraUnknownMode = 22;

struct AVCIntraModeRow {
  qvn::media::OvxVideoCodec formatCode;
  int h264Codec;
  std::uint32_t codedWidth, codedHeight, width, height;
  int videoSystem;
  int scanMode;
  int slices;
  std::uint32_t head, sei1, sei2, filler, sliceData, total;
  std::array<int, 10> idrBitOffsets;
};

// Throws std::runtime_error("Invalid AVC-Intra mode") above 21.
const AVCIntraModeRow& AVCIntraMode(int mode);
bool IsAVCIntraModeValid(int mode);
bool IsAVCIntraProgressive(int mode);
int GetAVCIntraBitRateMbps(int mode);
qvn::media::OvxVideoCodec GetAVCIntraFormatCode(int mode);
std::uint32_t GetAVCIntraFrameSize(int mode);
std::shared_ptr<zok::IVideoParameters> MakeAVCIntraVideoParameters(int mode);
int AVCIntraModeFromParameters(const std::shared_ptr<const zok::IVideoParameters>& parameters);
int DetectAVCIntraMode(const std::uint8_t* frame, std::uint32_t size);

// The idr_pic_id code of each slice of a frame of MODE (at most 10).
std::vector<int> ReadIdrPicIdCodes(int mode, const std::uint8_t* frame, std::uint32_t size);

// The 1073-byte head and SEI template of a mode, or null when none is known.
const std::uint8_t* AVCIntraTemplate(int mode);
inline constexpr std::uint32_t kAVCIntraTemplateSize = 1073;

class CVrkAVCIntraHelper {
 public:
  enum Options : int { kNoHead = 1, kNoSei = 2, kNoPadding = 4 };

  virtual int GetVideoCodecFamily() const { return 10; }
  virtual ~CVrkAVCIntraHelper() = default;

  void SetTimeCode(const CTimeCode& tc) { m_timecode = tc; }
  // The standard frame (or the parts OPTIONS leave) for SRC: a pointer into
  // SRC when it already has that form, else built in WORKBUFFER. A slice-only
  // source of a mode without a template fails.
  bool BuildFrameHeader(int mode, const std::uint8_t* src, std::uint32_t size, const std::uint8_t*& out,
                        std::uint32_t& outSize, std::vector<std::uint8_t>* workBuffer, int options);
  bool BuildFrameHeaderForWriter(int mode, const std::uint8_t* src, std::uint32_t size, const std::uint8_t*& out,
                                 std::uint32_t& outSize, std::vector<std::uint8_t>* workBuffer, int options) {
    return BuildFrameHeader(mode, src, size, out, outSize, workBuffer, options);
  }
  // The slice data of a standard frame, inside it, without trailing zeros.
  bool ExtractSlices(const std::uint8_t* src, std::uint32_t size, const std::uint8_t*& out, std::uint32_t& outSize) {
    return BuildFrameHeader(kAVCIntraUnknownMode, src, size, out, outSize, nullptr, 7);
  }
  std::uint8_t LastIdrCode() const { return m_lastCode; }
  const CTimeCode& TimeCode() const { return m_timecode; }

 private:
  std::uint8_t m_lastCode = 0;
  CTimeCode m_timecode;
};

#pragma once

// What the codec-kit encoders (MPEG-2, MPEG-4, VC-1) share besides the
// encoder base: the rate of a video system, the master-file report and the
// writer keys of their configurations.

#include <cstdint>
#include <string>
#include <vector>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

namespace VrkEncoder {

struct FrameRate {
  int num, den;
};
// 1 23.976, 2 24, 3 25, 4 and 5 29.97, 6 50, 7 and 8 59.94 frames/s; 25 for
// anything else.
FrameRate FrameRateOfSystem(int videoSystem);

// "Master file: " and the path (passwords masked) to the handler.
void ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler);

// The keys VrkWriter (0 off, exactly 1 on), VrkBufferSz (hexadecimal when the
// second character is "x", stored when above 0) and AsyncWriter (1 or 0),
// matched on the whole name without regard to case; false for another tag.
bool ParseWriterTag(const CXMLEncoderConfig::XmlTag& tag, bool& vrkWriter, int& bufferSize, int& asyncWriter);

// Channels first .. first + count - 1 of a frame's audio (`have` channels,
// a missing one silent) as interleaved signed 16-bit samples (saturated)
// into out, which grows when it is short.
void InterleaveInt16(float* const* channels, int have, int first, int count, int samples, std::vector<std::int16_t>& out);

// A configuration name equal to want, without regard to case.
bool NameIs(const std::string& name, const char* want);

// The audio bit rates (kbit/s) of the MPEG-4 and VC-1 encoders' rate index.
inline constexpr long kAudioRatesKbps[32] = {0,   6,   7,   8,   10,  12,  14,  16,  20,  24,  28,
                                             32,  40,  48,  56,  64,  80,  96,  112, 128, 160, 192,
                                             224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
// The index of the entry nearest to rate (bit/s) between two neighbours, the
// upper one from their midpoint on; fallback for no rate or one above the table.
int NearestAudioRateIndex(long rate, int fallback);

}  // namespace VrkEncoder

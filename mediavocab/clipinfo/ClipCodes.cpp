#include "mediavocab/clipinfo/ClipCodes.h"

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

namespace qvn::clipinfo {

int32_t GetVideoCodecCode(const VrkMXFInfoEx& r) {
  const bool hd = r.IsHD();
  switch (r.m_nVideoCodec) {
    case 1: return hd ? 6 : r.m_nLowResolution != 0 ? 7 : 1;
    case 2: return 5;
    case 3: return hd ? 12 : 11;
    case 4:
      if (hd) return 16;
      return r.m_nVideoBitrate == 30 ? 2 : r.m_nVideoBitrate == 40 ? 3 : 4;
    case 5: return r.m_nDnxHdKind == 1 ? 8 : r.m_nDnxHdKind == 2 ? 9 : r.m_nDnxHdKind == 3 ? 10 : 5;
    case 6: return r.m_nProResKind == 1 ? 14 : r.m_nProResKind == 2 ? 15 : 17;
    case 7: case 8: return 23;
    case 9: return 22;
    case 10: case 11: return 30;
    case 12: case 13: return 29;
    case 14: return 7;
    case 15: case 16: return 34;
    case 17: case 18: return 33;
    default: return r.m_nVideoCodec;
  }
}

std::string GetCodecFamilyName(int32_t t) {
  switch (t) {
    case 1: return "MJPEG";
    case 2: return "HD MJPEG Vrk";
    case 3: return "MPEG2 Intra Progressive";
    case 4: return "MPEG2 Intra Interlaced / IMX";
    case 5: return "Avid DNxHD";
    case 6: return "Apple ProRes";
    case 7: return "DVCPRO HD Progressive";
    case 8: return "DVCPRO HD Interlaced";
    case 10: return "AVC-Intra 100 Progressive";
    case 11: return "AVC-Intra 100 Interlaced";
    case 12: return "AVC-Intra 50 Progressive";
    case 13: return "AVC-Intra 50 Interlaced";
    case 15: return "XAVC-Intra 100 Progressive";
    case 16: return "XAVC-Intra 100 Interlaced";
    case 17: return "XAVC-Intra 50 Progressive";
    case 18: return "XAVC-Intra 50 Interlaced";
    case 51: return "MPEG-2";
    case 201: return "Unknown";
    default: break;
  }
  RecordCodec c;
  c.type = t;
  return GetCodecDisplayName(c, 0, 0);
}

int FillCodecTypeList(std::vector<int32_t>& list) {
  list = {2,  1,  5,  6,  3,  4,  9,  8,   7,   11,  10,  13,  12,  16,  15,  18,  17,  20,  21, 31,
          32, 50, 51, 52, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115};
  return 0;
}

void SetVideoCodecFromCode(VrkMXFInfoEx& r, int32_t code) {
  r.m_nLowResolution = 0;
  const bool p = r.m_nProgressive != 0;
  switch (code) {
    case 1: r.m_nVideoCodec = 1; break;
    case 2: r.m_nVideoCodec = 4; r.m_nVideoBitrate = 30; break;
    case 3: r.m_nVideoCodec = 4; r.m_nVideoBitrate = 40; break;
    case 4: r.m_nVideoCodec = 4; r.m_nVideoBitrate = 50; break;
    case 5: case 13: r.m_nVideoCodec = 2; r.m_nAspectRatio = 3; break;
    case 6: r.m_nVideoCodec = 1; r.m_nAspectRatio = 3; break;
    case 7: r.m_nVideoCodec = 1; r.m_nLowResolution = 1; break;
    case 8: case 9: case 10: r.m_nVideoCodec = 5; r.m_nDnxHdKind = code - 7; r.m_nAspectRatio = 3; break;
    case 11: r.m_nVideoCodec = 3; break;
    case 12: r.m_nVideoCodec = 3; r.m_nAspectRatio = 3; break;
    case 14: case 15: r.m_nVideoCodec = 6; r.m_nProResKind = code - 13; r.m_nAspectRatio = 3; break;
    case 16: r.m_nVideoCodec = 4; r.m_nAspectRatio = 3; break;
    case 17: r.m_nVideoCodec = 6; r.m_nProResKind = 3; r.m_nAspectRatio = 3; break;
    case 22: r.m_nVideoCodec = 9; break;
    case 23: r.m_nVideoCodec = p ? 7 : 8; r.m_nAspectRatio = 3; r.m_nVideoBitrate = 100; break;
    case 29: r.m_nVideoCodec = p ? 12 : 13; r.m_nAspectRatio = 3; r.m_nVideoBitrate = 54; break;
    case 30: {
      r.m_nVideoCodec = p ? 10 : 11;
      r.m_nAspectRatio = 3;
      const int s = r.m_nVideoSystem;
      r.m_nVideoBitrate = (s == 4 || s == 5 || s == 7 || s == 8) ? 111 : 112;
      break;
    }
    case 31: r.m_nVideoCodec = 31; r.m_nAspectRatio = 3; r.m_nVideoBitrate = 50; break;
    case 103: r.m_nVideoCodec = 103; break;
    default: break;
  }
}

int32_t MediaFileTypeToFormatCode(int32_t t) {
  switch (t) {
    case 1: return 50;
    case 2: case 3: return 16;
    case 4: case 5: return 15;
    case 6: case 7: case 8: return 17;
    case 11: case 31: case 35: case 39: case 43: case 49: case 50: case 51: case 63: return 1;
    case 12: case 18: case 20: case 29: case 69: case 70: return 2;
    case 13: case 14: case 15: case 19: return 14;
    case 16: return 12;
    case 21: case 27: case 28: case 47: case 60: case 61: case 65: case 67: case 68: case 75: return 11;
    case 22: case 23: case 32: return 10;
    case 24: case 25: case 26: case 30: case 33: case 36: case 42: case 59: case 62: case 64: case 74: return 3;
    case 37: case 38: return 6;
    case 41: case 44: return 100;
    case 45: case 46: return 9;
    case 52: case 53: case 54: case 55: case 56: case 66: return 4;
    case 57: case 76: return 18;
    case 71: return 1001;
    case 72: return 1003;
    case 73: return 1002;
    default: return 99;
  }
}

int32_t VideoDataTypeToCodecType(int32_t t) {
  switch (t) {
    case 1: case 2: case 21: return 1;
    case 3: return 20;
    case 4: return 21;
    case 5: return 9;
    case 6: case 7: case 8: return 4;
    case 9: return 2;
    case 10: return 8;
    case 11: return 7;
    case 12: return 104;
    case 13: return 31;
    case 14: case 15: case 27: return 5;
    case 16: case 17: case 18: return 51;
    case 19: case 20: case 26: return 6;
    case 22: case 23: return 11;
    case 24: return 50;
    case 28: return 103;
    case 30: case 31: return 13;
    case 41: return 115;
    default: return t >= 32 && t <= 40 ? 105 + (t - 32) : 0;
  }
}

const char* AudioCodecToString(int32_t c) {
  switch (c) {
    case 2: return "Dolby-E";
    case 3: return "MPEG";
    case 4: return "AAC";
    case 5: return "MP3";
    case 6: return "WMA";
    default: return "PCM";
  }
}

}  // namespace qvn::clipinfo

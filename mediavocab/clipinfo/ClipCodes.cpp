#include "mediavocab/clipinfo/ClipCodes.h"

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

namespace qvn::clipinfo {

int32_t GetVideoCodecCode(const VrkMXFInfoEx& r) {
  using qvn::media::OvxVideoCodec;
  const bool hd = r.IsHD();
  switch (r.m_nVideoCodec) {
    case OvxVideoCodec::kMjpeg: return hd ? 6 : r.m_nLowResolution != 0 ? 7 : 1;
    case OvxVideoCodec::kMjpegHd: return 5;
    case OvxVideoCodec::kMpeg2Intra: return hd ? 12 : 11;
    case OvxVideoCodec::kImx:
      if (hd) return 16;
      return r.m_nVideoBitrate == 30 ? 2 : r.m_nVideoBitrate == 40 ? 3 : 4;
    case OvxVideoCodec::kDnxhd: return r.m_nDnxHdKind == 1 ? 8 : r.m_nDnxHdKind == 2 ? 9 : r.m_nDnxHdKind == 3 ? 10 : 5;
    case OvxVideoCodec::kProRes: return r.m_nProResKind == 1 ? 14 : r.m_nProResKind == 2 ? 15 : 17;
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: return 23;
    case OvxVideoCodec::kDvcPro50: return 22;
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: return 30;
    case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I: return 29;
    case OvxVideoCodec::kMjpegLowRes: return 7;
    case OvxVideoCodec::kXavcIntra100A: case OvxVideoCodec::kXavcIntra100B: return 34;
    case OvxVideoCodec::kXavcIntra50A: case OvxVideoCodec::kXavcIntra50B: return 33;
    default: return qvn::media::Code(r.m_nVideoCodec);
  }
}

std::string GetCodecFamilyName(qvn::media::OvxVideoCodec t) {
  using C = qvn::media::OvxVideoCodec;
  switch (t) {
    case C::kMjpeg: return "MJPEG";
    case C::kMjpegHd: return "HD MJPEG Vrk";
    case C::kMpeg2Intra: return "MPEG2 Intra Progressive";
    case C::kImx: return "MPEG2 Intra Interlaced / IMX";
    case C::kDnxhd: return "Avid DNxHD";
    case C::kProRes: return "Apple ProRes";
    case C::kDvcProHdP: return "DVCPRO HD Progressive";
    case C::kDvcProHdI: return "DVCPRO HD Interlaced";
    case C::kAvcIntra100P: return "AVC-Intra 100 Progressive";
    case C::kAvcIntra100I: return "AVC-Intra 100 Interlaced";
    case C::kAvcIntra50P: return "AVC-Intra 50 Progressive";
    case C::kAvcIntra50I: return "AVC-Intra 50 Interlaced";
    case C::kXavcIntra100A: return "XAVC-Intra 100 Progressive";
    case C::kXavcIntra100B: return "XAVC-Intra 100 Interlaced";
    case C::kXavcIntra50A: return "XAVC-Intra 50 Progressive";
    case C::kXavcIntra50B: return "XAVC-Intra 50 Interlaced";
    case C::kSdMpeg2: return "MPEG-2";
    case C::kUnknown: return "Unknown";
    default: break;
  }
  RecordCodec c;
  c.type = t;
  return GetCodecDisplayName(c, 0, 0);
}

int FillCodecTypeList(std::vector<qvn::media::OvxVideoCodec>& list) {
  using C = qvn::media::OvxVideoCodec;
  list = {C::kMjpegHd, C::kMjpeg, C::kDnxhd, C::kProRes,
          C::kMpeg2Intra, C::kImx, C::kDvcPro50, C::kDvcProHdI,
          C::kDvcProHdP, C::kAvcIntra100I, C::kAvcIntra100P, C::kAvcIntra50I,
          C::kAvcIntra50P, C::kXavcIntra100B, C::kXavcIntra100A, C::kXavcIntra50B,
          C::kXavcIntra50A, C::kDv, C::kDvcPro, C::kXdcamHd,
          C::kXdcamEx, C::kMpeg1, C::kSdMpeg2, C::kHdMpeg2,
          C::kWindowsMedia, C::kXdcamProxy, C::kP2Proxy, C::kH264,
          C::kMpeg4, C::kBitmapPicture, C::kJpegPicture, C::kTgaPicture,
          C::kTgaAlphaPicture, C::kTiffPicture, C::kTiffAlphaPicture, C::kPngPicture,
          C::kPngAlphaPicture, C::kKeyMix, C::kProRes422Proxy};
  return 0;
}

void SetVideoCodecFromCode(VrkMXFInfoEx& r, int32_t code) {
  using C = qvn::media::OvxVideoCodec;
  r.m_nLowResolution = 0;
  const bool p = r.m_nProgressive != 0;
  switch (code) {
    case 1: r.m_nVideoCodec = C::kMjpeg; break;
    case 2: r.m_nVideoCodec = C::kImx; r.m_nVideoBitrate = 30; break;
    case 3: r.m_nVideoCodec = C::kImx; r.m_nVideoBitrate = 40; break;
    case 4: r.m_nVideoCodec = C::kImx; r.m_nVideoBitrate = 50; break;
    case 5: case 13: r.m_nVideoCodec = C::kMjpegHd; r.m_nAspectRatio = 3; break;
    case 6: r.m_nVideoCodec = C::kMjpeg; r.m_nAspectRatio = 3; break;
    case 7: r.m_nVideoCodec = C::kMjpeg; r.m_nLowResolution = 1; break;
    case 8: case 9: case 10: r.m_nVideoCodec = C::kDnxhd; r.m_nDnxHdKind = code - 7; r.m_nAspectRatio = 3; break;
    case 11: r.m_nVideoCodec = C::kMpeg2Intra; break;
    case 12: r.m_nVideoCodec = C::kMpeg2Intra; r.m_nAspectRatio = 3; break;
    case 14: case 15: r.m_nVideoCodec = C::kProRes; r.m_nProResKind = code - 13; r.m_nAspectRatio = 3; break;
    case 16: r.m_nVideoCodec = C::kImx; r.m_nAspectRatio = 3; break;
    case 17: r.m_nVideoCodec = C::kProRes; r.m_nProResKind = 3; r.m_nAspectRatio = 3; break;
    case 22: r.m_nVideoCodec = C::kDvcPro50; break;
    case 23: r.m_nVideoCodec = p ? C::kDvcProHdP : C::kDvcProHdI; r.m_nAspectRatio = 3; r.m_nVideoBitrate = 100; break;
    case 29:
      r.m_nVideoCodec = p ? C::kAvcIntra50P : C::kAvcIntra50I;
      r.m_nAspectRatio = 3;
      r.m_nVideoBitrate = 54;
      break;
    case 30: {
      r.m_nVideoCodec = p ? C::kAvcIntra100P : C::kAvcIntra100I;
      r.m_nAspectRatio = 3;
      const int s = r.m_nVideoSystem;
      r.m_nVideoBitrate = (s == 4 || s == 5 || s == 7 || s == 8) ? 111 : 112;
      break;
    }
    case 31: r.m_nVideoCodec = C::kXdcamHd; r.m_nAspectRatio = 3; r.m_nVideoBitrate = 50; break;
    case 103: r.m_nVideoCodec = C::kH264; break;
    default: break;
  }
}

int32_t MediaFileTypeToFormatCode(qvn::media::MediaFile t) {
  using qvn::media::MediaFile;
  switch (t) {
    case MediaFile::kWave: return 50;
    case MediaFile::kTs: case MediaFile::kTs204: return 16;
    case MediaFile::kPsMpeg1: case MediaFile::kPsMpeg2: return 15;
    case MediaFile::kEsVideo: case MediaFile::kEsAudio: case MediaFile::kEsAc3: return 17;
    case MediaFile::kMjpeg:
    case MediaFile::kVrkImx:
    case MediaFile::kVrkDnxhd:
    case MediaFile::kVrkMpegField:
    case MediaFile::kVrkProRes:
    case MediaFile::kVrkMultiStream:
    case MediaFile::kVrkMpegHd:
    case MediaFile::kVrkDvcPro:
    case MediaFile::kVrkAvcIntra: return 1;
    case MediaFile::kImx:
    case MediaFile::kImxProxy:
    case MediaFile::kSonyDv:
    case MediaFile::kHdXdcam:
    case MediaFile::kXdcamSxs:
    case MediaFile::kLowLatency: return 2;
    case MediaFile::kP2: case MediaFile::kP2Video: case MediaFile::kP2Audio: case MediaFile::kP2Proxy: return 14;
    case MediaFile::kRawDv: return 12;
    case MediaFile::kMxfDvFrame:
    case MediaFile::kMxfMpegEs:
    case MediaFile::kMxfMpegAudioEs:
    case MediaFile::kOp1aDvcProHd:
    case MediaFile::kMxfOp1aDvcPro:
    case MediaFile::kMxfOp1aDnxhd:
    case MediaFile::kOp1aAvcIntra:
    case MediaFile::kMxfOp1aMpeg4:
    case MediaFile::kMxfOp1aImx:
    case MediaFile::kOp1aXavcIntra: return 11;
    case MediaFile::kAviUnknown: case MediaFile::kAviDv: case MediaFile::kAviImx: return 10;
    case MediaFile::kQtUnknown:
    case MediaFile::kQtDv:
    case MediaFile::kQtJpg:
    case MediaFile::kQtImx:
    case MediaFile::kQtDvHd:
    case MediaFile::kQtDnxhd:
    case MediaFile::kQtProRes:
    case MediaFile::kQtGraphical:
    case MediaFile::kQtH264:
    case MediaFile::kQtAvcIntra:
    case MediaFile::kQtHdv: return 3;
    case MediaFile::kOvxLink: case MediaFile::kOvxXmlLink: return 6;
    case MediaFile::kOvxFtp: case MediaFile::kOvxFtpLink: return 100;
    case MediaFile::kOpAtom: case MediaFile::kOpAtomAudio: return 9;
    case MediaFile::kQtRefDv:
    case MediaFile::kQtRefImx:
    case MediaFile::kQtRefDvHd:
    case MediaFile::kQtRefDnxhd:
    case MediaFile::kQtRefProRes:
    case MediaFile::kQtRefAvcIntra: return 4;
    case MediaFile::kHdXdcamEx: case MediaFile::kMp4: return 18;
    case MediaFile::kPicture: return 1001;
    case MediaFile::kKeyMix: return 1003;
    case MediaFile::kCg: return 1002;
    default: return 99;
  }
}

int32_t VideoDataTypeToCodecType(qvn::media::VideoDataType t) {
  using qvn::media::VideoDataType;
  switch (t) {
    case VideoDataType::kMjpeg: case VideoDataType::kMjpegFrame: case VideoDataType::kMjpegLowRes: return 1;
    case VideoDataType::kDv25: return 20;
    case VideoDataType::kDvcPro25: return 21;
    case VideoDataType::kDvcPro50: return 9;
    case VideoDataType::kImx30: case VideoDataType::kImx40: case VideoDataType::kImx50: return 4;
    case VideoDataType::kMjpeg4: return 2;
    case VideoDataType::kDvcPro100: return 8;
    case VideoDataType::kDvcPro720p: return 7;
    case VideoDataType::kMp4Art: return 104;
    case VideoDataType::kHdv: return 31;
    case VideoDataType::kDnxhd: case VideoDataType::kDnxhdHigh: case VideoDataType::kDnxhd10: return 5;
    case VideoDataType::kMpeg2: case VideoDataType::kMpegField: case VideoDataType::kMpegFrame: return 51;
    case VideoDataType::kProRes: case VideoDataType::kProResHigh: case VideoDataType::kProResLt: return 6;
    case VideoDataType::kAvcIntra100_720p: case VideoDataType::kAvcIntra100: return 11;
    case VideoDataType::kMpeg1: return 50;
    case VideoDataType::kH264: return 103;
    case VideoDataType::kAvcIntra50_720p: case VideoDataType::kAvcIntra50_1080i: return 13;
    case VideoDataType::kProResProxy: return 115;
    default:
      // The still pictures, in the order of their record codec types.
      return t >= VideoDataType::kBmpPicture && t <= VideoDataType::kRawSd
                 ? 105 + (qvn::media::Code(t) - qvn::media::Code(VideoDataType::kBmpPicture))
                 : 0;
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

#include "vrkdatareader/base/MediaFileTypes.h"

#include <utility>
#include <vector>

namespace {

using NameTable = std::vector<std::pair<int32_t, std::string>>;

const NameTable& MediaFileTypeNames() {
  static const NameTable table = {
      {0, "Unknown_File"}, {1, "WAVE_File"}, {2, "TS_File"}, {3, "TS204_File"}, {4, "PSMPEG1_File"},
      {5, "PSMPEG2_File"}, {6, "ESVideo_File"}, {7, "ESAudio_File"}, {8, "ESAC3_File"}, {9, "PESVideo_File"},
      {10, "PESAudio_File"}, {11, "MJPEG_File"}, {12, "IMX_File"}, {13, "P2_File"}, {14, "P2Video_File"},
      {15, "P2Audio_File"}, {16, "RawDV_File"}, {17, "SDI_File"}, {18, "IMXProxy_File"}, {19, "P2Proxy_File"},
      {20, "SonyDV_File"}, {21, "MXFDVFrame_File"}, {22, "AVIUnknown_File"}, {23, "AVIDV_File"},
      {24, "QTUnknown_File"}, {25, "QTDV_File"}, {26, "QTJPG_File"}, {27, "MXFMPEGES_File"},
      {28, "MXFMPEGAudioES_File"}, {29, "HDXDCAM_File"}, {30, "QTIMX_File"}, {31, "VrkIMX_File"},
      {32, "AVIIMX_File"}, {33, "QTDVHD_File"}, {34, "DNxHDVideo_File"}, {35, "VrkDNxHD_File"},
      {36, "QTDNxHD_File"}, {37, "Ovx_Link"}, {38, "Ovx_XmlLink"}, {39, "VrkMPEGfield_File"},
      {40, "AVIMatroxHD_File"}, {41, "Ovx_Ftp"}, {42, "QTProRes_File"}, {43, "VrkProRes_File"},
      {44, "Ovx_FtpLink"}, {45, "OPAtom_File"}, {46, "OPAtomAudio_File"}, {47, "OP1ADVCPHD_File"},
      {48, "AAF_File"}, {49, "Vrk_MultiStream"}, {50, "VrkMPEGHD_File"}, {51, "VrkDVCPRO_File"},
      {52, "QTREFDV_File"}, {53, "QTREFIMX_File"}, {54, "QTREFDVHD_File"}, {55, "QTREFDNxHD_File"},
      {56, "QTREFProRes_File"}, {57, "HDXDCAMEX_File"}, {58, "RawIMX_File"}, {59, "QuickTime Graphical File"},
      {60, "MXF OP1A DVCPro File"}, {61, "MXF OP1A DNxHD File"}, {62, "QT H264 File"}, {63, "Vrk AVC-I File"},
      {64, "QT AVC-I File"}, {65, "OP1A AVC-I File"}, {66, "QTREF AVC-I File"}, {67, "MXF Op1a MPEG4 File"},
      {68, "MXF Op1a IMX File"}, {69, "Sony XDCam SxS File"}, {70, "Omneon Low Latency File"},
      {71, "Picture File"}, {72, "KM File"}, {73, "CG File"}, {74, "QT HDV File"}, {75, "OP1A XAVC-I File"},
      {76, "Mp4 File"},
  };
  return table;
}

// Stored with "TGA Video" (29) between 25 and 26: lookups go by code.
const NameTable& VideoDataTypeNames() {
  static const NameTable table = {
      {0, "Unknown_Video"}, {1, "Mjpeg_Video"}, {2, "MjpegFrame_Video"}, {3, "DV25_Video"},
      {4, "DVCPro25_Video"}, {5, "DVCPro50_Video"}, {6, "IMX30_Video"}, {7, "IMX40_Video"},
      {8, "IMX50_Video"}, {9, "Mjpeg4_Video"}, {10, "DVCPro100_Video"}, {11, "DVCPro720P_Video"},
      {12, "MP4ART_Video"}, {13, "HDV_Video"}, {14, "DNxHD_Video"}, {15, "DNxHDHigh_Video"},
      {16, "MPEG2_Video"}, {17, "MPEGField_Video"}, {18, "MPEGFrame_Video"}, {19, "ProRes_Video"},
      {20, "ProResHigh_Video"}, {21, "MjpegLowRes_Video"}, {22, "AVC_I_100_720P_Video"}, {23, "AVC_I_100"},
      {24, "MPEG1_Video"}, {25, "RLE Graphical"}, {29, "TGA Video"}, {26, "ProRes LT Video"},
      {27, "DNxHD 10 bits Video (185/220 Mbps)"}, {28, "H264/AVC/MPEG4-10 Video"},
      {30, "AVC_I_50_720P_Video"}, {31, "AVC_I_50_1080i_Video"}, {32, "Bmp"}, {33, "Jpeg"}, {34, "TGA"},
      {35, "TGA_Alpha"}, {36, "TIFF"}, {37, "TIFF_Alpha"}, {38, "PNG"}, {39, "PNG_Alpha"}, {40, "Raw SD"},
      {41, "ProRes Proxy Video"}, {42, "Sony XAVC-Intra class 50"}, {43, "Sony XAVC-Intra class 100"},
  };
  return table;
}

std::string Lookup(const NameTable& table, int32_t code) {
  for (const auto& [c, name] : table) {
    if (c == code) return name;
  }
  return {};
}

}  // namespace

bool VrkDataReader::IsDVVideoDataType(_VideoDataType code) { return code >= 3 && code <= 5; }

bool VrkDataReader::IsIntraVideoDataType(_VideoDataType code) {
  return (code >= 1 && code <= 11) || code == 14 || code == 15 || (code >= 17 && code <= 21) ||
         (code >= 23 && code <= 27) || code == 29 || (code >= 31 && code <= 41);
}

std::string VrkDataReader::GetVideoDataTypeName(_VideoDataType code) { return Lookup(VideoDataTypeNames(), code); }

std::string GetMediaFileTypeName(MediaFileType code) { return Lookup(MediaFileTypeNames(), code); }

int32_t GetAvcIntraFormatIndex(VrkDataReader::_VideoDataType type, int32_t resolution, VrkTbx::VideoSystem system) {
  const bool hd1080 = resolution == 4;
  auto pick = [&](int s3, int s4, int s6_1080, int s6_720, int s7_1080, int s7_720) {
    switch (system) {
      case VrkTbx::VS_PAL: return s3;
      case VrkTbx::VS_NTSC_DROP: return s4;
      case VrkTbx::VS_FIELD_PAL: return hd1080 ? s6_1080 : s6_720;
      case VrkTbx::VS_FIELD_NTSC_DROP: return hd1080 ? s7_1080 : s7_720;
      default: return 22;
    }
  };
  switch (type) {
    case 23: return pick(10, 11, 14, 8, 15, 9);
    case 31: return pick(2, 3, 6, 0, 7, 1);
    case 42: return pick(16, 17, 22, 22, 22, 22);
    case 43: return pick(18, 19, 22, 22, 22, 22);
    default: return 22;
  }
}

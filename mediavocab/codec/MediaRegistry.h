#pragma once

// The registry of media components: for each code of each numbering in
// MediaCodes.h its name, codec family and the plug-ins that read it, and the
// encoder plug-ins with what a profile naming them implies. Static data; every
// table of plug-in names reads from here.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/params/video_parameters.h"

namespace qvn::media {

using Family = zok::VCodecFamily;

// Source plug-ins by their bare names (the EDL names them with ".dll").
inline constexpr const char* kMjpegSource = "vsrc_mjpeg";
inline constexpr const char* kImxSource = "vsrc_imx";
inline constexpr const char* kDnxhdSource = "vsrc_dnxhd";
inline constexpr const char* kProResSource = "vsrc_prores";
inline constexpr const char* kEdlDvSource = "vdv";  // vsrc_dv under the name EDL clips of DV give it
inline constexpr const char* kDvSource = "vsrc_dv";
inline constexpr const char* kXdcamHdSource = "vsrc_xdcamhd";
inline constexpr const char* kMpegSource = "vsrc_mpeg";
inline constexpr const char* kMp4Source = "vsrc_mp4";
inline constexpr const char* kH264Source = "vsrc_h264";
inline constexpr const char* kBitmapSource = "vsrc_bitmap";
inline constexpr const char* kKeyBlendSource = "vsrc_keyblend";
inline constexpr const char* kSdiSource = "vsrc_sdi";
inline constexpr const char* kP2Source = "vsrc_p2";
inline constexpr const char* kColorSource = "vsrc_color";
inline constexpr const char* kNoVideoSource = "novideo";
inline constexpr const char* kAudioSource = "asrc_dv";

// A plug-in's name as the EDL and the mixer load it.
inline std::string Dll(std::string_view bare) { return std::string(bare) + ".dll"; }

// The writer factory that makes the writers of a server codec.
enum class WriterFamily : int32_t { kNone, kMjpeg, kImx, kDnxhd, kProRes, kDvcpro, kAvcIntra, kXdcamHd };

struct OvxVideoCodecRow {
  OvxVideoCodec code;
  std::string_view name;
  Family family;
  WriterFamily writerFamily = WriterFamily::kNone;
  // The clip code a record of this codec is written as when no clip codec row
  // of its codec matches its qualifiers (`clipHd` in an HD standard), and the
  // row whose display name names it when not that one (kNone: "Unknown").
  ClipCodec clip = ClipCodec::kUndefined;
  std::optional<ClipCodec> clipHd = std::nullopt;
  std::optional<ClipCodec> named = std::nullopt;
  // The codec lists' family name; empty: the display name of `clip`.
  std::string_view familyName = {};
  // Pictures coded as frames (an interlaced picture holds both fields).
  bool frameCoded = false;
  // A server frame is read one field at a time.
  bool readByField = false;
  // A frame carries two fields: the interlaced AVC-Intra and DVCPRO HD
  // variants, IMX and DVCPRO 50; not XAVC-Intra's interlaced ones.
  bool twoFieldFrame = false;
  // AVC-Intra 100 and 50 without XAVC-Intra: the P2 and OP-Atom readers take
  // the slices out of these frames only, as those files carry AVC-Intra. The
  // writers (writerFamily kAvcIntra) and frameCoded take XAVC-Intra with it.
  bool avcIntra = false;
  // Where the application's list of codec families puts the codec, from 1
  // (FillCodecTypeList); 0: not among the server codecs listed first (H.264
  // comes with the record codecs of no server codec, low-resolution M-JPEG
  // not at all).
  int32_t familyListPosition = 0;
};

inline constexpr OvxVideoCodecRow kOvxVideoCodecs[] = {
    {.code = OvxVideoCodec::kMjpeg, .name = "M-JPEG", .family = zok::VCodecFamily_MJPEG,
     .writerFamily = WriterFamily::kMjpeg, .clip = ClipCodec::kSdMjpeg, .clipHd = ClipCodec::kHdMjpeg,
     .familyName = "MJPEG", .readByField = true, .familyListPosition = 2},
    {.code = OvxVideoCodec::kMjpegHd, .name = "HD M-JPEG", .family = zok::VCodecFamily_MJPEG,
     .writerFamily = WriterFamily::kMjpeg, .clip = ClipCodec::kHdMjpegVrk,
     .familyName = "HD MJPEG Vrk", .readByField = true, .familyListPosition = 1},
    {.code = OvxVideoCodec::kMpeg2Intra, .name = "MPEG-2 intra", .family = zok::VCodecFamily_Mpeg2,
     .clip = ClipCodec::kSdMpeg2Intra, .clipHd = ClipCodec::kHdMpeg2Intra,
     .familyName = "MPEG2 Intra Progressive", .frameCoded = true, .familyListPosition = 5},
    {.code = OvxVideoCodec::kImx, .name = "IMX", .family = zok::VCodecFamily_Mpeg2,
     .writerFamily = WriterFamily::kImx, .clip = ClipCodec::kImx50, .clipHd = ClipCodec::kHdMpeg2IntraB,
     .named = ClipCodec::kSdMpeg2, .familyName = "MPEG2 Intra Interlaced / IMX",
     .frameCoded = true, .twoFieldFrame = true, .familyListPosition = 6},
    {.code = OvxVideoCodec::kDnxhd, .name = "DNxHD", .family = zok::VCodecFamily_VC3,
     .writerFamily = WriterFamily::kDnxhd, .clip = ClipCodec::kHdMjpegVrk, .named = ClipCodec::kNone,
     .familyName = "Avid DNxHD", .readByField = true, .familyListPosition = 3},
    {.code = OvxVideoCodec::kProRes, .name = "ProRes", .family = zok::VCodecFamily_ProRes,
     .writerFamily = WriterFamily::kProRes, .clip = ClipCodec::kProRes422Lt,
     .familyName = "Apple ProRes", .readByField = true, .familyListPosition = 4},
    {.code = OvxVideoCodec::kDvcProHdP, .name = "DVCPRO HD", .family = zok::VCodecFamily_DV,
     .writerFamily = WriterFamily::kDvcpro, .clip = ClipCodec::kDvcProHd,
     .familyName = "DVCPRO HD Progressive", .frameCoded = true, .familyListPosition = 9},
    {.code = OvxVideoCodec::kDvcProHdI, .name = "DVCPRO HD", .family = zok::VCodecFamily_DV,
     .writerFamily = WriterFamily::kDvcpro, .clip = ClipCodec::kDvcProHd,
     .familyName = "DVCPRO HD Interlaced", .frameCoded = true, .twoFieldFrame = true, .familyListPosition = 8},
    {.code = OvxVideoCodec::kDvcPro50, .name = "DVCPRO 50", .family = zok::VCodecFamily_DV,
     .writerFamily = WriterFamily::kDvcpro, .clip = ClipCodec::kDvcPro50,
     .frameCoded = true, .twoFieldFrame = true, .familyListPosition = 7},
    {.code = OvxVideoCodec::kAvcIntra100P, .name = "AVC-Intra 100", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kAvcIntra100,
     .familyName = "AVC-Intra 100 Progressive", .frameCoded = true, .avcIntra = true, .familyListPosition = 11},
    {.code = OvxVideoCodec::kAvcIntra100I, .name = "AVC-Intra 100", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kAvcIntra100,
     .familyName = "AVC-Intra 100 Interlaced", .frameCoded = true, .twoFieldFrame = true, .avcIntra = true,
     .familyListPosition = 10},
    {.code = OvxVideoCodec::kAvcIntra50P, .name = "AVC-Intra 50", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kAvcIntra50,
     .familyName = "AVC-Intra 50 Progressive", .frameCoded = true, .avcIntra = true, .familyListPosition = 13},
    {.code = OvxVideoCodec::kAvcIntra50I, .name = "AVC-Intra 50", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kAvcIntra50,
     .familyName = "AVC-Intra 50 Interlaced", .frameCoded = true, .twoFieldFrame = true, .avcIntra = true,
     .familyListPosition = 12},
    {.code = OvxVideoCodec::kMjpegLowRes, .name = "low-resolution M-JPEG", .family = zok::VCodecFamily_MJPEG,
     .clip = ClipCodec::kSdMjpegLowRes},
    {.code = OvxVideoCodec::kXavcIntra100A, .name = "XAVC-Intra 100", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kXavcIntra100,
     .familyName = "XAVC-Intra 100 Progressive", .frameCoded = true, .familyListPosition = 15},
    {.code = OvxVideoCodec::kXavcIntra100B, .name = "XAVC-Intra 100", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kXavcIntra100,
     .familyName = "XAVC-Intra 100 Interlaced", .frameCoded = true, .familyListPosition = 14},
    {.code = OvxVideoCodec::kXavcIntra50A, .name = "XAVC-Intra 50", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kXavcIntra50,
     .familyName = "XAVC-Intra 50 Progressive", .frameCoded = true, .familyListPosition = 17},
    {.code = OvxVideoCodec::kXavcIntra50B, .name = "XAVC-Intra 50", .family = zok::VCodecFamily_H264,
     .writerFamily = WriterFamily::kAvcIntra, .clip = ClipCodec::kXavcIntra50,
     .familyName = "XAVC-Intra 50 Interlaced", .frameCoded = true, .familyListPosition = 16},
    {.code = OvxVideoCodec::kDv, .name = "DV", .family = zok::VCodecFamily_DV,
     .clip = ClipCodec::kDv, .familyListPosition = 18},
    {.code = OvxVideoCodec::kDvcPro, .name = "DVCPRO", .family = zok::VCodecFamily_DV,
     .clip = ClipCodec::kDvcPro, .familyListPosition = 19},
    {.code = OvxVideoCodec::kXdcamHd, .name = "XDCAM HD", .family = zok::VCodecFamily_Mpeg2,
     .writerFamily = WriterFamily::kXdcamHd, .clip = ClipCodec::kXdcamHd,
     .frameCoded = true, .familyListPosition = 20},
    {.code = OvxVideoCodec::kXdcamEx, .name = "XDCAM EX", .family = zok::VCodecFamily_Mpeg2,
     .clip = ClipCodec::kXdcamEx, .familyListPosition = 21},
    {.code = OvxVideoCodec::kH264, .name = "H.264", .family = zok::VCodecFamily_H264,
     .clip = ClipCodec::kH264},
};

// The clip record a clip code stands for: its codec type (the interlaced
// one where the scan picks another), the DNxHD or ProRes kind (DNxHD 1 to 3,
// ProRes 1 422, 2 HQ, 3 LT) and the low-resolution flag; what the metadata
// XML's reader also sets: 16:9 (aspect 3) and the bit rate in Mb/s (0: left
// as it is; `bitrate30Hz` at 29.97, 30, 59.94 and 60 Hz where it differs).
// The two readers have always known different codes: the clip information's
// (`clipInfo`) every code of a record codec but HD M-JPEG in four bands, the
// metadata XML's (`metadata`) only those. Records write XAVC-Intra by the
// gateway's codes (`writtenAs`), and both readers read it so.
struct ClipRecordColumns {
  OvxVideoCodec type = OvxVideoCodec::kNotSet;
  OvxVideoCodec interlaced = OvxVideoCodec::kNotSet;  // kNotSet: `type` at either scan
  int32_t subType = 0;
  bool lowResolution = false;
  bool wide = false;
  int32_t bitrate = 0;
  int32_t bitrate30Hz = 0;
  bool clipInfo = true;
  bool metadata = false;
  std::optional<ClipCodec> writtenAs = std::nullopt;
  // "AssetItemMode" of a record written with this code when nothing gives one.
  int32_t assetItemMode = 0;
};

struct ClipCodecRow {
  ClipCodec code;
  std::string_view name;
  Family family;
  const char* videoSource;  // bare name
  // The codec's name in the clip metadata XML ("Ovx_Video_Codec_str") and
  // the reports. `name` is spelled as the MXF clip information and the job
  // service's codec list have it; files and peers keep each spelling, so the
  // two differ where they always have ("HD MJPEG VRK" and "HD MJPEG Vrk",
  // "Avid DNxHD 8b Low" and "Avid DNxHD 8 b Low", "DVCPRO 100" and "DVCPRO
  // HD", "Bitmap Picture" and "BMP Picture", "KM" and "KM file").
  const char* displayName = nullptr;
  ClipRecordColumns record = {};
  // The name the clip metadata library writes ("Ovx_Video_Codec_str" of its
  // general infos), spelled as its files have it ("HD MJPEG 4 bandes MSBF",
  // "Bitmap Picture", "TGA with alpha Picture" ...); null: a code that library
  // does not accept (read as not set, written "Unknown").
  const char* metadataName = nullptr;
};

inline constexpr ClipCodecRow kClipCodecs[] = {
    {ClipCodec::kUndefined, "Undefined", zok::VCodecFamily_Undefined, kNoVideoSource,
     "Unknown", {}},
    {ClipCodec::kSdMjpeg, "SD MJPEG Standard", zok::VCodecFamily_MJPEG, kMjpegSource,
     "SD MJPEG Standard", {.type = OvxVideoCodec::kMjpeg, .metadata = true, .assetItemMode = 1},
     "SD MJPEG Standard"},
    {ClipCodec::kImx30, "IMX 30", zok::VCodecFamily_Mpeg2, kImxSource,
     "IMX 30", {.type = OvxVideoCodec::kImx, .bitrate = 30, .metadata = true},
     "IMX 30"},
    {ClipCodec::kImx40, "IMX 40", zok::VCodecFamily_Mpeg2, kImxSource,
     "IMX 40", {.type = OvxVideoCodec::kImx, .bitrate = 40, .metadata = true},
     "IMX 40"},
    {ClipCodec::kImx50, "IMX 50", zok::VCodecFamily_Mpeg2, kImxSource,
     "IMX 50", {.type = OvxVideoCodec::kImx, .bitrate = 50, .metadata = true},
     "IMX 50"},
    {ClipCodec::kHdMjpegVrk, "HD MJPEG VRK", zok::VCodecFamily_MJPEG, kMjpegSource,
     "HD MJPEG Vrk", {.type = OvxVideoCodec::kMjpegHd, .wide = true, .metadata = true},
     "HD MJPEG Vrk"},
    {ClipCodec::kHdMjpeg, "HD MJPEG Standard", zok::VCodecFamily_MJPEG, kMjpegSource,
     "HD MJPEG Standard", {.type = OvxVideoCodec::kMjpeg, .wide = true, .metadata = true},
     "HD MJPEG Standard"},
    {ClipCodec::kSdMjpegLowRes, "SD MJPEG LowRes", zok::VCodecFamily_MJPEG, kMjpegSource,
     "SD MJPEG LowRes", {.type = OvxVideoCodec::kMjpeg, .lowResolution = true, .metadata = true},
     "SD MJPEG LowRes"},
    {ClipCodec::kDnxhd8Low, "Avid DNxHD 8b Low", zok::VCodecFamily_VC3, kDnxhdSource,
     "Avid DNxHD 8 b Low", {.type = OvxVideoCodec::kDnxhd, .subType = 1, .wide = true, .metadata = true},
     "Avid DNxHD 8 b Low"},
    {ClipCodec::kDnxhd8High, "Avid DNxHD 8b High", zok::VCodecFamily_VC3, kDnxhdSource,
     "Avid DNxHD 8 b High", {.type = OvxVideoCodec::kDnxhd, .subType = 2, .wide = true, .metadata = true},
     "Avid DNxHD 8 b High"},
    {ClipCodec::kDnxhd10High, "Avid DNxHD 10b High", zok::VCodecFamily_VC3, kDnxhdSource,
     "Avid DNxHD 10 b High", {.type = OvxVideoCodec::kDnxhd, .subType = 3, .wide = true, .metadata = true},
     "Avid DNxHD 10 b High"},
    {ClipCodec::kSdMpeg2Intra, "SD MPEG2 Intra", zok::VCodecFamily_Mpeg2, kNoVideoSource,
     "SD MPEG2 Intra", {.type = OvxVideoCodec::kMpeg2Intra, .metadata = true},
     "SD MPEG2 Intra"},
    {ClipCodec::kHdMpeg2Intra, "HD MPEG2 Intra", zok::VCodecFamily_Mpeg2, kImxSource,
     "HD MPEG2 Intra", {.type = OvxVideoCodec::kMpeg2Intra, .wide = true, .metadata = true},
     "HD MPEG2 Intra"},
    {ClipCodec::kHdMjpeg4Bands, "HD MJPEG VRK_", zok::VCodecFamily_MJPEG, kMjpegSource,
     "HD MJPEG Vrk", {.type = OvxVideoCodec::kMjpegHd, .wide = true, .clipInfo = false, .metadata = true},
     "HD MJPEG 4 bandes MSBF"},
    {ClipCodec::kProRes422, "Apple ProRes 422", zok::VCodecFamily_ProRes, kProResSource,
     "Apple ProRes 422", {.type = OvxVideoCodec::kProRes, .subType = 1, .wide = true, .metadata = true},
     "Apple ProRes 422"},
    {ClipCodec::kProRes422Hq, "Apple ProRes 422 (HQ)", zok::VCodecFamily_ProRes, kProResSource,
     "Apple ProRes 422 (HQ)", {.type = OvxVideoCodec::kProRes, .subType = 2, .wide = true, .metadata = true},
     "Apple ProRes 422 (HQ)"},
    {ClipCodec::kHdMpeg2IntraB, "HD MPEG2 Intra", zok::VCodecFamily_Mpeg2, kImxSource,
     "HD MPEG2 Intra", {.type = OvxVideoCodec::kImx, .wide = true, .metadata = true},
     "HD MPEG2 Intra"},
    {ClipCodec::kProRes422Lt, "Apple ProRes 422 (LT)", zok::VCodecFamily_ProRes, kProResSource,
     "Apple ProRes 422 (LT)", {.type = OvxVideoCodec::kProRes, .subType = 3, .wide = true, .metadata = true},
     "Apple ProRes 422 (LT)"},
    {ClipCodec::kDv, "DV", zok::VCodecFamily_DV, kEdlDvSource,
     "DV", {.type = OvxVideoCodec::kDv},
     "DV"},
    {ClipCodec::kDvcPro, "DVCPRO", zok::VCodecFamily_DV, kEdlDvSource,
     "DVCPRO", {.type = OvxVideoCodec::kDvcPro},
     "DVCPRO"},
    {ClipCodec::kDvcPro50, "DVCPRO 50", zok::VCodecFamily_DV, kEdlDvSource,
     "DVCPRO50", {.type = OvxVideoCodec::kDvcPro50, .metadata = true},
     "DVCPRO50"},
    {ClipCodec::kDvcProHd, "DVCPRO 100", zok::VCodecFamily_DV, kDvSource,
     "DVCPRO HD",
      {.type = OvxVideoCodec::kDvcProHdP, .interlaced = OvxVideoCodec::kDvcProHdI,
       .wide = true, .bitrate = 100, .metadata = true},
     "DVCPRO HD"},
    {ClipCodec::kAvcIntra50, "AVC-Intra 50", zok::VCodecFamily_H264, kDvSource,
     "AVC-Intra 50",
      {.type = OvxVideoCodec::kAvcIntra50P, .interlaced = OvxVideoCodec::kAvcIntra50I,
       .wide = true, .bitrate = 54, .metadata = true},
     "AVC-Intra 50"},
    {ClipCodec::kAvcIntra100, "AVC-Intra 100", zok::VCodecFamily_H264, kDvSource,
     "AVC-Intra 100",
      {.type = OvxVideoCodec::kAvcIntra100P, .interlaced = OvxVideoCodec::kAvcIntra100I,
       .wide = true, .bitrate = 112, .bitrate30Hz = 111, .metadata = true},
     "AVC-Intra 100"},
    {ClipCodec::kXdcamHd, "XDCAM HD", zok::VCodecFamily_Mpeg2, kXdcamHdSource,
     "XDCAM HD", {.type = OvxVideoCodec::kXdcamHd, .wide = true, .bitrate = 50, .metadata = true},
     "XDCAM HD"},
    {ClipCodec::kXdcamEx, "XDCAM EX", zok::VCodecFamily_Mpeg2, kXdcamHdSource,
     "XDCAM EX", {.type = OvxVideoCodec::kXdcamEx},
     "XDCAM EX"},
    {ClipCodec::kMpeg1, "MPEG1", zok::VCodecFamily_Mpeg1, kMpegSource,
     "MPEG1", {.type = OvxVideoCodec::kMpeg1, .assetItemMode = 1},
     "MPEG1"},
    {ClipCodec::kSdMpeg2, "SD MPEG-2", zok::VCodecFamily_Mpeg2, kMpegSource,
     "SD MPEG-2", {.type = OvxVideoCodec::kSdMpeg2, .assetItemMode = 1},
     "SD MPEG-2"},
    {ClipCodec::kHdMpeg2, "HD MPEG-2", zok::VCodecFamily_Mpeg2, kMpegSource,
     "HD MPEG-2", {.type = OvxVideoCodec::kHdMpeg2, .assetItemMode = 1},
     "HD MPEG-2"},
    {ClipCodec::kWindowsMedia, "Windows Media", zok::VCodecFamily_VC1, kNoVideoSource,
     "Windows Media", {.type = OvxVideoCodec::kWindowsMedia, .assetItemMode = 1},
     "Windows Media"},
    {ClipCodec::kXdcamProxy, "XDCAM Proxy", zok::VCodecFamily_Mpeg4Visual, kMp4Source,
     "XDCAM Proxy", {.type = OvxVideoCodec::kXdcamProxy, .assetItemMode = 1},
     "XDCAM Proxy"},
    {ClipCodec::kP2Proxy, "P2 Proxy", zok::VCodecFamily_Mpeg4Visual, kNoVideoSource,
     "P2 Proxy", {.type = OvxVideoCodec::kP2Proxy, .assetItemMode = 1},
     "P2 Proxy"},
    {ClipCodec::kH264, "H.264/AVC", zok::VCodecFamily_H264, kH264Source,
     "H.264/AVC", {.type = OvxVideoCodec::kH264, .metadata = true, .assetItemMode = 1},
     "H.264/AVC"},
    {ClipCodec::kMpeg4, "MPEG-4", zok::VCodecFamily_Mpeg4Visual, kMp4Source,
     "MPEG-4", {.type = OvxVideoCodec::kMpeg4, .assetItemMode = 1},
     "MPEG-4"},
    {ClipCodec::kBitmapPicture, "Bitmap Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "BMP Picture", {.type = OvxVideoCodec::kBitmapPicture, .assetItemMode = 2},
     "Bitmap Picture"},
    {ClipCodec::kJpegPicture, "Jpeg Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "Jpeg Picture", {.type = OvxVideoCodec::kJpegPicture, .assetItemMode = 2},
     "Jpeg Picture"},
    {ClipCodec::kTgaPicture, "TGA Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "TGA Picture", {.type = OvxVideoCodec::kTgaPicture, .assetItemMode = 2},
     "TGA Picture"},
    {ClipCodec::kTgaAlphaPicture, "TGA with alpha Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "TGA Picture with alpha", {.type = OvxVideoCodec::kTgaAlphaPicture, .assetItemMode = 2},
     "TGA with alpha Picture"},
    {ClipCodec::kTiffPicture, "TIFF Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "TIFF Picture", {.type = OvxVideoCodec::kTiffPicture, .assetItemMode = 2},
     "TIFF Picture"},
    {ClipCodec::kTiffAlphaPicture, "TIFF with alpha Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "TIFF Picture with alpha", {.type = OvxVideoCodec::kTiffAlphaPicture, .assetItemMode = 2},
     "TIFF with alpha Picture"},
    {ClipCodec::kPngPicture, "PNG Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "PNG Picture", {.type = OvxVideoCodec::kPngPicture, .assetItemMode = 2},
     "PNG Picture"},
    {ClipCodec::kPngAlphaPicture, "PNG with alpha Picture", zok::VCodecFamily_Raw, kBitmapSource,
     "PNG Picture with alpha", {.type = OvxVideoCodec::kPngAlphaPicture, .assetItemMode = 2},
     "PNG with alpha Picture"},
    {ClipCodec::kKeyMix, "KM", zok::VCodecFamily_Undefined, kKeyBlendSource,
     "KM file", {.type = OvxVideoCodec::kKeyMix, .assetItemMode = 2},
     "KM file"},
    {ClipCodec::kProRes422Proxy, "Apple ProRes 422 (Proxy)", zok::VCodecFamily_ProRes, kProResSource,
     "Apple ProRes 422 (Proxy)", {.type = OvxVideoCodec::kProRes422Proxy},
     "Apple ProRes 422 (Proxy)"},
    {ClipCodec::kXavcIntra50, "XAVC-Intra 50", zok::VCodecFamily_H264, kDvSource,
     "XAVC-Intra 50",
      {.type = OvxVideoCodec::kXavcIntra50A, .interlaced = OvxVideoCodec::kXavcIntra50B,
       .writtenAs = ClipCodec::kGatewayXavcIntra50}},
    {ClipCodec::kXavcIntra100, "XAVC-Intra 100", zok::VCodecFamily_H264, kDvSource,
     "XAVC-Intra 100",
      {.type = OvxVideoCodec::kXavcIntra100A, .interlaced = OvxVideoCodec::kXavcIntra100B,
       .writtenAs = ClipCodec::kGatewayXavcIntra100}},
};

struct VideoDataTypeRow {
  VideoDataType code;
  std::string_view name;
  Family family;
  const char* gatewaySource;  // the plug-in of a server clip through the gateway; null: none
  bool intra = false;         // every picture coded on its own (the readers seek to any one)
  // The media-file type of a server block file of this video, of a QuickTime
  // movie holding it and of one whose tracks refer to files beside it;
  // kUnknown: none.
  MediaFile blockFile = MediaFile::kUnknown;
  MediaFile quickTimeFile = MediaFile::kUnknown;
  MediaFile quickTimeRefFile = MediaFile::kUnknown;
};

inline constexpr VideoDataTypeRow kVideoDataTypes[] = {
    {VideoDataType::kUnknown, "Unknown_Video", zok::VCodecFamily_Undefined, nullptr},
    {VideoDataType::kMjpeg, "Mjpeg_Video", zok::VCodecFamily_MJPEG, kMjpegSource, true,
     MediaFile::kUnknown, MediaFile::kQtJpg, MediaFile::kQtJpg},
    {VideoDataType::kMjpegFrame, "MjpegFrame_Video", zok::VCodecFamily_MJPEG, kMjpegSource, true,
     MediaFile::kUnknown, MediaFile::kQtJpg, MediaFile::kQtJpg},
    {VideoDataType::kDv25, "DV25_Video", zok::VCodecFamily_DV, nullptr, true,
     MediaFile::kUnknown, MediaFile::kQtDv, MediaFile::kQtRefDv},
    {VideoDataType::kDvcPro25, "DVCPro25_Video", zok::VCodecFamily_DV, nullptr, true,
     MediaFile::kUnknown, MediaFile::kQtDv, MediaFile::kQtRefDv},
    {VideoDataType::kDvcPro50, "DVCPro50_Video", zok::VCodecFamily_DV, kDvSource, true,
     MediaFile::kVrkDvcPro, MediaFile::kQtDv, MediaFile::kQtRefDv},
    {VideoDataType::kImx30, "IMX30_Video", zok::VCodecFamily_Mpeg2, kImxSource, true,
     MediaFile::kVrkImx, MediaFile::kQtImx, MediaFile::kQtRefImx},
    {VideoDataType::kImx40, "IMX40_Video", zok::VCodecFamily_Mpeg2, kImxSource, true,
     MediaFile::kVrkImx, MediaFile::kQtImx, MediaFile::kQtRefImx},
    {VideoDataType::kImx50, "IMX50_Video", zok::VCodecFamily_Mpeg2, kImxSource, true,
     MediaFile::kVrkImx, MediaFile::kQtImx, MediaFile::kQtRefImx},
    {VideoDataType::kMjpeg4, "Mjpeg4_Video", zok::VCodecFamily_MJPEG, kMjpegSource, true},
    {VideoDataType::kDvcPro100, "DVCPro100_Video", zok::VCodecFamily_DV, kDvSource, true,
     MediaFile::kVrkDvcPro, MediaFile::kQtDvHd, MediaFile::kQtRefDvHd},
    {VideoDataType::kDvcPro720p, "DVCPro720P_Video", zok::VCodecFamily_DV, kDvSource, true,
     MediaFile::kVrkDvcPro, MediaFile::kQtDvHd, MediaFile::kQtRefDvHd},
    {VideoDataType::kMp4Art, "MP4ART_Video", zok::VCodecFamily_Mpeg4Visual, nullptr},
    {VideoDataType::kHdv, "HDV_Video", zok::VCodecFamily_Mpeg2, kXdcamHdSource, false,
     MediaFile::kUnknown, MediaFile::kQtHdv, MediaFile::kQtHdv},
    {VideoDataType::kDnxhd, "DNxHD_Video", zok::VCodecFamily_VC3, kDnxhdSource, true,
     MediaFile::kVrkDnxhd, MediaFile::kQtDnxhd, MediaFile::kQtRefDnxhd},
    {VideoDataType::kDnxhdHigh, "DNxHDHigh_Video", zok::VCodecFamily_VC3, kDnxhdSource, true,
     MediaFile::kVrkDnxhd, MediaFile::kQtDnxhd, MediaFile::kQtRefDnxhd},
    {VideoDataType::kMpeg2, "MPEG2_Video", zok::VCodecFamily_Mpeg2, nullptr},
    {VideoDataType::kMpegField, "MPEGField_Video", zok::VCodecFamily_Mpeg2, nullptr, true, MediaFile::kVrkMpegField},
    {VideoDataType::kMpegFrame, "MPEGFrame_Video", zok::VCodecFamily_Mpeg2, nullptr, true, MediaFile::kVrkMpegHd},
    {VideoDataType::kProRes, "ProRes_Video", zok::VCodecFamily_ProRes, kProResSource, true,
     MediaFile::kVrkProRes, MediaFile::kQtProRes, MediaFile::kQtRefProRes},
    {VideoDataType::kProResHigh, "ProResHigh_Video", zok::VCodecFamily_ProRes, kProResSource, true,
     MediaFile::kVrkProRes, MediaFile::kQtProRes, MediaFile::kQtRefProRes},
    {VideoDataType::kMjpegLowRes, "MjpegLowRes_Video", zok::VCodecFamily_MJPEG, kMjpegSource, true},
    {VideoDataType::kAvcIntra100_720p, "AVC_I_100_720P_Video", zok::VCodecFamily_H264, nullptr},
    {VideoDataType::kAvcIntra100, "AVC_I_100", zok::VCodecFamily_H264, kDvSource, true,
     MediaFile::kVrkAvcIntra, MediaFile::kQtAvcIntra, MediaFile::kQtRefAvcIntra},
    {VideoDataType::kMpeg1, "MPEG1_Video", zok::VCodecFamily_Mpeg1, nullptr, true},
    {VideoDataType::kRleGraphical, "RLE Graphical", zok::VCodecFamily_Raw, nullptr, true,
     MediaFile::kUnknown, MediaFile::kQtGraphical, MediaFile::kQtGraphical},
    {VideoDataType::kProResLt, "ProRes LT Video", zok::VCodecFamily_ProRes, kProResSource, true,
     MediaFile::kVrkProRes, MediaFile::kQtProRes, MediaFile::kQtRefProRes},
    {VideoDataType::kDnxhd10, "DNxHD 10 bits Video (185/220 Mbps)", zok::VCodecFamily_VC3, kDnxhdSource, true,
     MediaFile::kVrkDnxhd, MediaFile::kQtDnxhd, MediaFile::kQtRefDnxhd},
    {VideoDataType::kH264, "H264/AVC/MPEG4-10 Video", zok::VCodecFamily_H264, nullptr},
    {VideoDataType::kTga, "TGA Video", zok::VCodecFamily_Raw, nullptr, true,
     MediaFile::kUnknown, MediaFile::kQtGraphical, MediaFile::kQtGraphical},
    {VideoDataType::kAvcIntra50_720p, "AVC_I_50_720P_Video", zok::VCodecFamily_H264, nullptr},
    {VideoDataType::kAvcIntra50_1080i, "AVC_I_50_1080i_Video", zok::VCodecFamily_H264, kDvSource, true,
     MediaFile::kVrkAvcIntra, MediaFile::kQtAvcIntra, MediaFile::kQtRefAvcIntra},
    {VideoDataType::kBmpPicture, "Bmp", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kJpegPicture, "Jpeg", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kTgaPicture, "TGA", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kTgaAlphaPicture, "TGA_Alpha", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kTiffPicture, "TIFF", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kTiffAlphaPicture, "TIFF_Alpha", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kPngPicture, "PNG", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kPngAlphaPicture, "PNG_Alpha", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kRawSd, "Raw SD", zok::VCodecFamily_Raw, nullptr, true},
    {VideoDataType::kProResProxy, "ProRes Proxy Video", zok::VCodecFamily_ProRes, nullptr, true,
     MediaFile::kUnknown, MediaFile::kQtProRes, MediaFile::kQtRefProRes},
    {VideoDataType::kXavcIntra50, "Sony XAVC-Intra class 50", zok::VCodecFamily_H264, kDvSource},
    {VideoDataType::kXavcIntra100, "Sony XAVC-Intra class 100", zok::VCodecFamily_H264, kDvSource},
};

struct MediaFileRow {
  MediaFile code;
  std::string_view name;
  const char* videoSource;  // bare name; null: no plug-in decodes the file
  const char* extension;    // the name that identifies the file when the readers cannot; null: none
  bool quickTimeMovie = false;  // a QuickTime movie, whose tracks may refer to files beside it
  bool mxfOp1a = false;         // an MXF OP1a file of a video essence the IMX readers read
  // The media tool's file type group ("type" of its description), by which
  // the transcoders choose their sources; 0: none (1 for a video file).
  int32_t toolFileType = 0;
};

inline constexpr MediaFileRow kMediaFiles[] = {
    {MediaFile::kUnknown, "Unknown_File", nullptr, nullptr},
    {MediaFile::kWave, "WAVE_File", nullptr, nullptr, false, false, 60},
    {MediaFile::kTs, "TS_File", kMpegSource, ".ts"},
    {MediaFile::kTs204, "TS204_File", kMpegSource, nullptr},
    {MediaFile::kPsMpeg1, "PSMPEG1_File", kMpegSource, nullptr},
    {MediaFile::kPsMpeg2, "PSMPEG2_File", kMpegSource, ".mpg"},
    {MediaFile::kEsVideo, "ESVideo_File", kMpegSource, ".m2v"},
    {MediaFile::kEsAudio, "ESAudio_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kEsAc3, "ESAC3_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kPesVideo, "PESVideo_File", nullptr, nullptr},
    {MediaFile::kPesAudio, "PESAudio_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kMjpeg, "MJPEG_File", kMjpegSource, nullptr},
    {MediaFile::kImx, "IMX_File", kImxSource, nullptr, false, true, 50},
    // P2 clips and their video essence of standard definition; their high
    // definition and AVC-Intra go to the DV family's plug-in.
    {MediaFile::kP2, "P2_File", kP2Source, nullptr, false, false, 90},
    {MediaFile::kP2Video, "P2Video_File", kP2Source, nullptr, false, false, 90},
    {MediaFile::kP2Audio, "P2Audio_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kRawDv, "RawDV_File", kDvSource, ".dv"},
    {MediaFile::kSdi, "SDI_File", kSdiSource, ".sdi"},
    {MediaFile::kImxProxy, "IMXProxy_File", kMp4Source, nullptr},
    {MediaFile::kP2Proxy, "P2Proxy_File", kMp4Source, nullptr},
    {MediaFile::kSonyDv, "SonyDV_File", kDvSource, nullptr, false, true},
    {MediaFile::kMxfDvFrame, "MXFDVFrame_File", kDvSource, nullptr, false, true, 56},
    {MediaFile::kAviUnknown, "AVIUnknown_File", nullptr, nullptr},
    {MediaFile::kAviDv, "AVIDV_File", kDvSource, nullptr},
    {MediaFile::kQtUnknown, "QTUnknown_File", nullptr, nullptr, false, false, 80},
    {MediaFile::kQtDv, "QTDV_File", kDvSource, nullptr, true, false, 80},
    {MediaFile::kQtJpg, "QTJPG_File", kMjpegSource, nullptr, true, false, 80},
    {MediaFile::kMxfMpegEs, "MXFMPEGES_File", nullptr, nullptr, false, false, 56},
    {MediaFile::kMxfMpegAudioEs, "MXFMPEGAudioES_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kHdXdcam, "HDXDCAM_File", kXdcamHdSource, nullptr, false, false, 57},
    {MediaFile::kQtImx, "QTIMX_File", kImxSource, nullptr, true, false, 80},
    {MediaFile::kVrkImx, "VrkIMX_File", kImxSource, nullptr, false, false, 50},
    {MediaFile::kAviImx, "AVIIMX_File", kImxSource, nullptr},
    {MediaFile::kQtDvHd, "QTDVHD_File", kDvSource, nullptr, true, false, 80},
    {MediaFile::kDnxhdVideo, "DNxHDVideo_File", nullptr, nullptr},
    {MediaFile::kVrkDnxhd, "VrkDNxHD_File", kDnxhdSource, nullptr, false, false, 50},
    {MediaFile::kQtDnxhd, "QTDNxHD_File", nullptr, nullptr, true, false, 80},
    // Server clips through the gateway: by their video data type.
    {MediaFile::kOvxLink, "Ovx_Link", nullptr, nullptr, false, false, 110},
    {MediaFile::kOvxXmlLink, "Ovx_XmlLink", nullptr, nullptr, false, false, 110},
    {MediaFile::kVrkMpegField, "VrkMPEGfield_File", nullptr, nullptr, false, false, 50},
    {MediaFile::kAviMatroxHd, "AVIMatroxHD_File", nullptr, nullptr},
    {MediaFile::kOvxFtp, "Ovx_Ftp", nullptr, nullptr},
    {MediaFile::kQtProRes, "QTProRes_File", kProResSource, nullptr, true, false, 80},
    {MediaFile::kVrkProRes, "VrkProRes_File", kProResSource, nullptr, false, false, 50},
    {MediaFile::kOvxFtpLink, "Ovx_FtpLink", nullptr, nullptr, false, false, 110},
    {MediaFile::kOpAtom, "OPAtom_File", nullptr, nullptr, false, false, 120},
    {MediaFile::kOpAtomAudio, "OPAtomAudio_File", nullptr, nullptr, false, false, 65},
    {MediaFile::kOp1aDvcProHd, "OP1ADVCPHD_File", kDvSource, nullptr, false, true, 56},
    {MediaFile::kAaf, "AAF_File", nullptr, nullptr},
    {MediaFile::kVrkMultiStream, "Vrk_MultiStream", nullptr, nullptr},
    {MediaFile::kVrkMpegHd, "VrkMPEGHD_File", kXdcamHdSource, nullptr, false, false, 50},
    {MediaFile::kVrkDvcPro, "VrkDVCPRO_File", kDvSource, nullptr, false, false, 51},
    {MediaFile::kQtRefDv, "QTREFDV_File", kDvSource, nullptr, true, false, 81},
    {MediaFile::kQtRefImx, "QTREFIMX_File", kImxSource, nullptr, true, false, 81},
    {MediaFile::kQtRefDvHd, "QTREFDVHD_File", kDvSource, nullptr, true, false, 81},
    {MediaFile::kQtRefDnxhd, "QTREFDNxHD_File", nullptr, nullptr, true, false, 81},
    {MediaFile::kQtRefProRes, "QTREFProRes_File", nullptr, nullptr, true, false, 81},
    {MediaFile::kHdXdcamEx, "HDXDCAMEX_File", kXdcamHdSource, nullptr, false, false, 57},
    {MediaFile::kRawImx, "RawIMX_File", kImxSource, nullptr},
    {MediaFile::kQtGraphical, "QuickTime Graphical File", nullptr, nullptr, false, false, 78},
    {MediaFile::kMxfOp1aDvcPro, "MXF OP1A DVCPro File", nullptr, nullptr, false, true, 56},
    {MediaFile::kMxfOp1aDnxhd, "MXF OP1A DNxHD File", kDnxhdSource, nullptr, false, true, 56},
    {MediaFile::kQtH264, "QT H264 File", kH264Source, nullptr, false, false, 82},
    {MediaFile::kVrkAvcIntra, "Vrk AVC-I File", kDvSource, nullptr, false, false, 63},
    {MediaFile::kQtAvcIntra, "QT AVC-I File", kDvSource, nullptr, true, false, 64},
    {MediaFile::kOp1aAvcIntra, "OP1A AVC-I File", kDvSource, nullptr, false, true, 56},
    {MediaFile::kQtRefAvcIntra, "QTREF AVC-I File", kDvSource, nullptr, true, false, 81},
    {MediaFile::kMxfOp1aMpeg4, "MXF Op1a MPEG4 File", kMp4Source, nullptr, false, false, 56},
    {MediaFile::kMxfOp1aImx, "MXF Op1a IMX File", kImxSource, nullptr, false, true, 56},
    {MediaFile::kXdcamSxs, "Sony XDCam SxS File", kXdcamHdSource, nullptr, false, false, 57},
    {MediaFile::kLowLatency, "Omneon Low Latency File", nullptr, nullptr},
    {MediaFile::kPicture, "Picture File", nullptr, nullptr},
    {MediaFile::kKeyMix, "KM File", kKeyBlendSource, nullptr},
    {MediaFile::kCg, "CG File", nullptr, nullptr},
    {MediaFile::kQtHdv, "QT HDV File", kXdcamHdSource, nullptr, false, false, 80},
    {MediaFile::kOp1aXavcIntra, "OP1A XAVC-I File", kDvSource, nullptr, false, true, 56},
    {MediaFile::kMp4, "Mp4 File", kH264Source, nullptr},
};

// Files no data reader identifies, by their names only.
struct ExtensionSourceRow {
  const char* extension;  // with its dot, lower case
  const char* videoSource;
};

inline constexpr ExtensionSourceRow kExtensionSources[] = {
    {".h264", kH264Source}, {".264", kH264Source},  {".bmp", kBitmapSource}, {".jpg", kBitmapSource},
    {".jpeg", kBitmapSource}, {".tif", kBitmapSource}, {".tiff", kBitmapSource}, {".tga", kBitmapSource},
    {".png", kBitmapSource},
};

struct WrapperTypeRow {
  WrapperType code;
  const char* extension;  // the one a destination's name gets; null: none
};

inline constexpr WrapperTypeRow kWrapperTypes[] = {
    {WrapperType::kNone, nullptr},           {WrapperType::kMxfXdcam, ".mxf"},  {WrapperType::kQuickTime, ".mov"},
    {WrapperType::kVrkMxf, ".mxf"},          {WrapperType::kVrkMxfAlt, nullptr}, {WrapperType::kServerClip, nullptr},
    {WrapperType::kQuickTimeReference, ".mov"}, {WrapperType::kAvidOpAtom, ".mxf"}, {WrapperType::kAvi, ".avi"},
    {WrapperType::kRawDv, ".dif"},           {WrapperType::kP2, ".xml"},        {WrapperType::kMxfOp1a, ".mxf"},
    {WrapperType::kWav, ".wav"},             {WrapperType::kXml, ".xml"},
};

// The writer class of each writer family and wrapper; a row naming a codec
// serves that codec only and comes before its family's row for all codecs.
// `allFramesChecked`: the writer refuses to work in all the frames of a
// super-motion clip (the factory then fails the profile asking for it).
struct WriterClassRow {
  WriterFamily family;
  WrapperType wrapper;
  const char* writerClass;
  bool allFramesChecked;
  std::optional<OvxVideoCodec> onlyCodec = std::nullopt;
};

inline constexpr WriterClassRow kWriterClasses[] = {
    {WriterFamily::kMjpeg, WrapperType::kQuickTime, "CQTJPEGWriter", false, OvxVideoCodec::kMjpeg},
    {WriterFamily::kMjpeg, WrapperType::kVrkMxf, "BaseMjpegVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kMjpeg, WrapperType::kServerClip, "BaseMjpegVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kMjpeg, WrapperType::kWav, "CWaveFormatWriter", true},

    {WriterFamily::kImx, WrapperType::kQuickTime, "CQTIMXWriter", true},
    {WriterFamily::kImx, WrapperType::kQuickTimeReference, "CQTIMXWriter", true},
    {WriterFamily::kImx, WrapperType::kVrkMxf, "BaseIMXVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kImx, WrapperType::kServerClip, "BaseIMXVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kImx, WrapperType::kAvidOpAtom, "CAvidOPAtomWriter", true},
    {WriterFamily::kImx, WrapperType::kMxfXdcam, "CIMXMXFWriter", true},
    {WriterFamily::kImx, WrapperType::kMxfOp1a, "COP1AMXFWriter", true},
    {WriterFamily::kImx, WrapperType::kWav, "CWaveFormatWriter", true},
    {WriterFamily::kImx, WrapperType::kAvi, "CIMXAviWriter", true},

    {WriterFamily::kDnxhd, WrapperType::kQuickTime, "CQTDNxHDWriter", false},
    {WriterFamily::kDnxhd, WrapperType::kQuickTimeReference, "CQTDNxHDWriter", false},
    {WriterFamily::kDnxhd, WrapperType::kVrkMxf, "BaseDNxHDVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kDnxhd, WrapperType::kServerClip, "BaseDNxHDVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kDnxhd, WrapperType::kAvidOpAtom, "CAvidOPAtomWriter", false},
    {WriterFamily::kDnxhd, WrapperType::kMxfOp1a, "COP1AMXFWriter", false},
    {WriterFamily::kDnxhd, WrapperType::kWav, "CWaveFormatWriter", true},

    {WriterFamily::kProRes, WrapperType::kQuickTime, "CQTProResWriter", false},
    {WriterFamily::kProRes, WrapperType::kQuickTimeReference, "CQTProResWriter", false},
    {WriterFamily::kProRes, WrapperType::kVrkMxf, "BaseProResVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kProRes, WrapperType::kServerClip, "BaseProResVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kProRes, WrapperType::kWav, "CWaveFormatWriter", true},

    {WriterFamily::kDvcpro, WrapperType::kQuickTime, "CQTDVWriter", true, OvxVideoCodec::kDvcPro50},
    {WriterFamily::kDvcpro, WrapperType::kQuickTime, "CQTDVHDWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kQuickTimeReference, "CQTDVWriter", true, OvxVideoCodec::kDvcPro50},
    {WriterFamily::kDvcpro, WrapperType::kQuickTimeReference, "CQTDVHDWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kVrkMxf, "BaseDVCProVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kDvcpro, WrapperType::kServerClip, "BaseDVCProVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kDvcpro, WrapperType::kAvidOpAtom, "CAvidOPAtomWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kMxfOp1a, "COP1AMXFWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kWav, "CWaveFormatWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kAvi, "CAVIDVWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kRawDv, "CRawDVWriter", true},
    {WriterFamily::kDvcpro, WrapperType::kP2, "CP2DVCProWriterTrimlock", true},

    {WriterFamily::kAvcIntra, WrapperType::kQuickTime, "CQTAVCIntraWriter", true},
    {WriterFamily::kAvcIntra, WrapperType::kQuickTimeReference, "CQTAVCIntraWriter", true},
    {WriterFamily::kAvcIntra, WrapperType::kVrkMxf, "BaseAVCIntraVrkWriter<CVrkMxfFormatWriter>", false},
    {WriterFamily::kAvcIntra, WrapperType::kServerClip, "BaseAVCIntraVrkWriter<COvxFtpFormatWriter>", false},
    {WriterFamily::kAvcIntra, WrapperType::kAvidOpAtom, "CAvidOPAtomWriter", true},
    {WriterFamily::kAvcIntra, WrapperType::kMxfOp1a, "COP1AMXFWriter", true},
    {WriterFamily::kAvcIntra, WrapperType::kWav, "CWaveFormatWriter", true},
    {WriterFamily::kAvcIntra, WrapperType::kP2, "CP2AVCIWriterTrimlock", true},

    {WriterFamily::kXdcamHd, WrapperType::kMxfXdcam, "COP1AMXFWriter", false},
    {WriterFamily::kXdcamHd, WrapperType::kQuickTime, "CQTXDCAMWriter", true},
    {WriterFamily::kXdcamHd, WrapperType::kServerClip, "COvxFtpXDCAMHDWriter", false},
    {WriterFamily::kXdcamHd, WrapperType::kAvidOpAtom, "CAvidOPAtomWriter", true},
    {WriterFamily::kXdcamHd, WrapperType::kWav, "CWaveFormatWriter", true},
    {WriterFamily::kXdcamHd, WrapperType::kXml, "CRawWriterVrk", true},
};

// The effect plug-ins, one row each, in the order of their enumerators.
// `fileName` is the plug-in's own name (its target, with ".dll"), `lowerCase`
// the same in lower case, as some scripts and EDL effects write it; the mixer
// loads either (case does not count), and each caller keeps the spelling it
// logs or passes on.
enum class EffectModule : int32_t {
  kAspect2,
  kAspect4,
  kBlur,
  kCg,
  kChanLevel,
  kChanMatrix,
  kChanSwap,
  kFadeSweep,
  kFilmLook,
  kFlipH,
  kGfxPlayout,
  kGrey,
  kHighlight,
  kKeyblend,
  kKeyblendTr,
  kLineSweep,
  kPixBlock,
  kTintCorrect,
  kTintDip,
  kTintFade,
  kVizLink,
  kXBlend,
  kZoomBilin,
};

struct EffectModuleRow {
  EffectModule code;
  const char* fileName;
  const char* lowerCase;
  bool built = true;  // false: a module of its maker's SDK, not built here (loading it fails)
};

inline constexpr EffectModuleRow kEffectModules[] = {
    {EffectModule::kAspect2, "Aspect2.dll", "aspect2.dll"},
    {EffectModule::kAspect4, "Aspect4.dll", "aspect4.dll"},
    {EffectModule::kBlur, "Blur.dll", "blur.dll"},
    {EffectModule::kCg, "CG.dll", "cg.dll"},
    {EffectModule::kChanLevel, "ChanLevel.dll", "chanlevel.dll"},
    {EffectModule::kChanMatrix, "ChanMatrix.dll", "chanmatrix.dll"},
    {EffectModule::kChanSwap, "ChanSwap.dll", "chanswap.dll"},
    {EffectModule::kFadeSweep, "FadeSweep.dll", "fadesweep.dll"},
    {EffectModule::kFilmLook, "FilmLook.dll", "filmlook.dll"},
    {EffectModule::kFlipH, "FlipH.dll", "fliph.dll"},
    {EffectModule::kGfxPlayout, "GfxPlayout.dll", "gfxplayout.dll"},
    {EffectModule::kGrey, "grey.dll", "grey.dll"},
    {EffectModule::kHighlight, "Highlight.dll", "highlight.dll"},
    {EffectModule::kKeyblend, "Keyblend.dll", "keyblend.dll"},
    {EffectModule::kKeyblendTr, "KeyblendTr.dll", "keyblendtr.dll"},
    {EffectModule::kLineSweep, "LineSweep.dll", "linesweep.dll"},
    {EffectModule::kPixBlock, "PixBlock.dll", "pixblock.dll"},
    {EffectModule::kTintCorrect, "TintCorrect.dll", "tintcorrect.dll"},
    {EffectModule::kTintDip, "TintDip.dll", "tintdip.dll"},
    {EffectModule::kTintFade, "TintFade.dll", "tintfade.dll"},
    {EffectModule::kVizLink, "vizlink.dll", "vizlink.dll", false},
    {EffectModule::kXBlend, "XBlend.dll", "xblend.dll"},
    {EffectModule::kZoomBilin, "ZoomBilin.dll", "zoombilin.dll"},
};

static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kEffectModules); ++i)
        if (kEffectModules[i].code != static_cast<EffectModule>(i)) return false;
      return true;
    }(),
    "kEffectModules: one row per module, in the order of the enumerators");

// A module's spellings; an enumerator without its row does not compile.
consteval const char* EffectFileName(EffectModule m) { return kEffectModules[static_cast<std::size_t>(m)].fileName; }
consteval const char* EffectLowerName(EffectModule m) { return kEffectModules[static_cast<std::size_t>(m)].lowerCase; }
// The plug-in's name without ".dll" ("ChanMatrix").
consteval std::string_view EffectStem(EffectModule m) {
  const std::string_view name = EffectFileName(m);
  return name.substr(0, name.size() - 4);
}

// The effect modules of EDL effects, spelled as the mixer is given them (it
// loads them without regard to case).
struct EdlClipEffectRow {
  EdlClipEffect code;
  const char* module;  // null: no module (audio operations, hides, freeze, stereo mode)
};

inline constexpr EdlClipEffectRow kEdlClipEffects[] = {
    {EdlClipEffect::kAudioMuteOn, nullptr},
    {EdlClipEffect::kAudioMuteOff, nullptr},
    {EdlClipEffect::kAudioSwap, nullptr},
    {EdlClipEffect::kStereoMix, nullptr},
    {EdlClipEffect::kAudioInLevel, nullptr},
    {EdlClipEffect::kAudioOutLevel, nullptr},
    {EdlClipEffect::kAudioLevel, nullptr},
    {EdlClipEffect::kVideoHideOn, nullptr},
    {EdlClipEffect::kVideoHideOff, nullptr},
    {EdlClipEffect::kVideoConversion, EffectLowerName(EffectModule::kAspect4)},
    {EdlClipEffect::kColorCorrection, EffectLowerName(EffectModule::kTintCorrect)},
    {EdlClipEffect::kColorFade, EffectFileName(EffectModule::kTintFade)},
    {EdlClipEffect::kFilmEffect, EffectLowerName(EffectModule::kFilmLook)},
    {EdlClipEffect::kHMirror, EffectFileName(EffectModule::kFlipH)},
    {EdlClipEffect::kGrey, EffectFileName(EffectModule::kGrey)},
    {EdlClipEffect::kKeyMix, EffectLowerName(EffectModule::kKeyblend)},
    {EdlClipEffect::kHighlight, EffectLowerName(EffectModule::kHighlight)},
    {EdlClipEffect::kPixelMask, EffectLowerName(EffectModule::kPixBlock)},
    {EdlClipEffect::kLinearZoom, EffectLowerName(EffectModule::kZoomBilin)},
    {EdlClipEffect::kFreeze, nullptr},
    {EdlClipEffect::kBlur, EffectLowerName(EffectModule::kBlur)},
    {EdlClipEffect::kAutodescribed, nullptr},
};

struct EdlTrackEffectRow {
  EdlTrackEffect code;
  const char* module;  // null: not a video effect module
};

inline constexpr EdlTrackEffectRow kEdlTrackEffects[] = {
    {EdlTrackEffect::kAudioMute, nullptr},
    {EdlTrackEffect::kAudioLevel, nullptr},
    {EdlTrackEffect::kVideoConversion, nullptr},
    {EdlTrackEffect::kAudioSwap, nullptr},
    {EdlTrackEffect::kColorCorrection, EffectLowerName(EffectModule::kTintCorrect)},
    {EdlTrackEffect::kFilmEffect, EffectLowerName(EffectModule::kFilmLook)},
    {EdlTrackEffect::kHMirror, EffectFileName(EffectModule::kFlipH)},
    {EdlTrackEffect::kGrey, EffectFileName(EffectModule::kGrey)},
    {EdlTrackEffect::kLogo, EffectFileName(EffectModule::kKeyblend)},  // beside the key mix's lower-case spelling
    {EdlTrackEffect::kVizrt, EffectFileName(EffectModule::kVizLink)},
    {EdlTrackEffect::kCharacterGenerator, EffectLowerName(EffectModule::kCg)},
    {EdlTrackEffect::kOrad, EffectFileName(EffectModule::kGfxPlayout)},
    {EdlTrackEffect::kAutodescribed, nullptr},
};

// The modules of the audio operations, of hidden ranges and of transitions.
inline constexpr const char* kAudioOpsModule = EffectFileName(EffectModule::kChanSwap);
inline constexpr const char* kHideModule = EffectFileName(EffectModule::kTintFade);
inline constexpr const char* kAudioLevelModule = EffectFileName(EffectModule::kChanLevel);
inline constexpr const char* kVideoMixModule = EffectLowerName(EffectModule::kXBlend);
inline constexpr const char* kLineWipeModule = EffectFileName(EffectModule::kLineSweep);
inline constexpr const char* kFadeWipeModule = EffectFileName(EffectModule::kFadeSweep);
inline constexpr const char* kKeyMixTransitionModule = EffectLowerName(EffectModule::kKeyblendTr);
inline constexpr const char* kDipToColorModule = EffectLowerName(EffectModule::kTintDip);

// The encoder plug-ins an encoder profile's "DllName" names.
enum class EncoderPlugin : int32_t {
  kMjpeg,
  kImx,          // the IMX encoder of the block writers
  kDv,           // the DV encoder of the block writers
  kDnxhd,        // the DNxHD encoder of the block writers
  kMpeg2,
  kH264,
  kHdv,
  kProRes,
  kPcm,
  kVc1,
  kMp4,
  kDvModule,     // the DV encoder as a transcoder-module library
  kDvsdModule,
  kDnxhdModule,
  kImxModule,
};

struct EncoderRow {
  const char* plugin;   // the file name a profile gives
  EncoderPlugin id;
  Family moduleFamily;  // the family the transcoder module gives the library; Undefined: none
  bool stereo;          // audio in stereo pairs unless the profile says
  bool vrkWriter;       // written by our block writers unless the profile says
  bool reencodes;       // its profiles always re-encode: never rewrapped, never a server-clip target by default
};

inline constexpr EncoderRow kEncoders[] = {
    {"enc_mjpeg.dll", EncoderPlugin::kMjpeg, zok::VCodecFamily_MJPEG, true, true, false},
    {"vrkimxencoder.dll", EncoderPlugin::kImx, zok::VCodecFamily_Undefined, true, true, false},
    {"vrkdvencoder.dll", EncoderPlugin::kDv, zok::VCodecFamily_Undefined, true, true, false},
    {"enc_dv.dll", EncoderPlugin::kDvModule, zok::VCodecFamily_DV, true, true, false},
    {"vrkdnxhdencoder.dll", EncoderPlugin::kDnxhd, zok::VCodecFamily_Undefined, true, true, false},
    {"enc_mpeg2.dll", EncoderPlugin::kMpeg2, zok::VCodecFamily_Mpeg2, true, true, true},
    {"enc_h264.dll", EncoderPlugin::kH264, zok::VCodecFamily_H264, false, true, false},
    {"enc_hdv.dll", EncoderPlugin::kHdv, zok::VCodecFamily_Mpeg2, true, true, false},
    {"enc_prores.dll", EncoderPlugin::kProRes, zok::VCodecFamily_ProRes, false, true, false},
    {"enc_pcm.dll", EncoderPlugin::kPcm, zok::VCodecFamily_Undefined, false, true, true},
    {"enc_vc1.dll", EncoderPlugin::kVc1, zok::VCodecFamily_VC1, false, false, false},
    {"enc_mp4.dll", EncoderPlugin::kMp4, zok::VCodecFamily_Mpeg4Visual, false, false, false},
    {"enc_dvsd.dll", EncoderPlugin::kDvsdModule, zok::VCodecFamily_DV, false, true, false},
    {"enc_dnxhd.dll", EncoderPlugin::kDnxhdModule, zok::VCodecFamily_VC3, false, true, false},
    {"enc_imx.dll", EncoderPlugin::kImxModule, zok::VCodecFamily_Mpeg2, false, true, false},
};

template <class Row, class Code>
constexpr const Row* FindRow(std::span<const Row> rows, Code code) {
  for (const Row& row : rows)
    if (row.code == code) return &row;
  return nullptr;
}

constexpr const OvxVideoCodecRow* FindOvxVideoCodec(OvxVideoCodec code) {
  return FindRow<OvxVideoCodecRow>(kOvxVideoCodecs, code);
}
constexpr const OvxVideoCodecRow* FindOvxVideoCodec(int32_t code) { return FindOvxVideoCodec(OvxVideoCodecOf(code)); }
// The writer family of a server codec; kNone for a codec no writer writes.
constexpr WriterFamily WriterFamilyOf(OvxVideoCodec code) {
  const OvxVideoCodecRow* row = FindOvxVideoCodec(code);
  return row != nullptr ? row->writerFamily : WriterFamily::kNone;
}
// A flag column of a server codec's row; false for a code of no server codec.
constexpr bool OvxVideoCodecHas(OvxVideoCodec code, bool OvxVideoCodecRow::*flag) {
  const OvxVideoCodecRow* row = FindOvxVideoCodec(code);
  return row != nullptr && row->*flag;
}
constexpr const ClipCodecRow* FindClipCodec(int32_t code) {
  return FindRow<ClipCodecRow>(kClipCodecs, static_cast<ClipCodec>(code));
}

// The clip code a record of ROW's codec writes and the clip metadata's
// readers read it by.
constexpr ClipCodec RecordCodeOf(const ClipCodecRow& row) { return row.record.writtenAs.value_or(row.code); }

// The row of a clip code as records write it; null for none.
constexpr const ClipCodecRow* FindRecordClipCodec(ClipCodec code) {
  for (const ClipCodecRow& row : kClipCodecs)
    if (RecordCodeOf(row) == code) return &row;
  return nullptr;
}

// "AssetItemMode" of a record written with CODE when nothing gives one: a
// sound file's record (written with its own code) is as a still picture's.
constexpr int32_t AssetItemModeOf(ClipCodec code) {
  const ClipCodecRow* row =
      FindRow<ClipCodecRow>(kClipCodecs, code == ClipCodec::kAudioOnly ? ClipCodec::kBitmapPicture : code);
  return row != nullptr ? row->record.assetItemMode : 0;
}

// The record codec a row gives at a scan.
constexpr OvxVideoCodec RecordCodecOf(const ClipRecordColumns& record, bool progressive) {
  return progressive || record.interlaced == OvxVideoCodec::kNotSet ? record.type : record.interlaced;
}

// The bit rate the metadata XML's reader gives a record at video system
// SYSTEM (3 25 Hz ... 8 60 Hz); 0: it leaves the record's.
constexpr int32_t RecordBitrateOf(const ClipRecordColumns& record, int32_t system) {
  const bool at30Hz = system == 4 || system == 5 || system == 7 || system == 8;
  return at30Hz && record.bitrate30Hz != 0 ? record.bitrate30Hz : record.bitrate;
}

// A record's codec as a clip code: the code it is written as and the row whose
// display name names it (null: none). Its qualifiers pick the row: an HD
// standard (`clipHd`), then a row of the codec whose low-resolution flag, kind
// or bit rate the record has; else the codec's `clip`. A record codec of no
// server codec is its clip code.
struct RecordClipCode {
  ClipCodec code;
  const ClipCodecRow* named;
};

constexpr RecordClipCode ClipCodeOfRecord(OvxVideoCodec type, bool hd, bool lowResolution, int32_t kind,
                                          int32_t bitrate) {
  const ClipCodecRow* row = nullptr;
  const OvxVideoCodecRow* codec = FindOvxVideoCodec(Code(type));
  if (codec == nullptr) {
    const ClipCodec kept = ClipCodecOf(Code(type));
    row = FindRow<ClipCodecRow>(kClipCodecs, kept);
    return {kept, row != nullptr && row->record.type == type ? row : nullptr};
  }
  if (hd && codec->clipHd) row = FindRow<ClipCodecRow>(kClipCodecs, *codec->clipHd);
  for (const ClipCodecRow& r : kClipCodecs) {
    if (row != nullptr) break;
    const ClipRecordColumns& q = r.record;
    if (q.type != type && q.interlaced != type) continue;
    if ((q.lowResolution && lowResolution) || (q.subType != 0 && q.subType == kind) ||
        (q.bitrate != 0 && q.bitrate == bitrate))
      row = &r;
  }
  if (row != nullptr) return {RecordCodeOf(*row), row};
  row = FindRow<ClipCodecRow>(kClipCodecs, codec->clip);
  return {row != nullptr ? RecordCodeOf(*row) : codec->clip,
          FindRow<ClipCodecRow>(kClipCodecs, codec->named.value_or(codec->clip))};
}
constexpr const VideoDataTypeRow* FindVideoDataType(VideoDataType code) {
  return FindRow<VideoDataTypeRow>(kVideoDataTypes, code);
}
constexpr const MediaFileRow* FindMediaFile(MediaFile code) { return FindRow<MediaFileRow>(kMediaFiles, code); }

// M-JPEG pictures of the clip's full size (the low-resolution proxy aside).
constexpr bool IsFullSizeMjpeg(VideoDataType type) {
  const VideoDataTypeRow* row = FindVideoDataType(type);
  return row != nullptr && row->family == zok::VCodecFamily_MJPEG && type != VideoDataType::kMjpegLowRes;
}

// The media-file type of a server block file holding video of TYPE; kUnknown
// for none.
constexpr MediaFile BlockFileOf(VideoDataType type) {
  const VideoDataTypeRow* row = FindVideoDataType(type);
  return row != nullptr ? row->blockFile : MediaFile::kUnknown;
}

// The media-file type of a QuickTime movie holding video of TYPE, whose tracks
// refer to files beside it when REFERENCE; kUnknown for none.
constexpr MediaFile QuickTimeFileOf(VideoDataType type, bool reference) {
  const VideoDataTypeRow* row = FindVideoDataType(type);
  if (row == nullptr) return MediaFile::kUnknown;
  return reference ? row->quickTimeRefFile : row->quickTimeFile;
}

// A server clip reached through the gateway: its link or its link file.
constexpr bool IsGatewayClip(MediaFile type) { return type == MediaFile::kOvxLink || type == MediaFile::kOvxXmlLink; }

// An MPEG stream file (transport, program, elementary or packetised stream),
// which the stream extractors read rather than a file reader.
constexpr bool IsMpegStream(MediaFile type) { return type >= MediaFile::kTs && type <= MediaFile::kPesAudio; }
constexpr const WrapperTypeRow* FindWrapperType(int32_t code) {
  return FindRow<WrapperTypeRow>(kWrapperTypes, static_cast<WrapperType>(code));
}
constexpr const WrapperTypeRow* FindWrapperType(WrapperType code) { return FindRow<WrapperTypeRow>(kWrapperTypes, code); }

// The format writers' file format of a wrapper type (the wrapper code the clip
// tables name: 2 XDCAM MXF ... 100 server clip); 0 for none.
constexpr int32_t WriterFileFormatOf(WrapperType type) {
  switch (type) {
    case WrapperType::kMxfXdcam: return 2;
    case WrapperType::kQuickTime: return 3;
    case WrapperType::kVrkMxf: return 1;
    case WrapperType::kVrkMxfAlt: return 7;
    case WrapperType::kServerClip: return 100;
    case WrapperType::kQuickTimeReference: return 4;
    case WrapperType::kAvidOpAtom: return 9;
    case WrapperType::kAvi: return 10;
    case WrapperType::kMpegTransportStream: return 16;
    case WrapperType::kMpegProgramStream: return 15;
    case WrapperType::kMpegElementaryStream: return 17;
    case WrapperType::kRawDv: return 12;
    case WrapperType::kP2: return 14;
    case WrapperType::kMxfOp1a: return 11;
    case WrapperType::kWav: return 50;
    default: return 0;
  }
}

// The writer class row of a server codec in a wrapper; null for none.
constexpr const WriterClassRow* FindWriterClass(OvxVideoCodec codec, WrapperType wrapper) {
  const OvxVideoCodecRow* codecRow = FindOvxVideoCodec(codec);
  if (codecRow == nullptr || codecRow->writerFamily == WriterFamily::kNone) return nullptr;
  for (const WriterClassRow& row : kWriterClasses) {
    if (row.family != codecRow->writerFamily || row.wrapper != wrapper) continue;
    if (row.onlyCodec && *row.onlyCodec != codecRow->code) continue;
    return &row;
  }
  return nullptr;
}
constexpr const WriterClassRow* FindWriterClass(int32_t codec, WrapperType wrapper) {
  return FindWriterClass(OvxVideoCodecOf(codec), wrapper);
}

// A server codec the OP1a MXF writer writes: its writers write OP1a or XDCAM
// MXF with it.
constexpr bool IsOp1aWritable(OvxVideoCodec codec) {
  for (const WrapperType wrapper : {WrapperType::kMxfOp1a, WrapperType::kMxfXdcam}) {
    const WriterClassRow* row = FindWriterClass(codec, wrapper);
    if (row != nullptr && std::string_view(row->writerClass) == "COP1AMXFWriter") return true;
  }
  return false;
}

constexpr const char* ModuleOf(EdlClipEffect code) {
  const EdlClipEffectRow* row = FindRow<EdlClipEffectRow>(kEdlClipEffects, code);
  return row != nullptr ? row->module : nullptr;
}
constexpr const char* ModuleOf(EdlTrackEffect code) {
  const EdlTrackEffectRow* row = FindRow<EdlTrackEffectRow>(kEdlTrackEffects, code);
  return row != nullptr ? row->module : nullptr;
}

// The row of the encoder plug-in SAME says names PLUGIN; null for none.
template <class Same>
const EncoderRow* FindEncoder(const std::string& plugin, Same same) {
  for (const EncoderRow& row : kEncoders)
    if (same(plugin, row.plugin)) return &row;
  return nullptr;
}

}  // namespace qvn::media

/*
 * Turns a clip's codec, edit rate, size and bit rate into the fixed values a video descriptor
 * needs, and writes them to it. One function makes the whole choice from the clip alone, without
 * touching a dictionary. Each of the three writers calls it again on its own copy of the clip,
 * with the edit rate replaced, so they share no stored result and must be given matching clips and
 * rates. The resolution identifier handed out with the compression and views is needed again for
 * the H.264 line map.
 */
#include "nle/Avid/PictureFormat.h"

#include <stdexcept>

#include "platform/mxf/MxfDictionary.h"

namespace nle::avid {
namespace {

// DV-DIF and DNxHD containers and the compressions share one of three Data4 tails.
aaf::Auid Label(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t last = 0x01) {
  aaf::Auid a;
  a.data1 = d1;
  a.data2 = d2;
  a.data3 = d3;
  // Only the last of these four bytes varies: 0x01 by default, 0x0A for AVC-Intra, and 0x03 for
  // XDCAM HD and H.264.
  a.data4 = Vrk_Mxf::Dictionary::Prefixed({0x04, 0x01, 0x01, last});
  return a;
}

// Every row but D-10's: a numerator divisible by 25 is the 50 Hz family.
bool Is50(const aafRational_t& r) { return r.numerator % 25 == 0; }

// The whole stored picture with no offset. Note the order: height comes before width, as in
// ImageView.
ImageView Full(const PictureClip& c) { return {c.storedHeight, c.storedWidth, 0, 0}; }

}  // namespace

// MJPEG, AVC-Intra, H.264 and the default case use this id; XDCAM HD alone uses the second one.
// The DV family and DNxHD build their container with Label.
aaf::Auid MxfContainerDefA() { return Id("{4B464142-000D-4D4F-060E-2B34010101FF}"); }
aaf::Auid MxfContainerDefB() { return Id("{41414642-0D00-4F4D-060E-2B34010101FF}"); }

// Never fails: an unrecognised codec falls into the default case and is treated as D-10. Fields a
// case does not assign keep their defaults, where -1 means not written and an empty optional means
// no view or no bit rate change.
PictureFormat ChoosePictureFormat(const PictureClip& c) {
  PictureFormat f;
  const bool hz50 = Is50(c.editRate);
  auto views = [&f](ImageView display, ImageView sampled) {
    f.displayView = display;
    f.sampledView = sampled;
  };
  // Sets the two labels only, picking each by rate family. Resolution identifier, sample size,
  // views and line map stay with the case, and a case that sets no identifier leaves it at -1.
  auto dvBased = [&](uint16_t d3_50, uint16_t d3_60, uint16_t comp50, uint16_t comp60) {
    f.container = Label(0x0D010301, 0x0202, hz50 ? d3_50 : d3_60);
    f.compression = Label(0x04010202, 0x0202, hz50 ? comp50 : comp60);
  };
  // Sets everything except views and line map. For interlaced AVC-Intra 100 in the 50 Hz family it
  // yields data3 0x3102, resolution 3416 and sample size 568320. The container is the same for
  // both families.
  auto avcIntra = [&](uint16_t d3_50, uint16_t d3_60, int32_t res50, int32_t res60, int32_t fss50, int32_t fss60) {
    f.container = MxfContainerDefA();
    f.compression = Label(0x04010202, 0x0132, hz50 ? d3_50 : d3_60, 0x0A);
    f.resolutionId = hz50 ? res50 : res60;
    f.frameSampleSize = hz50 ? fss50 : fss60;
  };
  // Interlaced pictures are described by one field, so 1080 lines appear as 540, while the
  // progressive 720 view has its full height.
  const ImageView v720{720, 1280, 0, 0}, v1080{540, 1920, 0, 0};
  using qvn::media::OvxVideoCodec;
  switch (c.format) {
    case OvxVideoCodec::kMjpeg: {
      const bool rate168 = c.videoBitRate == 16800000;
      f.container = MxfContainerDefA();
      // A bit rate of exactly 16800000 wins over the rate family and gives 0x0104 in both. Only
      // other rates are split into 0x0202 for 50 Hz and 0x0201 for 60 Hz.
      f.compression = Label(0x0E040201, 0x0201, rate168 ? 0x0104 : hz50 ? 0x0202 : 0x0201);
      f.resolutionId = rate168 ? 75 : 78;
      f.frameSampleSize = 0;
      // The sampled view holds extra lines above the displayed ones, and the display offset skips
      // them: 296 = 288 + 8 and 248 = 243 + 5.
      if (hz50)
        views({288, 352, 0, 8}, {296, 352, 0, 0});
      else
        views({243, 352, 0, 5}, {248, 352, 0, 0});
      // The number of entries matters as well as their values, since the vector's size is passed
      // on as the count: two lines at this bit rate, one at any other.
      if (rate168)
        f.videoLineMap = hz50 ? std::vector<int32_t>{15, 328} : std::vector<int32_t>{16, 278};
      else
        f.videoLineMap = {hz50 ? 15 : 16};
      break;
    }
    case OvxVideoCodec::kDnxhd: {
      // Kept for every compression id not listed below. The resolution identifier is the id itself
      // in all cases, listed or not.
      uint16_t d3 = 0x0202;
      switch (c.dnxhdCid) {
        case 1241: d3 = 0x0201; break;
        case 1243: d3 = 0x0203; break;
        case 1250: d3 = 0x0301; break;
        case 1251: d3 = 0x0302; break;
        case 1252: d3 = 0x0303; break;
        default: break;
      }
      f.container = Label(0x0E040301, 0x0206, d3);
      f.compression = Label(0x0E040201, 0x0204, 0x0100);
      f.resolutionId = c.dnxhdCid;
      views(Full(c), Full(c));
      f.videoLineMap = {7, 320};
      break;
    }
    case OvxVideoCodec::kDvcProHdP:
      dvBased(0x6302, 0x6202, 0x0800, 0x0700);
      f.frameSampleSize = 288000;
      views(v720, v720);
      f.videoLineMap = {21, 584};
      break;
    case OvxVideoCodec::kDvcProHdI:
      dvBased(0x6102, 0x6002, 0x0600, 0x0500);
      // Both sizes carry the same data per second at nominal rates: 576000 x 25 and 480000 x 30
      // are each 14400000 bytes. The DVCPRO 50, DV and DVCPRO pairs follow the same ratio.
      f.frameSampleSize = hz50 ? 576000 : 480000;
      views(v1080, v1080);
      f.videoLineMap = {21, 584};
      break;
    case OvxVideoCodec::kDvcPro50:
      dvBased(0x5102, 0x5002, 0x0400, 0x0300);
      f.resolutionId = 142;
      f.frameSampleSize = hz50 ? 288000 : 240000;
      views(Full(c), Full(c));
      // The second field's line lies 312 after the first in the 50 Hz family (23 + 312 = 335) and
      // 262 after it otherwise (23 + 262 = 285).
      f.videoLineMap = {23, hz50 ? 335 : 285};
      break;
    case OvxVideoCodec::kAvcIntra100P:
      avcIntra(0x3109, 0x3108, 3410, 3414, 284160, 236032);
      views(v720, v720);
      f.videoLineMap = {26, 0};
      break;
    case OvxVideoCodec::kAvcIntra100I:
      avcIntra(0x3102, 0x3101, 3416, 3415, 568320, 472064);
      views(v1080, v1080);
      f.videoLineMap = {21, 584};
      break;
    case OvxVideoCodec::kAvcIntra50P:
      avcIntra(0x2109, 0x2108, 3400, 3404, 140288, 116224);
      views(v720, v720);
      f.videoLineMap = {7, 320};
      break;
    case OvxVideoCodec::kAvcIntra50I:
      avcIntra(0x2102, 0x2101, 3406, 3405, 280576, 232448);
      views(v1080, v1080);
      f.videoLineMap = {21, 584};
      break;
    case OvxVideoCodec::kDv:
      f.container = Label(0x0D010301, 0x0202, hz50 ? 0x0202 : 0x0102);
      // dvBased cannot be used here, because the two families also differ in the second group,
      // 0x0201 against 0x0202, which that helper holds fixed.
      f.compression = hz50 ? Label(0x04010202, 0x0201, 0x0200) : Label(0x04010202, 0x0202, 0x0100);
      f.resolutionId = hz50 ? 141 : 140;
      f.frameSampleSize = hz50 ? 144000 : 120000;
      views(Full(c), Full(c));
      f.videoLineMap = {23, hz50 ? 335 : 285};
      break;
    case OvxVideoCodec::kDvcPro:
      dvBased(0x4102, 0x4002, 0x0200, 0x0100);
      f.resolutionId = 140;
      f.frameSampleSize = hz50 ? 144000 : 120000;
      views(Full(c), Full(c));
      f.videoLineMap = {23, hz50 ? 335 : 285};
      break;
    case OvxVideoCodec::kXdcamHd:
      f.container = MxfContainerDefB();
      f.compression = Label(0x04010202, 0x0104, 0x0300, 0x03);
      // Width separates the two picture sizes: 1920 and 1440 both exceed 1280 and give 4074 or
      // 4073, while 1280 itself gives 4079 or 4078.
      f.resolutionId = c.storedWidth > 1280 ? (hz50 ? 4074 : 4073) : (hz50 ? 4079 : 4078);
      f.frameSampleSize = 0;
      views(Full(c), Full(c));
      f.videoLineMap = {21, 584};
      // The only case that fills this optional. SetPictureFormatProperties copies it into the
      // caller's clip.
      f.videoBitRate = 50000000;
      break;
    case OvxVideoCodec::kH264: {
      f.container = MxfContainerDefA();
      f.compression = Label(0x0E040201, 0x0203, 0x0102, 0x03);
      f.frameSampleSize = 0;
      const bool ntsc = c.videoSystem == 4 || c.videoSystem == 5;
      // The clip's own width selects the variant, not the stored width. Any width other than 352,
      // 480 or 320 leaves the identifier at -1 and both views empty, and ends with the line map
      // {23, 0}.
      if (c.clipWidth == 352) {
        f.resolutionId = ntsc ? 3470 : 3471;
        views({ntsc ? 240 : 288, 720, 0, 0}, {ntsc ? 240 : 288, 720, 0, 0});
      } else if (c.clipWidth == 480) {
        f.resolutionId = ntsc ? 3472 : 3473;
        views(v1080, v1080);
      } else if (c.clipWidth == 320) {
        f.resolutionId = c.videoSystem == 7 || c.videoSystem == 8 ? 3474 : 3475;
        views(v720, v720);
      }
      if (f.resolutionId == 3472 || f.resolutionId == 3473)
        f.videoLineMap = {21, 0};
      else if (f.resolutionId == 3474 || f.resolutionId == 3475)
        f.videoLineMap = {26, 0};
      else
        f.videoLineMap = {23, 0};
      break;
    }
    default: {
      // D-10 (IMX) and any other codec: only a numerator of exactly 25 is the 625/50 family.
      const bool pal = c.editRate.numerator == 25;
      const uint32_t r = c.videoBitRate;
      // The bit rate may be in bit/s or Mbit/s, so 40000000 and 40 both give tier 1. Whatever is
      // neither 50 nor 40, zero included, lands in tier 2.
      const int tier = r == 50000000 || r == 50 ? 0 : r == 40000000 || r == 40 ? 1 : 2;
      f.container = MxfContainerDefA();
      // Each tier owns two consecutive codes, the 625/50 one first. At 40 Mbit/s outside that
      // family this is 0x0101 + 2 + 1 = 0x0104, with resolution identifier 161.
      f.compression = Label(0x04010202, 0x0102, static_cast<uint16_t>(0x0101 + 2 * tier + (pal ? 0 : 1)));
      f.resolutionId = 160 + tier;
      views({pal ? 288 : 240, c.storedWidth, 0, 0}, Full(c));
      f.videoLineMap = {7, 320};
      break;
    }
  }
  return f;
}

namespace {
constexpr char kModule[] = "Avid\\VrkNLEAvidPictureFormat";
}  // namespace

// Uses only the container from the choice. The edit rate has to be replaced before choosing, since
// for the DV family it decides the container label.
void SetVideoContainerFormat(const PictureClip& clip, CVrkNLEAvidGeneratorImpl& generator,
                             const aafRational_t& editRate, aaf::Object& fileDescriptor) {
  PictureClip c = clip;
  c.editRate = editRate;
  aaf::Dictionary& dict = generator.Dictionary();
  aaf::Ptr<aaf::Object> container;
  CheckAAFResult(dict.LookupContainerDef(ChoosePictureFormat(c).container, container), kModule, __LINE__);
  CheckAAFResult(aaf::SetContainerFormat(dict, fileDescriptor, container), kModule, __LINE__);
}

// The size and edit rate arguments override the clip's own in a local copy. The type check
// precedes the first write, so a descriptor of the wrong class raises while still unchanged.
void SetPictureFormatProperties(aaf::Dictionary& dict, aaf::Object& fileDescriptor, PictureClip& clip,
                                int32_t storedHeight, int32_t storedWidth, const aafRational_t& editRate,
                                int32_t& resolutionId, int32_t& frameSampleSize) {
  PictureClip c = clip;
  c.editRate = editRate;
  c.storedHeight = storedHeight;
  c.storedWidth = storedWidth;
  const PictureFormat f = ChoosePictureFormat(c);
  // The descriptor must be a digital image descriptor.
  CheckAAFResult(dict.IsA(fileDescriptor, aaf::cls::DigitalImageDescriptor()) ? aaf::res::kSuccess
                                                                                : aaf::res::kInvalidObject,
                 kModule, __LINE__);
  CheckAAFResult(aaf::SetCompression(dict, fileDescriptor, f.compression), kModule, __LINE__);
  // The views are absent for an H.264 clip of unrecognised width; nothing is written for them
  // then.
  if (f.displayView) {
    const ImageView& v = *f.displayView;
    CheckAAFResult(aaf::SetDisplayView(dict, fileDescriptor, v.height, v.width, v.xOffset, v.yOffset), kModule,
                   __LINE__);
  }
  if (f.sampledView) {
    const ImageView& v = *f.sampledView;
    CheckAAFResult(aaf::SetSampledView(dict, fileDescriptor, v.height, v.width, v.xOffset, v.yOffset), kModule,
                   __LINE__);
  }
  // Reached only when every write succeeded, so an error raised above leaves both outputs and the
  // clip's bit rate untouched.
  resolutionId = f.resolutionId;
  frameSampleSize = f.frameSampleSize;
  if (f.videoBitRate) clip.videoBitRate = *f.videoBitRate;
}

void ApplyVideoLineMap(aaf::Dictionary& dict, aaf::Object& imageDescriptor, const PictureClip& clip,
                       int32_t resolutionId, const aafRational_t& editRate) {
  PictureClip c = clip;
  c.editRate = editRate;
  std::vector<int32_t> map = ChoosePictureFormat(c).videoLineMap;
  // For H.264 the caller's identifier decides, replacing the map chosen from the clip's width:
  // 3472 gives {21, 0}, 3475 gives {26, 0}, and anything else, such as 3470 or -1, gives {23, 0}.
  // Pass the identifier that SetPictureFormatProperties handed out.
  if (c.format == qvn::media::OvxVideoCodec::kH264)
    map = resolutionId == 3472 || resolutionId == 3473   ? std::vector<int32_t>{21, 0}
          : resolutionId == 3474 || resolutionId == 3475 ? std::vector<int32_t>{26, 0}
                                                         : std::vector<int32_t>{23, 0};
  (void)aaf::SetVideoLineMap(dict, imageDescriptor, static_cast<uint32_t>(map.size()), map.data());
}

}  // namespace nle::avid

/*
 * Runs a table of clips through the choice of picture format and checks the outcome in two ways:
 * as properties written to a CDCI descriptor and as the plain value that ChoosePictureFormat
 * returns. Small readers turn the descriptor's raw bytes back into numbers, with -1 standing for a
 * property that is not there. One generator serves the whole table, so the container definitions
 * are registered once, before the first row. Two shorter tests cover a descriptor of the wrong
 * kind and the forced bit rate of one format.
 */
#include <gtest/gtest.h>

#include "nle/Avid/DescriptorProperties.h"
#include "nle/Avid/PictureFormat.h"

namespace nle::avid {
namespace {

// 27000000 / 1126125 comes to 23.976 and 2997 / 100 to 29.97. Rates reach the chooser as fractions
// in more than one form; 59.94 appears in the table as 5994 / 100.
constexpr aafRational_t k25{25, 1}, k50{50, 1}, k30{30, 1}, k2997{2997, 100}, k23976{27000000, 1126125};
const char* const kMxfA = "{4B464142-000D-4D4F-060E-2B34010101FF}";
const char* const kMxfB = "{41414642-0D00-4F4D-060E-2B34010101FF}";
// The same value comes out of ViewAt when the four properties are missing and out of value_or when
// the chooser gives no view, so one expected value serves both checks.
constexpr ImageView kNone{-1, -1, -1, -1};
using qvn::media::OvxVideoCodec;

// The two views hold height, width and two further numbers in the order of the four properties
// that ViewAt reads. In resId and fss, -1 means no value, which is also what the test's variables
// start from.
struct Row {
  const char* what;
  PictureClip clip;  // format, rate, h, w, clip width, system, cid, bit rate
  const char* container;
  const char* compression;
  int32_t resId, fss;
  ImageView display, sampled;
  std::vector<int32_t> lineMap;
};

std::string Text(const aaf::Auid& a) { return aaf::ToString(a); }

// Puts four bytes together, low byte first. The top byte goes through uint32_t because 128 or
// more, shifted left by 24 as an int, would leave its range; the outer cast brings the sign back.
// FF FF FF FF therefore reads as -1, the same as a missing property.
int32_t Int32At(const aaf::Object& o, uint16_t pid) {
  const aaf::Property* p = o.Find(pid);
  if (!p) return -1;
  EXPECT_EQ(p->data.size(), 4u) << pid;
  return static_cast<int32_t>(p->data[0] | (p->data[1] << 8) | (p->data[2] << 16) | (uint32_t{p->data[3]} << 24));
}
// Relies on the four properties having consecutive pids from first on, with height before width.
ImageView ViewAt(const aaf::Object& o, uint16_t first) {
  return {Int32At(o, first), Int32At(o, static_cast<uint16_t>(first + 1)), Int32At(o, static_cast<uint16_t>(first + 2)),
          Int32At(o, static_cast<uint16_t>(first + 3))};
}
// Takes four bytes per entry and stops before a rest shorter than that. Testing p in the loop
// condition makes a descriptor without the property give an empty list.
std::vector<int32_t> LineMapAt(const aaf::Object& o) {
  std::vector<int32_t> out;
  const aaf::Property* p = o.Find(aaf::pid::kVideoLineMap);
  for (size_t i = 0; p && i + 4 <= p->data.size(); i += 4)
    out.push_back(static_cast<int32_t>(p->data[i] | (p->data[i + 1] << 8) | (p->data[i + 2] << 16) |
                                       (uint32_t{p->data[i + 3]} << 24)));
  return out;
}

TEST(PictureFormatTable, EveryRow) {
  // Heights of 1080-, 576- and 480-line pictures stand as 540, 288 and 240, the lines of one
  // field, while 720 stands in full.
  const ImageView v720{720, 1280, 0, 0}, v1080{540, 1920, 0, 0}, pal{288, 720, 0, 0}, ntsc{240, 720, 0, 0};
  // Several rows sit on an edge. D-10 bit rates may come in bit/s or Mbit/s, so 50 and 50000000
  // give the same compression. D-10 at 50/1 counts as 525 lines, with a display height of 240 and
  // not 288. AVC-Intra 1080 at 23.976 lands with the 50 Hz formats. H.264 proxies get the views of
  // the full picture, so a stored width of 352 is described as 720. A proxy 720 wide gets no
  // resolution id and no views, but still a container, a compression and a line map.
  const Row rows[] = {
      {"mjpeg 16.8M 50", {OvxVideoCodec::kMjpeg, k25, 296, 352, 352, 3, 0, 16800000}, kMxfA, "{0E040201-0201-0104-060E-2B3404010101}", 75, 0,
       {288, 352, 0, 8}, {296, 352, 0, 0}, {15, 328}},
      {"mjpeg other 50", {OvxVideoCodec::kMjpeg, k25, 296, 352, 352, 3, 0, 1}, kMxfA, "{0E040201-0201-0202-060E-2B3404010101}", 78, 0,
       {288, 352, 0, 8}, {296, 352, 0, 0}, {15}},
      {"mjpeg 16.8M 59.94", {OvxVideoCodec::kMjpeg, k2997, 248, 352, 352, 4, 0, 16800000}, kMxfA, "{0E040201-0201-0104-060E-2B3404010101}",
       75, 0, {243, 352, 0, 5}, {248, 352, 0, 0}, {16, 278}},
      {"mjpeg other 59.94", {OvxVideoCodec::kMjpeg, k2997, 248, 352, 352, 4, 0, 0}, kMxfA, "{0E040201-0201-0201-060E-2B3404010101}", 78, 0,
       {243, 352, 0, 5}, {248, 352, 0, 0}, {16}},
      {"dnxhd 1241", {OvxVideoCodec::kDnxhd, k25, 540, 1920, 1920, 3, 1241, 0}, "{0E040301-0206-0201-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1241, -1, v1080, v1080, {7, 320}},
      {"dnxhd 1243", {OvxVideoCodec::kDnxhd, k30, 540, 1920, 1920, 5, 1243, 0}, "{0E040301-0206-0203-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1243, -1, v1080, v1080, {7, 320}},
      {"dnxhd 1250", {OvxVideoCodec::kDnxhd, k50, 720, 1280, 1280, 6, 1250, 0}, "{0E040301-0206-0301-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1250, -1, v720, v720, {7, 320}},
      {"dnxhd 1251", {OvxVideoCodec::kDnxhd, k50, 720, 1280, 1280, 6, 1251, 0}, "{0E040301-0206-0302-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1251, -1, v720, v720, {7, 320}},
      {"dnxhd 1252", {OvxVideoCodec::kDnxhd, k50, 720, 1280, 1280, 6, 1252, 0}, "{0E040301-0206-0303-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1252, -1, v720, v720, {7, 320}},
      {"dnxhd 1242", {OvxVideoCodec::kDnxhd, k25, 540, 1920, 1920, 3, 1242, 0}, "{0E040301-0206-0202-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 1242, -1, v1080, v1080, {7, 320}},
      {"dnxhd cid 0", {OvxVideoCodec::kDnxhd, k25, 540, 1920, 1920, 3, 0, 0}, "{0E040301-0206-0202-060E-2B3404010101}",
       "{0E040201-0204-0100-060E-2B3404010101}", 0, -1, v1080, v1080, {7, 320}},
      {"dvcpro hd 720 50", {OvxVideoCodec::kDvcProHdP, k50, 720, 1280, 1280, 6, 0, 0}, "{0D010301-0202-6302-060E-2B3404010101}",
       "{04010202-0202-0800-060E-2B3404010101}", -1, 288000, v720, v720, {21, 584}},
      {"dvcpro hd 720 59.94", {OvxVideoCodec::kDvcProHdP, {5994, 100}, 720, 1280, 1280, 7, 0, 0}, "{0D010301-0202-6202-060E-2B3404010101}",
       "{04010202-0202-0700-060E-2B3404010101}", -1, 288000, v720, v720, {21, 584}},
      {"dvcpro hd 1080 50", {OvxVideoCodec::kDvcProHdI, k25, 540, 1920, 1920, 3, 0, 0}, "{0D010301-0202-6102-060E-2B3404010101}",
       "{04010202-0202-0600-060E-2B3404010101}", -1, 576000, v1080, v1080, {21, 584}},
      {"dvcpro hd 1080 59.94", {OvxVideoCodec::kDvcProHdI, k30, 540, 1920, 1920, 5, 0, 0}, "{0D010301-0202-6002-060E-2B3404010101}",
       "{04010202-0202-0500-060E-2B3404010101}", -1, 480000, v1080, v1080, {21, 584}},
      {"dvcpro 50 50", {OvxVideoCodec::kDvcPro50, k25, 288, 720, 720, 3, 0, 0}, "{0D010301-0202-5102-060E-2B3404010101}",
       "{04010202-0202-0400-060E-2B3404010101}", 142, 288000, pal, pal, {23, 335}},
      {"dvcpro 50 59.94", {OvxVideoCodec::kDvcPro50, k2997, 240, 720, 720, 4, 0, 0}, "{0D010301-0202-5002-060E-2B3404010101}",
       "{04010202-0202-0300-060E-2B3404010101}", 142, 240000, ntsc, ntsc, {23, 285}},
      {"avc-i 100 720 50", {OvxVideoCodec::kAvcIntra100P, k50, 720, 1280, 1280, 6, 0, 0}, kMxfA, "{04010202-0132-3109-060E-2B340401010A}", 3410,
       284160, v720, v720, {26, 0}},
      {"avc-i 100 720 59.94", {OvxVideoCodec::kAvcIntra100P, k30, 720, 1280, 1280, 5, 0, 0}, kMxfA, "{04010202-0132-3108-060E-2B340401010A}",
       3414, 236032, v720, v720, {26, 0}},
      {"avc-i 100 1080 at 23.976 is 50 Hz", {OvxVideoCodec::kAvcIntra100I, k23976, 540, 1920, 1920, 1, 0, 0}, kMxfA,
       "{04010202-0132-3102-060E-2B340401010A}", 3416, 568320, v1080, v1080, {21, 584}},
      {"avc-i 100 1080 at 29.97", {OvxVideoCodec::kAvcIntra100I, k2997, 540, 1920, 1920, 4, 0, 0}, kMxfA,
       "{04010202-0132-3101-060E-2B340401010A}", 3415, 472064, v1080, v1080, {21, 584}},
      {"avc-i 50 720 50", {OvxVideoCodec::kAvcIntra50P, k50, 720, 1280, 1280, 6, 0, 0}, kMxfA, "{04010202-0132-2109-060E-2B340401010A}", 3400,
       140288, v720, v720, {7, 320}},
      {"avc-i 50 720 59.94", {OvxVideoCodec::kAvcIntra50P, k30, 720, 1280, 1280, 5, 0, 0}, kMxfA, "{04010202-0132-2108-060E-2B340401010A}",
       3404, 116224, v720, v720, {7, 320}},
      {"avc-i 50 1080 50", {OvxVideoCodec::kAvcIntra50I, k25, 540, 1920, 1920, 3, 0, 0}, kMxfA, "{04010202-0132-2102-060E-2B340401010A}", 3406,
       280576, v1080, v1080, {21, 584}},
      {"avc-i 50 1080 59.94", {OvxVideoCodec::kAvcIntra50I, k30, 540, 1920, 1920, 5, 0, 0}, kMxfA, "{04010202-0132-2101-060E-2B340401010A}",
       3405, 232448, v1080, v1080, {21, 584}},
      {"dv 50", {OvxVideoCodec::kDv, k25, 288, 720, 720, 3, 0, 0}, "{0D010301-0202-0202-060E-2B3404010101}",
       "{04010202-0201-0200-060E-2B3404010101}", 141, 144000, pal, pal, {23, 335}},
      {"dv 59.94", {OvxVideoCodec::kDv, k2997, 240, 720, 720, 4, 0, 0}, "{0D010301-0202-0102-060E-2B3404010101}",
       "{04010202-0202-0100-060E-2B3404010101}", 140, 120000, ntsc, ntsc, {23, 285}},
      {"dvcpro 25 50", {OvxVideoCodec::kDvcPro, k25, 288, 720, 720, 3, 0, 0}, "{0D010301-0202-4102-060E-2B3404010101}",
       "{04010202-0202-0200-060E-2B3404010101}", 140, 144000, pal, pal, {23, 335}},
      {"dvcpro 25 59.94", {OvxVideoCodec::kDvcPro, k2997, 240, 720, 720, 4, 0, 0}, "{0D010301-0202-4002-060E-2B3404010101}",
       "{04010202-0202-0100-060E-2B3404010101}", 140, 120000, ntsc, ntsc, {23, 285}},
      {"mpeg-2 hd 1920 50", {OvxVideoCodec::kXdcamHd, k25, 540, 1920, 1920, 3, 0, 0}, kMxfB, "{04010202-0104-0300-060E-2B3404010103}", 4074,
       0, v1080, v1080, {21, 584}},
      {"mpeg-2 hd 1920 59.94", {OvxVideoCodec::kXdcamHd, k2997, 540, 1920, 1920, 4, 0, 0}, kMxfB, "{04010202-0104-0300-060E-2B3404010103}",
       4073, 0, v1080, v1080, {21, 584}},
      {"mpeg-2 hd 1280 50", {OvxVideoCodec::kXdcamHd, k50, 720, 1280, 1280, 6, 0, 0}, kMxfB, "{04010202-0104-0300-060E-2B3404010103}", 4079,
       0, v720, v720, {21, 584}},
      {"mpeg-2 hd 1280 59.94", {OvxVideoCodec::kXdcamHd, k30, 720, 1280, 1280, 5, 0, 0}, kMxfB, "{04010202-0104-0300-060E-2B3404010103}",
       4078, 0, v720, v720, {21, 584}},
      {"proxy 352 ntsc", {OvxVideoCodec::kH264, k2997, 240, 352, 352, 4, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", 3470, 0,
       ntsc, ntsc, {23, 0}},
      {"proxy 352 other", {OvxVideoCodec::kH264, k25, 288, 352, 352, 3, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", 3471, 0,
       pal, pal, {23, 0}},
      {"proxy 480 ntsc", {OvxVideoCodec::kH264, k30, 540, 480, 480, 5, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", 3472, 0,
       v1080, v1080, {21, 0}},
      {"proxy 480 other", {OvxVideoCodec::kH264, k25, 540, 480, 480, 3, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", 3473, 0,
       v1080, v1080, {21, 0}},
      {"proxy 320 59.94 fields", {OvxVideoCodec::kH264, {5994, 100}, 720, 320, 320, 7, 0, 0}, kMxfA,
       "{0E040201-0203-0102-060E-2B3404010103}", 3474, 0, v720, v720, {26, 0}},
      {"proxy 320 other", {OvxVideoCodec::kH264, k50, 720, 320, 320, 6, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", 3475, 0,
       v720, v720, {26, 0}},
      {"proxy 720 wide", {OvxVideoCodec::kH264, k25, 288, 720, 720, 3, 0, 0}, kMxfA, "{0E040201-0203-0102-060E-2B3404010103}", -1, 0,
       kNone, kNone, {23, 0}},
      {"d-10 50M 625", {OvxVideoCodec::kNotSet, k25, 304, 720, 720, 3, 0, 50000000}, kMxfA, "{04010202-0102-0101-060E-2B3404010101}", 160, -1,
       {288, 720, 0, 0}, {304, 720, 0, 0}, {7, 320}},
      {"d-10 50 in Mbit/s", {OvxVideoCodec::kImx, k25, 304, 720, 720, 3, 0, 50}, kMxfA, "{04010202-0102-0101-060E-2B3404010101}", 160, -1,
       {288, 720, 0, 0}, {304, 720, 0, 0}, {7, 320}},
      {"d-10 40M 625", {OvxVideoCodec::kNotSet, k25, 304, 720, 720, 3, 0, 40}, kMxfA, "{04010202-0102-0103-060E-2B3404010101}", 161, -1,
       {288, 720, 0, 0}, {304, 720, 0, 0}, {7, 320}},
      {"d-10 30M 625", {OvxVideoCodec::kNotSet, k25, 304, 720, 720, 3, 0, 30000000}, kMxfA, "{04010202-0102-0105-060E-2B3404010101}", 162,
       -1, {288, 720, 0, 0}, {304, 720, 0, 0}, {7, 320}},
      {"d-10 at 50/1 is 525", {OvxVideoCodec::kNotSet, k50, 304, 720, 720, 6, 0, 50000000}, kMxfA, "{04010202-0102-0102-060E-2B3404010101}",
       160, -1, {240, 720, 0, 0}, {304, 720, 0, 0}, {7, 320}},
      {"d-10 40M 525", {OvxVideoCodec::kNotSet, k2997, 256, 720, 720, 4, 0, 40000000}, kMxfA, "{04010202-0102-0104-060E-2B3404010101}", 161,
       -1, {240, 720, 0, 0}, {256, 720, 0, 0}, {7, 320}},
      {"d-10 unlisted 525", {OvxVideoCodec::kNotSet, k2997, 256, 720, 720, 4, 0, 0}, kMxfA, "{04010202-0102-0106-060E-2B3404010101}", 162,
       -1, {240, 720, 0, 0}, {256, 720, 0, 0}, {7, 320}},
  };
  // Each row also through the three descriptor writes, in one file: every
  // container label must be known to its dictionary.
  CVrkNLEAvidGeneratorImpl g;
  g.Initialize();
  // Has to come before the first row, since SetVideoContainerFormat looks the label up and throws
  // when its definition is missing.
  EnsureMxfContainerDefs(g);
  aaf::Dictionary& dict = g.Dictionary();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    aaf::Ptr<aaf::Object> d;
    ASSERT_EQ(dict.CreateInstance(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor), d), 0);
    // A copy, because SetPictureFormatProperties can write the bit rate back into the clip: an
    // XDCAM HD row goes in with 0 and comes out with 50000000. The row itself must stay as it was
    // for ChoosePictureFormat below.
    PictureClip clip = r.clip;
    ASSERT_NO_THROW(SetVideoContainerFormat(clip, g, clip.editRate, *d));
    int32_t resId = -1, fss = -1;
    // Comes before the line map step because it fills resId, which that step takes as an input.
    SetPictureFormatProperties(dict, *d, clip, clip.storedHeight, clip.storedWidth, clip.editRate, resId, fss);
    ApplyVideoLineMap(dict, *d, clip, resId, clip.editRate);
    aaf::Auid container;
    // The container is stored as a weak reference, whose key has to be taken out of the reference
    // data, while the compression is read as a bare id.
    ASSERT_TRUE(aaf::Dictionary::WeakRefKey(d->Find(aaf::pid::kContainerFormat)->data, container));
    EXPECT_EQ(Text(container), r.container);
    EXPECT_EQ(Text(aaf::AuidOf(d->Find(aaf::pid::kCompression)->data)), r.compression);
    EXPECT_EQ(resId, r.resId);
    EXPECT_EQ(fss, r.fss);
    // In the 25 Hz motion JPEG rows the display view is 288 high with an offset of 8, and 288 + 8
    // = 296 is the sampled height. In the 29.97 rows it is 243 + 5 = 248.
    EXPECT_EQ(ViewAt(*d, aaf::pid::kDisplayHeight), r.display);
    EXPECT_EQ(ViewAt(*d, aaf::pid::kSampledHeight), r.sampled);
    EXPECT_EQ(LineMapAt(*d), r.lineMap);
    EXPECT_EQ(clip.videoBitRate, r.clip.format == OvxVideoCodec::kXdcamHd ? 50000000u : r.clip.videoBitRate);

    // The same row goes once more through the plain function, so a difference between what is
    // chosen and what is written makes just one of the two halves fail.
    PictureFormat f = ChoosePictureFormat(r.clip);
    EXPECT_EQ(Text(f.container), r.container);
    EXPECT_EQ(Text(f.compression), r.compression);
    EXPECT_EQ(f.resolutionId, r.resId);
    EXPECT_EQ(f.frameSampleSize, r.fss);
    EXPECT_EQ(f.displayView.value_or(kNone), r.display);
    EXPECT_EQ(f.sampledView.value_or(kNone), r.sampled);
    EXPECT_EQ(f.videoLineMap, r.lineMap);
    // The bit rate is filled for XDCAM HD alone. For the other rows it must be absent and not 0,
    // which fits the check above that their clip keeps its own rate.
    EXPECT_EQ(f.videoBitRate.has_value(), r.clip.format == OvxVideoCodec::kXdcamHd);
  }
}

// A sound descriptor's class has no picture properties, so writing them is turned down. The raised
// text has to begin with the result code, its name and the module, and what follows is left open.
TEST(PictureFormatTable, WritesOnADescriptorOfAnotherKindAreRefused) {
  CVrkNLEAvidGeneratorImpl g;
  g.Initialize();
  aaf::Ptr<aaf::Object> sound;
  ASSERT_EQ(g.Dictionary().CreateInstance(aaf::cls::SoundDescriptor(), sound), 0);
  PictureClip clip{OvxVideoCodec::kDv, k25, 288, 720, 720, 3, 0, 0};
  int32_t resId = -1, fss = -1;
  try {
    SetPictureFormatProperties(g.Dictionary(), *sound, clip, 288, 720, k25, resId, fss);
    ADD_FAILURE() << "a sound descriptor took picture properties";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("AAF error: 0x8012016e AAFRESULT_INVALID_OBJ Avid\\VrkNLEAvidPictureFormat ", 0),
              0u)
        << e.what();
  }
  // The throw comes before the out parameter is assigned, so the caller's value is untouched.
  EXPECT_EQ(resId, -1);
  // The line map's result is not checked: nothing raised, nothing written.
  EXPECT_NO_THROW(ApplyVideoLineMap(g.Dictionary(), *sound, clip, resId, k25));
  EXPECT_EQ(sound->Find(aaf::pid::kVideoLineMap), nullptr);
}

// The rate of 12345 handed in gives way to 50000000. The table's rows for this format start from
// 0, so they do not show what happens to a rate that is already set.
TEST(PictureFormatTable, LongGopHdForcesItsBitRate) {
  PictureClip clip{OvxVideoCodec::kXdcamHd, k25, 540, 1920, 1920, 3, 0, 12345};
  EXPECT_EQ(ChoosePictureFormat(clip).videoBitRate, std::optional<uint32_t>(50000000));
}

}  // namespace
}  // namespace nle::avid

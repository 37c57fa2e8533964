/*
 * Checks four helpers of the source framework: the version exports, the option text parser, the
 * reader that turns parsed options into output settings, and the conversion of timecodes between
 * frame and field rate. Option text passes through two stages, first ParseOptionText into a table
 * and then ReadOutputOptions into numbered fields, and each stage reports failures through its own
 * result. Most tests run from case tables, with SCOPED_TRACE naming the case that failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/SourceOptions.h"

namespace {

using Opt = CAVSourceHelper::OutputOptions;
constexpr int32_t kUnset = CAVSourceHelper::kUnset;

TEST(SourceContract, VersionExportsPackAndCopyTheInterfaceVersion) {
  // One byte for each of the last three parts, with the major number above them; the string export
  // must spell the same four numbers.
  EXPECT_EQ(kSourceCodecVersion, (5u << 24) | (2u << 16) | (7u << 8) | 135u);
  struct Case {
    unsigned size;
    bool written;
  };
  // The text has nine characters and needs a tenth byte for its terminator, so size 9 is refused
  // and 10 is the smallest accepted. The '#' fill shows that a refused call leaves the first byte
  // alone.
  for (const Case c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{64, true}}) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    const char* r = CopySourceCodecVersionString(buffer, c.size);
    if (c.written) {
      ASSERT_NE(r, nullptr);
      EXPECT_STREQ(buffer, "5.2.7.135");
      EXPECT_NE(r, buffer);  // the plug-in's own text
      EXPECT_STREQ(r, "5.2.7.135");
    } else {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(buffer[0], '#');
    }
  }
}

TEST(SourceOptions, OptionTextBecomesTheTableWithTheFirstValueKept) {
  struct Case {
    const char* text;
    int result;
    SourceOptionTable table;
  };
  // Names are lower-cased and stored with two dashes however many were typed, while values keep
  // their case and start after the first '='. A bare word or a nameless option gives -1, yet the
  // valid options around it still reach the table.
  const std::vector<Case> cases = {
      {"--OutputWidth=720 -skipfield word", -1, {{"--outputwidth", "720"}, {"--skipfield", ""}}},
      {"--framing=panscan\t--framing=letterbox", 0, {{"--framing", "panscan"}}},
      {"  -a=B   --c=d=e ", 0, {{"--a", "B"}, {"--c", "d=e"}}},
      {"-- - =x --x", -1, {{"--x", ""}}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SourceOptionTable table;
    EXPECT_EQ(ParseOptionText(c.text, &table), c.result);
    EXPECT_EQ(table, c.table);
  }
  // An entry already in the table counts as the first value, so a later parse adds new names but
  // overwrites nothing.
  SourceOptionTable kept{{"--framing", "letterbox"}};
  EXPECT_EQ(ParseOptionText("--framing=panscan --calc_tc", &kept), 0);
  EXPECT_EQ(kept.at("--framing"), "letterbox");
  EXPECT_EQ(kept.count("--calc_tc"), 1u);
  EXPECT_EQ(ParseOptionText(nullptr, &kept), -1);
  EXPECT_EQ(ParseOptionText("--a", nullptr), -1);
}

TEST(SourceOptions, OutputOptionsAreReadWithTheirFailures) {
  struct Case {
    const char* text;
    int field;
    int32_t value;
    int result;
  };
  // A result of -1 doesn't mean the field was left alone: 721 and 4000 are stored and reported,
  // while the unreadable 72x leaves the field unset. Ratios are scaled by 100000 and cut off, so
  // 16:9 gives 1600000 / 9 = 177777.
  const std::vector<Case> cases = {
      {"--outputwidth=720", Opt::kWidth, 720, 0},
      {"--outputwidth=721", Opt::kWidth, 721, -1},
      {"--outputwidth=72x", Opt::kWidth, kUnset, -1},
      {"--outputwidth=4000", Opt::kWidth, 4000, -1},
      {"--outputheight=576", Opt::kHeight, 576, 0},
      {"--outputheight=94", Opt::kHeight, 94, -1},
      {"--OutputScanType=p", Opt::kScan, 1, 0},
      {"--outputscantype=i", Opt::kScan, 0, 0},
      {"--outputscantype=P", Opt::kScan, kUnset, -1},
      {"--resizing=bilinear", Opt::kResizeMethod, 1, 0},
      {"--resizing=fast_bicubic", Opt::kResizeMethod, 4, 0},
      {"--resizing=lanczos", Opt::kResizeMethod, 2, -1},
      {"--resizing=", Opt::kResizeMethod, 2, 0},
      {"--outputaspectratio=16:9", Opt::kOutputAspect, 177777, 0},
      {"--inputaspectratio=4:3", Opt::kSourceAspect, 133333, 0},
      {"--inputaspectratio=133333.9", Opt::kSourceAspect, 133333, 0},
      {"--outputaspectratio=16:", Opt::kOutputAspect, kUnset, -1},
      {"--outputaspectratio=16:0", Opt::kOutputAspect, kUnset, -1},
      {"--outputaspectratio=-5", Opt::kOutputAspect, -5, -1},
      {"--outputformat=YV16", Opt::kFourCC, static_cast<int32_t>(fourcc::YYUV), 0},
      {"--outputformat=YUYV", Opt::kFourCC, static_cast<int32_t>(fourcc::YUY2), 0},
      {"--outputformat=uyvy", Opt::kFourCC, kUnset, -1},
      {"--framing=panscan --framing=letterbox", Opt::kFraming, 2, 0},
      {"--framing=zoom", Opt::kFraming, kUnset, -1},
      {"--framingoffset=10000", Opt::kFramingOffset, 10000, 0},
      {"--framingoffset=10001", Opt::kFramingOffset, 10001, -1},
      {"--outputcolorspace=709", Opt::kOutputColor, 709, 0},
      {"--outputcolorspace=708", Opt::kOutputColor, kUnset, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SourceOptionTable table;
    ParseOptionText(c.text, &table);
    CAVSourceHelper::OutputOptions o;
    EXPECT_EQ(ReadOutputOptions(table, o), c.result);
    EXPECT_EQ(o[c.field], c.value);
    // An option may touch its own field only. The resize method is the exception to the unset
    // rule, as it starts at 2.
    for (int f = 0; f < Opt::kCount; ++f) {
      if (f == c.field) continue;
      EXPECT_EQ(o[f], f == Opt::kResizeMethod ? 2 : kUnset) << "field " << f;
    }
  }
}

TEST(SourceOptions, InterlacedOutputEntersAFieldRatePairOnItsFirstField) {
  CAVSourceHelper helper;
  helper.ownOptions[Opt::kScan] = 0;
  const CTimeCode second(11, VrkTbx::VS_FIELD_PAL);  // picture 11: the second field of frame 5 in PAL
  // Count 11 is a second field, so forward moves up to 12 and backward down to 10, the nearest
  // first fields on either side; 10 is one already and stays.
  const CTimeCode forward = ConvertTimeCodeForward(helper, second, false);
  EXPECT_EQ(forward.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(forward.GetFieldCount(), 12u);
  EXPECT_EQ(ConvertTimeCodeBackward(helper, second, false).GetFieldCount(), 10u);
  EXPECT_EQ(ConvertTimeCodeForward(helper, CTimeCode(10, VrkTbx::VS_FIELD_PAL), false).GetFieldCount(), 10u);
  // A frame-rate timecode is only retagged.
  EXPECT_EQ(ConvertTimeCodeForward(helper, CTimeCode(11, VrkTbx::VS_PAL), false).GetFieldCount(), 11u);
  // With progressive output the system changes from frame to field rate, but the count stays 11.
  helper.ownOptions[Opt::kScan] = 1;
  const CTimeCode progressive = ConvertTimeCodeForward(helper, CTimeCode(11, VrkTbx::VS_PAL), false);
  EXPECT_EQ(progressive.GetVideoSystem(), VrkTbx::VS_FIELD_PAL);
  EXPECT_EQ(progressive.GetFieldCount(), 11u);
}

}  // namespace

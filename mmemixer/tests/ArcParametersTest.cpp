/*
 * Exercises the aspect-ratio settings in both directions: turning them into a command-line option
 * string, and filling them from XML. The tables drive one function call per row and compare whole
 * results, so a missing space or a reordered option fails a row. Conversion and framing offset are
 * the two values that link the halves: the reader sets them and the option builder consumes them.
 * A conversion of -1 stands for the automatic choice, which is also the state left behind when
 * reading throws.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "mmemixer/ArcParameters.h"

namespace arc_parameters_test {
namespace {

using VrkTbx::VideoSystem;

// Sets the two fields directly instead of going through ReadFromXML, so a row can hold pairs the
// reader would not yield, such as conversion 3 with offset 7.
CArcParameters Params(int conversion, int offset) {
  CArcParameters p;
  p.m_nConversion = conversion;
  p.m_nFramingOffset = offset;
  return p;
}

TEST(ArcOptions, SourceOutputOptionsByResolutionSystemAndConversion) {
  struct Case {
    int resolution;
    VideoSystem vs;
    // Code a drives the input aspect and b the output aspect. Code 2 gives 4:3, 3 gives 16:9,
    // while 0 and 7 add no option. They count only in the automatic choice; conversions 0 to 3
    // override them.
    int a, b, conversion, offset;
    std::string expected;
  };
  // Option order is part of the expectation: size, scan type, input aspect, output aspect,
  // framing, then offset. Resolution 0 drops the size options, whereas the unlisted code 9 still
  // writes them as 0x0. The offset appears only together with a framing, so 1250 vanishes for
  // conversion 2 at HD.
  const Case cases[] = {
      {0, VrkTbx::VS_PAL, 0, 0, -1, 0, ""},
      // 1080 progressive in a one-field-per-frame system, interlaced otherwise.
      {4, VrkTbx::VS_FIELD_PAL, 0, 0, -1, 0,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=p --outputaspectratio=16:9 --framing=letterbox"},
      {4, VrkTbx::VS_PAL, 0, 0, -1, 0,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=i --outputaspectratio=16:9 --framing=letterbox"},
      // 2160 has no scan type.
      {5, VrkTbx::VS_PAL, 0, 0, -1, 0, " --outputwidth=3840 --outputheight=2160"},
      {1, VrkTbx::VS_NTSC, 2, 2, -1, 0,
       " --outputwidth=720 --outputheight=480 --outputScantype=i --inputaspectratio=4:3 --outputaspectratio=4:3"},
      {2, VrkTbx::VS_PAL, 3, 3, -1, 0,
       " --outputwidth=720 --outputheight=576 --outputScantype=i --inputaspectratio=16:9"
       " --outputaspectratio=16:9 --framing=letterbox"},
      // HD always asks for a letterboxed 16:9 output in the automatic choice.
      {3, VrkTbx::VS_PAL, 2, 2, -1, 0,
       " --outputwidth=1280 --outputheight=720 --outputScantype=p --inputaspectratio=4:3"
       " --outputaspectratio=16:9 --framing=letterbox"},
      {17, VrkTbx::VS_NTSC, 7, 7, -1, 0, " --outputwidth=352 --outputheight=240 --outputScantype=p"},
      {18, VrkTbx::VS_PAL, 0, 0, -1, 0, " --outputwidth=352 --outputheight=288 --outputScantype=p"},
      {9, VrkTbx::VS_PAL, 0, 0, -1, 0, " --outputwidth=0 --outputheight=0"},
      // Conversion 2 at HD: no framing at all; in SD a 4:3 output with framing.
      {3, VrkTbx::VS_PAL, 0, 0, 2, 1250,
       " --outputwidth=1280 --outputheight=720 --outputScantype=p --inputaspectratio=16:9 --outputaspectratio=16:9"},
      {4, VrkTbx::VS_PAL, 0, 0, 2, 1250,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=i --inputaspectratio=16:9 --outputaspectratio=16:9"},
      {2, VrkTbx::VS_PAL, 0, 0, 2, 1250,
       " --outputwidth=720 --outputheight=576 --outputScantype=i --inputaspectratio=16:9 --outputaspectratio=4:3"
       " --framing=panscan --framingoffset=1250"},
      // Conversions 0, 1 and 3 take a 4:3 source to 16:9, whatever the aspect codes.
      {2, VrkTbx::VS_PAL, 3, 3, 0, 1250,
       " --outputwidth=720 --outputheight=576 --outputScantype=i --inputaspectratio=4:3 --outputaspectratio=16:9"
       " --framing=panscan --framingoffset=1250"},
      {4, VrkTbx::VS_PAL, 0, 0, 1, 2500,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=i --inputaspectratio=4:3 --outputaspectratio=16:9"
       " --framing=letterbox --framingoffset=2500"},
      {0, VrkTbx::VS_PAL, 0, 0, 3, 7,
       " --inputaspectratio=4:3 --outputaspectratio=16:9 --framing=letterbox --framingoffset=7"},
      // Out of range conversions are automatic.
      {0, VrkTbx::VS_PAL, 2, 0, 4, 1250, " --inputaspectratio=4:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " vs " << c.vs << " a " << c.a << " b "
                                    << c.b << " cvt " << c.conversion);
    EXPECT_EQ(c.expected, BuildSourceOutputOptions(c.resolution, c.vs, c.a, c.b, Params(c.conversion, c.offset)));
  }
}

TEST(ArcOptions, ReadFromXmlTakesConversionAndOffset) {
  struct Case {
    const char* xml;
    int conversion, offset;
  };
  // The offset is scaled and then truncated toward zero. Conversions 0 and 1 read voffs, where 72
  // maps to 2500: -1 gives -34.7, stored as -34. Conversions 2 and 3 read hoffs, where 180 maps to
  // 2500: 1 gives 13.9, stored as 13, and 72 gives 1000. With no offset element the result is
  // 1250, the middle of the range. In the last row config is nested and the first of two wins.
  const Case cases[] = {
      {"<config><cvt>1</cvt><voffs>72</voffs></config>", 1, 2500},
      {"<config><cvt>0</cvt></config>", 0, 1250},
      {"<config/>", 0, 1250},
      {"<config><cvt>2</cvt></config>", 2, 1250},
      {"<config><cvt>3</cvt><hoffs>180</hoffs><voffs>1</voffs></config>", 3, 2500},
      {"<config><cvt>3</cvt><hoffs>1</hoffs></config>", 3, 13},
      {"<config><cvt>1</cvt><voffs>-1</voffs></config>", 1, -34},
      {"<config><cvt>7</cvt><voffs>72</voffs></config>", 7, 0},
      // An offset too large for the result stays at the largest one.
      {"<config><cvt>0</cvt><voffs>2000000000</voffs></config>", 0, std::numeric_limits<int>::max()},
      {"<effect><params><config><cvt>2</cvt><hoffs>72</hoffs></config><config><cvt>1</cvt></config></params></effect>",
       2, 1000},
  };
  for (const Case& c : cases) {
    CArcParameters p;
    p.ReadFromXML(c.xml);
    EXPECT_EQ(c.conversion, p.m_nConversion) << c.xml;
    EXPECT_EQ(c.offset, p.m_nFramingOffset) << c.xml;
  }
}

TEST(ArcOptions, BadConfigurationThrowsAndLeavesTheAutomaticChoice) {
  struct Case {
    const char* xml;
    const char* message;
  };
  // The first two rows fail while parsing, the third parses but holds no config element, so each
  // stage has its own message.
  const Case cases[] = {
      {"<config><cvt>1</cvt>", "CArcParameters::::ReadFromXML - No valid config_string_utf8"},
      {"", "CArcParameters::::ReadFromXML - No valid config_string_utf8"},
      {"<effect><cvt>1</cvt></effect>", "CArcParameters::::ReadFromXML - No Result from xpath search"},
  };
  for (const Case& c : cases) {
    CArcParameters p;
    // Values other than the defaults are set first; otherwise the checks after the throw could not
    // tell a reset from fields that were never touched.
    p.m_nConversion = 2;
    p.m_nFramingOffset = 99;
    try {
      p.ReadFromXML(c.xml);
      // Without this a call that returns normally would skip the catch block and its message check
      // unnoticed.
      ADD_FAILURE() << "no exception for " << c.xml;
    } catch (const std::exception& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
    }
    EXPECT_EQ(-1, p.m_nConversion);
    EXPECT_EQ(0, p.m_nFramingOffset);
  }
}

}  // namespace

}  // namespace arc_parameters_test

/*
 * Checks how ParseOvxTarget splits a target into servers, folder and clip file, what it writes
 * back to the settings, and how video samples are sorted. A full clip file name joins an
 * identifier, an eight-character id and a text padded to 24 characters with underscores, then adds
 * .CLP. The settings are both input and output, so every parse starts from a fresh copy.
 */
#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

#include <string>

namespace {

// The return value is built before root is destroyed, so the settings constructor runs under the
// temporary root.
VrkWriterSettings Defaults() {
  qvn::testsupport::ScopedRoot root("qvn-clipname-");
  return VrkWriterSettings();
}

const std::string k24(24, ' ');

struct NameCase {
  const char* target;
  const char* clipName;  // settings before
  const char* umId;
  std::uint32_t clipNumber;
  const char* camera;
  int result;
  const char* servers;
  const char* folder;
  std::string clipFile;
  const char* clipNameAfter;
};

// The text must not be longer than n: the unsigned subtraction would wrap and the string
// constructor would throw.
std::string Pad(const std::string& s, std::size_t n = 24) { return s + std::string(n - s.size(), ' '); }

TEST(OvxClipName, TargetsSplitAndNameAsTheServersExpect) {
  // Clip numbers are adjusted when the identifier is made: 100 becomes 000110, 300 becomes 000310,
  // 5 and 1000 become 000111, and 999 stays. Cameras A, B and C are kept; G, a lower-case a and an
  // empty one turn into a question mark. A name without an underscore, such as MyClip, replaces
  // the identifier and leaves the text blank, while take_one becomes the text.
  const NameCase cases[] = {
      {"ftp://host1*host2/vol/clips/", "", "ABCDEFGH", 111, "A", 0, "host1*host2", "/vol/clips/",
       "000111A_ABCDEFGH_" + k24 + ".CLP", ""},
      {"ftp://host1/vol/000111A_Interview", "", "ABCDEFGH", 111, "A", 0, "host1", "/vol/",
       "000111A_ABCDEFGH_" + Pad("Interview") + ".CLP", "Interview"},
      {"ftp://host1/vol/take_one", "", "ABCDEFGH", 111, "A", 0, "host1", "/vol/",
       "000111A_ABCDEFGH_" + Pad("take_one") + ".CLP", "take_one"},
      {"ftp://host1/vol/MyClip", "", "ABCDEFGH", 111, "A", 0, "host1", "/vol/", "MyClip_ABCDEFGH_" + k24 + ".CLP", ""},
      {"ftp://host1/vol/MyClip.CLP", "", "ABCDEFGH", 111, "A", 0, "host1", "/vol/", "MyClip_ABCDEFGH_" + k24 + ".CLP",
       ""},
      {"ftp://host1/vol/MyClip.clp", "", "ABCDEFGH", 111, "A", 0, "host1", "/vol/",
       "MyClip.clp_ABCDEFGH_" + k24 + ".CLP", ""},
      {"ftp://h\\vol\\x_", "named", "ID", 5, "G", 0, "h", "\\vol\\", "000111?_ID      _" + Pad("named") + ".CLP",
       "named"},
      {"ftp://h/v/", "a:b?c", "LONGERTHAN8", 300, "a", 0, "h", "/v/", "000310?_LONGERTH_" + Pad("a b c") + ".CLP",
       "a:b?c"},
      {"ftp://h/v/", "", "X", 1000, "C", 0, "h", "/v/", "000111C_X       _" + k24 + ".CLP", ""},
      {"ftp://h/v/", "", "X", 999, "", 0, "h", "/v/", "000999?_X       _" + k24 + ".CLP", ""},
      {"ftp://h/v/", "", "X", 100, "B", 0, "h", "/v/", "000110B_X       _" + k24 + ".CLP", ""},
      {"ftp://h/v/", "caf\xc3\xa9", "X", 111, "A", 0, "h", "/v/", "000111A_X       _" + Pad("UnicodeFileName") + ".CLP",
       "caf\xc3\xa9"},
      {"ftp://a/b", "", "X", 111, "A", 0, "a", "/", "b_X       _" + k24 + ".CLP", ""},
      {"ftp://host1", "", "X", 111, "A", -2, "", "", "", ""},
      {"FTP://host1/vol/", "", "X", 111, "A", -1, "", "", "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.target);
    VrkWriterSettings s = Defaults();
    s.clipName = c.clipName;
    s.umId = c.umId;
    s.clipNumber = c.clipNumber;
    s.camera = c.camera;
    OvxTargetParts parts;
    ASSERT_EQ(ParseOvxTarget(parts, c.target, s), c.result);
    if (c.result != 0) {
      EXPECT_EQ(s.umId, c.umId) << "settings untouched on failure";
      EXPECT_EQ(s.clipNumber, c.clipNumber);
      continue;
    }
    EXPECT_EQ(parts.servers, c.servers);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.clipFile, c.clipFile);
    EXPECT_EQ(s.clipName, c.clipNameAfter);
    // The id is written back at its fixed width: X gains seven blanks and LONGERTHAN8 is cut to
    // LONGERTH.
    EXPECT_EQ(s.umId.size(), 8u);
  }
}

TEST(OvxClipName, ClipNumberAndCameraAreStoredBackOnlyWhenTheIdentifierIsMade) {
  VrkWriterSettings s = Defaults();
  s.clipNumber = 205;
  s.camera = "G";
  s.umId = "U";
  OvxTargetParts parts;
  ASSERT_EQ(ParseOvxTarget(parts, "ftp://h/v/", s), 0);
  EXPECT_EQ(s.clipNumber, 210u);
  EXPECT_EQ(s.camera, "?");

  VrkWriterSettings kept = Defaults();
  kept.clipNumber = 5;
  // A name already in full form, 7 + 1 + 8 + 1 + 24 = 41 characters, is kept as it is. Its id and
  // text are copied into the settings, the text with its padding, and the clip number stays at 5.
  const std::string name = "123456B_ID000001_" + Pad("Kept text") ;
  ASSERT_EQ(ParseOvxTarget(parts, "ftp://h/v/" + name, kept), 0);
  EXPECT_EQ(parts.clipFile, name + ".CLP");
  EXPECT_EQ(kept.umId, "ID000001");
  EXPECT_EQ(kept.clipName, Pad("Kept text"));
  EXPECT_EQ(kept.clipNumber, 5u);
}

TEST(OvxClipName, IdComesFromFillAndKeyOrTheGenerator) {
  OvxTargetParts parts;
  VrkWriterSettings s = Defaults();
  // Type 1 takes the id from fillKeyIdA, cut to eight characters.
  s.fillKeyType = 1;
  s.fillKeyIdA = "FILLKEYIDA";
  s.fillKeyIdB = "B";
  ASSERT_EQ(ParseOvxTarget(parts, "ftp://h/v/", s), 0);
  EXPECT_EQ(s.umId, "FILLKEYI");
  // The identifier has seven characters and an underscore, so the id starts at position 8 and the
  // next underscore is at 16.
  EXPECT_EQ(parts.clipFile.substr(8, 9), "FILLKEYI_");

  VrkWriterSettings g = Defaults();
  ASSERT_EQ(ParseOvxTarget(parts, "ftp://h/v/", g, [] { return std::string("GEN00001"); }), 0);
  EXPECT_EQ(g.umId, "GEN00001");

  VrkWriterSettings failed = Defaults();
  // A generator that returns nothing doesn't fail the parse; the id becomes eight blanks.
  ASSERT_EQ(ParseOvxTarget(parts, "ftp://h/v/", failed, [] { return std::string(); }), 0);
  EXPECT_EQ(failed.umId, "        ");
}

TEST(OvxClipName, NoControlByteReachesTheFileName) {
  OvxTargetParts parts;
  VrkWriterSettings s = Defaults();
  s.umId = "A\r\nB";
  s.clipName = "x\ry\nz\x7f";
  // Control bytes come in by three ways at once: the id, the clip name and the target itself. The
  // one after 12 must turn into a blank.
  ASSERT_EQ(ParseOvxTarget(parts, std::string("ftp://h/v/12\x01"), s), 0);
  for (char c : parts.clipFile) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // comparison.
    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << parts.clipFile;
    EXPECT_NE(c, '\x7f');
  }
  EXPECT_EQ(parts.clipFile.substr(0, 3), "12 ");
}

std::shared_ptr<const zok::IVideoSample> Sample(std::int64_t start, std::int32_t channel) {
  auto params = std::make_shared<zok::VideoParameters>();
  auto info = zok::CreateChannelInfo(nullptr, {channel});
  return zok::CreateVideoSample(params, info, zok::CreateBuffer(), zok::TimeLimits(start, 1, 25, 1));
}

TEST(OvxClipName, VideoSamplesSortByStartThenChannel) {
  // The samples are passed in the reverse of the expected order. Sorting by start alone could
  // leave b, c and d as they came, so the channel has to break the tie.
  const auto a = Sample(2, 0), b = Sample(1, 9), c = Sample(1, 7), d = Sample(1, 3);
  const VideoSampleList sorted = SortVideoSamples({a, b, c, d});
  ASSERT_EQ(sorted.size(), 4u);
  EXPECT_EQ(sorted[0], d);
  EXPECT_EQ(sorted[1], c);
  EXPECT_EQ(sorted[2], b);
  EXPECT_EQ(sorted[3], a);
}

}  // namespace

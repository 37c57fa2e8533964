// Member-file search of OP-Atom clips: token names in the four groups, the
// audio-first form, and the numbered form.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"

using namespace VrkDataReader;

namespace {

// Stands in for the disk: a path exists when it is in the set. The lambda holds its own copy of
// the set, so a temporary may be passed.
MemberExistsTest In(const std::set<std::string>& files) {
  return [files](const std::string& p) { return files.count(p) != 0; };
}

TEST(OPAtomFiles, TokenSearchOnDisk) {
  qvn::testsupport::TempDir dir;
  for (const char* n : {"NewsV01.mxf", "NewsA01.mxf", "NewsA02.mxf", "NewsA04.mxf"}) dir.WriteFile(n, "x");
  std::vector<std::string> files;
  // NewsA04 is on disk but not found, because the count stops at the missing NewsA03.
  ASSERT_EQ(FindMediaFiles(dir.FileString("NewsV01.mxf"), files), 2);
  EXPECT_EQ(files[0], dir.FileString("NewsA01.mxf"));
  EXPECT_EQ(files[1], dir.FileString("NewsA02.mxf"));
  // From an audio file: itself and the following ones while they exist.
  ASSERT_EQ(FindMediaFiles(dir.FileString("NewsA02.mxf").c_str(), files), 1);
  EXPECT_EQ(files[0], dir.FileString("NewsA02.mxf"));
  // No token and nothing found.
  EXPECT_EQ(FindMediaFiles(dir.FileString("Plain.mxf"), files), -1);
  // The vector still held NewsA02 from the call before, so a failed search must also empty it.
  EXPECT_TRUE(files.empty());
}

TEST(OPAtomFiles, TokenGroupsAndSeparators) {
  struct Case {
    std::string path;
    // The opened file is left out of each set. The first case still expects NewsA02 in the result,
    // so the file one starts from is listed without asking whether it exists.
    std::set<std::string> present;
    std::vector<std::string> expected;
    bool noVideo;
  } cases[] = {
      {"C:\\clips\\NewsA02.mxf", {"C:\\clips\\NewsA03.mxf"}, {"C:\\clips\\NewsA02.mxf", "C:\\clips\\NewsA03.mxf"}, true},
      {"/m/lowv01.mxf", {"/m/lowa01.mxf"}, {"/m/lowa01.mxf"}, false},
      // The last occurrence of the token is tried first, then earlier ones.
      {"/m/V01xV01.mxf", {"/m/A01xV01.mxf"}, {"/m/A01xV01.mxf"}, false},
      {"/m/V01xV01.mxf", {"/m/V01xA01.mxf", "/m/A01xV01.mxf"}, {"/m/V01xA01.mxf"}, false},
      {"/m/a\\b/XV01.mxf", {"/m/a\\b/XA01.mxf"}, {"/m/a\\b/XA01.mxf"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> files;
    bool noVideo = false;
    EXPECT_TRUE(FindTokenTrackFiles(c.path, files, noVideo, In(c.present))) << c.path;
    EXPECT_EQ(files, c.expected) << c.path;
    EXPECT_EQ(noVideo, c.noVideo) << c.path;
  }
}

TEST(OPAtomFiles, SingleDigitTokensReachTwoDigitNumbers) {
  std::set<std::string> present;
  std::vector<std::string> expected;
  // Numbers grow without padding, so ClipA9 is followed by ClipA10. The set sorts ClipA10 before
  // ClipA2, while expected keeps the counting order.
  for (int i = 1; i <= 12; ++i) {
    present.insert("D:\\x\\ClipA" + std::to_string(i) + ".mxf");
    expected.push_back("D:\\x\\ClipA" + std::to_string(i) + ".mxf");
  }
  std::vector<std::string> files;
  bool noVideo = true;
  ASSERT_TRUE(FindTokenTrackFiles("D:\\x\\ClipV1.mxf", files, noVideo, In(present)));
  EXPECT_FALSE(noVideo);
  EXPECT_EQ(files, expected);
}

TEST(OPAtomFiles, NumberedMembers) {
  std::vector<std::string> asked;
  auto exists = [&](const std::string& p) {
    asked.push_back(p);
    return p == "D:\\avid\\ItemA0160A1C.mxf";
  };
  std::vector<std::string> files;
  FindNumberedAudioFiles("D:\\avid\\ItemV0160A1B.mxf", files, exists);
  EXPECT_EQ(files, std::vector<std::string>{"D:\\avid\\ItemA0160A1C.mxf"});
  // Both numbers in the name advance together: V01 with 60A1B leads to A01 with 60A1C, then A02
  // with 60A1D. The second is missing, which ends the search after two questions.
  EXPECT_EQ(asked, (std::vector<std::string>{"D:\\avid\\ItemA0160A1C.mxf", "D:\\avid\\ItemA0260A1D.mxf"}));

  std::string data;
  // With two audio files the data file comes behind them, so 60A1B moves on by three to 60A1E.
  EXPECT_TRUE(FindNumberedDataFile("/a/ItemV0160A1B.mxf", 2, data,
                                   [](const std::string& p) { return p == "/a/ItemD0160A1E.mxf"; }));
  EXPECT_EQ(data, "/a/ItemD0160A1E.mxf");
  // xyz is no hexadecimal number to count on from, so the search fails although the test says yes
  // to every path.
  EXPECT_FALSE(FindNumberedDataFile("/a/ItemV01xyz.mxf", 0, data, [](const std::string&) { return true; }));

  // Through the disk: the numbered form follows an empty token search.
  qvn::testsupport::TempDir dir;
  dir.WriteFile("ItemV0160A1B.mxf", "x");
  dir.WriteFile("ItemA0160A1C.mxf", "x");
  dir.WriteFile("ItemA0260A1D.mxf", "x");
  // Swapping only the token gives ItemA0160A1B.mxf, which is not there, so the token search comes
  // back empty first.
  ASSERT_EQ(FindMediaFiles(dir.FileString("ItemV0160A1B.mxf"), files), 2);
  EXPECT_EQ(files[1], dir.FileString("ItemA0260A1D.mxf"));
}

}  // namespace

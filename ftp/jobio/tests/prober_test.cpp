#include <gtest/gtest.h>

#include <filesystem>

#include "ftp/jobio/FileNameProber.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "testsupport/testsupport.h"

namespace qvn::jobio {
namespace {

using qvn::testsupport::TempDir;

class ProberTest : public ::testing::Test {
 protected:
  void Seed(std::initializer_list<const char*> names) {
    for (const char* n : names) dir.WriteFile(n, "x");
  }
  std::string In(const std::string& name) const { return dir.FileString(name); }
  TempDir dir;
};

TEST_F(ProberTest, NextNumberAfterTheHighestUse) {
  struct Case {
    std::initializer_list<const char*> existing;
    const char* wanted;
    uint32_t start;
    const char* expected;
    uint32_t number;
  } cases[] = {
      {{}, "clip.mxf", 0, "clip.mxf", 0},
      {{"clip.mxf"}, "clip.mxf", 0, "clip (1).mxf", 1},
      {{"clip.mxf", "clip (4).mxf"}, "clip.mxf", 0, "clip (5).mxf", 5},
      {{"clip (2)_3D1.mov"}, "clip.mov", 0, "clip (3).mov", 3},
      {{"CLIP.MXF"}, "clip.mxf", 0, "clip (1).mxf", 1},
      {{"clip2.mxf", "clip_old.mxf", "clip (x).mxf"}, "clip.mxf", 0, "clip.mxf", 0},
      {{"clip2.mxf"}, "clip.mxf", 3, "clip (3).mxf", 3},
      {{}, "clip.mxf", 3, "clip (3).mxf", 3},
      {{"clip.mxf"}, "clip.mxf", 7, "clip (7).mxf", 7},
      {{"a.b (c).mxf", "aXb (c) (9).mxf", "a.b (c) (2).wav"}, "a.b (c).mxf", 0, "a.b (c) (3).mxf", 3},
      {{"a.b (c)x.mxf"}, "a.b (c).mxf", 0, "a.b (c).mxf", 0},
      {{"clip"}, "clip.mxf", 0, "clip (1).mxf", 1},
      {{"clip.vrk.xml"}, "clip.vrk.xml", 0, "clip (1).vrk.xml", 1},
  };
  for (const Case& c : cases) {
    TempDir folder;
    for (const char* n : c.existing) folder.WriteFile(n, "x");
    uint32_t n = c.start;
    EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, folder.FileString(c.wanted), "", false),
              folder.FileString(c.expected))
        << c.wanted;
    EXPECT_EQ(n, c.number) << c.wanted;
  }
}

TEST_F(ProberTest, FoldersCountAsUses) {
  dir.MakeDir("clip (3).mxf");
  uint32_t n = 0;
  EXPECT_EQ(FileNameProber::GetNextFreeFileName(n, In("clip.mxf"), ".mxf"), In("clip (4).mxf"));
}

TEST_F(ProberTest, LongNamesAreCutKeepingTheExtensionAndTheFolder) {
  const std::string longName(300, 'n');
  uint32_t n = 0;
  const std::string wanted = In(longName + ".mxf");
  std::string got = FileNameProber::InsureUniqueFileName(n, wanted, ".mxf", false);
  EXPECT_EQ(got, In(std::string(231, 'n') + ".mxf"));

  // Characters of several bytes are never split.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "é";
  got = FileNameProber::TruncateFileName(".mov", In(accented + ".mov"));
  const std::string name = std::filesystem::path(got).filename().string();
  EXPECT_EQ(name, accented.substr(0, 230) + ".mov");

  // A long folder stays whole.
  const std::string deep = (dir.Path() / std::string(200, 'a') / std::string(200, 'b')).string() + "/";
  std::filesystem::create_directories(deep);
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, deep + "clip.mxf", "", false), deep + "clip.mxf");

  // Overwrite: no search, number reset.
  Seed({"clip.mxf"});
  n = 4;
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, In("clip.mxf"), "", true), In("clip.mxf"));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, wanted, ".mxf", true), In(std::string(231, 'n') + ".mxf"));
}

TEST_F(ProberTest, AddressesAreNotSearched) {
  uint32_t n = 0;
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, "FTP://host/clip.mxf", "", false), "FTP://host/clip.mxf");
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, "http://host/clip.mxf", "", false), "http://host/clip.mxf");
}

TEST_F(ProberTest, AFolderThatCannotBeSearchedRaisesTheError) {
  Seed({"plain"});
  uint32_t n = 0;
  try {
    FileNameProber::InsureUniqueFileName(n, In("plain/clip.mxf"), "", false);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error while trying to check if filename is already used : 20");
  }
  // A missing folder is "file not found": the name is free.
  EXPECT_EQ(FileNameProber::InsureUniqueFileName(n, In("none/clip.mxf"), "", false), In("none/clip.mxf"));
}

TEST(SplitPathAndExtension, ExtensionsFound) {
  struct Case {
    const char* path;
    const char* expected;
    const char* stem;
    const char* extension;
  } cases[] = {
      {"D:\\a\\clip.mxf", "", "D:\\a\\clip", ".mxf"},
      {"D:\\a.b\\clip", "", "D:\\a.b\\clip", ""},
      {"/x/a.mxf.bak", ".mxf", "/x/a", ".mxf.bak"},
      {"/x/a.b.es.xml", "", "/x/a.b", ".es.xml"},
      {"/x/a.vrk.xml", "", "/x/a", ".vrk.xml"},
      {"/x/a.vrk.xml", ".xml", "/x/a.vrk", ".xml"},
      {"a.tar.gz", "", "a.tar", ".gz"},
      {".hidden", "", "", ".hidden"},
      {"", ".mxf", "", ""},
  };
  for (const Case& c : cases) {
    std::string ext = c.expected;
    EXPECT_EQ(SplitPathAndExtension(c.path, ext), c.stem) << c.path;
    EXPECT_EQ(ext, c.extension) << c.path;
  }
}

TEST(MatchFileName, UsesOfABaseName) {
  struct Case {
    const char* base;
    const char* found;
    bool match;
    uint32_t number;
  } cases[] = {
      {"clip", "clip.mxf", true, 0},       {"clip", "Clip (12).MXF", true, 12}, {"clip", "clip_3D0.mov", true, 0},
      {"clip", "clip (3)_3D1", true, 3},   {"clip", "clip2.mxf", false, 0},     {"clip", "clip (2)x.mxf", false, 0},
      {"a.b (c)", "a.b (c).x", true, 0},   {"a.b (c)", "aXb (c).x", false, 0},  {"[x]*+?^$|{}/\\", "[x]*+?^$|{}/\\.m", true, 0},
      {"clip", "clip (99999999999).mxf", false, 0}, {"clip", "CLIP_3d1.mxf", true, 0},  {"clip", "clip_3D2.mxf", false, 0},
      {"clip", "clip ().mxf", false, 0},      {"clip", "clip (0x1).mxf", false, 0}, {"clip", "clip (007)", true, 7},
      {"clip", "clip (4)_3D0.x", true, 4},
  };
  for (const Case& c : cases) {
    uint32_t n = 0;
    EXPECT_EQ(FileNameProber::MatchFileName(n, c.base, c.found), c.match) << c.base << " " << c.found;
    EXPECT_EQ(n, c.number) << c.found;
  }
}

TEST(NextCandidate, RaisesTheNumberOfTheRefusedName) {
  uint32_t n = 0;
  EXPECT_EQ(FileNameProber::NextCandidate("D:\\o\\clip (2).mxf", n, "D:\\o\\clip.mxf"), "D:\\o\\clip (3).mxf");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(FileNameProber::NextCandidate("D:\\o\\clip (3).mxf", n, "D:\\o\\clip.mxf"), "D:\\o\\clip (4).mxf");
  n = 0;
  EXPECT_EQ(FileNameProber::NextCandidate("D:\\o\\clip.mxf", n, "D:\\o\\clip.mxf"), "D:\\o\\clip (1).mxf");
}

}  // namespace
}  // namespace qvn::jobio

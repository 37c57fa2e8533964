// The blocknav tool over block files written from a clip.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "transcoder/editblockreader/tests/BlockClip.h"

namespace {

using namespace blockclip;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

// Writes the blocks end to end, as the tool expects them, and drops the last cut bytes. The cut
// must not exceed the total size, since the subtraction is unsigned. Returns the path for the
// command line.
std::string WriteBlocks(TempDir& dir, const PooledBlocks& blocks, std::size_t cut = 0) {
  Bytes all;
  for (std::size_t i = 0; i < blocks.Count(); ++i) {
    const Bytes b = blocks.Copy(i);
    all.insert(all.end(), b.begin(), b.end());
  }
  all.resize(all.size() - cut);
  const auto path = dir.File("clip.blocks");
  dir.WriteFile("clip.blocks", std::string(all.begin(), all.end()));
  return path.string();
}

std::vector<std::string> Lines(const std::string& text, const std::string& containing) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(containing) != std::string::npos) out.push_back(line);
  return out;
}

TEST(BlocknavTool, ListsEveryFramesSamples) {
  IntraClip clip(8);
  TempDir dir;
  const auto r = RunCommand({QVN_BLOCKNAV, WriteBlocks(dir, clip.blocks)});
  ASSERT_TRUE(r.Ok()) << r.status << r.err;
  const auto video = Lines(r.out, " video ");
  // Eight fields form four frames of two field samples, hence eight video lines. The two samples
  // of a frame share the frame's field number and differ in structure and start.
  ASSERT_EQ(video.size(), 8u) << r.out;
  EXPECT_EQ(video[0], "field 1000 video channel 0 size 600000 structure 1 start 1000");
  EXPECT_EQ(video[1], "field 1000 video channel 0 size 600000 structure 2 start 1001");
  EXPECT_EQ(Lines(r.out, " audio channels 4 size 11776").size(), 8u);
  const auto tc = Lines(r.out, "field 1002 timecodes");
  // Two timecode lines belong to the frame that starts at 1002, and the first carries that field's
  // own number.
  ASSERT_EQ(tc.size(), 2u);
  EXPECT_NE(tc[0].find(" tc32 1002"), std::string::npos) << tc[0];
  EXPECT_NE(r.out.find("essence 1, codec 1"), std::string::npos) << r.out;
}

TEST(BlocknavTool, RefusesBadFilesAndArguments) {
  IntraClip clip(8);
  TempDir dir;
  // Losing 1000 bytes leaves the last block incomplete.
  const auto cut = RunCommand({QVN_BLOCKNAV, WriteBlocks(dir, clip.blocks, 1000)});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut short"), std::string::npos) << cut.err;
  // The file is exactly one block long, so it gets past the length check and fails on its missing
  // descriptor.
  dir.WriteFile("zeros", std::string(0x200000, '\0'));
  const auto zeros = RunCommand({QVN_BLOCKNAV, dir.File("zeros").string()});
  EXPECT_EQ(zeros.status, 1);
  EXPECT_NE(zeros.err.find("does not start with a block descriptor"), std::string::npos) << zeros.err;
  // A file that cannot be used ends with status 1, wrong arguments with status 2.
  EXPECT_EQ(RunCommand({QVN_BLOCKNAV, dir.File("missing").string()}).status, 1);
  EXPECT_EQ(RunCommand({QVN_BLOCKNAV}).status, 2);
  EXPECT_EQ(RunCommand({QVN_BLOCKNAV, "x", "--codec", "abc"}).status, 2);
}

}  // namespace

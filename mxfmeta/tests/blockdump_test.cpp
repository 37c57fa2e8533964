#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mxfmeta/tests/BlockWriterFixture.h"

namespace {

using namespace blocktest;

std::string RunTool(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  status = pclose(p);
  return out;
}

TEST(BlockDump, DescribesEveryBlockOfAFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("blockdump_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "clip.blocks";
  {
    std::ofstream out(path, std::ios::binary);
    Bytes header(0x1000, 0);  // something before the first block
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int type : {2, 1}) {
      VrkMXFBlockWriter w;
      ASSERT_EQ(w.SetBlockType(type), 0u);
      Configure(w, 2, 3, 1, 1);
      Bytes block(0x200000);
      ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
      for (int i = 0; i < 3; ++i) {
        Call c;
        c.AddPicture(1, Pattern(4000 + i, i), 720, 288);
        ASSERT_EQ(c.Run(w), 0u);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  int status = -1;
  const std::string text = RunTool(std::string(QVN_BLOCKDUMP_PATH) + " --offset 0x1000 " + path.string(), status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("block 0 at 0x1000: type 2 size 0x200000"), std::string::npos) << text;
  EXPECT_NE(text.find("block 1 at 0x201000: type 1 size 0x200000"), std::string::npos) << text;
  EXPECT_NE(text.find("fields 3 records 3 audio 3, first field 1000"), std::string::npos) << text;
  EXPECT_NE(text.find("picture   2: block 0"), std::string::npos) << text;
  EXPECT_NE(text.find("size 4008 720x288"), std::string::npos) << text;
  EXPECT_NE(text.find("audio   2: block 0"), std::string::npos) << text;

  const std::string brief = RunTool(std::string(QVN_BLOCKDUMP_PATH) + " --brief --offset 4096 " + path.string(), status);
  EXPECT_EQ(brief.find("picture   0"), std::string::npos);
  EXPECT_NE(brief.find("format word 0x1"), std::string::npos) << brief;

  // Without the offset the first bytes are no block: the tool says so and fails.
  const std::string bad = RunTool(std::string(QVN_BLOCKDUMP_PATH) + " " + path.string(), status);
  EXPECT_NE(bad.find("no block descriptor"), std::string::npos) << bad;
  EXPECT_NE(status, 0);
  RunTool(std::string(QVN_BLOCKDUMP_PATH) + " 2>/dev/null", status);
  EXPECT_NE(status, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

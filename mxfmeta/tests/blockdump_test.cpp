#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mxfmeta/tests/BlockWriterFixture.h"

namespace {

using namespace blocktest;

// The tool's output and its real exit status (-1000 when it did not start, so
// a status of an earlier run can never pass for this one).
std::string RunTool(const std::vector<std::string>& args, int& status) {
  std::vector<std::string> argv{QVN_BLOCKDUMP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qvn::testsupport::RunCommand(argv);
  status = r.status;
  return r.out;
}

TEST(BlockDump, DescribesEveryBlockOfAFile) {
  qvn::testsupport::TempDir dir("qvn-blockdump-");
  const auto path = dir.File("clip.blocks");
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
  const std::string text = RunTool({"--offset", "0x1000", path.string()}, status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("block 0 at 0x1000: type 2 size 0x200000"), std::string::npos) << text;
  EXPECT_NE(text.find("block 1 at 0x201000: type 1 size 0x200000"), std::string::npos) << text;
  EXPECT_NE(text.find("fields 3 records 3 audio 3, first field 1000"), std::string::npos) << text;
  EXPECT_NE(text.find("picture   2: block 0"), std::string::npos) << text;
  EXPECT_NE(text.find("size 4008 720x288"), std::string::npos) << text;
  EXPECT_NE(text.find("audio   2: block 0"), std::string::npos) << text;

  const std::string brief = RunTool({"--brief", "--offset", "4096", path.string()}, status);
  EXPECT_EQ(status, 0) << brief;
  EXPECT_EQ(brief.find("picture   0"), std::string::npos);
  EXPECT_NE(brief.find("format word 0x1"), std::string::npos) << brief;

  // Without the offset the first bytes are no block: the tool says so and fails.
  const std::string bad = RunTool({path.string()}, status);
  EXPECT_NE(bad.find("no block descriptor"), std::string::npos) << bad;
  EXPECT_TRUE(status > 0) << status;
  RunTool({}, status);
  EXPECT_TRUE(status > 0) << status;  // a usage error, not a failure to start
}

}  // namespace

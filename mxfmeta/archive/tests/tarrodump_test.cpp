/*
 * Runs the dump tool as a separate process on files built from a FileSpec and checks its printed
 * text and exit status. RunDump puts the tool's path before the arguments and hands back both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/tests/ArchiveTestSupport.h"
#include "mxfmeta/archive/tests/TarroFixture.h"

namespace {

using namespace tarro_fixture;
using namespace mxfmeta::tarro;

// The tool's output and its real exit status (-1000 when it did not start, so
// a status of an earlier run can never pass for this one).
std::string RunDump(const std::vector<std::string>& args, int* pnStatus) {
  // The program's own path goes first, as in any argument vector.
  std::vector<std::string> argv{QVN_TARRODUMP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qvn::testsupport::RunCommand(argv);
  *pnStatus = r.status;
  return r.out;
}

TEST(TarroDump, PrintsClipInfoAndIndex) {
  archive_test::TempDir dir;
  FileSpec spec;
  spec.header = {Text(Vrk_Signature, "Vrk Tarro"), U32(Qzl_in, 100), U32(Qzl_out, 300),
                 Text(Qzl_Clip_UmID, "CLIPA001"), Text(Qzl_Clip_Name, "dumped clip")};
  spec.footer = {spec.header[0], IndexItem({100, 300, {{100, 0x200000}, {200, 0x400000}}})};
  // Two blocks of 0x200000 bytes, so both indexed positions lie before the footer at 0x600000.
  spec.qwMainDataSize = 0x400000;
  WriteFile(dir.File("d.mxf"), File(spec));
  int nStatus = -1;
  std::string out = RunDump({"--index", dir.File("d.mxf")}, &nStatus);
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(out.find("result: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("indexed blocks: 2"), std::string::npos);
  EXPECT_NE(out.find("CLIPA001"), std::string::npos);
  EXPECT_NE(out.find("dumped clip"), std::string::npos);
  EXPECT_NE(out.find("block 1: field 200 at 0x400000"), std::string::npos);

  // 5000 equal bytes hold no partition key, so the read fails and the status is 1; a call without
  // a file name gives 2.
  WriteFile(dir.File("x.bin"), Bytes(5000, 0x41));
  RunDump({dir.File("x.bin")}, &nStatus);
  EXPECT_EQ(nStatus, 1);
  RunDump({}, &nStatus);
  EXPECT_EQ(nStatus, 2);
}

}  // namespace

// The goldens (goldens/make-goldens.sh): a rebuilt file dumps as its golden
// did, and each golden image is read alike by us, by an independent reader
// over olefile and by gsf.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "goldens/GoldenFiles.h"
#include "platform/aaf/Aaf.h"

namespace nle::avid {
namespace {

// Returns what the command printed and leaves in status the value of pclose, which is 0 for exit
// code 0 and otherwise not the bare exit code. A pipe that cannot be opened gives -1 and an empty
// string.
std::string RunCommand(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  status = pclose(p);
  return out;
}

// A file that cannot be opened reads as an empty string, which the test catches for the dump
// before it compares anything.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AafGoldens, RebuiltFilesDumpAsTheirGoldensAndEveryReaderAgrees) {
  const std::vector<goldens::Golden> built = goldens::BuildGoldens();
  ASSERT_FALSE(built.empty());
  for (const auto& g : built) {
    SCOPED_TRACE(g.name);
    const std::string base = std::string(AAF_GOLDEN_DIR) + "/" + g.name;
    const std::string dump = Slurp(base + ".dump");
    ASSERT_FALSE(dump.empty()) << "no golden " << base << ".dump: run goldens/make-goldens.sh";
    aaf::Ptr<aaf::Object> rebuilt, stored;
    // Two separate claims follow: the image built now gives the stored text, and so does the
    // stored image. A change in the writer breaks the first, a change in the reader can break
    // both.
    ASSERT_EQ(aaf::ReadImage(g.image.data(), g.image.size(), rebuilt), 0);
    EXPECT_EQ(aaf::Dump(*rebuilt), dump);

    const std::string image = Slurp(base + ".aaf");
    ASSERT_EQ(aaf::ReadImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), stored), 0);
    EXPECT_EQ(aaf::Dump(*stored), dump) << "the stored golden reads as it was written";
    int status = 0;
    // stderr is joined in so that a failure shows its message. It also means that a warning from
    // the reader breaks the comparison with MobTree.
    const std::string python = RunCommand(AAF_PYTHON " " AAF_OLE_READER " " + base + ".aaf 2>&1", status);
    EXPECT_EQ(status, 0) << python;
    EXPECT_EQ(python, aaf::MobTree(*stored));
    const std::string listing = RunCommand("gsf list " + base + ".aaf 2>&1", status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Header-2"), std::string::npos) << listing;
  }
}

}  // namespace
}  // namespace nle::avid

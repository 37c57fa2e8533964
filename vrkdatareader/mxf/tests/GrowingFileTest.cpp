// A D-10 file written as a stream (open header, footer last) read while it
// grows: the reader follows the writer to the last unit, then answers 100.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/IMXReaders.h"

namespace {

TEST(IMXGrowingFile, FollowsAStreamedD10FileToTheEnd) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("stream.mxf");
  auto r = qvn::testsupport::RunShell(
      "ffmpeg -v error -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.4 " +
      qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
      "-intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 "
      "-c:a pcm_s16le -f mxf_d10 pipe:1 > '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string s = qvn::testsupport::ReadFile(path);
  const std::vector<uint8_t> all(s.begin(), s.end());

  // The writer has the header and a little more than two units out.
  const size_t firstPart = 600000;
  ASSERT_GT(all.size(), firstPart);
  auto* file = new CMemoryFileReader(std::vector<uint8_t>(all.begin(), all.begin() + firstPart));
  CIMXVideoReader reader("growing");
  ASSERT_EQ(reader.Open(file, 1), 0);
  EXPECT_TRUE(reader.IsGrowing());
  const int64_t early = reader.Duration();
  EXPECT_GE(early, 1);
  EXPECT_LT(early, 10);

  size_t written = firstPart;
  int units = 0;
  while (true) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const int32_t got = reader.GetNextData(&data, 0, &size, nullptr);
    if (got == 0) {
      ++units;
      EXPECT_GT(size, 200000u);
      continue;
    }
    ASSERT_EQ(got, 100);
    if (written == all.size()) break;
    // Not yet: the writer appends the next piece.
    const size_t piece = std::min<size_t>(300001, all.size() - written);
    file->Append(all.data() + written, piece);
    written += piece;
  }
  EXPECT_EQ(units, 10);
  EXPECT_EQ(reader.Duration(), 10);
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(out, 20u);
}

}  // namespace

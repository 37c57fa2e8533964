// A fragmented MP4 that grows while it is read: the fragments a writer
// appends become readable at the next refresh (clock injected).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

namespace ts = qvn::testsupport;

namespace {

TEST(QTGrowingFragments, AppendedFragmentsAreReadAfterTheRefresh) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  ts::TempDir dir;
  const std::string path = dir.File("frag.mp4");
  const auto made = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v libx264 "
                                 "-g 10 -bf 0 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov '" + path + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  const std::string all = ts::ReadFile(path);
  // Cut the file in the middle of its third fragment: the writer has not
  // finished it yet.
  size_t cut = 0;
  for (int i = 0; i < 3; ++i) cut = all.find("moof", cut + 1);
  ASSERT_NE(cut, std::string::npos);
  cut += 40;

  auto* mem = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(all.data()), cut, "frag.mp4");
  mem->OpenFile(nullptr, 0);
  CQTDataReader r(1, "qt");
  auto now = std::chrono::steady_clock::time_point{};
  r.SetClock([&] { return now; });
  ASSERT_EQ(r.Open(mem, 0), 0);
  r.SetLongGop(false);
  std::vector<uint8_t> buf(1 << 20);
  auto readAll = [&] {
    int n = 0;
    for (;;) {
      uint8_t* p = buf.data();
      uint32_t size = 0;
      const int32_t rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
      if (rc != 0) {
        EXPECT_EQ(rc, 100);
        return n;
      }
      ++n;
    }
  };
  EXPECT_EQ(readAll(), 20);  // the two complete fragments
  mem->Append(reinterpret_cast<const uint8_t*>(all.data()) + cut, all.size() - cut);
  EXPECT_EQ(readAll(), 0);  // within the second: no refresh yet
  now += std::chrono::seconds(2);
  EXPECT_EQ(readAll(), 30);
  uint32_t in = 0, out = 0;
  r.GetInOut(&in, &out, nullptr);
  EXPECT_EQ(out, 100u);  // 2 s of fields at 25 fps
}

}  // namespace

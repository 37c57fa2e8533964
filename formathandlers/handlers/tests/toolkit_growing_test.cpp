// The toolkit handler on an XDCAM HD file another process writes: the file
// stays growing for the handler's whole life, the frames it gives are the
// stored ones, and a frame that does not come ends the read when the wait on
// the handler's clock times out. (The reader keeps the last 300 edit units
// of a growing file back, so of a short file only its head is read.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"
#include "vrkdatareader/essence/EssenceHelpers.h"

using qvn::media::MediaFile;

namespace toolkit_growing_test {
namespace {

// Each sleep passes on the clock at once and lets the writer run a little.
class FastClock : public VrkTrimlock::IClock {
 public:
  uint32_t NowMs() override { return m_now; }
  void SleepMs(uint32_t ms) override {
    m_now += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

 private:
  std::atomic<uint32_t> m_now{0};
};

TEST(ToolkitGrowingFile, StaysGrowingAndEndsWhenTheWaitTimesOut) {
  qvn::testsupport::TempDir dir;
  const std::string complete = dir.FileString("complete.mxf");
  const auto r = qvn::testsupport::RunShell(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 0.8 -map 0 "
      "-map 1 " + qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
      "-flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf pipe:1 > '" + complete + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string s = qvn::testsupport::ReadFile(complete);
  const std::vector<uint8_t> file(s.begin(), s.end());
  const auto packets = handlertest::VideoPackets(dir, complete);
  ASSERT_EQ(packets.size(), 20u);

  const std::string path = dir.FileString("growing.mxf");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto writer = qvn::testsupport::ForkChild([&] {
    close(fds[0]);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const size_t first = file.size() / 3;
    if (write(fd, file.data(), first) != static_cast<ssize_t>(first)) return 2;
    char b = 'r';
    if (write(fds[1], &b, 1) != 1) return 3;
    for (size_t at = first; at < file.size(); at += 60000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const size_t n = std::min<size_t>(60000, file.size() - at);
      if (write(fd, file.data() + at, n) != static_cast<ssize_t>(n)) return 4;
    }
    close(fd);
    return 0;
  });
  close(fds[1]);
  char b = 0;
  ASSERT_EQ(read(fds[0], &b, 1), 1);
  close(fds[0]);

  CFormatTrimlockHandler h(0, MediaFile::kHdXdcam, 1, std::make_shared<FastClock>());
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_FALSE(h.IsSrcClosed());
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(info.m_nOut, -1) << "a growing file has no end yet";
  size_t frame = 0;
  bool equal = true;
  int status = 0;
  while (true) {
    try {
      const auto c = h.ReadNextSamples(info, CTimeCode(static_cast<unsigned>(2 * frame), VrkTbx::VS_PAL));
      const auto v = c->GetVideoSampleList(nullptr, nullptr);
      if (frame >= packets.size() || v.size() != 1) {
        equal = false;
      } else {
        const auto expected = WrapKlvFrame(packets[frame].data(), packets[frame].size());
        equal = equal && v[0]->GetData()->GetDataSize() == expected.size() &&
                std::memcmp(v[0]->GetData()->GetInnerBuffer(), expected.data(), expected.size()) == 0;
      }
      ++frame;
    } catch (FormatHandlerSampleReader::ReadStatus st) {
      status = st;
      break;
    }
  }
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(status, FormatHandlerSampleReader::ReadStatusEnd) << "the wait for a frame never written times out";
  EXPECT_TRUE(equal);
  EXPECT_GE(frame, 1u);
  EXPECT_LE(frame, packets.size());
  EXPECT_FALSE(h.IsSrcClosed()) << "growing for the handler's whole life";
}

}  // namespace

}  // namespace toolkit_growing_test

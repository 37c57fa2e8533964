// Following an OP1a / D-10 file while another process writes it: the writer
// appends edit units while holding the file and finally names its footer in
// the header partition, or closes it without a footer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;

namespace mxf_growing_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A D-10 file as a stream: open header (no footer named), footer last.
Bytes StreamedD10(const qvn::testsupport::TempDir& dir) {
  // Writing to a pipe keeps the muxer from going back to complete the header, which is why the
  // header names no footer. 0.8 seconds at 25 frames a second give 20 frames of 150,000 bytes each
  // (30 Mbit/s / 25 / 8).
  const std::string path = dir.FileString("stream.mxf");
  const auto r = qvn::testsupport::RunShell(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.8 " +
      qvn::testsupport::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
      "-rc_init_occupancy 1200000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 "
      "-flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 pipe:1 > '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return handlertest::Bytes(qvn::testsupport::ReadFile(path));
}

// Searches backwards for the footer partition's key and returns its offset, or 0 if there is none.
// The last two key bytes are not compared. The search starts 16 bytes before the end, so F must
// hold at least that many.
size_t LastFooterPack(const Bytes& f) {
  const uint8_t key[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04};
  for (size_t i = f.size() - 16; i > 0; --i)
    if (std::memcmp(f.data() + i, key, 14) == 0) return i;
  return 0;
}

// Offset of the header partition's FooterPartition field.
size_t FooterFieldOffset(const Bytes& f) {
  // The pack's value begins behind the 16-byte key and its length field. With a first length byte
  // of 0x83 that is 17 + 3 = 20, and 24 bytes of earlier fields put the footer field at 44.
  size_t h = 17;
  if (f[16] & 0x80) h += f[16] & 0x7F;
  return h + 24;
}


// Forks a writer of the first UPTO bytes of FILE into PATH in chunks of
// CHUNK bytes; with FOOTER, the rest follows and the header names the footer.
qvn::testsupport::ChildGuard StartWriter(const std::string& path, const Bytes& file, size_t upto, size_t chunk,
                                         bool footer) {
  // The pipe carries a single byte that tells the parent when the first third of the data is on
  // disk.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const size_t first = upto / 3;
  // The child works on its own copy of the parent's memory, so the captured references stay valid
  // after this function returns. Each failing step has its own exit code, which Wait hands to the
  // test.
  auto child = qvn::testsupport::ForkChild([&, fds] {
    close(fds[0]);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    if (write(fd, file.data(), first) != static_cast<ssize_t>(first)) return 2;
    char b = 'r';
    // Without this signal the reader could try to open a file that does not exist yet or has no
    // complete header.
    if (write(fds[1], &b, 1) != 1) return 3;
    // The chunks used by the tests are no larger than one picture, so the reader repeatedly meets
    // an edit unit that is only partly written.
    for (size_t at = first; at < upto; at += chunk) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      const size_t n = std::min(chunk, upto - at);
      if (write(fd, file.data() + at, n) != static_cast<ssize_t>(n)) return 4;
    }
    if (footer) {
      // The footer is written before the header names it, so a reader that finds the offset in the
      // header also finds the footer there.
      const size_t rest = file.size() - upto;
      if (write(fd, file.data() + upto, rest) != static_cast<ssize_t>(rest)) return 5;
      uint8_t be[8];
      const uint64_t at = upto;
      // MXF stores numbers big-endian: the first pass shifts by 56 and writes the highest byte.
      for (int i = 0; i < 8; ++i) be[i] = static_cast<uint8_t>(at >> (56 - 8 * i));
      if (pwrite(fd, be, 8, static_cast<off_t>(FooterFieldOffset(file))) != 8) return 6;
    }
    close(fd);
    return 0;
  });
  // The parent must drop its copy of the write end. If the child dies before signalling, the read
  // below then returns 0 instead of blocking for ever.
  close(fds[1]);
  char b = 0;
  EXPECT_EQ(read(fds[0], &b, 1), 1);
  close(fds[0]);
  return child;
}

// What a run of Follow saw: the number of frames delivered, the last status thrown (0 if none),
// and whether all pictures matched.
struct Outcome {
  size_t frames = 0;
  int last = 0;
  bool equal = true;
};

// Reads like a job's read loop: not ready waits and asks again, up to
// MAXWAITS times in a row.
Outcome Follow(const std::string& path, const std::vector<Bytes>& packets, int maxWaits, int* farSeek = nullptr) {
  Outcome o;
  CFormatMXFHandler h(MediaFile::kImx, 3);
  // Shortens the handler's own pauses to 2 ms so that the test does not wait in real time.
  h.SetSleeper([](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  EXPECT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  EXPECT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr), 0);
  EXPECT_FALSE(h.IsSrcClosed());
  EXPECT_EQ(info.m_nOut, -1) << "a growing file has no OUT yet";
  int waits = 0;
  // Only waits in a row count, since each delivered frame sets the counter back to 0. A slow
  // writer that keeps making progress never exhausts it.
  while (waits < maxWaits) {
    try {
      // The position comes from the number of frames delivered so far, so after a "not ready" the
      // same frame is asked for again and none is skipped.
      const auto c = h.ReadNextSamples(info, CTimeCode(static_cast<unsigned>(2 * o.frames), VrkTbx::VS_PAL));
      waits = 0;
      const auto v = c->GetVideoSampleList(nullptr, nullptr);
      // A frame beyond the known packets gets an empty expectation and so counts as unequal.
      // Trailing zeros are removed because the handler delivers the picture without its padding.
      Bytes expected = o.frames < packets.size() ? packets[o.frames] : Bytes{};
      while (!expected.empty() && expected.back() == 0) expected.pop_back();
      if (v.size() != 1 || v[0]->GetData()->GetDataSize() != expected.size() ||
          std::memcmp(v[0]->GetData()->GetInnerBuffer(), expected.data(), expected.size()) != 0)
        o.equal = false;
      ++o.frames;
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      // The status arrives as a thrown value. Only the end stops the loop at once; any other
      // status counts as a wait.
      o.last = s;
      if (s == FormatHandlerSampleReader::ReadStatusEnd) break;
      ++waits;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The offset is in fields: 200 of them lie 100 frames beyond the last one delivered. After 12
  // frames the seek goes to 224.
  if (farSeek) *farSeek = h.GoToSrcFieldOffset(2 * static_cast<int64_t>(o.frames) + 200, nullptr);
  return o;
}

TEST(MxfGrowingFile, FollowsTheWriterToTheFooterWithoutLosingAFrame) {
  qvn::testsupport::TempDir dir;
  const Bytes file = StreamedD10(dir);
  const std::string complete = dir.WriteFile("complete.mxf", std::string(file.begin(), file.end())).string();
  const auto packets = handlertest::VideoPackets(dir, complete);
  ASSERT_EQ(packets.size(), 20u);
  const size_t footer = LastFooterPack(file);
  ASSERT_GT(footer, 0u);

  const std::string path = dir.FileString("growing.mxf");
  auto writer = StartWriter(path, file, footer, 100000, true);
  // Reads while the writer is still running; its exit code is collected only afterwards. 400 waits
  // of 5 ms allow at least two seconds without a new frame.
  const Outcome o = Follow(path, packets, 400);
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(o.last, FormatHandlerSampleReader::ReadStatusEnd);
  EXPECT_EQ(o.frames, packets.size());
  EXPECT_TRUE(o.equal) << "every frame as the writer stored it";
}

TEST(MxfGrowingFile, AWriterClosingWithoutFooterLeavesTheFileNotReadyAfterItsWholeUnits) {
  qvn::testsupport::TempDir dir;
  const Bytes file = StreamedD10(dir);
  const std::string complete = dir.WriteFile("complete.mxf", std::string(file.begin(), file.end())).string();
  const auto packets = handlertest::VideoPackets(dir, complete);
  CFormatMXFHandler probe(MediaFile::kImx, 3);
  // The edit unit size and essence start are taken from the complete file, to place the cut
  // exactly.
  ASSERT_EQ(probe.OpenSrc(complete.c_str()), 0);
  const size_t start = probe.EssenceStart(), e = probe.EditUnitByteCount();
  // Twelve whole edit units and part of the thirteenth.
  const size_t upto = start + 12 * e + e / 2;

  const std::string path = dir.FileString("cut.mxf");
  auto writer = StartWriter(path, file, upto, 150000, false);
  // Here the writer ends before reading starts, so the file no longer changes and three waits are
  // enough to settle the outcome.
  EXPECT_EQ(writer.Wait(), 0);
  int farSeek = 0;
  const Outcome o = Follow(path, packets, 3, &farSeek);
  EXPECT_EQ(o.last, FormatHandlerSampleReader::ReadStatusNotReady) << "still growing: the writer may come back";
  EXPECT_EQ(farSeek, 100) << "a seek past what a growing file holds is not ready yet";
  // The half-written thirteenth unit must not be delivered as a frame.
  EXPECT_EQ(o.frames, 12u);
  EXPECT_TRUE(o.equal);
}

}  // namespace

}  // namespace mxf_growing_test

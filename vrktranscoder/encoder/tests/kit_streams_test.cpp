/*
 * Exercises the bufstream objects that carry encoder output to files or to an FTP server, and the
 * logger that receives the kit's messages. Bytes enter a stream either as a copy through push or
 * through a window obtained from request and closed with confirm; both paths share one buffer, so
 * their order in the output must hold. A split ends the current segment and continues in a
 * numbered one. The logger tests replace the clock and attach a capturing appender, so both level
 * and time-dependent demotion can be read from a list of lines.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/spi/loggingevent.h>

#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

using VrkEncoder::bufstream;
namespace aux = VrkEncoder::kit_aux;

namespace {

// The copying path. The result is the number of bytes taken, which is 0 once the stream has lost
// its file.
uint32_t Copy(bufstream* s, const std::string& bytes) {
  return s->push(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// The window path: request, fill, confirm. A request larger than the stream's buffer yields null,
// which is reported as false.
bool Put(bufstream* s, const std::string& bytes) {
  uint8_t* w = s->request(s, static_cast<uint32_t>(bytes.size()));
  if (!w) return false;
  std::memcpy(w, bytes.data(), bytes.size());
  return s->confirm(s, static_cast<uint32_t>(bytes.size())) == bytes.size();
}

uint64_t SegmentBytes(bufstream* s) {
  // Starts at a value no test expects, so a control call that leaves it untouched cannot pass for
  // an empty segment.
  uint64_t n = 99;
  EXPECT_EQ(s->control(s, 0, aux::kSegmentBytes, &n, sizeof n), 0u);
  return n;
}

TEST(KitSegmentName, NumbersFromTheLastDot) {
  // The number goes in front of the last dot, or at the end if there is none, padded to three
  // digits; 1000 simply takes four.
  const struct {
    const char* first;
    uint32_t number;
    const char* expected;
  } cases[] = {
      {"clip.ts", 1, "clip001.ts"},
      {"/out/clip.ts", 12, "/out/clip012.ts"},
      {"clip", 2, "clip002"},
      {"/a.dir/clip", 1, "/a001.dir/clip"},  // the folder's dot starts the extension
      {"a.b.ts", 1000, "a.b1000.ts"},
  };
  for (const auto& c : cases) EXPECT_EQ(VrkEncoder::SegmentName(c.first, c.number), c.expected) << c.first;
}

TEST(KitFileBufstream, BuffersWindowsAndWritesCopiesStraightThrough) {
  qvn::testsupport::TempDir dir{"qvn-kitfs-"};
  const std::string path = (dir.Path() / "a.bin").string();
  bufstream* s = VrkEncoder::OpenFileBufstream(path.c_str(), 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, 1u);
  EXPECT_EQ(s->chunkSize(s), 8u);
  // One byte more than the buffer of 8 can hold gets no window.
  EXPECT_EQ(s->request(s, 9), nullptr);
  ASSERT_TRUE(Put(s, "abcde"));
  EXPECT_EQ(s->freeSpace(s), 3u);
  ASSERT_TRUE(Put(s, "fghij"));  // does not fit: the pending bytes go out first
  // Five bytes were pending and three free, so the second window forced "abcde" out, while "fghij"
  // is still in the buffer and not yet in the file.
  EXPECT_EQ(qvn::testsupport::ReadFile(path), "abcde");
  // Copies write the pending bytes, then their own, whatever the size.
  EXPECT_EQ(Copy(s, std::string(100, 'x')), 100u);
  EXPECT_EQ(qvn::testsupport::ReadFile(path), "abcdefghij" + std::string(100, 'x'));
  // The count covers everything since the segment began: 5 + 5 + 100.
  EXPECT_EQ(SegmentBytes(s), 110u);
  char name[512] = {};
  EXPECT_EQ(s->control(s, 0, aux::kFileName, name, sizeof name), 0u);
  EXPECT_EQ(name, path);
  // A buffer of exactly the path's length has no room for the terminating zero, so the call fails.
  EXPECT_EQ(s->control(s, 0, aux::kFileName, name, static_cast<uint32_t>(path.size())), 0xFFFFFFFFu);
  ASSERT_TRUE(Put(s, "tail"));
  // Release writes what is pending; without it "tail" would stay in the buffer.
  s->release(s);
  EXPECT_EQ(qvn::testsupport::ReadFile(path), "abcdefghij" + std::string(100, 'x') + "tail");
}

TEST(KitFileBufstream, SplitStartsNumberedSegments) {
  qvn::testsupport::TempDir dir{"qvn-kitseg-"};
  const std::filesystem::path first = dir.Path() / "clip.ts";
  // The buffer is larger than each segment, so the contents checked at the end also show that a
  // split writes pending bytes to the old file before it moves on.
  bufstream* s = VrkEncoder::OpenFileBufstream(first.c_str(), 64);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(Put(s, "zero"));
  ASSERT_EQ(s->split(s), 0u);
  // The byte count starts again with each segment.
  EXPECT_EQ(SegmentBytes(s), 0u);
  ASSERT_TRUE(Put(s, "one"));
  // The control code does the same as calling split directly.
  ASSERT_EQ(s->control(s, 0, aux::kSplit, nullptr, 0), 0u);
  ASSERT_TRUE(Put(s, "two!"));
  uint32_t counter = 0;
  EXPECT_EQ(s->control(s, 0, aux::kSegmentCounter, &counter, sizeof counter), 0u);
  // Counts splits, not files: the first file is number 0 and its name carries no number.
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(SegmentBytes(s), 4u);
  // Done ends the stream and clears impl, yet the object itself still has to be released.
  s->done(s, 0);
  EXPECT_EQ(s->impl, nullptr);
  s->release(s);
  EXPECT_EQ(qvn::testsupport::ReadFile(first), "zero");
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.Path() / "clip001.ts"), "one");
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.Path() / "clip002.ts"), "two!");
}

TEST(KitFileBufstream, FailedSplitLeavesAStreamThatWritesNothing) {
  qvn::testsupport::TempDir dir{"qvn-kitsplit-"};
  std::filesystem::create_directory(dir.Path() / "out");
  bufstream* s = VrkEncoder::OpenFileBufstream((dir.Path() / "out" / "clip.ts").c_str(), 16);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(Put(s, "kept"));
  // Moving the folder leaves the open file usable under its new path, but the path for clip001.ts
  // no longer exists, so the split cannot open its next segment.
  std::filesystem::rename(dir.Path() / "out", dir.Path() / "moved");
  EXPECT_EQ(s->split(s), 0xFFFFFFFFu);
  EXPECT_EQ(Copy(s, "lost"), 0u);
  EXPECT_EQ(s->request(s, 16), s->request(s, 16));  // windows still come from the buffer
  s->release(s);
  // The bytes pending before the split were not lost with it: they are in the first file.
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.Path() / "moved" / "clip.ts"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out"));
}

TEST(KitFileBufstream, OpenFailsForAMissingFolder) {
  EXPECT_EQ(VrkEncoder::OpenFileBufstream("/nonexistent-qvn/x.ts", 16), nullptr);
}

TEST(KitFile, RejectsBadModesAndMissingWriters) {
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  for (uint32_t mode : {0u, 0x0100u, VrkEncoder::KitFile::kWriteOnly | 0x0400u}) {
    // A successful call need not reset errno, so it is cleared to be sure that the value read
    // comes from this call.
    errno = 0;
    EXPECT_EQ(VrkEncoder::KitFile::Open("/tmp/x", mode, 4096, nullptr, factory), nullptr) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
  errno = 0;
  // The mode is valid here, so the failure comes from opening the target and is reported as EIO
  // instead of EINVAL.
  EXPECT_EQ(VrkEncoder::KitFile::Open("/nonexistent-qvn/x.ts", VrkEncoder::KitFile::kWriteOnly, 4096, nullptr,
                                      factory),
            nullptr);
  EXPECT_EQ(errno, EIO);
}

// A segment set written through the FTP data writer to a real server.
TEST(KitWriterBufstream, SegmentsReachAnFtpServer) {
  qvn::testsupport::TempDir dir{"qvn-kitftp-"};
  qvn::testpeers::VsftpdPeer server{dir.Path()};
  ftptest::ScopedFtpRecovery flags{true};
  RecordingHandler handler;
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  const std::string url = "ftp://anonymous:guest@" + server.Address() + "/data/seg.ts";
  bufstream* s = VrkEncoder::OpenWriterBufstream(url.c_str(), 4096, &handler, factory);
  ASSERT_NE(s, nullptr);
  // More than twice the stream's buffer of 4096 bytes, so the push must deliver data that could
  // never be held at once.
  const std::string big = ftptest::RandomBytes(10000, 3);
  EXPECT_EQ(Copy(s, big), big.size());
  ASSERT_EQ(s->split(s), 0u);
  ASSERT_TRUE(Put(s, "second"));
  ASSERT_EQ(s->split(s), 0u);
  ASSERT_TRUE(Put(s, "third"));
  // The last segment is complete on the server only after this; "third" may still be in the buffer
  // before.
  s->release(s);
  const auto data = server.Root() / "data";
  EXPECT_EQ(qvn::testsupport::ReadFile(data / "seg.ts"), big);
  EXPECT_EQ(qvn::testsupport::ReadFile(data / "seg001.ts"), "second");
  EXPECT_EQ(qvn::testsupport::ReadFile(data / "seg002.ts"), "third");
}

// Keeps each event as its level and message, such as "WARN w2", so a test can compare the whole
// log in one step.
class Capture : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    lines.push_back(e->getLevel()->toString() + " " + e->getMessage());
  }
  void close() override {}
  // The message is stored as it is, so no layout is needed.
  bool requiresLayout() const override { return false; }
  std::vector<std::string> lines;
};

class KitLog : public ::testing::Test {
 protected:
  void SetUp() override {
    VrkEncoder::MainConceptLogger::SetLoggerSuffix("vrktestencoder");
    logger = log4cxx::Logger::getLogger("vrkedit.MainConcept.vrktestencoder");
    // Demoted messages arrive at TRACE; with a higher threshold they would be missing from the
    // captured lines.
    logger->setLevel(log4cxx::Level::getTrace());
    logger->addAppender(capture);
    // The clock reads the fixture's own counter, in seconds, which a test advances by hand.
    VrkEncoder::MainConceptLogger::SetClock([this] { return now; });
  }
  void TearDown() override {
    // Loggers are shared by name across the process, so the appender has to come off or later
    // tests would write into it. The clock must go too, because its lambda holds a pointer to this
    // fixture.
    logger->removeAppender(capture);
    VrkEncoder::MainConceptLogger::SetClock(nullptr);
  }
  int64_t now = 1000;
  log4cxx::LoggerPtr logger;
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

using PrintFn = void (*)(const char*, ...);

TEST_F(KitLog, ResourcesMapToLevels) {
  // The kit looks up its functions by name and gets an untyped pointer, which must be cast to the
  // printf form before the call. Unknown names and different case give null.
  auto get = [](const char* n) { return reinterpret_cast<PrintFn>(VrkEncoder::MainConceptLogger::GetKitResource(n)); };
  get("err_printf")("e%d", 1);
  get("wrn_printf")("w%s", "2");
  get("inf_printf")("i");
  get("prg_printf")("p");
  get("dbg_printf")("dropped");
  for (const char* none : {"malloc", "free", "ERR_PRINTF", "other"})
    EXPECT_EQ(VrkEncoder::MainConceptLogger::GetKitResource(none), nullptr) << none;
  EXPECT_EQ(capture->lines, (std::vector<std::string>{"ERROR e1", "WARN w2", "INFO i", "INFO p"}));
  // Neither an unknown level nor a null message adds a line, so the count stays at 4.
  VrkEncoder::MainConceptLogger::Log("lost", 7);
  VrkEncoder::MainConceptLogger::Log(nullptr, 4);
  EXPECT_EQ(capture->lines.size(), 4u);
}

TEST_F(KitLog, LongMessagesAreCut) {
  VrkEncoder::KitErrorPrintf("%s", std::string(5000, 'a').c_str());
  ASSERT_EQ(capture->lines.size(), 1u);
  // Of the 5000 characters 1021 remain, without any mark for the cut.
  EXPECT_EQ(capture->lines[0], "ERROR " + std::string(1021, 'a'));
}

TEST_F(KitLog, FlushAndRepeatedUnderflowAreDemoted) {
  using VrkEncoder::MainConceptLogger;
  MainConceptLogger::Log("buffer underflow", 3);  // the first is 10 s after the start window
  now += 5;
  MainConceptLogger::Log("buffer underflow", 3);
  now += 4;
  MainConceptLogger::Log("buffer underflow", 3);  // 9 s: still demoted
  now += 2;
  // The time now is 1011. The window is counted from the warning at 1000, not from the demoted
  // message at 1009, or this one would be demoted as well.
  MainConceptLogger::Log("buffer underflow", 3);  // 11 s
  MainConceptLogger::Log("Flush done", 4);
  now += 1;
  MainConceptLogger::Log("other", 2);  // restarts the window
  now += 3;
  // The time is 1015, 3 s after "other", so this is demoted even though another message came in
  // between.
  MainConceptLogger::Log("buffer underflow", 3);
  EXPECT_EQ(capture->lines,
            (std::vector<std::string>{"WARN buffer underflow", "TRACE buffer underflow", "TRACE buffer underflow",
                                      "WARN buffer underflow", "TRACE Flush done", "INFO other",
                                      "TRACE buffer underflow"}));
}

}  // namespace

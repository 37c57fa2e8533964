// The toolkit's error log as the writers see it: per thread and owner, and
// without a log every step fails.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace mxftk = qvn::platform::mxftk;

// Exercises the toolkit error log through CMXFTKSDKLoader and through writers that consult it.
// PostToolkitError adds an entry under an owner id, and IsError both reports and removes a
// matching one, so the order and number of the calls matter. Owner 0 matches by the calling
// thread, while another id matches whichever thread posted the entry. The log is shared by the
// loaders, so an entry left behind can reach later code. The last test runs two writers in
// lockstep to show that a pending failure of one does not touch the other.
TEST(MxftkLoader, MatchesErrorsByThreadAndOwnerAndClearsThem) {
  CMXFTKSDKLoader loader;
  ASSERT_TRUE(loader.IsInitialized());
  EXPECT_FALSE(loader.IsError(0));

  std::thread other([] { mxftk::PostToolkitError(0, u"other thread"); });
  // Joining first makes sure the entry is in the log, so the false result below comes from
  // matching and not from timing.
  other.join();
  EXPECT_FALSE(loader.IsError(0)) << "another thread's entry is not ours";
  mxftk::PostToolkitError(0, u"mine \u00e9");
  EXPECT_TRUE(loader.IsError(0));
  EXPECT_FALSE(loader.IsError(0)) << "cleared once reported";

  // An owner's entry made on another thread is the owner's.
  std::thread owner([] { mxftk::PostToolkitError(0x77, u"owner's"); });
  owner.join();
  // A question for the wrong owner must also leave the entry in place, or the next check would
  // find nothing.
  EXPECT_FALSE(loader.IsError(0x78));
  EXPECT_TRUE(loader.IsError(0x77));
  EXPECT_FALSE(loader.IsError(0x77));
  // The other thread's entry is still there.
  const auto entries = mxftk::OpenErrorLog()->Entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.text == u"other thread"; }));
  // Entries outlive the loader and the threads that posted them, so the leftover one is removed
  // before other tests run.
  mxftk::OpenErrorLog()->ClearAll();
}

TEST(MxftkLoader, MutexNameIsTheToolkitOne) {
  EXPECT_EQ("MXFTk" , CMXFTKSDKLoader::MutexName().substr(0, 5));
  EXPECT_EQ(13u, CMXFTKSDKLoader::MutexName().size());
}

TEST(MxftkLoader, ASecondModuleOpensTheLogOnceTheFirstIsDone) {
  CMXFTKSDKLoader first;
  CMXFTKSDKLoader second;
  EXPECT_TRUE(first.IsInitialized());
  EXPECT_TRUE(second.IsInitialized());
  mxftk::PostToolkitError(0, u"seen by both modules");
  // Whichever loader asks first takes the entry out of the common log, so the first loader then
  // finds none.
  EXPECT_TRUE(second.IsError(0));
  EXPECT_FALSE(first.IsError(0));
}

TEST(MxftkLoader, WithoutALogEveryStepFails) {
  // The injected opener returns null, and the loader must then answer every IsError with true, so
  // callers stop instead of going on unwatched.
  CMXFTKSDKLoader none([] { return std::shared_ptr<mxftk::IMxfErrorLog>(); });
  EXPECT_FALSE(none.IsInitialized());
  EXPECT_TRUE(none.IsError(0));

  qvn::testsupport::TempDir dir;
  mxftest::RecordingHandler handler;
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
  // The writer is given a pointer to the loader, which is declared earlier and so is destroyed
  // later.
  w.SetLoader(&none);
  w.SetReportHandler(&handler);
  w.Open(dir.File("x.mxf").string());
  WriterInit init;
  init.videoSystem = 3;
  EXPECT_EQ(-1, w.Initialize(init));
  EXPECT_TRUE(handler.Has(2, "OP1AMXFWriter::Initialize : Failed to initialize Trimlock MXFTk !"));
  const uint8_t frame[64] = {};
  EXPECT_EQ(-1, w.WriteVideoFrame(frame, sizeof frame, nullptr, 0, 0));
  w.CloseWriter();
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.mxf")));
}

}  // namespace

namespace {

// A DNxHD 1080p frame as far as the writer reads it: header prefix, size and
// compression id 1237.
std::vector<uint8_t> FakeDnxhd1237(uint8_t fill) {
  std::vector<uint8_t> f(0x94000, fill);
  const uint8_t head[] = {0x00, 0x00, 0x02, 0x80, 0x01};
  std::copy(std::begin(head), std::end(head), f.begin());
  f[5] = 0;  // progressive
  // Big-endian sizes: 0x0438 is 1080 lines and 0x0780 is 1920 samples.
  f[0x18] = 0x04, f[0x19] = 0x38, f[0x1A] = 0x07, f[0x1B] = 0x80;
  // 0x04D5 is 4 * 256 + 213 = 1237, again with the high byte first.
  f[40] = 0, f[41] = 0, f[42] = 0x04, f[43] = 0xD5;
  return f;
}

TEST(MxftkLoader, TwoWritersOnTwoThreadsSeeOnlyTheirOwnErrors) {
  qvn::testsupport::TempDir dir;
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    // Testing for at least S lets a thread that arrives late pass at once, even if the
    // notification came before it waited.
    cv.wait(lock, [&] { return step >= s; });
  };
  auto advance = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    step = s;
    cv.notify_all();
  };
  auto run = [&](const char* name, bool failing, int* firstResult, int* secondResult) {
    COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
    w.Open(dir.File(name).string());
    WriterInit init;
    init.videoSystem = 3;
    init.length = 4;
    // EXPECT rather than ASSERT: leaving the lambda early would skip advance and block the other
    // thread for ever.
    EXPECT_EQ(0, w.Initialize(init));
    const auto frame = FakeDnxhd1237(failing ? 1 : 2);
    if (failing) {
      // A toolkit step of this writer failed, on its own thread.
      mxftk::PostToolkitError(w.OwnerId(), u"failure of the first writer");
      advance(1);
      // The entry stays pending until the other writer has written both frames, so those writes
      // run while a foreign error is in the log.
      waitFor(2);
      *firstResult = w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0);
      *secondResult = w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0);
    } else {
      waitFor(1);
      *firstResult = w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0);
      *secondResult = w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0);
      advance(2);
    }
    w.CloseWriter();
  };
  // 99 is neither 0 nor -1, so a result that was never stored fails the checks.
  int a1 = 99, a2 = 99, b1 = 99, b2 = 99;
  std::thread a(run, "a.mxf", true, &a1, &a2);
  std::thread b(run, "b.mxf", false, &b1, &b2);
  a.join();
  b.join();
  EXPECT_EQ(0, b1);
  EXPECT_EQ(0, b2);
  EXPECT_EQ(-1, a1) << "the first writer's own error";
  EXPECT_EQ(0, a2) << "reported once, then cleared";
}

}  // namespace

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedRoot;

namespace {

// A real file target whose writes fail by their index across all targets
// made by one plan, and which can hold writes at a gate.
struct FailurePlan {
  std::set<int> failingWrites;  // indexes of Write calls that fail
  std::atomic<int> writes{0};
  std::atomic<int> opens{0};
  std::vector<std::string> opened;
  std::mutex m;
  std::condition_variable cv;
  bool gateOpen = true;
};

class FlakyTarget : public IAsyncFileTarget {
 public:
  explicit FlakyTarget(FailurePlan& plan) : m_plan(plan), m_inner(MakeFileTarget()) {}
  int Open(const std::string& path, std::uint32_t minimum, std::uint32_t maximum) override {
    ++m_plan.opens;
    const int r = m_inner->Open(path, minimum, maximum);
    if (r == 0) {
      std::lock_guard<std::mutex> l(m_plan.m);
      m_plan.opened.push_back(path);
    }
    return r;
  }
  int Write(const void* data, std::uint32_t length, std::uint32_t& written) override {
    {
      std::unique_lock<std::mutex> l(m_plan.m);
      m_plan.cv.wait(l, [&] { return m_plan.gateOpen; });
    }
    const int index = m_plan.writes++;
    if (m_plan.failingWrites.count(index)) {
      written = 0;
      return 5;
    }
    return m_inner->Write(data, length, written);
  }
  int SetPos(std::uint64_t p) override { return m_inner->SetPos(p); }
  int SetSize(std::uint64_t s) override { return m_inner->SetSize(s); }
  std::uint64_t Size() override { return m_inner->Size(); }
  int Close() override { return m_inner->Close(); }
  bool IsOpen() const override { return m_inner->IsOpen(); }

 private:
  FailurePlan& m_plan;
  std::unique_ptr<IAsyncFileTarget> m_inner;
};

AsyncWriterSettings Fast() {
  AsyncWriterSettings s;
  s.bufferFullWait = 20ms;
  s.retryWait = 5ms;
  s.drainWait = 50ms;
  s.joinWait = 5000ms;
  return s;
}

std::vector<std::uint8_t> Chunk(std::size_t n, int k) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(k * 31 + i);
  return v;
}

class AsyncFileWriterTest : public ::testing::Test {
 protected:
  ScopedRoot root;
  RecordingHandler handler;
  FailurePlan plan;

  std::unique_ptr<CVrkFormatAsynchronousFileWriter> Make(AsyncWriterSettings s = Fast()) {
    auto w = std::make_unique<CVrkFormatAsynchronousFileWriter>(4096, 65536, s, [this] {
      return std::make_unique<FlakyTarget>(plan);
    });
    w->SetReportHandler(&handler);
    return w;
  }
  fs::path Drive(const char* rel) { return root.Root() / rel; }
};

TEST_F(AsyncFileWriterTest, FallbackFoldersInOrderNameUnchanged) {
  fs::create_directories(Drive("C/c"));  // A\ and B\ do not exist
  auto w = Make();
  ASSERT_EQ(w->Open("async:C:\\a\\|C:\\b\\|C:\\c\\name.bin", 0), 0);
  EXPECT_EQ(plan.opens.load(), 3);
  EXPECT_EQ(w->GetFileName(), "C:\\a\\|C:\\b\\|C:\\c\\name.bin");
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("abc", 3, n), 0);
  EXPECT_EQ(w->WriteData("abc", 0, n), 0);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/c/name.bin")), "abc");
  EXPECT_TRUE(handler.HasReport("AsyncFileWriter: FAILED to Open FileWriter !"));
}

// A POSIX path is one folder and a name, like a Windows one.
TEST_F(AsyncFileWriterTest, PosixPathOpensItsFolder) {
  fs::create_directories(Drive("posix"));
  const std::string path = Drive("posix/p.bin").string();
  auto w = Make();
  ASSERT_EQ(w->Open(path, 0), 0);
  EXPECT_EQ(plan.opens.load(), 1);
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("xyz", 3, n), 0);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("posix/p.bin")), "xyz");
}

TEST_F(AsyncFileWriterTest, NoFolderOpens) {
  auto w = Make();
  EXPECT_EQ(w->Open("C:\\x\\|C:\\y\\n.bin", 0), 1);
  EXPECT_TRUE(handler.HasReport("AsyncFileWriter: FAILED to OpenVrkWriter !"));
  EXPECT_FALSE(w->IsOpen());
}

TEST_F(AsyncFileWriterTest, WriteFailuresLoseNothing) {
  fs::create_directories(Drive("C/out"));
  plan.failingWrites = {3, 9};  // one failure, then a later one further on
  auto w = Make();
  ASSERT_EQ(w->Open("C:\\out\\f.bin", 0), 0);
  std::string want;
  for (int k = 0; k < 12; ++k) {
    const auto c = Chunk(10000 + k, k);
    std::uint32_t n = 0;
    ASSERT_EQ(w->WriteData(c.data(), static_cast<std::uint32_t>(c.size()), n), 0);
    want.append(c.begin(), c.end());
  }
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/out/f.bin")), want);
  EXPECT_TRUE(handler.HasReport("AsyncFileWriter: FAILED to AsyncWriteData !"));
  EXPECT_FALSE(handler.HasReport("AsyncFileWriter: Wrong Failure Index !!"));
  EXPECT_GE(plan.opens.load(), 3);
}

TEST_F(AsyncFileWriterTest, RepeatedFailureAtTheSamePlaceReportsWrongIndexAndRecovers) {
  fs::create_directories(Drive("C/out"));
  // Writes 0..2 succeed, 3 fails; after the reopen the kept 0..2 are
  // rewritten (4,5,6) and the failed chunk fails again (7) at the same index.
  plan.failingWrites = {3, 7};
  auto w = Make();
  ASSERT_EQ(w->Open("C:\\out\\g.bin", 0), 0);
  std::string want;
  for (int k = 0; k < 6; ++k) {
    const auto c = Chunk(5000, k);
    std::uint32_t n = 0;
    ASSERT_EQ(w->WriteData(c.data(), 5000, n), 0);
    want.append(c.begin(), c.end());
  }
  // The pass ends at the wrong index and the thread retries on its own; a
  // Close while that failure is pending would drop the data, so wait for the
  // retry to get through: 6 chunks, 2 failures, 3 + 3 rewrites.
  for (int i = 0; i < 20000 && plan.writes.load() < 14; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GE(plan.writes.load(), 14);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_TRUE(handler.HasReport("AsyncFileWriter: Wrong Failure Index !!"));
  EXPECT_EQ(ReadFile(Drive("C/out/g.bin")), want);
}

TEST_F(AsyncFileWriterTest, ReopenStaysInTheFolderOfTheStartedFile) {
  fs::create_directories(Drive("C/a"));
  fs::create_directories(Drive("C/b"));
  plan.failingWrites = {1};
  auto w = Make();
  ASSERT_EQ(w->Open("C:\\a\\|C:\\b\\h.bin", 0), 0);
  for (int k = 0; k < 3; ++k) {
    std::uint32_t n = 0;
    ASSERT_EQ(w->WriteData("xy", 2, n), 0);
  }
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/a/h.bin")), "xyxyxy");
  EXPECT_FALSE(fs::exists(Drive("C/b/h.bin")));
}

TEST_F(AsyncFileWriterTest, QueueFullWaitsThenFailsButKeepsTheBytes) {
  fs::create_directories(Drive("C/out"));
  auto s = Fast();
  s.maxBufferBytes = 10000;
  {
    std::lock_guard<std::mutex> l(plan.m);
    plan.gateOpen = false;  // the thread holds its first write
  }
  auto w = Make(s);
  ASSERT_EQ(w->Open("C:\\out\\q.bin", 0), 0);
  std::string want;
  int full = 0;
  for (int k = 0; k < 5; ++k) {
    const auto c = Chunk(4000, k);
    std::uint32_t n = 0;
    if (w->WriteData(c.data(), 4000, n) == -1) ++full;
    EXPECT_EQ(n, 4000u);
    want.append(c.begin(), c.end());
  }
  EXPECT_GE(full, 1);
  EXPECT_TRUE(handler.HasReport("AsyncFileWriter: PushBuffer reached MAXIMUM Memory allocation !"));
  {
    std::lock_guard<std::mutex> l(plan.m);
    plan.gateOpen = true;
  }
  plan.cv.notify_all();
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/out/q.bin")), want);
}

TEST_F(AsyncFileWriterTest, BackwardSeekMovesTheFile) {
  fs::create_directories(Drive("C/out"));
  auto w = Make();
  ASSERT_EQ(w->Open("C:\\out\\s.bin", 0), 0);
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("0123456789", 10, n), 0);
  ASSERT_EQ(w->SeekPos(3), 0);
  ASSERT_EQ(w->WriteData("ab", 2, n), 0);
  ASSERT_EQ(w->SeekPos(10), 0);
  ASSERT_EQ(w->WriteData("Z", 1, n), 0);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/out/s.bin")), "012ab56789Z");
}

TEST_F(AsyncFileWriterTest, PersistentFailureDropsDataAndCloseFails) {
  fs::create_directories(Drive("C/out"));
  for (int i = 0; i < 100000; ++i) plan.failingWrites.insert(i);
  auto w = Make();
  ASSERT_EQ(w->Open("C:\\out\\p.bin", 0), 0);
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("lost", 4, n), 0);
  EXPECT_EQ(w->Close(), -1);
}

TEST_F(AsyncFileWriterTest, FactoryAsynchronousAndPrefix) {
  fs::create_directories(Drive("C/out"));
  VrkFormatDataWriterFactoryImpl plain(false, {}, Fast());
  auto a = plain.CreateDataWriter("ASYNC:C:\\out\\p1.bin", &handler);
  ASSERT_TRUE(a);
  EXPECT_NE(dynamic_cast<CVrkFormatAsynchronousFileWriter*>(a.get()), nullptr);
  VrkFormatDataWriterFactoryImpl async(true, {}, Fast());
  auto b = async.CreateDataWriter("C:\\out\\p2.bin", &handler);
  ASSERT_TRUE(b);
  EXPECT_NE(dynamic_cast<CVrkFormatAsynchronousFileWriter*>(b.get()), nullptr);
  auto c = async.CreateDataWriter("vrk:C:\\out\\p3.bin", &handler);
  ASSERT_TRUE(c);
  EXPECT_EQ(dynamic_cast<CVrkFormatAsynchronousFileWriter*>(c.get()), nullptr);
  std::uint32_t n = 0;
  ASSERT_EQ(a->WriteData("1", 1, n), 0);
  ASSERT_EQ(b->WriteData("2", 1, n), 0);
  ASSERT_EQ(a->Close(), 0);
  ASSERT_EQ(b->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/out/p1.bin")), "1");
  EXPECT_EQ(ReadFile(Drive("C/out/p2.bin")), "2");
}

}  // namespace

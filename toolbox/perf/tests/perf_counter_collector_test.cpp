/*
 * Checks the collector in two ways: against the running process, where just ranges and relations
 * can be expected, and against a small made-up proc and sys tree with a hand-set clock, where the
 * exact text is known. With the made-up tree a test builds the collector on step 0, adds counters,
 * writes step 1, moves now_ forward and calls Collect. Rates and shares come from the difference
 * between the two steps, so that order matters. Values are then read by the index at which their
 * counter was added.
 */
#include "toolbox/perf/PerfCounterCollector.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <ctime>

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using VRK::CounterCollector::SCounterInfo;
using VRK::PerfCounterCollector::CPerfCounterCollector;
using VRK::PerfCounterCollector::CPerfCounterCollectorError;
using VRK::PerfCounterCollector::SPerfCounterSources;

namespace {

std::wstring CollectorErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CPerfCounterCollectorError& e) {
    EXPECT_EQ(e.GetErrorCode(), -1);
    return e.GetMessage();
  }
  return L"(no error)";
}

// The index is the position in the order of AddCounter calls, not the counter type.
std::wstring Text(CPerfCounterCollector& c, size_t i) {
  SCounterInfo info;
  std::wstring v;
  EXPECT_TRUE(c.GetValue(i, info, v));
  return v;
}

TEST(PerfCounterCollector, FiguresOfThisProcessArePlausible) {
  CPerfCounterCollector c;
  const std::vector<int> types = {0, 1, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 18, 19, 20};
  for (int t : types) c.AddCounter(t);

  // Busy work on this thread until it has used 200 ms of processor time
  // (however loaded the machine is): the process's processor time must grow.
  const auto cpuNow = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  const double cpuStart = cpuNow();
  // volatile keeps the compiler from dropping a loop whose result is otherwise unused.
  volatile double sink = 0;
  while (cpuNow() - cpuStart < 0.2) {
    for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
  }
  c.Collect();

  // Turns a counter type into its index in types. An unlisted type gives not-a-number, for which
  // the comparisons below are false, so a mistyped number fails the test.
  auto value = [&](int type) {
    for (size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) return c.GetLastValue(i);
    }
    return std::nan("");
  };
  EXPECT_GE(value(0), 0.0);
  EXPECT_GT(value(1), 2.0);  // stdin, stdout and stderr at least
  EXPECT_GT(value(3), 0.0);
  // Type 4 is the highest value seen of type 3, so it can't be below it; types 12 and 11, and 15
  // and 14, pair up likewise.
  EXPECT_GE(value(4), value(3));
  // A share of the machine's processors; how large depends on the load.
  EXPECT_GT(value(5), 0.0);
  // Processor time is counted in whole ticks, so a fully busy machine can come out slightly above
  // 100.
  EXPECT_LE(value(5), 100.0 + 1.0);
  EXPECT_GT(value(6), 0.0);
  EXPECT_GE(value(10), 1.0);
  EXPECT_GT(value(11), 0.0);
  EXPECT_GE(value(12), value(11));
  EXPECT_GT(value(13), 0.0);
  EXPECT_GT(value(14), 0.0);
  EXPECT_GE(value(15), value(14));
  EXPECT_GT(value(18), 0.0);
  EXPECT_GT(value(19), 0.0);
  EXPECT_GE(value(20), 0.0);
  EXPECT_LE(value(20), 100.0);

  SCounterInfo info;
  std::wstring text;
  ASSERT_TRUE(c.GetValue(7, info, text));  // type 11
  EXPECT_STREQ(info.pwszShortName, L"ProcVirtualBytes");
  EXPECT_STREQ(info.pwszDisplayName, L"Process Virtual Bytes");
  EXPECT_STREQ(info.pwszUnit, L"bytes");
  // The width is a minimum reached with leading zeros; a larger number makes the text longer.
  EXPECT_GE(text.size(), 10u);
  EXPECT_EQ(text.find_first_not_of(L"0123456789"), std::wstring::npos) << text;
  EXPECT_FALSE(c.GetValue(types.size(), info, text));
}

// A /proc and /sys of our own, so that every figure is known in advance.
class FakeTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Step 0 must be on disk before a collector is built, as it is the base from which rates are
    // measured.
    Sample(0);
    for (const char* nic : {"eth1", "lo", "eth0"}) {
      fs::create_directories(root_ / "sys/class/net" / nic / "statistics");
    }
    fs::create_directories(root_ / "sys/block/sda/device");
    fs::create_directories(root_ / "sys/block/loop0");  // no device: not counted
    fs::create_directories(root_ / "proc/self/fd");
    // The name 100000 shows that entries are counted and the highest number is not used: the
    // result is 4.
    for (const char* fd : {"0", "1", "2", "100000"}) Write("proc/self/fd/" + std::string(fd), "");
  }

  // Replaces the whole file and creates missing folders. The stream is a temporary that closes at
  // the end of the statement, so the text is on hand for the next Collect.
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }

  // State of the machine at step k (0 or 1); step 1 comes 2 s after step 0.
  void Sample(int k) {
    // utime 100 -> 300 ticks and stime 50 -> 150: 3 s of processor in 2 s.
    Write("proc/self/stat", "4242 (my (odd) name) S 1 1 1 0 -1 0 " + std::to_string(1000 + 500 * k) +
                                " 0 " + std::to_string(20 + 100 * k) + " 0 " + std::to_string(100 + 200 * k) + " " +
                                std::to_string(50 + 100 * k) + " 0 0 20 0 3 0 1000 0 0\n");
    // The uptime grows by the same 2 s by which the test moves now_. The start time in the stat
    // line, 1000 ticks, is 10 s at 100 ticks a second.
    Write("proc/uptime", k == 0 ? "22.70 1.0\n" : "24.70 1.0\n");
    // RssAnon falls from 600 to 400 kB so that the current value and the remembered peak differ:
    // (400 + 10) * 1024 = 419840 against (600 + 10) * 1024 = 624640.
    Write("proc/self/status", "Name:\tx\nThreads:\t3\nVmPeak:\t  2000 kB\nVmSize:\t  1500 kB\nVmHWM:\t 900 kB\n"
                              "VmRSS:\t 800 kB\nRssAnon:\t " + std::string(k == 0 ? "600" : "400") +
                              " kB\nVmSwap:\t 10 kB\n");
    // rchar goes from 1000 to 5000, which gives a total of 5000 and a rate of 4000 / 2 s = 2000.
    // wchar stands still, so its total is 10 and its rate 0.
    Write("proc/self/io", "rchar: " + std::to_string(1000 + 4000 * k) + "\nwchar: 10\n");
    Write("proc/meminfo", "MemTotal: 100 kB\nMemAvailable:  50 kB\nCommitted_AS:  70 kB\n");
    // cpu0 busy 100 of 400 jiffies, cpu1 300 of 400.
    Write("proc/stat", "cpu  " + std::to_string(1000 + 400 * k) + " 0 0 " + std::to_string(1000 + 400 * k) +
                           " 0 0 0 0 0 0\n"
                           "cpu0 " + std::to_string(500 + 100 * k) + " 0 0 " + std::to_string(500 + 300 * k) +
                           " 0 0 0 0 0 0\n"
                           "cpu1 " + std::to_string(500 + 300 * k) + " 0 0 " + std::to_string(500 + 100 * k) +
                           " 0 0 0 0 0 0\nintr 0\n");
    // The third and seventh fields count sectors of 512 bytes, read and written. 8 more sectors
    // read in 2 s make 8 * 512 / 2 = 2048 bytes a second, and 4 written make 1024.
    Write("sys/block/sda/stat", "1 0 " + std::to_string(100 + 8 * k) + " 0 1 0 " + std::to_string(50 + 4 * k) +
                                    " 0 0 0 0\n");
    Write("sys/block/loop0/stat", "1 0 999999 0 1 0 999999 0 0 0 0\n");
    for (const char* nic : {"eth0", "eth1", "lo"}) {
      // The differing bases cancel out, as just the growth counts: 2000 bytes received in 2 s give
      // 1000 a second, 200 sent give 100.
      int base = std::string(nic) == "eth0" ? 1000 : 5000;
      Write("sys/class/net/" + std::string(nic) + "/statistics/rx_bytes", std::to_string(base + 2000 * k));
      Write("sys/class/net/" + std::string(nic) + "/statistics/tx_bytes", std::to_string(base + 200 * k));
    }
  }

  SPerfCounterSources Sources() {
    SPerfCounterSources s;
    s.procRoot = root_ / "proc";
    s.sysRoot = root_ / "sys";
    // The clock reads now_ at the time of the call, so a test moves time by assignment instead of
    // sleeping. It holds a pointer to the fixture, so the collector must not outlive it.
    s.clock = [this] { return now_; };
    return s;
  }

  // dir_ must stay declared before root_, because members are initialised in this order and root_
  // takes its path from dir_.
  qvn::testsupport::TempDir dir_{"qvn-perf-"};
  fs::path root_ = dir_.Path();
  double now_ = 100.0;
};

TEST_F(FakeTreeTest, EveryKindOfCounterComesOutAsTheTableSays) {
  CPerfCounterCollector c(Sources());
  // The count covers cpu0 and cpu1; the "cpu" line with the totals is not a processor.
  EXPECT_EQ(c.GetProcessorCount(), 2u);
  // The loopback interface is left out, and the position in this list is the NIC number that types
  // 39 to 50 refer to.
  EXPECT_EQ(c.GetNetworkInterfaces(), (std::vector<std::string>{"eth0", "eth1"}));

  struct Case {
    int type;
    std::wstring text;
  };
  // Types 5, 6 and 7 are shares of 2 s on 2 processors, that is of 4 s: 3 s in all give 75, 2 s of
  // user time 50 and 1 s of system time 25. Type 20 compares busy with total jiffies, 400 of 800.
  const std::vector<Case> cases = {
      {0, L"00000015"},          // 24.7 s uptime - 10 s start = 14.7
      {1, L"00004"},             // four descriptors
      {2, L"00300"},             // (500 + 100) faults in 2 s
      {3, L"0000419840"},        // (400 + 10) kB
      {4, L"0000624640"},        // the peak seen: (600 + 10) kB at the first sample
      {5, L"75"},                // 3 s of processor in 2 s on 2 processors
      {6, L"50"},
      {7, L"25"},
      {8, L"0000000005000"},
      {9, L"000002000"},
      {10, L"00003"},
      {11, L"0001536000"},
      {12, L"0002048000"},
      {13, L"0000419840"},
      {14, L"0000819200"},
      {15, L"0000921600"},
      {16, L"0000000000010"},
      {17, L"000000000"},
      {18, L"00000051200"},
      {19, L"00000071680"},
      {20, L"050.0"},
      {21, L"025.0"},
      {22, L"075.0"},
      {23, L"nan"},              // a third processor this machine lacks
      {37, L"000002048"},        // 8 sectors in 2 s; loop devices do not count
      {38, L"000001024"},
      {39, L"000001000"},
      {40, L"000001000"},
      {41, L"nan"},              // NIC 2 of two
      {45, L"000000100"},
      {50, L"nan"},
  };
  for (const Case& k : cases) c.AddCounter(k.type);
  // This has to follow the AddCounter calls; written earlier, step 1 would itself be the base and
  // the rates would be 0.
  Sample(1);
  now_ += 2.0;
  c.Collect();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Text(c, i), cases[i].text) << "type " << cases[i].type;
  }

  // A figure that cannot be read any more gives not-a-number, no error.
  fs::remove(root_ / "proc/self/io");
  now_ += 2.0;
  c.Collect();
  EXPECT_EQ(Text(c, 8), L"nan");
  EXPECT_EQ(Text(c, 9), L"nan");
  // A lost file affects just the counters that read it; the thread count comes from another one.
  EXPECT_EQ(Text(c, 10), L"00003");
}

TEST_F(FakeTreeTest, Failures) {
  CPerfCounterCollector c(Sources());
  EXPECT_EQ(CollectorErrorOf([&] { c.Collect(); }), L"Please add counters before collecting data.");
  SCounterInfo info;
  std::wstring text;
  // Asking for a value that isn't there returns false, whereas collecting without counters throws.
  EXPECT_FALSE(c.GetValue(0, info, text));
  // 51 is the first number past the table and -1 lies just below it.
  for (int bad : {99, 51, -1}) {
    EXPECT_EQ(CollectorErrorOf([&] { c.AddCounter(bad); }),
              L"Could not add performance counter: Performance counter type is unknown.");
  }
  fs::remove_all(root_ / "sys/block");
  // A missing disk folder is refused on adding, with the Windows path in the message. A missing
  // processor or NIC, like types 23 and 41 above, is accepted and reads as nan.
  EXPECT_EQ(CollectorErrorOf([&] { c.AddCounter(37); }),
            L"Could not add performance counter: Performance counter was not found on this system. "
            L"(\\LogicalDisk(_Total)\\Disk Read Bytes/sec)");

  fs::remove(root_ / "proc/self/stat");
  // The constructor already needs the stat file of the process, so without it no collector comes
  // into being.
  EXPECT_EQ(CollectorErrorOf([&] { CPerfCounterCollector again(Sources()); }),
            L"Could not retrieve a valid process identifier to be used with performance counters");
}

TEST(PerfCounterCollector, GeneratedRowsOfTheTable) {
  using VRK::PerfCounterCollector::FindCounterType;
  struct Case {
    int type;
    const wchar_t* display;
    const wchar_t* shortName;
    const wchar_t* path;
  };
  // The numbers in the names follow from the type: processors start at 21, so 36 is 36 - 21 = 15,
  // and NIC writes start at 45, so 50 is NIC 5.
  const std::vector<Case> cases = {
      {21, L"% Processor Time (Cpu 0)", L"SysPercentCpu00Time", L"\\Processor(0)\\% Processor Time"},
      {36, L"% Processor Time (Cpu 15)", L"SysPercentCpu15Time", L"\\Processor(15)\\% Processor Time"},
      {39, L"System Network Read Bytes/sec (NIC #0)", L"SysNetworkReadBytesPerSecNic0",
       L"\\Network Interface(NIC0)\\Bytes Received/sec"},
      {50, L"System Network Write Bytes/sec (NIC #5)", L"SysNetworkWriteBytesPerSecNic5",
       L"\\Network Interface(NIC5)\\Bytes Sent/sec"},
  };
  for (const Case& k : cases) {
    const auto* row = FindCounterType(k.type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nNumber, k.type);
    EXPECT_EQ(row->sDisplayName, k.display);
    EXPECT_EQ(row->sShortName, k.shortName);
    EXPECT_EQ(row->sPath, k.path);
  }
  // Walks the whole table, so a gap or a shifted row among the generated ones shows up as a wrong
  // number.
  for (int n = 0; n <= 50; ++n) ASSERT_EQ(FindCounterType(n)->nNumber, n);
}

}  // namespace

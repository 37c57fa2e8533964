#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "mediavocab/clipmeta/idgen/tests/idgen_fixture.h"

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Generated {
  uint32_t rc;
  std::string id;
};

// The buffer starts dirty so that a failure that leaves it filled shows.
Generated Generate(VrkMXFIdGen& gen) {
  char sz[16];
  std::memset(sz, 'X', sizeof(sz));
  const uint32_t rc = gen.GenerateId(sz);
  if (rc != 0) {
    EXPECT_EQ(sz[0], '\0') << "a failure must leave the buffer empty";
    return {rc, {}};
  }
  EXPECT_EQ(sz[8], '\0');
  return {rc, std::string(sz)};
}

class IdGenTest : public IdGenRootTest {
 protected:
  void SetUp() override {
    IdGenRootTest::SetUp();
    now_ = std::make_shared<int64_t>(At(2024, 3, 15, 10, 30, 0));
    gen_.SetClock(ClockOf(now_));
  }
  int64_t Seconds2() const { return *now_ - VrkMXFIdWord2::kEpoch; }

  std::shared_ptr<int64_t> now_;
  VrkMXFIdGen gen_;
};

TEST_F(IdGenTest, NodeNumberComesFromTheSerialNumber) {
  struct Case {
    std::optional<uint32_t> serial;  // none: no value
    uint32_t rc;
    uint32_t node;
  };
  const Case cases[] = {
      {12340, 0, 1234},
      {0, 0, 0},
      {655350, 0, 0xFFFF},
      {12345, VRKMXFERR_INVALID_SERIAL_NUMBER, 0},
      {655360, VRKMXFERR_INVALID_SERIAL_NUMBER, 0},  // node 65536 does not fit
      {std::nullopt, VRKMXFERR_REGISTRY_ACCESS_FAILED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial ? std::to_string(*c.serial) : "no value");
    auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kCommonKey);
    ASSERT_TRUE(key);
    if (c.serial) ASSERT_TRUE(key->SetDword("Global Serial Number", *c.serial)); else key->DeleteValue("Global Serial Number");
    const Generated g = Generate(gen_);
    EXPECT_EQ(g.rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Word2(g.id).GetNode(), c.node);
      EXPECT_EQ(Word2(g.id).GetSeconds(), Seconds2());
    }
  }
}

TEST_F(IdGenTest, FailuresOfTheSerialNumberNameTheInstallationValue) {
  const std::string value = "HKLM \"SOFTWARE\\Vrk Systems\\Common\" \"Global Serial Number\"";
  struct Case {
    const char* what;
    std::function<void()> set;
    uint32_t rc;
    std::string why;  // empty: none
  };
  auto common = [] { return *qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kCommonKey); };
  const Case cases[] = {
      {"no key", [] {}, VRKMXFERR_REGISTRY_ACCESS_FAILED, "the installation value " + value + " is missing"},
      {"no value", [&] { common().DeleteValue("Global Serial Number"); }, VRKMXFERR_REGISTRY_ACCESS_FAILED,
       "the installation value " + value + " is missing"},
      {"a text", [&] { ASSERT_TRUE(common().SetString("Global Serial Number", "12340")); },
       VRKMXFERR_REGISTRY_ACCESS_FAILED, "the installation value " + value + " is not a REG_DWORD"},
      {"not a multiple of 10", [&] { ASSERT_TRUE(common().SetDword("Global Serial Number", 12001)); },
       VRKMXFERR_INVALID_SERIAL_NUMBER, "the installation value " + value + " is 12001, not a multiple of 10"},
      {"too large", [&] { ASSERT_TRUE(common().SetDword("Global Serial Number", 655360)); },
       VRKMXFERR_INVALID_SERIAL_NUMBER, "the installation value " + value + " is 655360, above 655350"},
      {"valid", [&] { ASSERT_TRUE(common().SetDword("Global Serial Number", 12000)); }, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    char id[9] = {};
    std::string why = "stale";
    EXPECT_EQ(gen_.GenerateId(id, why), c.rc);
    if (c.why.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
    }
  }
}

TEST_F(IdGenTest, RegistryIsReadNeverWritten) {
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_REGISTRY_ACCESS_FAILED) << "no key";
  EXPECT_FALSE(qvn::platform::Registry().OpenKey(qvn::platform::RegHive::LocalMachine, kCommonKey))
      << "the key must not be created";

  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kCommonKey);
  ASSERT_TRUE(key->SetString("Global Serial Number", "12340"));
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_REGISTRY_ACCESS_FAILED) << "a text is not a serial number";
  EXPECT_EQ(key->GetString("Global Serial Number").value(), "12340");

  VrkMXFIdGen::Settings settings;
  settings.clock = ClockOf(now_);
  settings.dwNodeOverride = 77;
  VrkMXFIdGen overridden(settings);
  const Generated g = Generate(overridden);
  ASSERT_EQ(g.rc, 0u) << "an override needs no registry";
  EXPECT_EQ(Word2(g.id).GetNode(), 77u);
}

TEST_F(IdGenTest, FourPerSecondThenAheadOfTheClock) {
  SetSerial(12340);
  const uint32_t s = static_cast<uint32_t>(Seconds2());
  const std::pair<uint32_t, uint32_t> expected[] = {{s, 0}, {s, 1}, {s, 2}, {s, 3}, {s + 1, 0}, {s + 1, 1}};
  for (const auto& [seconds, counter] : expected) {
    const Generated g = Generate(gen_);
    ASSERT_EQ(g.rc, 0u);
    int32_t version = 0;
    EXPECT_EQ(GetGeneratedIdVersion(g.id.c_str(), &version), 1);
    EXPECT_EQ(version, 2);
    const VrkMXFIdWord2 w = Word2(g.id);
    EXPECT_EQ(w.GetSeconds(), seconds);
    EXPECT_EQ(w.GetCounter(), counter);
    EXPECT_EQ(StoredId(), g.id) << "the state file holds the last identifier";
  }
  // The clock catches up with and passes the stored seconds.
  *now_ += 5;
  const VrkMXFIdWord2 w = Word2(Generate(gen_).id);
  EXPECT_EQ(w.GetSeconds(), s + 5);
  EXPECT_EQ(w.GetCounter(), 0u);
}

// A power loss takes back what was written since the last flush; the
// machine then starts again with a new boot id, its clock past the moment of
// the loss. No identifier repeats, whatever the clock did before.
TEST_F(IdGenTest, NoIdentifierRepeatsAfterAPowerLoss) {
  SetSerial(12340);
  struct Case {
    const char* what;
    int ids;
    std::function<void(int)> tick;  // before the i-th identifier
  };
  const Case cases[] = {
      {"clock at one second an identifier", 40, [&](int) { *now_ += 1; }},
      {"a burst in one second", 2000, [](int) {}},
      {"clock set back midway", 200, [&](int i) { if (i == 100) *now_ -= 3600; }},
      {"four a second, no more", 400, [&](int i) { if (i % 4 == 0) *now_ += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(VrkMXFIdGen::DefaultStateFile());
    std::string disk;  // the file as last flushed
    int flushes = 0;
    std::string boot(16, 'a');
    VrkMXFIdGen::Settings settings;
    settings.clock = ClockOf(now_);
    settings.bootId = [&] { return boot; };
    settings.syncData = [&](int fd) {
      char image[VrkMXFIdGen::kStateFileSize];
      disk.assign(image, static_cast<size_t>(::pread(fd, image, sizeof image, 0)));
      ++flushes;
      return 0;
    };
    std::set<std::string> given;
    int64_t latest = *now_;
    {
      VrkMXFIdGen gen(settings);
      for (int i = 0; i < c.ids; ++i) {
        c.tick(i);
        latest = std::max(latest, *now_);
        const Generated g = Generate(gen);
        ASSERT_EQ(g.rc, 0u);
        ASSERT_TRUE(given.insert(g.id).second) << "repeated " << g.id;
      }
    }
    // Only the boot's first write and the horizon's moves are flushed.
    EXPECT_LE(flushes, 1 + c.ids / 4 / static_cast<int>(VrkMXFIdGen::kHorizonStretch) + 1);
    // The loss: the file as it was last flushed, a new boot, a clock a few
    // seconds past the latest it showed.
    ASSERT_FALSE(disk.empty());
    {
      std::ofstream(VrkMXFIdGen::DefaultStateFile(), std::ios::binary | std::ios::trunc) << disk;
    }
    boot = std::string(16, 'b');
    *now_ = latest + 5;
    VrkMXFIdGen after(settings);
    for (int i = 0; i < 8; ++i) {
      const Generated g = Generate(after);
      ASSERT_EQ(g.rc, 0u);
      EXPECT_TRUE(given.insert(g.id).second) << "repeated after the loss: " << g.id;
    }
  }
}

// Without the boot's id, whether a write could be lost is not known: every
// identifier is on the disk before it is given.
TEST_F(IdGenTest, WithoutABootIdEveryIdentifierIsFlushed) {
  SetSerial(12340);
  std::vector<std::string> synced;
  VrkMXFIdGen::Settings settings;
  settings.clock = ClockOf(now_);
  settings.bootId = [] { return std::string(); };
  settings.syncData = [&](int fd) {
    char image[9] = {};
    if (::pread(fd, image, sizeof image, 0) == static_cast<ssize_t>(sizeof image)) synced.emplace_back(image);
    return 0;
  };
  VrkMXFIdGen gen(settings);
  const Generated first = Generate(gen);
  const Generated second = Generate(gen);
  EXPECT_EQ(synced, (std::vector<std::string>{first.id, second.id}));
}

// A flush that fails fails the identifier; what was written may not be on the
// disk, so the next identifier goes past it and flushes again.
TEST_F(IdGenTest, AFailedFlushGivesNoIdentifier) {
  SetSerial(12340);
  int flushes = 0;
  bool fail = false;
  VrkMXFIdGen::Settings settings;
  settings.clock = ClockOf(now_);
  settings.bootId = [] { return std::string(16, 'c'); };
  settings.syncData = [&](int) {
    ++flushes;
    if (!fail) return 0;
    errno = EIO;
    return -1;
  };
  VrkMXFIdGen gen(settings);
  const Generated first = Generate(gen);
  ASSERT_EQ(first.rc, 0u);
  // Ahead of the frozen clock: the horizon moves, with a flush that fails.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Generate(gen).rc, 0u);
  fail = true;
  const int before = flushes;
  EXPECT_EQ(Generate(gen).rc, static_cast<uint32_t>(VRKMXFERR_FILE_MAPPING_ACCESS));
  EXPECT_EQ(flushes, before + 1);
  fail = false;
  const Generated next = Generate(gen);
  ASSERT_EQ(next.rc, 0u);
  EXPECT_EQ(flushes, before + 2) << "the next identifier flushes again";
  EXPECT_GT(Word2(next.id).GetValue(), Word2(first.id).GetValue() + 4);
}

TEST_F(IdGenTest, GeneratorsShareTheStateFile) {
  SetSerial(10);
  std::set<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    VrkMXFIdGen shortLived;  // as callers that make one per identifier
    shortLived.SetClock(ClockOf(now_));
    const Generated a = Generate(shortLived);
    const Generated b = Generate(gen_);
    ASSERT_EQ(a.rc, 0u);
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(Word2(b.id).GetValue(), Word2(a.id).GetValue() + 1);
    ids.insert(a.id);
    ids.insert(b.id);
  }
  EXPECT_EQ(ids.size(), 24u);
}

TEST_F(IdGenTest, LastIdentifierOfAnotherNodeIsNotContinued) {
  SetSerial(10);
  VrkMXFIdGen::Settings settings;
  settings.clock = ClockOf(now_);
  settings.dwNodeOverride = 999;
  settings.nIdVersion = 2;
  VrkMXFIdGen other(settings);
  *now_ += 100;  // the other node's last identifier lies ahead of our clock
  ASSERT_EQ(Generate(other).rc, 0u);
  ASSERT_EQ(Generate(other).rc, 0u);
  *now_ -= 100;
  const VrkMXFIdWord2 w = Word2(Generate(gen_).id);
  EXPECT_EQ(w.GetNode(), 1u);
  EXPECT_EQ(w.GetSeconds(), Seconds2());
  EXPECT_EQ(w.GetCounter(), 0u);
}

TEST_F(IdGenTest, ClockSetBackDoesNotRepeatAcrossRestarts) {
  SetSerial(12340);
  std::set<uint64_t> values;
  uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    const Generated g = Generate(gen_);
    ASSERT_EQ(g.rc, 0u);
    last = Word2(g.id).GetValue();
    values.insert(last);
  }
  // A restart (new object, nothing in memory) with the clock an hour behind.
  *now_ -= 3600;
  for (int restart = 0; restart < 3; ++restart) {
    VrkMXFIdGen restarted;
    restarted.SetClock(ClockOf(now_));
    const Generated g = Generate(restarted);
    ASSERT_EQ(g.rc, 0u);
    const uint64_t v = Word2(g.id).GetValue();
    EXPECT_EQ(v, last + 1) << "continues from the stored identifier";
    EXPECT_TRUE(values.insert(v).second);
    last = v;
  }
}

TEST_F(IdGenTest, IdentifiersThatCannotBeMadeAreErrors) {
  SetSerial(10);
  // The older form ran out of seconds in January 2019.
  gen_.SetIdVersion(1);
  *now_ = At(2019, 6, 1);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_NOT_SUPPORTED);
  EXPECT_FALSE(fs::exists(StateFile()) && !StoredId().empty()) << "nothing stored";

  // Before the epoch of the newer form.
  gen_.SetIdVersion(2);
  *now_ = At(2009, 12, 31, 23, 59, 59);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_NOT_SUPPORTED);

  gen_.SetIdVersion(3);
  *now_ = At(2024, 1, 1);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_NOT_SUPPORTED);

  // A node number beyond the older form's 14 bits.
  gen_.SetIdVersion(1);
  gen_.SetNodeNumberOverride(0x4000);
  *now_ = At(2015, 1, 1);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_INVALID_SERIAL_NUMBER);

  // The last second and counter of the form are used up.
  gen_.SetIdVersion(2);
  gen_.SetNodeNumberOverride(1);
  VrkMXFIdWord2 full;
  full.SetNode(1);
  full.SetSeconds(VrkMXFIdWord2::kMaxSeconds);
  full.SetCounter(VrkMXFIdWord2::kMaxCounter);
  WriteState(full.Encode() + std::string(256 - 8, '\0'));
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_NOT_SUPPORTED);
  EXPECT_EQ(StoredId(), full.Encode());

  EXPECT_EQ(gen_.GenerateId(nullptr), VRKMXFERR_INVALID_PARAMETER);
}

TEST_F(IdGenTest, OlderFormBeforeItsEnd) {
  SetSerial(420);
  gen_.SetIdVersion(1);
  *now_ = At(2015, 7, 1, 8, 0, 0);
  const Generated g = Generate(gen_);
  ASSERT_EQ(g.rc, 0u);
  int32_t version = 0;
  EXPECT_EQ(GetGeneratedIdVersion(g.id.c_str(), &version), 1);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(GetGeneratedIdTime(g.id.c_str()), *now_);
  VrkMXFIdWord1 w;
  w.Decode(g.id);
  EXPECT_EQ(w.GetNode(), 42u);
  // 32 per second in this form.
  std::string last;
  for (int i = 1; i <= 32; ++i) last = Generate(gen_).id;
  w.Decode(last);
  EXPECT_EQ(w.GetSeconds(), static_cast<uint32_t>(*now_ - VrkMXFIdWord1::kEpoch + 1));
  EXPECT_EQ(w.GetCounter(), 0u);
}

TEST_F(IdGenTest, DamagedOrForeignStateStartsFromTheClock) {
  SetSerial(10);
  VrkMXFIdWord2 ahead;  // would be continued if it were taken as ours
  ahead.SetNode(1);
  ahead.SetSeconds(static_cast<uint32_t>(Seconds2() + 1000));
  VrkMXFIdWord1 older;
  older.SetNode(1);
  older.SetSeconds(0x1000000);
  const std::string ahead8 = ahead.Encode();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"short file", ahead8},
      {"long file", ahead8 + std::string(300, '\0')},
      {"no terminator", ahead8 + "Z" + std::string(247, '\0')},
      {"invalid characters", "!00:0000" + std::string(248, '\0')},
      {"older form", older.Encode() + std::string(248, '\0')},
      {"noise", std::string(256, '\xA5')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteState(c.bytes);
    const Generated g = Generate(gen_);
    ASSERT_EQ(g.rc, 0u);
    EXPECT_EQ(Word2(g.id).GetSeconds(), Seconds2());
    EXPECT_EQ(Word2(g.id).GetCounter(), 0u);
    const std::string state = ReadState();
    EXPECT_EQ(state.size(), 256u);
    EXPECT_EQ(StoredId(), g.id);
  }
  // The same identifier whole and intact is continued.
  WriteState(ahead8 + std::string(248, '\0'));
  EXPECT_EQ(Word2(Generate(gen_).id).GetValue(), ahead.GetValue() + 1);
}

TEST_F(IdGenTest, StateIsPrivateToUserAndGroup) {
  SetSerial(10);
  {
    const qvn::testsupport::ScopedUmask openMask(0);  // the modes come from the generator, not the umask
    ASSERT_EQ(Generate(gen_).rc, 0u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(StateFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_EQ(::stat(StateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(ReadState().size(), 256u);

  // Left open by someone else: tightened when we own them.
  fs::permissions(StateFile().parent_path(), fs::perms::all);
  fs::permissions(StateFile(), fs::perms::all);
  VrkMXFIdGen next;
  next.SetClock(ClockOf(now_));
  ASSERT_EQ(Generate(next).rc, 0u);
  ASSERT_EQ(::stat(StateFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_EQ(::stat(StateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(IdGenTest, StateOfAnotherUserOpenToEveryoneIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the file to another user";
  SetSerial(10);
  ASSERT_EQ(Generate(gen_).rc, 0u);
  const std::string before = ReadState();
  ASSERT_EQ(::chown(StateFile().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(StateFile().c_str(), 0666), 0);
  VrkMXFIdGen next;
  next.SetClock(ClockOf(now_));
  EXPECT_EQ(Generate(next).rc, VRKMXFERR_SECURITY_ACCESS_FAILED);
  EXPECT_EQ(ReadState(), before);

  ASSERT_EQ(::chmod(StateFile().c_str(), 0660), 0);  // the group's file, closed to others: used
  EXPECT_EQ(Generate(next).rc, 0u);
}

TEST_F(IdGenTest, StateFileMustBeARegularFile) {
  SetSerial(10);
  fs::create_directories(StateFile().parent_path());
  const fs::path elsewhere = root_ / "elsewhere";
  std::ofstream(elsewhere) << "x";
  fs::create_symlink(elsewhere, StateFile());
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_MUTEX_ACCESS_FAILED);
  EXPECT_EQ(ReadState(), "x") << "the link's target is left alone";

  fs::remove(StateFile());
  fs::create_directory(StateFile());
  VrkMXFIdGen again;
  EXPECT_EQ(Generate(again).rc, VRKMXFERR_MUTEX_ACCESS_FAILED);
}

TEST_F(IdGenTest, LockHeldTooLongTimesOut) {
  SetSerial(10);
  ASSERT_EQ(Generate(gen_).rc, 0u);
  const std::string before = StoredId();
  const int fd = ::open(StateFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  gen_.SetLockTimeout(50);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_MUTEX_ACCESS_FAILED);
  EXPECT_EQ(StoredId(), before);
  ::close(fd);  // drops the lock
  const Generated g = Generate(gen_);
  ASSERT_EQ(g.rc, 0u);
  EXPECT_EQ(Word2(g.id).GetValue(), Word2(before).GetValue() + 1);
}

TEST_F(IdGenTest, OneObjectServesManyThreads) {
  SetSerial(10);
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char sz[9];
        if (gen_.GenerateId(sz) == 0) got[t].push_back(sz);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> ids;
  for (const auto& v : got) {
    EXPECT_EQ(v.size(), static_cast<size_t>(kEach));
    ids.insert(v.begin(), v.end());
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(IdGenTest, FailuresAreLoggedWithTheirOperation) {
  const fs::path logPath = root_ / "idgen.log";
  ASSERT_EQ(gen_.SetLogFile(logPath.c_str(), 1 << 20), 1);
  auto logText = [&] {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kCommonKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_REGISTRY_ACCESS_FAILED);
  EXPECT_NE(logText().find("(VrkMXFIdGen::GenerateId) RegQueryValueEx (SerNb) failed: (0x00000002)"), std::string::npos);

  ASSERT_TRUE(key->SetBinary("Global Serial Number", {1, 2, 3, 4}));
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_REGISTRY_ACCESS_FAILED);
  EXPECT_NE(logText().find("(VrkMXFIdGen::GenerateId) RegSetValueEx (SerNb) - Unexpected type"), std::string::npos);

  ASSERT_TRUE(key->SetDword("Global Serial Number", 10));
  ASSERT_EQ(Generate(gen_).rc, 0u);
  EXPECT_NE(logText().find("(VrkMXFIdGen::GenerateId) New file mapping created"), std::string::npos);

  const int fd = ::open(StateFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  gen_.SetLockTimeout(10);
  EXPECT_EQ(Generate(gen_).rc, VRKMXFERR_MUTEX_ACCESS_FAILED);
  ::close(fd);
  EXPECT_NE(logText().find("(VrkMXFIdGen::GenerateId) WaitForSingleObject returned 0x00000102"), std::string::npos);
}

TEST_F(IdGenTest, SystemClockGivesTheLocalTime) {
  SetSerial(10);
  VrkMXFIdGen real;
  const int64_t before = VrkMXFLocalWallClockSeconds(std::time(nullptr));
  const Generated g = Generate(real);
  const int64_t after = VrkMXFLocalWallClockSeconds(std::time(nullptr));
  ASSERT_EQ(g.rc, 0u);
  EXPECT_GE(GetGeneratedIdTime(g.id.c_str()), before);
  EXPECT_LE(GetGeneratedIdTime(g.id.c_str()), after);
  EXPECT_EQ(VrkMXFIdGen::DefaultStateFile(), StateFile());
}

}  // namespace

// The node number is kept between calls; a hive edited by hand reaches the
// next identifier whether the editor writes the file in place (same size
// too) or writes a new one and renames it over the old.
// An edit from outside the process is seen by the next identifier when the
// file is looked at for each, within the interval by default, and at once
// when the state file already holds an identifier of the new node.
TEST_F(IdGenTest, HiveEditedByHandReachesTheIdentifiers) {
  SetSerial(10);
  gen_.SetNodeRecheckInterval(0);
  ASSERT_EQ(Word2(Generate(gen_).id).GetNode(), 1u);
  const std::filesystem::path hive = qvn::platform::Registry().HiveFile(qvn::platform::RegHive::LocalMachine);
  const auto replaceSerial = [&](const std::string& from, const std::string& to, bool inPlace) {
    std::ifstream in(hive, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    const std::filesystem::path target = inPlace ? hive : std::filesystem::path(hive.string() + ".new");
    std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
    if (!inPlace) std::filesystem::rename(target, hive);
  };
  replaceSerial("dword:0000000a", "dword:00000014", true);
  EXPECT_EQ(Word2(Generate(gen_).id).GetNode(), 2u) << "edited in place";
  replaceSerial("dword:00000014", "dword:0000001e", false);
  EXPECT_EQ(Word2(Generate(gen_).id).GetNode(), 3u) << "renamed over";
  VrkMXFIdGen other;
  other.SetClock(ClockOf(now_));
  EXPECT_EQ(Word2(Generate(other).id).GetNode(), 3u) << "every generator of the process";

  // The default interval: the edit is seen once it has passed.
  replaceSerial("dword:0000001e", "dword:00000028", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(VrkMXFIdGen::kDefaultNodeRecheckMs + 5));
  EXPECT_EQ(Word2(Generate(other).id).GetNode(), 4u) << "after the interval";

  // An interval that has not passed: the identifier another process stored
  // for the new serial number is continued, not the old node's from the clock.
  other.SetNodeRecheckInterval(3600 * 1000);
  ASSERT_EQ(Word2(Generate(other).id).GetNode(), 4u);
  replaceSerial("dword:00000028", "dword:00000032", false);
  VrkMXFIdWord2 stored;
  stored.SetNode(5);
  stored.SetSeconds(static_cast<uint32_t>(Seconds2()));
  stored.SetCounter(2);
  WriteState(stored.Encode() + std::string(248, '\0'));
  const std::string next = Generate(other).id;
  EXPECT_EQ(Word2(next).GetNode(), 5u);
  EXPECT_EQ(Word2(next).GetValue(), stored.GetValue() + 1);
}

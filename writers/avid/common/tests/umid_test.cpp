/*
 * Checks the octet layout of UMIDs, their text form and their uniqueness across processes, then
 * the time-based UUIDs with their state files, and last the VC-3 rate limit. Clocks are replaced
 * by lambdas over local variables wherever exact octets or a clock set back matter. The fork test
 * uses the real clock and the machine-wide lock, and so takes real time: each UMID costs a pause.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "writers/avid/common/Umid.h"

namespace {

using qvn::avid::Umid;

TEST(Umid, SamplesCarryTheLabelTimeAndARisingTick) {
  std::uint32_t tick = 500;
  // The tick is captured by reference, so the assignment further down changes what the clock
  // reads.
  const qvn::avid::UmidClock clock{[] { return std::int64_t{0x01020304}; }, [&] { return tick; }, {}};
  const Umid a = qvn::avid::MakeUmidSample(clock);
  const Umid b = qvn::avid::MakeUmidSample(clock);  // same tick reading: one more
  // The new reading has to lie above the ticks handed out before, because the tick of a process
  // only rises; only then do its own bits appear in the octets.
  tick = 0x00ABCDEF;
  const Umid c = qvn::avid::MakeUmidSample(clock);
  const std::uint8_t label[13] = {0x06, 0x0A, 0x2B, 0x34, 1, 1, 1, 1, 1, 1, 0x0F, 0, 0x13};
  EXPECT_EQ(std::memcmp(a.data(), label, 13), 0);
  // The seconds fill octets 16 to 19, most significant first: 0x01020304 gives 01 at 16 and 04 at
  // 19.
  EXPECT_EQ(a[16], 0x01);
  EXPECT_EQ(a[19], 0x04);
  EXPECT_EQ(a[24], 0x06);
  EXPECT_EQ(a[31], 0x80);
  EXPECT_NE(std::memcmp(a.data() + 20, b.data() + 20, 4), 0);
  // Low 16 bits first, then the high 16 bits, each most significant first.
  EXPECT_EQ((std::vector<int>{c[20], c[21], c[22], c[23]}), (std::vector<int>{0xCD, 0xEF, 0x00, 0xAB}));
}

TEST(Umid, TextFormRoundTrips) {
  const Umid u = qvn::avid::MakeUmidSample();
  const std::string text = qvn::avid::FormatUmid(u);
  // 32 numbers of two digits and 31 blanks between them make 64 + 31 = 95 characters.
  EXPECT_EQ(text.size(), 95u);
  EXPECT_EQ(text.substr(0, 12), "06 0a 2b 34 ");
  EXPECT_EQ(qvn::avid::ParseUmid(text), u);
  // The first text is one character short, the second ends in a letter that is no hexadecimal
  // digit, and the third has the right length but no digits.
  for (const std::string& bad : {text.substr(1), text.substr(0, 94) + "g", std::string(95, ' ')})
    EXPECT_FALSE(qvn::avid::ParseUmid(bad)) << bad;
}

TEST(Umid, DerivedUmids) {
  const auto tape = qvn::avid::TapeUmidFromClip("SRC12345", "05-MAR-2014 10:00:00:00");
  ASSERT_TRUE(tape);
  // The source id begins at octet 15 and the date, without its dashes, takes the last nine: 15 + 8
  // + 9 = 32.
  EXPECT_EQ(std::string(tape->begin() + 15, tape->begin() + 23), "SRC12345");
  EXPECT_EQ(std::string(tape->begin() + 23, tape->end()), "05MAR2014");
  // Each input is one character below its minimum: 7 instead of 8, then 10 instead of 11.
  EXPECT_FALSE(qvn::avid::TapeUmidFromClip("SRC1234", "05-MAR-2014 10:00:00:00"));
  EXPECT_FALSE(qvn::avid::TapeUmidFromClip("SRC12345", "05-MAR-201"));
  // A long source id stops at the last octet; the date still ends the UMID.
  const auto longTape = qvn::avid::TapeUmidFromClip(std::string(40, 'S'), "05-MAR-2014 10:00:00:00");
  ASSERT_TRUE(longTape);
  EXPECT_EQ(std::string(longTape->begin() + 15, longTape->end()), "SSSSSSSS05MAR2014");

  const auto material = qvn::avid::MaterialUmidFromClip("ABCDEFGH");
  ASSERT_TRUE(material);
  EXPECT_EQ(std::string(material->begin() + 16, material->begin() + 24), "ABCDEFGH");
  // With eight characters the text ends before octet 24, so the fixed octets of a sample remain.
  // The 64-character text below runs on to octet 31 and covers them.
  EXPECT_EQ((*material)[24], 0x06);
  EXPECT_EQ((*material)[31], 0x80);
  EXPECT_FALSE(qvn::avid::MaterialUmidFromClip("ABCDEFG"));
  const auto longMaterial = qvn::avid::MaterialUmidFromClip(std::string(64, 'M'));
  ASSERT_TRUE(longMaterial);
  EXPECT_EQ(std::string(longMaterial->begin() + 16, longMaterial->end()), std::string(16, 'M'));
}

// The children start with a copy of the same process state, so a counter inside the process cannot
// keep them apart; the lock and the pause have to.
TEST(Umid, ForkedProcessesNeverHandOutTheSameUmid) {
  qvn::testsupport::TempDir dir;
  constexpr int kProcesses = 4, kEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string all;
      for (int i = 0; i < kEach; ++i) all += qvn::avid::FormatUmid(qvn::avid::GetUniqueUmid()) + "\n";
      qvn::testsupport::WriteFile(dir.File("p" + std::to_string(p)), all);
      // Ends the child without running destructors or the rest of the test program, so the
      // directory stays in the parent's hands.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> seen;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string all = qvn::testsupport::ReadFile(dir.File("p" + std::to_string(p)));
    // A record is 95 characters and a line feed, 96 in all. The size is checked first because the
    // loop cuts at fixed steps; 4 * 25 = 100 different texts must remain.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kEach * 96));
    for (std::size_t at = 0; at < all.size(); at += 96) seen.insert(all.substr(at, 95));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kEach));
}

struct UuidFiles {
  qvn::testsupport::TempDir dir;
  std::uint64_t now = 130000000000000000ull;
  qvn::avid::TimeBasedUuidGenerator::Options Options() {
    // The lambda keeps a pointer to this object, so it must outlive the generators and stay in
    // place. Changing now sets their clock.
    return {dir.File("C/state"), dir.File("C/nodeid"), [this] { return now; }};
  }
  // The sequence has 14 bits: the top two bits of octet 8 are the variant and are masked off.
  // Octets 0x92 and 0x34 give 0x1234.
  static std::uint16_t Sequence(const std::uint8_t u[16]) {
    return static_cast<std::uint16_t>((u[8] & 0x3F) << 8 | u[9]);
  }
};

TEST(TimeBasedUuid, FirstUuidCreatesStateAndNodeFiles) {
  UuidFiles files;
  qvn::avid::TimeBasedUuidGenerator generator(files.Options());
  std::uint8_t a[16], b[16];
  generator.Generate(a);
  // The clock stands still between the two calls, so the generator itself has to make them differ.
  generator.Generate(b);  // same clock reading
  EXPECT_EQ(std::filesystem::file_size(files.dir.File("C/state")), 16u);
  EXPECT_EQ(std::filesystem::file_size(files.dir.File("C/nodeid")), 6u);
  EXPECT_EQ(a[6] >> 4, 1);        // version 1
  EXPECT_EQ(a[8] & 0xC0, 0x80);   // variant 10
  EXPECT_EQ(a[10] & 0x80, 0x80);  // generated node
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  const std::string node = qvn::testsupport::ReadFile(files.dir.File("C/nodeid"));
  EXPECT_EQ(std::memcmp(a + 10, node.data(), 6), 0);
}

// Each block ends its generator, so only the two files carry anything to the next run. The clock
// first goes on by 5 seconds (50000000 * 100 ns), which keeps the sequence, then back by 1000
// seconds, which must raise it by one.
TEST(TimeBasedUuid, TheSequenceGoesOnAcrossRunsAndStepsWhenTheClockIsSetBack) {
  UuidFiles files;
  std::uint8_t first[16], later[16], back[16];
  {
    qvn::avid::TimeBasedUuidGenerator run(files.Options());
    run.Generate(first);
  }
  files.now += 50000000;
  {
    qvn::avid::TimeBasedUuidGenerator run(files.Options());
    run.Generate(later);
  }
  EXPECT_EQ(UuidFiles::Sequence(later), UuidFiles::Sequence(first));
  files.now -= 10000000000ull;  // set back
  {
    qvn::avid::TimeBasedUuidGenerator run(files.Options());
    run.Generate(back);
  }
  // The mask lets the expected value wrap as the 14-bit field does: 0x3FFF is followed by 0.
  EXPECT_EQ(UuidFiles::Sequence(back), static_cast<std::uint16_t>((UuidFiles::Sequence(first) + 1) & 0x3FFF));
}

}  // namespace

#include "writers/avid/common/Vc3Rates.h"

namespace {

// The cases stand on both sides of the limit in each unit. 999 is still read as megabits and so
// counts as higher.
TEST(Vc3Rates, HigherAbove145MegabitsInEveryUnit) {
  const struct {
    std::int64_t rate;
    bool higher;
  } cases[] = {{145, false}, {146, true}, {145000, false}, {145001, true}, {145000000, false}, {185000000, true},
               {120000000, false}, {999, true}};
  for (const auto& c : cases) EXPECT_EQ(c.higher, qvn::avid::IsDnxhdHigherRate(c.rate)) << c.rate;
}

}  // namespace

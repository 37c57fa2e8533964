// The navigators' read buffer grows to a unit that does not fit, read once
// more; a size the file claims beyond any unit does not size it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/sources/readers/ReaderNavigator.h"
#include "plugins/sources/readers/tests/ScriptedReader.h"

namespace {

// Every read answers "too small" with the size of CLAIM.
class ClaimingReader : public sourcetest::ScriptedReader {
 public:
  // Hands the base class no units, in PAL at two fields a unit; the claim alone decides what a
  // read answers.
  explicit ClaimingReader(uint32_t claim) : ScriptedReader({}, VrkTbx::VS_PAL, 2), m_claim(claim) {}
  int32_t GetNextData(uint8_t**, uint32_t capacity, uint32_t* size, double*) override {
    // The base class records offers only in its private Give, which this override never reaches,
    // so the offer is noted here for the test to count reads.
    offered.push_back(capacity);
    *size = m_claim;
    return 101;
  }

 private:
  uint32_t m_claim;
};

// Puts a scripted reader straight into m_reader, so that ReadUnit runs without OpenReader or a
// media file. The using declaration makes the protected ReadUnit callable from the test; the other
// overrides are stubs that no test here depends on.
class Navigator : public CReaderNavigator {
 public:
  explicit Navigator(std::shared_ptr<CVrkDataReader> reader) { m_reader = std::move(reader); }
  using CReaderNavigator::ReadUnit;
  int Open(const char*, int) override { return 0; }
  void Close() override {}
  int GetNextFrame(CTimeCode*, int*) override { return -1; }
  int GetFrameAt(CTimeCode, int*) override { return -1; }
  int GetPrevFrame(CTimeCode*, int*) override { return -1; }
  int Goto(CTimeCode, CTimeCode*) override { return -1; }
  int GotoFirstTc(CTimeCode*) override { return -1; }
  int GotoLastTc(CTimeCode*) override { return -1; }
};

TEST(ReadUnit, GrowsToAUnitAndRefusesClaimsBeyondAnyUnit) {
  constexpr uint32_t kReserve = 4;
  {
    auto reader = std::make_shared<sourcetest::ScriptedReader>(
        std::vector<sourcetest::Bytes>{sourcetest::Bytes(200000, 7)}, VrkTbx::VS_PAL, 2);
    Navigator nav(reader);
    std::vector<uint8_t> buffer(1024);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    double seconds = 0;
    ASSERT_EQ(nav.ReadUnit(true, buffer, kReserve, &data, &size, &seconds), 0);
    EXPECT_EQ(size, 200000u);
    // 200000 rounded down to 64 KiB is 196608; adding 65536 gives 262144, and the reserve of 4
    // makes a buffer of 262148 bytes.
    EXPECT_EQ(buffer.size(), (200000u & ~0xFFFFu) + 0x10000u + kReserve);
    EXPECT_EQ(data, buffer.data());
    EXPECT_EQ(data[199999], 7);
    // Two reads and no more: the first is offered 1024 - 4 = 1020 bytes and answers 101, the
    // second 262144. The reserve is held back from both offers.
    EXPECT_EQ(reader->offered, (std::vector<uint32_t>{1024 - kReserve, (200000u & ~0xFFFFu) + 0x10000u}));
  }
  // 1 GiB, and sizes whose rounding up wraps in 32 bits.
  for (const uint32_t claim : {0x40000000u, 0xFFFF0001u, 0xFFFFFFFFu}) {
    // For 0xFFFF0001, rounding down gives 0xFFFF0000, and adding 0x10000 in 32 bits gives 0; with
    // the reserve that would be a buffer of 4 bytes.
    SCOPED_TRACE(claim);
    auto reader = std::make_shared<ClaimingReader>(claim);
    Navigator nav(reader);
    std::vector<uint8_t> buffer(1024);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    double seconds = 0;
    EXPECT_EQ(nav.ReadUnit(true, buffer, kReserve, &data, &size, &seconds), 101);
    // The 101 comes back to the caller with the buffer at its old size, and the single offer shows
    // that no second read was tried.
    EXPECT_EQ(buffer.size(), 1024u);
    EXPECT_EQ(reader->offered.size(), 1u);
  }
}

}  // namespace

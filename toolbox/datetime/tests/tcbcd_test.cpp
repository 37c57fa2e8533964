/*
 * Checks the conversions between field counts, clock labels and BCD timecode words for PAL, NTSC
 * non-drop and NTSC drop-frame. A parameterized test walks a whole day of fields in each mode and
 * compares the labels with CTimeCode as an independent reference. The remaining tests pin exact
 * words, the marker and empty-word results, and the places of the flag bits, which differ between
 * PAL and NTSC.
 */
#include "toolbox/datetime/TcBcd.h"
#include "toolbox/timecode/TimeCode.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

struct Mode {
  const char* name;
  const char* id;
  bool ntsc, drop;
  VrkTbx::VideoSystem vs;  // the video system that counts the same way
  uint32_t perDay;
  unsigned framesPerSecond;
};

// Fields per day are 86400 * 50 for PAL and 86400 * 60 for NTSC. Drop-frame skips two frame labels
// in 54 minutes of each hour: 24 * 54 * 2 frames are 5184 fields, which leaves 5178816.
const Mode kModes[] = {
    {"PAL", "Pal", false, false, VrkTbx::VS_PAL, 4320000, 25},
    {"NTSC non-drop", "NtscNonDrop", true, false, VrkTbx::VS_NTSC, 5184000, 30},
    {"NTSC drop-frame", "NtscDrop", true, true, VrkTbx::VS_NTSC_DROP, 5178816, 30},
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as Mode.
void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.id; }

}  // namespace

class TcBcdDay : public testing::TestWithParam<Mode> {};

// Over a whole day the labels agree with the timecode labels of the matching
// video system, and give the count back; one day later the day count moves.
TEST_P(TcBcdDay, LabelsRoundTripAndAgreeWithTimecodes) {
  const Mode& mode = GetParam();
  const TcBcd bcd(mode.ntsc, mode.drop);
  CTimeCode tc(0u, mode.vs);
  int failures = 0;
  // Stops after five failures, since one wrong rule could otherwise report millions of fields.
  for (uint32_t n = 0; n < mode.perDay && failures < 5; ++n) {
    unsigned d, h, m, s, f, field;
    bcd.SplitFieldCount(n, d, h, m, s, f, field);
    tc.SetFieldCount(n);
    int th, tm, ts, tf;
    tc.GetHMSF(th, tm, ts, tf);
    const bool same = d == 0 && std::tie(h, m, s, f) == std::make_tuple(unsigned(th), unsigned(tm),
                                                                        unsigned(ts), unsigned(tf)) &&
                      field == unsigned(tc.IsSecondField());
    const uint32_t back = bcd.ToFieldCount(d, h, m, s, f, field);
    if (!same || back != n) {
      ADD_FAILURE() << n << " -> " << h << ":" << m << ":" << s << ":" << f << "." << field
                    << " timecode " << th << ":" << tm << ":" << ts << ":" << tf << " back " << back;
      ++failures;
    }
  }
  unsigned d, h, m, s, f, field;
  // Two whole days plus 3 fields: field 3 of the day is frame 1, second field, in all three modes.
  bcd.SplitFieldCount(2 * mode.perDay + 3, d, h, m, s, f, field);
  EXPECT_EQ(std::tie(d, h, m, s, f, field), std::make_tuple(2u, 0u, 0u, 0u, 1u, 1u));
  EXPECT_EQ(bcd.ToFieldCount(2, 0, 0, 0, 1, 1), 2 * mode.perDay + 3);
}

INSTANTIATE_TEST_SUITE_P(Standards, TcBcdDay, testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(TcBcd, StandardOfADate) {
  for (auto [standard, ntsc, drop] : {std::tuple{0, false, false}, std::tuple{1, true, false},
                                      std::tuple{2, true, true}, std::tuple{3, true, false}}) {
    // Built with both flags inverted, so SetStandard has to write each of them to pass. Standard 3
    // ends up as NTSC non-drop.
    TcBcd bcd(!ntsc, !drop);
    bcd.SetStandard(standard);
    EXPECT_EQ(bcd.m_bNtsc, ntsc) << standard;
    EXPECT_EQ(bcd.m_bDrop, drop) << standard;
  }
}

TEST(TcBcd, EncodeWords) {
  struct Case {
    const char* what;
    bool ntsc, drop;
    uint32_t fields;
    uint32_t word;
  };
  const TcBcd pal(false, false);
  const TcBcd drop(true, true);
  const TcBcd nd(true, false);
  // The digits read as hours, minutes, seconds, frames in hex. For 12:34:56;29 that is 0x12345629;
  // the drop bit 0x40 and the NTSC field bit 0x8000 make it 0x1234D669. One drop-frame hour is
  // 216000 - 54 * 4 = 215784 fields.
  const Case cases[] = {
      {"PAL second field in bit 31", false, false,
       pal.ToFieldCount(0, 10, 20, 30, 15, 1), 0x90203015},
      {"PAL days dropped", false, false, pal.ToFieldCount(3, 23, 59, 59, 24, 0), 0x23595924},
      {"NTSC drop 01:00:00;00 sets the drop bit", true, true, 215784, 0x01000040},
      {"NTSC drop second field in bit 15", true, true, drop.ToFieldCount(0, 12, 34, 56, 29, 1),
       0x1234D669},
      {"NTSC non-drop", true, false, nd.ToFieldCount(0, 9, 8, 7, 6, 0), 0x09080706},
      {"top bit of the count ignored", true, false,
       nd.ToFieldCount(0, 9, 8, 7, 6, 0) | TcBcd::kNonDropMarker, 0x09080706},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TcBcd(c.ntsc, c.drop).EncodeBcd(c.fields), c.word);
  }
}

TEST(TcBcd, DecodeWords) {
  const TcBcd pal(false, false), drop(true, true), nd(true, false);
  // The edge of the hour in drop-frame.
  EXPECT_EQ(drop.DecodeBcd(0x01000040, true), 215784u);
  // The word's flag decides drop-frame, not the object; a non-drop NTSC word
  // is marked in the top bit.
  EXPECT_EQ(nd.DecodeBcd(0x01000040, true), 215784u);
  EXPECT_EQ(drop.DecodeBcd(0x01000000, true), 216000u | TcBcd::kNonDropMarker);
  // In a PAL word bit 6 says nothing about dropping: one hour is 3600 * 50 = 180000 fields.
  EXPECT_EQ(pal.DecodeBcd(0x01000040, true), 180000u);
  // The field bit only counts when asked for.
  EXPECT_EQ(pal.DecodeBcd(0x90203015, true), pal.ToFieldCount(0, 10, 20, 30, 15, 1));
  EXPECT_EQ(pal.DecodeBcd(0x90203015, false), pal.ToFieldCount(0, 10, 20, 30, 15, 0));
  EXPECT_EQ(drop.DecodeBcd(0x1234D669, true), drop.ToFieldCount(0, 12, 34, 56, 29, 1));
  // Flag bits outside the digit mask do not change the count.
  EXPECT_EQ(nd.DecodeBcd(0x09080706 | 0x40808080, false), nd.DecodeBcd(0x09080706, false));
  // An empty word has no timecode.
  for (TcBcd b : {pal, drop, nd}) {
    EXPECT_EQ(b.DecodeBcd(0xFF000000, true), TcBcd::kNoTimecode);
    EXPECT_EQ(b.DecodeBcd(0xFFFFFFFF, false), TcBcd::kNoTimecode);
  }
  // Encode then decode gives the count back (with the non-drop marker).
  for (const Mode& mode : kModes) {
    const TcBcd b(mode.ntsc, mode.drop);
    // In drop-frame, 3599 is the last field of 00:00:59;29 and 3600 is already 00:01:00;02, so
    // these counts straddle the first skipped labels.
    for (uint32_t n : {0u, 1u, 3599u, 3600u, 3601u, 35999u, 215784u, mode.perDay - 1}) {
      const uint32_t expected = n | (mode.ntsc && !mode.drop ? TcBcd::kNonDropMarker : 0u);
      EXPECT_EQ(b.DecodeBcd(b.EncodeBcd(n), true), expected) << mode.name << " " << n;
    }
  }
}

TEST(TcBcd, FlagsTravelInTheirWordBits) {
  struct Case {
    bool ntsc;
    uint32_t flags;
    uint32_t bits;
  };
  // Count 0 encodes to no digits, so the word shows the flag bits alone. Flags 3 and 4 move
  // between the systems because the second-field mark takes bit 31 in PAL and bit 15 in NTSC. Flag
  // 2 and those above 5 have no place in the word, hence the mask 0x3B.
  const Case cases[] = {
      {false, 1u << 0, 1u << 6},  {false, 1u << 1, 1u << 7},  {false, 1u << 3, 1u << 15},
      {false, 1u << 4, 1u << 23}, {false, 1u << 5, 1u << 30}, {true, 1u << 0, 1u << 6},
      {true, 1u << 1, 1u << 7},   {true, 1u << 3, 1u << 23},  {true, 1u << 4, 1u << 31},
      {true, 1u << 5, 1u << 30},  {true, 1u << 2, 0},         {false, 1u << 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ntsc << " " << c.flags);
    const TcBcd bcd(c.ntsc, false);
    EXPECT_EQ(bcd.EncodeBcdWithFlags(0, c.flags), c.bits);
    EXPECT_EQ(bcd.DecodeFlags(c.bits), c.flags & 0x3Bu);
  }
  for (bool ntsc : {false, true}) {
    const TcBcd bcd(ntsc, false);
    for (uint32_t flags = 0; flags < 64; ++flags) {
      const uint32_t word = bcd.EncodeBcdWithFlags(bcd.ToFieldCount(0, 1, 2, 3, 4, 0), flags);
      EXPECT_EQ(bcd.DecodeFlags(word), flags & 0x3Bu) << ntsc << " " << flags;
      // The mask removes bits 6, 7, 15, 23, 30 and 31, the ones flags may occupy, so the digits of
      // 01:02:03:04 must remain.
      EXPECT_EQ(word & 0x3F7F7F3Fu, 0x01020304u);
    }
  }
}

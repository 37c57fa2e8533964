#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

struct VersionCase {
  const char* text;
  int expectedResult;
  int expectedVersion;  // meaningful when valid
};

TEST(GeneratedIdVersion, ClassifiesTexts) {
  const VersionCase cases[] = {
      {"!0000000", 1, 2},   // special first character, then base-79 digits
      {"~p[V=Opb", 1, 2},   // largest value
      {"!L+!tj7j", 1, 2},   // specials further on are digits too
      {"00000000", 1, 1},   // all base-64
      {"++++++++", 1, 1},
      {"ABC", 1, 1},        // shorter texts count as the older form
      {"", 1, 1},
      {"0000000!", 1, 0},   // valid characters of neither form
      {"!000000@", 1, 0},   // '@' is no digit but allowed
      {"0000 000", 1, 0},
      {"00:00000", 0, 0},   // characters file names cannot hold
      {"AB.", 0, 0},
      {"A\\B", 0, 0},
      {"A/B", 0, 0},
      {"A*B", 0, 0},
      {"A?B", 0, 0},
      {"A\"B", 0, 0},
      {"A<B", 0, 0},
      {"A>B", 0, 0},
      {"A|B", 0, 0},
      {"A%B", 0, 0},
      {"A\x1F", 0, 0},      // control character
      {"A\x80", 0, 0},      // above 0x7F
      {"@ABCDEF!", 0, 0},   // the one reserved 8-character pattern
      {"000000000", 0, 0},  // 9 characters
      {"!00000000000", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t version = -7;
    EXPECT_EQ(GetGeneratedIdVersion(c.text, &version), c.expectedResult);
    EXPECT_EQ(version, c.expectedResult ? c.expectedVersion : -7) << "out argument untouched when invalid";
  }
  EXPECT_EQ(GetGeneratedIdVersion(nullptr, nullptr), 0);
  EXPECT_EQ(GetGeneratedIdVersion("!0000000", nullptr), 1);
}

struct WordCase {
  uint32_t node, seconds, counter;
  uint64_t value;
  const char* text;
};

// Setting the fields gives the value and text of the case, and decoding the
// text gives the value and the fields back.
template <class Word, size_t N>
void ExpectFieldsValueAndTextAgree(const WordCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Word w;
    w.SetNode(c.node);
    w.SetSeconds(c.seconds);
    w.SetCounter(c.counter);
    EXPECT_EQ(w.GetValue(), c.value);
    EXPECT_EQ(w.Encode(), c.text);

    Word d;
    d.Decode(c.text);
    EXPECT_EQ(d.GetValue(), c.value);
    EXPECT_EQ(d.GetNode(), c.node);
    EXPECT_EQ(d.GetSeconds(), c.seconds);
    EXPECT_EQ(d.GetCounter(), c.counter);
  }
}

TEST(IdWord2, FieldsValueAndTextAgree) {
  const WordCase cases[] = {
      {0, 0, 1, 0x1, "!0000001"},
      {0, 1, 0, 0x4, "!0000004"},
      {1234, 0x12345678, 2, 0x4d248d159e2, "!L+!tj7j"},
      {0xFFFF, 0x3FFFFFFF, 3, 0xffffffffffff, "~p[V=Opb"},
  };
  ExpectFieldsValueAndTextAgree<VrkMXFIdWord2>(cases);
}

TEST(IdWord1, FieldsValueAndTextAgree) {
  const WordCase cases[] = {
      {0, 0, 1, 0x1, "00000001"},
      {1234, 0x1234567, 17, 0x13482468acf1, "4qWaQApn"},
      {0x3FFF, 0x1FFFFFFF, 31, 0xffffffffffff, "++++++++"},
  };
  ExpectFieldsValueAndTextAgree<VrkMXFIdWord1>(cases);
}

TEST(IdWord, SettersKeepToTheirField) {
  VrkMXFIdWord2 w2;
  w2.SetSeconds(0x3FFFFFFF);
  w2.SetNode(0x1FFFF);  // one bit too many
  w2.SetCounter(7);
  EXPECT_EQ(w2.GetValue(), 0xFFFFFFFFFFFFull);
  w2.SetSeconds(0);
  EXPECT_EQ(w2.GetValue(), 0xFFFF00000003ull);

  VrkMXFIdWord1 w1;
  w1.SetCounter(0xFF);
  w1.SetNode(0xFFFF);
  EXPECT_EQ(w1.GetCounter(), 31u);
  EXPECT_EQ(w1.GetSeconds(), 0u);
  EXPECT_EQ(w1.GetNode(), 0x3FFFu);
}

TEST(IdWord, DecodingQuirksOfForeignTexts) {
  struct Case {
    const char* text;
    uint64_t v1, v2;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"!000001", 0, 0},          // 7 characters
      {"!00000001", 0, 0},        // 9 characters
      {"!000000.", 0, 0},         // '.' is no digit and adds nothing
      {"0000000.", 0, 0x75e74e6b440},
      {"!0000001", 1, 1},         // '!' is no base-64 digit
      {"00000001", 1, 0x75e74e6b441},  // not special first: an unrelated value in the newer form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VrkMXFIdWord1 w1(0x1234);
    w1.Decode(c.text);
    EXPECT_EQ(w1.GetValue(), c.v1);
    VrkMXFIdWord2 w2(0x1234);
    w2.Decode(c.text);
    EXPECT_EQ(w2.GetValue(), c.v2);
  }
  VrkMXFIdWord2 w(5);
  w.Decode(static_cast<const char*>(nullptr));
  EXPECT_EQ(w.GetValue(), 0u);
  EXPECT_EQ(w.Encode(), "") << "the value 0 has no text";
  EXPECT_EQ(VrkMXFIdWord1().Encode(), "");
}

TEST(GeneratedIdTime, ReadsBackTheLocalWallClock) {
  const int64_t at20120501noon = 1335873600;  // 2012-05-01 12:00:00 taken as UTC
  VrkMXFIdWord2 w2;
  w2.SetNode(1234);
  w2.SetSeconds(static_cast<uint32_t>(at20120501noon - VrkMXFIdWord2::kEpoch));
  w2.SetCounter(3);
  EXPECT_EQ(GetGeneratedIdTime(w2.Encode().c_str()), at20120501noon);

  VrkMXFIdWord1 w1;
  w1.SetNode(77);
  w1.SetSeconds(static_cast<uint32_t>(at20120501noon - VrkMXFIdWord1::kEpoch));
  EXPECT_EQ(GetGeneratedIdTime(w1.Encode().c_str()), at20120501noon);

  EXPECT_EQ(GetGeneratedIdTime("ABC"), VrkMXFIdWord1::kEpoch) << "short texts decode as 0 seconds";
  EXPECT_EQ(GetGeneratedIdTime("0000000!"), 0) << "valid text of neither form";
  EXPECT_EQ(GetGeneratedIdTime("00:00000"), 0);
  EXPECT_EQ(GetGeneratedIdTime(nullptr), 0);
}

// Runs with TZ set to a fixed-offset zone and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : tz_(std::in_place, "TZ", tz) { ::tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();
    ::tzset();
  }

 private:
  std::optional<qvn::testsupport::ScopedEnv> tz_;
};

TEST(LocalWallClock, CountsTheLocalCalendarAsUtc) {
  struct Case {
    const char* tz;
    std::time_t utc;
    int64_t local;
  };
  const Case cases[] = {
      {"UTC0", 1335873600, 1335873600},
      {"XST-2", 1335873600, 1335873600 + 7200},         // two hours east
      {"YST5", 1335873600, 1335873600 - 5 * 3600},      // five hours west
      {"XST-2", 951782400 + 86400 - 3600, 951782400 + 86400 + 3600},  // 2000-02-29 23:00 UTC is 03-01 01:00 local
      {"UTC0", 1262304000, 1262304000},                 // the newer form's epoch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.utc));
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(VrkMXFLocalWallClockSeconds(c.utc), c.local);
  }
}

}  // namespace

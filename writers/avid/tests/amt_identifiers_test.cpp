// The three forms toolkit MobIDs travel in.
#include <gtest/gtest.h>

#include <string>

#include "writers/avid/AvidOPAtomWriterAMT.h"

namespace {

TEST(AmtMobIdForms, RecordToolkitAndBinaryForms) {
  // Separators go, letters keep their case.
  EXPECT_EQ("06 0A 2b 34", ToRecordForm("060A-2b34"));
  EXPECT_EQ("ab cd ef", ToRecordForm("a-b-c d_e.f"));

  std::string record;
  for (int i = 0; i < 32; ++i) record += (i ? " " : "") + std::string(1, "0123456789abcdef"[i / 16]) + "0123456789abcdef"[i % 16];
  ASSERT_EQ(95u, record.size());
  const std::string toolkit = ToToolkitMobId(record);
  EXPECT_EQ("000102030405060708090a0b0c-0d0e0f-1011121314151617-18191a1b1c1d-1e1f", toolkit);
  EXPECT_EQ(record, ToRecordForm(toolkit)) << "the two forms round-trip";
  const std::string plain(64, 'a');
  EXPECT_EQ(plain, ToToolkitMobId(plain)) << "any other length passes unchanged";

  uint8_t binary[32];
  for (int i = 0; i < 32; ++i) binary[i] = static_cast<uint8_t>(i);
  EXPECT_EQ("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 13 12 11 10 15 14 17 16 18 19 1a 1b 1c 1d 1e 1f",
            FormatMobIdText(binary))
      << "bytes 16 to 19 reversed, the pairs 20-21 and 22-23 swapped";
}

}  // namespace

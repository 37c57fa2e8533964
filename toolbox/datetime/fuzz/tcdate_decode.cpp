// Decodes outside bytes as packed date-timecodes and BCD timecode words and
// checks that what comes out encodes back to the same value.
#include "toolbox/datetime/TcBcd.h"
#include "toolbox/datetime/TcDate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  TcDate date;
  if (date.Decode8(false, data) != 8) std::abort();
  uint8_t again[8];
  date.Encode8(false, again);
  uint8_t expected[8];
  std::memcpy(expected, data, 8);
  expected[6] &= 0x0F;  // bits 52 to 59 are not kept
  expected[7] &= 0xF0;
  if (std::memcmp(again, expected, 8) != 0) std::abort();

  char text[64];
  const int length = date.ToString(text, sizeof text);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text ||
      std::strlen(text) != static_cast<size_t>(length))
    std::abort();
  TcDateParts parts;
  date.GetDateTime(parts);
  (void)date.GetFieldOfDay();
  (void)date.DiffFields(TcDate());

  for (size_t i = 8; i + 4 <= size; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, data + i, 4);
    for (int standard = 0; standard <= 2; ++standard) {
      TcBcd bcd;
      bcd.SetStandard(standard);
      (void)bcd.DecodeFlags(word);
      const uint32_t fields = bcd.DecodeBcd(word, true);
      if (fields == TcBcd::kNoTimecode) continue;
      (void)bcd.EncodeBcd(fields);
    }
  }
  return 0;
}

/*
 * Converts between timecode labels, field counts and BCD words, with the field count as the middle
 * form: decoding picks the digits out of a word and counts them, encoding splits a count into
 * labels and packs those. The two mode flags choose the arithmetic and the word bits that hold the
 * field mark and user flags, so the standard must be set before any conversion.
 */
#include "toolbox/datetime/TcBcd.h"

namespace {

// 86400 seconds of 50 or 60 fields; a drop-frame day is 24 hours of 107892 frames, two fields
// each.
constexpr uint32_t kPalFieldsPerDay = 4320000;
constexpr uint32_t kNtscFieldsPerDay = 5184000;
constexpr uint32_t kDropFieldsPerDay = 5178816;

}  // namespace

void TcBcd::SetStandard(int standard) {
  m_bNtsc = standard != 0;
  m_bDrop = standard == 2;
}

uint32_t TcBcd::ToFieldCount(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                             unsigned frames, unsigned field) const {
  return ToFieldCount(days, hours, minutes, seconds, frames, field, m_bDrop);
}

uint32_t TcBcd::ToFieldCount(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                             unsigned frames, unsigned field, bool drop) const {
  // Computed wide, kept modulo 2^32 like the 32-bit count it is.
  const uint64_t H = uint64_t{days} * 24 + hours;
  // Whole seconds, used by the PAL and non-drop branches; the drop-frame branch counts from the
  // separate labels because its minutes differ in length.
  const uint64_t T = (H * 60 + minutes) * 60 + seconds;
  uint64_t fields = 0;
  if (!m_bNtsc) {
    fields = (T * 25 + frames) * 2 + field;
  } else if (!drop) {
    fields = (T * 30 + frames) * 2 + field;
  } else {
    // 107892 frames an hour, 1798 a minute plus 2 for each tenth minute.
    const uint64_t all = frames + 2 * (53946 * H + 899 * uint64_t{minutes} + minutes / 10 +
                                       15 * uint64_t{seconds});
    // 00:00:59;29 is frame 1799 and gives 3598; the next label, 00:01:00;02, is frame 2 + 2 * 899
    // = 1800 and gives 3600, so the count runs on without a gap.
    fields = all * 2 + field;
  }
  return static_cast<uint32_t>(fields);
}

void TcBcd::SplitFieldCount(uint32_t n, unsigned& days, unsigned& hours, unsigned& minutes,
                            unsigned& seconds, unsigned& frames, unsigned& field) const {
  if (!m_bNtsc) {
    days = n / kPalFieldsPerDay;
    const uint32_t rest = n % kPalFieldsPerDay;
    hours = rest / 180000;
    minutes = rest % 180000 / 3000;
    seconds = rest % 3000 / 50;
    frames = rest % 50 / 2;
    field = rest % 50 % 2;
    return;
  }
  uint32_t rest = 0;
  if (!m_bDrop) {
    days = n / kNtscFieldsPerDay;
    rest = n % kNtscFieldsPerDay;
  } else {
    days = n / kDropFieldsPerDay;
    rest = n % kDropFieldsPerDay;
    // Put back the four fields dropped in each minute that is not a tenth.
    uint32_t counted = 0;
    // Putting fields back can push the value into another minute, which needs four more, so this
    // repeats until the number of dropping minutes settles. For 7196: one minute gives 7200, that
    // makes two minutes and gives 7204, then nothing changes, and the label is 00:02:00;02.
    for (;;) {
      const uint32_t g = rest / 3600 - rest / 36000;
      rest += 4 * (g - counted);
      if (g == counted) break;
      counted = g;
    }
  }
  hours = rest / 216000;
  minutes = rest % 216000 / 3600;
  seconds = rest % 3600 / 60;
  frames = rest % 60 / 2;
  field = rest % 2;
}

uint32_t TcBcd::DecodeBcd(uint32_t word, bool withField) const {
  if ((word >> 24) == 0xFF) return kNoTimecode;
  // Keeps only the digit bits: two for the tens of hours and frames, three for the tens of minutes
  // and seconds. The bits cleared here hold flags and the field mark.
  const uint32_t digits = word & 0x3F7F7F3Fu;
  const unsigned hours = (digits >> 28) * 10 + ((digits >> 24) & 0xF);
  const unsigned minutes = ((digits >> 20) & 0xF) * 10 + ((digits >> 16) & 0xF);
  const unsigned seconds = ((digits >> 12) & 0xF) * 10 + ((digits >> 8) & 0xF);
  const unsigned frames = ((digits >> 4) & 0xF) * 10 + (digits & 0xF);
  unsigned field = 0;
  if (withField) field = (word >> (m_bNtsc ? 15 : 31)) & 1;
  // The word's own flag says whether it counts drop-frame labels.
  const bool drop = (word & (1u << 6)) != 0;
  uint32_t fields = ToFieldCount(0, hours, minutes, seconds, frames, field, drop);
  // Tells the caller that the count follows non-drop labels even when this object is set to
  // drop-frame. Two-digit labels give counts far below bit 31, so the marker never collides with
  // them.
  if (m_bNtsc && !drop) fields |= kNonDropMarker;
  return fields;
}

// The bit that DecodeBcd reads as the field, 15 for NTSC and 31 for PAL, is left out here; the
// other flag bits move to the same places for both standards.
uint32_t TcBcd::DecodeFlags(uint32_t word) const {
  auto bit = [word](unsigned from, unsigned to) { return ((word >> from) & 1u) << to; };
  uint32_t flags = bit(6, 0) | bit(7, 1) | bit(30, 5);
  if (m_bNtsc)
    flags |= bit(23, 3) | bit(31, 4);
  else
    flags |= bit(15, 3) | bit(23, 4);
  return flags;
}

uint32_t TcBcd::EncodeBcd(uint32_t fields) const {
  unsigned days = 0, h = 0, m = 0, s = 0, f = 0, field = 0;
  // The marker has to go before the split, or it would be counted as fields. The days are split
  // off and dropped, as the word has no room for them.
  SplitFieldCount(fields & ~kNonDropMarker, days, h, m, s, f, field);
  uint32_t word = (h / 10) << 28 | (h % 10) << 24 | (m / 10) << 20 | (m % 10) << 16 |
                  (s / 10) << 12 | (s % 10) << 8 | (f / 10) << 4 | (f % 10);
  if (field) word |= m_bNtsc ? 1u << 15 : 1u << 31;
  if (m_bNtsc && m_bDrop) word |= 1u << 6;
  return word;
}

uint32_t TcBcd::EncodeBcdWithFlags(uint32_t fields, uint32_t flags) const {
  uint32_t word = EncodeBcd(fields);
  auto bit = [flags](unsigned from, unsigned to) { return ((flags >> from) & 1u) << to; };
  // Flags are only added: with flags 0, an NTSC drop-frame word still has the bit 6 that EncodeBcd
  // set.
  word |= bit(0, 6) | bit(1, 7) | bit(5, 30);
  if (m_bNtsc)
    word |= bit(3, 23) | bit(4, 31);
  else
    word |= bit(3, 15) | bit(4, 23);
  return word;
}

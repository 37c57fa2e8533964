/*
 * Cuts texts to the record's fixed arrays, with a flag telling whether the 8-bit or the UTF-16
 * form is current, turns times of day into field numbers, and puts the record back to its
 * defaults.
 */
#include "protocol/OvxClipRecord.h"

#include <algorithm>
#include <cstring>

#include "toolbox/datetime/TcDate.h"

namespace GbEthernetProtocol {
namespace Message {

namespace {

// nLimit leaves out the terminator, so the array needs nLimit + 1 elements.
void CopyCut(std::string_view s, char* pOut, std::size_t nLimit) {
  const std::size_t n = std::min(s.size(), nLimit);
  std::memcpy(pOut, s.data(), n);
  pOut[n] = '\0';
}

// A surrogate pair that does not fit whole is left out whole.
void CopyCut(std::u16string_view s, char16_t* pOut, std::size_t nLimit) {
  std::size_t n = std::min(s.size(), nLimit);
  // With a limit of 12 and a longer text, a high surrogate at index 11 lowers n to 11. A text that
  // fits is copied as it is.
  if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  std::copy_n(s.begin(), n, pOut);
  pOut[n] = u'\0';
}

}  // namespace

void OvxTimecodeSlot::Reset() { *this = OvxTimecodeSlot{}; }

uint64_t OvxTimecodeSlot::Set(int32_t nStd, uint8_t nHours, uint8_t nMinutes, uint8_t nSeconds, uint8_t nFrames,
                              bool bSecondField) {
  // One fixed date makes the number depend on the time of day and standard alone.
  const TcDate tc(nStd, 1970, 1, 1, nHours, nMinutes, nSeconds, nFrames, bSecondField ? 1 : 0);
  nStandard = nStd;
  qwFieldOfDay = tc.GetFieldOfDay();
  return qwFieldOfDay;
}

OvxClipRecord::OvxClipRecord() {
  todTimecode.Reset();
  userTimecode.Reset();
  for (auto& slot : reservedTimecodes) slot.Reset();
  Reset();
}

// The tagged constructor runs the member initialisers alone; a plain OvxClipRecord() here would
// call Reset again without end.
void OvxClipRecord::Reset() { *this = OvxClipRecord(DefaultTag{}); }

void OvxClipRecord::SetUmID(std::string_view sUmId) { CopyCut(sUmId, szUmId, kUmIdLength); }

void OvxClipRecord::SetName(std::string_view sName) {
  CopyCut(sName, szClipName, kNameLength);
  bClipNameWide = 0;
}

void OvxClipRecord::SetNameW(std::u16string_view sName) {
  CopyCut(sName, wszClipName, kNameWideLength);
  bClipNameWide = 1;
}

void OvxClipRecord::SetKeyword(int k, std::string_view sKeyword) {
  if (k < 0 || k >= static_cast<int>(kKeywordCount)) return;
  CopyCut(sKeyword, aszKeywords[k], kKeywordLength);
  abKeywordWide[k] = 0;
}

void OvxClipRecord::SetKeywordW(int k, std::u16string_view sKeyword) {
  if (k < 0 || k >= static_cast<int>(kKeywordCount)) return;
  CopyCut(sKeyword, awszKeywords[k], kKeywordWideLength);
  abKeywordWide[k] = 1;
}

std::string OvxClipRecord::GetUmID() const { return std::string(szUmId, strnlen(szUmId, sizeof szUmId)); }

}  // namespace Message
}  // namespace GbEthernetProtocol

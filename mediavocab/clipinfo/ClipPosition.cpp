/*
 * Gives the field of day, timecode and date at a field offset into a clip, and the field numbers
 * where a record starts and ends. ClipValuesAt unpacks the clip's start timecode, moves it by the
 * offset and formats the result.
 */
#include "mediavocab/clipinfo/ClipPosition.h"

#include <cstdio>
#include <ctime>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"

namespace qvn::clipinfo {

std::string FormatTc4098(uint32_t nFieldOfDay, int nVideoSystem) {
  const CTimeCode tc(nFieldOfDay, VrkTbx::ClampVideoSystem(nVideoSystem), -1);
  char text[CTimeCode::kTextSize];
  return tc.Format(text, 4098);
}

ClipPositionValues ClipValuesAt(const VrkMXFInfo& info, int64_t nFields) {
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  // Without clip information the values are default ones, unlike the placeholders given below for
  // a start timecode that cannot be decoded.
  if (clip == nullptr) return {};
  const uint8_t* packed = clip->GetShortInPrimaryTc(nullptr);
  TcDate date;
  if (packed == nullptr || date.Decode8(false, packed) != 8)
    return {std::to_string(CTimeCode::kInvalidCount), CTimeCode().ToString(4098), "1970-01-01"};
  date.AddFields(nFields);
  uint8_t moved[8];
  // Packed again after the move, because SplitClipTcDate takes the date from the 8-byte form.
  date.Encode8(false, moved);
  std::tm day{};
  int32_t nFieldOfDay = 0;
  SplitClipTcDate(moved, nullptr, &day, &nFieldOfDay, nullptr);
  char text[48];
  // The tm fields count years from 1900 and months from 0, so 100 and 0 print as 2000-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  const uint32_t fod = date.GetFieldOfDay();
  return {std::to_string(fod), FormatTc4098(fod, info.m_nVideoSystem), text};
}

uint32_t ClipStartField(const VrkMXFInfo& info) { return static_cast<uint32_t>(info.m_nIn); }

uint32_t GopStartField(const VrkMXFInfo& info) {
  // A record that is not a VrkMXFInfoEx falls back to the clip's start.
  const auto* ex = dynamic_cast<const VrkMXFInfoEx*>(&info);
  return ex != nullptr ? ex->GetGopStartField() : ClipStartField(info);
}

uint32_t LastField(const VrkMXFInfo& info) { return static_cast<uint32_t>(info.m_nOut); }

}  // namespace qvn::clipinfo

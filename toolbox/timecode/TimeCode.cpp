/*
 * Keeps a timecode as one 32-bit field count plus a video system, with optional hundredths of a
 * field, and turns it into labels, text, seconds and MPEG bytes. The rates come from the system's
 * row in the VideoSystemInfo table. LabelsToCount and GetDHMSF are the two directions between
 * labels and count, and the label setters, readers and system conversion go through them.
 * Arithmetic works on the count alone; an invalid operand makes the operators on two timecodes
 * return TcInvalid. A process-wide switch decides whether Wrap folds counts into one day, so the
 * system must be set before Wrap runs.
 */
#include "toolbox/timecode/TimeCode.h"

#include <log4cxx/logger.h>

#include <atomic>
#include <cmath>
#include <cstdio>

using VrkTbx::VideoSystem;

namespace {

// Shared by all timecodes and off at the start. Changing it leaves stored counts alone; they fold
// the next time something calls Wrap on them or copy-constructs from them.
std::atomic<bool> g_bDayWrapping{false};

const VrkTbx::VideoSystemInfo& Row(VideoSystem vs) { return VrkTbx::GetVideoSystemInfo(vs); }

// Minutes not a multiple of ten drop this many fields (two frames, or four
// field labels) in the drop-frame systems.
constexpr int kDroppedFieldsPerMinute = 4;

}  // namespace

// constinit guarantees initialization before any dynamic initializer runs, so global objects in
// other sources may use this value in their constructors.
constinit const CTimeCode TcInvalid;

// Copying can change the value: with day wrapping on, a count of a day or more is folded, and an
// invalid count loses its video system. Assignment does neither.
CTimeCode::CTimeCode(const CTimeCode& other)
    : m_dwFields(other.m_dwFields),
      m_nHundredths(other.m_nHundredths),
      m_eVideoSystem(other.m_eVideoSystem),
      m_bHundredths(other.m_bHundredths) {
  if (m_dwFields == kInvalidCount)
    m_eVideoSystem = VrkTbx::VS_NONE;
  else
    Wrap();
}

CTimeCode::CTimeCode(unsigned fields, VideoSystem vs, int hundredths)
    : m_dwFields(fields), m_eVideoSystem(VrkTbx::ClampVideoSystem(vs)) {
  // An invalid count carries no system, whatever the caller passed.
  if (m_dwFields == kInvalidCount) m_eVideoSystem = VrkTbx::VS_NONE;
  Wrap();
  SetHundredthsOrNone(hundredths);
}

CTimeCode::CTimeCode(int h, int m, int s, int f, bool secondField, VideoSystem vs, int hundredths)
    : m_eVideoSystem(VrkTbx::ClampVideoSystem(vs)) {
  // Computed in the body, not in the initializer list, so that the clamped system is in place
  // whatever order the members are declared in.
  m_dwFields = LabelsToCount(m_eVideoSystem, h, m, s, f, secondField);
  Wrap();
  SetHundredthsOrNone(hundredths);
}

// Takes all four values as they stand, without wrapping.
CTimeCode& CTimeCode::operator=(const CTimeCode& other) {
  m_dwFields = other.m_dwFields;
  m_nHundredths = other.m_nHundredths;
  m_eVideoSystem = other.m_eVideoSystem;
  m_bHundredths = other.m_bHundredths;
  return *this;
}

void CTimeCode::SetDayWrapping(bool on) {
  g_bDayWrapping.store(on);
  // The logger pointer is allocated once and never freed, so this call still works while static
  // objects are being destroyed at exit.
  static const log4cxx::LoggerPtr& logger = *new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("toolbox"));
  LOG4CXX_DEBUG(logger, (on ? "Set DayWrapping" : "Reset DayWrapping"));
}

bool CTimeCode::GetDayWrapping() { return g_bDayWrapping.load(); }

// Divisor for wrapping, day borrowing and label splitting, so the row of a system used there must
// hold a nonzero value.
uint32_t CTimeCode::FieldsPerDay() const { return Row(m_eVideoSystem).dwFieldsPerDay; }

// With a day of 100 fields, a count of 250 becomes 50. With the switch off the count runs on past
// the day, and GetDHMSF reports the excess as days.
void CTimeCode::Wrap() {
  // The invalid count is a marker, not a position: it never wraps into a day.
  if (!g_bDayWrapping.load(std::memory_order_relaxed) || m_dwFields == kInvalidCount) return;
  const uint32_t day = FieldsPerDay();
  if (m_dwFields >= day) m_dwFields %= day;
}

// Inverse of GetDHMSF. Drop-frame example at 60 fields per second, two per frame: 00:01:00 frame 2
// gives 3600 + 4 - 4 = 3600, the field right after 00:00:59 frame 29, whose second field is 3599.
uint32_t CTimeCode::LabelsToCount(VideoSystem vs, int h, int m, int s, int f, bool secondField) {
  const auto& row = Row(vs);
  // Label parts are 16-bit values; the count is computed wide and kept modulo
  // 2^32 like the 32-bit arithmetic it stands for.
  const uint64_t H = static_cast<uint16_t>(h);
  const uint64_t M = static_cast<uint16_t>(m);
  const uint64_t S = static_cast<uint16_t>(s);
  const uint64_t F = static_cast<uint16_t>(f);
  const uint64_t fpf = static_cast<uint64_t>(row.nFieldsPerFrame);
  uint64_t count = ((H * 60 + M) * 60 + S) * static_cast<uint64_t>(row.nFieldsPerSecond) + F * fpf;
  if (secondField) count += 1;
  if (row.bDropFrame) {
    // In each hour 54 of the 60 minutes drop labels, and 54 * 4 = 216. M - M / 10 counts the
    // dropping minutes begun so far in this hour: for minute 10 it is 9, as minute 10 itself drops
    // nothing.
    count -= 216 * H + kDroppedFieldsPerMinute * (M - M / 10);
    // Labels that drop-frame numbering skips (frames 0 and 1, or field labels
    // 0 to 3, in the first second of most minutes) move to the first label
    // that exists.
    const uint64_t skipped = kDroppedFieldsPerMinute / fpf;
    // Frame 0 of minute 1 stands at 3600 - 4 = 3596 here; adding (2 - 0) * 2 moves it to 3600, the
    // same count as frame 2.
    if (M % 10 != 0 && S == 0 && F < skipped) count += (skipped - F) * fpf;
  }
  return static_cast<uint32_t>(count);
}

// Keeps the label, not the elapsed time: 01:00:00:00 stays 01:00:00:00 although its field count
// changes with the rate.
void CTimeCode::ConvertVideoSystem(VideoSystem target) {
  target = VrkTbx::ClampVideoSystem(target);
  // With no source system there are no labels to carry over, and zero has the same label
  // everywhere, so only the system changes.
  if (!HasVideoSystem() || target == m_eVideoSystem || m_dwFields == 0) {
    m_eVideoSystem = target;
    return;
  }
  int h = 0, m = 0, s = 0, f = 0;
  GetHMSF(h, m, s, f);
  const int oldFpf = Row(m_eVideoSystem).nFieldsPerFrame;
  const int newFpf = Row(target).nFieldsPerFrame;
  // Rescales between frame and field labels: frame 3 at two fields per frame becomes field label
  // 6, and field label 7 becomes frame 3.
  if (oldFpf != newFpf) f = f * oldFpf / newFpf;
  m_eVideoSystem = target;
  // Needs the new system already set, since the labels are counted at its rates. The count
  // restarts on the first field of the label.
  SetHMSF(h, m, s, f);
}

// Uses operator==, so both the count and the compatibility of the video systems decide.
bool CTimeCode::IsInvalidOperand(const CTimeCode& tc) { return tc == TcInvalid; }

void CTimeCode::SetFieldCount(unsigned fields) {
  m_dwFields = fields;
  Wrap();
}

// A running index of real frames; dropped labels leave no gaps in it.
uint32_t CTimeCode::GetFrameCount() const {
  return Row(m_eVideoSystem).nFieldsPerFrame == 1 ? m_dwFields : m_dwFields / 2;
}

bool CTimeCode::IsSecondField() const {
  return m_dwFields % static_cast<uint32_t>(Row(m_eVideoSystem).nFieldsPerFrame) != 0;
}

// Even counts are first fields, so the lowest bit selects the field. Systems with one field per
// frame have no second field and stay unchanged.
void CTimeCode::SetSecondField(bool second) {
  if (Row(m_eVideoSystem).nFieldsPerFrame == 1) return;
  if (second)
    m_dwFields |= 1u;
  else
    m_dwFields &= ~1u;
}

void CTimeCode::EnableHundredths(bool on) {
  m_bHundredths = on;
  if (!on) m_nHundredths = 0;
}

// Whole hundreds carry into the field count: 250 adds two fields and leaves 50. A negative value
// only clears the hundredths. The flag that enables them is not touched.
void CTimeCode::SetHundredths(int hundredths) {
  if (hundredths < 0) {
    m_nHundredths = 0;
    return;
  }
  m_dwFields += static_cast<uint32_t>(hundredths / 100);
  m_nHundredths = hundredths % 100;
}

// Only -1 means "no hundredths"; other negative values enable them with the value 0.
void CTimeCode::SetHundredthsOrNone(int hundredths) {
  if (hundredths == -1) {
    EnableHundredths(false);
    return;
  }
  m_bHundredths = true;
  SetHundredths(hundredths);
}

void CTimeCode::SetHMSF(int h, int m, int s, int f) {
  m_dwFields = LabelsToCount(m_eVideoSystem, h, m, s, f, false);
  Wrap();
}

void CTimeCode::GetDHMSF(int& days, int& h, int& m, int& s, int& f) const {
  const auto& row = Row(m_eVideoSystem);
  const uint32_t perDay = row.dwFieldsPerDay;
  uint32_t d = m_dwFields / perDay;
  uint32_t rest = m_dwFields - d * perDay;
  const uint32_t fps = static_cast<uint32_t>(row.nFieldsPerSecond);
  const uint32_t P = fps * 60;  // fields per minute
  if (row.bDropFrame) {
    // Put back the dropped labels: their number depends on the minute, which
    // depends on them; the iteration settles within a step or two.
    const uint32_t T = P * 10;
    uint32_t counted = 0;
    for (;;) {
      // Dropping minutes begun so far: all minutes less every tenth. Count 3600 at 60 fields per
      // second gives 1, so rest becomes 3604; the next pass gives 1 again and stops, leaving
      // minute 1, frame 2.
      const uint32_t g = rest / P - rest / T;
      // Adds only the labels not yet put back, so repeated passes don't count them twice.
      rest += kDroppedFieldsPerMinute * (g - counted);
      if (g == counted) break;
      counted = g;
    }
  }
  auto hours = static_cast<uint32_t>(std::floor(static_cast<double>(rest) / (P * 60.0)));
  if (hours >= 24) {
    d += 1;
    hours -= 24;
  }
  rest -= hours * P * 60;
  const uint32_t minutes = rest / P;
  rest -= minutes * P;
  const uint32_t seconds = rest / fps;
  days = static_cast<int>(d);
  h = static_cast<int>(hours);
  m = static_cast<int>(minutes);
  s = static_cast<int>(seconds);
  f = static_cast<int>((rest - seconds * fps) / static_cast<uint32_t>(row.nFieldsPerFrame));
}

// Days are folded into the hours, so h may exceed 23. Without a video system the outputs stay
// untouched.
bool CTimeCode::GetHMSF(int& h, int& m, int& s, int& f) const {
  if (!HasVideoSystem()) return false;
  int days = 0;
  GetDHMSF(days, h, m, s, f);
  h += days * 24;
  return true;
}

void CTimeCode::AddFields(int n) {
  if (n < 0) {
    // Negated in 64 bits because the negative of the smallest int does not fit in an int.
    const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(n));
    const uint64_t day = FieldsPerDay();
    uint64_t count = m_dwFields;
    // Borrows just enough whole days to stay at or above zero, whether or not wrapping is on. With
    // a day of 100 fields, 10 - 25 borrows 100 and gives 85.
    if (count < back) count += (back - count + day - 1) / day * day;
    m_dwFields = static_cast<uint32_t>(count - back);
  } else {
    m_dwFields += static_cast<uint32_t>(n);
    Wrap();
  }
}

void CTimeCode::SubtractFields(int n) {
  if (n < 0) {
    m_dwFields += static_cast<uint32_t>(-static_cast<int64_t>(n));
    Wrap();
  } else {
    // n is not negative here, so -n cannot overflow.
    AddFields(-n);
  }
}

void CTimeCode::NextFrame() {
  m_dwFields += static_cast<uint32_t>(Row(m_eVideoSystem).nFieldsPerFrame);
  Wrap();
}

// The result takes the left operand's system. Hundredths missing on one side count as 0: 60 + 70
// gives 30 and carries one field.
CTimeCode CTimeCode::operator+(const CTimeCode& b) const {
  if (IsInvalidOperand(*this) || IsInvalidOperand(b)) return TcInvalid;
  CTimeCode r;
  r.m_eVideoSystem = m_eVideoSystem;
  r.m_dwFields = m_dwFields + b.m_dwFields;
  r.m_bHundredths = m_bHundredths || b.m_bHundredths;
  if (r.m_bHundredths) {
    int sum = (m_bHundredths ? m_nHundredths : 0) + (b.m_bHundredths ? b.m_nHundredths : 0);
    if (sum >= 100) {
      sum -= 100;
      r.m_dwFields += 1;
    }
    r.m_nHundredths = sum;
  }
  r.Wrap();
  return r;
}

CTimeCode& CTimeCode::operator+=(const CTimeCode& b) {
  if (IsInvalidOperand(*this) || IsInvalidOperand(b)) return *this = TcInvalid;
  m_dwFields += b.m_dwFields;
  // Unlike operator+, the hundredths change only when both sides have them; otherwise the left
  // side keeps its own state.
  if (m_bHundredths && b.m_bHundredths) {
    m_nHundredths += b.m_nHundredths;
    if (m_nHundredths >= 100) {
      m_nHundredths -= 100;
      m_dwFields += 1;
    }
  }
  Wrap();
  return *this;
}

namespace {

// a.count - b.count - borrow, adding whole days to a first as needed. The
// borrow takes part in the day test so that equal counts with a borrow give
// the last field of the previous day, not the invalid count.
uint32_t SubtractCounts(uint32_t a, uint32_t b, uint32_t borrow, uint32_t day) {
  const uint64_t need = static_cast<uint64_t>(b) + borrow;
  uint64_t count = a;
  if (count < need) count += (need - count + day - 1) / day * day;
  return static_cast<uint32_t>(count - need);
}

}  // namespace

CTimeCode CTimeCode::operator-(const CTimeCode& b) const {
  if (IsInvalidOperand(*this) || IsInvalidOperand(b)) return TcInvalid;
  CTimeCode r;
  r.m_eVideoSystem = m_eVideoSystem;
  r.m_bHundredths = m_bHundredths || b.m_bHundredths;
  uint32_t borrow = 0;
  if (r.m_bHundredths) {
    int diff = (m_bHundredths ? m_nHundredths : 0) - (b.m_bHundredths ? b.m_nHundredths : 0);
    if (diff < 0) {
      // 20 - 50 gives -30, which becomes 70 with one field borrowed from the count.
      diff += 100;
      borrow = 1;
    }
    r.m_nHundredths = diff;
  }
  r.m_dwFields = SubtractCounts(m_dwFields, b.m_dwFields, borrow, FieldsPerDay());
  return r;
}

CTimeCode CTimeCode::operator-(int n) const {
  CTimeCode r(*this);
  r.SubtractFields(n);
  return r;
}

CTimeCode& CTimeCode::operator-=(const CTimeCode& b) {
  if (IsInvalidOperand(*this) || IsInvalidOperand(b)) return *this = TcInvalid;
  uint32_t borrow = 0;
  if (m_bHundredths && b.m_bHundredths) {
    m_nHundredths -= b.m_nHundredths;
    if (m_nHundredths < 0) {
      m_nHundredths += 100;
      borrow = 1;
    }
  }
  m_dwFields = SubtractCounts(m_dwFields, b.m_dwFields, borrow, FieldsPerDay());
  return *this;
}

namespace {

bool Compatible(const CTimeCode& a, const CTimeCode& b) {
  return CVideoSystemFamily(a.m_eVideoSystem).IsCompatible(b.m_eVideoSystem);
}

bool BothHundredths(const CTimeCode& a, const CTimeCode& b) {
  return a.m_bHundredths && b.m_bHundredths;
}

}  // namespace

// Incompatible systems have no order: <, >, <=, >= and == all return false and only != returns
// true, so !(a < b) does not imply a >= b.
bool CTimeCode::operator<(const CTimeCode& b) const {
  if (!Compatible(*this, b)) return false;
  return m_dwFields < b.m_dwFields ||
         (BothHundredths(*this, b) && m_dwFields == b.m_dwFields && m_nHundredths < b.m_nHundredths);
}

bool CTimeCode::operator>(const CTimeCode& b) const {
  if (!Compatible(*this, b)) return false;
  return m_dwFields > b.m_dwFields ||
         (BothHundredths(*this, b) && m_dwFields == b.m_dwFields && m_nHundredths > b.m_nHundredths);
}

bool CTimeCode::operator<=(const CTimeCode& b) const {
  if (!Compatible(*this, b)) return false;
  return m_dwFields < b.m_dwFields ||
         (m_dwFields == b.m_dwFields &&
          (!BothHundredths(*this, b) || m_nHundredths <= b.m_nHundredths));
}

bool CTimeCode::operator>=(const CTimeCode& b) const {
  if (!Compatible(*this, b)) return false;
  return m_dwFields > b.m_dwFields ||
         (m_dwFields == b.m_dwFields &&
          (!BothHundredths(*this, b) || m_nHundredths >= b.m_nHundredths));
}

// Hundredths count only when both sides have them, so equality is not transitive: field 10 without
// hundredths equals both 10 with 20 and 10 with 50, which differ from each other.
bool CTimeCode::operator==(const CTimeCode& b) const {
  if (!Compatible(*this, b)) return false;
  return m_dwFields == b.m_dwFields &&
         (!BothHundredths(*this, b) || m_nHundredths == b.m_nHundredths);
}

bool CTimeCode::operator!=(const CTimeCode& b) const { return !(*this == b); }

// The whole-number label rate. Systems that label single fields have one field per frame, so they
// return their field rate.
int CTimeCode::GetFramesPerSecond() const {
  const auto& row = Row(m_eVideoSystem);
  return row.nFieldsPerSecond / row.nFieldsPerFrame;
}

double CTimeCode::GetFrameDuration() const { return Row(m_eVideoSystem).dFrameDuration; }

int CTimeCode::GetFieldsPerFrame() const { return Row(m_eVideoSystem).nFieldsPerFrame; }

int CTimeCode::GetFieldsPerSecond() const { return Row(m_eVideoSystem).nFieldsPerSecond; }

// Packs the drop flag, hours, minutes, a marker bit, seconds and pictures into 25 bits.
// 01:02:03:04 without drop-frame gives the bytes 04, 28, 62 in hex and a clear top bit in the
// fourth.
void CTimeCode::WriteMpegGopTimeCode(unsigned char out[4]) const {
  int h = 0, m = 0, s = 0, f = 0;
  // Without a system the count is still read at the rates of row 0; an
  // invalid count writes 00:00:00:00.
  if (m_dwFields != kInvalidCount && !GetHMSF(h, m, s, f)) {
    int days = 0;
    GetDHMSF(days, h, m, s, f);
    h += days * 24;
  }
  const unsigned drop = TcIsDropFrame(m_eVideoSystem) ? 1u : 0u;
  const auto H = static_cast<unsigned>(h), M = static_cast<unsigned>(m);
  const auto S = static_cast<unsigned>(s), F = static_cast<unsigned>(f);
  out[0] = static_cast<unsigned char>(drop << 7 | (H & 0x1F) << 2 | ((M >> 4) & 3));
  out[1] = static_cast<unsigned char>((M & 0x0F) << 4 | 1u << 3 | ((S >> 3) & 7));
  out[2] = static_cast<unsigned char>((S & 7) << 5 | ((F >> 1) & 0x1F));
  // The low seven bits of the last byte are kept for the caller's own flags, so out[3] must be
  // initialized before the call.
  out[3] = static_cast<unsigned char>((F & 1) << 7 | (out[3] & 0x7F));
}

// The buffer must hold kTextSize bytes. Codes build on a base layout: adding 16 splits off days,
// 256 puts the system name in front, and 4096 shows the hour within the day and leaves the days
// out. Hour 26 reads 26 with code 3, 01.02 with 19 and 02 with 4099.
char* CTimeCode::Format(char* buffer, unsigned code) const {
  if (m_dwFields == kInvalidCount || !HasVideoSystem()) {
    std::snprintf(buffer, kTextSize, "invalid");
    return buffer;
  }
  int H = 0, M = 0, S = 0, F = 0;
  GetHMSF(H, M, S, F);
  const auto& row = Row(m_eVideoSystem);
  // Relies on the enum order: systems from VS_FIELD_PAL upwards label fields, so F is halved for
  // display. Label 7 shows as frame 3 with the odd mark.
  const bool fieldLabels = m_eVideoSystem >= VrkTbx::VS_FIELD_PAL;
  const int frame = fieldLabels ? F / 2 : F;
  const bool odd = fieldLabels && (F & 1) != 0;
  const char star = (odd || IsSecondField()) ? '*' : ' ';
  const char dot = odd ? '.' : ' ';
  const char sep = row.cSeparator;
  const char* name = row.szName;
  const int D = H / 24;
  const int h = H % 24;
  char* b = buffer;
  constexpr unsigned n = kTextSize;
  // A NUL separator (system 9) ends the text where the frame would follow.
  switch (code) {
    case 1: std::snprintf(b, n, "%02d:%02d:%02d%c%02d%c", H, M, S, sep, frame, star); break;
    case 2: std::snprintf(b, n, "%02d:%02d:%02d%c%02d%c", H, M, S, sep, frame, dot); break;
    case 3: std::snprintf(b, n, "%02d:%02d:%02d", H, M, S); break;
    case 4: std::snprintf(b, n, "%06ds", (H * 60 + M) * 60 + S); break;
    case 5: std::snprintf(b, n, "%02dh%02dm", H, M); break;
    case 6: std::snprintf(b, n, "%02d:%02d:%02d%c%02d", H, M, S, sep, frame); break;
    // Prints the raw label, so field-labelled systems show the field number here instead of the
    // frame.
    case 7: std::snprintf(b, n, "%02d:%02d:%02d%c%02d", H, M, S, sep, F); break;
    case 9: std::snprintf(b, n, "%s", name); break;
    case 17: std::snprintf(b, n, "%02d.%02d:%02d:%02d%c%02d%c", D, h, M, S, sep, frame, star); break;
    case 18: std::snprintf(b, n, "%02d.%02d:%02d:%02d%c%02d%c", D, h, M, S, sep, frame, dot); break;
    case 19: std::snprintf(b, n, "%02d.%02d:%02d:%02d", D, h, M, S); break;
    case 20: std::snprintf(b, n, "%02d%06ds", D, (h * 60 + M) * 60 + S); break;
    case 21: std::snprintf(b, n, "%02d.%02dh%02dm", D, h, M); break;
    case 22: std::snprintf(b, n, "%02d.%02d:%02d:%02d%c%02d", D, h, M, S, sep, frame); break;
    case 257: std::snprintf(b, n, "%s %02d:%02d:%02d%c%02d%c", name, H, M, S, sep, frame, star); break;
    case 259: std::snprintf(b, n, "%s %02d:%02d:%02d", name, H, M, S); break;
    case 260: std::snprintf(b, n, "%s %06ds", name, (H * 60 + M) * 60 + S); break;
    case 261: std::snprintf(b, n, "%s %02dh%02dm", name, H, M); break;
    case 262: std::snprintf(b, n, "%s %02d:%02d:%02d%c%02d", name, H, M, S, sep, frame); break;
    case 273:
      std::snprintf(b, n, "%s %02d.%02d:%02d:%02d%c%02d%c", name, D, h, M, S, sep, frame, star);
      break;
    case 274:
      std::snprintf(b, n, "%s %02d.%02d:%02d:%02d%c%02d%c", name, D, h, M, S, sep, frame, dot);
      break;
    case 275: std::snprintf(b, n, "%s %02d.%02d:%02d:%02d", name, D, h, M, S); break;
    case 276: std::snprintf(b, n, "%s %02d%06ds", name, D, (h * 60 + M) * 60 + S); break;
    case 277: std::snprintf(b, n, "%s %02d.%02dh%02dm", name, D, h, M); break;
    case 278: std::snprintf(b, n, "%s %02d.%02d:%02d:%02d%c%02d", name, D, h, M, S, sep, frame); break;
    case 4097: std::snprintf(b, n, "%02d:%02d:%02d%c%02d%c", h, M, S, sep, frame, star); break;
    case 4098: std::snprintf(b, n, "%02d:%02d:%02d%c%02d%c", h, M, S, sep, frame, dot); break;
    case 4099: std::snprintf(b, n, "%02d:%02d:%02d", h, M, S); break;
    case 4100: std::snprintf(b, n, "%06ds", (h * 60 + M) * 60 + S); break;
    case 4101: std::snprintf(b, n, "%02dh%02dm", h, M); break;
    case 4102: std::snprintf(b, n, "%02d:%02d:%02d%c%02d", h, M, S, sep, frame); break;
    // Also serves code 258, the named form of code 2, which has no case of its own.
    default: std::snprintf(b, n, "%s %02d:%02d:%02d%c%02d%c", name, H, M, S, sep, frame, dot); break;
  }
  return buffer;
}

// Writes into m_szText, so a later call using that buffer overwrites the text. Use Format with
// separate buffers to hold several texts.
const char* CTimeCode::ToString(unsigned code) const { return Format(m_szText, code); }

CTimeCode TcFromSeconds(double seconds, VideoSystem vs, bool withHundredths) {
  vs = VrkTbx::ClampVideoSystem(vs);
  // The small addition keeps rounding errors from losing a field: 2.9999999 becomes about 3.0099
  // and floors to 3. It is below one hundredth, so an exact field still yields 0 hundredths.
  const double x = TcGetRealFieldsPerSecond(vs) * seconds + 0.0099;
  // Out of the count's range (negative, NaN, beyond 32 bits): no timecode.
  if (!(x >= 0.0 && x < static_cast<double>(CTimeCode::kInvalidCount))) return TcInvalid;
  const double whole = std::floor(x);
  const int hundredths = withHundredths ? static_cast<int>((x - whole) * 100) : -1;
  return CTimeCode(static_cast<unsigned>(whole), vs, hundredths);
}

CTimeCode TcFromMilliseconds(double milliseconds, VideoSystem vs, bool withHundredths) {
  return TcFromSeconds(milliseconds / 1000, vs, withHundredths);
}

// At 0.02 seconds per field, 3 fields and 50 hundredths give 0.06 + 0.01 = 0.07.
double TcToSeconds(const CTimeCode& tc) {
  const double fieldDuration = TcGetFieldDuration(tc.m_eVideoSystem);
  double seconds = tc.m_dwFields * fieldDuration;
  if (tc.m_bHundredths) seconds += tc.m_nHundredths * fieldDuration / 100;
  return seconds;
}

double TcToMilliseconds(const CTimeCode& tc) { return TcToSeconds(tc) * 1000; }

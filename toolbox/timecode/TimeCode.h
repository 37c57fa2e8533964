#pragma once

#include <cstdint>

#include "toolbox/timecode/VideoSystem.h"
#include "toolbox/timecode/VideoSystemFamily.h"
#include "toolbox/timecode/VideoSystemTable.h"

// A timecode: a count of fields since midnight at the nominal field rate of
// its video system, optional hundredths of a field, and the system. In the
// frame-based systems a frame label covers two fields; in systems 6 to 8 each
// field has its own label. Count 0xFFFFFFFF with system 0 is the invalid
// timecode (TcInvalid).
//
// While day wrapping is on (process-wide, off at start), constructors,
// SetFieldCount, SetHMSF, growing AddFields/SubtractFields, NextFrame, + and
// += reduce the count modulo one day.
class CTimeCode {
 public:
  static constexpr uint32_t kInvalidCount = 0xFFFFFFFFu;
  // Big enough for every Format code (the longest text is under 40).
  static constexpr unsigned kTextSize = 64;

  // Format codes; see Format for the layouts. The bit 0x10 adds a days
  // prefix, 0x100 the system name, 0x1000 drops the days from the hours.
  enum : unsigned {
    FMT_HMSF_STAR = 1,
    FMT_HMSF_DOT = 2,
    FMT_HMS = 3,
    FMT_SECONDS = 4,
    FMT_HM = 5,
    FMT_HMSF = 6,
    FMT_HMS_LABEL = 7,
    FMT_NAME = 9,
    FMT_DAYS = 0x10,
    FMT_WITH_NAME = 0x100,
    FMT_NO_DAYS = 0x1000,
  };

  constexpr CTimeCode() = default;
  CTimeCode(const CTimeCode& other);
  CTimeCode(unsigned fields, VrkTbx::VideoSystem vs, int hundredths = -1);
  CTimeCode(int h, int m, int s, int f, bool secondField, VrkTbx::VideoSystem vs,
            int hundredths = -1);
  virtual ~CTimeCode() = default;

  CTimeCode& operator=(const CTimeCode& other);

  static void SetDayWrapping(bool on);
  static bool GetDayWrapping();

  bool HasVideoSystem() const { return m_eVideoSystem != VrkTbx::VS_NONE; }
  VrkTbx::VideoSystem GetVideoSystem() const { return m_eVideoSystem; }
  void SetVideoSystem(VrkTbx::VideoSystem vs) { m_eVideoSystem = VrkTbx::ClampVideoSystem(vs); }
  // Keeps hours, minutes, seconds and the frame label (rescaled between frame
  // and field labels); see the source for the exact rules.
  void ConvertVideoSystem(VrkTbx::VideoSystem target);
  // False for the invalid count, whatever the system.
  bool IsValid() const { return m_dwFields != kInvalidCount; }

  uint32_t GetFieldCount() const { return m_dwFields; }
  void SetFieldCount(unsigned fields);
  uint32_t GetFrameCount() const;
  bool IsSecondField() const;
  void SetSecondField(bool second);

  void EnableHundredths(bool on);
  bool HasHundredths() const { return m_bHundredths; }
  int GetHundredths() const { return m_nHundredths; }
  // Negative stores 0; 100 or more carries whole fields into the count.
  void SetHundredths(int hundredths);
  // -1 turns hundredths off; anything else turns them on and sets them.
  void SetHundredthsOrNone(int hundredths);

  void SetHMSF(int h, int m, int s, int f);
  void GetDHMSF(int& days, int& h, int& m, int& s, int& f) const;
  // Days folded into the hours; false (nothing written) without a system.
  bool GetHMSF(int& h, int& m, int& s, int& f) const;

  void AddFields(int n);
  void SubtractFields(int n);
  void NextFrame();

  CTimeCode operator+(const CTimeCode& b) const;
  CTimeCode& operator+=(const CTimeCode& b);
  CTimeCode operator-(const CTimeCode& b) const;
  CTimeCode operator-(int n) const;
  CTimeCode& operator-=(const CTimeCode& b);

  // Timecodes of incompatible systems are neither equal nor ordered.
  bool operator<(const CTimeCode& b) const;
  bool operator>(const CTimeCode& b) const;
  bool operator<=(const CTimeCode& b) const;
  bool operator>=(const CTimeCode& b) const;
  bool operator==(const CTimeCode& b) const;
  bool operator!=(const CTimeCode& b) const;

  int GetFramesPerSecond() const;
  double GetFrameDuration() const;
  int GetFieldsPerFrame() const;
  int GetFieldsPerSecond() const;

  // The 25-bit time_code of an MPEG-2 GOP header into out[0..3]; the low 7
  // bits of out[3] (closed_gop, broken_link, ...) are kept.
  void WriteMpegGopTimeCode(unsigned char out[4]) const;

  // Writes the text of a format code into buffer (kTextSize characters).
  char* Format(char* buffer, unsigned code) const;
  // Formats into the object's own buffer, valid until the next call.
  const char* ToString(unsigned code = FMT_HMSF_STAR) const;

  uint32_t m_dwFields = kInvalidCount;
  int32_t m_nHundredths = 0;
  VrkTbx::VideoSystem m_eVideoSystem = VrkTbx::VS_NONE;
  bool m_bHundredths = false;
  mutable char m_szText[kTextSize] = {};

 private:
  void Wrap();
  // The operand test of + and -: equality with TcInvalid, so a count of -1
  // counts as invalid in systems 0 and 9 only.
  static bool IsInvalidOperand(const CTimeCode& tc);
  uint32_t FieldsPerDay() const;
  static uint32_t LabelsToCount(VrkTbx::VideoSystem vs, int h, int m, int s, int f,
                                bool secondField);
};

extern const CTimeCode TcInvalid;

CTimeCode TcFromSeconds(double seconds, VrkTbx::VideoSystem vs, bool withHundredths);
CTimeCode TcFromMilliseconds(double milliseconds, VrkTbx::VideoSystem vs, bool withHundredths);
double TcToSeconds(const CTimeCode& tc);
double TcToMilliseconds(const CTimeCode& tc);

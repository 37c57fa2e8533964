#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The 48-bit values behind generated clip identifiers: node number of the
// host, local wall-clock seconds since the form's epoch and a counter within
// the second, written as 8 characters.

// Digits of both text forms: the value of a digit is its position.
inline constexpr std::string_view kVrkMXFIdAlphabet64 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";
inline constexpr std::string_view kVrkMXFIdAlphabet79 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+!#$(),;=[]^_{}~";

// The layout of one form: the bit fields of the 48-bit value, the epoch of
// its seconds and how its 8 digits are written (the first digit counts from
// dwFirstDigitOffset in the base-79 alphabet).
struct VrkMXFIdForm {
  int nNodeShift;
  uint32_t dwMaxNode;
  int nSecondsShift;
  uint32_t dwMaxSeconds;
  uint32_t dwMaxCounter;
  int64_t qwEpoch;
  uint32_t dwBase;
  uint32_t dwFirstDigitOffset;
};

// Older form: node bits 34-47, seconds bits 5-33 since 2002-01-01 00:00:00,
// counter bits 0-4; 8 digits of base 64.
inline constexpr VrkMXFIdForm kVrkMXFIdForm1{34, 0x3FFF, 5, 0x1FFFFFFF, 31, 1009843200, 64, 0};
// Current form: node bits 32-47, seconds bits 2-31 since 2010-01-01 00:00:00,
// counter bits 0-1; 8 digits of base 79 whose first digit (0 to 14) is
// written as one of the 15 characters after the 64 of the older form, so the
// two forms never share a text.
inline constexpr VrkMXFIdForm kVrkMXFIdForm2{32, 0xFFFF, 2, 0x3FFFFFFF, 3, 1262304000, 79, 64};

template <VrkMXFIdForm Form>
class TVrkMXFIdWord {
 public:
  static constexpr uint32_t kMaxNode = Form.dwMaxNode;
  static constexpr uint32_t kMaxSeconds = Form.dwMaxSeconds;
  static constexpr uint32_t kMaxCounter = Form.dwMaxCounter;
  static constexpr int64_t kEpoch = Form.qwEpoch;

  TVrkMXFIdWord() = default;
  explicit TVrkMXFIdWord(uint64_t qwValue) { SetValue(qwValue); }

  uint64_t GetValue() const { return m_qwValue; }
  void SetValue(uint64_t qwValue) { m_qwValue = qwValue & kValueMask; }

  // Setters keep only the bits of their field.
  uint32_t GetNode() const { return static_cast<uint32_t>(m_qwValue >> Form.nNodeShift) & kMaxNode; }
  void SetNode(uint32_t dwNode) { SetField(Form.nNodeShift, kMaxNode, dwNode); }
  uint32_t GetSeconds() const { return static_cast<uint32_t>(m_qwValue >> Form.nSecondsShift) & kMaxSeconds; }
  void SetSeconds(uint32_t dwSeconds) { SetField(Form.nSecondsShift, kMaxSeconds, dwSeconds); }
  uint32_t GetCounter() const { return static_cast<uint32_t>(m_qwValue) & kMaxCounter; }
  void SetCounter(uint32_t dwCounter) { SetField(0, kMaxCounter, dwCounter); }

  // A text of another length than 8 decodes as 0; characters outside the
  // form's alphabet count as digit 0. In the current form the first
  // character counts as its position minus 64 taken as an unsigned 32-bit
  // number, so a text that does not begin with one of the 15 special
  // characters decodes to an unrelated value (kept to 48 bits).
  void Decode(std::string_view text);
  void Decode(const char* pszText);
  // 8 characters, or "" for the value 0.
  std::string Encode() const;
  // The same into a buffer of at least 9 bytes, zero-terminated.
  void Encode(char* pszOut) const;

 private:
  static constexpr uint64_t kValueMask = (uint64_t{1} << 48) - 1;
  void SetField(int nShift, uint64_t qwMask, uint32_t dwValue) {
    m_qwValue = (m_qwValue & ~(qwMask << nShift)) | ((dwValue & qwMask) << nShift);
  }
  uint64_t m_qwValue = 0;
};

using VrkMXFIdWord1 = TVrkMXFIdWord<kVrkMXFIdForm1>;
using VrkMXFIdWord2 = TVrkMXFIdWord<kVrkMXFIdForm2>;
extern template class TVrkMXFIdWord<kVrkMXFIdForm1>;
extern template class TVrkMXFIdWord<kVrkMXFIdForm2>;

// 1 when the text can be a generated identifier, with its form in *pnVersion
// (1, 2, or 0 for a valid text of neither form); 0 for null or an invalid
// text, *pnVersion untouched. pnVersion may be null.
int GetGeneratedIdVersion(const char* pszId, int32_t* pnVersion);

// Local wall-clock time (seconds since 1970, the local date and time read as
// if they were UTC) at which the identifier was made; 0 for a text that is
// not an identifier of either form.
int64_t GetGeneratedIdTime(const char* pszId);

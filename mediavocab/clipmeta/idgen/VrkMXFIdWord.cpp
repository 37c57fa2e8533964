#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kIdLength = 8;
constexpr uint32_t kSpecialBase = 64;  // position of the first special character in the base-79 alphabet

// Position of each byte in the base-79 alphabet, -1 outside it. The base-64
// alphabet is its first 64 positions.
constexpr std::array<int8_t, 256> MakePositions() {
  std::array<int8_t, 256> pos{};
  for (auto& p : pos) p = -1;
  for (size_t i = 0; i < kVrkMXFIdAlphabet79.size(); ++i) {
    pos[static_cast<unsigned char>(kVrkMXFIdAlphabet79[i])] = static_cast<int8_t>(i);
  }
  return pos;
}
constexpr std::array<int8_t, 256> kPositions = MakePositions();
static_assert(kVrkMXFIdAlphabet64.size() == 64 && kVrkMXFIdAlphabet79.size() == 79);

int Position(char c) { return kPositions[static_cast<unsigned char>(c)]; }
bool InAlphabet64(char c) { return Position(c) >= 0 && Position(c) < 64; }
bool InAlphabet79(char c) { return Position(c) >= 0; }
bool IsSpecial(char c) { return Position(c) >= static_cast<int>(kSpecialBase); }

std::string_view BoundedView(const char* psz) {
  // One past the longest identifier is enough to tell "too long" apart.
  return psz == nullptr ? std::string_view() : std::string_view(psz, ::strnlen(psz, kIdLength + 1));
}

bool IsForbidden(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20 || u > 0x7F) return true;  // also keeps the NUL away from strchr
  return std::strchr(".\\/:*?\"<>|%", c) != nullptr;
}

}  // namespace

template <VrkMXFIdForm Form>
void TVrkMXFIdWord<Form>::Decode(std::string_view text) {
  uint64_t v = 0;
  if (text.size() == kIdLength) {
    for (size_t i = 0; i < kIdLength; ++i) {
      const int pos = Position(text[i]);
      uint64_t digit = 0;
      if (pos >= 0 && static_cast<uint32_t>(pos) < Form.dwBase) {
        digit = i == 0 ? static_cast<uint64_t>(static_cast<uint32_t>(pos) - Form.dwFirstDigitOffset)
                       : static_cast<uint64_t>(pos);
      }
      v = v * Form.dwBase + digit;  // wraps for first characters that are not special: an unrelated value
    }
  }
  SetValue(v);
}

template <VrkMXFIdForm Form>
void TVrkMXFIdWord<Form>::Decode(const char* pszText) {
  Decode(BoundedView(pszText));
}

template <VrkMXFIdForm Form>
void TVrkMXFIdWord<Form>::Encode(char* pszOut) const {
  if (m_qwValue == 0) {
    pszOut[0] = '\0';
    return;
  }
  uint64_t v = m_qwValue;
  for (size_t i = kIdLength; i-- > 1;) {
    pszOut[i] = kVrkMXFIdAlphabet79[v % Form.dwBase];
    v /= Form.dwBase;
  }
  // 64^7 * 64 and 79^7 * 15 exceed 2^48, so the leading digit stays within
  // its form's characters.
  pszOut[0] = kVrkMXFIdAlphabet79[Form.dwFirstDigitOffset + v % Form.dwBase];
  pszOut[kIdLength] = '\0';
}

template <VrkMXFIdForm Form>
std::string TVrkMXFIdWord<Form>::Encode() const {
  char sz[kIdLength + 1];
  Encode(sz);
  return sz;
}

template class TVrkMXFIdWord<kVrkMXFIdForm1>;
template class TVrkMXFIdWord<kVrkMXFIdForm2>;

int GetGeneratedIdVersion(const char* pszId, int32_t* pnVersion) {
  if (pszId == nullptr) return 0;
  const std::string_view id = BoundedView(pszId);
  if (id.size() > kIdLength) return 0;
  for (char c : id) {
    if (IsForbidden(c)) return 0;
  }
  if (id.size() == kIdLength && id[0] == '@' && id[7] == '!') return 0;

  int32_t nVersion = 0;
  if (id.size() < kIdLength) {
    nVersion = 1;
  } else {
    bool bAll64 = true;
    bool bRest79 = true;
    for (size_t i = 0; i < kIdLength; ++i) {
      bAll64 = bAll64 && InAlphabet64(id[i]);
      if (i > 0) bRest79 = bRest79 && InAlphabet79(id[i]);
    }
    if (bAll64) {
      nVersion = 1;
    } else if (IsSpecial(id[0]) && bRest79) {
      nVersion = 2;
    }
  }
  if (pnVersion != nullptr) *pnVersion = nVersion;
  return 1;
}

int64_t GetGeneratedIdTime(const char* pszId) {
  int32_t nVersion = 0;
  if (GetGeneratedIdVersion(pszId, &nVersion) == 0) return 0;
  if (nVersion == 1) {
    VrkMXFIdWord1 w;
    w.Decode(pszId);
    return static_cast<int64_t>(w.GetSeconds()) + VrkMXFIdWord1::kEpoch;
  }
  if (nVersion == 2) {
    VrkMXFIdWord2 w;
    w.Decode(pszId);
    return static_cast<int64_t>(w.GetSeconds()) + VrkMXFIdWord2::kEpoch;
  }
  return 0;
}

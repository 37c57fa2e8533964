/*
 * Wraps a std::string in the interface of MFC's CString, with int lengths and positions. Null
 * pointers count as empty text, and positions outside the text give empty or absent results
 * instead of exceptions. Formatting measures first, then writes into a separate string that
 * replaces the old text.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

// Byte text in the ANSI code page, the way the maker's classes keep their
// names and ids. A distinct type (not std::string) so that overloads taking
// either stay apart. No implicit conversion to a pointer.
class CString {
 public:
  CString() = default;
  CString(const char* psz) : m_s(psz != nullptr ? psz : "") {}  // NOLINT: implicit like MFC
  CString(const std::string& s) : m_s(s) {}                     // NOLINT
  CString(std::string&& s) : m_s(std::move(s)) {}               // NOLINT
  // Takes exactly N bytes, zero bytes included, so P needs no terminator.
  CString(const char* p, int n) : m_s(p != nullptr && n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string()) {}

  const char* GetString() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }
  std::string& str() { return m_s; }
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  // 0 beyond the end, like MFC's terminator.
  char GetAt(int i) const { return i >= 0 && i < GetLength() ? m_s[static_cast<size_t>(i)] : '\0'; }
  char operator[](int i) const { return GetAt(i); }

  int Compare(const char* psz) const { return m_s.compare(psz != nullptr ? psz : ""); }
  // -1 when absent.
  int Find(const char* psz, int nStart = 0) const {
    // A start beyond the end also gives -1, as std::string::find reports npos there.
    if (psz == nullptr || nStart < 0) return -1;
    const size_t pos = m_s.find(psz, static_cast<size_t>(nStart));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
  }
  CString Left(int n) const { return n <= 0 ? CString() : CString(m_s.substr(0, static_cast<size_t>(n))); }
  CString Mid(int nFirst) const {
    // The check against the length comes first because substr throws for a start beyond the end.
    // For "abc", Mid(3) is empty and Mid(-1) the whole text.
    return nFirst >= GetLength() ? CString() : CString(m_s.substr(static_cast<size_t>(nFirst < 0 ? 0 : nFirst)));
  }

  void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
  }
  void FormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0))) {
    // The measuring call uses up its argument list, so it gets a copy and ARGS stays fresh for the
    // second call.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n <= 0) {
      m_s.clear();
      return;
    }
    // One byte more for the terminator: 42 under "%d" measures 2, is written into 3 and cut back
    // to 2. The old text stays until the move, so an argument may point into it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), pszFormat, args);
    out.resize(static_cast<size_t>(n));
    m_s = std::move(out);
  }

  CString& operator+=(const CString& o) { m_s += o.m_s; return *this; }
  CString& operator+=(const char* psz) { if (psz != nullptr) m_s += psz; return *this; }
  CString& operator+=(char c) { m_s += c; return *this; }

  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, const char* b) { return a.m_s == (b != nullptr ? b : ""); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }

 private:
  std::string m_s;
};

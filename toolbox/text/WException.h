#pragma once

#include <exception>
#include <string>

namespace VrkTbx {

// A standard exception that carries a wide message. what() gives it in the
// ANSI code page (kept in the object); catching std::exception catches it.
class wexception : public std::exception {
 public:
  wexception() = default;
  explicit wexception(const std::wstring& message);
  explicit wexception(const wchar_t* message);

  const char* what() const noexcept override { return m_sNarrow.c_str(); }
  // The wide message, or "Unknown exception" when it is empty.
  const wchar_t* wwhat() const noexcept;

 private:
  std::wstring m_wsMessage;
  std::string m_sNarrow;
};

// The wide message of a wexception, else what() read in the ANSI code page.
std::wstring GetExceptionWideText(const std::exception& e);

}  // namespace VrkTbx

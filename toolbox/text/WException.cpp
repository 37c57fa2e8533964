/*
 * Converts the message to the ANSI code page once, at construction, so what() has nothing left to
 * convert. Exceptions of other types are widened when asked for.
 */
#include "toolbox/text/WException.h"

#include "toolbox/log/CodePage.h"

namespace VrkTbx {

wexception::wexception(const std::wstring& message)
    : m_wsMessage(message), m_sNarrow(WideToCodePage(message, CP_ACP)) {}

// A null pointer becomes an empty string first, as std::wstring cannot be built from null.
wexception::wexception(const wchar_t* message) : wexception(std::wstring(message != nullptr ? message : L"")) {}

const wchar_t* wexception::wwhat() const noexcept {
  return m_wsMessage.empty() ? L"Unknown exception" : m_wsMessage.c_str();
}

std::wstring GetExceptionWideText(const std::exception& e) {
  if (const auto* wide = dynamic_cast<const wexception*>(&e)) return wide->wwhat();
  return ToWide(e.what(), CP_ACP);
}

}  // namespace VrkTbx

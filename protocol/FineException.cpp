/*
 * Builds the text of the exception once, at construction, from its code and message, so that
 * what() has only to return a stored string and cannot throw.
 */
#include "protocol/FineException.h"

// BuildText reads both the code and the message, so each constructor calls it after its members
// are set.
FineException::FineException(const std::string& sMessage) : m_nErrorCode(kOwnText), m_sMessage(sMessage) {
  BuildText();
}

FineException::FineException(int32_t nErrorCode) : m_nErrorCode(nErrorCode) { BuildText(); }

FineException::FineException(int32_t nErrorCode, const std::string& sMessage)
    : m_nErrorCode(nErrorCode), m_sMessage(sMessage) {
  BuildText();
}

// Code 12 with the message "TC2Field" gives "[TC2Field] Timeout", and without a message just
// "Timeout". The own-text code uses the message alone, even an empty one.
void FineException::BuildText() {
  if (m_nErrorCode == kOwnText) {
    m_sText = m_sMessage;
  } else if (m_sMessage.empty()) {
    m_sText = GetErrorName(m_nErrorCode);
  } else {
    m_sText = "[" + m_sMessage + "] " + GetErrorName(m_nErrorCode);
  }
}

// Returns string literals, so the pointer stays valid for the whole run.
const char* FineException::GetErrorName(int32_t nErrorCode) {
  switch (nErrorCode) {
    case 0: return "Success";
    case 2: return "Inexistent file";
    case 3: return "Error accessing a file";
    case 4: return "Parameter out of range";
    case 5: return "Not implemented yet";
    case 6: return "Inexistent key";
    case 7: return "Unable to access the device";
    case 8: return "No page left in the cache";
    case 9: return "The space is not formatted";
    case 10: return "Arithmetic overflow";
    case 11: return "Incompatible values of several parameters";
    case 12: return "Timeout";
    case 13: return "This object can only be read";
    case 14: return "The content is too large for this object";
    case 15: return "Internal error";
    default: return "???";
  }
}

#pragma once

#include "platform/mfc/CString.h"
#include "toolbox/xmlpp/xmlpp.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

// Base of the clip-metadata objects that read and write XML: owns the
// object's document and the "extra information" (XML elements that arrived
// with a clip and are not modelled, kept to be written back unchanged), and
// holds the value helpers that turn element text into values and back.
class CMXF_Tarro_XmlMetaData {
 public:
  // Carries the message it was thrown with.
  class MessageException : public std::exception {
   public:
    explicit MessageException(std::string sMessage) : m_sMessage(std::move(sMessage)) {}
    const char* what() const noexcept override { return m_sMessage.c_str(); }

   private:
    std::string m_sMessage;
  };
  // A field number outside the class's field enumeration.
  class eFieldsOutOfRangeException : public MessageException {
    using MessageException::MessageException;
  };
  // A field number that exists but cannot be asked for (eEnd).
  class eFieldsBadFieldRequestException : public MessageException {
    using MessageException::MessageException;
  };
  // The document is not the maker's clip-metadata XML.
  class BadVrkMetaDataXmlException : public MessageException {
    using MessageException::MessageException;
  };
  // The document is not a server clip table.
  class BadOvxXmlException : public MessageException {
    using MessageException::MessageException;
  };
  // A text holds a character that does not fit one byte.
  class BadAnsiStringException : public MessageException {
    using MessageException::MessageException;
  };

  CMXF_Tarro_XmlMetaData();
  CMXF_Tarro_XmlMetaData(const CMXF_Tarro_XmlMetaData&) = delete;
  CMXF_Tarro_XmlMetaData& operator=(const CMXF_Tarro_XmlMetaData&) = delete;

  // Rebuilds the object's XML in its own document and returns the root
  // element (owned by that document).
  virtual xmlpp::Element* WriteXmlNode(bool bWithExtraInformation, bool bWriteEmptyFields) = 0;
  virtual void WriteXmlString(std::string& sOut, bool bFormatted, bool bWithExtraInformation) = 0;
  virtual void AddExtraInformation(CString sText);
  virtual void AddExtraInformation(const std::string& sText);
  virtual void AddExtraInformation(const xmlpp::Element* pElement);
  virtual void AddExtraInformation(const xmlpp::NodeList& nodes);
  // The text of one field; UTF-8 when asked, else the ANSI code page.
  virtual void GetStrValueField(int nField, std::string& sOut, bool bUtf8) const = 0;

  void ClearExtraInformation();
  const std::string& GetExtraInformation() const { return *m_psExtraInformation; }
  void ResetDocument();
  xmlpp::Document* GetDocument() const { return m_pDocument.get(); }
  // Keeps the text between the first "<root>" and the last "</root>"
  // (empty when either is missing): kept text may itself hold "</root>".
  static void StripRootWrapper(std::string& sText);
  // Copies the kept nodes (elements, comments, processing instructions; no
  // text) into the target; the content of a kept "Clip" element rather than
  // the element. Throws xmlpp::Exception, leaving the target unchanged, when
  // the extra information is not well-formed.
  void InsertExtraInformation(xmlpp::Element* pTarget) const;

  // Element text is the first text or CDATA child's content; missing or
  // empty text leaves the output unchanged.
  static void GetElementUInt32(const xmlpp::Element* pElement, uint32_t& nOut);
  static void GetElementInt16(const xmlpp::Element* pElement, int16_t& nOut);
  static void GetElementUInt16(const xmlpp::Element* pElement, uint16_t& nOut);
  static void GetElementUInt8(const xmlpp::Element* pElement, uint8_t& nOut);
  static void GetElementInt64(const xmlpp::Element* pElement, int64_t& nOut);
  // Pairs of hexadecimal digits into bytes, at most nCapacity; bytes beyond
  // those written keep their value. Returns the number written.
  static size_t GetElementHexBytes(const xmlpp::Element* pElement, uint8_t* pBuffer, size_t nCapacity);
  static size_t HexTextToBytes(std::string_view sText, uint8_t* pBuffer, size_t nCapacity);
  static void GetElementAnsiText(const xmlpp::Element* pElement, CString& sOut);
  // The element's text, or null when it has no (or only empty) text.
  static const std::string* GetElementText(const xmlpp::Element* pElement);

  // atoi with a 32-bit result: out-of-range texts saturate.
  static int32_t Atoi(const char* psz);
  static std::string BytesToHex(const uint8_t* pBytes, size_t nCount);
  static std::string Utf16ToUtf8(const char16_t* pwsz);
  // UTF-16 code units stored little-endian in a byte buffer: up to the first
  // zero unit, at most nMaxUnits. Unpaired surrogates, U+FFFE, U+FFFF and
  // control characters other than tab, LF and CR become U+FFFD.
  static std::string Utf16BytesToUtf8(const uint8_t* pBytes, size_t nMaxUnits);
  static std::string Utf8ToAnsiText(const char* pszUtf8);
  static std::string AnsiToUtf8(const std::string& sAnsi);
  // The text as little-endian UTF-16 code units in the buffer, at most
  // nCapacity bytes and never half a surrogate pair, without a terminator;
  // the rest of the buffer is cleared so that no tail of an earlier, longer
  // text survives. Returns nCapacity.
  static size_t Utf8ToUtf16Buffer(const std::string& sUtf8, void* pBuffer, size_t nCapacity);
  // One byte per character (ISO 8859-1); throws BadAnsiStringException
  // "Not an ansi string" for a character above U+00FF.
  static std::string Utf8ToLatin1(const char* pszUtf8);

  template <class T>
  static std::string ToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
  static std::string ToString(const CString& value) { return value.str(); }

 protected:
  ~CMXF_Tarro_XmlMetaData();

 private:
  std::unique_ptr<std::string> m_psExtraInformation;
  std::unique_ptr<xmlpp::Document> m_pDocument;
};

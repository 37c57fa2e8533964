#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/Utf16.h"

#include <log4cxx/level.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kRootOpen[] = "<root>";
constexpr char kRootClose[] = "</root>";

const xmlpp::TextNode* FirstTextChild(const xmlpp::Element* pElement) {
  if (pElement == nullptr) return nullptr;
  for (const xmlpp::Node* child : pElement->children) {
    if (const auto* text = dynamic_cast<const xmlpp::TextNode*>(child)) return text;
  }
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A unit that clip XML (XML 1.0) cannot carry: the two non-characters at
// the end of the plane and the control characters other than tab and line ends.
bool IsUnitXmlCannotCarry(char16_t u) {
  return u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D);
}

// UTF-8 of UTF-16 units; unpaired surrogates become U+FFFD so that a cut
// buffer still converts, and so do the units clip XML cannot carry, so that a
// clip from a server's table can be written and read back.
std::string XmlSafeUtf8(std::u16string_view units) {
  std::u16string safe(units);
  for (char16_t& u : safe) {
    if (IsUnitXmlCannotCarry(u)) u = 0xFFFD;
  }
  return VrkTbx::Text::Utf16ToUtf8(safe);
}

// strtoul and atoi with a 32-bit long, as the files were written: values
// beyond the range saturate instead of wrapping.
uint32_t StrToU32(const char* psz, int nBase) {
  while (*psz == ' ' || *psz == '\t' || *psz == '\n' || *psz == '\r' || *psz == '\f' || *psz == '\v') ++psz;
  const bool bNegative = *psz == '-';
  errno = 0;
  const unsigned long long mag = std::strtoull(bNegative ? psz + 1 : psz, nullptr, nBase);
  if (errno == ERANGE || mag > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  const auto v = static_cast<uint32_t>(mag);
  return bNegative ? static_cast<uint32_t>(0u - v) : v;
}

int32_t Atoi32(const char* psz) {
  errno = 0;
  const long long v = std::strtoll(psz, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string WrapAndStrip(xmlpp::Document& doc) {
  std::string text = doc.write_to_string();
  CMXF_Tarro_XmlMetaData::StripRootWrapper(text);
  return text;
}

}  // namespace

CMXF_Tarro_XmlMetaData::CMXF_Tarro_XmlMetaData()
    : m_psExtraInformation(std::make_unique<std::string>()), m_pDocument(std::make_unique<xmlpp::Document>("1.0")) {}

CMXF_Tarro_XmlMetaData::~CMXF_Tarro_XmlMetaData() {
  m_psExtraInformation.reset();
  m_pDocument.reset();
}

void CMXF_Tarro_XmlMetaData::AddExtraInformation(CString sText) {
  // Through the virtual text form, so that an override sees it.
  AddExtraInformation(static_cast<const std::string&>(sText.str()));
}

void CMXF_Tarro_XmlMetaData::AddExtraInformation(const std::string& sText) {
  MxfMetaLog(nullptr, log4cxx::Level::getInfo(), "MXF_Tarro_XmlMetaData",
             "CMXF_Tarro_XmlMetaData::AddExtraInformation", "AddExtraInformation: Adding extra tags.");
  *m_psExtraInformation += sText;
}

void CMXF_Tarro_XmlMetaData::AddExtraInformation(const xmlpp::Element* pElement) {
  if (pElement == nullptr) return;
  xmlpp::Document doc("1.0");
  xmlpp::Element* root = doc.create_root_node("root");
  root->import_node(pElement, true);
  AddExtraInformation(WrapAndStrip(doc));
}

void CMXF_Tarro_XmlMetaData::AddExtraInformation(const xmlpp::NodeList& nodes) {
  if (nodes.empty()) return;
  xmlpp::Document doc("1.0");
  xmlpp::Element* root = doc.create_root_node("root");
  for (const xmlpp::Node* node : nodes) {
    if (node != nullptr) root->import_node(node, true);
  }
  AddExtraInformation(WrapAndStrip(doc));
}

void CMXF_Tarro_XmlMetaData::ClearExtraInformation() { m_psExtraInformation->clear(); }

void CMXF_Tarro_XmlMetaData::ResetDocument() { m_pDocument = std::make_unique<xmlpp::Document>("1.0"); }

void CMXF_Tarro_XmlMetaData::StripRootWrapper(std::string& sText) {
  const size_t a = sText.find(kRootOpen);
  // The last closing tag: kept text may itself hold "</root>" (in CDATA, say).
  const size_t b = sText.rfind(kRootClose);
  const size_t start = a + (sizeof(kRootOpen) - 1);
  if (a == std::string::npos || b == std::string::npos || b < start) {
    sText.clear();
    return;
  }
  sText = sText.substr(start, b - start);
}

void CMXF_Tarro_XmlMetaData::InsertExtraInformation(xmlpp::Element* pTarget) const {
  if (pTarget == nullptr) return;
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  parser.parse_memory(kRootOpen + *m_psExtraInformation + kRootClose);
  xmlpp::Element* root = parser->document != nullptr ? parser->document->get_root_node() : nullptr;
  if (root == nullptr) return;
  xmlpp::NodeList nodes = root->get_children();
  if (!nodes.empty()) {
    auto* first = dynamic_cast<xmlpp::Element*>(nodes.front());
    if (first != nullptr && first->name == "Clip") nodes = first->get_children();
  }
  for (const xmlpp::Node* node : nodes) {
    if (dynamic_cast<const xmlpp::TextNode*>(node) != nullptr) continue;
    pTarget->import_node(node, true);
  }
}

const std::string* CMXF_Tarro_XmlMetaData::GetElementText(const xmlpp::Element* pElement) {
  const xmlpp::TextNode* text = FirstTextChild(pElement);
  if (text == nullptr || text->name.empty()) return nullptr;
  return &text->name;
}

void CMXF_Tarro_XmlMetaData::GetElementUInt32(const xmlpp::Element* pElement, uint32_t& nOut) {
  if (const std::string* t = GetElementText(pElement)) nOut = StrToU32(t->c_str(), 0);
}

void CMXF_Tarro_XmlMetaData::GetElementInt16(const xmlpp::Element* pElement, int16_t& nOut) {
  if (const std::string* t = GetElementText(pElement)) nOut = static_cast<int16_t>(Atoi32(t->c_str()));
}

void CMXF_Tarro_XmlMetaData::GetElementUInt16(const xmlpp::Element* pElement, uint16_t& nOut) {
  if (const std::string* t = GetElementText(pElement)) nOut = static_cast<uint16_t>(Atoi32(t->c_str()));
}

void CMXF_Tarro_XmlMetaData::GetElementUInt8(const xmlpp::Element* pElement, uint8_t& nOut) {
  if (const std::string* t = GetElementText(pElement)) nOut = static_cast<uint8_t>(Atoi32(t->c_str()));
}

void CMXF_Tarro_XmlMetaData::GetElementInt64(const xmlpp::Element* pElement, int64_t& nOut) {
  if (const std::string* t = GetElementText(pElement)) nOut = static_cast<int64_t>(std::strtoll(t->c_str(), nullptr, 10));
}

size_t CMXF_Tarro_XmlMetaData::GetElementHexBytes(const xmlpp::Element* pElement, uint8_t* pBuffer,
                                                  size_t nCapacity) {
  const std::string* t = GetElementText(pElement);
  if (t == nullptr) return 0;
  return HexTextToBytes(*t, pBuffer, nCapacity);
}

size_t CMXF_Tarro_XmlMetaData::HexTextToBytes(std::string_view sText, uint8_t* pBuffer, size_t nCapacity) {
  if (pBuffer == nullptr) return 0;
  size_t written = 0;
  for (size_t pos = 0; pos < sText.size() && written < nCapacity; pos += 2) {
    // Like "%02X": the hexadecimal digits at the start of the pair.
    int value = 0;
    for (size_t k = pos; k < pos + 2 && k < sText.size(); ++k) {
      const int d = HexDigit(sText[k]);
      if (d < 0) break;
      value = value * 16 + d;
    }
    pBuffer[written++] = static_cast<uint8_t>(value);
  }
  return written;
}

void CMXF_Tarro_XmlMetaData::GetElementAnsiText(const xmlpp::Element* pElement, CString& sOut) {
  if (const std::string* t = GetElementText(pElement)) sOut = CString(Utf8ToAnsi(*t));
}

int32_t CMXF_Tarro_XmlMetaData::Atoi(const char* psz) { return psz != nullptr ? Atoi32(psz) : 0; }

std::string CMXF_Tarro_XmlMetaData::BytesToHex(const uint8_t* pBytes, size_t nCount) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  if (pBytes == nullptr) return out;
  out.reserve(nCount * 2);
  for (size_t i = 0; i < nCount; ++i) {
    out += kDigits[pBytes[i] >> 4];
    out += kDigits[pBytes[i] & 0x0F];
  }
  return out;
}

std::string CMXF_Tarro_XmlMetaData::Utf16ToUtf8(const char16_t* pwsz) {
  if (pwsz == nullptr) return std::string();
  return XmlSafeUtf8(VrkTbx::Text::UnitsUpToNul(pwsz, std::u16string_view::npos));
}

std::string CMXF_Tarro_XmlMetaData::Utf16BytesToUtf8(const uint8_t* pBytes, size_t nMaxUnits) {
  if (pBytes == nullptr) return std::string();
  std::u16string units;
  for (size_t i = 0; i < nMaxUnits; ++i) {
    const char16_t u = static_cast<char16_t>(pBytes[2 * i] | (pBytes[2 * i + 1] << 8));
    if (u == 0) break;
    units += u;
  }
  return XmlSafeUtf8(units);
}

std::string CMXF_Tarro_XmlMetaData::Utf8ToAnsiText(const char* pszUtf8) {
  if (pszUtf8 == nullptr) return std::string();
  return Utf8ToAnsi(pszUtf8);
}

// Control characters other than tab and line ends (bytes a server's table can
// hold, e.g. in a VarID) become U+FFFD, as in the UTF-16 conversions: clip XML
// (XML 1.0) cannot carry them, and the clip must survive a write.
std::string CMXF_Tarro_XmlMetaData::AnsiToUtf8(const std::string& sAnsi) {
  std::string text = ToUtf8(sAnsi, CP_ACP);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

size_t CMXF_Tarro_XmlMetaData::Utf8ToUtf16Buffer(const std::string& sUtf8, void* pBuffer, size_t nCapacity) {
  if (pBuffer == nullptr) return nCapacity;
  auto* out = static_cast<uint8_t*>(pBuffer);
  std::memset(out, 0, nCapacity);
  size_t pos = 0;
  auto put = [&](char16_t u) {
    out[pos] = static_cast<uint8_t>(u & 0xFF);
    out[pos + 1] = static_cast<uint8_t>(u >> 8);
    pos += 2;
  };
  for (char16_t u : VrkTbx::Text::Utf8ToUtf16(sUtf8, nCapacity / 2)) put(u);
  return nCapacity;
}

std::string CMXF_Tarro_XmlMetaData::Utf8ToLatin1(const char* pszUtf8) {
  std::string out;
  if (pszUtf8 == nullptr) return out;
  for (wchar_t wc : Utf8ToWide(pszUtf8)) {
    // UTF-16 code units: anything beyond Latin-1, surrogates included, is refused.
    if (static_cast<uint32_t>(wc) > 255) throw BadAnsiStringException("Not an ansi string");
    if (wc == 0) continue;
    out += static_cast<char>(static_cast<unsigned char>(wc));
  }
  return out;
}

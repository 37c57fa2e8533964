/*
 * Turns an XML text into name/value tags for a callback: default namespace declarations are cut
 * out, the document is loaded, and the children of a chosen element are walked. Initialize has to
 * succeed first, because the other two calls query the document it loads into m_pXml. Values leave
 * in the ANSI code page and become numbers only when a typed reader is called.
 */
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

#include <regex>
#include <sstream>

#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/encoder/EncoderLog.h"

namespace VrkEncoder {

namespace {

template <typename T>
T ReadValue(const std::string& text) {
  std::istringstream in(text);
  T value{};
  // A number too large for T fails here with the type's limit left in value, so T{} is returned to
  // give 0 instead. Text after a number is ignored: "25 fps" reads as 25.
  if (!(in >> value)) return T{};
  return value;
}

}  // namespace

int CXMLEncoderConfig::XmlTag::GetInt() const { return ReadValue<int>(value); }
long CXMLEncoderConfig::XmlTag::GetLong() const { return ReadValue<long>(value); }
unsigned CXMLEncoderConfig::XmlTag::GetUInt() const { return ReadValue<unsigned>(value); }
unsigned long CXMLEncoderConfig::XmlTag::GetULong() const { return ReadValue<unsigned long>(value); }
double CXMLEncoderConfig::XmlTag::GetDouble() const { return ReadValue<double>(value); }
bool CXMLEncoderConfig::XmlTag::GetFlag() const { return GetUInt() != 0; }

CXMLEncoderConfig::CXMLEncoderConfig() : m_pXml(std::make_unique<MSXMLWrapper2::CXml>()) {}
// Defined here because deleting m_pXml needs the complete CXml type, which the header only
// declares.
CXMLEncoderConfig::~CXMLEncoderConfig() = default;

std::string CXMLEncoderConfig::RemoveNamespaces(const std::string& xml) {
  // Prefixed declarations (xmlns:x="...") and single-quoted ones do not match and stay in the
  // text.
  static const std::regex kXmlns("xmlns=\"[^\"]*\"");
  return std::regex_replace(xml, kXmlns, "");
}

bool CXMLEncoderConfig::Initialize(const char* xml) {
  const std::string text = RemoveNamespaces(xml ? xml : "");
  if (!m_pXml->LoadXml(text.c_str())) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to parse XML Config !! - error: " << m_pXml->GetLastError());
    return false;
  }
  return true;
}

bool CXMLEncoderConfig::CheckXMLConfig() {
  if (const auto node = m_pXml->SelectSingleNode("//VrkEncoderCfg"); node && !node->IsNull()) return true;
  LOG4CXX_ERROR(EncoderLog(), "Tag" << "VrkEncoderCfg" << " not found in xml config !! - error: "
                                    << m_pXml->GetLastError());
  return false;
}

bool CXMLEncoderConfig::ParseXMLConfig(const char* rootName, const TagHandler& handler) {
  const std::string root = rootName ? rootName : "";
  const auto list = m_pXml->SelectNodes("//" + root + "/*");
  // An element that exists but has no child elements fails just like a missing one.
  if (!list || list->GetLength() == 0) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to parse XML Config !! - error: no tag found for config tag " << root);
    return false;
  }
  for (std::size_t i = 0; i < list->GetLength(); ++i) {
    const auto node = list->GetItem(i);
    if (!node || node->IsNull()) continue;
    XmlTag tag;
    tag.name = node->GetNodeName();
    if (tag.name == "VrkBlockWriterCfg") {
      // Keeps the whole markup, since the text content alone would lose the nested tags.
      tag.value = Utf8ToAnsi(node->GetXml());
    } else {
      tag.value = Utf8ToAnsi(node->GetTextContent());
      if (tag.name == "InitialTC") {
        const std::string sys = node->GetAttribute("TCSys");
        // The attribute becomes part of the name, so a handler must expect InitialTC TCSys="1" as
        // well as plain InitialTC.
        if (!sys.empty()) tag.name += " TCSys=\"" + sys + "\"";
      }
    }
    handler(tag);
  }
  return true;
}

}  // namespace VrkEncoder

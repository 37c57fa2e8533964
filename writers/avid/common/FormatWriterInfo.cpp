/*
 * Turns the writer's XML record into integer and string properties, user comments and numbered
 * lists, and answers lookups on them. Analyse fills the containers; the getters only read them,
 * either falling back to a default or throwing. An element's name is also its property key, which
 * ties the tables here to the names the accessors of IFormatWriterInfo pass on. Run Analyse before
 * any strict getter, because a value that was never read counts as absent. The containers have no
 * lock.
 */
#include "writers/avid/common/FormatWriterInfo.h"

#include <stdexcept>

#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// A name left out of these tables is not read from the XML, so its accessor would see the property
// as absent even when the record has it.
constexpr const char* kIntElements[] = {"VideoFiles", "AudioFiles",         "AudioTracks",     "VideoWidth",
                                        "VideoHeight", "AudioCodec",        "AudioBitsPerSample", "IsStereo",
                                        "WrittenVideoSamples", "PrerollFields"};
constexpr const char* kStringElements[] = {"TapeName", "OPAtomTapeUMID", "OPAtomMaterialUMID", "VideoFileName"};

// Does not return, so the strict getters can dereference their iterator right after the call.
[[noreturn]] void Missing(const std::string& name) {
  throw std::runtime_error("FormatWriterInfo missing element " + name);
}

// An optional sign and decimal digits, at most 4294967295; a minus negates
// modulo 2^32 and the bits are kept as a signed value.
int32_t StrictInt32(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) throw std::runtime_error("bad lexical cast: source type value could not be interpreted as target");
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') throw std::runtime_error("bad lexical cast: source type value could not be interpreted as target");
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested at each digit, so value is below 2^32 before every multiplication and cannot overflow
    // 64 bits however long the text is.
    if (value > 0xFFFFFFFFull) throw std::runtime_error("bad lexical cast: source type value could not be interpreted as target");
  }
  uint32_t bits = static_cast<uint32_t>(value);
  // Unsigned arithmetic wraps: "-1" becomes 0xFFFFFFFF and returns -1, and "4294967295" has the
  // same bits, so it returns -1 as well.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

template <typename T>
T At(const std::vector<T>& items, unsigned index, const T& def) {
  return index < items.size() ? items[index] : def;
}

template <typename T>
T At(const std::vector<T>& items, unsigned index) {
  return items.at(index);
}

// Folds a null pointer and a node that reports IsNull into nullptr, so callers need only test the
// pointer. The leading // finds FormatWriterInfo at any depth of the document.
MSXMLWrapper2::CXmlNodePtr Element(MSXMLWrapper2::CXml& document, const std::string& name) {
  auto node = document.SelectSingleNode("//FormatWriterInfo/" + name);
  return node && !node->IsNull() ? std::move(node) : nullptr;
}

// Appends the values numbered 1, 2 and so on until a number is missing: with 1, 2 and 4 present it
// takes two and stops at 3. With out empty at the start, element 1 lands at index 0. An element
// that exists always takes a slot, so positions stay in step with the numbers.
void ReadNumbered(MSXMLWrapper2::CXml& document, const char* pattern, std::vector<std::string>& out) {
  for (unsigned n = 1;; ++n) {
    const auto node = Element(document, pattern + std::to_string(n));
    if (!node) return;
    out.push_back(node->GetText(""));
  }
}

}  // namespace

std::string FormatWriterInfoContainer::GetOPAtomAudioUMID(unsigned i, const std::string& def) const {
  return At(m_audioUmids, i, def);
}
std::string FormatWriterInfoContainer::GetOPAtomAudioUMID(unsigned i) const { return At(m_audioUmids, i); }
std::string FormatWriterInfoContainer::GetOPAtomVideoUMID(unsigned i, const std::string& def) const {
  return At(m_videoUmids, i, def);
}
std::string FormatWriterInfoContainer::GetOPAtomVideoUMID(unsigned i) const { return At(m_videoUmids, i); }
std::string FormatWriterInfoContainer::GetOPAtomVideoFileName(unsigned i, const std::string& def) const {
  return At(m_videoFileNames, i, def);
}
std::string FormatWriterInfoContainer::GetOPAtomVideoFileName(unsigned i) const { return At(m_videoFileNames, i); }
std::string FormatWriterInfoContainer::GetOPAtomAudioFileName(unsigned i, const std::string& def) const {
  return At(m_audioFileNames, i, def);
}
std::string FormatWriterInfoContainer::GetOPAtomAudioFileName(unsigned i) const { return At(m_audioFileNames, i); }
int64_t FormatWriterInfoContainer::GetOPAtomVideoOffsetToFrameIndexes(unsigned i, int64_t def) const {
  return At(m_videoOffsetsToFrameIndexes, i, def);
}
int64_t FormatWriterInfoContainer::GetOPAtomVideoOffsetToFrameIndexes(unsigned i) const {
  return At(m_videoOffsetsToFrameIndexes, i);
}

std::string FormatWriterInfoContainer::GetStringProperty(const std::string& name, const std::string& def) const {
  const auto it = m_stringProperties.find(name);
  return it != m_stringProperties.end() ? it->second : def;
}

std::string FormatWriterInfoContainer::GetStringProperty(const std::string& name) const {
  const auto it = m_stringProperties.find(name);
  if (it == m_stringProperties.end()) Missing(name);
  return it->second;
}

int FormatWriterInfoContainer::GetIntProperty(const std::string& name, int def) const {
  const auto it = m_intProperties.find(name);
  return it != m_intProperties.end() ? it->second : def;
}

int FormatWriterInfoContainer::GetIntProperty(const std::string& name) const {
  const auto it = m_intProperties.find(name);
  if (it == m_intProperties.end()) Missing(name);
  return it->second;
}

void XmlFormatWriterInfo::Analyse(const std::string& xml) {
  if (xml.empty()) return;
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(xml.c_str())) throw std::runtime_error("FormatWriterInfo :: Can't parse xml");
  for (const char* name : kIntElements)
    if (const auto node = Element(document, name)) m_intProperties[name] = StrictInt32(node->GetText("0"));
  for (const char* name : kStringElements)
    if (const auto node = Element(document, name)) m_stringProperties[name] = node->GetText("");

  // Emptied before the list is looked for, so a record without UserCommentsList ends with no
  // comments.
  m_userComments.comments.clear();
  if (const auto list = Element(document, "UserCommentsList")) {
    const auto children = list->GetChildNodes();
    for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
      const auto child = children->GetItem(i);
      // The attributes are widened from UTF-8 for the comment store. The temporary strings live
      // until the call ends, so their c_str() pointers stay valid for it.
      AddUserComment(Utf8ToWide(child->GetAttribute("name")).c_str(), m_userComments,
                     Utf8ToWide(child->GetAttribute("value")).c_str());
    }
  }

  ReadNumbered(document, "OPAtomVideoUMID", m_videoUmids);
  ReadNumbered(document, "OPAtomVideoFileName", m_videoFileNames);
  ReadNumbered(document, "OPAtomAudioUMID", m_audioUmids);
  ReadNumbered(document, "OPAtomAudioFileName", m_audioFileNames);
  m_videoOffsetsToFrameIndexes.clear();
  // The same stop at the first gap as in ReadNumbered, written out here because the values are
  // integers rather than text.
  for (unsigned n = 1;; ++n) {
    const auto node = Element(document, "OPAtomVideoOffsetToFrameIndexes" + std::to_string(n));
    if (!node) break;
    m_videoOffsetsToFrameIndexes.push_back(node->GetIntValue(0));
  }
}

void FcpXmlFormatWriterInfo::Analyse(const std::string& xml) {
  XmlFormatWriterInfo::Analyse(xml);
  // Set after the base has read the record, so it replaces any PrerollFields element of the XML.
  // An empty text gets it too, as the base then simply returns. GetPrerollFields afterwards gives
  // 0 whatever default is passed.
  m_intProperties["PrerollFields"] = 0;
}

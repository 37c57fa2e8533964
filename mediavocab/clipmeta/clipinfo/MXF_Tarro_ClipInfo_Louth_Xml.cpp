// The clip element of the clip-metadata XML: writing, and the "Other_Clip_Infos"
// values taken from kept extra information.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/level.h>

#include <sstream>

namespace {

// Builds a clip record's XML in the record's own document and takes two values back out of extra
// information. WriteXmlNode resets that document, writes the fields and, if asked, adds the kept
// extra nodes and then the asset GUID; WriteXmlString copies the result into a separate document
// to turn it into text. In the other direction, both AddExtraInformation overloads pass their
// nodes through ReadOtherClipInfos before the base class receives them.
std::string AddressText(const void* p) {
  std::ostringstream out;
  out << std::hex << reinterpret_cast<std::uintptr_t>(p);
  return out.str();
}

xmlpp::Element* FirstChildElement(xmlpp::Node* pParent, const std::string& sName) {
  for (xmlpp::Node* n : pParent->get_children(sName)) {
    if (auto* e = dynamic_cast<xmlpp::Element*>(n)) return e;
  }
  return nullptr;
}

}  // namespace

// The returned element lives in the record's document, which the next call resets. A caller that
// needs it longer has to import a copy, as WriteXmlDocument does.
xmlpp::Element* CMXF_Tarro_ClipInfo_Louth::WriteXmlNode(bool bWithExtraInformation, bool bWriteEmptyFields) {
  MxfMetaLog(nullptr, log4cxx::Level::getInfo(), "MXF_Tarro_ClipInfo_Louth", "CMXF_Tarro_ClipInfo_Louth::WriteXmlNode",
             "WriteXmlNode: Creating ClipInfoLouth XML " + AddressText(this));
  ResetDocument();
  xmlpp::Element* clip = GetDocument()->create_root_node("Clip");
  // The id is kept in the ANSI code page like the other narrow fields; the
  // document is UTF-8 (its Ovx_UmID element is converted the same way).
  clip->set_attribute("UmID", AnsiToUtf8(m_szUmId.str()));
  xmlpp::Element* infos = clip->add_child("Tarro_Clip_Infos");
  for (int field = eOvx_UmID; field < eEnd; ++field) {
    std::string value;
    GetStrValueField(field, value, true);
    // Clip name and keywords are written even when empty. For a keyword this matters on reading,
    // where an empty Ovx_Keyword_ element clears the slot and a missing one leaves it alone. The
    // test relies on these fields being contiguous in the enum.
    const bool bAlways = field >= eOvx_ClipName && field <= eOvx_Keyword_5;
    if (value.empty() && !bWriteEmptyFields && !bAlways) continue;
    infos->add_child(GetXmlTagName(field))->add_child_text(value);
  }
  if (bWithExtraInformation) {
    // Extra XML held as text takes the place of the nodes collected so far; clearing first keeps
    // them from being written in addition to it.
    if (!m_szExtraXml.IsEmpty()) {
      ClearExtraInformation();
      AddExtraInformation(m_szExtraXml);
    }
    InsertExtraInformation(clip);
    // Has to follow the insertion, so that an Other_Clip_Infos element brought in by the extra
    // information is reused instead of a second one being created.
    WriteAssetGuid(clip);
  }
  MxfMetaLog(nullptr, log4cxx::Level::getInfo(), "MXF_Tarro_ClipInfo_Louth", "CMXF_Tarro_ClipInfo_Louth::WriteXmlNode",
             "WriteXmlNode: Creating ClipInfoLouth XML done " + AddressText(this));
  return clip;
}

void CMXF_Tarro_ClipInfo_Louth::WriteXmlString(std::string& sOut, bool bFormatted, bool bWithExtraInformation) {
  xmlpp::Element* clip = WriteXmlNode(bWithExtraInformation, false);
  xmlpp::Document doc("1.0");
  // Importing into a fresh document keeps the output to this clip and leaves the record's own
  // document as WriteXmlNode built it. Empty optional fields are not written on this path.
  doc.create_root_node_by_import(clip, true);
  sOut = bFormatted ? doc.write_to_string_formatted() : doc.write_to_string();
}

void CMXF_Tarro_ClipInfo_Louth::WriteAssetGuid(xmlpp::Element* pClip) const {
  if (m_szAssetGuid.IsEmpty() || pClip == nullptr) return;
  xmlpp::Element* guid = nullptr;
  for (xmlpp::Node* n : pClip->find("Other_Clip_Infos/AssetGUID")) {
    if ((guid = dynamic_cast<xmlpp::Element*>(n)) != nullptr) break;
  }
  if (guid == nullptr) {
    // Creates just the missing levels: an existing Other_Clip_Infos element is extended, and a new
    // one is added only if the clip has none.
    xmlpp::Element* other = FirstChildElement(pClip, "Other_Clip_Infos");
    if (other == nullptr) other = pClip->add_child("Other_Clip_Infos");
    guid = other->add_child("AssetGUID");
  }
  if (guid->has_child_text()) guid->get_child_text()->name = m_szAssetGuid.str();
  else guid->add_child_text(m_szAssetGuid.str());
}

// Picks the asset GUID and the long clip name out of an Other_Clip_Infos node; other nodes and
// null are ignored. A value that is missing or has no text leaves the member as it was.
void CMXF_Tarro_ClipInfo_Louth::ReadOtherClipInfos(const xmlpp::Node* pNode) {
  if (pNode == nullptr || pNode->name != "Other_Clip_Infos") return;
  auto* node = const_cast<xmlpp::Node*>(pNode);  // find() is not const; nothing is changed
  auto firstText = [&](const char* path) -> const std::string* {
    const xmlpp::NodeList found = node->find(path);
    if (found.empty()) return nullptr;
    return GetElementText(dynamic_cast<const xmlpp::Element*>(found.front()));
  };
  if (const std::string* guid = firstText("./AssetGUID")) m_szAssetGuid = *guid;
  // Replaces the name read from Ovx_ClipName, because LoadXml adds the extra information after the
  // clip's own fields.
  if (const std::string* name = firstText("./LongClipName")) m_szClipName = *name;
}

void CMXF_Tarro_ClipInfo_Louth::AddExtraInformation(const xmlpp::Element* pElement) {
  ReadOtherClipInfos(pElement);
  CMXF_Tarro_XmlMetaData::AddExtraInformation(pElement);
}

void CMXF_Tarro_ClipInfo_Louth::AddExtraInformation(const xmlpp::NodeList& nodes) {
  for (const xmlpp::Node* node : nodes) ReadOtherClipInfos(node);
  CMXF_Tarro_XmlMetaData::AddExtraInformation(nodes);
}

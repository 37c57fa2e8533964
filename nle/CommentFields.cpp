/*
 * Turns a configured map of columns to XPaths into a "comments" node filled from clip metadata,
 * and derives a base name from a record's first video file. The map is parsed before the target
 * node is touched, so a result of -1 leaves the root unchanged.
 */
#include "nle/CommentFields.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "nle/ClipRecord.h"

namespace nle_export {

int MapFieldsToComments(MSXMLWrapper2::CXml& metadata, const std::string& fieldsToMap,
                        const MSXMLWrapper2::CXmlNode& root) {
  if (fieldsToMap.empty()) return 0;
  MSXMLWrapper2::CXml fields;
  if (!fields.LoadXml(fieldsToMap.c_str())) return -1;
  const auto top = fields.GetRootNode();
  if (!top || top->IsNull()) return -1;
  std::map<std::string, std::string> paths;
  const auto children = top->GetChildNodes();
  for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
    const auto child = children->GetItem(i);
    if (!child || child->GetNodeName() != "FieldToMap") continue;
    std::string name = child->GetAttribute("name");
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Names are lowered so that "MasterComment1" still matches the column list below; emplace
    // keeps the first of two entries with the same name.
    paths.emplace(name, child->GetTextContent());
  }
  // The node is added even when no column ends up with text.
  const auto comments = root.AddChild("comments");
  for (const char* column :
       {"mastercomment1", "mastercomment2", "mastercomment3", "mastercomment4", "clipcommenta", "clipcommentb"}) {
    const auto it = paths.find(column);
    if (it == paths.end() || it->second.empty()) continue;
    MSXMLWrapper2::CXmlNodePtr found;
    try {
      found = metadata.SelectSingleNode(it->second);
    } catch (const std::exception&) {
      continue;  // an XPath that does not compile maps nothing
    }
    if (!found || found->IsNull()) continue;
    const std::string text = found->GetTextContent();
    if (!text.empty()) comments->AddChild(column)->SetText(text.c_str());
  }
  return 0;
}

std::string GetMediaFileBaseName(const _sNLEInfos& record) {
  const std::string path = record.videoFileNames.empty() ? std::string() : record.videoFileNames.front();
  const std::size_t sep = path.find_last_of("\\/");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // "D:\media\clip01.mxf" gives "clip01". A name of four characters or fewer stays whole, so
  // ".mxf" does not become empty.
  if (name.size() > 4) name.resize(name.size() - 4);
  return name;
}

}  // namespace nle_export

/*
 * Builds a formatted XML text from name and value pairs, and answers with an empty string when the
 * document or its root cannot be made or the writing throws a standard exception.
 */
#include "vrktranscoder/encoder/writers/WriterInfo.h"

#include "toolbox/xmlpp/xmlwrapper.h"

namespace VrkEncoder {

std::string FormatWriterInfoXml(const std::vector<std::pair<std::string, std::string>>& items) {
  MSXMLWrapper2::CXml xml;
  if (!xml.CreateDocument()) return {};
  auto root = xml.CreateRootNode("FormatWriterInfo");
  if (!root) return {};
  for (const auto& [name, value] : items)
    if (auto child = root->AddChild(name)) child->SetText(value.c_str());
  try {
    return xml.parser->document ? xml.parser->document->write_to_string_formatted() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace VrkEncoder

// The effects' XML wrapper on any text: parse, select, read every value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/effects/fxxml/MsXmlWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(text.c_str())) return 0;
  MSXMLWrapper::CXmlNodeListPtr nodes = xml.SelectNodes("//*");
  // The list was taken before the loop, so x children added below do not lengthen it; the cap
  // bounds the work on large inputs.
  for (int i = 0; i < nodes->GetLength() && i < 64; ++i) {
    MSXMLWrapper::CXmlNodePtr node = nodes->GetItem(i);
    node->GetIntValue(1);
    node->GetDoubleValue(0.5);
    node->GetBoolValue(true);
    node->GetAttributeUInt("color", 3);
    node->GetChild("x", true);
  }
  xml.GetXml();
  // Formats and reparses a tree that already holds the written defaults.
  xml.FormatDocument();
  return 0;
}

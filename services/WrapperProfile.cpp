#include "services/WrapperProfile.h"

#include "services/ParsingError.h"
#include "services/RequestText.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace jobsv2 {

namespace {

constexpr const char* kProfileField = "Dests/DestFile/FileWrapperProfile";

std::string LocalName(const std::string& name) {
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The root element of a parsed text, or null when the text is not XML.
xmlpp::Element* ParseRoot(xmlpp::DomParser& parser, const std::string& text) {
  if (!parser.parse_buffer(text.data(), text.size()) || parser.document == nullptr) return nullptr;
  return parser.document->get_root_node();
}

std::vector<xmlpp::Node*> ChildrenNamed(const xmlpp::Element& parent, const std::string& name) {
  std::vector<xmlpp::Node*> found;
  const std::string local = LocalName(name);
  for (xmlpp::Node* child : parent.children) {
    if (dynamic_cast<xmlpp::Element*>(child) && LocalName(child->name) == local) found.push_back(child);
  }
  return found;
}

// Appends a deep copy of an element of another document, declaring on the
// copy the namespaces its names rely on that the target does not bind alike.
void AppendCopy(xmlpp::Element& parent, const xmlpp::Element& element) {
  auto* copy = dynamic_cast<xmlpp::Element*>(parent.import_node(&element, true));
  if (copy == nullptr) return;
  for (const auto& [prefix, uri] : element.get_namespaces()) {
    if (copy->lookup_namespace_uri(prefix) != uri) copy->namespaces[prefix] = uri;
  }
}

}  // namespace

WrapperSettings ParseFileWrapperProfile(const std::string& profile) {
  WrapperSettings settings;
  const std::string text = StripXmlNamespaces(profile);
  MSXMLWrapper2::CXml xml;
  auto root = xml.LoadXml(text.c_str()) ? xml.GetRootNode() : nullptr;
  if (!root || root->IsNull())
    throw ParsingError(30005, kProfileField, "Invalid wrapper information in the soap request");
  if (auto wrapper = xml.SelectSingleNode("//VrkWrapper"); !wrapper || wrapper->IsNull()) {
    throw ParsingError(30005, kProfileField, "Invalid VrkWrapper information in the soap request");
  } else {
    const std::string type = wrapper->GetAttribute("type", "");
    if (type.empty()) throw ParsingError(30005, kProfileField, "Invalid wrapper xsi:type in the soap request");
    settings.wrapperType = WrapperTypeFromName(type);
  }

  auto item = [&xml](const char* name) -> MSXMLWrapper2::CXmlNodePtr {
    auto node = xml.SelectSingleNode(std::string("//VrkWrapper/VrkWrapperCfg/") + name);
    return node && !node->IsNull() ? std::move(node) : nullptr;
  };
  if (auto node = item("ChannelsOut")) {
    if (std::string t = node->GetText(""); !t.empty()) settings.channelsOut = t;
  }
  if (auto node = item("AudioBits")) {
    if (int bits = node->GetIntValue(-1); bits != -1) settings.audioBits.Set(bits == 24 ? 24 : 16);
  }
  if (auto node = item("MaxAudiosOut")) {
    // 255 (and so -1, a text that is no number) means "not given".
    if (auto count = static_cast<uint8_t>(node->GetIntValue(-1)); count != 255) settings.maxAudiosOut.Set(count);
  }
  if (int v = ReadTriState(item("Stereo")); v != -1) settings.stereo = v != 0;
  if (int v = ReadTriState(item("AsyncWriter")); v != -1) settings.asyncWrite.Set(v != 0, true);
  // Only the reference movie writer can put every track into one file.
  if (int v = ReadTriState(item("SingleAudioFile")); v != -1 && settings.wrapperType == 6)
    settings.singleAudioFile.Set(v != 0, true);
  if (int v = ReadTriState(item("BroadcastWaveHeaders")); v != -1) settings.broadcastWaveHeaders = v != 0;
  if (auto node = item("AudioEndianness")) settings.bigEndianAudio = node->GetText("") == "big";
  if (auto node = item("AvidMetadataTape")) {
    if (std::string t = node->GetText(""); !t.empty()) settings.avidMetadataTape = t;
  }
  if (auto node = item("AvidProjectName")) {
    if (std::string t = node->GetText(""); !t.empty()) settings.avidProjectName = t;
  }
  if (auto node = item("ClosedCaptionPolicy")) {
    const std::string t = node->GetText("");
    settings.closedCaptionPolicy = t == "Skip" ? 1 : t == "Keep" ? 0 : 2;
  }
  if (auto node = item("WriterType")) {
    const std::string t = node->GetText("");
    settings.writerType = t == "Auto" || t == "Vrk" ? 1 : 0;
  }
  if (settings.wrapperType == -1) settings.channelsOut.clear();
  if (auto node = xml.SelectSingleNode("//VrkWrapper/Extension"); node && !node->IsNull())
    settings.extension = node->GetText("");
  return settings;
}

void MergeOtherClipInfoChildren(std::string& target, const std::string& source) {
  if (target.empty()) target = kDefaultOtherClipInfos;
  xmlpp::DomParser targetParser;
  xmlpp::Element* targetRoot = ParseRoot(targetParser, target);
  if (targetRoot == nullptr)
    throw ParsingError("Other clip infos are not well-formed XML: " + targetParser.error);
  xmlpp::DomParser sourceParser;
  if (xmlpp::Element* sourceRoot = source.empty() ? nullptr : ParseRoot(sourceParser, source)) {
    for (const xmlpp::Node* child : sourceRoot->children) {
      if (!dynamic_cast<const xmlpp::Element*>(child)) continue;
      if (auto same = ChildrenNamed(*targetRoot, child->name); !same.empty()) targetRoot->remove_child(same.front());
      AppendCopy(*targetRoot, *static_cast<const xmlpp::Element*>(child));
    }
  }
  target = targetParser.document->write_to_string();
}

void MergeOtherClipInfoElement(std::string& target, const std::string& source) {
  if (target.empty()) target = kDefaultOtherClipInfos;
  if (source.empty()) return;
  xmlpp::DomParser targetParser, sourceParser;
  xmlpp::Element* targetRoot = ParseRoot(targetParser, target);
  xmlpp::Element* sourceRoot = ParseRoot(sourceParser, source);
  if (targetRoot == nullptr || sourceRoot == nullptr) return;
  const auto same = ChildrenNamed(*targetRoot, sourceRoot->name);
  for (xmlpp::Node* old : same) {
    targetRoot->remove_child(old);
    AppendCopy(*targetRoot, *sourceRoot);
  }
  if (same.empty()) AppendCopy(*targetRoot, *sourceRoot);
  target = targetParser.document->write_to_string();
}

}  // namespace jobsv2

/*
 * Turns the wrapper profile XML of a request into WrapperSettings and merges pieces of clip info
 * XML into one document. A profile text is first looked up in a cache shared by the whole process.
 * On a miss its namespaces are stripped, the tree is walked once to collect the nodes of interest,
 * and the settings are read from those nodes, with the result or the ParsingError kept for the
 * next request. The two merge functions don't use the cache: they parse target and source, replace
 * children of the target by local name and write the target back as text.
 */
#include "services/WrapperProfile.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/ParsingError.h"
#include "services/RequestText.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace jobsv2 {

namespace {

constexpr const char* kProfileField = "Dests/DestFile/FileWrapperProfile";

// Cuts at the first colon, so "ns:Clip" gives "Clip" and a name without a prefix comes back whole.
std::string LocalName(const std::string& name) {
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The root element of a parsed text, or null when the text is not XML.
xmlpp::Element* ParseRoot(xmlpp::DomParser& parser, const std::string& text) {
  // The parser owns the document, so the returned root is valid only while the caller keeps the
  // parser alive.
  if (!parser.parse_buffer(text.data(), text.size()) || parser.document == nullptr) return nullptr;
  return parser.document->get_root_node();
}

// Prefixes are ignored on both sides: "a:Clip" finds "b:Clip". The result is a separate list, so a
// caller may remove children from the parent while going through it.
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

namespace {

// The items of VrkWrapperCfg the settings read, in the order they are read.
enum Item { kChannelsOut, kAudioBits, kMaxAudiosOut, kStereo, kAsyncWriter, kSingleAudioFile,
            kBroadcastWaveHeaders, kAudioEndianness, kAvidMetadataTape, kAvidProjectName,
            kClosedCaptionPolicy, kWriterType, kItemCount };
// Indexed by Item, so both lists must keep the same order: a swap here would make one setting read
// the element of another.
constexpr const char* kItemNames[kItemCount] = {
    "ChannelsOut", "AudioBits", "MaxAudiosOut", "Stereo", "AsyncWriter", "SingleAudioFile",
    "BroadcastWaveHeaders", "AudioEndianness", "AvidMetadataTape", "AvidProjectName",
    "ClosedCaptionPolicy", "WriterType"};

// What "//VrkWrapper", "//VrkWrapper/VrkWrapperCfg/<item>" and
// "//VrkWrapper/Extension" select, found in one walk: each is taken from the
// first VrkWrapper in document order that has one, within it from the first
// VrkWrapperCfg child holding one, and there the first child of the name.
struct ProfileNodes {
  // These point into the parsed document and must not outlive it. Null means nothing was found.
  xmlpp::Element* wrapper = nullptr;
  xmlpp::Element* items[kItemCount] = {};
  xmlpp::Element* extension = nullptr;
};

xmlpp::Element* AsElement(xmlpp::Node* node) {
  return node->kind() == xmlpp::detail::NodeKind::element ? static_cast<xmlpp::Element*>(node) : nullptr;
}

// Called for wrappers in document order and fills only empty slots, so a later wrapper adds what
// earlier ones lacked. If the first has AudioBits 24 and the second AudioBits 16 and Stereo, the
// result is 24 with the second's Stereo.
void TakeWrapper(ProfileNodes& found, xmlpp::Element& wrapper) {
  if (found.wrapper == nullptr) found.wrapper = &wrapper;
  for (xmlpp::Node* child : wrapper.children) {
    xmlpp::Element* element = AsElement(child);
    if (element == nullptr) continue;
    if (element->name == "Extension") {
      if (found.extension == nullptr) found.extension = element;
    } else if (element->name == "VrkWrapperCfg") {
      for (xmlpp::Node* grandchild : element->children) {
        xmlpp::Element* item = AsElement(grandchild);
        if (item == nullptr) continue;
        for (int i = 0; i < kItemCount; ++i) {
          if (found.items[i] == nullptr && item->name == kItemNames[i]) {
            found.items[i] = item;
            break;
          }
        }
      }
    }
  }
}

ProfileNodes FindProfileNodes(xmlpp::Element& root) {
  ProfileNodes found;
  // Document order without recursion: a stack of (element, next child index).
  std::vector<std::pair<xmlpp::Element*, size_t>> stack;
  // The loop below tests children only, so the root needs its own check.
  if (root.name == "VrkWrapper") TakeWrapper(found, root);
  stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    auto& [element, next] = stack.back();
    if (next == element->children.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, because emplace_back may reallocate the stack and
    // leave element and next dangling.
    xmlpp::Element* child = AsElement(element->children[next++]);
    if (child == nullptr) continue;
    // Taken on the way in, before its own children are visited, which gives document order. The
    // walk still descends into it, so nested wrappers are found too.
    if (child->name == "VrkWrapper") TakeWrapper(found, *child);
    stack.emplace_back(child, 0);
  }
  return found;
}

MSXMLWrapper2::CXmlNodePtr Handle(xmlpp::Element* element) {
  return element == nullptr ? nullptr : std::make_unique<MSXMLWrapper2::CXmlNode>(element);
}

WrapperSettings ReadFileWrapperProfile(const std::string& profile) {
  WrapperSettings settings;
  // The walk compares plain names and the type is read as "type", so prefixes have to go before
  // parsing.
  const std::string text = StripXmlNamespaces(profile);
  MSXMLWrapper2::CXml xml;
  auto root = xml.LoadXml(text.c_str()) ? xml.GetRootNode() : nullptr;
  if (!root || root->IsNull())
    throw ParsingError(XStatus_MissingRequestElement, kProfileField, "Invalid wrapper information in the soap request");
  const ProfileNodes nodes = FindProfileNodes(*static_cast<xmlpp::Element*>(root->node));
  if (nodes.wrapper == nullptr)
    throw ParsingError(XStatus_MissingRequestElement, kProfileField,
                       "Invalid VrkWrapper information in the soap request");
  const std::string type = MSXMLWrapper2::CXmlNode(nodes.wrapper).GetAttribute("type", "");
  if (type.empty())
    throw ParsingError(XStatus_MissingRequestElement, kProfileField, "Invalid wrapper xsi:type in the soap request");
  // Settled before the items are read, since SingleAudioFile and the final clearing of channelsOut
  // depend on it.
  settings.wrapperType = WrapperTypeFromName(type);

  auto item = [&nodes](Item which) { return Handle(nodes.items[which]); };
  if (auto node = item(kChannelsOut)) {
    if (std::string t = node->GetText(""); !t.empty()) settings.channelsOut = t;
  }
  if (auto node = item(kAudioBits)) {
    // Any number other than 24 becomes 16, so 20 and 32 both give 16. The fallback -1 leaves the
    // setting untouched.
    if (int bits = node->GetIntValue(-1); bits != -1) settings.audioBits.Set(bits == 24 ? 24 : 16);
  }
  if (auto node = item(kMaxAudiosOut)) {
    // 255 (and so -1, a text that is no number) means "not given".
    if (auto count = static_cast<uint8_t>(node->GetIntValue(-1)); count != 255) settings.maxAudiosOut.Set(count);
  }
  // For the tri-state items -1 keeps the default, 0 is false and any other value is true.
  if (int v = ReadTriState(item(kStereo)); v != -1) settings.stereo = v != 0;
  if (int v = ReadTriState(item(kAsyncWriter)); v != -1) settings.asyncWrite.Set(v != 0, true);
  // Only the reference movie writer can put every track into one file.
  if (int v = ReadTriState(item(kSingleAudioFile));
      v != -1 && settings.wrapperType == qvn::media::WrapperType::kQuickTimeReference)
    settings.singleAudioFile.Set(v != 0, true);
  if (int v = ReadTriState(item(kBroadcastWaveHeaders)); v != -1) settings.broadcastWaveHeaders = v != 0;
  // An element with any text but exactly "big" sets false; only a missing element keeps the
  // default.
  if (auto node = item(kAudioEndianness)) settings.bigEndianAudio = node->GetText("") == "big";
  if (auto node = item(kAvidMetadataTape)) {
    if (std::string t = node->GetText(""); !t.empty()) settings.avidMetadataTape = t;
  }
  if (auto node = item(kAvidProjectName)) {
    if (std::string t = node->GetText(""); !t.empty()) settings.avidProjectName = t;
  }
  if (auto node = item(kClosedCaptionPolicy)) {
    const std::string t = node->GetText("");
    // Any other text, an empty one included, gives 2; a missing element keeps the default.
    settings.closedCaptionPolicy = t == "Skip" ? 1 : t == "Keep" ? 0 : 2;
  }
  if (auto node = item(kWriterType)) {
    const std::string t = node->GetText("");
    settings.writerType = t == "Auto" || t == "Vrk" ? 1 : 0;
  }
  // Must follow the ChannelsOut read above, as it discards what the profile gave there.
  if (settings.wrapperType == qvn::media::WrapperType::kNone) settings.channelsOut.clear();
  if (nodes.extension != nullptr) settings.extension = MSXMLWrapper2::CXmlNode(nodes.extension).GetText("");
  return settings;
}

// Requests of one client carry the same few profiles: their readings (or
// refusals) are kept by exact text. Bounded; emptied when full.
class ProfileCache {
 public:
  using Reading = std::variant<std::shared_ptr<const WrapperSettings>, ParsingError>;
  static constexpr size_t kMaxEntries = 64;
  // Longer texts are parsed anew each time. With the entry limit this holds the keys to 64 * 64
  // KiB = 4 MiB.
  static constexpr size_t kMaxTextSize = 64 * 1024;

  std::optional<Reading> Find(const std::string& text) {
    std::lock_guard lock(m_mutex);
    const auto found = m_readings.find(text);
    if (found == m_readings.end()) return std::nullopt;
    // Copied out under the lock, since another thread may empty the map right after. The shared
    // pointer keeps the settings alive even then.
    return found->second;
  }
  void Keep(const std::string& text, const Reading& reading) {
    if (text.size() > kMaxTextSize) return;
    std::lock_guard lock(m_mutex);
    if (m_readings.size() >= kMaxEntries) m_readings.clear();
    m_readings.insert_or_assign(text, reading);
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<std::string, Reading> m_readings;
};

ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

}  // namespace

// Callers with the same text can share one settings object, hence the const.
std::shared_ptr<const WrapperSettings> ParseFileWrapperProfile(const std::string& profile) {
  if (auto kept = Cache().Find(profile)) {
    if (auto* error = std::get_if<ParsingError>(&*kept)) throw *error;
    return std::get<std::shared_ptr<const WrapperSettings>>(std::move(*kept));
  }
  try {
    // Parsing runs outside the cache lock, so two threads may read the same new text at once; the
    // later Keep just replaces the earlier entry.
    auto settings = std::make_shared<const WrapperSettings>(ReadFileWrapperProfile(profile));
    Cache().Keep(profile, settings);
    return settings;
  } catch (const ParsingError& error) {
    // Only a ParsingError is remembered. Other exceptions pass through uncached, so the next
    // request with that text tries again.
    Cache().Keep(profile, error);
    throw;
  }
}

// A target that is not XML throws, while an empty or unreadable source adds nothing. Target
// children B, A merged with source children B, C give A, then the source's B and C.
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
      // Looked up afresh for each source child, so copies appended earlier in this loop can match
      // as well.
      if (auto same = ChildrenNamed(*targetRoot, child->name); !same.empty()) targetRoot->remove_child(same.front());
      AppendCopy(*targetRoot, *static_cast<const xmlpp::Element*>(child));
    }
  }
  target = targetParser.document->write_to_string();
}

// Here the source root itself becomes a child of the target root, where the function above merges
// the root's children. If either text fails to parse, it returns without merging or throwing.
void MergeOtherClipInfoElement(std::string& target, const std::string& source) {
  if (target.empty()) target = kDefaultOtherClipInfos;
  // Checked after the default is set, so an empty target is filled even when there is nothing to
  // merge.
  if (source.empty()) return;
  xmlpp::DomParser targetParser, sourceParser;
  xmlpp::Element* targetRoot = ParseRoot(targetParser, target);
  xmlpp::Element* sourceRoot = ParseRoot(sourceParser, source);
  if (targetRoot == nullptr || sourceRoot == nullptr) return;
  // Collected before the loop, so the copies appended there are not visited and removed in turn.
  const auto same = ChildrenNamed(*targetRoot, sourceRoot->name);
  for (xmlpp::Node* old : same) {
    targetRoot->remove_child(old);
    AppendCopy(*targetRoot, *sourceRoot);
  }
  if (same.empty()) AppendCopy(*targetRoot, *sourceRoot);
  target = targetParser.document->write_to_string();
}

}  // namespace jobsv2

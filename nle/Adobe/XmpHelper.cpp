#include "nle/Adobe/XmpHelper.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <log4cxx/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>
#include <stdexcept>

#include "edl/vrk_namespaces.h"
#include "jobs/edl/nle/NleTimeline.h"
#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"
#include "jobs/metadata/clipinfo/VrkXmlSerializer.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrknles.adobe");
  return logger;
}

constexpr const char* kDynamicMedia = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
constexpr const char* kOtherInfos = "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/";
constexpr std::string_view kRoot = "//Vrk_Metadatas/";
// The toolkit's canonical-format serialisation bit.
constexpr uint32_t kUseCanonicalFormat = 0x80;

struct FieldRow {
  const char* property;
  const char* xpath;
};

// The clip metadata fields of the packet, in packet order.
constexpr FieldRow kFieldMap[] = {
    {"Device_Src", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Device_Src"},
    {"Processing_Device", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Processing_Device"},
    {"Material_ID", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Material_ID"},
    {"TC_IN", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_IN_TC_str"},
    {"TC_OUT", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_OUT_TC_str"},
    {"Media_Duration", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Duration_str"},
    {"Video_Codec", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Video_Codec_str"},
    {"Video_Std", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Video_Std_str"},
    {"Video_System", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Video_System_str"},
    {"Video_Interlaced", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Video_Interlaced"},
    {"Video_Aspect_Ratio", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Video_Aspect_Ratio_str"},
    {"Audio_Codec", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Audio_Codec_str"},
    {"Audio_Monos", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Nb_Audio_Monos"},
    {"Nb_Videos", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Nb_Videos"},
    {"Creation_Time", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Creation_Time_str"},
    {"Backup_Time", "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Tarro_Backup_Time_str"},
    {"UmID", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_UmID"},
    {"Ovx_Name", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Name"},
    {"UserNb", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_UserNb"},
    {"NumClip", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_NumClip"},
    {"Camera", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera"},
    {"Camera_Pref", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera_Pref"},
    {"Camera_Label", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera_Label"},
    {"Rating", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Rating"},
    {"TC_System", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_TC_System_str"},
    {"Short_IN_TC", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Short_IN_TC_str"},
    {"Short_OUT_TC", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Short_OUT_TC_str"},
    {"Short_REF_TC", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Short_REF_TC_str"},
    {"Clip_Duration", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Clip_Duration_str"},
    {"ClipSrc", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_ClipIdSrc"},
    {"FillAndKey_type", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_FillAndKey_Type"},
    {"FillAndKey", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_FillAndKey"},
    {"VarId", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_VarID"},
    {"ClipName", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/LongClipName"},
    {"MSListID", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/GangListGUID"},
    {"Owner", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/Owner"},
    {"TCInDate", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TCInDate"},
    {"TCOutDate", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TCOutDate"},
    {"TapeID", "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TapeID"},
};

std::mutex& PacketMutex() {
  static std::mutex mutex;
  return mutex;
}

// The toolkit, initialised once for the process (with the packet's two
// namespaces registered) and terminated at exit.
bool ToolkitReady() {
  struct Toolkit {
    bool initialised = xmp_init();
    bool ready = initialised && Register(vrk::kXmpNamespace, vrk::kXmpPrefix) && Register(kDynamicMedia, "xmpDM");
    ~Toolkit() {
      if (initialised) xmp_terminate();
    }
    static bool Register(const char* uri, const char* prefix) {
      XmpStringPtr registered = xmp_string_new();
      const bool ok = xmp_register_namespace(uri, prefix, registered);
      if (!ok) LOG4CXX_ERROR(Log(), "can't register the XMP namespace " << uri);
      xmp_string_free(registered);
      return ok;
    }
  };
  static Toolkit toolkit;
  return toolkit.ready;
}

struct XmpFree {
  void operator()(XmpPtr p) const { xmp_free(p); }
};
struct XmpStringFree {
  void operator()(XmpStringPtr p) const { xmp_string_free(p); }
};
using Xmp = std::unique_ptr<std::remove_pointer_t<XmpPtr>, XmpFree>;
using XmpString = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, XmpStringFree>;

struct ToolkitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Check(bool ok, const char* what) {
  if (!ok) throw ToolkitError(std::string(what) + " failed (toolkit error " + std::to_string(xmp_get_error()) + ")");
}

void AppendItem(XmpPtr xmp, const char* ns, const std::string& array, const std::string& value) {
  Check(xmp_append_array_item(xmp, ns, array.c_str(), XMP_PROP_ARRAY_IS_ORDERED, value.c_str(), 0), array.c_str());
}

bool HasLocalName(const xmlpp::Node* node, std::string_view name) {
  if (node == nullptr || node->kind() != xmlpp::detail::NodeKind::element) return false;
  std::string_view local = node->name;
  const std::size_t colon = local.find(':');
  if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
  return local == name;
}

// The elements at a path of child steps below `from` ("a/b/c"), in
// document order: what the absolute XPath selects in the metadata document
// (steps matched by local name, as Element::get_children does).
void ElementsAt(const xmlpp::Element* from, std::string_view path, std::vector<const xmlpp::Element*>& found) {
  const std::size_t slash = path.find('/');
  const std::string_view step = path.substr(0, slash);
  for (const xmlpp::Node* child : from->children) {
    if (!HasLocalName(child, step)) continue;
    const auto* element = static_cast<const xmlpp::Element*>(child);
    if (slash == std::string_view::npos)
      found.push_back(element);
    else
      ElementsAt(element, path.substr(slash + 1), found);
  }
}

// The first of those elements, or null.
const xmlpp::Element* FirstAt(const std::vector<const xmlpp::Element*>& parents, std::string_view leaf) {
  for (const xmlpp::Element* parent : parents)
    for (const xmlpp::Node* child : parent->children)
      if (HasLocalName(child, leaf)) return static_cast<const xmlpp::Element*>(child);
  return nullptr;
}

// The clip metadata document and its other-clip-information block, read
// where they are built.
struct Metadata {
  std::unique_ptr<xmlpp::Document> document;  // without the block
  const xmlpp::Element* block = nullptr;       // the block's root, when it is Other_Clip_Infos

  // The elements "//Vrk_Metadatas/..." selects in the document the two make.
  std::vector<const xmlpp::Element*> Select(std::string_view xpath) const {
    std::vector<const xmlpp::Element*> found;
    const std::string_view other = kOtherInfos;
    if (xpath.substr(0, other.size()) == other) {
      if (block != nullptr) ElementsAt(block, xpath.substr(other.size()), found);
      return found;
    }
    const xmlpp::Element* root = document ? document->get_root_node() : nullptr;
    if (root != nullptr && root->name == "Vrk_Metadatas" && xpath.substr(0, kRoot.size()) == kRoot)
      ElementsAt(root, xpath.substr(kRoot.size()), found);
    return found;
  }

  // The first element a field's XPath selects. The parents of the rows'
  // leaves are looked up once each (the rows share a few).
  const xmlpp::Element* First(std::string_view xpath) {
    const std::size_t slash = xpath.rfind('/');
    const std::string_view parent = xpath.substr(0, slash);
    auto known = parents.begin();
    while (known != parents.end() && known->first != parent) ++known;
    if (known == parents.end()) {
      std::vector<const xmlpp::Element*> found;
      const std::string_view other(kOtherInfos, std::char_traits<char>::length(kOtherInfos) - 1);
      if (parent == other) {
        if (block != nullptr) found.push_back(block);
      } else {
        found = Select(parent);
      }
      known = parents.emplace(parents.end(), parent, std::move(found));
    }
    return FirstAt(known->second, xpath.substr(slash + 1));
  }

 private:
  std::vector<std::pair<std::string_view, std::vector<const xmlpp::Element*>>> parents;
};

// Keyword elements into ordered arrays named by their "Type"; one without a
// type is left out.
void AddKeywords(XmpPtr xmp, const Metadata& metadata, const char* path) {
  for (const xmlpp::Element* node : metadata.Select(std::string(kOtherInfos) + path)) {
    const std::string type = node->get_attribute_value("Type");
    if (type.empty()) {
      LOG4CXX_INFO(Log(), "XMP generation : keyword without Type skipped [" << node->get_text() << "]");
      continue;
    }
    AppendItem(xmp, vrk::kXmpNamespace, type, node->get_text());
  }
}

void AddUserFields(XmpPtr xmp, const Metadata& metadata, const char* path) {
  for (const xmlpp::Element* node : metadata.Select(std::string(kOtherInfos) + path))
    AppendItem(xmp, vrk::kXmpNamespace, "UserField", node->get_attribute_value("Header") + " : " + node->get_text());
}

void AddLocatorTracks(const std::string& frameRate, XmpPtr xmp, const CVrkNLELocators& locators) {
  Check(xmp_append_array_item(xmp, kDynamicMedia, "Tracks", XMP_PROP_VALUE_IS_ARRAY, nullptr, XMP_PROP_VALUE_IS_STRUCT),
        "Tracks");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:trackName", "Comment", 0), "trackName");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:trackType", "Comment", 0), "trackType");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:frameRate", frameRate.c_str(), 0), "frameRate");
  for (const auto& item : *locators.GetLocatorsList()) {
    Check(xmp_append_array_item(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:markers", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                                XMP_PROP_VALUE_IS_STRUCT),
          "markers");
    Check(xmp_set_property_int32(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:startTime",
                                 static_cast<int32_t>(item.dwPosition), 0),
          "startTime");
    Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:comment",
                           WideToUtf8(item.wsComment).c_str(), 0),
          "comment");
    Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:name",
                           WideToUtf8(item.wsGuid).c_str(), 0),
          "name");
  }
}

// Writes the bytes to a fresh file beside `target` (0600, exclusive, no
// links) and renames it over the target.
bool WriteReplacing(const std::filesystem::path& target, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = target;
  temporary += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size() && ::close(fd) == 0;
  std::error_code ec;
  if (written) std::filesystem::rename(temporary, target, ec);
  if (!written || ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace

std::string CVrkNLEAdobeXMPHelper::GetXmpFrameRate(const VrkMXFInfoEx& clip) {
  const bool progressive = clip.m_nProgressive != 0;
  switch (clip.m_nVideoSystem) {
    case 1: return "f24000s1001";
    case 2: return "f24";
    case 3: return "f25";
    case 4: return "f30000s1001";
    case 5: return "f30";
    case 6: return progressive ? "f50" : "f25";
    case 7: return progressive ? "f60000s1001" : "f30000s1001";
    case 8: return progressive ? "f60" : "f30";
    default: return "";
  }
}

std::string CVrkNLEAdobeXMPHelper::CreateXMPPacket(const VrkMXFInfoEx& clip, bool omitPacketWrapper) {
  std::lock_guard<std::mutex> lock(PacketMutex());
  if (!ToolkitReady()) {
    LOG4CXX_ERROR(Log(), "can't init xmp module");
    return std::string();
  }
  VrkMXFInfoEx copy(clip);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(copy);
  // The block is parsed once, for its fields, keywords and user fields and
  // (when it is the clip's own) for the logs; the rest of the document is
  // built without it: it is never written out and read back.
  Metadata metadata;
  // One parser for the process's packets (made under the packet mutex), its
  // document dropped when the packet is made.
  static MSXMLWrapper2::CXml block;
  struct Drop {
    ~Drop() { block.Clear(); }
  } drop;
  const bool parsed = !copy.m_szOtherClipInfosXml.empty() && block.LoadXml(copy.m_szOtherClipInfosXml.c_str());
  if (parsed && block.parser->document != nullptr) {
    const xmlpp::Element* root = block.parser->document->get_root_node();
    if (root != nullptr && root->name == "Other_Clip_Infos") metadata.block = root;
  }
  const bool sameLogs = copy.m_szOtherClipInfosXml == clip.m_szOtherClipInfosXml;
  copy.m_szOtherClipInfosXml.clear();
  try {
    // The document's own block (its asset GUID) is never read here: no
    // identifier is made for it.
    metadata.document = CVrkXmlSerializer::Serialize(copy, std::string(), 0, {}, [] { return std::string(); });
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "Can't read metadata : " << e.what());
    return std::string();
  }
  if (!metadata.document || metadata.document->get_root_node() == nullptr) {
    LOG4CXX_ERROR(Log(), "Can't read metadata : no document");
    return std::string();
  }
  try {
    Xmp xmp(xmp_new_empty());
    Check(xmp != nullptr, "new");
    for (const auto& row : kFieldMap) {
      const xmlpp::Element* node = metadata.First(row.xpath);
      if (node == nullptr) {
        LOG4CXX_INFO(Log(), "XMP generation : " << row.xpath << " is missing");
        continue;
      }
      Check(xmp_set_property(xmp.get(), vrk::kXmpNamespace, row.property, node->get_text().c_str(), 0), row.property);
    }
    AddKeywords(xmp.get(), metadata, "Keywords/Keyword");
    AddKeywords(xmp.get(), metadata, "ParentKeywords/Keyword");
    AddUserFields(xmp.get(), metadata, "UserFields/UserField");
    AddUserFields(xmp.get(), metadata, "AutomaticKeywords/UserField");
    CVrkNLELocators locators;
    if (!sameLogs)
      locators.AddLocatorsFromMXFInfoEx(&clip);
    else if (parsed)
      locators.AddLocatorsFromOtherClipInfos(clip, block, false);  // the markers' position, comment and GUID
    AddLocatorTracks(GetXmpFrameRate(clip), xmp.get(), locators);
    XmpString buffer(xmp_string_new());
    const uint32_t options = kUseCanonicalFormat | (omitPacketWrapper ? XMP_SERIAL_OMITPACKETWRAPPER : 0);
    Check(xmp_serialize(xmp.get(), buffer.get(), options, 0), "serialize");
    return xmp_string_cstr(buffer.get());
  } catch (const ToolkitError& e) {
    LOG4CXX_ERROR(Log(), "An error occured while creating an XMP : " << e.what());
    return std::string();
  }
}

bool CVrkNLEAdobeXMPHelper::WriteXMPToFile(const std::string& packet, const std::string& path, bool overwrite) {
  if (packet.empty()) {
    LOG4CXX_ERROR(Log(), "empty XMP packet not written to " << path);
    return false;
  }
  const std::filesystem::path target = qvn::platform::MapWindowsPath(path);
  std::error_code ec;
  if (!overwrite && std::filesystem::exists(target, ec)) {
    LOG4CXX_INFO(Log(), "file exist : " << path);
    return true;
  }
  if (!WriteReplacing(target, packet)) {
    LOG4CXX_ERROR(Log(), "can't write to " << path);
    return false;
  }
  return true;
}

bool CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(std::string& path, const std::string& packet) {
  if (packet.empty()) {
    LOG4CXX_ERROR(Log(), "empty XMP packet not written");
    return false;
  }
  if (path.empty()) {
    const std::filesystem::path dir = qvn::platform::RuntimeDir();
    for (int attempt = 0; attempt < 4 && path.empty(); ++attempt) {
      const std::filesystem::path file = dir / (VrkMXFInfoEx::MakeUuidString() + ".rdf");
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        path = file.string();
      }
    }
    if (path.empty()) {
      LOG4CXX_ERROR(Log(), "can't create a packet file in " << dir.string());
      return false;
    }
  }
  if (!WriteReplacing(path, packet)) {
    LOG4CXX_ERROR(Log(), "can't write to " << path);
    return false;
  }
  return true;
}

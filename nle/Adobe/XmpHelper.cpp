/*
 * Builds an XMP packet in memory from a clip's metadata and writes finished packets to disk,
 * either beside the media or as a run-time packet file. The clip's fields come from two sources: a
 * serialised metadata document, and the other-clip-information block, which is read separately in
 * one streaming pass, or through the document model when it uses namespaces. Fields, keywords,
 * user fields and locators then go to the toolkit in that order, and any toolkit refusal ends the
 * build with an empty string. Building runs under one mutex because toolkit, scanner and parsed
 * block are shared by the process; both writers refuse an empty packet.
 */
#include "nle/Adobe/XmpHelper.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <log4cxx/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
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
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "platform/paths/paths.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/encoding.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrknles.adobe");
  return logger;
}

constexpr const char* kDynamicMedia = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
constexpr const char* kOtherInfos = "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/";
// Its length is what First() cuts from a parent path before walking down from the root element, so
// each document row in kFieldMap has to begin with it.
constexpr std::string_view kRoot = "//Vrk_Metadatas/";
// The toolkit's canonical-format serialisation bit.
constexpr uint32_t kUseCanonicalFormat = 0x80;

// One packet property and where its value comes from. The path is not evaluated by an XPath
// engine: it is split at slashes and walked as plain child steps, so predicates, wildcards or
// attribute steps would match nothing.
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

// Held for the whole of CreateXMPPacket: it covers the toolkit's start-up and error state as well
// as the static scanner, parser and fields there. Those statics must not be used without it.
std::mutex& PacketMutex() {
  static std::mutex mutex;
  return mutex;
}

// The toolkit, initialised once for the process (with the packet's two
// namespaces registered) and terminated at exit.
bool ToolkitReady() {
  // Member order matters: ready reads initialised, and members are initialised in declaration
  // order. If start-up or a registration fails, the result is kept for the life of the process, so
  // later packets fail too without another try.
  struct Toolkit {
    bool initialised = xmp_init();
    bool ready = initialised && Register(vrk::kXmpNamespace, vrk::kXmpPrefix) && Register(kDynamicMedia, "xmpDM");
    ~Toolkit() {
      if (initialised) xmp_terminate();
    }
    static bool Register(const char* uri, const char* prefix) {
      // The toolkit hands back the prefix it actually registered in this string; it is not used
      // here, but has to be freed on both outcomes.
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

// Lets unique_ptr own the toolkit's opaque handles, so that a ToolkitError thrown halfway through
// a packet still frees them.
struct XmpFree {
  void operator()(XmpPtr p) const { xmp_free(p); }
};
struct XmpStringFree {
  void operator()(XmpStringPtr p) const { xmp_string_free(p); }
};
using Xmp = std::unique_ptr<std::remove_pointer_t<XmpPtr>, XmpFree>;
using XmpString = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, XmpStringFree>;

// A type of its own, so that CreateXMPPacket can turn a toolkit refusal into an empty packet.
struct ToolkitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws on a failed toolkit call. It must directly wrap the call it judges, since the error
// number is read afterwards from the toolkit's last-error state. One refused property or item
// gives up the whole packet.
void Check(bool ok, const char* what) {
  if (!ok) throw ToolkitError(std::string(what) + " failed (toolkit error " + std::to_string(xmp_get_error()) + ")");
}

// The first append creates the ordered array, later ones extend it. Two lists that use the same
// array name therefore end up in one array, in the order they were added.
void AppendItem(XmpPtr xmp, const char* ns, const std::string& array, const std::string& value) {
  Check(xmp_append_array_item(xmp, ns, array.c_str(), XMP_PROP_ARRAY_IS_ORDERED, value.c_str(), 0), array.c_str());
}

// Compares without the prefix: an element spelled "x:Owner" matches "Owner". Text and other
// non-element nodes never match, which is what makes the callers' casts to Element valid.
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
  // Takes one step per call. For "General_Infos/Tarro_File_Infos" the first call matches
  // General_Infos children and recurses with "Tarro_File_Infos"; that call finds no slash and
  // collects its matches. Each matching branch is followed, so repeated elements all contribute.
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
  // Parents are tried in document order, so a leaf missing from the first is taken from a later
  // one: with two Clip elements where only the second holds Ovx_Camera, that second value is
  // returned.
  for (const xmlpp::Element* parent : parents)
    for (const xmlpp::Node* child : parent->children)
      if (HasLocalName(child, leaf)) return static_cast<const xmlpp::Element*>(child);
  return nullptr;
}

// The clip metadata document (without the other-clip-information block).
struct Metadata {
  std::unique_ptr<xmlpp::Document> document;

  // The first element a field's XPath ("//Vrk_Metadatas/...") selects. The
  // parents of the rows' leaves are looked up once each (the rows share a
  // few).
  const xmlpp::Element* First(std::string_view xpath) {
    // Splits off the leaf: "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Name" gives the
    // parent up to "Tarro_Clip_Infos" and the leaf "Ovx_Name". With kRoot removed,
    // "Clips_Infos/Clip/Tarro_Clip_Infos" is what gets walked.
    const std::size_t slash = xpath.rfind('/');
    const std::string_view parent = xpath.substr(0, slash);
    auto known = parents.begin();
    while (known != parents.end() && known->first != parent) ++known;
    if (known == parents.end()) {
      std::vector<const xmlpp::Element*> found;
      const xmlpp::Element* root = document ? document->get_root_node() : nullptr;
      if (root != nullptr && root->name == "Vrk_Metadatas" && parent.substr(0, kRoot.size()) == kRoot)
        ElementsAt(root, parent.substr(kRoot.size()), found);
      // An empty result is remembered as well, so an absent parent is not searched again for each
      // of its leaves. The document must be in place before the first lookup, or the empty answer
      // sticks.
      known = parents.emplace(parents.end(), parent, std::move(found));
    }
    return FirstAt(known->second, xpath.substr(slash + 1));
  }

 private:
  // Keys are views into the caller's path text and values point into the document, so both must
  // outlive this list. The kFieldMap literals do, and the document is not replaced after lookups
  // begin.
  std::vector<std::pair<std::string_view, std::vector<const xmlpp::Element*>>> parents;
};

// The leaves of the block the packet's fields read ("Other_Clip_Infos/<leaf>").
constexpr std::string_view kBlockLeaves[] = {"LongClipName", "GangListGUID", "Owner", "TCInDate", "TCOutDate", "TapeID"};
// BlockFields::found and BlockFields::leaves share the index order of kBlockLeaves; a new leaf
// needs an entry there as well as a row in kFieldMap.
constexpr std::size_t kBlockLeafCount = std::size(kBlockLeaves);

// The block's item lists, in packet order: "<parent>/<item>", the item's
// attribute going with its text.
struct ListRow {
  std::string_view parent;
  std::string_view item;
  const char* attribute;
};
constexpr ListRow kListRows[] = {
    {"Keywords", "Keyword", "Type"},
    {"ParentKeywords", "Keyword", "Type"},
    {"UserFields", "UserField", "Header"},
    {"AutomaticKeywords", "UserField", "Header"},
};
// The position in kListRows is the index into BlockFields::lists. CreateXMPPacket addresses those
// by number, 0 and 1 as keywords, 2 and 3 as user fields, so reordering the rows means changing it
// too.
constexpr std::size_t kListCount = std::size(kListRows);

// What the packet reads of the other-clip-information block: the first
// text of each leaf (matched by local name), the items of each list in
// document order (attribute, text) and the logs' marks.
struct BlockFields {
  bool otherInfos = false;  // the root is Other_Clip_Infos: its fields and lists count
  // Keeps an empty leaf apart from an absent one: an empty element still sets its property to "",
  // while a missing one is logged and left out of the packet.
  bool found[kBlockLeafCount] = {};
  std::string leaves[kBlockLeafCount];
  std::vector<std::pair<std::string, std::string>> lists[kListCount];
  std::vector<sLogMark> logs;  // "Logs/Log" of an Other_ or Halvorin_Clip_Infos root

  // Needed before each fill, since the object is reused from clip to clip and the readers append
  // to lists and logs. Without it one clip's keywords would appear in the next clip's packet.
  void Clear() {
    otherInfos = false;
    for (std::size_t i = 0; i < kBlockLeafCount; ++i) {
      found[i] = false;
      leaves[i].clear();
    }
    for (auto& list : lists) list.clear();
    logs.clear();
  }

  // The fields and lists from the parsed block's root.
  void ReadFrom(const xmlpp::Element& root) {
    // Counterpart of the streaming scan for a block that went through the document model. It
    // expects cleared fields and leaves logs empty: for such a block the locators are read from
    // the parsed document itself.
    otherInfos = true;
    for (std::size_t i = 0; i < kBlockLeafCount; ++i)
      for (const xmlpp::Node* child : root.children)
        if (HasLocalName(child, kBlockLeaves[i])) {
          found[i] = true;
          leaves[i] = static_cast<const xmlpp::Element*>(child)->get_text();
          break;
        }
    for (std::size_t k = 0; k < kListCount; ++k) {
      std::vector<const xmlpp::Element*> items;
      ElementsAt(&root, std::string(kListRows[k].parent) + "/" + std::string(kListRows[k].item), items);
      for (const xmlpp::Element* item : items)
        lists[k].emplace_back(item->get_attribute_value(kListRows[k].attribute), item->get_text());
    }
  }
};

// Reads the block in one Expat pass, without building its document. Names
// are matched as the document model spells them; a block that declares a
// namespace (names the model would respell) is left to the document model.
class BlockScanner {
 public:
  // The caller acts on the difference: namespaced is retried through the document model, whereas
  // malformed is final and leaves the block's fields out of the packet.
  enum class Result { scanned, malformed, namespaced };

  BlockScanner() : parser_(XML_ParserCreateNS(nullptr, ' ')) {}
  ~BlockScanner() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  // Owns the Expat parser, so a copy would free it twice.
  BlockScanner(const BlockScanner&) = delete;
  BlockScanner& operator=(const BlockScanner&) = delete;

  // Fills `out` (cleared) from the text; a text not scanned leaves it empty.
  Result Scan(const char* text, std::size_t size, BlockFields& out) {
    out.Clear();
    if (parser_ == nullptr) return Result::malformed;
    // The reset makes the parser usable for a new text but also drops the handlers, which is why
    // they are installed again on each scan. The state below is reset for the same reason: an
    // aborted scan leaves depth and flags where they stood.
    XML_ParserReset(parser_, nullptr);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    XML_SetNamespaceDeclHandler(parser_, OnNamespace, nullptr);
    xmlpp::install_unknown_encoding_handler(parser_);
    out_ = &out;
    depth_ = 0;
    capture_ = nullptr;
    captureDepth_ = 0;
    list_ = -1;
    inLogs_ = inLog_ = tcSeen_ = descriptionSeen_ = logsRoot_ = false;
    stop_ = Result::scanned;
    const bool ok = XML_Parse(parser_, text, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
    out_ = nullptr;
    // The reason recorded by Stop() goes first, because a parse stopped by a handler also reports
    // an error; testing ok first would turn namespaced into malformed and lose the retry through
    // the document model.
    const Result result = stop_ != Result::scanned ? stop_ : ok ? Result::scanned : Result::malformed;
    // A block not read to its end gives nothing.
    if (result != Result::scanned) out.Clear();
    return result;
  }

 private:
  void Stop(Result why) {
    // The first reason wins. Expat can still deliver a callback after the stop request, for
    // instance the start of the element whose namespace declaration caused it.
    if (stop_ == Result::scanned) stop_ = why;
    XML_StopParser(parser_, XML_FALSE);
  }

  void Capture(std::string& into) {
    // The target is a string inside a BlockFields vector or array. It stays put while captured,
    // because another item of the same vector can start only after this element has ended and
    // OnEnd has released it.
    capture_ = &into;
    captureDepth_ = depth_;
  }

  static const char* Attribute(const XML_Char** atts, const char* name) {
    // Expat passes names and values alternately, ended by a null name. A missing attribute reads
    // as "", the same as an empty one.
    for (const XML_Char** att = atts; att != nullptr && att[0] != nullptr; att += 2)
      if (std::strcmp(att[0], name) == 0) return att[1] != nullptr ? att[1] : "";
    return "";
  }

  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<BlockScanner*>(user);
    // The document model's nesting limit.
    if (self->depth_ >= xmlpp::DomParser::kMaxDepth) return self->Stop(Result::malformed);
    // The parser joins namespace URI and local name with a space, which no plain element name can
    // contain. This also catches the built-in "xml" prefix, which is bound without any declaration
    // and so never reaches OnNamespace.
    if (std::strchr(name, ' ') != nullptr) return self->Stop(Result::namespaced);
    const std::string_view element = name;
    BlockFields& out = *self->out_;
    // From here depth_ is the level of the current element, with the root at 1. OnEnd compares
    // before it decrements, so both handlers see the same number for one element.
    ++self->depth_;
    switch (self->depth_) {
      case 1:
        // Only an Other_Clip_Infos root yields leaves and lists; a Halvorin_Clip_Infos root yields
        // logs alone.
        out.otherInfos = element == "Other_Clip_Infos";
        self->logsRoot_ = out.otherInfos || element == "Halvorin_Clip_Infos";
        break;
      case 2:
        if (out.otherInfos) {
          for (std::size_t i = 0; i < kBlockLeafCount; ++i)
            if (!out.found[i] && element == kBlockLeaves[i]) {
              // Marked at the start tag, so the first occurrence counts even if it is empty and
              // later duplicates are ignored. Lists differ: a second Keywords element adds its
              // items to the same list.
              out.found[i] = true;
              self->Capture(out.leaves[i]);
              break;
            }
          for (std::size_t k = 0; k < kListCount; ++k)
            if (element == kListRows[k].parent) self->list_ = static_cast<int>(k);
        }
        self->inLogs_ = self->logsRoot_ && element == "Logs";
        break;
      case 3:
        if (self->list_ >= 0 && element == kListRows[self->list_].item) {
          auto& item = out.lists[self->list_].emplace_back(Attribute(atts, kListRows[self->list_].attribute),
                                                           std::string());
          self->Capture(item.second);
        } else if (self->inLogs_ && element == "Log") {
          // The mark is added at its start tag, so a Log without TC or Description still counts,
          // with those texts empty. The seen flags restart for each Log and keep the first of each
          // child.
          out.logs.emplace_back().guid = Attribute(atts, "GUID");
          self->inLog_ = true;
          self->tcSeen_ = self->descriptionSeen_ = false;
        }
        break;
      case 4:
        if (!self->inLog_) break;
        if (!self->tcSeen_ && element == "TC") {
          self->tcSeen_ = true;
          self->Capture(out.logs.back().tc);
        } else if (!self->descriptionSeen_ && element == "Description") {
          self->descriptionSeen_ = true;
          self->Capture(out.logs.back().description);
        }
        break;
      default:
        break;
    }
  }

  static void XMLCALL OnEnd(void* user, const XML_Char*) {
    auto* self = static_cast<BlockScanner*>(user);
    // Ends the capture only at the captured element's own end tag; the end of a child inside it
    // leaves the capture running.
    if (self->capture_ != nullptr && self->depth_ == self->captureDepth_) self->capture_ = nullptr;
    if (self->depth_ == 2) {
      self->list_ = -1;
      self->inLogs_ = false;
    } else if (self->depth_ == 3) {
      self->inLog_ = false;
    }
    --self->depth_;
  }

  // The direct text of the captured element (character data and sections).
  static void XMLCALL OnText(void* user, const XML_Char* text, int len) {
    auto* self = static_cast<BlockScanner*>(user);
    // Expat may deliver one text in several pieces, hence the append. The depth test drops text of
    // nested elements: "<Owner>a<b>c</b>d</Owner>" gives "ad".
    if (self->capture_ != nullptr && self->depth_ == self->captureDepth_ && len > 0)
      self->capture_->append(text, static_cast<std::size_t>(len));
  }

  static void XMLCALL OnNamespace(void* user, const XML_Char*, const XML_Char*) {
    static_cast<BlockScanner*>(user)->Stop(Result::namespaced);
  }

  XML_Parser parser_;
  BlockFields* out_ = nullptr;
  std::size_t depth_ = 0;
  std::string* capture_ = nullptr;
  std::size_t captureDepth_ = 0;
  int list_ = -1;
  bool logsRoot_ = false, inLogs_ = false, inLog_ = false, tcSeen_ = false, descriptionSeen_ = false;
  Result stop_ = Result::scanned;
};

// Keyword items into ordered arrays named by their "Type"; one without a
// type is left out.
void AddKeywords(XmpPtr xmp, const std::vector<std::pair<std::string, std::string>>& items) {
  for (const auto& [type, text] : items) {
    // The type becomes the array's name, and an array can't be created without one.
    if (type.empty()) {
      LOG4CXX_INFO(Log(), "XMP generation : keyword without Type skipped [" << text << "]");
      continue;
    }
    AppendItem(xmp, vrk::kXmpNamespace, type, text);
  }
}

void AddUserFields(XmpPtr xmp, const std::vector<std::pair<std::string, std::string>>& items) {
  // Header and text are joined in one item: a Header "Scene" with the text "12" becomes "Scene :
  // 12". A field without a Header keeps the separator and starts with " : ".
  for (const auto& item : items) AppendItem(xmp, vrk::kXmpNamespace, "UserField", item.first + " : " + item.second);
}

void AddLocatorTracks(const std::string& frameRate, XmpPtr xmp, const CVrkNLELocators& locators) {
  // The empty struct has to be appended first: each "Tracks[last()]" path below addresses the item
  // just added. Markers follow the same pattern one level down. The track is written even when
  // there are no locators.
  Check(xmp_append_array_item(xmp, kDynamicMedia, "Tracks", XMP_PROP_VALUE_IS_ARRAY, nullptr, XMP_PROP_VALUE_IS_STRUCT),
        "Tracks");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:trackName", "Comment", 0), "trackName");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:trackType", "Comment", 0), "trackType");
  Check(xmp_set_property(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:frameRate", frameRate.c_str(), 0), "frameRate");
  for (const auto& item : *locators.GetLocatorsList()) {
    Check(xmp_append_array_item(xmp, kDynamicMedia, "Tracks[last()]/xmpDM:markers", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                                XMP_PROP_VALUE_IS_STRUCT),
          "markers");
    // In XMP Dynamic Media the start time counts in units of the track's frame rate: at "f25" a
    // value of 50 lies 2 seconds in.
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

// Replaces `target` by the bytes whole; `durable`: flushed to the disk (a
// side file beside the media), else not (a packet file of the run time).
bool WriteReplacing(const std::filesystem::path& target, const std::string& bytes, bool durable) {
  TbxReplaceOptions options;
  options.sync = durable;
  // The replace call's result is true on failure, like an error code, hence the negation.
  return !TbxReplaceFile(target.string(), bytes, options);
}

}  // namespace

std::string CVrkNLEAdobeXMPHelper::GetXmpFrameRate(const VrkMXFInfoEx& clip) {
  // The flag matters for systems 6 to 8 only, where non-progressive material is given in whole
  // frames at half the rate: system 7 is 60000/1001 (about 59.94) when progressive and 30000/1001
  // (about 29.97) otherwise. The "s" separates the rate from its divisor. An empty result is still
  // written as the track's frameRate.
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
  // Worked on as a copy because the next call may change the block and it is emptied further down,
  // while the caller's clip has to stay as it is for the locators.
  VrkMXFInfoEx copy(clip);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(copy);
  // The block is read once, for its fields, keywords and user fields and
  // (when it is the clip's own) for the logs; the rest of the document is
  // built without it: it is never written out and read back. Process-wide
  // scanner, document parser and fields, used under the packet mutex.
  static BlockScanner scanner;
  static MSXMLWrapper2::CXml block;
  static BlockFields fields;
  // Empties the static parsed block on every way out. It is declared after the lock, so it runs
  // while the mutex is still held.
  struct Drop {
    ~Drop() { block.Clear(); }
  } drop;
  const std::string& text = copy.m_szOtherClipInfosXml;
  // The text is read up to a NUL, as the document parser's callers read it.
  const std::size_t size = text.empty() ? 0 : std::strlen(text.c_str());
  fields.Clear();
  BlockScanner::Result scan = BlockScanner::Result::malformed;
  if (size > 0) scan = scanner.Scan(text.c_str(), size, fields);
  bool parsed = scan == BlockScanner::Result::scanned;
  if (scan == BlockScanner::Result::namespaced) {
    parsed = block.LoadXml(text.c_str());
    const xmlpp::Element* root = parsed && block.parser->document != nullptr ? block.parser->document->get_root_node()
                                                                             : nullptr;
    if (root != nullptr && root->name == "Other_Clip_Infos") fields.ReadFrom(*root);
  }
  // Has to be compared before the copy's block is cleared. If ProcessOther_Clip_Infos changed the
  // text, the logs scanned from it are not the clip's own, and the locators are read from the clip
  // instead.
  const bool sameLogs = copy.m_szOtherClipInfosXml == clip.m_szOtherClipInfosXml;
  // This also empties text, which refers to the same string. The scanned fields hold their own
  // copies and remain usable.
  copy.m_szOtherClipInfosXml.clear();
  Metadata metadata;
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
    const std::string_view other = kOtherInfos;
    for (const auto& row : kFieldMap) {
      const std::string_view xpath = row.xpath;
      const char* value = nullptr;
      // Lives outside the branch because value points into it until the property is set.
      std::string documentText;
      // Block fields are answered from the scan, since the block was removed from the document:
      // ".../Other_Clip_Infos/Owner" leaves "Owner", which is looked up in kBlockLeaves. The other
      // rows go to the document.
      if (xpath.substr(0, other.size()) == other) {
        const std::string_view leaf = xpath.substr(other.size());
        for (std::size_t i = 0; i < kBlockLeafCount; ++i)
          if (fields.otherInfos && fields.found[i] && kBlockLeaves[i] == leaf) value = fields.leaves[i].c_str();
      } else if (const xmlpp::Element* node = metadata.First(xpath); node != nullptr) {
        documentText = node->get_text();
        value = documentText.c_str();
      }
      if (value == nullptr) {
        LOG4CXX_INFO(Log(), "XMP generation : " << row.xpath << " is missing");
        continue;
      }
      Check(xmp_set_property(xmp.get(), vrk::kXmpNamespace, row.property, value, 0), row.property);
    }
    if (fields.otherInfos) {
      AddKeywords(xmp.get(), fields.lists[0]);
      AddKeywords(xmp.get(), fields.lists[1]);
      AddUserFields(xmp.get(), fields.lists[2]);
      AddUserFields(xmp.get(), fields.lists[3]);
    }
    // Stays empty when the block is the clip's own but is absent or malformed; the packet then has
    // a track without markers.
    CVrkNLELocators locators;
    // The markers' position, comment and GUID.
    if (!sameLogs)
      locators.AddLocatorsFromMXFInfoEx(&clip);
    else if (scan == BlockScanner::Result::scanned)
      locators.AddLocatorsFromLogMarks(clip, fields.logs);
    else if (parsed)
      locators.AddLocatorsFromOtherClipInfos(clip, block, false);
    AddLocatorTracks(GetXmpFrameRate(clip), xmp.get(), locators);
    XmpString buffer(xmp_string_new());
    const uint32_t options = kUseCanonicalFormat | (omitPacketWrapper ? XMP_SERIAL_OMITPACKETWRAPPER : 0);
    Check(xmp_serialize(xmp.get(), buffer.get(), options, 0), "serialize");
    // The text belongs to the buffer; it is copied into the returned string before the buffer is
    // freed.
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
  // The error code overload does not throw: if the check itself fails, the file counts as absent
  // and the write is tried.
  if (!overwrite && std::filesystem::exists(target, ec)) {
    LOG4CXX_INFO(Log(), "file exist : " << path);
    return true;
  }
  if (!WriteReplacing(target, packet, true)) {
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
    // Up to four names are tried, as the exclusive open fails when a name is already taken. A
    // folder that can't be written to uses up the same attempts.
    for (int attempt = 0; attempt < 4 && path.empty(); ++attempt) {
      const std::filesystem::path file = dir / (VrkMXFInfoEx::MakeUuidString() + ".rdf");
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        // Set before the packet is written, so after a failed write the caller still has the path
        // of the file that was created, and a later call with it replaces that file instead of
        // making another.
        path = file.string();
      }
    }
    if (path.empty()) {
      LOG4CXX_ERROR(Log(), "can't create a packet file in " << dir.string());
      return false;
    }
  }
  if (!WriteReplacing(path, packet, false)) {
    LOG4CXX_ERROR(Log(), "can't write to " << path);
    return false;
  }
  return true;
}

/*
 * Builds marker lists kept in position order, with the latest added first among equal positions.
 * Clip metadata XML and in-memory log marks carry time codes, which become positions counted from
 * the start of the clip's timecode window; markers outside it are dropped. Standalone log XML
 * gives frame offsets, which are used as they are. A marker then goes in by a sorted insert or,
 * when time-coded logs meet an empty list, in one sorted batch.
 */
#include <log4cxx/logger.h>

#include <cctype>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using MSXMLWrapper2::CXmlNode;
using MSXMLWrapper2::CXmlNodePtr;

log4cxx::LoggerPtr Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("VrkNLEs");
  return logger;
}

bool Exists(const CXmlNodePtr& node) { return node && !node->IsNull(); }

const xmlpp::Element* AsElement(const xmlpp::Node* node) {
  return node != nullptr && node->kind() == xmlpp::detail::NodeKind::element ? static_cast<const xmlpp::Element*>(node)
                                                                             : nullptr;
}

// The first child element whose local name is `name`, as CXmlNode::GetChild
// finds it, without building handles or lists.
const xmlpp::Element* FirstChild(const xmlpp::Element& parent, std::string_view name) {
  for (const xmlpp::Node* child : parent.children) {
    const xmlpp::Element* element = AsElement(child);
    if (element == nullptr) continue;
    const std::string_view whole = element->name;
    if (whole == name) return element;  // `name` has no colon: so has `whole`
    // "prefix:name", the prefix without a colon of its own.
    const std::size_t colon = whole.size() - name.size() - 1;
    // The size test has to come first, as the subtraction above wraps around for a name no longer
    // than the one sought. For "TC", the name "a:TC" has its colon at 4 - 2 - 1 = 1 and matches,
    // while "a:b:TC" has its first colon at 1 and not at 3, and does not.
    if (whole.size() > name.size() && whole[colon] == ':' && whole.substr(colon + 1) == name &&
        whole.find(':') == colon)
      return element;
  }
  return nullptr;
}

std::string ChildText(const xmlpp::Element& parent, std::string_view name) {
  const xmlpp::Element* child = FirstChild(parent, name);
  return child != nullptr ? child->get_text() : std::string();
}

// A missing child and an empty one look the same here; a caller that must tell them apart fetches
// the node itself.
std::string ChildText(const CXmlNode& parent, const char* name) {
  const CXmlNodePtr child = parent.GetChild(name);
  return Exists(child) ? child->GetText() : std::string();
}

std::string Attribute(const xmlpp::Element& element, const std::string& name) {
  const auto found = element.attributes.find(name);
  return found != element.attributes.end() ? found->second : std::string();
}

// Calls `visit` for each element the relative path "<outer>/<inner>" selects
// from `from` (names matched whole, as the XPath step does), in document order.
template <typename Visit>
void ForEachGrandchild(const xmlpp::Element& from, std::string_view outer, std::string_view inner, Visit&& visit) {
  for (const xmlpp::Node* child : from.children) {
    const xmlpp::Element* middle = AsElement(child);
    if (middle == nullptr || middle->name != outer) continue;
    for (const xmlpp::Node* grandchild : middle->children) {
      const xmlpp::Element* element = AsElement(grandchild);
      if (element != nullptr && element->name == inner) visit(*element);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits; what does not parse counts as 0.
uint32_t HexPair(char a, char b) {
  // A bad first digit discards the pair, but a bad second one leaves the first as a number of its
  // own: "1F" gives 31, "1G" gives 1 and "G1" gives 0.
  const int high = HexDigit(a);
  if (high < 0) return 0;
  const int low = HexDigit(b);
  return low < 0 ? static_cast<uint32_t>(high) : static_cast<uint32_t>(high * 16 + low);
}

// The decimal value of the leading digits of a two-character piece.
int LeadingNumber(const std::string& text, std::size_t at) {
  // "7:" gives 7, and a start beyond the end of the text gives 0. The cast keeps isdigit defined
  // for bytes above 127.
  int value = 0;
  for (std::size_t i = at; i < at + 2 && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// WindowOf and PositionOf both decide by this test, so that the window and the time codes compared
// with it are counted in the same unit.
bool IsFieldSystem(int vs) { return vs >= 6 && vs <= 8; }

// " - Keywords (a, b)" and " - Participants (p)" from keyword elements; the
// lists are prefixed in the headings given.
void AppendKeywords(const xmlpp::Element& log, std::string_view outer, const wchar_t* keywordHeading,
                    const wchar_t* participantHeading, std::wstring& details) {
  std::wstring keywords, participants;
  ForEachGrandchild(log, outer, "Keyword", [&](const xmlpp::Element& node) {
    const auto type = node.attributes.find("Type");
    if (type == node.attributes.end()) return;
    std::wstring* list = nullptr;
    if (type->second == "Keyword" || type->second == "KEYWORDS") list = &keywords;
    else if (type->second == "Participant" || type->second == "PARTICIPANT") list = &participants;
    if (list == nullptr) return;
    if (!list->empty()) *list += L", ";
    *list += Utf8ToWide(node.get_text());
  });
  // The heading brings the opening bracket and the closing one is added here, so an empty list
  // must add neither.
  if (!keywords.empty()) details += keywordHeading + keywords + L")";
  if (!participants.empty()) details += participantHeading + participants + L")";
}

void AppendUserFields(const xmlpp::Element& log, std::string_view outer, const wchar_t* heading,
                      std::wstring& details) {
  // Header "Venue" with Description "Arena" under " - Userfields (" gives " - Userfields (Venue :
  // Arena)". A missing attribute leaves its side of the colon empty.
  std::wstring fields;
  ForEachGrandchild(log, outer, "UserField", [&](const xmlpp::Element& node) {
    if (!fields.empty()) fields += L", ";
    fields += Utf8ToWide(Attribute(node, "Header")) + L" : " + Utf8ToWide(Attribute(node, "Description"));
  });
  if (!fields.empty()) details += heading + fields + L")";
}

}  // namespace

// The explicit copy is a temporary and so selects the rvalue overload; passing `item` itself would
// call this overload again without end.
int CVrkNLELocators::AddLocator(const _sLocatorItem& item) { return AddLocator(_sLocatorItem(item)); }

int CVrkNLELocators::AddLocator(_sLocatorItem&& item) {
  // The walk stops at the first item that is not below the new position, which puts the new marker
  // in front of its equals. Adding A at 10, B at 5 and C at 10 gives B, C, A.
  auto at = m_items.begin();
  while (at != m_items.end() && at->dwPosition < item.dwPosition) ++at;
  m_items.insert(at, std::move(item));
  return 0;
}

int CVrkNLELocators::AddLocator(const std::wstring& comment, const std::wstring& guid, const std::string& colour,
                                uint32_t position, const std::wstring& details, const std::wstring& date,
                                const std::wstring& time) {
  return AddLocator(std::wstring(comment), std::wstring(guid), colour, position, std::wstring(details),
                    std::wstring(date), std::wstring(time));
}

int CVrkNLELocators::AddLocator(std::wstring&& comment, std::wstring&& guid, const std::string& colour,
                                uint32_t position, std::wstring&& details, std::wstring&& date, std::wstring&& time) {
  return AddLocator(MakeItem(std::move(comment), std::move(guid), colour, position, std::move(details),
                             std::move(date), std::move(time)));
}

_sLocatorItem CVrkNLELocators::MakeItem(std::wstring&& comment, std::wstring&& guid, const std::string& colour,
                                        uint32_t position, std::wstring&& details, std::wstring&& date,
                                        std::wstring&& time) {
  _sLocatorItem item;
  // Seven characters are read as one mark, which is not checked, and three hex pairs with red in
  // the lowest byte: "#FF8000" gives 255 + 128 * 256 + 0 = 33023. Text of another length leaves
  // the item's default colour.
  if (colour.size() == 7)
    item.dwColor = HexPair(colour[1], colour[2]) + HexPair(colour[3], colour[4]) * 256 +
                   HexPair(colour[5], colour[6]) * 65536;
  item.dwPosition = position;
  item.wsDate = std::move(date);
  item.wsDetails = std::move(details);
  item.wsGuid = std::move(guid);
  item.wsComment = std::move(comment);
  item.wsTime = std::move(time);
  item.wsUser.clear();
  return item;
}

int CVrkNLELocators::OffsetLocators(int offset) {
  // A negative offset works through modular arithmetic: 100 with -25 gives 75. The list is not
  // sorted again, so callers must pick an offset that takes no position below 0.
  for (_sLocatorItem& item : m_items) item.dwPosition += static_cast<uint32_t>(offset);
  return 0;
}

void CVrkNLELocators::AddLocatorsFromMXFInfoEx(const VrkMXFInfoEx* info) {
  if (info == nullptr) return;
  const std::string text = info->GetOtherClipInfosXml();
  if (text.empty()) return;
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(text.c_str())) return;
  AddLocatorsFromOtherClipInfos(*info, document);
}

namespace {

// The clip's timecode window, in frames (fields in the field systems).
struct TcWindow {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t perDay = 0;
  int vs = 0;
  VrkTbx::VideoSystem system{};
};

TcWindow WindowOf(const VrkMXFInfoEx& info) {
  // Counts of the metadata taken in 32-bit unsigned arithmetic.
  int64_t first = info.m_nIn;
  // The LTC belongs to m_nShortIn and is carried over to m_nIn: 90000 at 100 gives 90050 for an
  // m_nIn of 150. An LTC of -1 means there is none, and the clip's timecode offset takes its
  // place. Without clip info the window starts at m_nIn itself.
  if (info.GetClipInfoCount() > 0) {
    const VrkMXFClipInfo* clip = info.GetClipInfo();
    const int32_t ltc = clip->GetShortInLtc(nullptr, nullptr);
    first = ltc != -1 ? int64_t{ltc} + info.m_nIn - clip->m_nShortIn : int64_t{clip->m_nOffsetTc} + info.m_nIn;
  }
  TcWindow window;
  window.start = static_cast<uint32_t>(first);
  window.end = window.start + static_cast<uint32_t>(int64_t{info.m_nOut} - info.m_nIn);
  window.vs = info.m_nVideoSystem;
  window.system = static_cast<VrkTbx::VideoSystem>(window.vs);
  // Up to here the counts are fields, and both ends are halved to frames outside the field
  // systems: a start of 90050 with a length of 500 becomes the window 45025 to 45275.
  if (!IsFieldSystem(window.vs)) {
    window.start /= 2;
    window.end /= 2;
  }
  window.perDay = TcGetFieldsPerDay(window.system) / static_cast<uint32_t>(TcGetFieldsPerFrame(window.system));
  return window;
}

// The marker position of a log's time code inside the window; false for an
// invalid time code (warned) or one outside the window.
bool PositionOf(const std::string& tc, const TcWindow& window, uint32_t& position) {
  if (tc.size() < 9) {
    LOG4CXX_WARN(Log(), "Skipping log with an invalid time code [" << tc << "]");
    return false;
  }
  const int h = LeadingNumber(tc, 0), m = LeadingNumber(tc, 3), s = LeadingNumber(tc, 6);
  int f = LeadingNumber(tc, 9);
  const bool secondField = tc.size() >= 12 && tc[11] == '.';
  // A dot after the frame digits marks the second field, which counts only in the field systems:
  // frame 12 becomes 25 with it and 24 without.
  if (IsFieldSystem(window.vs)) f = f * 2 + (secondField ? 1 : 0);
  const uint32_t frames = CTimeCode(h, m, s, f, false, window.system).GetFrameCount();
  uint32_t c = frames;
  // A time code past midnight is below the start of a clip that runs over it. With a window of
  // 2159900 to 2160100 and a day of 2160000 frames, frame 50 becomes 2160050, position 150. The
  // bounds are tested after this step, and both ends belong to the window.
  if (c < window.start) c += window.perDay;
  if (c < window.start || c > window.end) return false;
  position = c - window.start;
  LOG4CXX_INFO(Log(), "New Avid locator at h(" << h << "), m(" << m << "), s(" << s << "), f(" << f << "), frame("
                                               << frames << ") - tcIn(" << window.start << ") = pos(" << position
                                               << ")");
  return true;
}

}  // namespace

void CVrkNLELocators::AddBatch(std::list<_sLocatorItem>&& batch) {
  // A stable sort keeps the latest first among equal positions.
  batch.sort([](const _sLocatorItem& a, const _sLocatorItem& b) { return a.dwPosition < b.dwPosition; });
  // Splicing at the end keeps the order only because callers fill a batch solely when the list was
  // empty; otherwise the batch is empty and nothing moves.
  m_items.splice(m_items.end(), batch);
}

void CVrkNLELocators::AddLocatorsFromOtherClipInfos(const VrkMXFInfoEx& clipInfo, MSXMLWrapper2::CXml& document,
                                                    bool withDetails) {
  // "/Other_Clip_Infos/Logs/Log", else "/Halvorin_Clip_Infos/Logs/Log".
  const xmlpp::Element* root = document.parser->document != nullptr ? document.parser->document->get_root_node() : nullptr;
  if (root == nullptr || (root->name != "Other_Clip_Infos" && root->name != "Halvorin_Clip_Infos")) return;
  // The pointers refer into the document's tree, which has to stay unchanged while they are in
  // use.
  std::vector<const xmlpp::Element*> logs;
  ForEachGrandchild(*root, "Logs", "Log", [&logs](const xmlpp::Element& log) { logs.push_back(&log); });
  if (logs.empty()) return;
  const TcWindow window = WindowOf(clipInfo);

  // Into an empty list the markers go in one pass at the end, in the order
  // adding them one by one gives (by position, the latest first among equal
  // ones), instead of each walking the list.
  const bool fresh = m_items.empty();
  std::list<_sLocatorItem> batch;  // the latest first
  for (const xmlpp::Element* log : logs) {
    const std::string tc = ChildText(*log, "TC");
    uint32_t position = 0;
    if (!PositionOf(tc, window, position)) continue;
    std::wstring details;
    if (withDetails) {
      details = L" - Rating " + Utf8ToWide(ChildText(*log, "InterestLevel"));
      AppendKeywords(*log, "Keywords", L" - Keywords (", L" - Participants (", details);
    }
    _sLocatorItem item = MakeItem(Utf8ToWide(ChildText(*log, "Description")), Utf8ToWide(Attribute(*log, "GUID")),
                                  withDetails ? ChildText(*log, "AvidColour") : std::string(), position,
                                  std::move(details), withDetails ? Utf8ToWide(ChildText(*log, "Date")) : std::wstring(),
                                  withDetails ? Utf8ToWide(tc) : std::wstring());
    // Pushing to the front reverses the reading order, which the stable sort then keeps among
    // equals: A at 10, B at 5 and C at 10 stand as C, B, A and sort to B, C, A.
    if (fresh)
      batch.push_front(std::move(item));
    else
      AddLocator(std::move(item));
  }
  AddBatch(std::move(batch));
}

// Follows the same window and batch steps as AddLocatorsFromOtherClipInfos, so a change to the
// ordering there is needed here too. Colour, details, date and time are left unset.
void CVrkNLELocators::AddLocatorsFromLogMarks(const VrkMXFInfoEx& clipInfo, const std::vector<sLogMark>& logs) {
  if (logs.empty()) return;
  const TcWindow window = WindowOf(clipInfo);
  const bool fresh = m_items.empty();
  std::list<_sLocatorItem> batch;  // the latest first
  for (const sLogMark& log : logs) {
    uint32_t position = 0;
    if (!PositionOf(log.tc, window, position)) continue;
    _sLocatorItem item = MakeItem(Utf8ToWide(log.description), Utf8ToWide(log.guid), std::string(), position,
                                  std::wstring(), std::wstring(), std::wstring());
    if (fresh)
      batch.push_front(std::move(item));
    else
      AddLocator(std::move(item));
  }
  AddBatch(std::move(batch));
}

void CVrkNLELocators::AddLocatorsFromXML(const std::string& xml) {
  MSXMLWrapper2::CXml document;
  if (xml.empty() || !document.LoadXml(xml.c_str())) return;
  const auto logs = document.SelectNodes("/Logs/Log");
  for (std::size_t i = 0; logs && i < logs->GetLength(); ++i) {
    const CXmlNodePtr log = logs->GetItem(i);
    std::string guid = log->GetAttribute("GUID");
    if (guid.empty()) guid = ChildText(*log, "ID");
    const CXmlNodePtr location = log->GetChild("Location");
    // A missing Location gives -1, which is also the fallback for the attribute, so a log that
    // states -1 itself is skipped as well. No timecode window is applied to the offset.
    const int offset = Exists(location) ? location->GetAttributeInt("frameOffset", -1) : -1;
    if (offset == -1) {
      LOG4CXX_WARN(Log(), "Skipping invalid log (wrong location)");
      continue;
    }
    // A Comment that is present but empty still wins over Description, and Color wins over
    // AvidColour in the same way.
    const CXmlNodePtr commentNode = log->GetChild("Comment");
    const std::string comment = Exists(commentNode) ? commentNode->GetText() : ChildText(*log, "Description");
    const CXmlNodePtr colourNode = log->GetChild("Color");
    const std::string colour = Exists(colourNode) ? colourNode->GetText() : ChildText(*log, "AvidColour");
    std::wstring details;
    const CXmlNodePtr interest = log->GetChild("InterestLevel");
    // The dash only separates the rating from a comment in front of it, so without a comment the
    // details begin with "Rating".
    if (Exists(interest)) details = (comment.empty() ? L"" : L" - ") + std::wstring(L"Rating ") + Utf8ToWide(interest->GetText());
    if (const xmlpp::Element* element = AsElement(log->node)) {
      AppendKeywords(*element, "Keywords", L" - Keywords (", L" - Participants (", details);
      AppendUserFields(*element, "AutomaticKeywords", L" - Automatic Keywords (", details);
      AppendKeywords(*element, "ParentKeywords", L" - Parent Keywords (", L" - Parent Participants (", details);
      AppendUserFields(*element, "UserFields", L" - Userfields (", details);
    }
    AddLocator(Utf8ToWide(comment), Utf8ToWide(guid), colour, static_cast<uint32_t>(offset), details,
               Utf8ToWide(ChildText(*log, "Date")), L"");
  }
}

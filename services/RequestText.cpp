/*
 * Cleans and converts the text values of job requests: folder and file names, XML fragments,
 * colours, format names, clip ids and file paths. Most helpers stand alone and work on plain
 * strings. Removing namespaces takes several steps: the text is parsed as it is, parsed again with
 * placeholder declarations if that fails, and then stripped from the root down. Values that cannot
 * be accepted are thrown as ParsingError, and path errors of the platform layer are turned into
 * the same type.
 */
#include "services/RequestText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "ftp/jobio/FileNameText.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/paths.h"
#include "services/ParsingError.h"
#include "toolbox/text/Secrets.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"

namespace jobsv2 {

namespace {

// Compared by hand, so the result does not depend on the locale and negative char values are no
// problem, unlike with isspace.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string LocalPart(const std::string& name) {
  // Splits at the first colon: "xs:string" gives "string", and a name without a colon comes back
  // whole.
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string PrefixPart(const std::string& name) {
  const auto colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Where the root element's name ends, or npos: skips the declaration,
// processing instructions, comments and a document type before it.
size_t RootNameEnd(const std::string& xml) {
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    // Tested before the general "<!" case, because a comment may contain '>' before its real end.
    if (xml.compare(pos, 4, "<!--") == 0) {
      pos = xml.find("-->", pos + 4);
    } else if (xml.compare(pos, 2, "<?") == 0) {
      pos = xml.find("?>", pos + 2);
    } else if (xml.compare(pos, 2, "<!") == 0) {
      pos = xml.find('>', pos + 2);
    } else {
      size_t end = pos + 1;
      while (end < xml.size() && !IsCSpace(xml[end]) && xml[end] != '>' && xml[end] != '/') ++end;
      // For "<a:b x='1'>" this is the offset just after "b", where further attributes can be
      // inserted.
      return end;
    }
    if (pos == std::string::npos) return pos;
  }
  return std::string::npos;
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// The colon is left out on purpose of parsing: ReadName stops at it, which is how a prefix is told
// from the rest of a name. Only ASCII letters count.
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The name at pos (advanced past it), or empty.
std::string ReadName(const std::string& xml, size_t& pos) {
  // When no name starts here, pos stays where it was and the result is empty.
  const size_t begin = pos;
  if (pos < xml.size() && IsNameStart(xml[pos])) {
    while (pos < xml.size() && IsNameChar(xml[pos])) ++pos;
  }
  return xml.substr(begin, pos - begin);
}

// The text with a placeholder declaration on its root for every prefix that
// its names use without declaring it. A plain scan: no backtracking on long
// inputs.
std::string DeclareUndeclaredPrefixes(const std::string& xml) {
  std::set<std::string> used, declared;
  for (size_t i = 0; i < xml.size(); ++i) {
    const char c = xml[i];
    // Candidates start after '<' or a blank, so words of the text such as "see foo:bar" count as
    // prefixes too and merely add a declaration. The prefix inside a quoted value like "ns:Type"
    // is not seen when it directly follows the quote.
    if (c != '<' && !IsCSpace(c)) continue;
    size_t pos = i + 1;
    if (c == '<' && pos < xml.size() && xml[pos] == '/') ++pos;
    const std::string name = ReadName(xml, pos);
    if (name.empty() || pos + 1 >= xml.size() || xml[pos] != ':' || !IsNameStart(xml[pos + 1])) continue;
    if (name == "xmlns") {
      ++pos;
      const std::string prefix = ReadName(xml, pos);
      while (pos < xml.size() && IsCSpace(xml[pos])) ++pos;
      if (pos < xml.size() && xml[pos] == '=') declared.insert(prefix);
    } else {
      used.insert(name);
    }
    // Continues at the character where reading stopped, so no name is scanned twice.
    i = pos - 1;
  }
  std::set<std::string> prefixes;
  for (const auto& p : used) {
    // "xml" is bound by the XML standard itself. A prefix the root already declares must not be
    // added again, as a repeated attribute makes the document malformed.
    if (!declared.count(p) && p != "xml") prefixes.insert(p);
  }
  const size_t at = RootNameEnd(xml);
  // The caller compares the result with its input to see that a second parse would be pointless,
  // so the text has to come back unchanged here.
  if (prefixes.empty() || at == std::string::npos) return xml;
  std::string declarations;
  for (const auto& p : prefixes) {
    // xsi is known by convention; recognising it keeps xsi:type values working.
    const std::string uri = p == "xsi" ? std::string(kXsiNamespace) : "urn:undeclared:" + p;
    // "<a:x/>" becomes `<a:x xmlns:a="urn:undeclared:a"/>`.
    declarations += " xmlns:" + p + "=\"" + uri + "\"";
  }
  return xml.substr(0, at) + declarations + xml.substr(at);
}

void StripElement(xmlpp::Element& element) {
  xmlpp::AttributeMap attributes;
  std::string xsiType;
  bool hasXsiType = false;
  // Attributes without a prefix are taken first and emplace does not overwrite, so `name="1"
  // p:name="2"` ends up as name="1".
  for (const auto& [key, value] : element.attributes) {
    const std::string prefix = PrefixPart(key);
    if (prefix.empty()) {
      attributes.emplace(key, value);
    } else if (LocalPart(key) == "type" && element.lookup_namespace_uri(prefix) == kXsiNamespace) {
      xsiType = LocalPart(value);
      hasXsiType = true;
    }
  }
  for (const auto& [key, value] : element.attributes) {
    const std::string prefix = PrefixPart(key);
    if (!prefix.empty() && !(LocalPart(key) == "type" && element.lookup_namespace_uri(prefix) == kXsiNamespace))
      attributes.emplace(LocalPart(key), value);
  }
  // Assigned rather than emplaced, so the schema type wins over a plain "type" attribute:
  // `xsi:type="job:Transfer"` becomes `type="Transfer"`.
  if (hasXsiType) attributes["type"] = xsiType;
  for (xmlpp::Node* child : element.children) {
    if (auto* e = dynamic_cast<xmlpp::Element*>(child)) StripElement(*e);
  }
  // Children resolved their prefixes through these; only now can they go.
  element.attributes = std::move(attributes);
  element.name = LocalPart(element.name);
  element.namespaces.clear();
}

}  // namespace

std::string TrimCopy(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsCSpace(text[begin])) ++begin;
  while (end > begin && IsCSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void NormaliseFolderPath(std::string& path) {
  path = TrimCopy(path);
  // Blank input stays empty; adding a separator would turn "no folder" into a root path.
  if (path.empty()) return;
  const char last = path.back();
  if (last == '/' || last == '\\') return;
  const auto first = path.find_first_of("\\/");
  // The path's own first separator is reused: "/mnt/a" becomes "/mnt/a/". Without one, "media"
  // becomes "media\".
  path += first == std::string::npos ? '\\' : path[first];
}

void SplitFileNameFolder(std::string& destPath, const std::string* fileName, std::string& bareName) {
  // With no file name, both outputs keep their values.
  if (fileName == nullptr) return;
  std::string name = TrimCopy(*fileName);
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  const auto last = name.find_last_of("\\/");
  if (last == std::string::npos) {
    bareName = name;
    return;
  }
  // Appended as it is, so destPath should already end in a separator, as NormaliseFolderPath
  // leaves it. "D:\out\" with "/a/b/c.mxf" gives "D:\out\a/b/" and the bare name "c.mxf".
  destPath += name.substr(0, last + 1);
  bareName = name.substr(last + 1);
}

void ReplaceAll(const std::string& find, std::string& text, const std::string& replacement) {
  // An empty search text matches at every position, so the loop would never end.
  if (find.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(find, pos)) != std::string::npos) {
    text.replace(pos, find.size(), replacement);
    // Moves past the inserted text; otherwise the "&" in "&amp;" would be found and replaced again
    // without end.
    pos += replacement.size();
  }
}

std::string XmlEscapeText(const std::string& text) {
  std::string out = text;
  // The ampersand has to go first, or the entities added by the later calls would be escaped a
  // second time.
  ReplaceAll("&", out, "&amp;");
  ReplaceAll("<", out, "&lt;");
  ReplaceAll(">", out, "&gt;");
  ReplaceAll("'", out, "&apos;");
  ReplaceAll("\"", out, "&quot;");
  return out;
}

std::string StripXmlNamespaces(const std::string& xml) {
  xmlpp::DomParser parser;
  if (!parser.parse_buffer(xml.data(), xml.size()) || parser.document == nullptr ||
      parser.document->get_root_node() == nullptr) {
    const std::string declared = DeclareUndeclaredPrefixes(xml);
    // If nothing could be declared or the second parse fails too, the caller gets its text back
    // unchanged instead of an error.
    if (declared == xml || !parser.parse_buffer(declared.data(), declared.size()) || parser.document == nullptr ||
        parser.document->get_root_node() == nullptr)
      return xml;
  }
  StripElement(*parser.document->get_root_node());
  return parser.document->write_to_string();
}

std::string PrepareXmlFragment(const std::string& prefix, const std::string& xsiNamespace, std::string text,
                               bool removeDeclaration) {
  if (removeDeclaration) {
    const auto start = text.find("<?xml ");
    if (start != std::string::npos) {
      const auto close = text.find("?>", start);
      if (close == std::string::npos) throw ParsingError("<?xml ...> specification is incomplete");
      text.erase(start, std::min(text.size(), close + 3) - start);
    }
  }
  // An empty prefix would take every colon out of the text.
  if (!prefix.empty()) ReplaceAll(prefix + ":", text, "");
  // Put directly before the first xsi:type, the declaration lands on the same element and covers
  // that element and its descendants. Without such an attribute nothing is added.
  const auto type = text.find("xsi:type=");
  if (type != std::string::npos) text.insert(type, "xmlns:xsi=\"" + xsiNamespace + "\" ");
  return text;
}

int ReadTriState(MSXMLWrapper2::CXmlNodePtr node) {
  // -1 stands for "not given", which callers can tell from an explicit false. Other spellings than
  // lower-case true and false go through the integer reading, with -1 as its default.
  if (!node || node->IsNull()) return -1;
  const std::string text = node->GetText("");
  if (text == "true") return 1;
  if (text == "false") return 0;
  return node->GetIntValue(-1);
}

std::string HexColourToRgbText(const std::string& colour) {
  // The '#' is optional, but six digits must remain: "#FFFFF" has six characters, keeps its '#'
  // and fails the digit test.
  const size_t start = (colour.size() == 7 && colour[0] == '#') ? 1 : 0;
  const bool valid = colour.size() - start == 6 && std::all_of(colour.begin() + start, colour.end(), IsHexDigit);
  // Checked before the conversion because stoul would accept signs or "0x" and stop silently at
  // the first bad character.
  if (!valid) throw ParsingError(XStatus_InvalidRequestValue, "Color not in hex format #xxxxxx", "");
  const unsigned long rgb = std::stoul(colour.substr(start), nullptr, 16);
  // "#FF8000" gives "RGB 255 128 0".
  return "RGB " + std::to_string((rgb >> 16) & 0xFF) + " " + std::to_string((rgb >> 8) & 0xFF) + " " +
         std::to_string(rgb & 0xFF);
}

void ToLocalText(std::string* text) {
  if (text == nullptr || text->empty()) return;
  *text = qvn::jobio::EncodeFileNameText(TrimCopy(*text), qvn::jobio::kEncodingLocal, true);
}

qvn::media::WrapperType WrapperTypeFromName(const std::string& name) {
  using qvn::media::WrapperType;
  static const struct {
    const char* name;
    WrapperType code;
  } kTypes[] = {
      {"Vrk_MXF", WrapperType::kVrkMxf},
      {"DV", WrapperType::kRawDv},
      {"MXF_P2", WrapperType::kP2},
      {"QuickTime_Movie", WrapperType::kQuickTime},
      {"QuickTime_Reference", WrapperType::kQuickTimeReference},
      {"MXF_OP1a_XDCAM", WrapperType::kMxfXdcam},
      {"MXF_OP1A_SMPTE", WrapperType::kMxfOp1a},
      {"MXF_OPAtom_Avid", WrapperType::kAvidOpAtom},
      {"WAV", WrapperType::kWav},
      {"AVI", WrapperType::kAvi},
  };
  // The match is exact, including case; an unknown name gives kNone rather than an error, so the
  // caller has to check for it.
  for (const auto& t : kTypes) {
    if (name == t.name) return t.code;
  }
  return WrapperType::kNone;
}

std::string BuildQzlClipId(const std::string& camera, const std::string& numberText, int number) {
  char digits[32];
  std::string id;
  if (number != 0) {
    // Raises the last two digits to at least 10: 5 becomes 10, 200 and 205 become 210, and 215
    // stays. The range test follows, so it sees the raised number.
    if (number % 100 < 10) number += 10 - number % 100;
    if (number >= 1000) number = 110;
    std::snprintf(digits, sizeof digits, "%06d", number);
    id = digits;
  } else {
    std::string kept;
    for (char c : numberText) {
      if (c >= '0' && c <= '9') kept += c;
    }
    // Without a number, the digits of the text decide: "A7" gives "000710", "12a3" gives "[123]",
    // and a text without digits "000110".
    if (kept.size() == 1) {
      std::snprintf(digits, sizeof digits, "%06d", (kept[0] - '0') * 100 + 10);
      id = digits;
    } else if (kept.size() > 1) {
      id = "[" + kept + "]";
    } else {
      id = "000110";
    }
  }
  std::string cam;
  for (char c : camera) {
    if (std::string_view("ABCDEF[]").find(c) != std::string_view::npos) cam += c;
  }
  if (cam.empty()) {
    // Marks a camera of which no accepted character is left.
    id += '?';
  } else if (cam.size() == 1 && number > 9) {
    id += cam;
  } else {
    // Brackets are added only where missing: "AB" and "[AB]" both end as "[AB]".
    if (cam.front() != '[') id += '[';
    id += cam;
    if (cam.back() != ']') id += ']';
  }
  return id;
}

std::string PathRefusalText(const std::string& path) {
  // The fault goes back to the client and into logs: no password in it.
  return std::string(kPathRefusal) + ": \"" + VrkTbx::MaskSecrets(path) +
         "\" (a share's mount point goes into " +
         qvn::platform::UncShareTable().string() + ")";
}

qvn::platform::RequestPath RequestFilePath(const std::string& path, const std::string& subject) {
  // An empty path is issued unchecked; the code further down relies on path[0] existing.
  if (path.empty()) return RequestPathIssuer::Issue(path);
  // Network addresses (an FTP server, a publishing point) have no file path.
  using namespace std::string_view_literals;
  for (const std::string_view scheme : {"ftp://"sv, "http://"sv, "https://"sv})
    if (path.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), path.begin(), [](char a, char b) {
          return (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b) == a;
        }))
      return RequestPathIssuer::Issue(path);
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // "\\server\share": a macro there is known only when the job runs.
    const size_t server = path.find_first_of("\\/", 2);
    const size_t share = server == std::string::npos ? std::string::npos : path.find_first_of("\\/", server + 1);
    // "\\srv\%VOL%\a" takes this branch, but "\\srv\vol\%DATE%" does not, as its macro comes after
    // the share. Without a share part, share is npos and the whole path is searched.
    if (path.substr(0, share).find('%') != std::string::npos) {
      // The share is mapped once it is expanded; what follows may not climb out of it.
      try {
        qvn::platform::CheckUncSteps(path);
      } catch (const qvn::platform::PathError&) {
        throw ParsingError(XStatus_InvalidRequestValue, subject, PathRefusalText(path));
      }
      return RequestPathIssuer::Issue(path);
    }
  }
  try {
    // Mapping also serves as the check: for a Windows path its result is dropped, but a PathError
    // still refuses the request.
    std::string mapped = qvn::platform::MapRequestPathText(path);
    // A POSIX path is kept resolved; a Windows one as written.
    const bool posix = path[0] == '/' && !separator(path.size() > 1 ? path[1] : '\0');
    return posix ? RequestPathIssuer::Issue(std::move(mapped)) : RequestPathIssuer::Issue(path);
  } catch (const qvn::platform::PathError&) {
    throw ParsingError(XStatus_InvalidRequestValue, subject, PathRefusalText(path));
  }
}

}  // namespace jobsv2

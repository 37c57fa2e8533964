/*
 * Gives the effects typed reading and writing of XML over the toolbox's document library. A CXml
 * holds the document, while node handles carry only a raw pointer into it, so they must not be
 * used once the document is cleared, reloaded or formatted. Typed getters fetch text, write a
 * formatted default back when it is empty, and parse the result, so reading can change the
 * document. Setters format a value and go through SetText or SetAttribute. Missing nodes travel as
 * empty handles, which lets calls be chained without a check at each step.
 */
#include "plugins/effects/fxxml/MsXmlWrapper.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/processinginstructionnode.h"
#include "toolbox/xmlpp/textnode.h"

namespace MSXMLWrapper {

namespace {

using xmlpp::detail::NodeKind;

// The kind is checked before the cast, and null and non-element nodes both give null, so callers
// need a single test.
xmlpp::Element* AsElement(xmlpp::Node* node) {
  return node != nullptr && node->kind() == NodeKind::element ? static_cast<xmlpp::Element*>(node) : nullptr;
}

bool IsText(const xmlpp::Node* node) {
  return node != nullptr && (node->kind() == NodeKind::text || node->kind() == NodeKind::cdata);
}

// Looks at direct children only: in <a><b>1</b>2</a> the first text of a is "2".
xmlpp::Node* FirstText(xmlpp::Element* element) {
  if (element == nullptr) return nullptr;
  for (xmlpp::Node* child : element->children)
    if (IsText(child)) return child;
  return nullptr;
}

CXmlNodePtr Handle(xmlpp::Node* node) { return std::make_unique<CXmlNode>(node); }

// Walks depth first in document order, so x<b>y</b>z gives "xyz". Text nodes keep their content in
// name; comments and processing instructions add nothing.
void AppendTextContent(const xmlpp::Node* node, std::string& out) {
  if (IsText(node)) {
    out += node->name;
    return;
  }
  if (node == nullptr || node->kind() != NodeKind::element) return;
  for (const xmlpp::Node* child : static_cast<const xmlpp::Element*>(node)->children) AppendTextContent(child, out);
}

// Declared separately because GCC takes the format attribute on a declaration, not on a
// definition; it lets the compiler check the arguments.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // The longest text comes from DoubleText: a sign, 309 digits, the point and 12 decimals make 323
  // characters, so 512 is enough for every format used here.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string IntText(long long v) { return Format("%lld", v); }
std::string UIntText(unsigned long v) { return Format("%lu", v); }
// Floats get six decimals and doubles twelve: 0.5 becomes "0.500000" or "0.500000000000".
std::string FloatText(double v) { return Format("%f", v); }
std::string DoubleText(double v) { return Format("%.12f", v); }

// The leading number of the text, 0 when there is none.
long long ParseInt(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }
// strtoul accepts a minus sign and wraps, so "-1" ends up as the largest unsigned value after the
// caller's cast.
unsigned long ParseUInt(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }
double ParseDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Gives the six-bit value of a character, for example 0 for A, 26 for a and 52 for 0, or -1 for
// anything else. Padding and white space also give -1, so DecodeBase64 handles them before calling
// this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// ---- CXmlNode --------------------------------------------------------------

std::string CXmlNode::GetNodeName() const { return m_pNode != nullptr ? Shared().GetNodeName() : std::string(); }

std::string CXmlNode::GetXml() const { return Shared().GetXml(); }

// The shared wrapper's handle is a temporary; only its raw node pointer is carried into a handle
// of this namespace.
CXmlNodePtr CXmlNode::GetParentNode() const { return Handle(Shared().GetParentNode()->node); }

CXmlNodeListPtr CXmlNode::GetChildNodes() const {
  return std::make_unique<CXmlNodeList>(Shared().GetChildNodes()->nodes);
}

// The name serves as an XPath expression for the search but as an element name for the creation,
// so callers that pass create should give a plain name, not a path.
CXmlNodePtr CXmlNode::GetChild(const char* name, bool create) const {
  if (name == nullptr || *name == '\0') return Handle(nullptr);
  CXmlNodePtr found = SelectSingleNode(name);
  if (!found->IsNull() || !create) return found;
  return AddChild(name);
}

CXmlNodePtr CXmlNode::AddChild(const char* name) const {
  if (AsElement(m_pNode) == nullptr || name == nullptr || *name == '\0') return Handle(nullptr);
  // An exception from the library becomes an empty handle, so callers need no try block of their
  // own.
  try {
    return Handle(Shared().AddChild(name)->node);
  } catch (const std::exception&) {
    return Handle(nullptr);
  }
}

bool CXmlNode::AddComment(const char* text) const {
  xmlpp::Element* element = AsElement(m_pNode);
  if (element == nullptr) return false;
  element->add_child_comment(text != nullptr ? text : "");
  return true;
}

// Only a null expression is stopped here; any other, even an empty one, goes to the shared
// wrapper.
CXmlNodePtr CXmlNode::SelectSingleNode(const char* xpath) const {
  return Handle(xpath != nullptr ? Shared().SelectSingleNode(xpath)->node : nullptr);
}

CXmlNodeListPtr CXmlNode::SelectNodes(const char* xpath) const {
  if (xpath == nullptr) return std::make_unique<CXmlNodeList>();
  return std::make_unique<CXmlNodeList>(Shared().SelectNodes(xpath)->nodes);
}

// The result tells whether a text node exists, even an empty one. The string is overwritten in
// either case, so no old value is left in it.
bool CXmlNode::GetText(std::string& text) const {
  const xmlpp::Node* first = FirstText(AsElement(m_pNode));
  text = first != nullptr ? first->name : std::string();
  return first != nullptr;
}

// Although const, this can change the document: with "x" as default, <a/> returns "x" and becomes
// <a>x</a>. A null default makes it a pure read. On a node that is no element nothing is written,
// but the default is still returned.
std::string CXmlNode::GetText(const char* def) const {
  std::string text;
  GetText(text);
  if (text.empty() && def != nullptr) {
    SetText(def);
    return def;
  }
  return text;
}

std::string CXmlNode::GetTextContent() const {
  std::string text;
  AppendTextContent(m_pNode, text);
  return text;
}

// Child elements stay in place: setting "y" turns x<b/> into y<b/>. Null counts as empty text.
bool CXmlNode::SetText(const char* text) const {
  xmlpp::Element* element = AsElement(m_pNode);
  if (element == nullptr) return false;
  element->set_child_text(text != nullptr ? text : "");
  return true;
}

// Removes all children, elements included, before adding the one text, so x<b/> becomes just y.
// Handles taken on the old children no longer refer to content of the document.
bool CXmlNode::SetTextContent(const char* text) const {
  xmlpp::Element* element = AsElement(m_pNode);
  if (element == nullptr) return false;
  while (!element->children.empty()) element->remove_child(element->children.back());
  element->add_child_text(text != nullptr ? text : "");
  return true;
}

// Callers parse the returned text even when it is the default, so the first read agrees with later
// ones: a default of 1/3 for a double comes back as 0.333333333333 each time.
std::string CXmlNode::ReadOrWrite(const std::string& defText) const {
  std::string text;
  GetText(text);
  if (!text.empty()) return text;
  SetText(defText.c_str());
  return defText;
}

// An attribute that is present but empty counts as missing. If SetAttribute refuses the name or
// the node, the default is still returned.
std::string CXmlNode::ReadOrWriteAttribute(const char* name, const std::string& defText) const {
  std::string value;
  GetAttribute(name, value);
  if (!value.empty()) return value;
  SetAttribute(name, defText.c_str());
  return defText;
}

// Shared by text and attributes; name matters only when attribute is true. Anything but "1" or "0"
// is overwritten, so "TRUE" with a false default becomes "0" and reads as false.
bool CXmlNode::ReadBool(const std::string& text, bool def, bool attribute, const char* name) const {
  if (text == "1") return true;
  if (text == "0") return false;
  const char* written = def ? "1" : "0";
  if (attribute)
    SetAttribute(name, written);
  else
    SetText(written);
  return def;
}

bool CXmlNode::GetBoolValue(bool def) const {
  std::string text;
  GetText(text);
  return ReadBool(text, def, false, nullptr);
}
// Parsed with 64 bits and then narrowed without a range check: 4294967297 gives 1.
int CXmlNode::GetIntValue(int def) const { return static_cast<int>(ParseInt(ReadOrWrite(IntText(def)))); }
long CXmlNode::GetLongValue(long def) const { return static_cast<long>(ParseInt(ReadOrWrite(IntText(def)))); }
// A number beyond 64 bits gives the nearest limit, as strtoll does.
int64_t CXmlNode::GetInt64Value(int64_t def) const { return ParseInt(ReadOrWrite(IntText(def))); }
float CXmlNode::GetFloatValue(float def) const { return static_cast<float>(ParseDouble(ReadOrWrite(FloatText(def)))); }
double CXmlNode::GetDoubleValue(double def) const { return ParseDouble(ReadOrWrite(DoubleText(def))); }
unsigned CXmlNode::GetUIntValue(unsigned def) const {
  return static_cast<unsigned>(ParseUInt(ReadOrWrite(UIntText(def))));
}

// The setters replace the text whatever it was and give false when the node is not an element.
bool CXmlNode::SetBoolValue(bool value) const { return SetText(value ? "1" : "0"); }
bool CXmlNode::SetIntValue(int value) const { return SetText(IntText(value).c_str()); }
bool CXmlNode::SetLongValue(long value) const { return SetText(IntText(value).c_str()); }
bool CXmlNode::SetInt64Value(int64_t value) const { return SetText(IntText(value).c_str()); }
bool CXmlNode::SetFloatValue(float value) const { return SetText(FloatText(value).c_str()); }
bool CXmlNode::SetDoubleValue(double value) const { return SetText(DoubleText(value).c_str()); }
bool CXmlNode::SetUIntValue(unsigned value) const { return SetText(UIntText(value).c_str()); }

// The value is cleared first, so after a false result the caller holds an empty string and not its
// earlier content.
bool CXmlNode::GetAttribute(const char* name, std::string& value) const {
  value.clear();
  xmlpp::Element* element = AsElement(m_pNode);
  if (element == nullptr || name == nullptr) return false;
  auto found = element->attributes.find(name);
  if (found == element->attributes.end()) return false;
  value = found->second;
  return true;
}

// Follows GetText with a default: a missing and an empty attribute are treated alike, and a null
// default prevents the write.
std::string CXmlNode::GetAttribute(const char* name, const char* def) const {
  std::string value;
  GetAttribute(name, value);
  if (value.empty() && def != nullptr) {
    SetAttribute(name, def);
    return def;
  }
  return value;
}

bool CXmlNode::GetAttributeBool(const char* name, bool def) const {
  std::string value;
  GetAttribute(name, value);
  return ReadBool(value, def, true, name);
}
// The attribute readers use the same formats and parsers as the text readers, so a value reads the
// same in either place.
int CXmlNode::GetAttributeInt(const char* name, int def) const {
  return static_cast<int>(ParseInt(ReadOrWriteAttribute(name, IntText(def))));
}
long CXmlNode::GetAttributeLong(const char* name, long def) const {
  return static_cast<long>(ParseInt(ReadOrWriteAttribute(name, IntText(def))));
}
int64_t CXmlNode::GetAttributeInt64(const char* name, int64_t def) const {
  return ParseInt(ReadOrWriteAttribute(name, IntText(def)));
}
float CXmlNode::GetAttributeFloat(const char* name, float def) const {
  return static_cast<float>(ParseDouble(ReadOrWriteAttribute(name, FloatText(def))));
}
double CXmlNode::GetAttributeDouble(const char* name, double def) const {
  return ParseDouble(ReadOrWriteAttribute(name, DoubleText(def)));
}
unsigned CXmlNode::GetAttributeUInt(const char* name, unsigned def) const {
  return static_cast<unsigned>(ParseUInt(ReadOrWriteAttribute(name, UIntText(def))));
}

bool CXmlNode::SetAttribute(const char* name, const char* value) const {
  if (AsElement(m_pNode) == nullptr || name == nullptr || *name == '\0') return false;
  return Shared().SetAttribute(name, value);
}
bool CXmlNode::SetAttributeBool(const char* name, bool value) const { return SetAttribute(name, value ? "1" : "0"); }
bool CXmlNode::SetAttributeInt(const char* name, int value) const { return SetAttribute(name, IntText(value).c_str()); }
bool CXmlNode::SetAttributeLong(const char* name, long value) const {
  return SetAttribute(name, IntText(value).c_str());
}
bool CXmlNode::SetAttributeInt64(const char* name, int64_t value) const {
  return SetAttribute(name, IntText(value).c_str());
}
bool CXmlNode::SetAttributeFloat(const char* name, float value) const {
  return SetAttribute(name, FloatText(value).c_str());
}
bool CXmlNode::SetAttributeDouble(const char* name, double value) const {
  return SetAttribute(name, DoubleText(value).c_str());
}
bool CXmlNode::SetAttributeUInt(const char* name, unsigned value) const {
  return SetAttribute(name, UIntText(value).c_str());
}

// True says only that the node is an element; the attribute may have been absent or the name null.
bool CXmlNode::RemoveAttribute(const char* name) const {
  xmlpp::Element* element = AsElement(m_pNode);
  if (element == nullptr) return false;
  if (name != nullptr) element->attributes.erase(name);
  return true;
}

// ---- CXmlNodeList ----------------------------------------------------------

CXmlNodePtr CXmlNodeList::GetItem(int index) const {
  // The range is checked while the index is still signed; a negative one would turn into a huge
  // size_t.
  return Handle(index >= 0 && index < GetLength() ? m_Nodes[static_cast<size_t>(index)] : nullptr);
}

CXmlNodePtr CXmlNodeList::GetItemByName(const char* name) const {
  if (name != nullptr)
    for (xmlpp::Node* node : m_Nodes)
      if (node != nullptr && node->kind() == NodeKind::element && node->name == name) return Handle(node);
  return Handle(nullptr);
}

// ---- CXml ------------------------------------------------------------------

CXml::~CXml() { DropDetached(); }

// Frees the elements made by CreateElement, which no document tree holds. An element moved into a
// tree would have to leave this list first, or it would be deleted twice.
void CXml::DropDetached() {
  for (xmlpp::Node* node : m_Detached) delete node;
  m_Detached.clear();
}

bool CXml::CreateDocument() {
  Clear();
  if (!m_Xml.CreateDocument()) return false;
  // An empty document: no declaration.
  auto& top = m_Xml.parser->document->children;
  // The list holds raw pointers, so each node is deleted before its entry is dropped. Without
  // this, the output would not begin with the root element.
  while (!top.empty()) {
    delete top.back();
    top.pop_back();
  }
  return true;
}

bool CXml::Load(const char* fileName, bool /*escape*/) {
  Clear();
  if (fileName == nullptr || *fileName == '\0') return false;
  m_sFileName = fileName;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    // Parsing is never reached here, so the message is put directly where the parser keeps its
    // error.
    m_Xml.parser->error = std::string("CXml::Load: cannot open ") + fileName;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // LoadXml clears the file name, so it is saved across the call and put back, even when parsing
  // fails. Save without a name depends on it.
  const std::string kept = m_sFileName;
  const bool loaded = LoadXml(text.c_str());
  m_sFileName = kept;
  return loaded;
}

// The old document is given up before parsing, so a failed load does not bring it back.
bool CXml::LoadXml(const char* text) {
  Clear();
  return m_Xml.LoadXml(text);
}

bool CXml::Save(const char* fileName, bool /*escape*/) {
  if (!HasDocument()) return false;
  // After LoadXml or CreateDocument the kept name is empty, so Save then needs a name of its own.
  const std::string path = fileName != nullptr ? fileName : m_sFileName;
  return m_Xml.Save(path.c_str(), false);
}

// A failure while writing gives the same empty string as having no document.
std::string CXml::GetXml() const {
  if (!HasDocument()) return {};
  try {
    return m_Xml.parser->document->write_to_string();
  } catch (const std::exception&) {
    return {};
  }
}

// Trims only the end. The cast in the loop is needed because isspace is undefined for negative
// values, which UTF-8 bytes can be where char is signed.
std::string CXml::GetConfigText() const {
  std::string text = GetXml();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::string CXml::GetLastError() const { return m_Xml.GetLastError(); }

void CXml::Clear() {
  DropDetached();
  m_sFileName.clear();
  m_Xml.Clear();
}

CXmlNodePtr CXml::CreateRootNode(const char* name) {
  if (!HasDocument() || name == nullptr || *name == '\0') return Handle(nullptr);
  return Handle(m_Xml.CreateRootNode(name)->node);
}

// The element is recorded in m_Detached, so Clear or the destructor frees it; a handle on it must
// not be used after that.
CXmlNodePtr CXml::CreateElement(const char* name) {
  if (!HasDocument() || name == nullptr || *name == '\0') return Handle(nullptr);
  auto* element = new xmlpp::Element(name);
  m_Detached.push_back(element);
  return Handle(element);
}

bool CXml::AddProcessingInstruction(const char* target, const char* content) {
  if (target == nullptr) return false;
  return m_Xml.AddProcessingInstruction(target, content != nullptr ? content : "");
}

CXmlNodePtr CXml::GetRootNode() const { return Handle(HasDocument() ? m_Xml.GetRootNode()->node : nullptr); }

// Starting at the root, "x" finds a child of the root while "//x" searches the whole document.
// Without a document the root handle is empty and so is the result.
CXmlNodePtr CXml::SelectSingleNode(const char* xpath) const { return GetRootNode()->SelectSingleNode(xpath); }

CXmlNodeListPtr CXml::SelectNodes(const char* xpath) const { return GetRootNode()->SelectNodes(xpath); }

// Kept in two places: the shared wrapper uses the declarations for selections, and the map lets
// GetProperty return them and FormatDocument set them again.
bool CXml::SetSelectionNamespaces(const char* declarations) {
  if (!HasDocument()) return false;
  m_Xml.SetSelectionNamespaces(declarations != nullptr ? declarations : "");
  m_Properties["SelectionNamespaces"] = declarations != nullptr ? declarations : "";
  return true;
}

// SelectionNamespaces has to reach the shared wrapper, so it takes its own path; other names are
// only stored.
bool CXml::SetProperty(const char* name, const char* value) {
  if (!HasDocument() || name == nullptr) return false;
  if (std::strcmp(name, "SelectionNamespaces") == 0) return SetSelectionNamespaces(value);
  m_Properties[name] = value != nullptr ? value : "";
  return true;
}

std::string CXml::GetProperty(const char* name) const {
  if (!HasDocument() || name == nullptr) return {};
  // A fixed answer, whatever SetProperty stored under this name.
  if (std::strcmp(name, "SelectionLanguage") == 0) return "XPath";
  auto found = m_Properties.find(name);
  return found != m_Properties.end() ? found->second : std::string();
}

// Works by writing the document out indented and parsing that text again, so the indentation
// becomes part of the tree. Handles taken before belong to the old tree.
bool CXml::FormatDocument() {
  if (!HasDocument()) return false;
  std::string text;
  try {
    xmlpp::Document* document = m_Xml.parser->document;
    document->add_processing_instruction("xml", "version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"");
    text = document->write_to_string_formatted();
  } catch (const std::exception&) {
    return false;
  }
  // LoadXml clears the file name, so it is carried over the reload. The namespaces are then handed
  // to the shared wrapper again from the kept properties.
  const std::string kept = m_sFileName;
  auto properties = m_Properties;
  if (!LoadXml(text.c_str())) return false;
  m_sFileName = kept;
  m_Properties = std::move(properties);
  auto found = m_Properties.find("SelectionNamespaces");
  if (found != m_Properties.end()) m_Xml.SetSelectionNamespaces(found->second);
  return true;
}

// Collects six bits per character and emits a byte whenever eight are there. "AAEC/w==" has six
// data characters, so 36 bits: four bytes (00 01 02 FF) and four spare bits that are dropped. On
// failure the outputs are left untouched.
bool CXml::DecodeBase64(const char* text, unsigned char** bytes, long* length) {
  if (!HasDocument() || text == nullptr || bytes == nullptr || length == nullptr) return false;
  std::vector<unsigned char> out;
  unsigned accumulator = 0;
  int bits = 0;
  int padding = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // Once padding has begun only more padding or white space may follow, so "AA=A" fails.
    if (value < 0 || padding > 0) return false;
    // Bits already emitted stay in the upper part and are shifted out in time. At most 12 low bits
    // are pending, and the mask below picks the byte.
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((accumulator >> bits) & 0xFF));
    }
  }
  // Padding is limited but not required: "AAEC/w" decodes to the same four bytes.
  if (padding > 2) return false;
  *bytes = new unsigned char[out.size() + 1]();
  // The array has one byte more than the data, so empty input still yields a pointer for delete[].
  // The copy is skipped then because data() of an empty vector may be null.
  if (!out.empty()) std::memcpy(*bytes, out.data(), out.size());
  *length = static_cast<long>(out.size());
  return true;
}

}  // namespace MSXMLWrapper

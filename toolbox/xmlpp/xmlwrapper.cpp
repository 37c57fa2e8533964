/*
 * Puts a layer without exceptions for malformed input over the xmlpp model: lookups and queries
 * that find nothing give a handle on null or an empty list, so calls can be chained and tested
 * once at the end. Operations that need an element go through one cast, which sends null, text and
 * comment nodes down the same default path. CXml owns the parser and, through it, the document
 * that the handles point into. Its failures are stored in the parser's error text, the one place
 * GetLastError reads. A document must be created or loaded before a root can be made, queried or
 * saved.
 */
#include "toolbox/xmlpp/xmlwrapper.h"

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/textnode.h"

#include <exception>
#include <sstream>
#include <utility>

namespace MSXMLWrapper2 {

namespace {

// A null pointer stays null through dynamic_cast, so one test at the caller covers both a missing
// node and a node that is not an element.
xmlpp::Element* as_element(xmlpp::Node* node)
{
    return dynamic_cast<xmlpp::Element*>(node);
}

CXmlNodePtr handle(xmlpp::Node* node)
{
    return std::make_unique<CXmlNode>(node);
}

// Leading white space is skipped and reading stops at the first character that does not fit:
// "12px" gives 12, while "", "abc" and a number too large for the type give `def`.
template <typename Number>
Number extract(const std::string& text, Number def)
{
    std::istringstream in(text);
    Number value{};
    if (!(in >> value))
        return def;
    return value;
}

// Serves int, unsigned and long long. The returned temporary lives to the end of the caller's full
// expression, which is what makes passing its c_str() straight to SetText or SetAttribute valid.
template <typename Number>
std::string decimal(Number value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

// ---- CXmlNode -------------------------------------------------------------

const std::string& CXmlNode::GetNodeName() const
{
    // A reference is returned, so the empty result needs storage that outlives the call.
    static const std::string empty;
    return node ? node->name : empty;
}

std::string CXmlNode::GetXml() const
{
    if (!node)
        return std::string();
    try {
        xmlpp::Element* element = as_element(node);
        // Other kinds of node have no declarations of their own to widen, so they are written
        // directly.
        if (!element) {
            std::ostringstream out;
            node->write(out, false, 0);
            return out.str();
        }
        // Written with every declaration in scope, then put back as it was.
        xmlpp::NamespaceMap own = element->get_namespaces();
        // After this swap `own` holds the element's original declarations and the element the full
        // set. A fragment whose prefix is declared on an ancestor thus carries that declaration
        // itself.
        std::swap(own, element->namespaces);
        std::string text;
        try {
            text = element->write_to_string();
        } catch (...) {
            // Without this the inherited declarations would stay on the element after a failed
            // write and show up as its own from then on.
            std::swap(own, element->namespaces);
            throw;
        }
        std::swap(own, element->namespaces);
        return text;
    } catch (const std::exception&) {
        return std::string();
    }
}

// Searches before it creates, so repeating a call with `create` set finds the child made by the
// first one. Creation also needs an element as parent and a non-empty name.
CXmlNodePtr CXmlNode::GetChild(const std::string& name, bool create) const
{
    if (!node)
        return handle(nullptr);
    xmlpp::NodeList found = node->get_children(name);
    if (!found.empty())
        return handle(found.front());
    xmlpp::Element* element = as_element(node);
    if (create && element && !name.empty())
        return handle(element->add_child(name));
    return handle(nullptr);
}

// Does not look for an existing child of that name: two calls ask for two children, where GetChild
// with `create` would reuse the first.
CXmlNodePtr CXmlNode::AddChild(const std::string& name) const
{
    xmlpp::Element* element = as_element(node);
    return handle(element ? element->add_child(name) : nullptr);
}

// Both handles must hold a node. That `before` is a child of this element is not tested here but
// left to insert_child_before.
CXmlNodePtr CXmlNode::InsertChildBefore(const CXmlNode& before, const std::string& name) const
{
    xmlpp::Element* element = as_element(node);
    if (!element || !before.node)
        return handle(nullptr);
    return handle(element->insert_child_before(before.node, name));
}

// The source node stays where it is, since a copy is attached. With no source, or when this node
// is not an element, the call does nothing.
void CXmlNode::AppendChild(const CXmlNode& other) const
{
    xmlpp::Element* element = as_element(node);
    if (!element || !other.node)
        return;
    element->import_node(other.node, true);
}

// The top element has no parent, so climbing ends in a handle on null.
CXmlNodePtr CXmlNode::GetParentNode() const
{
    return handle(node ? node->parent : nullptr);
}

CXmlNodeListPtr CXmlNode::GetChildNodes() const
{
    auto list = std::make_unique<CXmlNodeList>();
    if (xmlpp::Element* element = as_element(node)) {
        for (xmlpp::Node* child : element->children) {
            // Skipping text and comments makes list indexes count elements: for the children text,
            // a, comment, b the length is 2 and b has index 1.
            if (as_element(child))
                list->Add(child);
        }
    }
    return list;
}

// Applies no element filter, unlike GetChildNodes, so true here is no promise that the list from
// there has entries.
bool CXmlNode::HasChildNodes() const
{
    return node && !node->get_children().empty();
}

// The default applies when there is no element or no child text. A null default is turned into "",
// because a std::string must not be built from a null pointer.
std::string CXmlNode::GetText(const char* def) const
{
    xmlpp::Element* element = as_element(node);
    if (element && element->has_child_text())
        return element->get_text();
    return def ? def : "";
}

// Takes no default, so a missing node and an element without text look the same to the caller.
std::string CXmlNode::GetTextContent() const
{
    xmlpp::Element* element = as_element(node);
    return element ? element->get_text() : std::string();
}

// The default covers only absent text. Text that is present but unknown, such as "yes" or "TRUE",
// gives false even when `def` is true.
bool CXmlNode::GetBoolValue(bool def) const
{
    xmlpp::Element* element = as_element(node);
    if (!element || !element->has_child_text())
        return def;
    const std::string text = element->get_text();
    return text == "true" || text == "1";
}

// The default stands for three cases: no element, no child text, and text that extract cannot read
// as an int.
int CXmlNode::GetIntValue(int def) const
{
    xmlpp::Element* element = as_element(node);
    return element && element->has_child_text() ? extract(element->get_text(), def) : def;
}

unsigned CXmlNode::GetUIntValue(unsigned def) const
{
    xmlpp::Element* element = as_element(node);
    return element && element->has_child_text() ? extract(element->get_text(), def) : def;
}

// Reads the fraction and exponent too: "1.5e3" gives 1500 here, while GetIntValue stops at the dot
// and gives 1.
double CXmlNode::GetDoubleValue(double def) const
{
    xmlpp::Element* element = as_element(node);
    return element && element->has_child_text() ? extract(element->get_text(), def) : def;
}

// Null text is stored as empty text; false means that there was no element to write to.
bool CXmlNode::SetText(const char* text) const
{
    xmlpp::Element* element = as_element(node);
    if (!element)
        return false;
    element->set_child_text(text ? text : "");
    return true;
}

bool CXmlNode::SetIntValue(int value) const
{
    return SetText(decimal(value).c_str());
}

bool CXmlNode::SetUIntValue(unsigned value) const
{
    return SetText(decimal(value).c_str());
}

// A value outside the range of int does not come back through GetIntValue: with a 32-bit int,
// 3000000000 overflows the extraction and yields the default.
bool CXmlNode::SetInt64Value(long long value) const
{
    return SetText(decimal(value).c_str());
}

// An attribute that is present but empty returns its empty value; the default is for an absent
// attribute or a node that is not an element.
std::string CXmlNode::GetAttribute(const std::string& name, const char* def) const
{
    if (xmlpp::Element* element = as_element(node)) {
        auto found = element->attributes.find(name);
        if (found != element->attributes.end())
            return found->second;
    }
    return def ? def : "";
}

// Here an empty attribute does give the default, because extract finds no number in it.
int CXmlNode::GetAttributeInt(const std::string& name, int def) const
{
    xmlpp::Element* element = as_element(node);
    if (!element)
        return def;
    auto found = element->attributes.find(name);
    return found == element->attributes.end() ? def : extract(found->second, def);
}

double CXmlNode::GetAttributeDouble(const std::string& name, double def) const
{
    xmlpp::Element* element = as_element(node);
    if (!element)
        return def;
    auto found = element->attributes.find(name);
    return found == element->attributes.end() ? def : extract(found->second, def);
}

// A null value is passed on as empty text, not as a request to remove the attribute.
bool CXmlNode::SetAttribute(const std::string& name, const char* value) const
{
    xmlpp::Element* element = as_element(node);
    if (!element)
        return false;
    element->set_attribute(name, value ? value : "");
    return true;
}

bool CXmlNode::SetAttributeInt(const std::string& name, int value) const
{
    return SetAttribute(name, decimal(value).c_str());
}

bool CXmlNode::SetAttributeUInt(const std::string& name, unsigned value) const
{
    return SetAttribute(name, decimal(value).c_str());
}

CXmlNodePtr CXmlNode::SelectSingleNode(const std::string& xpath) const
{
    if (!node)
        return handle(nullptr);
    try {
        // With an empty table a prefix is compared as written: "p:item" matches elements whose
        // stored name is "p:item", whatever namespace p stands for.
        return handle(node->find_first(xpath, xmlpp::NamespaceMap()));
    } catch (const std::exception&) {
        return handle(nullptr);
    }
}

// The list itself is never null, so callers can ask for its length without a test.
CXmlNodeListPtr CXmlNode::SelectNodes(const std::string& xpath) const
{
    auto list = std::make_unique<CXmlNodeList>();
    if (!node)
        return list;
    try {
        list->nodes = node->find(xpath, xmlpp::NamespaceMap());
    } catch (const std::exception&) {
        list->nodes.clear();
    }
    return list;
}

// ---- CXmlNodeList ---------------------------------------------------------

CXmlNodePtr CXmlNodeList::GetItem(std::size_t index) const
{
    return handle(index < nodes.size() ? nodes[index] : nullptr);
}

// ---- CXml -----------------------------------------------------------------

CXml::CXml() = default;

CXml::~CXml() = default;

// Replaces the previous text. Keeping it in the parser puts the messages of this layer and of the
// parser in one place.
void CXml::record(const std::string& text)
{
    parser->error = text;
}

bool CXml::CreateDocument()
{
    try {
        return parser->create_document() != nullptr;
    } catch (const std::exception& e) {
        record(e.what());
        return false;
    }
}

bool CXml::AddProcessingInstruction(const std::string& name, const std::string& content)
{
    if (!parser->document)
        return false;
    try {
        parser->document->add_processing_instruction(name, content);
        return true;
    } catch (const std::exception& e) {
        record(e.what());
        return false;
    }
}

// Needs a document from CreateDocument or a load; without one the result is a handle on null.
CXmlNodePtr CXml::CreateRootNode(const std::string& name)
{
    if (!parser->document)
        return handle(nullptr);
    try {
        return handle(parser->document->create_root_node(name));
    } catch (const std::exception& e) {
        record(e.what());
        return handle(nullptr);
    }
}

bool CXml::Load(const std::string& path)
{
    try {
        parser.parse_file(path);
        return true;
    } catch (...) {
        // The parser's error text says why.
        return false;
    }
}

bool CXml::LoadXml(const char* text)
{
    // The pointer is tested before its first character is read, so null and "" end in the same
    // error.
    if (!text || !*text) {
        record("CXml::LoadXml: cant't load from empty buffer");
        return false;
    }
    try {
        parser.parse_memory(text);
        return true;
    } catch (const std::exception& e) {
        record(e.what());
        return false;
    }
}

bool CXml::Save(const char* path, bool formatted)
{
    if (!parser->document || !path || !*path) {
        record("CXml::Save: empty filename");
        return false;
    }
    try {
        if (formatted)
            parser->document->write_to_file_formatted(path);
        else
            parser->document->write_to_file(path);
        return true;
    } catch (const std::exception& e) {
        record(e.what());
        return false;
    }
}

// The selection namespaces belong to this object and not to the parser, so they survive and apply
// to the next document.
void CXml::Clear()
{
    parser->clear();
}

CXmlNodePtr CXml::GetRootNode() const
{
    return handle(parser->document ? parser->document->get_root_node() : nullptr);
}

// Replaces the whole table. From xmlns:p='urn:a' xmlns="urn:b" it reads p -> urn:a and the empty
// prefix -> urn:b. Reading stops at the first incomplete declaration and keeps those before it; a
// repeated prefix takes its last URI.
void CXml::SetSelectionNamespaces(const std::string& declarations)
{
    selection_namespaces.clear();
    const std::string& d = declarations;
    std::size_t position = 0;
    for (;;) {
        const std::size_t xmlns = d.find("xmlns", position);
        if (xmlns == std::string::npos)
            return;
        std::string prefix;
        std::size_t search_from = xmlns;
        // 5 is the length of "xmlns"; a colon right after it introduces a prefix.
        const std::size_t after = xmlns + 5;
        if (after < d.size() && d[after] == ':') {
            const std::size_t end = d.find_first_of(" =", after + 1);
            if (end == std::string::npos)
                return;
            prefix = d.substr(after + 1, end - after - 1);
            search_from = end;
        }
        const std::size_t equals = d.find('=', search_from);
        if (equals == std::string::npos)
            return;
        const std::size_t quote = d.find_first_of("'\"", equals + 1);
        if (quote == std::string::npos)
            return;
        // The closing quote must be the same character as the opening one, so a URI may contain
        // the other kind.
        const std::size_t close = d.find(d[quote], quote + 1);
        if (close == std::string::npos)
            return;
        selection_namespaces[prefix] = d.substr(quote + 1, close - quote - 1);
        // Going on behind the closing quote keeps an "xmlns" inside a URI from being taken for a
        // declaration.
        position = close + 1;
    }
}

std::string CXml::GetLastError() const
{
    return parser->error;
}

CXmlNodePtr CXml::SelectSingleNode(const std::string& xpath)
{
    if (!parser->document)
        return handle(nullptr);
    try {
        // Uses the table from SetSelectionNamespaces, so the prefixes in the expression may differ
        // from those in the document as long as the URIs agree.
        return handle(as_element(parser->document->find_first(xpath, selection_namespaces)));
    } catch (const std::exception& e) {
        record(e.what());
        return handle(nullptr);
    }
}

CXmlNodeListPtr CXml::SelectNodes(const std::string& xpath)
{
    auto list = std::make_unique<CXmlNodeList>();
    if (!parser->document)
        return list;
    try {
        list->nodes = parser->document->find(xpath, selection_namespaces);
    } catch (const std::exception& e) {
        record(e.what());
        list->nodes.clear();
    }
    return list;
}

}  // namespace MSXMLWrapper2

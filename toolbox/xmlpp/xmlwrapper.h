#pragma once

#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/node.h"

#include <memory>
#include <string>

// The XML access layer most of the program uses: boolean results and a kept
// error text instead of exceptions, typed getters with defaults, and XPath
// selection. Handles and lists point into the document of their CXml and must
// not outlive it, nor a Load, LoadXml, CreateDocument or Clear of it.
namespace MSXMLWrapper2 {

class CXmlNode;
class CXmlNodeList;

// Owning results: the caller owns the handle or list, never the nodes.
using CXmlNodePtr = std::unique_ptr<CXmlNode>;
using CXmlNodeListPtr = std::unique_ptr<CXmlNodeList>;

// A handle on one node; a handle on null gives the empty result of every
// operation.
class CXmlNode {
public:
    explicit CXmlNode(xmlpp::Node* target = nullptr) : node(target) {}

    bool IsNull() const { return node == nullptr; }
    // The node's name; for text and comment nodes that is their content.
    const std::string& GetNodeName() const;
    // The element as unformatted text carrying every namespace declaration
    // in scope; empty when writing fails.
    std::string GetXml() const;

    // First child of that name (local-name matching); created when missing
    // and `create` is set.
    CXmlNodePtr GetChild(const std::string& name, bool create = false) const;
    CXmlNodePtr AddChild(const std::string& name) const;
    CXmlNodePtr InsertChildBefore(const CXmlNode& before, const std::string& name) const;
    // Appends a deep copy of the other node.
    void AppendChild(const CXmlNode& other) const;
    CXmlNodePtr GetParentNode() const;
    // Element children only.
    CXmlNodeListPtr GetChildNodes() const;
    bool HasChildNodes() const;

    std::string GetText(const char* def = "") const;
    std::string GetTextContent() const;
    // True only for the texts "true" and "1".
    bool GetBoolValue(bool def) const;
    // The number a standard stream extracts from the start of the text.
    int GetIntValue(int def) const;
    unsigned GetUIntValue(unsigned def) const;
    double GetDoubleValue(double def) const;
    bool SetText(const char* text) const;
    bool SetIntValue(int value) const;
    bool SetUIntValue(unsigned value) const;
    bool SetInt64Value(long long value) const;

    // The attribute named exactly `name`.
    std::string GetAttribute(const std::string& name, const char* def = "") const;
    int GetAttributeInt(const std::string& name, int def) const;
    double GetAttributeDouble(const std::string& name, double def) const;
    bool SetAttribute(const std::string& name, const char* value) const;
    bool SetAttributeInt(const std::string& name, int value) const;
    bool SetAttributeUInt(const std::string& name, unsigned value) const;

    // From this node, with no namespace table; an expression that does not
    // compile selects nothing.
    CXmlNodePtr SelectSingleNode(const std::string& xpath) const;
    CXmlNodeListPtr SelectNodes(const std::string& xpath) const;

    xmlpp::Node* node;
};

class CXmlNodeList {
public:
    void Add(xmlpp::Node* item) { nodes.push_back(item); }
    std::size_t GetLength() const { return nodes.size(); }
    // A null node when `index` is not below the length.
    CXmlNodePtr GetItem(std::size_t index) const;

    xmlpp::NodeList nodes;
};

// A document with its parser. Nothing throws out of it: failures return
// false or an empty result and leave their text for GetLastError.
class CXml {
public:
    CXml();
    ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    bool CreateDocument();
    // Name "xml" replaces the declaration.
    bool AddProcessingInstruction(const std::string& name, const std::string& content);
    CXmlNodePtr CreateRootNode(const std::string& name);
    bool Load(const std::string& path);
    bool LoadXml(const char* text);
    bool Save(const char* path, bool formatted);
    void Clear();
    CXmlNodePtr GetRootNode() const;
    // Reads the prefix -> URI table for the selections from declarations
    // written as xmlns:p='uri' or xmlns="uri".
    void SetSelectionNamespaces(const std::string& declarations);
    std::string GetLastError() const;
    // The first match when it is an element.
    CXmlNodePtr SelectSingleNode(const std::string& xpath);
    CXmlNodeListPtr SelectNodes(const std::string& xpath);

    xmlpp::DomParserPtr parser;
    xmlpp::NamespaceMap selection_namespaces;

private:
    void record(const std::string& text);
};

}  // namespace MSXMLWrapper2

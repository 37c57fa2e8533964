#pragma once

// The effect plug-ins' XML access: documents, nodes and selections with XPath
// over the toolbox's document library. It differs from the program's
// MSXMLWrapper2 in that its typed readers write their defaults back into the
// document, booleans are "1" and "0" only, selections from a CXml take the
// root element as context, and it has the long/float/int64 and attribute
// variants, comments, properties, formatting and Base64 decoding. Texts are
// UTF-8. Parsing never loads anything: no external entity, no DTD, no
// network. Nothing throws out of it but FormatDocument's output failure;
// every other failure gives false, an empty node or text, 0 or the default.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/xmlpp/xmlwrapper.h"

namespace MSXMLWrapper {

class CXmlNode;
class CXmlNodeList;
using CXmlNodePtr = std::unique_ptr<CXmlNode>;
using CXmlNodeListPtr = std::unique_ptr<CXmlNodeList>;

// A handle on one node of a document, or on none. Destroying it never
// removes the node.
class CXmlNode {
 public:
  explicit CXmlNode(xmlpp::Node* node = nullptr) : m_pNode(node) {}

  bool IsNull() const { return m_pNode == nullptr; }
  std::string GetNodeName() const;
  std::string GetXml() const;
  CXmlNodePtr GetParentNode() const;
  // Child elements only.
  CXmlNodeListPtr GetChildNodes() const;
  // The first match of `name` as an XPath expression relative to this node;
  // with `create`, a missing child of that name is appended.
  CXmlNodePtr GetChild(const char* name, bool create) const;
  CXmlNodePtr AddChild(const char* name) const;
  bool AddComment(const char* text) const;
  CXmlNodePtr SelectSingleNode(const char* xpath) const;
  CXmlNodeListPtr SelectNodes(const char* xpath) const;

  // The node's own text is its first text child.
  bool GetText(std::string& text) const;
  // An empty text with a default given writes the default as the text.
  std::string GetText(const char* def) const;
  std::string GetTextContent() const;
  bool SetText(const char* text) const;
  bool SetTextContent(const char* text) const;

  // A missing or empty text writes the default and returns it; text that
  // does not parse gives 0. Booleans: "1" true, "0" false, anything else
  // is replaced by the default.
  bool GetBoolValue(bool def) const;
  int GetIntValue(int def) const;
  long GetLongValue(long def) const;
  int64_t GetInt64Value(int64_t def) const;
  float GetFloatValue(float def) const;
  double GetDoubleValue(double def) const;
  unsigned GetUIntValue(unsigned def) const;
  bool SetBoolValue(bool value) const;
  bool SetIntValue(int value) const;
  bool SetLongValue(long value) const;
  bool SetInt64Value(int64_t value) const;
  bool SetFloatValue(float value) const;
  bool SetDoubleValue(double value) const;
  bool SetUIntValue(unsigned value) const;

  bool GetAttribute(const char* name, std::string& value) const;
  std::string GetAttribute(const char* name, const char* def) const;
  bool GetAttributeBool(const char* name, bool def) const;
  int GetAttributeInt(const char* name, int def) const;
  long GetAttributeLong(const char* name, long def) const;
  int64_t GetAttributeInt64(const char* name, int64_t def) const;
  float GetAttributeFloat(const char* name, float def) const;
  double GetAttributeDouble(const char* name, double def) const;
  unsigned GetAttributeUInt(const char* name, unsigned def) const;
  bool SetAttribute(const char* name, const char* value) const;
  bool SetAttributeBool(const char* name, bool value) const;
  bool SetAttributeInt(const char* name, int value) const;
  bool SetAttributeLong(const char* name, long value) const;
  bool SetAttributeInt64(const char* name, int64_t value) const;
  bool SetAttributeFloat(const char* name, float value) const;
  bool SetAttributeDouble(const char* name, double value) const;
  bool SetAttributeUInt(const char* name, unsigned value) const;
  // True when the node is an element.
  bool RemoveAttribute(const char* name) const;

  xmlpp::Node* GetNode() const { return m_pNode; }

 private:
  // The text reader's step: the text, or the default written in its place.
  std::string ReadOrWrite(const std::string& defText) const;
  std::string ReadOrWriteAttribute(const char* name, const std::string& defText) const;
  bool ReadBool(const std::string& text, bool def, bool attribute, const char* name) const;
  MSXMLWrapper2::CXmlNode Shared() const { return MSXMLWrapper2::CXmlNode(m_pNode); }

  xmlpp::Node* m_pNode;
};

class CXmlNodeList {
 public:
  explicit CXmlNodeList(xmlpp::NodeList nodes = {}) : m_Nodes(std::move(nodes)) {}
  int GetLength() const { return static_cast<int>(m_Nodes.size()); }
  // An empty node past the end.
  CXmlNodePtr GetItem(int index) const;
  // The first node named exactly `name` (case-sensitive).
  CXmlNodePtr GetItemByName(const char* name) const;

 private:
  xmlpp::NodeList m_Nodes;
};

class CXml {
 public:
  CXml() = default;
  ~CXml();
  CXml(const CXml&) = delete;
  CXml& operator=(const CXml&) = delete;

  bool CreateDocument();
  // A local file's bytes (the escape flag has no meaning here); the name is
  // kept for Save without a name.
  bool Load(const char* fileName, bool escape = false);
  bool LoadXml(const char* text);
  // fileName null: the one of the last Load.
  bool Save(const char* fileName = nullptr, bool escape = false);
  std::string GetXml() const;
  // GetXml without trailing white space: what SaveToXML returns.
  std::string GetConfigText() const;
  std::string GetLastError() const;
  void Clear();

  CXmlNodePtr CreateRootNode(const char* name);
  // Detached until the document goes; the document owns it.
  CXmlNodePtr CreateElement(const char* name);
  bool AddProcessingInstruction(const char* target, const char* content);
  CXmlNodePtr GetRootNode() const;
  // With the root element as the context node.
  CXmlNodePtr SelectSingleNode(const char* xpath) const;
  CXmlNodeListPtr SelectNodes(const char* xpath) const;
  // Prefix declarations separated by blanks (xmlns:p='uri').
  bool SetSelectionNamespaces(const char* declarations);
  bool SetProperty(const char* name, const char* value);
  std::string GetProperty(const char* name) const;
  // Rewrites the document with indentation and an UTF-8 declaration.
  bool FormatDocument();
  // A new zero-initialised array of the decoded bytes (freed by the caller
  // with delete[]) and its length.
  bool DecodeBase64(const char* text, unsigned char** bytes, long* length);

 private:
  bool HasDocument() const { return m_Xml.parser->document != nullptr; }
  void DropDetached();

  MSXMLWrapper2::CXml m_Xml;
  std::string m_sFileName;
  std::map<std::string, std::string> m_Properties;
  std::vector<xmlpp::Node*> m_Detached;
};

}  // namespace MSXMLWrapper

#pragma once

#include "toolbox/xmlpp/node.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace xmlpp {

class CommentNode;
class DtdNode;
class ProcessingInstructionNode;

// Owns the top-level nodes: the XML declaration (a processing instruction
// with target "xml"), at most one element (the root), document types,
// comments and processing instructions.
class Document : public Node {
public:
    // Starts with the declaration version="<version>" encoding="UTF-8".
    explicit Document(const std::string& version = "1.0");
    ~Document() override;

    // Deep: copies of every top-level node, declaration included. Shallow:
    // a document with no node at all.
    Document* clone(bool deep) const override;
    // Empty name: every top-level node; otherwise the top-level elements
    // whose whole name equals it.
    NodeList get_children(const std::string& child_name = std::string()) const override;
    // Defined with the query engine (xpath/).
    NodeList find(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap()) override;
    Node* find_first(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap()) override;
    bool equals(const Node& other) const override;
    // `depth` is ignored.
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;

    // Replaces every top-level node by a copy of the other's.
    void copy_from(const Document& other);
    // Deletes every top-level node, the declaration included.
    void clear();

    // Replaces the root (appended at the end of the top-level list).
    Element* create_root_node(const std::string& root_name, const std::string& ns_uri = std::string(),
                              const std::string& ns_prefix = std::string());
    // Replaces the root by a copy of `node` that carries every namespace
    // declaration in scope of `node`. A node that is not an element is
    // refused (null) and the current root stays.
    Element* create_root_node_by_import(const Node* node, bool deep = true);
    Element* get_root_node() const;

    DtdNode* set_internal_subset(const std::string& doctype, const std::string& public_id,
                                 const std::string& system_id);
    CommentNode* add_comment(const std::string& text);
    // Target "xml" replaces the declaration: reuses the first top-level node
    // when it is a processing instruction, else puts a new one in front.
    ProcessingInstructionNode* add_processing_instruction(const std::string& target, const std::string& data);

    // Throws "Document::operator[] out of range".
    Node* operator[](std::size_t index);
    const Node* operator[](std::size_t index) const;

    void write_to_stream(std::ostream& out) const;
    void write_to_stream_formatted(std::ostream& out) const;
    std::string write_to_string() const;
    std::string write_to_string_formatted() const;
    void write_to_file(const std::string& path) const;
    void write_to_file_formatted(const std::string& path) const;

    // Owned, in document order.
    NodeList children;
};

}  // namespace xmlpp

#pragma once

#include "toolbox/xmlpp/attribute.h"
#include "toolbox/xmlpp/node.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace xmlpp {

class TextNode;
class CdataNode;
class CommentNode;
class ProcessingInstructionNode;

// An element with its attributes, its own namespace declarations and its
// ordered children, which it owns. `name` is the qualified name.
//
// A `prefix` / `ns_prefix` argument names the full name "prefix:name" when it
// is not empty.
class Element : public Node {
public:
    Element();
    explicit Element(std::string qualified_name, Element* node_parent = nullptr);
    ~Element() override;

    // A detached copy with the same name and maps (and, when deep, copies of
    // every child). It has no parent, yet keeps the namespace declarations in
    // scope of the original, so look-ups on it resolve as on the original
    // until it is attached somewhere.
    Element* clone(bool deep) const override;
    // Empty name: every child of every kind. A name without a colon matches
    // child elements by local name; one with a colon by the whole name.
    NodeList get_children(const std::string& child_name = std::string()) const override;
    // Defined with the query engine (xpath/).
    NodeList find(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap()) override;
    Node* find_first(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap()) override;
    bool equals(const Node& other) const override;
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;

    // Makes this element a deep copy of `other` (name, maps, children). Its
    // own position in a tree, if any, is kept.
    void copy_from(const Element& other);

    // Text of `name` before the first colon, or empty.
    std::string get_namespace_prefix() const;
    // Puts "prefix:" in front of `name` when the prefix is not empty.
    void set_namespace(const std::string& prefix);
    // Every declaration in scope: the ancestors' outermost first, each
    // overridden by nearer ones, this element's own last.
    NamespaceMap get_namespaces() const;
    // URI bound to the prefix here or by the nearest ancestor; empty if none.
    std::string lookup_namespace_uri(const std::string& prefix) const;

    // Exact full name first; with a prefix, falls back to the first attribute
    // whose whole name or local part equals `attribute_name`.
    Attribute* find_attribute(const std::string& attribute_name, const std::string& ns_prefix = std::string());
    const Attribute* find_attribute(const std::string& attribute_name,
                                    const std::string& ns_prefix = std::string()) const;
    std::string get_attribute_value(const std::string& attribute_name,
                                    const std::string& ns_prefix = std::string()) const;
    void set_attribute(const std::string& attribute_name, const std::string& value,
                       const std::string& ns_prefix = std::string());

    Element* add_child(const std::string& child_name, const std::string& ns_prefix = std::string());
    // Appends when `before` is not a child.
    Element* insert_child_before(Node* before, const std::string& child_name,
                                 const std::string& ns_prefix = std::string());
    // Deletes `node` with its subtree when it is a child; otherwise nothing.
    void remove_child(Node* node);
    // Appends a copy of `node`; null for a null node or a document.
    Node* import_node(const Node* node, bool deep = true);

    // Appends to the last child when that is a text node (not CDATA).
    TextNode* add_child_text(const std::string& text);
    CdataNode* add_child_cdata(const std::string& text);
    CommentNode* add_child_comment(const std::string& text);
    CommentNode* insert_child_comment(Node* before, const std::string& text);
    ProcessingInstructionNode* add_child_processing_instruction(const std::string& target,
                                                                const std::string& data);

    TextNode* get_last_child_if_text() const;
    bool has_only_text_children() const;
    bool has_child_text() const;
    // First text or CDATA child; appends an empty text child when there is
    // none, so never null.
    TextNode* get_child_text();
    // Contents of the direct text and CDATA children, concatenated.
    std::string get_text() const;
    void set_child_text(const std::string& text);

    // Throws "Element::operator[] out of range".
    Node* operator[](std::size_t index);
    const Node* operator[](std::size_t index) const;

    // A text that parses by itself: the declarations the element uses from
    // its ancestors are written on it.
    std::string write_to_string() const;
    std::string write_to_string_formatted() const;
    void write_to_stream(std::ostream& out) const;
    void write_to_stream_formatted(std::ostream& out) const;

    AttributeMap attributes;
    // Declarations made on this element itself.
    NamespaceMap namespaces;
    // Owned.
    NodeList children;

private:
    friend class Document;
    static NamespaceMap inherited_scope(const Element& element);
    // The element as a text of its own: with the declarations it uses from
    // its ancestors.
    void write_standalone(detail::XmlOutput& out, bool formatted) const;
    // Declarations inherited by a detached clone from the original's
    // ancestors; consulted only while `parent` is null. Null when there are
    // none, which keeps parsed elements small.
    std::unique_ptr<NamespaceMap> detached_scope_;
};

}  // namespace xmlpp

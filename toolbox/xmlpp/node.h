#pragma once

#include "toolbox/xmlpp/nodearena.h"

#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace xmlpp {

class Node;
class Element;

namespace detail {
class XmlOutput;
// The class of a node, known without a cast: trees are written and freed
// without a dynamic_cast or a virtual call per node.
enum class NodeKind : unsigned char { other, document, element, text, cdata, comment, processing_instruction, dtd };
}  // namespace detail

// Ordered, non-owning sequence of nodes.
using NodeList = std::vector<Node*, detail::NodeAllocator<Node*>>;
// Namespace prefix -> URI; the empty prefix is the default namespace.
using NamespaceMap = std::map<std::string, std::string>;
// Attribute name as written (with its prefix) -> value.
using AttributeMap = std::map<std::string, std::string, std::less<std::string>,
                              detail::NodeAllocator<std::pair<const std::string, std::string>>>;

// Base of every node of the tree. What `name` holds depends on the kind of
// node: the qualified name of an element, the content of a text, CDATA or
// comment node, the data of a processing instruction, the system identifier
// of a document type node, nothing for a document.
class Node {
public:
    Node() = default;
    explicit Node(std::string node_name, Element* node_parent = nullptr);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual ~Node();

    // Nodes made while a DomParser parses come from blocks of that parse,
    // each block freed with the last of its nodes; all others from the heap.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t size, void* place) noexcept { return ::operator new(size, place); }
    static void operator delete(void* pointer) noexcept;
    static void operator delete(void* pointer, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
    // A detached copy; `deep` copies the subtree of elements and documents.
    virtual Node* clone(bool deep) const = 0;
    // Empty name: every child; otherwise the child elements of that name.
    virtual NodeList get_children(const std::string& child_name = std::string()) const;
    // XPath queries; nodes without children find nothing.
    virtual NodeList find(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap());
    virtual Node* find_first(const std::string& expression, const NamespaceMap& namespaces = NamespaceMap());
    virtual bool equals(const Node& other) const;
    virtual bool not_equals(const Node& other) const;
    // Writes the node as XML text; `formatted` adds indentation by `depth`
    // and line ends.
    void write(std::ostream& out, bool formatted, int depth) const;
    // Appends the node as XML text to `out`, as write does.
    virtual void write_to(detail::XmlOutput& out, bool formatted, int depth) const = 0;

    // The nearest element before / after this node in its parent's children,
    // skipping other kinds of node; null without one.
    Element* get_previous_sibling() const;
    Element* get_next_sibling() const;

    std::string name;
    // Null for documents, top-level nodes and detached nodes.
    Element* parent = nullptr;

    detail::NodeKind kind() const { return kind_; }

protected:
    // Set by the constructor of each node class.
    detail::NodeKind kind_ = detail::NodeKind::other;
};

namespace detail {
// Deletes every node of `children` with its subtree, each element after its
// children, without recursion; leaves the list empty.
void delete_children(NodeList& children) noexcept;
}  // namespace detail

}  // namespace xmlpp

/*
 * Keeps the top-level nodes of an XML tree in one owning list of raw pointers, and builds, copies,
 * compares and writes the tree through it. List order is output order, so the order in which nodes
 * are added matters. New nodes are held by a smart pointer until the list has taken them, after
 * which callers get a plain pointer that the document still owns. Stream, string and file output
 * all go through one loop over the list, differing only in where the bytes go.
 */
#include "toolbox/xmlpp/document.h"

#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/dtdnode.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"
#include "toolbox/xmlpp/processinginstructionnode.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace xmlpp {

namespace {

void delete_all(NodeList& nodes)
{
    detail::delete_children(nodes);
}

// Copies of every top-level node, with null parents.
NodeList copy_top_level(const NodeList& nodes)
{
    NodeList copies;
    try {
        for (const Node* node : nodes) {
            // Null entries are dropped, so a copy can be shorter than its source: {A, null, B}
            // becomes {A, B}, and `equals` then reports a difference because the sizes are 2 and
            // 3.
            if (!node)
                continue;
            Node* copy = node->clone(true);
            copy->parent = nullptr;
            copies.push_back(copy);
        }
    } catch (...) {
        delete_all(copies);
        throw;
    }
    return copies;
}

void write_nodes(const NodeList& nodes, detail::XmlOutput& out, bool formatted)
{
    for (const Node* node : nodes) {
        if (node)
            node->write_to(out, formatted, 0);
    }
}

void write_stream(const NodeList& nodes, std::ostream& out, bool formatted)
{
    detail::XmlOutput output(out);
    write_nodes(nodes, output, formatted);
    // Flushed before the state of `out` is checked, so that a failure in this last write is
    // noticed as well.
    output.flush();
    detail::check_stream(out, "Document::write exception");
}

std::string write_string(const NodeList& nodes, bool formatted)
{
    detail::XmlOutput output;
    write_nodes(nodes, output, formatted);
    return output.take();
}

void write_file(const NodeList& nodes, const std::string& path, bool formatted, const char* open_message,
                const char* write_message)
{
    // Rendered before the file is opened, so that a refused node leaves an
    // existing file untouched.
    const std::string bytes = write_string(nodes, formatted);
    qvn::platform::OutFileBelowRoot file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open())
        throw Exception(open_message + path);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what the stream still buffers; checking only afterwards catches a failure
    // at that point too.
    file.close();
    detail::check_stream(file, write_message);
}

}  // namespace

Document::Document(const std::string& version)
{
    kind_ = detail::NodeKind::document;
    children.push_back(new ProcessingInstructionNode("xml", "version=\"" + version + "\" encoding=\"UTF-8\""));
}

Document::~Document()
{
    delete_all(children);
}

Document* Document::clone(bool deep) const
{
    auto copy = std::make_unique<Document>();
    // The constructor has already added a declaration. It is deleted here, since assigning over
    // `children` would lose its pointer, and a shallow clone has to end up empty.
    copy->clear();
    copy->name = name;
    if (deep)
        copy->children = copy_top_level(children);
    return copy.release();
}

void Document::copy_from(const Document& other)
{
    if (&other == this)
        return;
    // Copied before anything is deleted: if a clone throws, this document still has its old nodes.
    NodeList copies = copy_top_level(other.children);
    delete_all(children);
    name = other.name;
    children = std::move(copies);
}

void Document::clear()
{
    // Pointers handed out earlier for these nodes dangle from here on; `name` is kept.
    delete_all(children);
}

NodeList Document::get_children(const std::string& child_name) const
{
    if (child_name.empty())
        return children;
    NodeList result;
    for (Node* node : children) {
        // The prefix counts as part of the name: "item" does not find an element named "p:item".
        if (dynamic_cast<Element*>(node) && node->name == child_name)
            result.push_back(node);
    }
    return result;
}

bool Document::equals(const Node& other) const
{
    // Order matters and the document's own `name` is not compared.
    const auto* document = dynamic_cast<const Document*>(&other);
    if (!document || document->children.size() != children.size())
        return false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Node* a = children[i];
        const Node* b = document->children[i];
        // Two nulls at the same index match; a null against a node does not.
        if (!a || !b) {
            if (a != b)
                return false;
        } else if (a->not_equals(*b)) {
            return false;
        }
    }
    return true;
}

void Document::write_to(detail::XmlOutput& out, bool formatted, int) const
{
    write_nodes(children, out, formatted);
}

Element* Document::create_root_node(const std::string& root_name, const std::string& ns_uri,
                                    const std::string& ns_prefix)
{
    auto root = std::make_unique<Element>(ns_prefix.empty() ? root_name : ns_prefix + ":" + root_name);
    // With root "a", URI "urn:x" and prefix "p" the element is named "p:a" and maps "p" to
    // "urn:x". An empty prefix stores the URI under the empty key, which is the default namespace.
    if (!ns_uri.empty())
        root->namespaces[ns_prefix] = ns_uri;
    auto old = std::find_if(children.begin(), children.end(),
                            [](const Node* node) { return dynamic_cast<const Element*>(node) != nullptr; });
    if (old != children.end()) {
        // The new root is complete by now, so a throw while building it leaves the old one in
        // place. Pointers into the old tree become invalid here.
        delete *old;
        children.erase(old);
    }
    // The new root does not take over the old position: {declaration, root, comment} becomes
    // {declaration, comment, new root}. Releasing only after the insertion means that a throwing
    // `push_back` frees the element.
    children.push_back(root.get());
    return root.release();
}

Element* Document::create_root_node_by_import(const Node* node, bool deep)
{
    // The cast also yields null for a null `node`, so that case is refused in the same way.
    const auto* source = dynamic_cast<const Element*>(node);
    if (!source)
        return nullptr;
    // Copied before the old root goes: the source may lie inside it.
    std::unique_ptr<Element> root(source->clone(deep));
    root->namespaces = source->get_namespaces();
    root->detached_scope_.reset();
    // A null parent marks the top of the tree; DomParser relies on it when it steps from an
    // element to its parent and stops at null.
    root->parent = nullptr;
    auto old = std::find_if(children.begin(), children.end(),
                            [](const Node* top) { return dynamic_cast<const Element*>(top) != nullptr; });
    if (old != children.end()) {
        // If `node` lay inside the old root, the caller's pointer to it is invalid after this.
        delete *old;
        children.erase(old);
    }
    children.push_back(root.get());
    return root.release();
}

Element* Document::get_root_node() const
{
    for (Node* node : children) {
        if (auto* element = dynamic_cast<Element*>(node))
            return element;
    }
    return nullptr;
}

DtdNode* Document::set_internal_subset(const std::string& doctype, const std::string& public_id,
                                       const std::string& system_id)
{
    auto node = std::make_unique<DtdNode>(doctype, public_id, system_id);
    // Appended without replacing an earlier document type. It is written ahead of the root only if
    // this is called before the root is created.
    children.push_back(node.get());
    return node.release();
}

CommentNode* Document::add_comment(const std::string& text)
{
    auto node = std::make_unique<CommentNode>(text);
    children.push_back(node.get());
    return node.release();
}

ProcessingInstructionNode* Document::add_processing_instruction(const std::string& target, const std::string& data)
{
    if (target != "xml") {
        auto node = std::make_unique<ProcessingInstructionNode>(target, data);
        children.push_back(node.get());
        return node.release();
    }
    // The emptiness test must come first, because `front()` on an empty list is undefined.
    ProcessingInstructionNode* declaration =
        children.empty() ? nullptr : dynamic_cast<ProcessingInstructionNode*>(children.front());
    if (!declaration) {
        auto node = std::make_unique<ProcessingInstructionNode>();
        // XML allows the declaration only at the very start, hence the insertion in front instead
        // of an append.
        children.insert(children.begin(), node.get());
        declaration = node.release();
    }
    // Set for both cases: a reused node may have had another target, and a new one was built
    // without any. The data goes into `name`.
    declaration->target = target;
    declaration->name = data;
    return declaration;
}

Node* Document::operator[](std::size_t index)
{
    // The index counts every top-level node, so in a new document 0 is the declaration and 1
    // already throws.
    if (index >= children.size())
        throw Exception("Document::operator[] out of range");
    return children[index];
}

const Node* Document::operator[](std::size_t index) const
{
    if (index >= children.size())
        throw Exception("Document::operator[] out of range");
    return children[index];
}

void Document::write_to_stream(std::ostream& out) const
{
    write_stream(children, out, false);
    detail::check_stream(out, "Document::write_to_stream exception");
}

void Document::write_to_stream_formatted(std::ostream& out) const
{
    write_stream(children, out, true);
    detail::check_stream(out, "Document::write_to_stream_formatted exception");
}

std::string Document::write_to_string() const
{
    // A node that refuses to be written throws out of here, and the caller gets no partial text.
    return write_string(children, false);
}

std::string Document::write_to_string_formatted() const
{
    return write_string(children, true);
}

void Document::write_to_file(const std::string& path) const
{
    // The first message is completed with the path when opening fails; the second reports a failed
    // write or close.
    write_file(children, path, false, "Document::write_to_file: can't open file ", "Document::write_to_file exception");
}

void Document::write_to_file_formatted(const std::string& path) const
{
    write_file(children, path, true, "Document::write_to_file_formatted: can't open file ",
               "Document::write_to_file_formatted exception");
}

}  // namespace xmlpp

/*
 * Implements an element as the owner of its children, held as raw pointers that it deletes. Names
 * are stored as written, "prefix:local", so a prefix is resolved by walking the parent pointers to
 * the topmost element and then reading the scope a detached clone saved there. Taking an element
 * out of its tree would lose inherited declarations: `clone` saves the whole scope, while
 * `copy_from` into a tree, `import_node` and `write_standalone` add just the ones needed, found by
 * `carried_declarations`. The methods that add a child set its parent, on which all these look-ups
 * depend.
 */
#include "toolbox/xmlpp/element.h"

#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"
#include "toolbox/xmlpp/processinginstructionnode.h"
#include "toolbox/xmlpp/textnode.h"

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace xmlpp {

namespace {

std::string full_name(const std::string& name, const std::string& prefix)
{
    return prefix.empty() ? name : prefix + ":" + name;
}

// CDATA does not count here, unlike in `is_text`: this test decides whether new text may be merged
// into an existing node.
bool is_plain_text(const Node* node)
{
    return node && node->kind() == detail::NodeKind::text;
}

bool is_text(const Node* node)
{
    return node && (node->kind() == detail::NodeKind::text || node->kind() == detail::NodeKind::cdata);
}

// Children pairwise: two null entries are equal, one null entry is not.
bool equal_lists(const NodeList& a, const NodeList& b)
{
    // Runs over the length of `a` alone, so the caller must have checked that both lists are
    // equally long, as `equals` does.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            // At least one of the two is null here, so the pointers are equal only when both are.
            if (a[i] != b[i])
                return false;
            continue;
        }
        if (a[i]->not_equals(*b[i]))
            return false;
    }
    return true;
}

// Copies `source` (its subtree when deep) without touching the scope of the
// copy; the children copies get the new element as parent.
Element* copy_subtree(const Element& source, bool deep)
{
    auto copy = std::make_unique<Element>(source.name);
    copy->attributes = source.attributes;
    copy->namespaces = source.namespaces;
    if (deep) {
        for (const Node* child : source.children) {
            // Null entries are dropped, so a copy holds no null child and may have fewer children
            // than its source.
            if (!child)
                continue;
            std::unique_ptr<Node> child_copy;
            // Element children come through here rather than through `clone`, which would save a
            // scope on every level; only the top of a copy needs one.
            if (const auto* element = dynamic_cast<const Element*>(child))
                child_copy.reset(copy_subtree(*element, true));
            else
                child_copy.reset(child->clone(true));
            child_copy->parent = copy.get();
            copy->children.push_back(child_copy.release());
        }
    }
    return copy.release();
}

std::string prefix_of(const std::string& qualified_name)
{
    const std::size_t colon = qualified_name.find(':');
    return colon == std::string::npos ? std::string() : qualified_name.substr(0, colon);
}

// The prefixes the names of `top` use ("" for an element without one, which
// lies in the default namespace), and of its subtree when deep; a prefixed
// xsi:type value names a type by prefix too. Walked with a stack of its own,
// so that a deep tree cannot exhaust the call stack.
std::set<std::string> used_prefixes(const Element& top, bool deep)
{
    std::set<std::string> used;
    std::vector<const Element*> pending{&top};
    while (!pending.empty()) {
        const Element* element = pending.back();
        pending.pop_back();
        // An unprefixed element adds "", since the default namespace applies to it. An unprefixed
        // attribute adds nothing below, because a default namespace does not apply to attributes.
        used.insert(prefix_of(element->name));
        for (const auto& [attribute_name, value] : element->attributes) {
            const std::string prefix = prefix_of(attribute_name);
            if (!prefix.empty())
                used.insert(prefix);
            // The test looks at the local part, so "type" under whatever prefix qualifies. For
            // xsi:type="xsd:int" the set gains both "xsi" and "xsd".
            const std::size_t colon = attribute_name.find(':');
            if (attribute_name.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos, "type") == 0 &&
                !prefix.empty() && value.find(':') != std::string::npos)
                used.insert(prefix_of(value));
        }
        // A shallow copy takes no children, so their prefixes do not matter and the walk ends with
        // `top`.
        if (!deep && element == &top)
            continue;
        for (const Node* child : element->children) {
            if (const auto* e = dynamic_cast<const Element*>(child))
                pending.push_back(e);
        }
    }
    return used;
}

// The declarations a copy of `source` needs on itself to keep the namespace
// of every name it uses, when it is placed where `target_scope` is in scope:
// each declaration it inherited that the place binds otherwise ("" mapped to
// "" undoes a default namespace of the place the source did not have).
NamespaceMap carried_declarations(const Element& source, bool deep, const NamespaceMap& target_scope)
{
    const NamespaceMap origin = source.get_namespaces();
    NamespaceMap carried;
    for (const std::string& prefix : used_prefixes(source, deep)) {
        // "xml" and "xmlns" are bound by the standard itself, and a prefix declared on `source` is
        // already in the copy's own map.
        if (prefix == "xml" || prefix == "xmlns" || source.namespaces.count(prefix))
            continue;
        const auto at_origin = origin.find(prefix);
        const std::string uri = at_origin == origin.end() ? std::string() : at_origin->second;
        if (!prefix.empty() && uri.empty())
            continue;  // never declared: nothing to carry
        const auto at_target = target_scope.find(prefix);
        const std::string there = at_target == target_scope.end() ? std::string() : at_target->second;
        // With p bound to "u" at the origin and to "v" at the target, p -> "u" is carried; were it
        // "u" in both places, nothing would be. An unprefixed source outside any default
        // namespace, placed under the default "d", gets "" -> "".
        if (there != uri)
            carried[prefix] = uri;
    }
    return carried;
}

}  // namespace

NamespaceMap Element::inherited_scope(const Element& element)
{
    return element.detached_scope_ ? *element.detached_scope_ : NamespaceMap();
}

Element::Element()
{
    kind_ = detail::NodeKind::element;
}

Element::Element(std::string qualified_name, Element* node_parent) : Node(std::move(qualified_name), node_parent)
{
    kind_ = detail::NodeKind::element;
}

Element::~Element()
{
    // Iterative, so that a deep tree cannot exhaust the stack.
    if (!children.empty())
        detail::delete_children(children);
}

Element* Element::clone(bool deep) const
{
    Element* copy = copy_subtree(*this, deep);
    // The original's own declarations are left out, as the copy already has them in `namespaces`.
    // An original that is itself a detached clone passes its saved scope on, so a clone of a clone
    // still resolves the same prefixes.
    NamespaceMap scope = parent ? parent->get_namespaces() : inherited_scope(*this);
    if (!scope.empty())
        copy->detached_scope_ = std::make_unique<NamespaceMap>(std::move(scope));
    return copy;
}

void Element::copy_from(const Element& other)
{
    if (&other == this)
        return;
    // The copy is complete before anything here changes, because `other` may lie inside this
    // element's own subtree, which is deleted below.
    std::unique_ptr<Element> copy(other.clone(true));
    // In a tree the inherited scope is never read again: what the copy uses
    // of it is declared on the copy.
    if (parent) {
        // This still reads `other` and its ancestors, so it too has to come before the deletion of
        // the old children.
        for (auto& [prefix, uri] : carried_declarations(other, true, parent->get_namespaces()))
            copy->namespaces.emplace(prefix, uri);
        copy->detached_scope_.reset();
    }
    for (Node* child : children)
        delete child;
    children.clear();
    name = copy->name;
    attributes = std::move(copy->attributes);
    namespaces = std::move(copy->namespaces);
    // Without a parent this takes over the scope saved by the clone; with one it clears the
    // pointer, as the copy's was reset above.
    detached_scope_ = std::move(copy->detached_scope_);
    children = std::move(copy->children);
    // A moved-from list is not promised to be empty, and the destructor of `copy` would delete
    // whatever it still listed.
    copy->children.clear();
    for (Node* child : children)
        child->parent = this;
}

// "item" finds both "item" and "p:item", while "p:item" finds just that spelling; prefixes are
// compared as text, not by the URI they stand for. The pointers returned remain owned by this
// element.
NodeList Element::get_children(const std::string& child_name) const
{
    if (child_name.empty())
        return children;
    NodeList result;
    const bool qualified = child_name.find(':') != std::string::npos;
    for (Node* child : children) {
        if (!child || child->kind() != detail::NodeKind::element)
            continue;
        if (qualified) {
            if (child->name == child_name)
                result.push_back(child);
            continue;
        }
        const std::size_t colon = child->name.find(':');
        const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
        if (child->name.compare(start, std::string::npos, child_name) == 0)
            result.push_back(child);
    }
    return result;
}

bool Element::equals(const Node& other) const
{
    const auto* element = dynamic_cast<const Element*>(&other);
    if (!element)
        return false;
    // The whole scope is compared, not just the declarations made here, so identically written
    // elements under ancestors with different declarations are unequal. A clone matches its
    // original because it saved the inherited scope.
    if (get_namespaces() != element->get_namespaces())
        return false;
    // The sizes come first as a cheap way out, and the one for children is also what `equal_lists`
    // relies on.
    return attributes.size() == element->attributes.size() && name == element->name &&
           children.size() == element->children.size() && attributes == element->attributes &&
           equal_lists(children, element->children);
}

std::string Element::get_namespace_prefix() const
{
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Changes the name alone. The prefix still has to be declared here or on an ancestor for
// `lookup_namespace_uri` to find it.
void Element::set_namespace(const std::string& prefix)
{
    if (!prefix.empty())
        name = prefix + ":" + name;
}

NamespaceMap Element::get_namespaces() const
{
    // Recursion reaches the topmost element first, so on the way back each nearer declaration
    // overwrites a farther one. A new map is built on every call; `lookup_namespace_uri` answers
    // for a single prefix without that cost.
    NamespaceMap scope = parent ? parent->get_namespaces() : inherited_scope(*this);
    for (const auto& [prefix, uri] : namespaces)
        scope[prefix] = uri;
    return scope;
}

std::string Element::lookup_namespace_uri(const std::string& prefix) const
{
    const Element* element = this;
    for (;;) {
        auto found = element->namespaces.find(prefix);
        if (found != element->namespaces.end())
            return found->second;
        if (!element->parent)
            break;
        element = element->parent;
    }
    // The loop has stopped at the topmost element, so it is that element's saved scope which is
    // read, not the one of `this`. An empty result can also mean that the prefix was found bound
    // to an empty URI.
    if (!element->detached_scope_)
        return std::string();
    auto inherited = element->detached_scope_->find(prefix);
    return inherited == element->detached_scope_->end() ? std::string() : inherited->second;
}

const Attribute* Element::find_attribute(const std::string& attribute_name, const std::string& ns_prefix) const
{
    auto exact = attributes.find(full_name(attribute_name, ns_prefix));
    if (exact != attributes.end())
        return &*exact;
    // Without a prefix the exact look-up was final: "id" does not find "p:id". With prefix "p" and
    // no "p:id" present, the loop accepts "id" or "x:id", whichever the map yields first.
    if (ns_prefix.empty())
        return nullptr;
    for (const Attribute& attribute : attributes) {
        const std::string& key = attribute.first;
        if (key == attribute_name)
            return &attribute;
        const std::size_t colon = key.find(':');
        if (colon != std::string::npos && key.compare(colon + 1, std::string::npos, attribute_name) == 0)
            return &attribute;
    }
    return nullptr;
}

Attribute* Element::find_attribute(const std::string& attribute_name, const std::string& ns_prefix)
{
    // Casting const away is allowed because this overload is called on a non-const element. The
    // caller gets the entry in the map itself, so changing its value changes the attribute.
    return const_cast<Attribute*>(std::as_const(*this).find_attribute(attribute_name, ns_prefix));
}

std::string Element::get_attribute_value(const std::string& attribute_name, const std::string& ns_prefix) const
{
    const Attribute* attribute = find_attribute(attribute_name, ns_prefix);
    // A missing attribute and one with an empty value look the same here; `find_attribute` tells
    // them apart.
    return attribute ? attribute->second : std::string();
}

void Element::set_attribute(const std::string& attribute_name, const std::string& value,
                            const std::string& ns_prefix)
{
    // Uses the exact full name, without the fallback of `find_attribute`: setting "id" with prefix
    // "p" where just "id" exists adds "p:id" beside it.
    attributes[full_name(attribute_name, ns_prefix)] = value;
}

Element* Element::add_child(const std::string& child_name, const std::string& ns_prefix)
{
    auto child = std::make_unique<Element>(full_name(child_name, ns_prefix), this);
    // The unique_ptr lets go only after the list holds the pointer, so a push_back that throws
    // does not leak the child. The other adding methods keep the same order.
    children.push_back(child.get());
    return child.release();
}

Element* Element::insert_child_before(Node* before, const std::string& child_name, const std::string& ns_prefix)
{
    auto child = std::make_unique<Element>(full_name(child_name, ns_prefix), this);
    auto position = std::find(children.begin(), children.end(), before);
    children.insert(position, child.get());
    return child.release();
}

void Element::remove_child(Node* node)
{
    auto position = std::find(children.begin(), children.end(), node);
    // The null test matters because the list may hold null entries, and a search for null would
    // find and erase one.
    if (!node || position == children.end())
        return;
    // Taken out of the list before the delete, so that the list does not hold a dangling pointer
    // while the subtree is destroyed.
    children.erase(position);
    delete node;
}

Node* Element::import_node(const Node* node, bool deep)
{
    // A document cannot become the child of an element.
    if (!node || dynamic_cast<const Document*>(node))
        return nullptr;
    std::unique_ptr<Node> copy(node->clone(deep));
    if (auto* element = dynamic_cast<Element*>(copy.get())) {
        // The declarations the copy used from the original's ancestors come
        // with it, else its prefixed names would be undeclared here.
        for (auto& [prefix, uri] : carried_declarations(*static_cast<const Element*>(node), deep, get_namespaces()))
            element->namespaces.emplace(prefix, uri);
        // The saved scope is read only while there is no parent. The copy gets one just below, and
        // what it needs from that scope has been declared on it.
        element->detached_scope_.reset();
    }
    copy->parent = this;
    children.push_back(copy.get());
    return copy.release();
}

TextNode* Element::add_child_text(const std::string& text)
{
    // Adding "ab" and then "cd" gives one node holding "abcd", and both calls return that node.
    // After a CDATA section, a comment or an element a new text node is started.
    if (TextNode* last = get_last_child_if_text()) {
        last->name += text;
        return last;
    }
    auto child = std::make_unique<TextNode>(text, this);
    children.push_back(child.get());
    return child.release();
}

CdataNode* Element::add_child_cdata(const std::string& text)
{
    auto child = std::make_unique<CdataNode>(text, this);
    children.push_back(child.get());
    return child.release();
}

CommentNode* Element::add_child_comment(const std::string& text)
{
    auto child = std::make_unique<CommentNode>(text, this);
    children.push_back(child.get());
    return child.release();
}

CommentNode* Element::insert_child_comment(Node* before, const std::string& text)
{
    auto child = std::make_unique<CommentNode>(text, this);
    auto position = std::find(children.begin(), children.end(), before);
    children.insert(position, child.get());
    return child.release();
}

ProcessingInstructionNode* Element::add_child_processing_instruction(const std::string& target,
                                                                     const std::string& data)
{
    auto child = std::make_unique<ProcessingInstructionNode>(target, data, this);
    children.push_back(child.get());
    return child.release();
}

TextNode* Element::get_last_child_if_text() const
{
    if (children.empty() || !is_plain_text(children.back()))
        return nullptr;
    return static_cast<TextNode*>(children.back());
}

bool Element::has_only_text_children() const
{
    // True for an element without children; a null entry makes it false.
    return std::all_of(children.begin(), children.end(), is_text);
}

bool Element::has_child_text() const
{
    return std::any_of(children.begin(), children.end(), is_text);
}

TextNode* Element::get_child_text()
{
    auto found = std::find_if(children.begin(), children.end(), is_text);
    if (found != children.end())
        return static_cast<TextNode*>(*found);
    auto child = std::make_unique<TextNode>(std::string(), this);
    children.push_back(child.get());
    return child.release();
}

std::string Element::get_text() const
{
    std::string text;
    for (const Node* child : children) {
        if (is_text(child))
            text += child->name;
    }
    return text;
}

void Element::set_child_text(const std::string& text)
{
    // Replaces the first text or CDATA child alone; further ones stay, so `get_text` may return
    // more than `text` afterwards.
    get_child_text()->name = text;
}

Node* Element::operator[](std::size_t index)
{
    if (index >= children.size())
        throw Exception("Element::operator[] out of range");
    return children[index];
}

const Node* Element::operator[](std::size_t index) const
{
    if (index >= children.size())
        throw Exception("Element::operator[] out of range");
    return children[index];
}

void Element::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    constexpr const char* kWhere = "Element::write";
    out.indent(formatted, depth);
    out.put('<');
    out.raw(name, kWhere);
    for (const auto& [prefix, uri] : namespaces) {
        out.append(" xmlns");
        if (!prefix.empty()) {
            out.put(':');
            out.raw(prefix, kWhere);
        }
        out.append("=\"");
        out.escaped_uri(uri, kWhere);
        out.put('"');
    }
    for (const auto& [attribute_name, value] : attributes) {
        out.put(' ');
        out.raw(attribute_name, kWhere);
        out.append("=\"");
        out.escaped(value, kWhere);
        out.put('"');
    }
    if (children.empty()) {
        out.append("/>");
    } else {
        out.put('>');
        // Line breaks and indentation would become part of the content of a text-only element, so
        // <b>x</b> stays on one line. The flag passed down also turns formatting off for
        // everything below.
        const bool children_formatted = formatted && !has_only_text_children();
        if (children_formatted)
            out.put('\n');
        for (const Node* child : children) {
            if (child)
                child->write_to(out, children_formatted, depth + 1);
        }
        if (children_formatted)
            out.indent(true, depth);
        out.append("</");
        out.append(name);
        out.put('>');
    }
    if (formatted)
        out.put('\n');
    out.node_done("Element::write exception");
}

std::string Element::write_to_string() const
{
    detail::XmlOutput out;
    write_standalone(out, false);
    return out.take();
}

std::string Element::write_to_string_formatted() const
{
    detail::XmlOutput out;
    write_standalone(out, true);
    return out.take();
}

void Element::write_standalone(detail::XmlOutput& out, bool formatted) const
{
    // Written on its own, an element declares what it uses of its ancestors'
    // declarations, so that the text parses by itself.
    NamespaceMap carried;
    // An element with neither a parent nor a saved scope inherits nothing, so the walk over its
    // subtree is skipped. Against an empty target scope, each inherited prefix in use that has a
    // non-empty URI is carried.
    if (parent || detached_scope_)
        carried = carried_declarations(*this, true, NamespaceMap());
    if (carried.empty()) {
        write_to(out, formatted, 0);
        return;
    }
    // A temporary start tag takes the extra declarations, which keeps this const method from
    // changing the element. The children still point to their real parent, which does no harm as
    // `write_to` only goes downwards.
    Element head(name);
    head.attributes = attributes;
    head.namespaces = namespaces;
    for (auto& [prefix, uri] : carried)
        head.namespaces.emplace(prefix, uri);
    // The children are borrowed for the write, never owned by the head.
    head.children = children;
    // The destructor of `head` deletes whatever its list holds, which would destroy this element's
    // children. The list is therefore emptied on both ways out, after a write that throws as well
    // as after a normal one.
    try {
        head.write_to(out, formatted, 0);
    } catch (...) {
        head.children.clear();
        throw;
    }
    head.children.clear();
}

void Element::write_to_stream(std::ostream& out) const
{
    detail::XmlOutput output(out);
    write_standalone(output, false);
    // Flushed before the check, so that a stream failing on the last piece of output is reported
    // too.
    output.flush();
    detail::check_stream(out, "Element::write_to_stream exception");
}

void Element::write_to_stream_formatted(std::ostream& out) const
{
    detail::XmlOutput output(out);
    write_standalone(output, true);
    output.flush();
    detail::check_stream(out, "Element::write_to_stream_formatted exception");
}

}  // namespace xmlpp

#include "toolbox/xmlpp/node.h"

#include "toolbox/xmlpp/element.h"

#include <algorithm>
#include <utility>

namespace xmlpp {

Node::Node(std::string node_name, Element* node_parent) : name(std::move(node_name)), parent(node_parent) {}

Node::~Node() = default;

NodeList Node::get_children(const std::string&) const
{
    return NodeList();
}

NodeList Node::find(const std::string&, const NamespaceMap&)
{
    return NodeList();
}

Node* Node::find_first(const std::string&, const NamespaceMap&)
{
    return nullptr;
}

bool Node::equals(const Node& other) const
{
    return name == other.name;
}

bool Node::not_equals(const Node& other) const
{
    return !equals(other);
}

Element* Node::get_previous_sibling() const
{
    if (!parent)
        return nullptr;
    const NodeList& siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), this);
    if (self == siblings.end())
        return nullptr;
    while (self != siblings.begin()) {
        --self;
        if (auto* element = dynamic_cast<Element*>(*self))
            return element;
    }
    return nullptr;
}

Element* Node::get_next_sibling() const
{
    if (!parent)
        return nullptr;
    const NodeList& siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), this);
    if (self == siblings.end())
        return nullptr;
    for (++self; self != siblings.end(); ++self) {
        if (auto* element = dynamic_cast<Element*>(*self))
            return element;
    }
    return nullptr;
}

}  // namespace xmlpp

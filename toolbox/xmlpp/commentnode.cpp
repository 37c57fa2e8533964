#include "toolbox/xmlpp/commentnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

CommentNode::CommentNode(std::string text, Element* node_parent) : Node(std::move(text), node_parent) {}

CommentNode::~CommentNode() = default;

CommentNode* CommentNode::clone(bool) const
{
    return new CommentNode(name);
}

bool CommentNode::equals(const Node& other) const
{
    const auto* comment = dynamic_cast<const CommentNode*>(&other);
    return comment && comment->name == name;
}

void CommentNode::write(std::ostream& out, bool formatted, int depth) const
{
    // A trailing "-" would run into the closing "-->".
    if (name.find("--") != std::string::npos || (!name.empty() && name.back() == '-'))
        throw Exception("CommentNode::write: a comment cannot hold \"--\" or end with \"-\"");
    detail::check_characters(name, "CommentNode::write");
    detail::write_indent(out, formatted, depth);
    out << "<!--" << name << "-->";
    if (formatted)
        out << '\n';
    detail::check_stream(out, "CommentNode::write exception");
}

}  // namespace xmlpp

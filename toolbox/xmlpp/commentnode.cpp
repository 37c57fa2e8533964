/*
 * Copies, compares and writes out an XML comment, whose text sits in the inherited `name` and goes
 * to the output unescaped between its markers.
 */
#include "toolbox/xmlpp/commentnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

CommentNode::CommentNode(std::string text, Element* node_parent) : Node(std::move(text), node_parent)
{
    kind_ = detail::NodeKind::comment;
}

CommentNode::~CommentNode() = default;

CommentNode* CommentNode::clone(bool) const
{
    // The flag makes no difference, as a comment holds nothing but text; the copy starts with a
    // null parent.
    return new CommentNode(name);
}

bool CommentNode::equals(const Node& other) const
{
    const auto* comment = dynamic_cast<const CommentNode*>(&other);
    return comment && comment->name == name;
}

void CommentNode::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    // A trailing "-" would run into the closing "-->".
    if (name.find("--") != std::string::npos || (!name.empty() && name.back() == '-'))
        throw Exception("CommentNode::write: a comment cannot hold \"--\" or end with \"-\"");
    // Output starts only after the check, so a refused text such as "a--b" or "a-" adds nothing to
    // `out`.
    out.indent(formatted, depth);
    out.append("<!--");
    out.raw(name, "CommentNode::write");
    out.append("-->");
    if (formatted)
        out.put('\n');
    out.node_done("CommentNode::write exception");
}

}  // namespace xmlpp

/*
 * Implements the text and CDATA leaves of the tree: copying, comparing and writing them. Both
 * write through XmlOutput, but text is escaped while CDATA content is split where it would end its
 * section.
 */
#include "toolbox/xmlpp/textnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

TextNode::TextNode(std::string text, Element* node_parent) : Node(std::move(text), node_parent)
{
    kind_ = detail::NodeKind::text;
}

TextNode::~TextNode() = default;

TextNode* TextNode::clone(bool) const
{
    // A leaf has no children, so the deep flag makes no difference. The copy has no parent.
    return new TextNode(name);
}

bool TextNode::equals(const Node& other) const
{
    return (other.kind() == detail::NodeKind::text || other.kind() == detail::NodeKind::cdata) &&
           other.name == name;
}

void TextNode::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    // Blank text is dropped in formatted output, where line breaks and indentation are written
    // anew.
    if (formatted && detail::is_blank(name))
        return;
    out.indent(formatted, depth);
    out.escaped(name, "TextNode::write");
    if (formatted)
        out.put('\n');
    out.node_done("TextNode::write exception");
}

CdataNode::CdataNode(std::string text, Element* node_parent) : TextNode(std::move(text), node_parent)
{
    // Runs after the TextNode constructor and overrides the kind set there.
    kind_ = detail::NodeKind::cdata;
}

CdataNode::~CdataNode() = default;

CdataNode* CdataNode::clone(bool) const
{
    return new CdataNode(name);
}

void CdataNode::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    constexpr const char* kWhere = "CdataNode::write";
    // Checked whole before any of it is written.
    detail::check_characters(name, kWhere);
    out.indent(formatted, depth);
    out.append("<![CDATA[");
    // "]]>" cannot stand inside a section: close it after "]]" and reopen.
    const std::string_view text = name;
    // For "a]]>b" the match is at 1, so the first section holds "a]]" and the second ">b"; the
    // terminator never stands whole in either.
    std::size_t start = 0;
    for (std::size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", start)) {
        out.append(text.substr(start, end + 2 - start));
        out.append("]]><![CDATA[");
        start = end + 2;
    }
    out.append(text.substr(start));
    out.append("]]>");
    if (formatted)
        out.put('\n');
    out.node_done("CdataNode::write exception");
}

}  // namespace xmlpp

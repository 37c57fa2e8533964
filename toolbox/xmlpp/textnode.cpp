#include "toolbox/xmlpp/textnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

TextNode::TextNode(std::string text, Element* node_parent) : Node(std::move(text), node_parent) {}

TextNode::~TextNode() = default;

TextNode* TextNode::clone(bool) const
{
    return new TextNode(name);
}

bool TextNode::equals(const Node& other) const
{
    const auto* text = dynamic_cast<const TextNode*>(&other);
    return text && text->name == name;
}

void TextNode::write(std::ostream& out, bool formatted, int depth) const
{
    if (formatted && detail::is_blank(name))
        return;
    detail::check_characters(name, "TextNode::write");
    detail::write_indent(out, formatted, depth);
    detail::write_escaped(out, name);
    if (formatted)
        out << '\n';
    detail::check_stream(out, "TextNode::write exception");
}

CdataNode::CdataNode(std::string text, Element* node_parent) : TextNode(std::move(text), node_parent) {}

CdataNode::~CdataNode() = default;

CdataNode* CdataNode::clone(bool) const
{
    return new CdataNode(name);
}

void CdataNode::write(std::ostream& out, bool formatted, int depth) const
{
    detail::check_characters(name, "CdataNode::write");
    detail::write_indent(out, formatted, depth);
    out << "<![CDATA[";
    // "]]>" cannot stand inside a section: close it after "]]" and reopen.
    std::size_t start = 0;
    for (std::size_t end = name.find("]]>"); end != std::string::npos; end = name.find("]]>", start)) {
        out.write(name.data() + start, static_cast<std::streamsize>(end + 2 - start));
        out << "]]><![CDATA[";
        start = end + 2;
    }
    out.write(name.data() + start, static_cast<std::streamsize>(name.size() - start));
    out << "]]>";
    if (formatted)
        out << '\n';
    detail::check_stream(out, "CdataNode::write exception");
}

}  // namespace xmlpp

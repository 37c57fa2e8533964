#include "toolbox/xmlpp/dtdnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <cstring>
#include <utility>

namespace xmlpp {

namespace {

// Characters XML allows in a public identifier. Escaping cannot help there
// (an entity reference is not allowed either), so anything else is refused.
bool is_pubid_char(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr;
}

}  // namespace

DtdNode::DtdNode(std::string doctype, std::string public_identifier, std::string system_identifier,
                 Element* node_parent)
    : Node(std::move(system_identifier), node_parent),
      doctype_name(std::move(doctype)),
      public_id(std::move(public_identifier))
{
}

DtdNode::~DtdNode() = default;

DtdNode* DtdNode::clone(bool) const
{
    return new DtdNode(doctype_name, public_id, name);
}

bool DtdNode::equals(const Node& other) const
{
    const auto* dtd = dynamic_cast<const DtdNode*>(&other);
    return dtd && dtd->public_id == public_id && dtd->name == name;
}

void DtdNode::write(std::ostream& out, bool formatted, int depth) const
{
    if (doctype_name.empty())
        return;
    detail::check_characters(doctype_name, "DtdNode::write");
    detail::check_characters(name, "DtdNode::write");
    for (unsigned char c : public_id) {
        if (!is_pubid_char(c))
            throw Exception("DtdNode::write: the public identifier \"" + public_id +
                            "\" holds a character that XML does not allow there");
    }
    detail::write_indent(out, formatted, depth);
    out << "<!DOCTYPE " << doctype_name;
    if (!public_id.empty()) {
        out << " PUBLIC \"" << public_id << "\" \"";
        detail::write_escaped(out, name);
        out << '"';
    } else if (!name.empty()) {
        out << " SYSTEM \"";
        detail::write_escaped(out, name);
        out << '"';
    }
    out << '>';
    if (formatted)
        out << '\n';
    detail::check_stream(out, "DtdNode::write exception");
}

}  // namespace xmlpp

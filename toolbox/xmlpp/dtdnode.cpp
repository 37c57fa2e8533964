/*
 * Stores a document type declaration and writes it back as DOCTYPE text. The base class's `name`
 * carries the system identifier, so cloning, comparing and writing read it from there. Writing
 * validates the three strings first and then picks the PUBLIC, SYSTEM or bare form by which
 * identifiers are set.
 */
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
    // strchr also finds the terminating zero of its string, so without the first test a zero byte
    // would pass as allowed.
    return c != '\0' && std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr;
}

}  // namespace

DtdNode::DtdNode(std::string doctype, std::string public_identifier, std::string system_identifier,
                 Element* node_parent)
    : Node(std::move(system_identifier), node_parent),
      doctype_name(std::move(doctype)),
      public_id(std::move(public_identifier))
{
    kind_ = detail::NodeKind::dtd;
}

DtdNode::~DtdNode() = default;

DtdNode* DtdNode::clone(bool) const
{
    // The copy has no parent, and the flag is ignored because there are no children to copy.
    return new DtdNode(doctype_name, public_id, name);
}

bool DtdNode::equals(const Node& other) const
{
    const auto* dtd = dynamic_cast<const DtdNode*>(&other);
    return dtd && dtd->public_id == public_id && dtd->name == name;
}

void DtdNode::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    constexpr const char* kWhere = "DtdNode::write";
    // Without a doctype name nothing is written, not even the line break.
    if (doctype_name.empty())
        return;
    // All checks run before the first append, so a refused identifier leaves no half-written
    // declaration in the output.
    detail::check_characters(doctype_name, kWhere);
    detail::check_characters(name, kWhere);
    for (unsigned char c : public_id) {
        if (!is_pubid_char(c))
            throw Exception("DtdNode::write: the public identifier \"" + public_id +
                            "\" holds a character that XML does not allow there");
    }
    out.indent(formatted, depth);
    out.append("<!DOCTYPE ");
    out.append(doctype_name);
    // After PUBLIC the system literal is mandatory in XML, so it is written even when empty:
    // PUBLIC "x" "".
    if (!public_id.empty()) {
        out.append(" PUBLIC \"");
        out.append(public_id);
        out.append("\" \"");
        out.escaped(name, kWhere);
        out.put('"');
    } else if (!name.empty()) {
        out.append(" SYSTEM \"");
        out.escaped(name, kWhere);
        out.put('"');
    }
    out.put('>');
    if (formatted)
        out.put('\n');
    out.node_done("DtdNode::write exception");
}

}  // namespace xmlpp

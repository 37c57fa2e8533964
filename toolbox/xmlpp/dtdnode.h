#pragma once

#include "toolbox/xmlpp/node.h"

namespace xmlpp {

// A document type declaration; `name` holds the system identifier. The
// internal subset is not kept.
class DtdNode : public Node {
public:
    DtdNode(std::string doctype, std::string public_identifier, std::string system_identifier,
            Element* node_parent = nullptr);
    ~DtdNode() override;
    DtdNode* clone(bool deep) const override;
    // Same public and system identifiers; the doctype name is not compared.
    bool equals(const Node& other) const override;
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;

    std::string doctype_name;
    std::string public_id;
};

}  // namespace xmlpp

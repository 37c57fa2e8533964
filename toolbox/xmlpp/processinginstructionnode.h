#pragma once

#include "toolbox/xmlpp/node.h"

namespace xmlpp {

// A processing instruction; `name` holds its data, `target` its target.
class ProcessingInstructionNode : public Node {
public:
    explicit ProcessingInstructionNode(std::string pi_target = std::string(), std::string data = std::string(),
                                       Element* node_parent = nullptr);
    ~ProcessingInstructionNode() override;
    ProcessingInstructionNode* clone(bool deep) const override;
    bool equals(const Node& other) const override;
    // Throws Exception for data holding "?>".
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;

    std::string target;
};

}  // namespace xmlpp

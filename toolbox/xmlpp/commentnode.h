#pragma once

#include "toolbox/xmlpp/node.h"

namespace xmlpp {

// A comment; `name` holds its text.
class CommentNode : public Node {
public:
    explicit CommentNode(std::string text = std::string(), Element* node_parent = nullptr);
    ~CommentNode() override;
    CommentNode* clone(bool deep) const override;
    bool equals(const Node& other) const override;
    // Throws Exception for text that cannot stand in a comment ("--").
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;
};

}  // namespace xmlpp

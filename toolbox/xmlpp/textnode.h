#pragma once

#include "toolbox/xmlpp/node.h"

namespace xmlpp {

// Character data; `name` holds the text.
class TextNode : public Node {
public:
    explicit TextNode(std::string text = std::string(), Element* node_parent = nullptr);
    ~TextNode() override;
    TextNode* clone(bool deep) const override;
    // Equal to any text or CDATA node with the same content.
    bool equals(const Node& other) const override;
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;
};

// A CDATA section; `name` holds its content. Compares like a text node.
class CdataNode : public TextNode {
public:
    explicit CdataNode(std::string text = std::string(), Element* node_parent = nullptr);
    ~CdataNode() override;
    CdataNode* clone(bool deep) const override;
    void write_to(detail::XmlOutput& out, bool formatted, int depth) const override;
};

}  // namespace xmlpp

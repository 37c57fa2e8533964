#pragma once

#include <istream>
#include <memory>
#include <string>

namespace xmlpp {

class TextReaderImpl;

// Forward-only pull reader: each read() moves to the next node of the input,
// without building a tree. Throws xmlpp::Exception on every failure.
class TextReader {
public:
    // Values of get_node_type().
    enum NodeType {
        kNone = 0,
        kElement = 1,
        kText = 2,
        kCdata = 3,
        kEndElement = 4,
        kComment = 5,
        kDocumentType = 6,
        kProcessingInstruction = 8,
    };

    // Reads the file at `path`.
    explicit TextReader(const std::string& path);
    // Reads a copy of `buffer`; `size` must equal its length.
    TextReader(const std::string& buffer, std::size_t size);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();

    // Moves to the next node; false once the input is exhausted.
    bool read();
    int get_node_type() const;
    // True for an element written as an empty-element tag (<x/>).
    bool is_empty_element() const;
    // Local name of elements and end tags, "#comment", the target of a
    // processing instruction, the name of a document type. Like get_value(),
    // valid until the next read().
    const std::string& get_name() const;
    // Text, CDATA content, comment text or instruction data; else empty.
    const std::string& get_value() const;
    int get_attribute_count() const;
    // A prefixed name is resolved through the declarations in scope; an
    // unprefixed one finds only attributes outside any namespace.
    std::string get_attribute(const std::string& attribute_name) const;
    // Elements open around the current node: 0 for the root element and the
    // nodes outside it; an end tag has the depth of its start tag.
    int get_depth() const;
    // The current node as well-formed XML text; for an element its whole
    // subtree, which is consumed (the reader then stands on its end tag).
    std::string read_outer_xml();
    // The content of the current element as read_outer_xml copies it,
    // without the element's own tags (consumed the same way); empty for
    // other nodes and for empty-element tags.
    std::string read_inner_xml();

private:
    void build();

    std::unique_ptr<std::istream> input_;
    std::unique_ptr<TextReaderImpl> impl_;
};

}  // namespace xmlpp

#pragma once

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/node.h"

#include <expat.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xmlpp {

// Builds a Document from XML text through Expat (namespace processing on,
// fed in blocks of 1024 bytes, or of 64 KiB where that builds the same tree).
// Reusable: each parse replaces the document.
class TextNode;

class DomParser {
public:
    DomParser();
    // A new parser holding a copy of the other's document, if any.
    DomParser(const DomParser& other);
    DomParser& operator=(const DomParser&) = delete;
    ~DomParser();

    void clear();
    // Clears, then starts an empty document holding only the declaration.
    Document* create_document();
    // False on failure, with the reason in `error`; a partial document stays.
    bool parse_stream(std::istream& in);
    // The same over bytes in memory, with the tree and error parse_stream
    // gives for them.
    bool parse_buffer(const char* data, std::size_t size);

    // Owned; null before the first parse and after clear().
    Document* document = nullptr;
    Element* current = nullptr;
    // Namespace URI -> prefix of its most recent declaration still in scope.
    std::map<std::string, std::string> prefix_of_uri;
    // Declarations for the next start tag.
    NamespaceMap pending_namespaces;
    std::string error;
    XML_Parser parser = nullptr;
    bool in_cdata = false;

    // Deeper documents are refused: every walk over the tree is recursive.
    static constexpr std::size_t kMaxDepth = 4096;

private:
    void install_handlers();
    // Feeds Expat the blocks `read_block` fills (at most `block_size` bytes
    // each; fewer ends the input, as does the first with `one_block`; -1 is a
    // reading error).
    bool parse_blocks(int block_size, bool one_block, const std::function<int(char*)>& read_block);
    std::string prefix_for(std::string_view uri, bool attribute) const;
    // Appends the name Expat expanded, under the prefix now in scope.
    void append_name(std::string& out, const XML_Char* expanded, bool attribute);
    void forget_prefixes() { prefix_cache_[0].valid = prefix_cache_[1].valid = false; }
    void fail(const std::string& text);
    // Appends a node to the children of the open element `current`.
    void append_child(Node* node);
    // Hands the children gathered for every open element to their elements
    // (innermost first), so that a stopped parse leaves a whole tree.
    void flush_open_children();

    static void XMLCALL on_start_element(void* user, const XML_Char* name, const XML_Char** atts);
    static void XMLCALL on_end_element(void* user, const XML_Char* name);
    static void XMLCALL on_start_namespace(void* user, const XML_Char* prefix, const XML_Char* uri);
    static void XMLCALL on_end_namespace(void* user, const XML_Char* prefix);
    static void XMLCALL on_characters(void* user, const XML_Char* text, int len);
    static void XMLCALL on_start_cdata(void* user);
    static void XMLCALL on_end_cdata(void* user);
    static void XMLCALL on_doctype(void* user, const XML_Char* doctype, const XML_Char* sysid,
                                   const XML_Char* pubid, int has_internal_subset);
    static void XMLCALL on_processing_instruction(void* user, const XML_Char* target, const XML_Char* data);
    static void XMLCALL on_comment(void* user, const XML_Char* text);

    // (prefix, URI) of every declaration whose element is still open.
    std::vector<std::pair<std::string, std::string>> scope_;
    std::size_t depth_ = 0;
    // Children of the open elements, outermost first, gathered while the
    // element is open and moved into it in one allocation at its end tag.
    // Levels past depth_ keep their capacity for later elements.
    // Their storage comes from the heap, not from the arena of the parse.
    std::vector<NodeList> open_children_;
    // The last prefix_for of element names [0] and of attribute names [1].
    struct PrefixCache {
        bool valid = false;
        std::string uri;
        std::string prefix;
    };
    PrefixCache prefix_cache_[2];
    // The last child of `current` when it is a plain text node.
    TextNode* open_text_ = nullptr;
};

// Owns one DomParser on the heap; empty when built from nullptr. Copying
// makes a new parser with a copy of the document.
class DomParserPtr {
public:
    DomParserPtr();
    explicit DomParserPtr(std::nullptr_t);
    explicit DomParserPtr(DomParser* adopted);
    DomParserPtr(const DomParserPtr& other);
    DomParserPtr& operator=(const DomParserPtr& other);
    DomParserPtr(DomParserPtr&& other) noexcept;
    DomParserPtr& operator=(DomParserPtr&& other) noexcept;
    ~DomParserPtr();

    DomParser* get() const { return parser_; }
    DomParser* operator->() const { return parser_; }
    DomParser& operator*() const { return *parser_; }
    explicit operator bool() const { return parser_ != nullptr; }
    void reset(DomParser* adopted = nullptr);

    // Both throw Exception: "DomParser not initialized" when empty, else the
    // parser's error text.
    void parse_file(const std::string& path);
    void parse_memory(const std::string& text);

private:
    DomParser* parser_ = nullptr;
};

}  // namespace xmlpp

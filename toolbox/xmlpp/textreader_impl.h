#pragma once

#include <expat.h>

#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xmlpp {

// Expat driven block by block for TextReader: the call-backs record every
// node of a block in the queue and read() hands them out one at a time,
// parsing the next block only when no whole node waits. A large text in
// memory is parsed whole instead, the parse handing the queue over as it
// fills (see kWholeTextMin).
//
// What a caller sees is what it would see if Expat stopped after every
// markup node: text is handed out once the node after it is known (or the
// document ended); after a parse error, nodes recorded since the last markup
// node are dropped and the error follows the ones before; a start tag inside
// an internal entity still suspends Expat, because only a suspension tells
// "<b></b>" from "<b/>" there. Namespace declarations in scope are replayed
// as nodes are handed out, so look-ups on the current node see the scope of
// that node, not the parser's.
class TextReaderImpl {
public:
    // Internal node kinds.
    enum Kind {
        kNone = 0,
        kStartTag = 1,
        kEndTag = 2,
        kText = 3,
        kCdata = 4,
        kCdataOpen = 5,  // CDATA section still being read
        kEmptyTag = 6,
        kComment = 7,
        kDoctype = 8,
        kProcessingInstruction = 9,
    };

    using Attributes = std::vector<std::pair<std::string, std::string>>;
    using Declarations = std::vector<std::pair<std::string, std::string>>;

    struct Event {
        int kind = kNone;
        // Text, CDATA content, comment text or instruction data.
        std::string value;
        // Local name of an element, "#comment", instruction target, doctype name.
        std::string name;
        std::string prefix;
        // Names of attributes in a namespace keep Expat's "URI local" form.
        // A document type has "sysid" and "pubid". Only the first
        // `attribute_count` are live; the slots after them keep their
        // capacity for reuse.
        Attributes attributes;
        std::size_t attribute_count = 0;
        // Namespace declarations (prefix, URI) made on a start tag.
        Declarations declarations;
    };

    struct Queue {
        bool in_cdata = false;
        // Events before `index` were handed out; the last of them is the
        // current node. Only the first `count` events are live: the slots
        // after them are kept to be reused with their capacity.
        std::size_t index = 0;
        std::size_t count = 0;
        std::vector<Event> events;
    };

    // Input is handed to Expat in blocks of this size. What a caller sees
    // before a parse error depends on where the blocks end: nodes recorded
    // in the block of the error and after the last markup node before it
    // are dropped.
    static constexpr int kBlockSize = 1024;
    // A text in memory of at least this size goes to Expat whole, as its
    // final buffer, parsed on a stack of its own that hands nodes over as
    // they are recorded: Expat then does not count lines and columns over
    // every block it is given (about a tenth of its time). Smaller texts are
    // read in blocks, which costs no stack. A text that fails is read again
    // in blocks past the nodes already handed out, so that the nodes before
    // the error are those of a reader in blocks.
    static constexpr std::size_t kWholeTextMin = 64 * 1024;
    // Nodes waiting before the parse of a whole text hands over.
    static constexpr std::size_t kHandOverAfter = 64;

    // Reads `in` block by block.
    explicit TextReaderImpl(std::istream* in);
    // Reads a copy of `text`.
    explicit TextReaderImpl(const std::string& text);
    TextReaderImpl(const TextReaderImpl&) = delete;
    TextReaderImpl& operator=(const TextReaderImpl&) = delete;
    ~TextReaderImpl();

    bool read();
    // The current node; null before the first node and at the end.
    const Event* current() const;
    int kind() const;
    int node_type() const;
    std::string attribute(const std::string& attribute_name) const;
    // The current element's subtree (consumed) with or without its own tags;
    // other nodes as text.
    std::string copy(bool own_tags);
    int depth() const { return current_depth_; }

    std::istream* input = nullptr;
    XML_Parser parser = nullptr;
    int status = 1;  // 1 parsed to the end of the block, 2 suspended, 0 error
    Queue queue;
    // Declarations open where Expat stands.
    Declarations namespaces_in_scope;
    // Declarations reported for the start tag that comes next.
    Declarations element_namespaces;
    // From a start tag until its end or the next resumption: tells an
    // empty-element tag from a start tag.
    bool just_started = false;

private:
    struct WholeParse;

    void create_parser();
    void install_handlers();
    void start_whole_parse(std::size_t size);
    void replay_in_blocks();
    // From a call-back of the whole parse: lets the reader take the nodes
    // recorded when enough wait. Never between a start tag and what
    // follows it, which tells an empty-element tag apart.
    void hand_over_if_due();
    void hand_over();
    bool advance();
    bool is_complete(std::size_t index) const;
    void drop_handed_out();
    Event& record(int event_kind);
    // Marks the end of a markup node's token.
    void markup_done();
    void suspend();
    // Fills the next attribute slot of `event`.
    void add_attribute(Event& event, const char* attr_name, const char* attr_value);
    // The prefix string (inside `own` or `scope`), or null.
    const std::string* prefix_for(std::string_view uri, const Declarations* own, const Declarations& scope,
                                  bool allow_default) const;
    // Local name and prefix of an Expat name, in the parser's scope.
    void split_name(const char* expat_name, std::string& local, std::string& ns_prefix) const;
    std::string uri_of(const Event& event, const std::string& ns_prefix) const;
    std::string attribute_qname(const Event& event, const std::string& expat_name) const;
    std::string start_tag(const Event& event) const;
    std::string node_text(const Event& event) const;
    [[noreturn]] void throw_expat_error(const std::string& what) const;

    static void XMLCALL on_start_element(void* user, const XML_Char* el, const XML_Char** atts);
    static void XMLCALL on_end_element(void* user, const XML_Char* el);
    static void XMLCALL on_characters(void* user, const XML_Char* text, int len);
    static void XMLCALL on_start_cdata(void* user);
    static void XMLCALL on_end_cdata(void* user);
    static void XMLCALL on_comment(void* user, const XML_Char* text);
    static void XMLCALL on_processing_instruction(void* user, const XML_Char* target, const XML_Char* data);
    static void XMLCALL on_doctype(void* user, const XML_Char* doctype, const XML_Char* sysid,
                                   const XML_Char* pubid, int has_internal_subset);
    static void XMLCALL on_start_namespace(void* user, const XML_Char* ns_prefix, const XML_Char* uri);
    static void XMLCALL on_end_namespace(void* user, const XML_Char* ns_prefix);

    // Names of the elements open where Expat stands (the first
    // `parser_depth_` slots are live): an end tag takes its name from here.
    struct OpenName {
        std::string name;
        std::string prefix;
    };
    std::vector<OpenName> parser_open_;
    std::size_t parser_depth_ = 0;
    // Input held by the reader, and how much of it went to Expat.
    std::string text_;
    std::size_t text_fed_ = 0;
    // Position of the start event of the element that just started.
    std::size_t started_at_ = 0;
    // Whether Expat was suspended at the element that just started.
    bool started_suspended_ = false;
    // Live events up to the end of the last markup node recorded.
    std::size_t safe_count_ = 0;
    // The parse of a whole text, while it is not finished; what went wrong
    // in it that was not Expat's error.
    std::unique_ptr<WholeParse> whole_;
    bool whole_text_ = false;
    // Nodes read() handed out.
    std::size_t handed_count_ = 0;
    std::exception_ptr whole_failure_;
    // Declarations in scope of the current node: those of the start tags
    // handed out and not yet closed, with the size before each one's.
    Declarations handed_scope_;
    std::vector<std::size_t> handed_marks_;
    // Start tags handed out and not yet closed, and the depth of the current
    // node.
    int open_elements_ = 0;
    int current_depth_ = 0;
};

}  // namespace xmlpp

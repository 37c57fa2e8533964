#pragma once

#include <expat.h>

#include <deque>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xmlpp {

// Expat driven as a suspendable push parser for TextReader: every markup
// handler records its node and suspends Expat, so one read() hands out one
// node. Character data does not suspend; it waits in the queue and is handed
// out in document order with the markup around it.
//
// Every node, markup included, is recorded in the queue with its own name,
// prefix, attributes and declarations: Expat may deliver one more markup
// call-back after a suspension (when it falls at the end of an internal
// entity that was resumed), so several markup nodes can wait at once.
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
        // A document type has "sysid" and "pubid".
        Attributes attributes;
        // Namespace declarations (prefix, URI) made on a start tag.
        Declarations declarations;
    };

    struct Queue {
        bool in_cdata = false;
        // Events before `index` were handed out; the last of them is the
        // current node.
        std::size_t index = 0;
        std::deque<Event> events;
    };

    // Input is read in blocks of this size.
    static constexpr int kBlockSize = 1024;

    explicit TextReaderImpl(std::istream* in);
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
    Declarations namespaces_in_scope;
    // Declarations reported for the start tag that comes next.
    Declarations element_namespaces;
    // From a start tag until its end or the next resumption: tells an
    // empty-element tag from a start tag.
    bool just_started = false;

private:
    bool advance();
    bool is_complete(std::size_t index) const;
    void drop_handed_out();
    Event& record(int event_kind);
    void suspend();
    std::optional<std::string> prefix_for(const std::string& uri, const Declarations* own, bool allow_default) const;
    std::pair<std::string, std::string> split_name(const char* expat_name) const;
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

    // Position of the start event of the element that just started.
    std::size_t started_at_ = 0;
    // Start tags handed out and not yet closed, and the depth of the current
    // node.
    int open_elements_ = 0;
    int current_depth_ = 0;
};

}  // namespace xmlpp

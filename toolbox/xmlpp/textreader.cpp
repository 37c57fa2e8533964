#include "toolbox/xmlpp/textreader.h"

#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/encoding.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"
#include "toolbox/xmlpp/textreader_impl.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>

namespace xmlpp {

namespace {

// Bound to the prefix "xml" without any declaration.
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

const std::string& empty_string() {
    static const std::string empty;
    return empty;
}

// The escaping of the document writer, so that text copied out of the
// reader reads back as the same characters.
void append_escaped(std::string& out, const std::string& text) {
    detail::append_escaped(out, text);
}

void append_escaped_uri(std::string& out, const std::string& uri) {
    detail::append_escaped_uri(out, uri);
}

// A system or public literal: XML allows neither escapes nor both quotes in
// one, so the quote is the one the literal does not hold.
std::string quoted_literal(const std::string& text) {
    const char quote = text.find('"') == std::string::npos ? '"' : '\'';
    return quote + text + quote;
}

TextReaderImpl* self(void* user) { return static_cast<TextReaderImpl*>(user); }

std::string str(const XML_Char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// TextReader

TextReader::TextReader(const std::string& path) {
    auto file = std::make_unique<qvn::platform::InFileBelowRoot>(path);
    if (!file->is_open())
        throw Exception("TextReader: cant open " + path);
    input_ = std::move(file);
    build();
}

TextReader::TextReader(const std::string& buffer, std::size_t size) {
    if (size == 0)
        throw Exception("TextReader: empty input buffer");
    if (size != buffer.size())
        throw Exception("TextReader: invalid size");
    impl_ = std::make_unique<TextReaderImpl>(buffer);
}

TextReader::~TextReader() = default;

void TextReader::build() { impl_ = std::make_unique<TextReaderImpl>(input_.get()); }

bool TextReader::read() {
    if (!impl_ || !impl_->parser)
        throw Exception("TextReader not initialized");
    return impl_->read();
}

int TextReader::get_node_type() const { return impl_ ? impl_->node_type() : kNone; }

bool TextReader::is_empty_element() const { return impl_ && impl_->kind() == TextReaderImpl::kEmptyTag; }

const std::string& TextReader::get_name() const {
    const TextReaderImpl::Event* node = impl_ ? impl_->current() : nullptr;
    return node ? node->name : empty_string();
}

const std::string& TextReader::get_value() const {
    const TextReaderImpl::Event* node = impl_ ? impl_->current() : nullptr;
    return node ? node->value : empty_string();
}

int TextReader::get_attribute_count() const {
    const TextReaderImpl::Event* node = impl_ ? impl_->current() : nullptr;
    return node ? static_cast<int>(node->attribute_count) : 0;
}

std::string TextReader::get_attribute(const std::string& attribute_name) const {
    return impl_ ? impl_->attribute(attribute_name) : std::string();
}

int TextReader::get_depth() const { return impl_ ? impl_->depth() : 0; }

std::string TextReader::read_outer_xml() {
    if (!impl_ || !impl_->parser)
        throw Exception("TextReader not initialized");
    return impl_->copy(true);
}

std::string TextReader::read_inner_xml() {
    if (!impl_ || !impl_->parser)
        throw Exception("TextReader not initialized");
    return impl_->copy(false);
}

// ---------------------------------------------------------------------------
// TextReaderImpl

TextReaderImpl::TextReaderImpl(std::istream* in) : input(in) { create_parser(); }

// The stack of the whole parse: as deep as a thread's, committed as used.
struct TextReaderImpl::WholeParse {
    static constexpr std::size_t kStack = 8u << 20;
    boost::context::fiber fiber;
    // Inside the parse: where it goes back to.
    boost::context::fiber* reader = nullptr;
    // A parse never entered is simply dropped; one entered is run to its end
    // before its stack goes.
    bool entered = false;
    bool abandon = false;
};

TextReaderImpl::TextReaderImpl(const std::string& text) {
    create_parser();
#ifndef QVN_TEXTREADER_BLOCKS_ONLY
    if (text.size() >= kWholeTextMin && text.size() <= static_cast<std::size_t>(INT_MAX)) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(text.size()));
        if (buffer) {
            std::memcpy(buffer, text.data(), text.size());
            start_whole_parse(text.size());
        }
    }
#endif
    text_ = text;
}

void TextReaderImpl::start_whole_parse(std::size_t size) {
    whole_text_ = true;
    whole_ = std::make_unique<WholeParse>();
    WholeParse* parse = whole_.get();
    parse->fiber = boost::context::fiber(
        std::allocator_arg, boost::context::protected_fixedsize_stack(WholeParse::kStack),
        [this, parse, size](boost::context::fiber&& reader) {
            parse->reader = &reader;
            try {
                int result = static_cast<int>(XML_ParseBuffer(parser, static_cast<int>(size), XML_TRUE));
                while (result == XML_STATUS_SUSPENDED && !parse->abandon) {
                    status = 2;
                    reader = std::move(reader).resume();
                    if (parse->abandon)
                        break;
                    just_started = false;
                    result = static_cast<int>(XML_ResumeParser(parser));
                }
                status = result;
            } catch (const boost::context::detail::forced_unwind&) {
                throw;
            } catch (...) {
                whole_failure_ = std::current_exception();
            }
            parse->reader = nullptr;
            return std::move(reader);
        });
}

void TextReaderImpl::hand_over() {
    WholeParse& parse = *whole_;
    if (parse.abandon)
        return;
    *parse.reader = std::move(*parse.reader).resume();
    // The reader is going away: Expat stops where it stands.
    if (parse.abandon)
        XML_StopParser(parser, XML_FALSE);
}

inline void TextReaderImpl::hand_over_if_due() {
    if (whole_ && whole_->reader && queue.count - queue.index >= kHandOverAfter)
        hand_over();
}

void TextReaderImpl::create_parser() {
    parser = XML_ParserCreateNS(nullptr, ' ');
    if (!parser)
        throw Exception("TextReader backend can't create a parser object");
    install_handlers();
}

void TextReaderImpl::install_handlers() {
    install_unknown_encoding_handler(parser);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetCdataSectionHandler(parser, on_start_cdata, on_end_cdata);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_processing_instruction);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetNamespaceDeclHandler(parser, on_start_namespace, on_end_namespace);
}

TextReaderImpl::~TextReaderImpl() {
    if (whole_ && whole_->entered) {
        whole_->abandon = true;
        while (whole_->fiber)
            whole_->fiber = std::move(whole_->fiber).resume();
    }
    whole_.reset();
    if (parser)
        XML_ParserFree(parser);
}

bool TextReaderImpl::read() {
    for (;;) {
        if (advance())
            return true;
        // Once Expat failed, the reader stays failed.
        if (status == 0)
            throw_expat_error("TextReader::read error ");
        drop_handed_out();
        if (whole_text_) {
            if (whole_failure_)
                std::rethrow_exception(whole_failure_);
            if (!whole_)
                return false;
            whole_->entered = true;
            whole_->fiber = std::move(whole_->fiber).resume();
            if (whole_->fiber)
                continue;
            whole_.reset();
            if (whole_failure_)
                std::rethrow_exception(whole_failure_);
            if (status == 0)
                replay_in_blocks();
            continue;
        } else if (status == 2) {
            just_started = false;
            status = static_cast<int>(XML_ResumeParser(parser));
        } else if (!input) {
            if (text_fed_ == text_.size())
                return false;
            const std::size_t size = std::min(text_.size() - text_fed_, static_cast<std::size_t>(kBlockSize));
            void* buffer = XML_GetBuffer(parser, static_cast<int>(size));
            if (!buffer)
                throw_expat_error("TextReader::read error (can't allocate buffer) ");
            std::copy_n(text_.data() + text_fed_, size, static_cast<char*>(buffer));
            text_fed_ += size;
            status = static_cast<int>(
                XML_ParseBuffer(parser, static_cast<int>(size), text_fed_ == text_.size() ? XML_TRUE : XML_FALSE));
        } else {
            if (input->eof())
                return false;
            void* buffer = XML_GetBuffer(parser, kBlockSize);
            if (!buffer)
                throw_expat_error("TextReader::read error (can't allocate buffer) ");
            input->read(static_cast<char*>(buffer), kBlockSize);
            if (input->bad())
                throw Exception("TextReader::read reading error");
            const int got = static_cast<int>(input->gcount());
            // The last bytes are parsed as the final ones, as a text's are,
            // also when the input ends at a block's end: what comes out
            // before an error at the end must not depend on the input's size.
            const bool last = input->eof() || input->peek() == std::istream::traits_type::eof();
            status = static_cast<int>(XML_ParseBuffer(parser, got, last ? XML_TRUE : XML_FALSE));
        }
        // Expat would not have gone past the markup node before the error.
        if (status == 0)
            queue.count = std::min(queue.count, safe_count_);
    }
}

// What a reader in blocks gives up to a parse error depends on where the
// blocks end: the text is read again in blocks, past the nodes handed out.
void TextReaderImpl::replay_in_blocks() {
    const std::size_t handed = handed_count_;
    whole_text_ = false;
    XML_ParserReset(parser, nullptr);
    install_handlers();
    status = 1;
    queue.in_cdata = false;
    queue.index = 0;
    queue.count = 0;
    namespaces_in_scope.clear();
    element_namespaces.clear();
    just_started = false;
    parser_depth_ = 0;
    text_fed_ = 0;
    started_at_ = 0;
    started_suspended_ = false;
    safe_count_ = 0;
    handed_scope_.clear();
    handed_marks_.clear();
    open_elements_ = 0;
    current_depth_ = 0;
    handed_count_ = 0;
    while (handed_count_ < handed)
        if (!read())
            throw Exception("TextReader::read error (the text ended early when read again)");
}

bool TextReaderImpl::advance() {
    if (queue.index >= queue.count || !is_complete(queue.index))
        return false;
    ++handed_count_;
    const Event& event = queue.events[queue.index++];
    if (event.kind == kEndTag) {
        if (open_elements_ > 0)
            --open_elements_;
        if (!handed_marks_.empty()) {
            handed_scope_.resize(handed_marks_.back());
            handed_marks_.pop_back();
        }
    }
    current_depth_ = open_elements_;
    if (event.kind == kStartTag) {
        ++open_elements_;
        handed_marks_.push_back(handed_scope_.size());
        handed_scope_.insert(handed_scope_.end(), event.declarations.begin(), event.declarations.end());
    }
    return true;
}

// An open CDATA section is never whole. Text is whole once any other node
// follows it or the document has ended.
bool TextReaderImpl::is_complete(std::size_t index) const {
    const int event_kind = queue.events[index].kind;
    if (event_kind == kCdataOpen)
        return false;
    if (event_kind != kText || index + 1 < queue.count)
        return true;
    XML_ParsingStatus parsing;
    XML_GetParsingStatus(parser, &parsing);
    return parsing.parsing == XML_FINISHED;
}

// The events not handed out move to the front; the slots of the others stay
// behind them for reuse.
void TextReaderImpl::drop_handed_out() {
    const std::size_t dropped = queue.index;
    if (dropped == 0)
        return;
    for (std::size_t i = dropped; i < queue.count; ++i)
        std::swap(queue.events[i - dropped], queue.events[i]);
    queue.count -= dropped;
    queue.index = 0;
    safe_count_ = safe_count_ > dropped ? safe_count_ - dropped : 0;
    if (started_at_ < dropped)
        just_started = false;
    else
        started_at_ -= dropped;
}

const TextReaderImpl::Event* TextReaderImpl::current() const {
    return queue.index > 0 && queue.index <= queue.count ? &queue.events[queue.index - 1] : nullptr;
}

int TextReaderImpl::kind() const {
    const Event* node = current();
    return node ? node->kind : kNone;
}

int TextReaderImpl::node_type() const {
    switch (kind()) {
    case kStartTag:
    case kEmptyTag: return 1;
    case kEndTag: return 4;
    case kText: return 2;
    case kCdata:
    case kCdataOpen: return 3;
    case kComment: return 5;
    case kDoctype: return 6;
    case kProcessingInstruction: return 8;
    default: return 0;
    }
}

// Runs for every node, as does add_attribute for every attribute: inlined
// into the call-backs.
__attribute__((always_inline)) inline TextReaderImpl::Event& TextReaderImpl::record(int event_kind) {
    if (queue.count == queue.events.size())
        queue.events.emplace_back();
    Event& event = queue.events[queue.count++];
    event.kind = event_kind;
    event.value.clear();
    event.name.clear();
    event.prefix.clear();
    event.attribute_count = 0;
    event.declarations.clear();
    return event;
}

void TextReaderImpl::markup_done() { safe_count_ = queue.count; }

__attribute__((always_inline)) inline void TextReaderImpl::add_attribute(Event& event, const char* attr_name,
                                                                        const char* attr_value) {
    if (event.attribute_count == event.attributes.size())
        event.attributes.emplace_back();
    auto& slot = event.attributes[event.attribute_count++];
    slot.first.assign(attr_name);
    slot.second.assign(attr_value);
}

std::string TextReaderImpl::uri_of(const Event& event, const std::string& ns_prefix) const {
    for (const Declarations* list : {&event.declarations, &handed_scope_})
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (it->first == ns_prefix)
                return it->second;
    return ns_prefix == "xml" ? std::string(kXmlNamespace) : std::string();
}

std::string TextReaderImpl::attribute(const std::string& attribute_name) const {
    const Event* node = current();
    if (!node || node->attribute_count == 0)
        return std::string();
    std::string resolved;
    const std::string* key = &attribute_name;
    const std::size_t colon = attribute_name.find(':');
    if (colon != std::string::npos && colon > 0) {
        const std::string uri = uri_of(*node, attribute_name.substr(0, colon));
        if (!uri.empty()) {
            resolved = uri + ' ' + attribute_name.substr(colon + 1);
            key = &resolved;
        }
    }
    for (std::size_t i = 0; i < node->attribute_count; ++i)
        if (node->attributes[i].first == *key)
            return node->attributes[i].second;
    return std::string();
}

// The prefix of the latest declaration of `uri` that is still in force (not
// shadowed by a later declaration of the same prefix), looking first at
// `own` (the element's own declarations), then at `scope`. With
// `allow_default` false, only non-empty prefixes count (attributes).
const std::string* TextReaderImpl::prefix_for(std::string_view uri, const Declarations* own,
                                              const Declarations& scope, bool allow_default) const {
    static const std::string xml_prefix = "xml";
    const std::size_t own_size = own ? own->size() : 0;
    const std::size_t total = own_size + scope.size();
    // Entry k in look-up order: own declarations latest first, then scope.
    auto entry = [&](std::size_t k) -> const std::pair<std::string, std::string>& {
        return k < own_size ? (*own)[own_size - 1 - k] : scope[scope.size() - 1 - (k - own_size)];
    };
    for (std::size_t k = 0; k < total; ++k) {
        const auto& candidate = entry(k);
        if (candidate.second != uri || (!allow_default && candidate.first.empty()))
            continue;
        bool shadowed = false;
        for (std::size_t j = 0; j < k && !shadowed; ++j)
            shadowed = entry(j).first == candidate.first;
        if (!shadowed)
            return &candidate.first;
    }
    if (uri == kXmlNamespace)
        return &xml_prefix;
    return nullptr;
}

// Expat gives "URI local" for a name in a namespace.
void TextReaderImpl::split_name(const char* expat_name, std::string& local, std::string& ns_prefix) const {
    const std::string_view full = expat_name ? std::string_view(expat_name) : std::string_view();
    const std::size_t space = full.rfind(' ');
    if (space == std::string_view::npos) {
        local.assign(full);
        ns_prefix.clear();
        return;
    }
    local.assign(full.substr(space + 1));
    const std::string* found = prefix_for(full.substr(0, space), nullptr, namespaces_in_scope, true);
    if (found)
        ns_prefix.assign(*found);
    else
        ns_prefix.clear();
}

// Written out, an attribute in a namespace needs a non-empty prefix: the
// default namespace never applies to attributes.
std::string TextReaderImpl::attribute_qname(const Event& event, const std::string& expat_name) const {
    const std::size_t space = expat_name.rfind(' ');
    if (space == std::string::npos)
        return expat_name;
    const std::string local = expat_name.substr(space + 1);
    const std::string* found =
        prefix_for(std::string_view(expat_name).substr(0, space), &event.declarations, handed_scope_, false);
    return found ? *found + ':' + local : local;
}

std::string TextReaderImpl::start_tag(const Event& event) const {
    std::string out = "<";
    if (!event.prefix.empty())
        out += event.prefix + ':';
    out += event.name;
    for (const auto& [ns_prefix, uri] : event.declarations) {
        out += " xmlns";
        if (!ns_prefix.empty())
            out += ':' + ns_prefix;
        out += "=\"";
        append_escaped_uri(out, uri);
        out += '"';
    }
    for (std::size_t i = 0; i < event.attribute_count; ++i) {
        out += ' ';
        out += attribute_qname(event, event.attributes[i].first);
        out += "=\"";
        append_escaped(out, event.attributes[i].second);
        out += '"';
    }
    return out;
}

std::string TextReaderImpl::node_text(const Event& event) const {
    std::string out;
    switch (event.kind) {
    case kStartTag: return start_tag(event) + '>';
    case kEmptyTag: return start_tag(event) + "/>";
    case kText: append_escaped(out, event.value); return out;
    case kCdata:
    case kCdataOpen: return "<![CDATA[" + event.value + "]]>";
    case kComment: return "<!--" + event.value + "-->";
    case kDoctype: {
        const std::string& system_id = event.attributes[0].second;
        const std::string& public_id = event.attributes[1].second;
        out = "<!DOCTYPE " + event.name;
        if (!public_id.empty())
            out += " PUBLIC " + quoted_literal(public_id) + ' ' + quoted_literal(system_id);
        else if (!system_id.empty())
            out += " SYSTEM " + quoted_literal(system_id);
        return out + '>';
    }
    case kProcessingInstruction: return "<?" + event.name + ' ' + event.value + "?>";
    default: return out;
    }
}

// Copies the subtree of a start tag with an explicit stack of open elements,
// so that deep documents cannot exhaust the call stack.
std::string TextReaderImpl::copy(bool own_tags) {
    const Event* node = current();
    if (!node)
        return std::string();
    if (node->kind != kStartTag)
        return own_tags ? node_text(*node) : std::string();

    struct Open {
        std::string local;
        std::string qualified;
    };
    auto qualified = [](const Event& e) { return e.prefix.empty() ? e.name : e.prefix + ':' + e.name; };

    std::string out = own_tags ? node_text(*node) : std::string();
    std::vector<Open> open{{node->name, qualified(*node)}};
    auto close = [&] {
        if (own_tags || open.size() > 1)
            out += "</" + open.back().qualified + '>';
        open.pop_back();
    };
    while (!open.empty() && read()) {
        const Event& at = *current();
        if (at.kind == kEndTag) {
            if (at.name == open.back().local)
                close();
        } else {
            out += node_text(at);
            if (at.kind == kStartTag)
                open.push_back({at.name, qualified(at)});
        }
    }
    while (!open.empty())
        close();
    return out;
}

void TextReaderImpl::suspend() {
    // Expat still delivers a few call-backs after a suspension (the end of an
    // empty element); suspending twice would only record an error code.
    XML_ParsingStatus parsing;
    XML_GetParsingStatus(parser, &parsing);
    if (parsing.parsing == XML_PARSING)
        XML_StopParser(parser, XML_TRUE);
}

void TextReaderImpl::throw_expat_error(const std::string& what) const {
    const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(parser));
    throw Exception(what + (text ? text : "unknown error") + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser)));
}

void XMLCALL TextReaderImpl::on_start_element(void* user, const XML_Char* el, const XML_Char** atts) {
    TextReaderImpl& r = *self(user);
    r.hand_over_if_due();
    Event& event = r.record(kStartTag);
    r.split_name(el, event.name, event.prefix);
    for (const XML_Char** a = atts; a && a[0]; a += 2)
        r.add_attribute(event, a[0], a[1] ? a[1] : "");
    if (r.parser_depth_ == r.parser_open_.size())
        r.parser_open_.emplace_back();
    OpenName& open = r.parser_open_[r.parser_depth_++];
    open.name = event.name;
    open.prefix = event.prefix;
    event.declarations.swap(r.element_namespaces);
    r.element_namespaces.clear();
    r.just_started = true;
    r.started_at_ = r.queue.count - 1;
    r.markup_done();
    // Outside entities an empty-element tag reports its end without bytes.
    // Inside an internal entity every event stands at the reference, so an
    // empty-element tag and a start tag with its end tag are alike at the
    // end; only a suspension in between tells them apart. The suspension is
    // also the choice wherever the tag's first byte cannot be seen.
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(r.parser, &offset, &size);
    r.started_suspended_ = !(context && offset >= 0 && offset < size && context[offset] == '<');
    if (r.started_suspended_)
        r.suspend();
}

void XMLCALL TextReaderImpl::on_end_element(void* user, const XML_Char* /*el*/) {
    TextReaderImpl& r = *self(user);
    // The end tag's name resolves in the scope its start tag saw: the
    // element's own declarations end only after it.
    OpenName& open = r.parser_open_[--r.parser_depth_];
    // An empty-element tag reports its end without bytes of its own, right
    // after its start.
    if (r.just_started && r.started_at_ >= r.queue.index && r.started_at_ < r.queue.count &&
        (r.started_suspended_ || XML_GetCurrentByteCount(r.parser) == 0)) {
        r.queue.events[r.started_at_].kind = kEmptyTag;
    } else {
        // The slot is free once its element ended: its strings move over
        // (the event's old ones go back to the slot, for their capacity).
        Event& event = r.record(kEndTag);
        event.name.swap(open.name);
        event.prefix.swap(open.prefix);
    }
    r.just_started = false;
    r.markup_done();
    r.hand_over_if_due();
}

void XMLCALL TextReaderImpl::on_characters(void* user, const XML_Char* text, int len) {
    TextReaderImpl& r = *self(user);
    r.just_started = false;
    const int piece_kind = r.queue.in_cdata ? kCdataOpen : kText;
    const auto size = static_cast<std::size_t>(len);
    if (r.queue.count > 0 && r.queue.index < r.queue.count && r.queue.events[r.queue.count - 1].kind == piece_kind)
        r.queue.events[r.queue.count - 1].value.append(text, size);
    else
        r.record(piece_kind).value.assign(text, size);
}

void XMLCALL TextReaderImpl::on_start_cdata(void* user) {
    TextReaderImpl& r = *self(user);
    r.just_started = false;
    r.queue.in_cdata = true;
    // Recorded at once so that an empty section is a node of its own.
    r.record(kCdataOpen);
}

void XMLCALL TextReaderImpl::on_end_cdata(void* user) {
    TextReaderImpl& r = *self(user);
    if (r.queue.count > 0 && r.queue.events[r.queue.count - 1].kind == kCdataOpen)
        r.queue.events[r.queue.count - 1].kind = kCdata;
    r.queue.in_cdata = false;
    r.markup_done();
    r.hand_over_if_due();
}

void XMLCALL TextReaderImpl::on_comment(void* user, const XML_Char* text) {
    TextReaderImpl& r = *self(user);
    r.just_started = false;
    Event& event = r.record(kComment);
    event.name = "#comment";
    event.value = str(text);
    r.markup_done();
    r.hand_over_if_due();
}

void XMLCALL TextReaderImpl::on_processing_instruction(void* user, const XML_Char* target, const XML_Char* data) {
    TextReaderImpl& r = *self(user);
    r.just_started = false;
    Event& event = r.record(kProcessingInstruction);
    event.name = str(target);
    event.value = str(data);
    r.markup_done();
    r.hand_over_if_due();
}

void XMLCALL TextReaderImpl::on_doctype(void* user, const XML_Char* doctype, const XML_Char* sysid,
                                        const XML_Char* pubid, int /*has_internal_subset*/) {
    TextReaderImpl& r = *self(user);
    Event& event = r.record(kDoctype);
    event.name = str(doctype);
    r.add_attribute(event, "sysid", sysid ? sysid : "");
    r.add_attribute(event, "pubid", pubid ? pubid : "");
    r.markup_done();
}

void XMLCALL TextReaderImpl::on_start_namespace(void* user, const XML_Char* ns_prefix, const XML_Char* uri) {
    TextReaderImpl& r = *self(user);
    // An undeclaration of the default namespace (xmlns="") is kept as well:
    // its end must not remove an outer declaration, and copied-out XML must
    // keep it.
    r.namespaces_in_scope.emplace_back(str(ns_prefix), str(uri));
    r.element_namespaces.emplace_back(str(ns_prefix), str(uri));
}

void XMLCALL TextReaderImpl::on_end_namespace(void* user, const XML_Char* ns_prefix) {
    TextReaderImpl& r = *self(user);
    const std::string p = str(ns_prefix);
    for (auto it = r.namespaces_in_scope.rbegin(); it != r.namespaces_in_scope.rend(); ++it) {
        if (it->first == p) {
            r.namespaces_in_scope.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace xmlpp

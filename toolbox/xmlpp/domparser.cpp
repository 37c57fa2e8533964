#include "toolbox/xmlpp/domparser.h"

#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/encoding.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/nodearena.h"
#include "toolbox/xmlpp/processinginstructionnode.h"
#include "toolbox/xmlpp/textnode.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace xmlpp {

namespace {

constexpr const char* kNoBackend = "DomParser backend can't create a parser object";
// Bound to the prefix xml without any declaration.
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr int kBlockSize = 1024;
// Large enough for Expat to run at full speed, small enough to stay in cache.
constexpr int kLargeBlockSize = 64 * 1024;

// Expat reads UTF-16 where the text starts with a byte-order mark or has a
// NUL in its first two bytes; any other text is 8-bit or malformed, and a
// CDATA section in it is spelt in ASCII.
bool maybe_utf16(const char* data, std::size_t size)
{
    if (size < 2)
        return true;
    const auto first = static_cast<unsigned char>(data[0]);
    const auto second = static_cast<unsigned char>(data[1]);
    return first == 0 || second == 0 || (first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE);
}

// Whether "<![CDATA[" occurs; found by its rare '[' rather than by '<'.
bool has_cdata_section(const char* data, std::size_t size)
{
    constexpr std::string_view kOpen = "<![CDATA[";
    const char* const end = data + size;
    for (const char* at = data + 2; at < end;) {
        const auto* bracket = static_cast<const char*>(std::memchr(at, '[', static_cast<std::size_t>(end - at)));
        if (!bracket)
            return false;
        const char* start = bracket - 2;
        if (static_cast<std::size_t>(end - start) >= kOpen.size() &&
            std::string_view(start, kOpen.size()) == kOpen)
            return true;
        at = bracket + 1;
    }
    return false;
}

std::string line_of(XML_Parser parser)
{
    return std::to_string(XML_GetCurrentLineNumber(parser));
}

}  // namespace

DomParser::DomParser()
{
    parser = XML_ParserCreateNS(nullptr, ' ');
    if (!parser) {
        error = kNoBackend;
        return;
    }
    install_unknown_encoding_handler(parser);
}

DomParser::DomParser(const DomParser& other) : DomParser()
{
    if (other.document) {
        document = new Document("1.0");
        document->copy_from(*other.document);
    }
}

DomParser::~DomParser()
{
    if (parser)
        XML_ParserFree(parser);
    delete document;
}

void DomParser::clear()
{
    current = nullptr;
    error.clear();
    delete document;
    document = nullptr;
    if (parser)
        XML_ParserReset(parser, nullptr);
}

Document* DomParser::create_document()
{
    clear();
    document = new Document("1.0");
    return document;
}

void DomParser::install_handlers()
{
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetNamespaceDeclHandler(parser, on_start_namespace, on_end_namespace);
    XML_SetCdataSectionHandler(parser, on_start_cdata, on_end_cdata);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetProcessingInstructionHandler(parser, on_processing_instruction);
    XML_SetCommentHandler(parser, on_comment);
    install_unknown_encoding_handler(parser);
}

bool DomParser::parse_stream(std::istream& in)
{
    return parse_blocks(kBlockSize, false, [&in](char* buffer) {
        in.read(buffer, kBlockSize);
        // A stream that fails before its end would never reach it.
        if (in.bad() || (in.fail() && !in.eof()))
            return -1;
        return static_cast<int>(in.gcount());
    });
}

bool DomParser::parse_buffer(const char* data, std::size_t size)
{
    const auto feed = [data, size](int block_size) {
        return [data, size, block_size, offset = std::size_t(0)](char* buffer) mutable {
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(block_size), size - offset);
            if (count > 0)
                std::memcpy(buffer, data + offset, count);
            offset += count;
            return static_cast<int>(count);
        };
    };
    // Expat parses large blocks faster than small ones. The blocks only show
    // in where Expat splits a CDATA section into nodes, so text with no
    // section goes in large blocks (so that Expat's buffer stays small, not a
    // copy of the whole text). Which error Expat finds first in a malformed
    // text can depend on the feeding too: a text that fails is parsed again
    // in small blocks, as a stream of it would be.
    if (size > 0 && !maybe_utf16(data, size) && !has_cdata_section(data, size)) {
        if (parse_blocks(kLargeBlockSize, false, feed(kLargeBlockSize)))
            return true;
    }
    return parse_blocks(kBlockSize, false, feed(kBlockSize));
}

bool DomParser::parse_blocks(int block_size, bool one_block, const std::function<int(char*)>& read_block)
{
    if (!parser) {
        error = kNoBackend;
        return false;
    }
    current = nullptr;
    error.clear();
    delete document;
    document = nullptr;
    // The nodes of this parse, with their maps and lists, are allocated
    // together and freed in blocks.
    detail::NodeArena arena;
    detail::ScopedNodeArena active(&arena);
    XML_ParserReset(parser, nullptr);
    prefix_of_uri.clear();
    pending_namespaces.clear();
    scope_.clear();
    forget_prefixes();
    in_cdata = false;
    depth_ = 0;
    open_text_ = nullptr;
    install_handlers();
    document = new Document("1.0");

    // However the parse ends (a stream may throw), every node built so far
    // is in the document.
    struct Flush {
        DomParser* self;
        ~Flush() { self->flush_open_children(); }
    } flush{this};

    for (;;) {
        void* buffer = XML_GetBuffer(parser, block_size);
        if (!buffer) {
            error = "can't  allocate memory for the buffer at line " + line_of(parser);
            return false;
        }
        const int got = read_block(static_cast<char*>(buffer));
        if (got < 0) {
            error = "reading error at line " + line_of(parser);
            return false;
        }
        const bool final = one_block || got < block_size;
        if (XML_ParseBuffer(parser, got, final ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_ERROR) {
            if (error.empty())
                error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " + line_of(parser);
            return false;
        }
        if (final) {
            current = nullptr;
            return true;
        }
    }
}

void DomParser::fail(const std::string& text)
{
    if (error.empty())
        error = text;
    XML_StopParser(parser, XML_FALSE);
}

void DomParser::append_child(Node* node)
{
    NodeList& level = open_children_[depth_ - 1];
    if (level.size() == level.capacity()) {
        detail::ScopedNodeArena heap(nullptr);
        level.reserve(std::max<std::size_t>(16, 2 * level.capacity()));
    }
    level.push_back(node);
    open_text_ = nullptr;
}

void DomParser::flush_open_children()
{
    Element* element = current;
    for (std::size_t level = depth_; element && level > 0; --level, element = element->parent) {
        // A parsed element gets no children but these: swapping cannot throw.
        if (element->children.empty())
            element->children.swap(open_children_[level - 1]);
        open_children_[level - 1].clear();
    }
    open_text_ = nullptr;
}

// The prefix under which `uri` is in scope now: the latest declaration of it
// whose prefix has not been rebound since. Attributes need a real prefix (the
// default namespace does not apply to them).
std::string DomParser::prefix_for(std::string_view uri, bool attribute) const
{
    if (uri == kXmlNamespace)
        return "xml";
    // Few declarations are ever open at once: a later entry with the same
    // prefix (one nearer the end) means this one is rebound.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
        if (it->second != uri || (attribute && it->first.empty()))
            continue;
        const bool rebound = std::any_of(scope_.rbegin(), it, [&](const auto& later) { return later.first == it->first; });
        if (!rebound)
            return it->first;
    }
    auto recorded = prefix_of_uri.find(std::string(uri));
    return recorded == prefix_of_uri.end() ? std::string() : recorded->second;
}

void DomParser::append_name(std::string& out, const XML_Char* expanded, bool attribute)
{
    // Expat names a namespaced element or attribute "URI local".
    const char* space = std::strrchr(expanded, ' ');
    if (!space) {
        out.append(expanded);
        return;
    }
    const std::string_view uri(expanded, static_cast<std::size_t>(space - expanded));
    // Most names of a document share a few URIs: the last look-up of each
    // kind holds until a declaration opens or closes.
    PrefixCache& cache = prefix_cache_[attribute ? 1 : 0];
    if (!cache.valid || cache.uri != uri) {
        cache.valid = false;
        cache.prefix = prefix_for(uri, attribute);
        cache.uri.assign(uri);
        cache.valid = true;
    }
    if (!cache.prefix.empty()) {
        out.append(cache.prefix);
        out.push_back(':');
    }
    out.append(space + 1);
}

void XMLCALL DomParser::on_start_element(void* user, const XML_Char* raw_name, const XML_Char** atts)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->document)
        return;
    if (self->depth_ >= kMaxDepth) {
        self->fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels at line " +
                   line_of(self->parser));
        return;
    }
    try {
        std::string name;
        self->append_name(name, raw_name, false);
        // The level of the new element's children, made before the element
        // so that a failure leaves the levels matching the open elements.
        if (self->open_children_.size() <= self->depth_)
            self->open_children_.emplace_back();
        Element* element;
        if (self->current) {
            auto child = std::make_unique<Element>(std::move(name), self->current);
            self->append_child(child.get());
            element = child.release();
        } else {
            element = self->document->create_root_node(name);
        }
        self->current = element;
        ++self->depth_;
        self->open_children_[self->depth_ - 1].clear();
        self->open_text_ = nullptr;
        element->namespaces.swap(self->pending_namespaces);
        self->pending_namespaces.clear();
        for (const XML_Char** att = atts; att && att[0]; att += 2) {
            std::string key;
            self->append_name(key, att[0], true);
            element->attributes.insert_or_assign(std::move(key), std::string(att[1] ? att[1] : ""));
        }
    } catch (...) {
        self->fail(std::string("can't  allocate memory for the node ") + raw_name + " at line " +
                   line_of(self->parser));
    }
}

void XMLCALL DomParser::on_end_element(void* user, const XML_Char*)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->current)
        return;
    NodeList& level = self->open_children_[self->depth_ - 1];
    if (!level.empty()) {
        Element* element = self->current;
        try {
            // Exactly sized; the level keeps its capacity for the next element.
            element->children.assign(level.begin(), level.end());
        } catch (...) {
            element->children.swap(level);
        }
        level.clear();
    }
    self->current = self->current->parent;
    --self->depth_;
    self->open_text_ = nullptr;
}

void XMLCALL DomParser::on_start_namespace(void* user, const XML_Char* prefix, const XML_Char* uri)
{
    auto* self = static_cast<DomParser*>(user);
    try {
        const std::string key = prefix ? prefix : "";
        const std::string value = uri ? uri : "";
        self->forget_prefixes();
        // Kept even when ignored, so that the matching end pops this entry.
        self->scope_.emplace_back(key, value);
        if (value.empty()) {
            // xmlns="" takes the element out of a default namespace: kept, so
            // that it is written again.
            if (key.empty())
                self->pending_namespaces[key] = value;
            return;
        }
        self->prefix_of_uri[value] = key;
        self->pending_namespaces[key] = value;
    } catch (...) {
        self->fail("can't  allocate memory for a namespace declaration at line " + line_of(self->parser));
    }
}

void XMLCALL DomParser::on_end_namespace(void* user, const XML_Char* prefix)
{
    auto* self = static_cast<DomParser*>(user);
    const std::string key = prefix ? prefix : "";
    self->forget_prefixes();
    for (auto it = self->scope_.rbegin(); it != self->scope_.rend(); ++it) {
        if (it->first != key)
            continue;
        const std::string uri = it->second;
        self->scope_.erase(std::next(it).base());
        if (uri.empty())
            return;
        self->prefix_of_uri.erase(uri);
        for (auto older = self->scope_.rbegin(); older != self->scope_.rend(); ++older) {
            if (older->second == uri) {
                self->prefix_of_uri[uri] = older->first;
                break;
            }
        }
        return;
    }
}

void XMLCALL DomParser::on_characters(void* user, const XML_Char* text, int len)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->current || len < 0)
        return;
    try {
        const auto size = static_cast<std::size_t>(len);
        if (self->in_cdata) {
            // Each piece of a section is a node of its own.
            auto node = std::make_unique<CdataNode>(std::string(text, size), self->current);
            self->append_child(node.get());
            node.release();
            return;
        }
        // Expat hands text over in pieces (a line end apart from what
        // follows it): the pieces join the last text node in place.
        if (self->open_text_) {
            self->open_text_->name.append(text, size);
            return;
        }
        auto node = std::make_unique<TextNode>(std::string(text, size), self->current);
        self->append_child(node.get());
        self->open_text_ = node.release();
    } catch (...) {
        self->fail("can't  allocate memory for text at line " + line_of(self->parser));
    }
}

void XMLCALL DomParser::on_start_cdata(void* user)
{
    static_cast<DomParser*>(user)->in_cdata = true;
}

void XMLCALL DomParser::on_end_cdata(void* user)
{
    static_cast<DomParser*>(user)->in_cdata = false;
}

void XMLCALL DomParser::on_doctype(void* user, const XML_Char* doctype, const XML_Char* sysid,
                                   const XML_Char* pubid, int)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->document || !doctype)
        return;
    try {
        self->document->set_internal_subset(doctype, pubid ? pubid : "", sysid ? sysid : "");
    } catch (...) {
        self->fail("can't  allocate memory for the document type at line " + line_of(self->parser));
    }
}

void XMLCALL DomParser::on_processing_instruction(void* user, const XML_Char* target, const XML_Char* data)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->document || !target)
        return;
    try {
        if (self->current) {
            auto node = std::make_unique<ProcessingInstructionNode>(target, data ? data : "", self->current);
            self->append_child(node.get());
            node.release();
        } else
            self->document->add_processing_instruction(target, data ? data : "");
    } catch (...) {
        self->fail("can't  allocate memory for a processing instruction at line " + line_of(self->parser));
    }
}

void XMLCALL DomParser::on_comment(void* user, const XML_Char* text)
{
    auto* self = static_cast<DomParser*>(user);
    if (!self->document)
        return;
    try {
        if (self->current) {
            auto node = std::make_unique<CommentNode>(text ? text : "", self->current);
            self->append_child(node.get());
            node.release();
        } else
            self->document->add_comment(text ? text : "");
    } catch (...) {
        self->fail("can't  allocate memory for a comment at line " + line_of(self->parser));
    }
}

DomParserPtr::DomParserPtr() : parser_(new DomParser) {}

DomParserPtr::DomParserPtr(std::nullptr_t) {}

DomParserPtr::DomParserPtr(DomParser* adopted) : parser_(adopted) {}

DomParserPtr::DomParserPtr(const DomParserPtr& other)
    : parser_(other.parser_ ? new DomParser(*other.parser_) : nullptr)
{
}

DomParserPtr& DomParserPtr::operator=(const DomParserPtr& other)
{
    if (this != &other)
        reset(other.parser_ ? new DomParser(*other.parser_) : nullptr);
    return *this;
}

DomParserPtr::DomParserPtr(DomParserPtr&& other) noexcept : parser_(other.parser_)
{
    other.parser_ = nullptr;
}

DomParserPtr& DomParserPtr::operator=(DomParserPtr&& other) noexcept
{
    if (this != &other) {
        delete parser_;
        parser_ = other.parser_;
        other.parser_ = nullptr;
    }
    return *this;
}

DomParserPtr::~DomParserPtr()
{
    delete parser_;
}

void DomParserPtr::reset(DomParser* adopted)
{
    if (adopted == parser_)
        return;
    delete parser_;
    parser_ = adopted;
}

void DomParserPtr::parse_file(const std::string& path)
{
    if (!parser_)
        throw Exception("DomParser not initialized");
    qvn::platform::InFileBelowRoot file(path);
    if (!file.is_open()) {
        parser_->error = "can't open " + path;
        throw Exception(parser_->error);
    }
    if (!parser_->parse_stream(file))
        throw Exception(parser_->error);
}

void DomParserPtr::parse_memory(const std::string& text)
{
    if (!parser_)
        throw Exception("DomParser not initialized");
    if (!parser_->parse_buffer(text.data(), text.size()))
        throw Exception(parser_->error);
}

}  // namespace xmlpp

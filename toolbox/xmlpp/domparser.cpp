#include "toolbox/xmlpp/domparser.h"

#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/encoding.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/textnode.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace xmlpp {

namespace {

constexpr const char* kNoBackend = "DomParser backend can't create a parser object";
// Bound to the prefix xml without any declaration.
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr int kBlockSize = 1024;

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
    if (!parser) {
        error = kNoBackend;
        return false;
    }
    current = nullptr;
    error.clear();
    delete document;
    document = nullptr;
    XML_ParserReset(parser, nullptr);
    prefix_of_uri.clear();
    pending_namespaces.clear();
    scope_.clear();
    in_cdata = false;
    depth_ = 0;
    install_handlers();
    document = new Document("1.0");

    for (;;) {
        void* buffer = XML_GetBuffer(parser, kBlockSize);
        if (!buffer) {
            error = "can't  allocate memory for the buffer at line " + line_of(parser);
            return false;
        }
        in.read(static_cast<char*>(buffer), kBlockSize);
        // A stream that fails before its end would never reach it.
        if (in.bad() || (in.fail() && !in.eof())) {
            error = "reading error at line " + line_of(parser);
            return false;
        }
        const bool final = in.eof();
        if (XML_ParseBuffer(parser, static_cast<int>(in.gcount()), final ? XML_TRUE : XML_FALSE) ==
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

// The prefix under which `uri` is in scope now: the latest declaration of it
// whose prefix has not been rebound since. Attributes need a real prefix (the
// default namespace does not apply to them).
std::string DomParser::prefix_for(const std::string& uri, bool attribute) const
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
    auto recorded = prefix_of_uri.find(uri);
    return recorded == prefix_of_uri.end() ? std::string() : recorded->second;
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
        const std::string qualified(raw_name);
        const std::size_t space = qualified.rfind(' ');
        const std::string local = space == std::string::npos ? qualified : qualified.substr(space + 1);
        Element* element =
            self->current ? self->current->add_child(local) : self->document->create_root_node(local);
        self->current = element;
        ++self->depth_;
        element->namespaces = self->pending_namespaces;
        if (space != std::string::npos)
            element->set_namespace(self->prefix_for(qualified.substr(0, space), false));
        for (const XML_Char** att = atts; att && att[0]; att += 2) {
            const std::string attribute(att[0]);
            const std::size_t separator = attribute.rfind(' ');
            if (separator == std::string::npos) {
                element->set_attribute(attribute, att[1] ? att[1] : "");
                continue;
            }
            const std::string prefix = self->prefix_for(attribute.substr(0, separator), true);
            element->set_attribute(attribute.substr(separator + 1), att[1] ? att[1] : "", prefix);
        }
        self->pending_namespaces.clear();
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
    self->current = self->current->parent;
    --self->depth_;
}

void XMLCALL DomParser::on_start_namespace(void* user, const XML_Char* prefix, const XML_Char* uri)
{
    auto* self = static_cast<DomParser*>(user);
    try {
        const std::string key = prefix ? prefix : "";
        const std::string value = uri ? uri : "";
        // Kept even when ignored, so that the matching end pops this entry.
        self->scope_.emplace_back(key, value);
        if (value.empty())
            return;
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
        // Expat hands text over in pieces (a line end apart from what
        // follows it): the pieces join the last text node in place.
        if (!self->in_cdata) {
            if (TextNode* last = self->current->get_last_child_if_text()) {
                last->name.append(text, static_cast<std::size_t>(len));
                return;
            }
        }
        const std::string piece(text, static_cast<std::size_t>(len));
        if (self->in_cdata)
            self->current->add_child_cdata(piece);
        else
            self->current->add_child_text(piece);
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
        if (self->current)
            self->current->add_child_processing_instruction(target, data ? data : "");
        else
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
        if (self->current)
            self->current->add_child_comment(text ? text : "");
        else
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
    std::ifstream file(path);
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
    std::istringstream stream(text);
    if (!parser_->parse_stream(stream))
        throw Exception(parser_->error);
}

}  // namespace xmlpp

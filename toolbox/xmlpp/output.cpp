/*
 * Turns node text into checked, escaped XML by looking up each byte in a table built at compile
 * time, one table per way of writing. Runs of bytes that need no reference are copied in one
 * piece, non-ASCII ones are decoded first to prove them valid, and a refused byte throws. The text
 * gathers in a string, which goes to the stream, if there is one, when a node ends with a full
 * chunk pending; the rest waits for flush. The free functions further down reuse the tables to
 * escape without checking, or to check without writing.
 */
#include "toolbox/xmlpp/output.h"

#include "toolbox/xmlpp/exception.h"

#include <array>
#include <cstdio>

namespace xmlpp::detail {

namespace {

// A stream gets the text in chunks of about this size.
constexpr std::size_t kChunk = 64 * 1024;

// What a byte needs in each of the three ways of writing.
enum ByteClass : unsigned char {
    kPlain,
    kEntity,
    // A control character that XML 1.0 does not allow.
    kRefused,
    // The lead of a multi-byte sequence (or a stray byte): decoded.
    kMultiByte,
};
// Indexes kTables, so the order here and the order of its initializers must stay the same.
enum Mode { kRaw, kEscaped, kEscapedUri, kModeCount };

using ClassTable = std::array<ByteClass, 256>;

// Works in layers: every byte first gets its basic class, then the escaping modes overwrite the
// bytes they replace. So a line feed is plain in kRaw and kEscaped but an entity in kEscapedUri.
constexpr ClassTable make_table(Mode mode)
{
    ClassTable table{};
    for (int b = 0; b < 256; ++b) {
        if (b >= 0x80)
            table[b] = kMultiByte;
        else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            table[b] = kRefused;
        else
            table[b] = kPlain;
    }
    if (mode != kRaw) {
        for (unsigned char c : {'"', '&', '\'', '<', '>'})
            table[c] = kEntity;
    }
    if (mode == kEscapedUri) {
        for (unsigned char c : {'\t', '\n', '\r'})
            table[c] = kEntity;
    }
    return table;
}

constexpr std::array<ClassTable, kModeCount> kTables = {make_table(kRaw), make_table(kEscaped),
                                                        make_table(kEscapedUri)};

// Called only for bytes classed kEntity, so the default case means carriage return. A byte newly
// classed as an entity needs a case of its own here.
std::string_view entity_of(unsigned char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    default: return "&#13;";
    }
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when the
// bytes there are no well-formed sequence (overlong forms included).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t* code_point)
{
    // The cast matters where char is signed: 0xC3 would otherwise be negative and match none of
    // the ranges below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
        // characters.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (text.size() - i < length)
        return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below the minimum of 0x800, and F4 90 80 80 to 0x110000, above the
    // limit. Surrogates such as ED A0 80 still pass here; is_xml_char turns them away.
    if (value < minimum || value > 0x10FFFF)
        return 0;
    *code_point = value;
    return length;
}

// XML 1.0's Char production: what a reader accepts in a document.
bool is_xml_char(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

[[noreturn]] void refuse_character(char32_t c, const char* where)
{
    char code[16];
    if (c < 0x20)
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
    else
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    throw Exception(std::string(where) + ": character " + code + " is not allowed in XML 1.0");
}

// Length of the allowed multi-byte character at text[i]; throws otherwise.
std::size_t multi_byte(std::string_view text, std::size_t i, const char* where)
{
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, i, &c);
    // Malformed bytes have no code point to report, so the message names the lead byte instead.
    if (length == 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
        throw Exception(std::string(where) + ": byte " + code + " is not valid UTF-8");
    }
    if (!is_xml_char(c))
        refuse_character(c, where);
    return length;
}

}  // namespace

// Documents are written as UTF-8, so the text must be UTF-8 and hold only
// characters a reader accepts back.
void XmlOutput::write_checked(std::string_view text, const char* where, int mode)
{
    const ClassTable& table = kTables[static_cast<std::size_t>(mode)];
    const std::size_t size = text.size();
    // `start` is the first byte not yet copied. For "a<b" in an escaping mode, the '<' appends "a"
    // and "&lt;" and moves `start` to 2; the append after the loop adds "b".
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (table[byte]) {
        case kPlain: ++i; break;
        case kMultiByte: i += multi_byte(text, i, where); break;
        // Does not fall through, as refuse_character never returns.
        case kRefused: refuse_character(byte, where);
        case kEntity:
            text_.append(text.data() + start, i - start);
            text_.append(entity_of(byte));
            start = ++i;
            break;
        }
    }
    text_.append(text.data() + start, size - start);
}

void XmlOutput::raw(std::string_view text, const char* where)
{
    write_checked(text, where, kRaw);
}

void XmlOutput::escaped(std::string_view text, const char* where)
{
    write_checked(text, where, kEscaped);
}

void XmlOutput::escaped_uri(std::string_view text, const char* where)
{
    write_checked(text, where, kEscapedUri);
}

void XmlOutput::pass_on(const char* message)
{
    // Kept for flush, which has no message of its own.
    last_message_ = message;
    // Tested only where a node ends, so a chunk can exceed kChunk by the length of what was
    // written since the last test.
    if (text_.size() >= kChunk) {
        sink_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }
    check_stream(*sink_, message);
}

void XmlOutput::flush()
{
    // Without a sink the text stays where it is, for take().
    if (sink_ && !text_.empty()) {
        sink_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
        if (last_message_)
            check_stream(*sink_, last_message_);
    }
}

namespace {

// Bytes of the other classes, refused and malformed ones included, are copied unchanged.
void append_with_entities(std::string& out, std::string_view text, const ClassTable& table)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (table[byte] != kEntity)
            continue;
        out.append(text.data() + start, i - start);
        out.append(entity_of(byte));
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text)
{
    append_with_entities(out, text, kTables[kEscaped]);
}

void append_escaped_uri(std::string& out, std::string_view uri)
{
    append_with_entities(out, uri, kTables[kEscapedUri]);
}

void check_characters(std::string_view text, const char* where)
{
    const ClassTable& table = kTables[kRaw];
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (table[byte]) {
        case kPlain:
        case kEntity: ++i; break;
        case kMultiByte: i += multi_byte(text, i, where); break;
        case kRefused: refuse_character(byte, where);
        }
    }
}

void check_stream(const std::ostream& out, const char* message)
{
    if (out.fail() || out.bad())
        throw Exception(message);
}

bool is_blank(const std::string& text)
{
    // Compares against a fixed list, so the locale has no influence. A non-ASCII space such as
    // U+00A0 counts as content.
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

}  // namespace xmlpp::detail

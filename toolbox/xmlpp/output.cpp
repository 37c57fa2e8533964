#include "toolbox/xmlpp/output.h"

#include "toolbox/xmlpp/exception.h"

#include <cstdio>

namespace xmlpp::detail {

void write_indent(std::ostream& out, bool formatted, int depth)
{
    if (formatted && depth > 0)
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
}

namespace {

void write_with_entities(std::ostream& out, const std::string& text, bool white_space)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '\'': entity = "&apos;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\t': entity = white_space ? "&#9;" : nullptr; break;
        case '\n': entity = white_space ? "&#10;" : nullptr; break;
        case '\r': entity = white_space ? "&#13;" : nullptr; break;
        default: continue;
        }
        if (!entity)
            continue;
        out.write(text.data() + start, static_cast<std::streamsize>(i - start));
        out << entity;
        start = i + 1;
    }
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

}  // namespace

void write_escaped(std::ostream& out, const std::string& text)
{
    write_with_entities(out, text, false);
}

void write_escaped_uri(std::ostream& out, const std::string& uri)
{
    write_with_entities(out, uri, true);
}

namespace {

// Length of the UTF-8 sequence at text[i] and its code point; 0 when the
// bytes there are no well-formed sequence (overlong forms included).
std::size_t decode_utf8(const std::string& text, std::size_t i, char32_t* code_point)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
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

}  // namespace

// Documents are written as UTF-8, so the text must be UTF-8 and hold only
// characters a reader accepts back.
void check_characters(const std::string& text, const char* where)
{
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII and the three allowed controls need no decoding.
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte >= 0x20 && byte < 0x80) || byte == 0x9 || byte == 0xA || byte == 0xD) {
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, i, &c);
        char code[16];
        if (length == 0) {
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            throw Exception(std::string(where) + ": byte " + code + " is not valid UTF-8");
        }
        if (!is_xml_char(c)) {
            if (c < 0x20)
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
            else
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw Exception(std::string(where) + ": character " + code + " is not allowed in XML 1.0");
        }
        i += length;
    }
}

void check_stream(const std::ostream& out, const char* message)
{
    if (out.fail() || out.bad())
        throw Exception(message);
}

bool is_blank(const std::string& text)
{
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

}  // namespace xmlpp::detail

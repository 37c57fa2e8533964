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

void check_characters(const std::string& text, const char* where)
{
    for (unsigned char c : text) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
            throw Exception(std::string(where) + ": character " + code + " is not allowed in XML 1.0");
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
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

}  // namespace xmlpp::detail

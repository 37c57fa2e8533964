#pragma once

#include <ostream>
#include <string>

// Helpers shared by the write operations of the node classes.
namespace xmlpp::detail {

// Two blanks per level, only when formatting.
void write_indent(std::ostream& out, bool formatted, int depth);
// Replaces " & ' < > by their entity references.
void write_escaped(std::ostream& out, const std::string& text);
// As write_escaped, and tab, line feed and carriage return as character
// references: a re-read would otherwise turn them into blanks, and a blank is
// Expat's URI separator, which it refuses inside a namespace URI.
void write_escaped_uri(std::ostream& out, const std::string& uri);
// Throws Exception naming `where` when `text` holds a control character that
// XML 1.0 does not allow (below 0x20 other than tab, line feed and carriage
// return).
void check_characters(const std::string& text, const char* where);
// Throws Exception(`message`) when the stream is failed or bad.
void check_stream(const std::ostream& out, const char* message);
// True for empty text and text of ASCII white space only.
bool is_blank(const std::string& text);

}  // namespace xmlpp::detail

#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

// The writer shared by the write operations of the node classes.
namespace xmlpp::detail {

// One growing text: a string handed out without a copy, or the buffer of a
// stream, passed on in large chunks. Every text goes in through one pass
// that checks its characters and escapes it as its place needs.
//
// Checking happens in that pass rather than when a value is set: the names
// and values of nodes are public members that callers may change at any
// time, and a document that a reader refuses must never be written.
class XmlOutput {
public:
    // To a string (take()).
    XmlOutput() = default;
    // To `sink`, in chunks; call flush() at the end.
    explicit XmlOutput(std::ostream& sink) : sink_(&sink) {}
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    void put(char c) { text_.push_back(c); }
    void append(std::string_view text) { text_.append(text); }
    // Two blanks per level, only when formatting.
    void indent(bool formatted, int depth)
    {
        if (formatted && depth > 0)
            text_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    // Checked, written as it stands (names, comments, CDATA, instructions).
    void raw(std::string_view text, const char* where);
    // Checked; " & ' < > as entity references (texts, attribute values).
    void escaped(std::string_view text, const char* where);
    // As escaped, and tab, line feed and carriage return as character
    // references: a re-read would otherwise turn them into blanks, and a
    // blank is Expat's URI separator, which it refuses inside a namespace URI.
    void escaped_uri(std::string_view text, const char* where);

    // Ends a node: passes a full chunk on to the stream, and throws
    // Exception(`message`) when the stream has failed.
    void node_done(const char* message)
    {
        if (sink_)
            pass_on(message);
    }
    // Passes the rest on to the stream, and throws as the last node_done
    // would when the stream fails.
    void flush();
    // The text written to a string.
    std::string take() { return std::move(text_); }

private:
    void pass_on(const char* message);
    void write_checked(std::string_view text, const char* where, int mode);

    std::string text_;
    std::ostream* sink_ = nullptr;
    const char* last_message_ = nullptr;
};

// The escaping of escaped / escaped_uri, unchecked, appended to `out`.
void append_escaped(std::string& out, std::string_view text);
void append_escaped_uri(std::string& out, std::string_view uri);
// Throws Exception naming `where` when `text` holds a byte sequence that is
// not UTF-8 or a character that XML 1.0 does not allow.
void check_characters(std::string_view text, const char* where);
// Throws Exception(`message`) when the stream is failed or bad.
void check_stream(const std::ostream& out, const char* message);
// True for empty text and text of ASCII white space only.
bool is_blank(const std::string& text);

}  // namespace xmlpp::detail

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xmlpp::xpath {

// Kinds of token returned by Tokenizer::getToken.
enum TokenKind {
    kTokenEnd = 0,
    kTokenChild,       // "/"
    kTokenDescendant,  // "//"
    kTokenSelf,        // "." or "/."
    kTokenParent,      // ".." or "/.."
    kTokenAttribute,   // "@name": text is the name
    kTokenName,        // a word
    kTokenLiteral,     // '...' or "...": text between the quotes
    kTokenPredicate,   // "[...]": text between the brackets
    kTokenFunction,    // "word()": text is the word
    kTokenGroup,       // "(...)": text between the parentheses
    kTokenEqual,       // "="
    kTokenNotEqual,    // "!="
    kTokenAnd,         // "and", "AND"
    kTokenOr,          // "or", "OR", "|"
    kTokenAny,         // "*"
};

struct Token {
    int kind = kTokenEnd;
    std::string text;
};

class Tokenizer {
public:
    // Tokens of a non-empty expression, in order; an expression of blanks
    // gives none. Throws xmlpp::Exception on a malformed expression.
    static std::vector<Token> tokenize(const std::string& expression);
    // Skips blanks, reads one token into `token`, moves `cursor` past it and
    // returns its kind (kTokenEnd at the end of `text`).
    static int getToken(std::size_t& cursor, const std::string& text, std::string& token);
    static void skip_spaces(std::size_t& cursor, const std::string& text);
    // Reads up to the first delimiter (blank, "(", ")", "/", "[", "]", "|",
    // "!", "=") or the end.
    static std::string read_word(std::size_t& cursor, const std::string& text);
};

}  // namespace xmlpp::xpath

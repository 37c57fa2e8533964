/*
 * Splits an expression into a flat list of tokens by repeated calls that move one shared cursor.
 * Literals, predicates and groups are cut out whole as the text of a single token, with
 * Path::getExpression finding the closing character, so what stands inside brackets is not split
 * here. Malformed input ends in xmlpp::Exception.
 */
#include "toolbox/xmlpp/xpath/tokenizer.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/xpath/path.h"

namespace xmlpp::xpath {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The dot is not in this set, so "a.b" stays one word; a dot that starts a token is caught by the
// switch in getToken.
bool is_delimiter(char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\r':
    case '(': case ')': case '/': case '[': case ']': case '|': case '!': case '=':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::vector<Token> Tokenizer::tokenize(const std::string& expression) {
    if (expression.empty())
        throw Exception("Tokenizer::tokenize:  can't build an Path with empty string");
    std::vector<Token> tokens;
    std::size_t cursor = 0;
    for (;;) {
        Token token;
        token.kind = getToken(cursor, expression, token.text);
        if (token.kind == kTokenEnd)
            break;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

void Tokenizer::skip_spaces(std::size_t& cursor, const std::string& text) {
    while (cursor < text.size() && is_blank(text[cursor]))
        ++cursor;
}

// Gives an empty string, with the cursor unmoved, when it already stands on a delimiter; the "@"
// case relies on this to refuse "@=".
std::string Tokenizer::read_word(std::size_t& cursor, const std::string& text) {
    const std::size_t start = cursor;
    while (cursor < text.size() && !is_delimiter(text[cursor]))
        ++cursor;
    return text.substr(start, cursor - start);
}

int Tokenizer::getToken(std::size_t& cursor, const std::string& text, std::string& token) {
    token.clear();
    const std::size_t scan_start = cursor;
    skip_spaces(cursor, text);
    if (cursor >= text.size())
        return kTokenEnd;

    // `at` stays on the token's first character while the cursor moves, for the lookahead, the
    // cuts and the error texts.
    const std::size_t at = cursor;
    const char c = text[at];
    auto next_is = [&](std::size_t offset, char expected) {
        return at + offset < text.size() && text[at + offset] == expected;
    };

    switch (c) {
    case '/':
        // Longer forms are tested before shorter ones: "/../a" gives kTokenParent, kTokenChild and
        // the name "a", where testing "/" alone first would split the "/..".
        if (next_is(1, '/')) {
            cursor += 2;
            return kTokenDescendant;
        }
        if (next_is(1, '.')) {
            if (next_is(2, '.')) {
                cursor += 3;
                return kTokenParent;
            }
            cursor += 2;
            return kTokenSelf;
        }
        cursor += 1;
        return kTokenChild;
    case '.':
        if (next_is(1, '.')) {
            cursor += 2;
            return kTokenParent;
        }
        cursor += 1;
        return kTokenSelf;
    case '@': {
        ++cursor;
        skip_spaces(cursor, text);
        token = read_word(cursor, text);
        if (token.empty())
            throw Exception("Tokenizer::getToken: bad format, empty attribute in  " + text.substr(at));
        return kTokenAttribute;
    }
    case '\'':
    case '"': {
        const std::size_t close = Path::getExpression(text, at, c, true);
        // For 'ab' at position 0, `close` is 3: two characters are taken from position 1 and the
        // cursor moves on to 4.
        token = text.substr(at + 1, close - at - 1);
        cursor = close + 1;
        return kTokenLiteral;
    }
    case '[': {
        const std::size_t close = Path::getExpression(text, at, ']', false);
        token = text.substr(at + 1, close - at - 1);
        cursor = close + 1;
        return kTokenPredicate;
    }
    case '(': {
        const std::size_t close = Path::getExpression(text, at, ')', false);
        token = text.substr(at + 1, close - at - 1);
        cursor = close + 1;
        return kTokenGroup;
    }
    case ')':
    case ']':
        throw Exception(std::string("Tokenizer::getToken: bad format, unexpected ") + c + " in " +
                        text.substr(scan_start));
    case '=':
        ++cursor;
        return kTokenEqual;
    case '!':
        if (!next_is(1, '='))
            throw Exception("Tokenizer::getToken: bad format, operator ! not followed by '=' in  " + text.substr(at));
        cursor += 2;
        return kTokenNotEqual;
    case '|':
        ++cursor;
        return kTokenOr;
    case '*':
        ++cursor;
        return kTokenAny;
    default:
        break;
    }

    // Each delimiter has been dealt with above, so the word has at least one character and the
    // cursor advances, which lets the loop in tokenize end.
    token = read_word(cursor, text);
    // Just blanks may stand between the parentheses. This test precedes the keywords, so "and"
    // needs a blank before a "(...)" group.
    if (cursor < text.size() && text[cursor] == '(') {
        const std::size_t open = cursor;
        std::size_t after = cursor + 1;
        skip_spaces(after, text);
        if (after >= text.size() || text[after] != ')')
            throw Exception("Tokenizer::getToken: bad format, expect ')' after '(' in " + text.substr(open));
        cursor = after + 1;
        return kTokenFunction;
    }
    if (token == "and" || token == "AND")
        return kTokenAnd;
    if (token == "or" || token == "OR")
        return kTokenOr;
    return kTokenName;
}

}  // namespace xmlpp::xpath

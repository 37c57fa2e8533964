#pragma once

#include "toolbox/xmlpp/node.h"
#include "toolbox/xmlpp/xpath/condition.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>

namespace xmlpp {
class Document;
class Element;
}  // namespace xmlpp

namespace xmlpp::xpath {

// One compiled step and the link to the rest of the path.
class Path : public Condition {
public:
    // How the next step is reached.
    enum Link : std::int32_t {
        kEnd = 0,         // the candidate is a result
        kChild = 1,       // "/": each element child
        kDescendant = 2,  // "//": the candidate and each element descendant
        kParent = 3,      // "..": the parent element
        kSame = 4,        // the same candidate (after a leading "/")
    };
    enum Mode : int {
        kTestOnly = 0,   // nothing collected; the first success ends the walk
        kFirstOnly = 1,  // the first result is collected and the walk stops
        kAll = 2,
    };

    // Compiled steps per path, and nesting of "[...]" and "(...)": bounds
    // that keep compilation and matching off the limits of the call stack.
    static constexpr std::size_t kMaxSteps = 256;
    static constexpr int kMaxNesting = 32;
    // Nested matching calls at most: roughly the depth of the deepest element
    // visited plus the steps on the way. Above the depth the parser accepts,
    // yet well inside a thread's stack; past it the walk ends as on a
    // matching error.
    static constexpr int kMaxMatchDepth = 5000;

    Path();

    // As a condition: the path matched from the candidate, nothing collected.
    bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) override;
    virtual bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces, bool descend,
                            NodeList* results, int mode);
    void write(std::ostream& out) const override;
    void simplify(std::shared_ptr<Condition>& self) override;
    ~Path() override;
    // Matches from the document's root element; an expression that begins
    // with a name starts at its first named step, which then tests the root.
    virtual bool match_from(xmlpp::Document& document, const NamespaceMap& namespaces, bool descend,
                            NodeList* results, int mode);

    // Given the position of an opening "(", "[" or quote in `text`, the
    // position of the matching closing character. Brackets nest; the text of
    // a quoted literal is skipped whole. `in_quote`: `open` is a quote.
    static std::size_t getExpression(const std::string& text, std::size_t open, char closing, bool in_quote);
    // Compiles an expression; empty when it holds no token. `in_predicate`
    // is set for the inside of "[...]".
    static std::shared_ptr<Path> buildPath(const std::string& expression, bool in_predicate);

    std::string text() const;

    std::shared_ptr<Node> node;
    std::deque<std::shared_ptr<Condition>> conditions;
    std::int32_t link = kEnd;
    std::shared_ptr<Path> next;

protected:
    static std::shared_ptr<Path> build(const std::string& expression, bool in_predicate, int nesting);
    bool position_test(xmlpp::Element* candidate, const Position& position, std::size_t place,
                       const NamespaceMap& namespaces);
    // Node test and conditions before `count`.
    bool passes(xmlpp::Element* candidate, std::size_t count, const NamespaceMap& namespaces);
};

// Two conditions joined by "and" or "or".
class Group : public Path {
public:
    enum Op : std::int32_t { kAnd = 0, kOr = 1 };

    Group(std::int32_t group_op, std::shared_ptr<Condition> left_side, std::shared_ptr<Condition> right_side);

    using Path::does_match;
    bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces, bool descend, NodeList* results,
                    int mode) override;
    void write(std::ostream& out) const override;
    void simplify(std::shared_ptr<Condition>& self) override;
    ~Group() override;

    std::int32_t op;
    std::shared_ptr<Condition> left;
    std::shared_ptr<Condition> right;
};

}  // namespace xmlpp::xpath

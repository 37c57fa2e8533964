#pragma once

#include "toolbox/xmlpp/node.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace xmlpp {
class Element;
}

namespace xmlpp::xpath {

// Anything that can filter a step of a compiled path.
class Condition {
public:
    // True when the candidate passes. A step may move the candidate (the root
    // test moves it to the top element of its tree).
    virtual bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) = 0;
    // Appends the text form (used in error messages).
    virtual void write(std::ostream& out) const = 0;
    // `self` owns this condition; may replace it by a simpler equivalent.
    virtual void simplify(std::shared_ptr<Condition>& self);
    virtual ~Condition();
};

// Node test of one step.
class Node {
public:
    enum Kind : std::int32_t {
        kRoot = 0,       // "/": moves to the top element
        kSelf = 1,       // ".": any element; "name()" in a predicate
        kName = 2,       // an element name
        kAny = 3,        // "*"
        kAttribute = 4,  // "@name", predicates only
        kText = 5,       // "text()", predicates only
    };

    Node(std::int32_t node_kind, std::string node_name);
    virtual ~Node();
    virtual bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces);
    // Text form as a step.
    void write(std::ostream& out) const;
    std::string text() const;

    std::int32_t kind;
    std::string name;
};

// A test on the candidate's name, an attribute, its text, or (kind 2, as the
// node test of a step) a named element compared by its text.
class Predicate : public Node, public Condition {
public:
    enum Comparison : std::int32_t { kNone = 0, kEqual = 1, kNotEqual = 2 };

    Predicate(std::int32_t node_kind, std::string node_name, std::int32_t op = kNone);
    bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) override;
    void write(std::ostream& out) const override;

    std::int32_t comparison;
    // The literal compared with; empty until a quoted literal sets it.
    std::string value;
};

// "[n]", "[first()]", "[last()]": evaluated by the path that holds it, which
// knows the conditions before it.
class Position : public Condition {
public:
    explicit Position(std::int32_t position_index);
    // Always false: see Path.
    bool does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) override;
    void write(std::ostream& out) const override;

    // 0 for the first element, -1 for the last.
    std::int32_t index;
};

// A name of the expression as compared with `candidate`: a prefix bound in
// `namespaces` to the candidate's namespace is replaced by the candidate's
// own prefix; bound to another namespace, the name becomes empty; a prefix
// that `namespaces` does not hold leaves the name as written.
std::string resolve_name(const std::string& name, const xmlpp::Element& candidate, const NamespaceMap& namespaces);

}  // namespace xmlpp::xpath

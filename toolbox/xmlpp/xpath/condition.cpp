/*
 * Holds the single tests a compiled path is made of: a step's node test, predicates on name,
 * attribute or text, and positions. Each one judges a candidate element that the path hands in by
 * reference, so the root test can move it for the steps that follow. Names of the expression pass
 * through resolve_name before they are compared, which lets expression and document use different
 * prefixes for one namespace. Kinds that make no sense in their place throw an Exception, which
 * ends the walk of the running query.
 */
#include "toolbox/xmlpp/xpath/condition.h"

#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"

#include <sstream>

namespace xmlpp::xpath {

std::string resolve_name(const std::string& name, const xmlpp::Element& candidate, const NamespaceMap& namespaces) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return name;
    const auto bound = namespaces.find(name.substr(0, colon));
    if (bound == namespaces.end())
        return name;
    // With p bound to urn:a, "p:item" becomes "q:item" for a candidate q:item whose q is urn:a,
    // and "item" for one in that default namespace.
    const std::string own_prefix = candidate.get_namespace_prefix();
    if (bound->second != candidate.lookup_namespace_uri(own_prefix))
        return std::string();
    const std::string local = name.substr(colon + 1);
    return own_prefix.empty() ? local : own_prefix + ':' + local;
}

// ---------------------------------------------------------------------------

void Condition::simplify(std::shared_ptr<Condition>& /*self*/) {}

Condition::~Condition() = default;

// ---------------------------------------------------------------------------

Node::Node(std::int32_t node_kind, std::string node_name) : kind(node_kind), name(std::move(node_name)) {}

Node::~Node() = default;

bool Node::does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) {
    switch (kind) {
    case kRoot:
        // Moves the caller's own pointer, so the next step starts from the top element.
        while (candidate->parent)
            candidate = candidate->parent;
        return true;
    case kSelf:
    case kAny:
        return true;
    case kName:
        // A name bound to another namespace resolves to the empty string and so fails to equal the
        // candidate's name.
        return resolve_name(name, *candidate, namespaces) == candidate->name;
    default:
        throw Exception("xpath::Node::does_match: bad-formed node with attribute or text (" + text() + ")");
    }
}

void Node::write(std::ostream& out) const {
    switch (kind) {
    case kRoot: out << '/'; break;
    case kSelf: out << '.'; break;
    case kAny: out << '*'; break;
    case kAttribute: out << '@' << name; break;
    case kText: out << "text()"; break;
    default: out << name; break;
    }
}

std::string Node::text() const {
    std::ostringstream out;
    write(out);
    return out.str();
}

// ---------------------------------------------------------------------------

Predicate::Predicate(std::int32_t node_kind, std::string node_name, std::int32_t op)
    : Node(node_kind, std::move(node_name)), comparison(op) {}

// Each kind picks an actual and an expected text, and the switch at the end compares them. A
// predicate without comparison passes when the actual text is not empty.
bool Predicate::does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) {
    std::string actual;
    std::string expected;
    switch (kind) {
    case kSelf:
        actual = candidate->name;
        // The literal compared with name() is itself a name, so its prefix is resolved as well.
        // One from another namespace turns empty, which makes "!=" hold.
        if (comparison != kNone)
            expected = resolve_name(value, *candidate, namespaces);
        break;
    case kName:
        // This is the Name='x' form: the element must have the name before its text counts, also
        // for "!=".
        if (resolve_name(name, *candidate, namespaces) != candidate->name)
            return false;
        actual = candidate->get_text();
        expected = value;
        break;
    case kAttribute: {
        const auto found = candidate->attributes.find(resolve_name(name, *candidate, namespaces));
        if (found == candidate->attributes.end())
            return false;
        // A bare [@id] tests presence. Using the attribute's name as the text lets id="" pass,
        // where its value would fail.
        actual = comparison == kNone ? found->first : found->second;
        expected = value;
        break;
    }
    case kText:
        actual = candidate->get_text();
        expected = value;
        break;
    default: {
        std::ostringstream form;
        // Node::text would give the step form, because Node::write is not virtual; this call gives
        // the predicate form.
        write(form);
        throw Exception("xpath::Predicate::does_match: bad-formed predicate with root, * or node (" + form.str() + ")");
    }
    }
    switch (comparison) {
    case kEqual: return actual == expected;
    case kNotEqual: return actual != expected;
    default: return !actual.empty();
    }
}

void Predicate::write(std::ostream& out) const {
    switch (kind) {
    case kSelf: out << "name()"; break;
    case kAttribute: out << '@' << name; break;
    case kText: out << "text()"; break;
    default: out << "!!!error!!!"; break;
    }
    if (comparison == kEqual)
        out << '=' << value;
    else if (comparison == kNotEqual)
        out << "!=" << value;
}

// ---------------------------------------------------------------------------

Position::Position(std::int32_t position_index) : index(position_index) {}

// Path recognises a Position by its type and evaluates it in position_test, so this function has
// no answer of its own.
bool Position::does_match(xmlpp::Element*& /*candidate*/, const NamespaceMap& /*namespaces*/) { return false; }

void Position::write(std::ostream& out) const {
    // Stored from 0 but written from 1: index 1 prints as 2. Widening first keeps the addition
    // from overflowing at the largest index.
    if (index < 0)
        out << "last()";
    else
        out << static_cast<std::int64_t>(index) + 1;
}

}  // namespace xmlpp::xpath

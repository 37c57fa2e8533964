/*
 * Compiles an XPath subset into a chain of steps and matches it by recursion. Tokens fill in the
 * current step or link a new one to it; a predicate compiles to a path of its own, and "and" or
 * "or" wraps what was built so far in a Group. To match, a step runs its node test, then its
 * conditions in order, then follows its link, and the element reached at the end of the chain is
 * collected. The mode decides whether all matches, one or none are collected. Limits on nesting,
 * steps and match depth bound the recursion.
 */
#include "toolbox/xmlpp/xpath/path.h"

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/xpath/tokenizer.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <utility>
#include <vector>

namespace xmlpp::xpath {

namespace {

// Matching recurses once per document level and per step; this bounds it on
// every thread that runs queries.
thread_local int t_match_depth = 0;

// Path, Group and position_test all count on the same thread's counter, so the limit holds for
// their nested calls together.
class DepthGuard {
public:
    DepthGuard() {
        if (++t_match_depth > Path::kMaxMatchDepth) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // taken back by hand; otherwise each refusal would lower the limit for later queries
            // on this thread.
            --t_match_depth;
            throw Exception("xpath::Path::does_match: document and expression nest deeper than " +
                            std::to_string(Path::kMaxMatchDepth) + " levels");
        }
    }
    ~DepthGuard() { --t_match_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

xmlpp::Element* as_element(xmlpp::Node* node) { return dynamic_cast<xmlpp::Element*>(node); }

// A predicate made only of digits with a non-zero value n selects the n-th
// element; values beyond the 32-bit range saturate (and never match).
bool position_number(const std::string& word, std::int32_t& n) {
    // The empty word needs its own test, because all_of is true for an empty range.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t value = 0;
    for (char c : word) {
        value = value * 10 + (c - '0');
        // Stopping here keeps a long run of digits from overflowing the 64-bit value as well.
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    // "0" is no position and goes back to the caller to be used as a name; "007" gives 7.
    if (value == 0)
        return false;
    n = static_cast<std::int32_t>(value);
    return true;
}

// Also used to build error texts about empty conditions, so it has to cope with null.
void write_condition(std::ostream& out, const std::shared_ptr<Condition>& condition) {
    if (condition)
        condition->write(out);
    else
        out << "!!!empty condition!!!";
}

[[noreturn]] void throw_empty_condition(std::size_t index, const Path& path) {
    throw Exception("xpath::Path::does_match: empty condition " + std::to_string(index) + " in (" + path.text() + ")");
}

}  // namespace

// ---------------------------------------------------------------------------
// Path

Path::Path() = default;

Path::~Path() = default;

bool Path::does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces) {
    // A sub-path condition never moves the candidate of the step that holds
    // it, even when it starts with "/".
    xmlpp::Element* start = candidate;
    return does_match(start, namespaces, false, nullptr, kTestOnly);
}

// Tells whether the chain from this step on matches at the candidate. `descend` is set for a step
// reached through "//", which is tried on the candidate and then on the elements below it.
// `results` may be null when only the answer is wanted.
bool Path::does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces, bool descend, NodeList* results,
                      int mode) {
    DepthGuard guard;
    // A step without a node test accepts any element, as the step after ".." does.
    bool passed = !node || node->does_match(candidate, namespaces);
    for (std::size_t i = 0; passed && i < conditions.size(); ++i) {
        const std::shared_ptr<Condition>& condition = conditions[i];
        if (!condition)
            throw_empty_condition(i, *this);
        // The place i is handed over because a position counts only elements that pass the
        // conditions before it: a[@x][2] is the second among the a elements that have x.
        if (const auto* position = dynamic_cast<const Position*>(condition.get()))
            passed = position_test(candidate, *position, i, namespaces);
        else
            passed = condition->does_match(candidate, namespaces);
    }

    bool result = false;
    if (passed) {
        // A link without a next step counts as the end of the chain.
        switch (next ? link : kEnd) {
        case kEnd:
            if (results && mode != kTestOnly)
                results->push_back(candidate);
            result = true;
            break;
        case kChild:
            for (xmlpp::Node* child : candidate->children) {
                // A separate pointer for each child, since the next step may move what it is
                // given.
                xmlpp::Element* at = as_element(child);
                if (at && next->does_match(at, namespaces, false, results, mode)) {
                    result = true;
                    // When testing or looking for one match, the first child that leads to the end
                    // is enough.
                    if (mode != kAll)
                        break;
                }
            }
            break;
        // The next step is tried on the candidate itself before the elements below it, which is
        // how "//a" can select the top element.
        case kDescendant: {
            xmlpp::Element* at = candidate;
            result = next->does_match(at, namespaces, true, results, mode);
            break;
        }
        case kParent:
            // The top element has no parent, so ".." fails there.
            if (candidate->parent) {
                xmlpp::Element* at = candidate->parent;
                result = next->does_match(at, namespaces, false, results, mode);
            }
            break;
        // Joins a leading "/" to the step after it: in "/a" the root test moves to the top
        // element, and a is then tested on that same element.
        case kSame: {
            xmlpp::Element* at = candidate;
            result = next->does_match(at, namespaces, false, results, mode);
            break;
        }
        default:
            break;
        }
    }

    // When collecting all, the walk goes on below an element that matched, since matches may be
    // nested. Testing the candidate before its children puts an outer match ahead of the inner
    // ones.
    if (descend && (!result || mode == kAll)) {
        for (xmlpp::Node* child : candidate->children) {
            xmlpp::Element* at = as_element(child);
            if (at && does_match(at, namespaces, true, results, mode)) {
                result = true;
                if (mode != kAll)
                    return true;
            }
        }
    }
    return result;
}

// Runs the node test and the first `count` conditions on a sibling, to decide whether it counts
// for a position. A position among them is tested with its own smaller place, so the mutual
// recursion with position_test ends.
bool Path::passes(xmlpp::Element* candidate, std::size_t count, const NamespaceMap& namespaces) {
    xmlpp::Element* at = candidate;
    if (node && !node->does_match(at, namespaces))
        return false;
    for (std::size_t j = 0; j < count && j < conditions.size(); ++j) {
        const std::shared_ptr<Condition>& condition = conditions[j];
        if (!condition)
            throw_empty_condition(j, *this);
        const auto* position = dynamic_cast<const Position*>(condition.get());
        if (position ? !position_test(at, *position, j, namespaces) : !condition->does_match(at, namespaces))
            return false;
    }
    return true;
}

// For a[2], index 1, among the siblings a1, b, a2, a3: a2 finds one earlier match and passes, a1
// finds none and fails, and a3 fails as soon as it finds the second.
bool Path::position_test(xmlpp::Element* candidate, const Position& position, std::size_t place,
                         const NamespaceMap& namespaces) {
    DepthGuard guard;
    const xmlpp::Element* parent = candidate->parent;
    // An element without a parent is first and last at once, so the indexes 0 and -1 pass and
    // higher ones fail.
    if (!parent)
        return position.index <= 0;
    const NodeList& siblings = parent->children;
    const auto self = std::find(siblings.begin(), siblings.end(), candidate);
    if (self == siblings.end())
        return false;

    if (position.index >= 0) {
        std::int64_t count = 0;
        // A reverse iterator made from `self` points at the sibling just before it, so the
        // candidate is not counted.
        for (auto it = std::make_reverse_iterator(self); it != siblings.rend(); ++it) {
            xmlpp::Element* sibling = as_element(*it);
            if (sibling && passes(sibling, place, namespaces) && ++count > position.index)
                return false;
        }
        return count == position.index;
    }
    // For last() a single later sibling that passes is enough to refuse the candidate.
    for (auto it = std::next(self); it != siblings.end(); ++it) {
        xmlpp::Element* sibling = as_element(*it);
        if (sibling && passes(sibling, place, namespaces))
            return false;
    }
    return true;
}

bool Path::match_from(xmlpp::Document& document, const NamespaceMap& namespaces, bool descend, NodeList* results,
                      int mode) {
    xmlpp::Element* root = document.get_root_node();
    if (!root)
        return false;
    // An expression that begins with a name names the root element itself.
    Path* start = this;
    // "a/b" compiles to an empty step linked to a by kChild. Starting at a tests the root element
    // and not its children. "/a" has a root test in its first step and is left as it is.
    if (!node && conditions.empty() && link == kChild && next)
        start = next.get();
    return start->does_match(root, namespaces, descend, results, mode);
}

void Path::write(std::ostream& out) const {
    if (node)
        node->write(out);
    for (const auto& condition : conditions) {
        out << '[';
        write_condition(out, condition);
        out << ']';
    }
    switch (link) {
    case kChild: out << '/'; break;
    case kDescendant: out << "//"; break;
    case kParent: out << ".."; break;
    // kSame writes nothing, because the root test before it has already written the "/".
    default: break;
    }
    if (next)
        next->write(out);
}

std::string Path::text() const {
    std::ostringstream out;
    write(out);
    return out.str();
}

void Path::simplify(std::shared_ptr<Condition>& self) {
    // The code below replaces `self` and casts it back to Path, which is right only while it owns
    // this very object.
    if (self.get() != this)
        return;
    // "[2]", "[@id='4']", "[text()='x']": the single condition itself.
    if (!node && conditions.size() == 1 && conditions.front() && (link == kEnd || !next)) {
        // The copy keeps the condition alive when the assignment destroys the path and the vector
        // that holds it.
        std::shared_ptr<Condition> only = conditions.front();
        self = std::move(only);  // may release this path: touch nothing after
        return;
    }
    // "[Name]", "[Name='x']": a test on the candidate's children.
    if (node && node->kind == Node::kName) {
        // The named step would test the candidate itself. Put behind an empty step with a kChild
        // link, it tests the children, so a[b='x'] asks for a child b with the text x.
        auto wrapper = std::make_shared<Path>();
        wrapper->link = kChild;
        wrapper->next = std::static_pointer_cast<Path>(self);
        self = std::move(wrapper);
    }
}

// Returns the index of the character that closes the one at `open`, keeping a stack of what is
// still open. In a[b[1]='x]'] with `open` at 1, the bracket at 5 closes the inner one, the one at
// 9 is quoted and skipped, and 11 is returned.
std::size_t Path::getExpression(const std::string& text, std::size_t open, char closing, bool in_quote) {
    struct Pending {
        std::size_t open;
        char closing;
        bool quote;
    };
    std::vector<Pending> pending{{open, closing, in_quote}};
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        // This reference is invalid after a push or pop, so no branch uses it once the stack has
        // changed.
        Pending& top = pending.back();
        if (c == top.closing) {
            pending.pop_back();
            if (pending.empty())
                return i;
        } else if (top.quote) {
            // The text of a literal is taken whole: brackets in a quoted value
            // need not balance.
        } else if (c == '(') {
            pending.push_back({i, ')', false});
        } else if (c == '[') {
            pending.push_back({i, ']', false});
        } else if (c == '\'' || c == '"') {
            pending.push_back({i, c, true});
        }
    }
    // The stack cannot be empty here, since emptying it returns at once. Its top is the innermost
    // opening left unclosed, and the error text starts there.
    const Pending& unclosed = pending.back();
    throw Exception("Path::getExpression exception: expression " + text.substr(unclosed.open) + " not close by a '" +
                    unclosed.closing + "'");
}

std::shared_ptr<Path> Path::buildPath(const std::string& expression, bool in_predicate) {
    return build(expression, in_predicate, 0);
}

// Gives null for an expression without tokens. `in_predicate` changes how the first token is read,
// and `nesting` grows by one for each predicate or group entered.
std::shared_ptr<Path> Path::build(const std::string& expression, bool in_predicate, int nesting) {
    if (nesting > kMaxNesting)
        throw Exception("Path::buildPath: " + expression + " nests predicates and groups deeper than " +
                        std::to_string(kMaxNesting) + " levels");
    const std::vector<Token> tokens = Tokenizer::tokenize(expression);
    if (tokens.empty())
        return {};

    // `root` is what gets returned, while `current` is the step that the next token works on.
    std::shared_ptr<Path> root = std::make_shared<Path>();
    std::shared_ptr<Path> current = root;
    std::size_t steps = 1;
    auto count_step = [&] {
        if (++steps > kMaxSteps)
            throw Exception("Path::buildPath: " + expression + " has more than " + std::to_string(kMaxSteps) +
                            " steps");
    };
    // The link is set on the step being left, so it has to be written before `current` moves on.
    auto append = [&](std::int32_t step_link) {
        count_step();
        current->link = step_link;
        current->next = std::make_shared<Path>();
        current = current->next;
    };
    auto root_test = [] { return std::make_shared<Node>(Node::kRoot, std::string()); };
    // Null also when the last condition is a position or a nested path, neither of which can take
    // a comparison or a literal.
    auto last_predicate = [&]() -> Predicate* {
        return current->conditions.empty() ? nullptr : dynamic_cast<Predicate*>(current->conditions.back().get());
    };

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        const bool first = i == 0;
        switch (token.kind) {
        case kTokenChild:
            if (first) {
                // A leading "/" is a test that moves to the top; the kSame link then applies the
                // following step to that element. Later slashes go down to the children.
                current->node = root_test();
                append(kSame);
            } else {
                append(kChild);
            }
            break;
        case kTokenDescendant:
            // Inside a predicate "//" searches from the element being tested, so the root test is
            // left out there.
            if (first && !in_predicate)
                current->node = root_test();
            append(kDescendant);
            break;
        case kTokenSelf:
            current->node = std::make_shared<Node>(Node::kSelf, std::string());
            break;
        case kTokenParent:
            // The new step has no node test and accepts the parent whatever its name; a "/" after
            // it then links on to the children.
            append(kParent);
            break;
        case kTokenAttribute:
            current->conditions.push_back(std::make_shared<Predicate>(Node::kAttribute, token.text));
            break;
        case kTokenName: {
            std::int32_t n = 0;
            // Outside a predicate a leading name means a child of the starting element, hence the
            // empty step in front. Inside one, simplify adds that step later, once it is known
            // whether a comparison follows.
            if (first && !in_predicate) {
                append(kChild);
                current->node = std::make_shared<Node>(Node::kName, token.text);
            } else if (first && position_number(token.text, n)) {
                // Positions are written from 1 and stored from 0, so [2] becomes index 1.
                current->conditions.push_back(std::make_shared<Position>(n - 1));
            } else {
                current->node = std::make_shared<Node>(Node::kName, token.text);
            }
            break;
        }
        case kTokenLiteral:
            // In Name='x' the "=" has already turned the node test into a Predicate, which takes
            // the literal. In @id='x' it belongs to the last condition.
            if (auto* test = dynamic_cast<Predicate*>(current->node.get()))
                test->value = token.text;
            else if (Predicate* predicate = last_predicate())
                predicate->value = token.text;
            else
                throw Exception("Path::buildPath: " + expression + " contains a quote outside a predicate");
            break;
        case kTokenPredicate: {
            std::shared_ptr<Path> inner = build(token.text, true, nesting + 1);
            // An empty predicate such as "[]" compiles to null and is refused here, before
            // simplify would be called on it.
            if (!inner)
                throw Exception("Path::buildPath: " + expression + ", the condition [" + token.text + "] after " +
                                root->text() + " is not valid");
            std::shared_ptr<Condition> condition = inner;
            inner->simplify(condition);  // `inner` keeps the path alive meanwhile
            current->conditions.push_back(std::move(condition));
            break;
        }
        case kTokenFunction:
            if (token.text == "first")
                current->conditions.push_back(std::make_shared<Position>(0));
            else if (token.text == "last")
                current->conditions.push_back(std::make_shared<Position>(-1));
            else if (token.text == "text")
                current->conditions.push_back(std::make_shared<Predicate>(Node::kText, std::string()));
            else if (token.text == "name")
                current->conditions.push_back(std::make_shared<Predicate>(Node::kSelf, std::string()));
            else
                throw Exception("Path::buildPath: " + expression + ", unknown function " + token.text);
            break;
        case kTokenGroup: {
            std::shared_ptr<Path> inner = build(token.text, false, nesting + 1);
            if (!inner)
                throw Exception("Path::buildPath: " + expression + ", the group (" + token.text + ") is not valid");
            // A group joins the chain without append, so it has to be counted here to keep the
            // step limit.
            count_step();
            if (current == root)
                root = inner;
            else
                current->next = inner;
            current = inner;
            break;
        }
        case kTokenAnd:
        case kTokenOr: {
            count_step();
            auto right = std::make_shared<Path>();
            // What stands so far becomes the left side and the following tokens fill the new right
            // side, so "a and b and c" nests as ((a and b) and c).
            root = std::make_shared<Group>(token.kind == kTokenAnd ? Group::kAnd : Group::kOr, root, right);
            current = right;
            break;
        }
        case kTokenEqual:
        case kTokenNotEqual: {
            const std::int32_t comparison = token.kind == kTokenEqual ? Predicate::kEqual : Predicate::kNotEqual;
            // @id, text() and name() are conditions and take the comparison themselves. A plain
            // name is a node test and is replaced by a Predicate of the same name. After a
            // position, or with nothing in front, there is nothing to compare.
            if (Predicate* predicate = last_predicate())
                predicate->comparison = comparison;
            else if (!current->conditions.empty() || !current->node)
                throw Exception("Path::buildPath: " + expression + " contains a bad formed predicate");
            else
                current->node = std::make_shared<Predicate>(Node::kName, current->node->name, comparison);
            break;
        }
        case kTokenAny:
            current->node = std::make_shared<Node>(Node::kAny, std::string());
            break;
        default:
            break;
        }
    }
    return root;
}

// ---------------------------------------------------------------------------
// Group

Group::Group(std::int32_t group_op, std::shared_ptr<Condition> left_side, std::shared_ptr<Condition> right_side)
    : op(group_op), left(std::move(left_side)), right(std::move(right_side)) {}

Group::~Group() = default;

namespace {

// Each side works on its own copy of the pointer, so a "/" on the left does not move the element
// the right side sees. A side that is not a path can only test and adds nothing to `results`.
bool match_side(const std::shared_ptr<Condition>& side, xmlpp::Element* candidate, const NamespaceMap& namespaces,
                NodeList* results, int mode) {
    xmlpp::Element* at = candidate;
    if (auto* path = dynamic_cast<Path*>(side.get()))
        return path->does_match(at, namespaces, false, results, mode);
    return side->does_match(at, namespaces);
}

}  // namespace

bool Group::does_match(xmlpp::Element*& candidate, const NamespaceMap& namespaces, bool /*descend*/,
                       NodeList* results, int mode) {
    DepthGuard guard;
    if (op == kOr) {
        const bool left_result = left && match_side(left, candidate, namespaces, results, mode);
        // When collecting all, the right side is searched even after the left matched, because its
        // elements are wanted too.
        if (left_result && mode != kAll)
            return true;
        const bool right_result = right && match_side(right, candidate, namespaces, results, mode);
        return left_result || right_result;
    }

    // Both sides collect in full, so that the elements they share are found
    // even when only the first is wanted.
    const int side_mode = mode == kTestOnly ? kTestOnly : kAll;
    NodeList left_found;
    NodeList right_found;
    // An absent side counts as passed, and a failed left side spares the search on the right.
    const bool left_result = !left || match_side(left, candidate, namespaces, &left_found, side_mode);
    const bool result = left_result && (!right || match_side(right, candidate, namespaces, &right_found, side_mode));
    if (result && results && mode != kTestOnly) {
        // If the left side found a1 and a2 and the right one a2 and a3, only a2 is kept; the order
        // is that of the left side.
        for (xmlpp::Node* found : left_found)
            if (std::find(right_found.begin(), right_found.end(), found) != right_found.end())
                results->push_back(found);
    }
    return result;
}

void Group::write(std::ostream& out) const {
    out << '(';
    write_condition(out, left);
    out << (op == kAnd ? " and " : " or ");
    write_condition(out, right);
    out << ')';
}

// The group stays, but each side may be replaced, so [a or b] ends up testing the children on both
// sides.
void Group::simplify(std::shared_ptr<Condition>& /*self*/) {
    for (std::shared_ptr<Condition>* side : {&left, &right}) {
        // `keep` holds the side while it overwrites the pointer that owned it; without it the
        // object could be destroyed in the middle of its own call.
        if (std::shared_ptr<Condition> keep = *side)
            keep->simplify(*side);
    }
}

}  // namespace xmlpp::xpath

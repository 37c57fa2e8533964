// The query operations of elements and documents, on the XPath engine.
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/xpath/path.h"

#include <memory>
#include <string>

namespace xmlpp {

namespace {

// A bad expression throws with the operation's name in front of the reason. The result is null
// when the expression holds no tokens, which is why callers test it.
std::shared_ptr<xpath::Path> compile(const std::string& expression, const char* operation) {
    try {
        return xpath::Path::buildPath(expression, false);
    } catch (const Exception& e) {
        throw Exception(std::string(operation) + e.what());
    }
}

// Errors while matching end the walk; the caller keeps what was collected.
template <typename Match>
void run(Match&& match) {
    try {
        match();
    } catch (const Exception&) {
    }
}

}  // namespace

// An expression that begins with a name looks among this element's children; Document::find lets
// the same name stand for the root element.
NodeList Element::find(const std::string& expression, const NamespaceMap& namespaces) {
    NodeList results;
    if (expression.empty())
        return results;
    const std::shared_ptr<xpath::Path> path = compile(expression, "Element::find ");
    if (path) {
        run([&] {
            // The candidate is passed by reference and a leading "/" moves it, so a variable is
            // needed in place of `this`.
            Element* start = this;
            path->does_match(start, namespaces, false, &results, xpath::Path::kAll);
        });
    }
    return results;
}

Node* Element::find_first(const std::string& expression, const NamespaceMap& namespaces) {
    if (expression.empty())
        return nullptr;
    NodeList results;
    const std::shared_ptr<xpath::Path> path = compile(expression, "Element::find_first ");
    if (path) {
        run([&] {
            Element* start = this;
            // The walk stops once one element is collected, except that both sides of an "and" are
            // still searched in full.
            path->does_match(start, namespaces, false, &results, xpath::Path::kFirstOnly);
        });
    }
    return results.empty() ? nullptr : results.front();
}

NodeList Document::find(const std::string& expression, const NamespaceMap& namespaces) {
    NodeList results;
    if (expression.empty())
        return results;
    const std::shared_ptr<xpath::Path> path = compile(expression, "Document::find ");
    if (path)
        run([&] { path->match_from(*this, namespaces, false, &results, xpath::Path::kAll); });
    return results;
}

Node* Document::find_first(const std::string& expression, const NamespaceMap& namespaces) {
    if (expression.empty())
        return nullptr;
    NodeList results;
    const std::shared_ptr<xpath::Path> path = compile(expression, "Document::find_first ");
    if (path)
        run([&] { path->match_from(*this, namespaces, false, &results, xpath::Path::kFirstOnly); });
    // The list holds plain node pointers; the cast lets through only an element.
    return results.empty() ? nullptr : dynamic_cast<Element*>(results.front());
}

}  // namespace xmlpp

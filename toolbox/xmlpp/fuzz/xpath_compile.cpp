// Compiles arbitrary bytes as an expression: either a path (or nothing) comes
// out, or xmlpp::Exception; never a crash or a hang. Short expressions are
// also matched against a small document. The same bytes as an outside value,
// quoted, must select exactly the element that holds them.
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/xpath/path.h"
#include "toolbox/xmlpp/xpath/quote.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Matching cost grows with the number of "//" steps; short expressions keep
// every run quick.
constexpr std::size_t kMaxMatchedLength = 40;

void build_fixture(xmlpp::Document& doc) {
    xmlpp::Element* root = doc.create_root_node("r", "urn:r", "p");
    root->set_attribute("id", "0");
    xmlpp::Element* a = root->add_child("a");
    a->set_attribute("k", "v");
    a->add_child_text("t");
    a->add_child("b", "p")->add_child("a");
    xmlpp::Element* c = root->add_child("c");
    c->add_child("a")->set_attribute("k", "w");
    c->add_child_comment("x");
    c->add_child("b");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::shared_ptr<xmlpp::xpath::Path> path;
    try {
        path = xmlpp::xpath::Path::buildPath(text, false);
    } catch (const xmlpp::Exception&) {
    }
    if (path)
        path->text();

    static xmlpp::Document* doc = [] {
        auto* d = new xmlpp::Document();
        build_fixture(*d);
        return d;
    }();
    if (path && text.size() <= kMaxMatchedLength) {
        const xmlpp::NamespaceMap namespaces{{"q", "urn:r"}};
        doc->find(text, namespaces);
        doc->find_first(text);
        for (xmlpp::Node* child : doc->get_root_node()->children)
            child->find(text, namespaces);
    }

    std::string literal;
    try {
        literal = xmlpp::xpath::quote_literal(text);
    } catch (const xmlpp::Exception&) {
        check(text.find('\'') != std::string::npos && text.find('"') != std::string::npos,
              "a value was refused that holds at most one kind of quote");
        return 0;
    }
    xmlpp::Document values;
    xmlpp::Element* root = values.create_root_node("v");
    xmlpp::Element* other = root->add_child("e");
    other->set_attribute("k", text + "x");
    other->add_child_text(text + "x");
    xmlpp::Element* wanted = root->add_child("e");
    wanted->set_attribute("k", text);
    wanted->add_child_text(text);
    xmlpp::NodeList by_attribute = values.find("//e[@k=" + literal + "]");
    check(by_attribute.size() == 1 && by_attribute.front() == wanted, "quoted value did not select its element");
    xmlpp::NodeList by_text = root->find("e[text()=" + literal + "]");
    check(by_text.size() == 1 && by_text.front() == wanted, "quoted value did not select its text");
    return 0;
}

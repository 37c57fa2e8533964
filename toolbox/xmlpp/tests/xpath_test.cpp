/*
 * These tests pin down the path language behind find and find_first of Document and Element,
 * including where it departs from standard XPath. One parsed fixture document serves the query
 * tables, and matches are compared as a string of ids, so order and repeated matches count as well
 * as membership. Further tests cover quoting of values, exact compile error texts, limits on the
 * size of expressions, very deep trees and a document without a root.
 */
#include "toolbox/xmlpp/document.h"

#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/xpath/path.h"
#include "toolbox/xmlpp/xpath/quote.h"
#include "toolbox/xmlpp/tests/xml_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using xmlpp::Document;
using xmlpp::Element;
using xmlpp::NamespaceMap;
using xmlpp::NodeList;

// Every element carries an id; matches are listed by id in the order found.
const char* const kFixture =
    "<Vrk_Metadatas id='root' xmlns:a='urn:u' xmlns:b='urn:other'>"
    "<Clips_Infos id='infos'>"
    "<Clip id='c1' UmID='X'>"
    "<Other_Clip_Infos id='o1'><Keywords id='k1'>"
    "<Keyword id='kw1'>one</Keyword><Keyword id='kw2'>two</Keyword>"
    "<Note id='n1' label='a(b]'/><Keyword id='kw3'>three</Keyword>"
    "</Keywords></Other_Clip_Infos>"
    "<Tarro_Clip_Infos id='t1'><Ovx_UmID id='u1'>X</Ovx_UmID></Tarro_Clip_Infos>"
    "<Dest id='d1'><f id='f1' path='/x'/><f id='f2'/><f id='f3' path=''/></Dest>"
    "</Clip>"
    "<Clip id='c2' UmID='Y'><Tarro_Clip_Infos id='t2'><Ovx_UmID id='u2'>Y</Ovx_UmID></Tarro_Clip_Infos></Clip>"
    "<Clip id='c3' title=\"it's\"/>"
    "</Clips_Infos>"
    "<settings id='s'>"
    "<config id='cfg1'><fade_in id='fi'>5</fade_in></config><config id='cfg2'/>"
    "<group id='g'><config id='cfg3'/></group>"
    "</settings>"
    "<a:Status id='st1'>ok</a:Status><b:Status id='st2'>bad</b:Status><Status id='st3'/>"
    "<d:Status xmlns:d='urn:u' id='st4'/>"
    "<x id='x1'><y id='y1'><x id='x2'><y id='y2'/></x></y></x>"
    "<b id='b1'><b id='b2'><b id='b3'/></b></b>"
    "<m id='m1'>text<!--c--><m id='m2'/>t2</m>"
    "</Vrk_Metadatas>";

// Each test gets a freshly parsed document. parser_ holds it, so the node pointers returned by
// queries must not be used after the fixture is gone.
class XPath : public ::testing::Test {
protected:
    void SetUp() override { parser_.parse_memory(kFixture); }

    Document& doc() { return *parser_->document; }

    // Gives null unless exactly one element carries the id. The id is placed between apostrophes
    // as it is, so it must not contain one. The look-up itself uses find, so a broken attribute
    // predicate also breaks the tests that start at an element.
    Element* by_id(const std::string& id) {
        NodeList found = doc().find("//*[@id='" + id + "']");
        return found.size() == 1 ? dynamic_cast<Element*>(found.front()) : nullptr;
    }

    // Ids are separated by single blanks. A null pointer or a node that is not an element shows as
    // "?", so a missing match does not look like an empty result.
    static std::string ids(const NodeList& nodes) {
        std::string out;
        for (xmlpp::Node* node : nodes) {
            const auto* element = dynamic_cast<const Element*>(node);
            out += (out.empty() ? "" : " ") + (element ? element->get_attribute_value("id") : std::string("?"));
        }
        return out;
    }

    xmlpp::DomParserPtr parser_;
};

// One row of the query table: where to start, what to ask and which ids to expect.
struct QueryCase {
    const char* from;  // id of the start element; empty: the document
    std::string expression;
    // Maps prefixes used in the expression to URIs. With x mapped to urn:u, //x:Status finds st1
    // and st4 although the document writes them with a and d. With an empty map, //a:Status finds
    // st1 alone.
    NamespaceMap namespaces;
    // Ids in the order found, repeats included; an empty string means no match.
    const char* matches;
};

// Positions count per parent: //config[1] gives cfg1, first in settings, and cfg3, first in group.
// They count matching elements only, so //Keyword[3] is kw3 despite the Note before it. A later
// predicate counts what the earlier one left: //f[@path][2] is f3, since f2 has no path. Repeats
// are kept: //x//y gives y2 twice, reached once from x1 and once from x2. Paths starting with a
// slash search from the document, whatever the start element.
const QueryCase kQueries[] = {
    // Positions.
    {"", "//config[1]", {}, "cfg1 cfg3"},
    {"g", "//config[1]", {}, "cfg1 cfg3"},
    {"", "//Keyword[2]", {}, "kw2"},
    {"", "//Keyword[3]", {}, "kw3"},
    {"", "//Keyword[4]", {}, ""},
    {"", "//Keyword[first()]", {}, "kw1"},
    {"", "//Keyword[last()]", {}, "kw3"},
    {"c1", "Other_Clip_Infos/Keywords/Keyword[3]", {}, "kw3"},
    {"c1", "Other_Clip_Infos/Keywords/Keyword[0]", {}, ""},
    {"", "//f[@path][1]", {}, "f1"},
    {"", "//f[@path][2]", {}, "f3"},
    {"", "//Keyword[@id='kw1' or @id='kw3'][2]", {}, "kw3"},
    {"", "//Keyword[99999999999]", {}, ""},
    // Attributes and text.
    {"", "//Clip[@UmID='X']", {}, "c1"},
    {"", "//Clip[@UmID!='X']", {}, "c2"},
    {"", "//Clip[@UmID]", {}, "c1 c2"},
    {"", "//Clip[@ UmID = 'Y']", {}, "c2"},
    {"", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos[Ovx_UmID='X']", {}, "t1"},
    {"", "//Clip[Tarro_Clip_Infos]", {}, "c1 c2"},
    {"", "//config[fade_in='5']", {}, "cfg1"},
    {"c1", "Dest/@path", {}, "f1 f3"},
    {"c1", "Dest/*[@path='']", {}, "f3"},
    {"", "//Keyword[text()='two']", {}, "kw2"},
    {"", "//Keyword[.='two']", {}, ""},
    {"", "//m[text()]", {}, "m1"},
    {"", "//Keywords/text()", {}, "kw1 kw2 kw3"},
    {"k1", "Keyword='two'", {}, "kw2"},
    {"", "//Keyword[name()='Keyword']", {}, "kw1 kw2 kw3"},
    {"", "//Note[@label='a(b]']", {}, "n1"},
    {"", "//Note[@label=\"a(b]\"]", {}, "n1"},
    {"", "//Clip[@UmID='x']", {}, ""},
    // Steps and links.
    {"", "/", {}, "root"},
    {"", "Vrk_Metadatas/settings/config", {}, "cfg1 cfg2"},
    {"", "settings/config", {}, ""},
    {"s", "config", {}, "cfg1 cfg2"},
    {"s", "*", {}, "s"},
    {"s", ".", {}, "s"},
    {"s", "..", {}, "root"},
    {"fi", "../..", {}, "s"},
    {"s", "config/..", {}, "s s"},
    {"s", "group/../config", {}, "cfg1 cfg2"},
    {"cfg3", "/Vrk_Metadatas/settings", {}, "s"},
    {"cfg3", "//fade_in", {}, "fi"},
    {"", "//x//y", {}, "y1 y2 y2"},
    {"b1", "b//b", {}, "b2 b3"},
    {"", "//b//b", {}, "b1 b2 b3 b2 b3 b3"},
    // Groups: "|" and "or" are one operator, "AND" is "and", "And" a name.
    {"", "//Clip[@UmID='X' or @UmID='Y']", {}, "c1 c2"},
    {"", "//Clip[@UmID | @title]", {}, "c1 c2 c3"},
    {"", "//Clip[@UmID and Tarro_Clip_Infos]", {}, "c1 c2"},
    {"", "//Clip[@UmID='X' AND Tarro_Clip_Infos]", {}, "c1"},
    {"", "//Clip[(@UmID='X' or @UmID='Y') and @id='c2']", {}, "c2"},
    {"", "//Status | //b:Status", {}, "st3 st2"},
    {"k1", "Keyword And Note", {}, "n1"},
    // Namespaces: a mapped prefix matches by URI, an unmapped one as written.
    {"", "//x:Status", {{"x", "urn:u"}}, "st1 st4"},
    {"", "//x:Status", {{"x", "urn:other"}}, "st2"},
    {"", "//x:Status", {}, ""},
    {"", "//a:Status", {}, "st1"},
    {"", "//Status", {}, "st3"},
    {"", "//*[name()='x:Status']", {{"x", "urn:u"}}, "st1 st4"},
    // Nothing to compile.
    {"", "", {}, ""},
    {"", "  \t\n", {}, ""},
    {"s", "", {}, ""},
};

// Runs each row from the document or from the element named in it.
TEST_F(XPath, FindsTheDialectsMatchesInWalkOrder) {
    for (const auto& q : kQueries) {
        // Adds the start and the expression to a failure message, since all rows share the same
        // check lines.
        SCOPED_TRACE(std::string("from '") + q.from + "': " + q.expression);
        if (*q.from) {
            Element* start = by_id(q.from);
            // The start element is dereferenced next, so a wrong id must end the test here. The
            // rows after it are then not run.
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(ids(start->find(q.expression, q.namespaces)), q.matches);
        } else {
            EXPECT_EQ(ids(doc().find(q.expression, q.namespaces)), q.matches);
        }
    }
}

// The expected ids are the first entries of what find gives for the same expression: //config[1]
// matches cfg1 and cfg3, and cfg1 is returned. The braces make a list of one node for ids.
TEST_F(XPath, FindFirstStopsAtTheFirstMatch) {
    EXPECT_EQ(ids({doc().find_first("//config[1]")}), "cfg1");
    EXPECT_EQ(ids({by_id("k1")->find_first("Keyword")}), "kw1");
    EXPECT_EQ(ids({doc().find_first("//Clip[@UmID and Tarro_Clip_Infos]")}), "c1");
    // The walk goes up from c2 to infos and then down to its sibling c1, the Clip that has both
    // UmID X and a Dest child.
    EXPECT_EQ(ids({by_id("c2")->find_first("../Clip[@UmID='X' and Dest]")}), "c1");
    // No match gives null, and so does an empty expression, which is not an error.
    EXPECT_EQ(doc().find_first("//nothing"), nullptr);
    EXPECT_EQ(by_id("s")->find_first("nothing"), nullptr);
    EXPECT_EQ(doc().find_first(""), nullptr);
}

TEST_F(XPath, QuotedOutsideValuesSelectExactly) {
    using xmlpp::xpath::quote_literal;
    // Apostrophes are the normal delimiters. A text that contains one is put in double quotes
    // instead.
    EXPECT_EQ(quote_literal("X"), "'X'");
    EXPECT_EQ(quote_literal("it's"), "\"it's\"");
    EXPECT_EQ(ids(doc().find("//Clip[@title=" + quote_literal("it's") + "]")), "c3");
    EXPECT_EQ(ids(doc().find("//Note[@label=" + quote_literal("a(b]") + "]")), "n1");
    // A value cannot break out of its literal.
    EXPECT_EQ(ids(doc().find("//Clip[@UmID=" + quote_literal("X' or @id!='") + "]")), "");
    // The language has no escape inside a literal, so a text with both kinds of quote cannot be
    // expressed and is refused. Callers must expect this exception for outside values.
    EXPECT_THROW(quote_literal("both ' and \""), xmlpp::Exception);
}

// The complete texts are compared, odd spacing included, so rewording a message in the tokenizer
// or the path builder means changing this table.
TEST_F(XPath, MalformedExpressionsAreCompileErrors) {
    struct Case {
        std::string expression;
        std::string error;  // after "Document::find "
    };
    // Many messages quote the input from the point of failure on: a[b(c] reports "(c]", the
    // innermost bracket left open, and "a ]" reports " ]" with its blank.
    const Case cases[] = {
        {"[]", "Tokenizer::tokenize:  can't build an Path with empty string"},
        {"()", "Tokenizer::tokenize:  can't build an Path with empty string"},
        {"a[ ]", "Path::buildPath: a[ ], the condition [ ] after /a is not valid"},
        {"a[", "Path::getExpression exception: expression [ not close by a ']'"},
        {"a[b(c]", "Path::getExpression exception: expression (c] not close by a ')'"},
        {"(a", "Path::getExpression exception: expression (a not close by a ')'"},
        {"a[@k='x]", "Path::getExpression exception: expression 'x] not close by a '''"},
        {"'x", "Path::getExpression exception: expression 'x not close by a '''"},
        {"a/@", "Tokenizer::getToken: bad format, empty attribute in  @"},
        {"a[@ ]", "Tokenizer::getToken: bad format, empty attribute in  @ "},
        {"a!b", "Tokenizer::getToken: bad format, operator ! not followed by '=' in  !b"},
        {"count()", "Path::buildPath: count(), unknown function count"},
        {"a[count( )]", "Path::buildPath: count( ), unknown function count"},
        {"foo(x)", "Tokenizer::getToken: bad format, expect ')' after '(' in (x)"},
        {"a)", "Tokenizer::getToken: bad format, unexpected ) in )"},
        {"a ]", "Tokenizer::getToken: bad format, unexpected ] in  ]"},
        {"'x'", "Path::buildPath: 'x' contains a quote outside a predicate"},
        {"[=1]", "Path::buildPath: =1 contains a bad formed predicate"},
        {"( )", "Path::buildPath: ( ), the group ( ) is not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrown_by([&] { doc().find(c.expression); }), "Document::find " + c.error) << c.expression;

    // The same compile errors start with the name of the call that was used, so each entry point
    // puts its own prefix in front.
    EXPECT_EQ(thrown_by([&] { doc().find_first("a["); }),
              "Document::find_first Path::getExpression exception: expression [ not close by a ']'");
    EXPECT_EQ(thrown_by([&] { by_id("s")->find("count()"); }),
              "Element::find Path::buildPath: count(), unknown function count");
    EXPECT_EQ(thrown_by([&] { by_id("s")->find_first("a!"); }),
              "Element::find_first Tokenizer::getToken: bad format, operator ! not followed by '=' in  !");
}

// Expression size is bounded so that hostile or generated input ends in an exception instead of
// exhausting the call stack.
TEST_F(XPath, OversizedExpressionsAreRefusedNotRecursedInto) {
    std::string nested = "a";
    for (int i = 0; i < 40; ++i)
        nested += "[b";
    // Closes all 40 brackets, so the nesting depth of 40, above the limit of 32, is the one thing
    // wrong with the expression.
    nested += std::string(40, ']');
    EXPECT_NE(thrown_by([&] { doc().find(nested); }).find("nests predicates and groups deeper than 32 levels"),
              std::string::npos);

    // With 100000 groups left open, the missing bracket is what gets reported, not the depth.
    std::string groups(100000, '(');
    EXPECT_NE(thrown_by([&] { doc().find(groups); }).find("not close by a ')'"), std::string::npos);

    // One step plus 300 more makes 301, above the limit of 256.
    std::string steps = "a";
    for (int i = 0; i < 300; ++i)
        steps += "/a";
    EXPECT_NE(thrown_by([&] { doc().find(steps); }).find("has more than 256 steps"), std::string::npos);

    // Within the bounds, nesting compiles and matches.
    std::string deep = "//Clip";
    // 30 nested predicates stay below the limit of 32. Each level asks for UmID again, so c1 and
    // c2 match and c3, which lacks it, does not.
    for (int i = 0; i < 30; ++i)
        deep += "[@UmID";
    deep += std::string(30, ']');
    EXPECT_EQ(ids(doc().find(deep)), "c1 c2");
}

// Builds the tree through add_child, one element inside the other, to test the depth of the walk
// separately from the parser.
TEST(XPathDocument, DeepTreesEndTheWalkInsteadOfTheStack) {
    Document doc;
    Element* at = doc.create_root_node("n");
    // The root and 3000 descendants put the first leaf at level 3002, which the walk must still
    // reach.
    for (int i = 0; i < 3000; ++i)
        at = at->add_child("n");
    at->add_child("leaf");
    EXPECT_EQ(doc.find("//leaf").size(), 1u);
    // Continues below the same chain, so the second leaf lies at level 13002 while the first stays
    // where it was.
    for (int i = 0; i < 10000; ++i)
        at = at->add_child("n");
    at->add_child("leaf");
    // Past the bound the walk ends; the query neither crashes nor throws.
    EXPECT_LE(doc.find("//leaf").size(), 1u);
}

TEST(XPathDocument, DocumentWithoutRootFindsNothing) {
    Document doc;
    // Makes sure there is no root element. Even "/", which otherwise gives the root element, then
    // finds nothing.
    doc.clear();
    EXPECT_TRUE(doc.find("//a").empty());
    EXPECT_TRUE(doc.find("/").empty());
    EXPECT_EQ(doc.find_first("//a"), nullptr);
}

}  // namespace

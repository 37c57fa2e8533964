/*
 * Checks the pull reader by walking small and large XML texts and comparing what it hands out with
 * expected strings. Two helpers carry most tests: one turns the current node into a short tag, the
 * other reads on to the end and joins those tags, so that order, names and values are compared in
 * one go. Further groups cover depth, attribute lookup under changing prefix scopes, copying of
 * outer and inner XML, and errors. Much of the input is sized around two limits, the 1024-byte
 * block and the 64 KiB from which a text in memory is parsed whole. The file-based tests write
 * their input to a temporary directory and mostly compare the result with that of the same text
 * held in memory.
 */
#include "toolbox/xmlpp/textreader.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/tests/xml_test_support.h"

#include <gtest/gtest.h>
#include "testsupport/testsupport.h"

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using xmlpp::TextReader;

// The whole text is handed over, so the size matches it exactly. The text must not be empty,
// because the reader's constructor throws on an empty buffer.
TextReader reader_over(const std::string& xml) { return TextReader(xml, xml.size()); }

// One line per node: the type, then the name (elements, end tags, document
// types, instructions) or the value (text, CDATA, comments), "/" for an
// empty-element tag.
std::string describe_current(const TextReader& r) {
    switch (r.get_node_type()) {
    case TextReader::kElement: return "E(" + r.get_name() + (r.is_empty_element() ? "/" : "") + ")";
    case TextReader::kEndElement: return "/E(" + r.get_name() + ")";
    case TextReader::kText: return "T(" + r.get_value() + ")";
    case TextReader::kCdata: return "D(" + r.get_value() + ")";
    // Comments print their name too, which the reader gives as "#comment"; "<!--c-->" thus becomes
    // "C(#comment:c)".
    case TextReader::kComment: return "C(" + r.get_name() + ":" + r.get_value() + ")";
    case TextReader::kDocumentType: return "DT(" + r.get_name() + ")";
    case TextReader::kProcessingInstruction: return "PI(" + r.get_name() + ":" + r.get_value() + ")";
    // Also reached before the first read, when the type is kNone, so an unexpected type shows up
    // as a number in the comparison instead of being lost.
    default: return "?" + std::to_string(r.get_node_type());
    }
}

// Reads on from wherever the reader stands, so nodes already read are left out. Tests use this
// after a few manual reads to check what remains. The reader is exhausted afterwards.
std::string stream_of(TextReader& r) {
    std::string out;
    while (r.read())
        out += (out.empty() ? "" : " ") + describe_current(r);
    return out;
}

std::string stream_of(const std::string& xml) {
    TextReader r = reader_over(xml);
    return stream_of(r);
}

// A text and the string that stream_of must give for it.
struct StreamCase {
    const char* xml;
    const char* nodes;
};

// Two tests share this table: one checks the nodes, the other copies the root element and reads
// the copy back, so each row needs a root element that starts without error. The rows fix that the
// XML declaration yields no node, that names come without their prefix, that an empty CDATA
// section is still a node, that adjacent sections stay apart, and that "\r\n" arrives as "\n".
const StreamCase kStreams[] = {
    {"<a/>", "E(a/)"},
    {"<a></a>", "E(a) /E(a)"},
    {"<a>x<b/>y</a>", "E(a) T(x) E(b/) T(y) /E(a)"},
    {"<a>x<b>y</b>z</a>", "E(a) T(x) E(b) T(y) /E(b) T(z) /E(a)"},
    {"<a>x<!--c--></a>", "E(a) T(x) C(#comment:c) /E(a)"},
    {"<a><!--c-->x</a>", "E(a) C(#comment:c) T(x) /E(a)"},
    {"<a><![CDATA[x]]>y</a>", "E(a) D(x) T(y) /E(a)"},
    {"<a><![CDATA[]]></a>", "E(a) D() /E(a)"},
    {"<a>x<![CDATA[]]></a>", "E(a) T(x) D() /E(a)"},
    {"<a>x<![CDATA[<y>]]><![CDATA[z]]></a>", "E(a) T(x) D(<y>) D(z) /E(a)"},
    {"<a>x<?p d?>y</a>", "E(a) T(x) PI(p:d) T(y) /E(a)"},
    {"<?xml version='1.0'?><!--top--><a/><?after x?>", "C(#comment:top) E(a/) PI(after:x)"},
    {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", "DT(r) E(r/)"},
    {"<a>1 &lt; 2 &amp; &#x41;</a>", "E(a) T(1 < 2 & A) /E(a)"},
    {"<p:a xmlns:p='urn:x'><p:b/>t</p:a>", "E(a) E(b/) T(t) /E(a)"},
    {"<!DOCTYPE a [<!ENTITY e '<b>t</b>'>]><a>&e;</a>", "DT(a) E(a) E(b) T(t) /E(b) /E(a)"},
    {"<a>\r\n <b/>\n</a>", "E(a) T(\n ) E(b/) T(\n) /E(a)"},
    // Expat goes on past a suspension that ends an internal entity.
    {"<!DOCTYPE a [<!ENTITY e '<i/><b/>'>]><a>&e;<c k='1'/></a>", "DT(a) E(a) E(i/) E(b/) E(c/) /E(a)"},
    {"<!DOCTYPE a [<!ENTITY e 'x<i/>y<!--c-->'>]><a>&e;<?p d?>z</a>",
     "DT(a) E(a) T(x) E(i/) T(y) C(#comment:c) PI(p:d) T(z) /E(a)"},
    {"<!DOCTYPE a [<!ENTITY e '<i/><b>t</b>'>]><a>&e;<c>u</c></a>", "DT(a) E(a) E(i/) E(b) T(t) /E(b) E(c) T(u) /E(c) /E(a)"},
    // Inside an entity a start tag with its end tag is not an empty-element tag.
    {"<!DOCTYPE a [<!ENTITY e '<b></b><i/>'>]><a>&e;<c></c><d/></a>", "DT(a) E(a) E(b) /E(b) E(i/) E(c) /E(c) E(d/) /E(a)"},
};

TEST(TextReader, HandsOutEachNodeInDocumentOrder) {
    for (const auto& c : kStreams)
        EXPECT_EQ(stream_of(c.xml), c.nodes) << c.xml;
}

// The node itself is not counted, so a start tag and its end tag have the same depth. In the text
// below, "t" stands inside a and b and gets 2, b and its end tag get 1, and nodes beside the root
// get 0.
TEST(TextReader, DepthCountsTheElementsOpenAroundANode) {
    TextReader r = reader_over("<?p x?><a><b>t<c/>u</b><!--x--><d></d></a><!--after-->");
    std::string depths;
    while (r.read())
        depths += describe_current(r) + "@" + std::to_string(r.get_depth()) + " ";
    EXPECT_EQ(depths,
              "PI(p:x)@0 E(a)@0 E(b)@1 T(t)@2 E(c/)@2 T(u)@2 /E(b)@1 C(#comment:x)@1 E(d)@1 /E(d)@1 /E(a)@0 "
              "C(#comment:after)@0 ");
}

TEST(TextReader, StaysAtTheEndOnceTheInputIsExhausted) {
    TextReader r = reader_over("<a>x</a>");
    // No node is current until the first read, so a caller must read before asking for anything.
    EXPECT_EQ(r.get_node_type(), TextReader::kNone);
    while (r.read()) {
    }
    // Reading past the end keeps returning false instead of throwing or starting again, so loops
    // may safely ask once more.
    EXPECT_FALSE(r.read());
    EXPECT_FALSE(r.read());
}

TEST(TextReader, AttributesOfElementsAndDocumentTypes) {
    {
        TextReader r = reader_over("<p:a xmlns:p='urn:x' p:k='1' k='2'/>");
        ASSERT_TRUE(r.read());
        // The element's name is local, while attributes are looked up by their prefixed name, as
        // "p:k" below.
        EXPECT_EQ(r.get_name(), "a");
        EXPECT_EQ(r.get_attribute_count(), 2);  // declarations are not attributes
        EXPECT_EQ(r.get_attribute("p:k"), "1");
        EXPECT_EQ(r.get_attribute("k"), "2");
        // An undeclared prefix and a missing attribute both give an empty string, not an error. A
        // caller can't tell them from an attribute whose value is empty.
        EXPECT_EQ(r.get_attribute("q:k"), "");
        EXPECT_EQ(r.get_attribute("missing"), "");
    }
    {
        // Prefix declared on an ancestor; the end tag carries no attributes.
        TextReader r = reader_over("<r xmlns:q='urn:q' xml:lang='fr'><e q:z='3' z='4'></e></r>");
        ASSERT_TRUE(r.read());
        // The xml prefix is bound by the namespace standard itself, so it resolves without a
        // declaration.
        EXPECT_EQ(r.get_attribute("xml:lang"), "fr");
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_attribute("q:z"), "3");
        EXPECT_EQ(r.get_attribute("z"), "4");
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_node_type(), TextReader::kEndElement);
        EXPECT_EQ(r.get_attribute_count(), 0);
        EXPECT_EQ(r.get_attribute("z"), "");
    }
    {
        // The attributes of an element whose start tag Expat delivers right
        // after another node's are its own.
        TextReader r = reader_over("<!DOCTYPE a [<!ENTITY e '<i j=\"0\"/><b/>'>]><a>&e;<c k='1'/></a>");
        // Each element adds its name, its attribute count, then j and k, with absent ones empty.
        // So "i[10]" is one attribute with j being 0, and "c[11]" is one attribute with k being 1.
        // A value left over from a neighbour would change the string.
        std::string seen;
        while (r.read())
            if (r.get_node_type() == TextReader::kElement)
                seen += r.get_name() + "[" + std::to_string(r.get_attribute_count()) + r.get_attribute("j") +
                        r.get_attribute("k") + "]";
        EXPECT_EQ(seen, "a[0]i[10]b[0]c[11]");
    }
    {
        // Over many blocks each element has only its own attributes, with
        // values longer than a short string holds inline.
        const std::string long_value(40, 'v');
        std::string xml = "<r>";
        // Each round adds three elements with three, one and no attributes, about 15 KB in all, so
        // that the groups meet block ends at many different places.
        for (int i = 0; i < 200; ++i)
            xml += "<a x='" + std::to_string(i) + "' y='" + long_value + "' z='3'/><b w='" + std::to_string(i) +
                   "'/><c/>";
        xml += "</r>";
        TextReader r = reader_over(xml);
        std::string mismatches;
        int i = 0;
        while (r.read()) {
            // The root is the only element at depth 0; skipping it leaves just the repeated
            // groups.
            if (r.get_node_type() != TextReader::kElement || r.get_depth() == 0)
                continue;
            const std::string n = std::to_string(i);
            const std::string got = r.get_name() + std::to_string(r.get_attribute_count()) + "," +
                                    r.get_attribute("x") + "," + r.get_attribute("y") + "," + r.get_attribute("w");
            // For round 7 the three expected strings are "a3,7,vvv...,", "b1,,,7" and "c0,,,". The
            // empty fields prove that nothing carried over from the element before.
            const std::string want = r.get_name() == "a"   ? "a3," + n + "," + long_value + ","
                                     : r.get_name() == "b" ? "b1,,," + n
                                                           : "c0,,,";
            if (got != want)
                mismatches += got + " ";
            // c closes a group, so the round number moves on here, after all three elements have
            // been compared with the same number.
            if (r.get_name() == "c")
                ++i;
        }
        EXPECT_EQ(i, 200);
        EXPECT_EQ(mismatches, "");
    }
    {
        TextReader r = reader_over("<!DOCTYPE r PUBLIC '-//X//Y' 'r.dtd'><r/>");
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_node_type(), TextReader::kDocumentType);
        // A document type offers its system and public identifiers through the attribute calls,
        // under the names "sysid" and "pubid".
        EXPECT_EQ(r.get_attribute_count(), 2);
        EXPECT_EQ(r.get_attribute("sysid"), "r.dtd");
        EXPECT_EQ(r.get_attribute("pubid"), "-//X//Y");
    }
}

TEST(TextReader, LookUpsUseTheScopeOfTheCurrentNodeNotOfTheParser) {
    // The whole input is one block: the parser has seen every declaration
    // before the first element is handed out.
    const std::string xml =
        "<r xmlns:p='urn:0'><a xmlns:p='urn:1'><b p:k='1'/></a><a xmlns:p='urn:2'><b p:k='2'/></a><b p:k='0'/></r>";
    // The three b elements see p bound to urn:1, urn:2 and, back in the root's scope, urn:0. A
    // lookup with the parser's latest bindings instead of the node's would miss some of them.
    TextReader r = reader_over(xml);
    std::string seen;
    while (r.read()) {
        if (r.get_node_type() == TextReader::kElement && r.get_name() == "b")
            seen += r.get_attribute("p:k");
    }
    EXPECT_EQ(seen, "120");

    // Each copy leaves the reader on the end tag of what it copied, so a single read reaches the
    // next sibling. The last copy shows that a declaration inherited from an ancestor is not
    // added: p is used there but not declared.
    TextReader copy = reader_over(xml);
    ASSERT_TRUE(copy.read());
    ASSERT_TRUE(copy.read());
    EXPECT_EQ(copy.read_outer_xml(), "<a xmlns:p=\"urn:1\"><b p:k=\"1\"/></a>");
    ASSERT_TRUE(copy.read());
    EXPECT_EQ(copy.read_outer_xml(), "<a xmlns:p=\"urn:2\"><b p:k=\"2\"/></a>");
    ASSERT_TRUE(copy.read());
    EXPECT_EQ(copy.read_outer_xml(), "<b p:k=\"0\"/>");
}

TEST(TextReader, OuterXmlOfEachKindOfNode) {
    struct Case {
        const char* xml;
        // The count includes the read that lands on the node, so 1 means the first node of the
        // document.
        int skip;  // reads before the node copied
        const char* outer;
    };
    // Copies are written in one form: double quotes around attribute values, and markup characters
    // escaped. A tab in a namespace name must come out as "&#9;", since a parser turns a literal
    // tab in an attribute value into a space. An identifier in a document type can't be escaped,
    // so one that holds double quotes is put in single quotes. An end tag copies as nothing.
    const Case cases[] = {
        {"<a q='1'>t&amp;u<b/></a>", 1, "<a q=\"1\">t&amp;u<b/></a>"},
        {"<a v='&quot;&lt;&apos;&gt;'/>", 1, "<a v=\"&quot;&lt;&apos;&gt;\"/>"},
        {"<p:a xmlns:p='urn:x' p:k='1'><p:b/></p:a>", 1, "<p:a xmlns:p=\"urn:x\" p:k=\"1\"><p:b/></p:a>"},
        {"<a xmlns='urn:d'><b xmlns=''/></a>", 1, "<a xmlns=\"urn:d\"><b xmlns=\"\"/></a>"},
        // p is bound to urn:u outside b only; inside b the copy must use q.
        {"<a xmlns:q='urn:u' xmlns:p='urn:u'><b xmlns:p='urn:v'><q:c q:k='1'/></b></a>", 1,
         "<a xmlns:q=\"urn:u\" xmlns:p=\"urn:u\"><b xmlns:p=\"urn:v\"><q:c q:k=\"1\"/></b></a>"},
        {"<a xmlns:p='urn:&amp;&quot;&#9;'/>", 1, "<a xmlns:p=\"urn:&amp;&quot;&#9;\"/>"},
        {"<a><!--c--><![CDATA[<x>&]]><?p d?></a>", 1, "<a><!--c--><![CDATA[<x>&]]><?p d?></a>"},
        {"<a><a>x</a>y<a/></a>", 1, "<a><a>x</a>y<a/></a>"},
        {"<a>x<b k='v'>y<c/></b>z</a>", 3, "<b k=\"v\">y<c/></b>"},
        {"<a>1 &lt; 2</a>", 2, "1 &lt; 2"},
        {"<a><!--c--></a>", 2, "<!--c-->"},
        {"<a><?t d?></a>", 2, "<?t d?>"},
        {"<a></a>", 2, ""},
        {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", 1, "<!DOCTYPE r SYSTEM \"r.dtd\">"},
        {"<!DOCTYPE r PUBLIC 'p' 'say \"hi\"'><r/>", 1, "<!DOCTYPE r PUBLIC \"p\" 'say \"hi\"'>"},
    };
    for (const auto& c : cases) {
        TextReader r = reader_over(c.xml);
        for (int i = 0; i < c.skip; ++i)
            ASSERT_TRUE(r.read()) << c.xml;
        EXPECT_EQ(r.read_outer_xml(), c.outer) << c.xml;
    }
}

TEST(TextReader, InnerXmlIsTheContentWithoutTheOwnTags) {
    struct Case {
        const char* xml;
        int skip;
        const char* inner;
    };
    // Empty elements, elements without content and nodes that are not elements all give an empty
    // string.
    const Case cases[] = {
        {"<a q='1'>t&amp;u<b k='&lt;'/></a>", 1, "t&amp;u<b k=\"&lt;\"/>"},
        {"<p:a xmlns:p='urn:x'><p:b>x</p:b><!--c--></p:a>", 1, "<p:b>x</p:b><!--c-->"},
        {"<a><a>x</a></a>", 1, "<a>x</a>"},
        {"<a/>", 1, ""},
        {"<a></a>", 1, ""},
        {"<a>t</a>", 2, ""},
    };
    for (const auto& c : cases) {
        TextReader r = reader_over(c.xml);
        for (int i = 0; i < c.skip; ++i)
            ASSERT_TRUE(r.read()) << c.xml;
        EXPECT_EQ(r.read_inner_xml(), c.inner) << c.xml;
    }
    // Taking the inner XML consumes the content, as the outer copy does: the reader ends on the
    // end tag of b at depth 1, and the next node is "z".
    TextReader r = reader_over("<r><b>y<c/></b>z</r>");
    ASSERT_TRUE(r.read());
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.read_inner_xml(), "y<c/>");
    EXPECT_EQ(describe_current(r) + "@" + std::to_string(r.get_depth()), "/E(b)@1");
    EXPECT_EQ(stream_of(r), "T(z) /E(r)");
}

TEST(TextReader, OuterXmlConsumesTheSubtreeAndLeavesTheEndTag) {
    TextReader r = reader_over("<r>x<b k='v'>y<c/></b>z</r>");
    ASSERT_TRUE(r.read());
    ASSERT_TRUE(r.read());
    ASSERT_TRUE(r.read());
    ASSERT_EQ(describe_current(r), "E(b)");
    // The result is dropped on purpose, since what counts here is where the reader stands
    // afterwards.
    r.read_outer_xml();
    EXPECT_EQ(describe_current(r), "/E(b)");
    EXPECT_EQ(stream_of(r), "T(z) /E(r)");
}

// The nodes of the root element's subtree, as read from the whole document.
std::string root_subtree_stream(const std::string& xml) {
    TextReader r = reader_over(xml);
    std::string out;
    // The value -1 means the root has not been met yet; from there on it counts the open elements.
    // For "<a>x<b/></a>" it goes to 1 at a, stays 1 at x and at b, and drops to 0 at the end tag,
    // which ends the loop before anything after the root is read.
    int depth = -1;
    while (depth != 0 && r.read()) {
        if (depth < 0 && r.get_node_type() != TextReader::kElement)
            continue;
        // Turns -1 into 0 at the root and changes nothing later. A root that is an empty-element
        // tag stays at 0, so the loop ends after that one node.
        depth = std::max(depth, 0);
        out += (out.empty() ? "" : " ") + describe_current(r);
        if (r.get_node_type() == TextReader::kElement && !r.is_empty_element())
            ++depth;
        else if (r.get_node_type() == TextReader::kEndElement)
            --depth;
    }
    return out;
}

TEST(TextReader, OuterXmlReadsBackAsTheSameNodes) {
    for (const auto& c : kStreams) {
        TextReader r = reader_over(c.xml);
        // Steps over the document type, comments and instructions in front of the root.
        while (r.read() && r.get_node_type() != TextReader::kElement) {
        }
        ASSERT_EQ(r.get_node_type(), TextReader::kElement) << c.xml;
        const std::string outer = r.read_outer_xml();
        // The copy is parsed as a document of its own. Entities have already been expanded in it,
        // so it needs no document type to give the same nodes.
        EXPECT_EQ(stream_of(outer), root_subtree_stream(c.xml)) << c.xml << " -> " << outer;
    }
}

TEST(TextReader, DeepDocumentsAreCopiedWithoutRecursion) {
    // A copier that called itself for every level would need 100000 nested calls and could run out
    // of stack. The text is 700001 bytes, written in the form the copy uses, so the two can be
    // compared byte for byte.
    const int depth = 100000;
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    TextReader r = reader_over(xml);
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.read_outer_xml(), xml);
    EXPECT_FALSE(r.read());
}

// Every construct placed so that it straddles the end of the first 1024-byte
// block, at each offset around it.
TEST(TextReader, NodesSplitAcrossBlockBoundaries) {
    const std::string tail =
        "<e k=\"v&amp;w\" p:q=\"z\">t\xc3\xa9xt</e><!--comment--><![CDATA[da]ta]]><?pi data?>tail</r>";
    const std::string tail_nodes =
        "E(e) T(t\xc3\xa9xt) /E(e) C(#comment:comment) D(da]ta) PI(pi:data) T(tail) /E(r)";
    // The opening tag takes 19 bytes. With a pad of 990 the first block therefore ends 15 bytes
    // into the start tag of e, with 1005 it ends right before that tag, and with more it ends
    // inside the run of x.
    for (int pad = 990; pad <= 1030; ++pad) {
        const std::string head = "<r xmlns:p='urn:p'>" + std::string(static_cast<std::size_t>(pad), 'x');
        const std::string xml = head + tail;
        TextReader r = reader_over(xml);
        ASSERT_TRUE(r.read());
        ASSERT_TRUE(r.read());
        // The run must arrive as one text node even when it crosses the block end, as it does from
        // a pad of 1006 on.
        EXPECT_EQ(r.get_value().size(), static_cast<std::size_t>(pad));
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_attribute("k"), "v&w") << pad;
        EXPECT_EQ(r.get_attribute("p:q"), "z") << pad;
        // Taken before stream_of moves the reader. Within a single expression the order of the two
        // calls would be unspecified.
        const std::string element = describe_current(r);
        EXPECT_EQ(element + " " + stream_of(r), tail_nodes) << pad;
    }
}

// Text after a CDATA section is one node wherever the section's end falls
// against the end of a block (Expat goes on reporting text after the
// suspension at the section's end).
TEST(TextReader, TextAfterACdataSectionIsOneNodeAtEveryBlockOffset) {
    for (const char* after : {"text after", "\xc3\xa9t\xc3\xa9", "a&amp;b"}) {
        const std::string value = std::string(after) == "a&amp;b" ? "a&b" : after;
        // The section ends at byte pad + 15, so a pad of 1009 puts its end exactly at the block's
        // end. Slightly smaller pads cut the text after it, at 1008 in the middle of a two-byte
        // character, and slightly larger ones cut the "]]>" itself.
        for (int pad = 990; pad <= 1040; ++pad) {
            const std::string xml =
                "<r><![CDATA[" + std::string(static_cast<std::size_t>(pad), 'c') + "]]>" + after + "</r>";
            TextReader r = reader_over(xml);
            ASSERT_TRUE(r.read());
            ASSERT_TRUE(r.read());
            EXPECT_EQ(r.get_node_type(), TextReader::kCdata) << pad;
            EXPECT_EQ(r.get_value().size(), static_cast<std::size_t>(pad));
            EXPECT_EQ(stream_of(r), "T(" + value + ") /E(r)") << after << " " << pad;
        }
    }
}

TEST(TextReader, InputsOfExactlyWholeBlocks) {
    for (std::size_t size : {1023u, 1024u, 1025u, 2048u, 4096u}) {
        const std::string open = "<r>", close = "</r>";
        // The two tags take 7 bytes and the filler makes up the rest, hence size - 7 below. At
        // 4096 the single text node of 4089 characters spans four blocks.
        const std::string xml = open + std::string(size - open.size() - close.size(), 'y') + close;
        ASSERT_EQ(xml.size(), size);
        TextReader r = reader_over(xml);
        ASSERT_TRUE(r.read());
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_value().size(), size - 7);
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.get_node_type(), TextReader::kEndElement);
        // Input that ends exactly with a block must finish normally, without an extra node or an
        // error.
        EXPECT_FALSE(r.read()) << size;
    }
}

class TextReaderFile : public ::testing::Test {
protected:
    qvn::testsupport::TempDir tmp_{"qvn-textreader-"};
    // Initialised from tmp_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    std::filesystem::path dir_ = tmp_.Path();
};

TEST_F(TextReaderFile, ReadsAFileInBlocks) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<list>";
    for (int i = 0; i < 300; ++i)
        xml += "<item n=\"" + std::to_string(i) + "\">caf\xe9</item>";
    xml += "</list>";
    const auto path = (dir_ / "list.xml").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader opens it. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary) << xml;

    TextReader r(path);
    int items = 0;
    // Starts below any real index. The count of 300 and the last index of 299 together show that
    // the reader got through all the blocks, about 7 KB, without losing or repeating an item.
    int last_n = -1;
    while (r.read()) {
        if (r.get_node_type() == TextReader::kElement && r.get_name() == "item") {
            last_n = std::stoi(r.get_attribute("n"));
            ++items;
        } else if (r.get_node_type() == TextReader::kText) {
            EXPECT_EQ(r.get_value(), "caf\xc3\xa9");
        }
    }
    EXPECT_EQ(items, 300);
    EXPECT_EQ(last_n, 299);
}

// Every node a reader gives with its depth and attributes, one per line,
// then the error that ended it, if any.
std::string trace_of(TextReader& r) {
    // Nodes read before an error stay in the trace, so two readers agree only if they fail after
    // the same node and with the same message. A typical line is "E(e) d1 n2 k=v&w p:q=z".
    std::string out;
    try {
        while (r.read()) {
            out += describe_current(r) + " d" + std::to_string(r.get_depth()) + " n" +
                   std::to_string(r.get_attribute_count());
            if (r.get_attribute_count() > 0)
                out += " k=" + r.get_attribute("k") + " p:q=" + r.get_attribute("p:q");
            out += '\n';
        }
    } catch (const xmlpp::Exception& e) {
        out += std::string("! ") + e.what() + '\n';
    }
    return out;
}

// Texts in memory from 64 KiB on are parsed whole on a stack of their own
// (read again in blocks after an error); files always in blocks. Both give
// the same nodes and the same errors.
TEST_F(TextReaderFile, LargeTextsInMemoryReadAsTheirFiles) {
    // Adds whole pieces until the wanted size is reached, so the result may be a little longer but
    // is never cut inside a tag. The piece must not be empty, or the loop would not end.
    auto repeat = [](const std::string& piece, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes)
            out += piece;
        return out;
    };
    const std::string mixed =
        "<e k='v&amp;w' p:q='z'>t\xc3\xa9xt</e>\r\n<!--c--><![CDATA[da]ta]]><?pi d?><b/><p:x p:q='1'/>&#x41;\n";
    const std::string entity_doc = "<!DOCTYPE r [<!ENTITY e '<i/>x<b k=\"1\">t</b><c></c>'>]>";
    const std::string big = repeat(mixed, 100 * 1024);
    std::string deep;
    // 6000 levels come to 94891 bytes, which puts deep nesting above the 64 KiB limit as well.
    for (int i = 0; i < 6000; ++i)
        deep += "<d k='" + std::to_string(i) + "'>";
    deep += "x";
    for (int i = 0; i < 6000; ++i)
        deep += "</d>";
    // Writes the byte order mark, then each character followed by a zero byte, which is right for
    // ASCII input only. The size doubles, so 40 KiB of elements is enough to pass the limit.
    auto utf16le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    const struct Case {
        const char* what;
        // A std::string because the UTF-16 text contains zero bytes, at which a plain C string
        // would end.
        std::string xml;
    } cases[] = {
        {"mixed nodes", "<?xml version='1.0'?>\n<r xmlns:p='urn:p'>" + big + "</r>\n<!--after-->"},
        {"start tags in an internal entity", entity_doc + "<r>" + repeat("&e;<f/>\n", 80 * 1024) + "</r>"},
        {"deep", deep},
        {"mismatched tag late", "<r xmlns:p='urn:p'>" + big + "<a></b></r>"},
        {"undefined entity late", "<r xmlns:p='urn:p'>" + big + "\n<a>&bogus;</a></r>"},
        {"unclosed at the end", "<r xmlns:p='urn:p'><open>" + big},
        {"text unclosed at the end", "<r>" + repeat("text ", 80 * 1024)},
        // Whether the text comes out before the error depends on where the
        // blocks end: here it does.
        {"text before a CDATA section unclosed at the end",
         "<r xmlns:p='urn:p'>" + big + "<c/>x<![CDATA[" + std::string(70 * 1024, 'y')},
        // 65 blocks exactly: the file's last block is its final one too.
        {"text before a CDATA section unclosed at the end of whole blocks",
         "<a>" + std::string(64 * 1024 + 16, 't') + "<![CDATA[" + std::string(65 * 1024 - 3 - (64 * 1024 + 16) - 9, 'y')},
        {"bad byte late", "<r>" + repeat("<a>x</a>", 80 * 1024) + "<a>\xff</a></r>"},
        {"junk after the document", "<r>" + repeat("<a>x</a>", 80 * 1024) + "</r><r/>"},
        {"UTF-16", utf16le("<r>" + repeat("<a k='1'>x</a>\n", 40 * 1024) + "</r>")},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>" + repeat("<a k='\x80'>\xe9</a>", 80 * 1024) +
                             "</r>"},
    };
    const auto path = (dir_ / "large.xml").string();
    for (const Case& c : cases) {
        // Below this size the text in memory would be read in blocks like the file, and the
        // comparison would no longer cover the whole-text parse.
        ASSERT_GE(c.xml.size(), 64u * 1024) << c.what;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.xml;
        TextReader from_file(path);
        TextReader from_memory(c.xml, c.xml.size());
        const std::string expected = trace_of(from_file);
        // Compared as a plain condition so that a failure names the case instead of printing two
        // very long traces.
        EXPECT_TRUE(trace_of(from_memory) == expected) << c.what;
        // The wording of a case decides whether an error is expected: "late", "end" or "junk"
        // anywhere in its name means that it must fail. Keep this in mind when naming a new case.
        const bool fails = std::string(c.what).find("late") != std::string::npos ||
                           std::string(c.what).find("end") != std::string::npos ||
                           std::string(c.what).find("junk") != std::string::npos;
        EXPECT_EQ(expected.find("\n! ") != std::string::npos, fails) << c.what;
        if (std::string(c.what) == "text before a CDATA section unclosed at the end") {
            EXPECT_NE(expected.find("\nT(x) d1"), std::string::npos);
        }
    }
}

// A file's last block is parsed as its final one, as a text's is, also when
// the file ends exactly at a block's end.
TEST_F(TextReaderFile, AFileEndingAtABlocksEndReadsAsItsText) {
    const auto path = (dir_ / "blocks.xml").string();
    for (std::size_t size : {1023u, 1024u, 1025u, 2048u, 4096u}) {
        // The section is left open on purpose, so the error comes at the very end of the input,
        // where it matters whether the last block is known to be the final one.
        const std::string head = "<r>text<![CDATA[";
        const std::string xml = head + std::string(size - head.size(), 'y');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
        TextReader from_file(path);
        TextReader from_memory(xml, xml.size());
        const std::string expected = trace_of(from_memory);
        EXPECT_EQ(trace_of(from_file), expected) << size;
        // Equal traces alone would also pass if both readers missed the error, so the message
        // itself is checked too.
        EXPECT_NE(expected.find("unclosed CDATA section"), std::string::npos) << size;
    }
}

// A reader over a large text stops its parse where it stands when it goes
// (also before any read, and where start tags in an entity suspended
// Expat), and copies a subtree as a reader in blocks does.
TEST(TextReader, LargeTextsCanBeLeftAndCopied) {
    // Written with double quotes and short empty tags, the form the copy uses, so that the copy
    // below can be compared with the input as it stands.
    std::string xml = "<r xmlns:p=\"urn:p\">";
    while (xml.size() < 200 * 1024)
        xml += "<e k=\"1\" p:q=\"2\">t<![CDATA[c]]><b/></e>";
    xml += "</r>";
    std::string entities = "<!DOCTYPE r [<!ENTITY e '<i/><b>t</b>'>]><r>";
    while (entities.size() < 100 * 1024)
        entities += "&e;<c/>";
    entities += "</r>";
    for (const std::string* text : {&xml, &entities}) {
        // 0 drops a reader before it has read anything, the others drop it in the middle. Both
        // texts give five nodes per repeated piece, well over 5000 in all, so every read succeeds.
        for (int reads : {0, 1, 2, 70, 5000}) {
            // The reader is destroyed at the end of each round with its parse unfinished; getting
            // through that is the test.
            TextReader r(*text, text->size());
            for (int i = 0; i < reads; ++i)
                ASSERT_TRUE(r.read());
        }
    }
    TextReader r(xml, xml.size());
    ASSERT_TRUE(r.read());
    EXPECT_TRUE(r.read_outer_xml() == xml);
    EXPECT_FALSE(r.read());
}

TEST_F(TextReaderFile, ConstructionErrors) {
    const std::string missing = (dir_ / "missing.xml").string();
    // A single argument is taken as a path, while a text comes with its size. A size beyond the
    // text's own length, 5 for four characters, is refused, and so is an empty text.
    EXPECT_EQ(thrown_by([&] { TextReader r(missing); }), "TextReader: cant open " + missing);
    EXPECT_EQ(thrown_by([] { TextReader r("<a/>", 5); }), "TextReader: invalid size");
    EXPECT_EQ(thrown_by([] { TextReader r(std::string("abcd"), 5); }), "TextReader: invalid size");
    EXPECT_EQ(thrown_by([] { TextReader r(std::string(), 0); }), "TextReader: empty input buffer");
}

TEST(TextReader, MalformedInputThrowsAndKeepsThrowing) {
    struct Case {
        const char* xml;
        int good_reads;
        const char* error;
    };
    const Case cases[] = {
        {"<a><b></a>", 2, "TextReader::read error mismatched tag at line 1"},
        {"<a>\n\n<b>&bogus;</b></a>", 3, "TextReader::read error undefined entity at line 3"},
        {"<a>", 1, "TextReader::read error no element found at line 1"},
        {"<a>x<![CDATA[y", 1, "TextReader::read error unclosed CDATA section at line 1"},
        {"not xml", 0, "TextReader::read error syntax error at line 1"},
        {"<a/><b/>", 1, "TextReader::read error junk after document element at line 1"},
        {"<p:a/>", 0, "TextReader::read error unbound prefix at line 1"},
        {"<?xml version='1.0' encoding='Shift_JIS'?><a/>", 0, "TextReader::read error unknown encoding at line 1"},
    };
    for (const auto& c : cases) {
        TextReader r = reader_over(c.xml);
        for (int i = 0; i < c.good_reads; ++i)
            ASSERT_TRUE(r.read()) << c.xml;
        EXPECT_EQ(thrown_by([&] { r.read(); }), c.error) << c.xml;
        // The second attempt must throw the same message again. If it returned false, a caller
        // that went on after the error would take the broken document for a finished one.
        EXPECT_EQ(thrown_by([&] { r.read(); }), c.error) << c.xml;
    }
}

TEST(TextReader, SingleByteEncodingsReachTheCallerAsUtf8) {
    // Byte 0x80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so the
    // attribute shows that the declared encoding was really used. Byte 0xE9 is the same letter in
    // both.
    const std::string xml = "<?xml version='1.0' encoding='windows-1252'?><a k='\x80'>\xe9</a>";
    TextReader r = reader_over(xml);
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.get_attribute("k"), "\xe2\x82\xac");
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.get_value(), "\xc3\xa9");
}

}  // namespace

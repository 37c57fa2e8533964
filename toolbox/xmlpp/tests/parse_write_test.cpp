/*
 * Pins the exact text that the xmlpp writer produces and the parser accepts or refuses, using
 * GoogleTest. Trees are built by hand or parsed, written back and compared as whole strings, so a
 * change in layout, attribute order or error wording fails here. Write tests cover formatting,
 * escaping, refused characters, broken streams and files. Parse tests feed text through memory,
 * streams and files and look at round trips, namespaces, block ends, encodings and parser reuse.
 * Parse failures are seen in two ways: DomParserPtr throws an Exception, while DomParser returns
 * false and keeps the text in its error field.
 */
#include "toolbox/xmlpp/xmlpp.h"

#include <gtest/gtest.h>
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/tests/xml_test_support.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

namespace xmlpp {
namespace {

// Plain output puts the first node right after this text, while formatted output adds a line end
// first, so the constant itself holds none. Parsed documents are written with it too, whatever
// encoding or quotes their own declaration used.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Input that does not parse throws out of this helper into the calling test, so callers pass only
// well-formed text.
std::string reparse_and_write(const std::string& text, bool formatted = false)
{
    DomParserPtr parser;
    parser.parse_memory(text);
    return formatted ? parser->document->write_to_string_formatted() : parser->document->write_to_string();
}

// Expects the parse to fail and returns the message for the caller to compare. If the text parses
// after all, the test is marked as failed but goes on, and the caller gets an empty string.
std::string parse_error(const std::string& text)
{
    DomParserPtr parser;
    try {
        parser.parse_memory(text);
    } catch (const Exception& e) {
        // The thrown text and the text kept in the parser must agree, so every caller checks both
        // ways of reporting at once.
        EXPECT_EQ(parser->error, e.what());
        return e.what();
    }
    ADD_FAILURE() << "parsed: " << text;
    return std::string();
}

// UTF-8 text converted to a single-byte code page, as another program would
// have written it.
std::string from_utf8(const std::string& text, const char* encoding)
{
    iconv_t cd = iconv_open(encoding, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    // Four output bytes for each input byte is more than enough, since a single-byte code page
    // never needs more bytes than UTF-8. One iconv call therefore converts everything.
    std::string out(text.size() * 4, '\0');
    // iconv takes a pointer to non-const input because it advances that pointer; the text itself
    // is not written to.
    char* in_ptr = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers out_left by the bytes it wrote, so the difference is the converted length. For
    // "café" the input is 5 bytes, the buffer 20; Latin-1 takes 4 bytes, out_left ends at 16 and
    // the string is cut to 4.
    out.resize(out.size() - out_left);
    return out;
}

using qvn::testsupport::TempDir;

// Reads in binary mode so that line ends are compared as they are on disk. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XmlWrite, BuiltDocumentFormattedAndPlain)
{
    Document doc;
    Element* clip = doc.create_root_node("clip");
    clip->set_attribute("id", "7");
    clip->add_child("name")->add_child_text("x");
    // An element that holds only text stays on one line when formatted; indentation there would
    // add white space to its value.
    EXPECT_EQ(doc.write_to_string_formatted(), kDecl + "\n<clip id=\"7\">\n  <name>x</name>\n</clip>\n");
    EXPECT_EQ(doc.write_to_string(), kDecl + "<clip id=\"7\"><name>x</name></clip>");

    std::ostringstream stream;
    doc.write(stream, true, 5);  // depth is ignored by documents
    EXPECT_EQ(stream.str(), doc.write_to_string_formatted());
    // An element written on its own has no XML declaration, but its formatted text still ends with
    // a line end.
    EXPECT_EQ(clip->write_to_string_formatted(), "<clip id=\"7\">\n  <name>x</name>\n</clip>\n");
    std::ostringstream element_stream;
    clip->write_to_stream(element_stream);
    EXPECT_EQ(element_stream.str(), "<clip id=\"7\"><name>x</name></clip>");
}

TEST(XmlWrite, NodeKindsFormatted)
{
    Document doc;
    // Each call with a name adds one more DOCTYPE line instead of replacing the last. A public id
    // selects PUBLIC, a system id alone selects SYSTEM, and with neither just the name is written.
    // The call with an empty name adds nothing, even though it gives a system id.
    doc.set_internal_subset("r", "-//V//DTD R//EN", "r.dtd");
    doc.set_internal_subset("s", "", "s.dtd");
    doc.set_internal_subset("t", "", "");
    doc.set_internal_subset("", "", "ignored.dtd");
    doc.add_comment(" top ");
    Element* r = doc.create_root_node("r");
    r->namespaces[""] = "urn:d";
    r->namespaces["p"] = "urn:p";
    // Set in the order b, a but written as a, b: output order follows the names, not the calls.
    // Namespace declarations come before the attributes, the default one first.
    r->set_attribute("b", "2");
    r->set_attribute("a", "1");
    // White space only text leaves no trace in the formatted output; the writer supplies its own
    // line ends and indents.
    r->add_child_text("\n  \t");
    r->add_child("e");
    r->add_child_comment("c");
    r->add_child_processing_instruction("pi", "d");
    r->add_child_cdata("x<y");
    // Text beside an element gets a line and indent of its own, so formatting mixed content does
    // change its white space.
    Element* mixed = r->add_child("m");
    mixed->add_child_text("t");
    mixed->add_child("i");
    EXPECT_EQ(doc.write_to_string_formatted(),
              kDecl + "\n"
                      "<!DOCTYPE r PUBLIC \"-//V//DTD R//EN\" \"r.dtd\">\n"
                      "<!DOCTYPE s SYSTEM \"s.dtd\">\n"
                      "<!DOCTYPE t>\n"
                      "<!-- top -->\n"
                      "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a=\"1\" b=\"2\">\n"
                      "  <e/>\n"
                      "  <!--c-->\n"
                      "  <?pi d?>\n"
                      "  <![CDATA[x<y]]>\n"
                      "  <m>\n"
                      "    t\n"
                      "    <i/>\n"
                      "  </m>\n"
                      "</r>\n");
}

// Quotes and apostrophes are escaped in text as well as in attribute values. Comments and CDATA
// sections keep the same characters raw, since entities are not expanded inside them.
TEST(XmlWrite, EscapingAppliesToTextAndAttributesOnly)
{
    Element a("a");
    a.set_attribute("v", "\"&'<>");
    a.add_child_text("1 < 2 & 'x'");
    a.add_child_comment("1 < 2 & 'x'");
    a.add_child_cdata("1 < 2 & 'x'");
    EXPECT_EQ(a.write_to_string(), "<a v=\"&quot;&amp;&apos;&lt;&gt;\">1 &lt; 2 &amp; &apos;x&apos;"
                                   "<!--1 < 2 & 'x'--><![CDATA[1 < 2 & 'x']]></a>");
}

// The checks run when a node is written, not when it is added: each build step succeeds and the
// exception comes from write_to_string.
TEST(XmlWrite, RefusesTextThatWouldInjectMarkup)
{
    struct Case {
        const char* what;
        void (*build)(Element&);
        const char* message;
    };
    // The prefix of each message names the kind of node that refused. Control characters are shown
    // as two hex digits, well-formed sequences for forbidden characters as a code point, and
    // malformed sequences by their first byte. For example, C0 BC is an overlong spelling of 0x3C,
    // which is "<", and is reported as byte 0xC0 instead of being decoded. The NUL case passes a
    // length of 3, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"comment with --", [](Element& e) { e.add_child_comment("a--b"); },
         "CommentNode::write: a comment cannot hold \"--\" or end with \"-\""},
        {"comment ending with -", [](Element& e) { e.add_child_comment("a-"); },
         "CommentNode::write: a comment cannot hold \"--\" or end with \"-\""},
        {"instruction data with ?>", [](Element& e) { e.add_child_processing_instruction("t", "a?><x/>"); },
         "ProcessingInstructionNode::write: the instruction t cannot hold \"?>\""},
        {"control character in text", [](Element& e) { e.add_child_text(std::string("a\x01")); },
         "TextNode::write: character 0x01 is not allowed in XML 1.0"},
        {"control character in an attribute", [](Element& e) { e.set_attribute("k", "\x1f"); },
         "Element::write: character 0x1F is not allowed in XML 1.0"},
        {"NUL in CDATA", [](Element& e) { e.add_child_cdata(std::string("a\0b", 3)); },
         "CdataNode::write: character 0x00 is not allowed in XML 1.0"},
        {"form feed in a comment", [](Element& e) { e.add_child_comment("\f"); },
         "CommentNode::write: character 0x0C is not allowed in XML 1.0"},
        {"U+FFFE in text", [](Element& e) { e.add_child_text("clip \xEF\xBF\xBE"); },
         "TextNode::write: character U+FFFE is not allowed in XML 1.0"},
        {"U+FFFF in an attribute", [](Element& e) { e.set_attribute("k", "\xEF\xBF\xBF"); },
         "Element::write: character U+FFFF is not allowed in XML 1.0"},
        {"encoded surrogate in CDATA", [](Element& e) { e.add_child_cdata("\xED\xA0\x80"); },
         "CdataNode::write: character U+D800 is not allowed in XML 1.0"},
        {"past U+10FFFF in text", [](Element& e) { e.add_child_text("\xF4\x90\x80\x80"); },
         "TextNode::write: byte 0xF4 is not valid UTF-8"},
        {"overlong form in a comment", [](Element& e) { e.add_child_comment("\xC0\xBC"); },
         "CommentNode::write: byte 0xC0 is not valid UTF-8"},
        {"cut sequence in an element name", [](Element& e) { e.add_child("n\xE2\x82"); },
         "Element::write: byte 0xE2 is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // A fresh element for each case, so that a refused node from one case cannot be what the
        // next one trips over.
        Element e("e");
        c.build(e);
        try {
            e.write_to_string();
            ADD_FAILURE() << c.what;
        } catch (const Exception& ex) {
            EXPECT_STREQ(ex.what(), c.message) << c.what;
        }
    }

    // The edges of the allowed ranges are written and read back.
    Element edges("e");
    // After tab, line feed and space come U+D7FF and U+E000 on either side of the surrogates,
    // U+FFFD just below the two refused code points, then U+10000 and U+10FFFF, the first and last
    // four-byte characters.
    const std::string allowed = "\t\n \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    edges.add_child_text(allowed);
    DomParserPtr parser;
    parser.parse_memory(edges.write_to_string());
    EXPECT_EQ(parser->document->get_root_node()->get_text(), allowed);

    // White space only text is dropped, not refused, when formatting.
    Element blank("e");
    blank.add_child("x");
    // A vertical tab is not a character XML 1.0 allows, yet it counts as white space here. It is
    // dropped before the character check could refuse it.
    blank.add_child_text("\v");
    EXPECT_EQ(blank.write_to_string_formatted(), "<e>\n  <x/>\n</e>\n");
}

TEST(XmlWrite, ValuesThatNeedEscapingSurviveARoundTrip)
{
    Document doc;
    doc.set_internal_subset("r", "-//O'Neil//DTD R//EN", "a\"b&c.dtd");
    Element* r = doc.create_root_node("r", "urn:x?a=1&b=\"2\"", "p");
    // "]]>" would end a CDATA section, so the writer cuts each one between "]]" and ">" and opens
    // a new section. This value becomes three sections holding "a]]", ">b]]" and ">", and get_text
    // joins them back into the original.
    r->add_child_cdata("a]]>b]]>");
    const std::string text = doc.write_to_string();
    EXPECT_EQ(text, kDecl +
                        "<!DOCTYPE r PUBLIC \"-//O'Neil//DTD R//EN\" \"a&quot;b&amp;c.dtd\">"
                        "<p:r xmlns:p=\"urn:x?a=1&amp;b=&quot;2&quot;\"><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></p:r>");

    DomParserPtr parser;
    parser.parse_memory(text);
    Element* back = parser->document->get_root_node();
    EXPECT_EQ(back->name, "p:r");
    EXPECT_EQ(back->namespaces.at("p"), "urn:x?a=1&b=\"2\"");
    EXPECT_EQ(back->get_text(), "a]]>b]]>");
    // The XML declaration is itself a child of the document at index 0, which puts the DOCTYPE at
    // index 1.
    auto* dtd = dynamic_cast<DtdNode*>(parser->document->children[1]);
    ASSERT_NE(dtd, nullptr);
    EXPECT_EQ(dtd->public_id, "-//O'Neil//DTD R//EN");

    Document bad;
    // XML does not allow a double quote or "<" in a public identifier, so the write is refused
    // instead of escaping them. The apostrophe in the identifier above is allowed and is written
    // as it is.
    bad.set_internal_subset("r", "a\"<b", "s");
    EXPECT_THROW(bad.write_to_string(), Exception);
}

// The name in the message is that of the first node to complete its write on the failed stream.
// For the document that is the XML declaration, a processing instruction. For the root element it
// is the text inside, because an element completes only after its children.
TEST(XmlWrite, FailedStreamThrowsTheTextOfTheFirstNodeToFinish)
{
    Document doc;
    doc.create_root_node("r")->add_child_text("t");
    struct Case {
        const char* expected;
        void (*write)(const Document&, std::ostream&);
    };
    const Case cases[] = {
        {"ProcessingInstructionNode::write exception", [](const Document& d, std::ostream& o) { d.write_to_stream(o); }},
        {"TextNode::write exception",
         [](const Document& d, std::ostream& o) { d.get_root_node()->write_to_stream_formatted(o); }},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The stream is broken before the first byte, so which node reports does not depend on how
        // output is buffered.
        out.setstate(std::ios::badbit);
        try {
            c.write(doc, out);
            ADD_FAILURE() << c.expected;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
    // A cleared document has no nodes, not even the declaration. With nothing to write, the
    // document itself must still notice the failed stream and report under its own name.
    Document empty;
    empty.clear();
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    try {
        empty.write_to_stream_formatted(out);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Document::write exception");
    }
}

// Takes `limit` bytes, then fails.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::size_t limit) : limit_(limit) {}
    std::string taken;

protected:
    // Returning fewer bytes than asked is how a stream buffer reports a short write;
    // std::ostream::write then sets badbit. The part that fits is kept, so the test can see how
    // far the output got.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Cannot wrap below zero, because neither this method nor overflow lets taken grow past
        // limit_.
        const std::size_t room = limit_ - taken.size();
        const std::size_t count = std::min(room, static_cast<std::size_t>(n));
        taken.append(s, count);
        return static_cast<std::streamsize>(count);
    }
    // No put area is ever set, so characters written one at a time arrive here. At the limit, eof
    // makes the stream fail just as a short count does in xsputn.
    int_type overflow(int_type c) override
    {
        if (c == traits_type::eof() || taken.size() == limit_)
            return traits_type::eof();
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    std::size_t limit_;
};

TEST(XmlWrite, StreamsGetTheTextOfAStringInChunks)
{
    // Far more text than one chunk of the stream output.
    Document doc;
    Element* root = doc.create_root_node("clips", "urn:c");
    // A clip with a four-digit number takes 80 bytes in plain form, so the 3000 clips from 1000 to
    // 3999 alone give 240000 bytes. That keeps the text above the 200000 asserted below.
    for (int i = 0; i < 4000; ++i) {
        Element* clip = root->add_child("clip");
        clip->set_attribute("id", "c" + std::to_string(i));
        clip->add_child("name")->add_child_text("Take " + std::to_string(i) + " & \"cut\"");
        clip->add_child_comment("n" + std::to_string(i));
    }
    for (const bool formatted : {false, true}) {
        const std::string text = formatted ? doc.write_to_string_formatted() : doc.write_to_string();
        // Also makes sure that the limit of 100000 used below falls well inside the text.
        ASSERT_GT(text.size(), 200000u);
        std::ostringstream document_stream, element_stream;
        if (formatted) {
            doc.write_to_stream_formatted(document_stream);
            root->write_to_stream_formatted(element_stream);
        } else {
            doc.write_to_stream(document_stream);
            root->write_to_stream(element_stream);
        }
        EXPECT_EQ(document_stream.str(), text) << formatted;
        EXPECT_EQ(element_stream.str(), formatted ? root->write_to_string_formatted() : root->write_to_string());

        // A stream that stops taking text part way is a failure, at whatever
        // chunk it stops.
        for (const std::size_t limit : {std::size_t(10), std::size_t(100000), text.size() - 1}) {
            // The three limits stop the output near its start, in the middle and on its very last
            // byte.
            FailingBuffer buffer(limit);
            std::ostream out(&buffer);
            const std::string message = thrown_by([&] { doc.write(out, formatted, 0); });
            // Which node reports depends on where the output stops, so only the common end of the
            // message is compared.
            EXPECT_NE(message.find("::write exception"), std::string::npos) << limit << ": " << message;
            // What was taken must be an exact prefix of the text: no byte lost, repeated or out of
            // order before the failure.
            EXPECT_EQ(buffer.taken, text.substr(0, limit));
        }
    }
}

TEST(XmlWrite, Files)
{
    TempDir dir;
    Document doc;
    doc.create_root_node("r")->add_child("c");
    const std::string path = dir.FileString("out.xml");
    doc.write_to_file_formatted(path);
    EXPECT_EQ(read_file(path), kDecl + "\n<r>\n  <c/>\n</r>\n");
    // The plain text is shorter than the formatted text already in the file, so leftovers of the
    // earlier content would show up in the comparison.
    doc.write_to_file(path);
    EXPECT_EQ(read_file(path), kDecl + "<r><c/></r>");

    // A refused node leaves the existing file as it was.
    doc.get_root_node()->add_child_comment("--");
    EXPECT_THROW(doc.write_to_file(path), Exception);
    EXPECT_EQ(read_file(path), kDecl + "<r><c/></r>");

    // The parent directory does not exist, and writing does not create it. Each message starts
    // with the method that was called and ends with the path.
    const std::string missing = dir.FileString("no/such/dir.xml");
    try {
        Document().write_to_file(missing);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Document::write_to_file: can't open file " + missing);
    }
    try {
        Document().write_to_file_formatted(missing);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Document::write_to_file_formatted: can't open file " + missing);
    }

    // Clearing removes the declaration as well, so the file is created with no content at all.
    Document cleared;
    cleared.clear();
    cleared.write_to_file(dir.FileString("empty.xml"));
    EXPECT_EQ(read_file(dir.FileString("empty.xml")), "");
}

TEST(XmlParse, RoundTripsAndFormatting)
{
    struct Case {
        std::string input;
        std::string plain;      // written back unformatted, after the declaration
        std::string formatted;  // written back formatted, after the declaration and its line end
    };
    // Shows what a round trip keeps and what it normalises. Quotes become double, attributes are
    // sorted, character references become characters, and standalone and the internal subset are
    // not written back, though an entity declared there is expanded. In the first case the plain
    // form keeps the white space between tags as text, while the formatted form drops it and
    // indents anew. The line end, tab and carriage return in a namespace URI stay as references,
    // because a parser turns the raw characters in an attribute into spaces.
    const Case cases[] = {
        {"<a>\n  <b/>\n</a>", "<a>\n  <b/>\n</a>", "<a>\n  <b/>\n</a>\n"},
        {"<a><![CDATA[x]]></a>", "<a><![CDATA[x]]></a>", "<a><![CDATA[x]]></a>\n"},
        {"<a b='2' a=\"1\">t&amp;&lt;&#65;</a>", "<a a=\"1\" b=\"2\">t&amp;&lt;A</a>", "<a a=\"1\" b=\"2\">t&amp;&lt;A</a>\n"},
        {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><!--top--><?pi data?><r><?in x?><!--in--></r><!--after-->",
         "<!--top--><?pi data?><r><?in x?><!--in--></r><!--after-->",
         "<!--top-->\n<?pi data?>\n<r>\n  <?in x?>\n  <!--in-->\n</r>\n<!--after-->\n"},
        {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY e 'ent'>]><r>&e;</r>", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>ent</r>",
         "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>ent</r>\n"},
        {"<p:a xmlns:p='urn:x' p:k='1'/>", "<p:a xmlns:p=\"urn:x\" p:k=\"1\"/>", "<p:a xmlns:p=\"urn:x\" p:k=\"1\"/>\n"},
        {"<a xmlns='urn:x'><b/></a>", "<a xmlns=\"urn:x\"><b/></a>", "<a xmlns=\"urn:x\">\n  <b/>\n</a>\n"},
        {"<a xml:lang='en'/>", "<a xml:lang=\"en\"/>", "<a xml:lang=\"en\"/>\n"},
        // White space in a namespace URI must survive a re-read.
        {"<a xmlns:p='u&#10;&#9;&#13;v'/>", "<a xmlns:p=\"u&#10;&#9;&#13;v\"/>", "<a xmlns:p=\"u&#10;&#9;&#13;v\"/>\n"},
        {"<a>\xC3\xA9\xE2\x82\xAC</a>", "<a>\xC3\xA9\xE2\x82\xAC</a>", "<a>\xC3\xA9\xE2\x82\xAC</a>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reparse_and_write(c.input), kDecl + c.plain) << c.input;
        EXPECT_EQ(reparse_and_write(c.input, true), kDecl + "\n" + c.formatted) << c.input;
    }
}

TEST(XmlParse, TreeShape)
{
    DomParserPtr parser;
    parser.parse_memory("<p:a xmlns:p='urn:x' xmlns='urn:d' p:k='1' k='2'>t1<![CDATA[c]]>t2<b/>t3</p:a>");
    Document* doc = parser->document;
    // The XML declaration and the root element.
    ASSERT_EQ(doc->children.size(), 2u);
    Element* a = doc->get_root_node();
    EXPECT_EQ(a->name, "p:a");
    // The root has no parent element; the document that holds it is not given as one.
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a->namespaces, (NamespaceMap{{"", "urn:d"}, {"p", "urn:x"}}));
    // Keys are names as written, prefix included, and namespace declarations are kept apart from
    // the attributes.
    EXPECT_EQ(a->attributes, (AttributeMap{{"k", "2"}, {"p:k", "1"}}));
    // In order: t1, the CDATA section, t2, element b and t3. The CDATA section is not merged with
    // the text around it.
    ASSERT_EQ(a->children.size(), 5u);
    // A CDATA node keeps its content in the name field.
    EXPECT_EQ(dynamic_cast<CdataNode*>(a->children[1])->name, "c");
    EXPECT_EQ(a->children[3]->name, "b");
    EXPECT_EQ(a->children[3]->parent, a);
    EXPECT_EQ(a->get_text(), "t1ct2t3");
    // The element being built is tracked only during a parse, so nothing is left open afterwards.
    EXPECT_EQ(parser->current, nullptr);
}

TEST(XmlParse, PrefixesFollowNamespaceScopes)
{
    // The same URI under another prefix in a closed scope must not rename
    // later elements, nor an undeclared default namespace leak.
    const std::string input =
        "<p:r xmlns:p='urn:u'><q:i xmlns:q='urn:u' q:k='1'/><p:j p:k='2'/>"
        "<d xmlns='urn:u' p:k='3'><e xmlns=''/></d></p:r>";
    // One URI is bound here to p, then q, then the default, so the URI alone cannot tell which
    // prefix to write. After q:i closes, p:j must still come out with p. In d the attribute needs
    // its p, as an attribute without a prefix is in no namespace, and e must keep its empty
    // declaration.
    EXPECT_EQ(reparse_and_write(input),
              kDecl + "<p:r xmlns:p=\"urn:u\"><q:i xmlns:q=\"urn:u\" q:k=\"1\"/><p:j p:k=\"2\"/>"
                      "<d xmlns=\"urn:u\" p:k=\"3\"><e xmlns=\"\"/></d></p:r>");
}

// A sub-element written alone, imported into another tree or copied over an
// element of it keeps the namespace of every name it uses: prefixed elements
// and attributes, xsi:nil, a default namespace and its undoing.
TEST(XmlParse, ElementsTakenOutOfTheirTreeKeepTheirNamespaces)
{
    const std::string input =
        "<r xmlns:a='urn:a' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns='urn:d'>"
        "<b a:k='1' xsi:nil='true'><a:c/><n xmlns=''/></b></r>";
    DomParserPtr parser;
    parser.parse_memory(input);
    const Element* b = static_cast<const Element*>(parser->document->get_root_node()->get_children("b").at(0));
    // The three bindings come from the root element r and are added to b because names in b rely
    // on them. a:c repeats nothing, since b now binds a, and n keeps the empty declaration that
    // undoes the default.
    const std::string alone =
        "<b xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" a:k=\"1\" "
        "xsi:nil=\"true\"><a:c/><n xmlns=\"\"/></b>";
    EXPECT_EQ(b->write_to_string(), alone);
    EXPECT_EQ(reparse_and_write(b->write_to_string()), kDecl + alone);

    Document doc;
    Element* host = doc.create_root_node("h");
    host->import_node(b);
    // Copying replaces the name "old" along with the content, so the host ends up with two
    // identical b elements.
    host->add_child("old")->copy_from(*b);
    const std::string placed = "<h>" + alone + alone + "</h>";
    EXPECT_EQ(host->write_to_string(), placed);
    EXPECT_EQ(reparse_and_write(host->write_to_string()), kDecl + placed);

    // Nothing is added where the place already binds the same way.
    Document same;
    // The new root already binds a to urn:a, so the imported a:c needs no declaration. The default
    // namespace of its old tree is not carried over either, as a:c does not use it.
    Element* in_scope = same.create_root_node("h", "urn:a", "a");
    in_scope->import_node(b->get_children("c").at(0));
    EXPECT_EQ(in_scope->write_to_string(), "<a:h xmlns:a=\"urn:a\"><a:c/></a:h>");
}

TEST(XmlParse, BlockBoundaries)
{
    // Names, character references, multi-byte characters and markup split
    // across the 1024-byte blocks, and inputs ending exactly on a block end.
    for (std::size_t pad = 1000; pad < 1040; ++pad) {
        const std::string body = "<r a='" + std::string(pad % 7, 'v') + "'>" + std::string(pad - 20, 'x') +
                                 "&#233;\xE2\x82\xAC<elementname><![CDATA[cd]]></elementname>" +
                                 std::string(1024 - pad % 1024, 'y') + "</r>";
        const std::string expected = "<r a=\"" + std::string(pad % 7, 'v') + "\">" + std::string(pad - 20, 'x') +
                                     "\xC3\xA9\xE2\x82\xAC<elementname><![CDATA[cd]]></elementname>" +
                                     std::string(1024 - pad % 1024, 'y') + "</r>";
        ASSERT_EQ(reparse_and_write(body), kDecl + expected) << pad;
    }
    // The two tags take 7 bytes, so a size of 1024 holds 1017 z and the input ends exactly with
    // the block.
    for (std::size_t size : {1024u, 2048u, 3072u}) {
        const std::string open = "<r>", close = "</r>";
        const std::string input = open + std::string(size - open.size() - close.size(), 'z') + close;
        ASSERT_EQ(input.size(), size);
        EXPECT_EQ(reparse_and_write(input), kDecl + input);
    }
}

TEST(XmlParse, MemoryAndStreamBuildTheSameTree)
{
    // Written text shows every node apart: a CDATA section Expat splits at a
    // block end is written as two sections.
    struct Result {
        bool ok;
        std::string text;
        std::string error;
    };
    // On failure the partial document is written out too, so the two ways of feeding must agree on
    // how much of the tree was built and not just on the error. A parser without a document gives
    // an empty text.
    auto parse = [](const std::string& input, bool from_memory) {
        DomParser parser;
        std::istringstream in(input);
        const bool ok = from_memory ? parser.parse_buffer(input.data(), input.size()) : parser.parse_stream(in);
        return Result{ok, parser.document ? parser.document->write_to_string() : "", parser.error};
    };
    // Adds a byte-order mark and a zero byte after each character, which is right for ASCII only.
    // Every offset doubles, so a block end falls elsewhere in the text than it does in the
    // single-byte form.
    auto utf16le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    const std::string x(1500, 'x');
    // The section content starts at byte 3 + 1000 + 9 = 1012, which leaves 12 y before the block
    // end at 1024 and 88 after it.
    const std::string cdata_across_blocks = "<r>" + std::string(1000, 'x') + "<![CDATA[" + std::string(100, 'y') + "]]></r>";
    std::string large = "<r>";
    // Grows to at least 196608 bytes, so that a memory parse needs several of its larger blocks
    // too.
    for (int i = 0; large.size() < 3 * 65536; ++i)
        large += "<e k='" + std::to_string(i) + "'>caf\xC3\xA9 &amp; \xE2\x82\xAC</e>\n<!-- c --><?p d?>";
    large += "</r>";
    const struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"text, markup and CRLF across blocks",
         "<?xml version='1.0'?>\r\n<r a='1'>" + x + "\r\n<b k='v'>t&amp;" + x + "</b><!--c-->" + x + "\r\n</r>\r\n"},
        {"CDATA section across a block end", cdata_across_blocks},
        {"UTF-16 CDATA section across a block end", utf16le(cdata_across_blocks)},
        {"UTF-16 without a byte-order mark", utf16le(cdata_across_blocks).substr(2)},
        {"CDATA section after an internal subset",
         "<!DOCTYPE r [<!ENTITY e '[v]'>]>" + cdata_across_blocks.substr(0, 1000) + "&e;[" +
             cdata_across_blocks.substr(1000)},
        {"error in a later block", "<r>\n" + x + "\n" + x + "<b></r>"},
        {"unclosed at the end", "<r><b>" + x + x},
        {"NUL byte", "<r>" + x + std::string(1, '\0') + "</r>"},
        {"text, markup and multi-byte characters across the large blocks of a memory parse", large},
        {"error in a later large block", large + "<b></r>"},
    };
    for (const Case& c : cases) {
        const Result memory = parse(c.input, true);
        const Result stream = parse(c.input, false);
        EXPECT_EQ(memory.ok, stream.ok) << c.what;
        EXPECT_EQ(memory.error, stream.error) << c.what;
        EXPECT_EQ(memory.text, stream.text) << c.what;
    }
    // Junk after the root whose bad byte falls on either side of a block end:
    // which error Expat finds first depends on how it was fed.
    for (std::size_t n = 1000; n < 1040; ++n) {
        const std::string input = "<?xml version='1.0' encoding='windows-1251'?>\n<t/>." + std::string(n - 50, '\xB8') +
                                  "\x98" + std::string(20, 'G');
        const Result memory = parse(input, true);
        const Result stream = parse(input, false);
        EXPECT_FALSE(memory.ok) << n;
        EXPECT_EQ(memory.error, stream.error) << n;
    }
    // Confirms that the section really is split at the block end, without which the comparison
    // above would show little.
    EXPECT_NE(parse(cdata_across_blocks, true).text.find("]]><![CDATA["), std::string::npos);
    EXPECT_EQ(parse("<r>\n" + x + "\n" + x + "<b></r>", true).error, "mismatched tag at line 3");
}

TEST(XmlParse, SingleByteCodePages)
{
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D";  // café € “q”
    const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
    // declared is the spelling put in the XML declaration, which the parser must recognise;
    // iconv_name is the name used to produce the bytes.
    struct Case {
        const char* declared;
        const char* iconv_name;
        std::string utf8;
    };
    const Case cases[] = {
        {"windows-1252", "WINDOWS-1252", text},
        {"CP-1252", "WINDOWS-1252", text},
        {"Windows-1251", "WINDOWS-1251", cyrillic},
        {"cp-1251", "WINDOWS-1251", cyrillic + " \xE2\x84\x96"},  // №
        {"latin1", "ISO-8859-1", "caf\xC3\xA9 \xC3\xBF"},
        {"ISO-Latin-1", "ISO-8859-1", "\xC2\xA0\xC3\x80"},
        {"ISO-8859-1", "ISO-8859-1", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // The text appears both as an attribute value and as content, so both are decoded from the
        // code page. The declaration is added unconverted, being plain ASCII, which these code
        // pages share.
        const std::string element = "<t v='" + c.utf8 + "'>" + c.utf8 + "</t>";
        const std::string input = "<?xml version='1.0' encoding='" + std::string(c.declared) + "'?>" +
                                  from_utf8(element, c.iconv_name);
        ASSERT_NE(input.find("<t"), std::string::npos);
        EXPECT_EQ(reparse_and_write(input), kDecl + "<t v=\"" + c.utf8 + "\">" + c.utf8 + "</t>") << c.declared;
    }
}

TEST(XmlParse, EncodingFailures)
{
    // Bytes the code page leaves undefined are invalid input.
    EXPECT_EQ(parse_error("<?xml version='1.0' encoding='windows-1252'?>\n<a>\x81</a>"),
              "not well-formed (invalid token) at line 2");
    EXPECT_EQ(parse_error("<?xml version='1.0' encoding='windows-1251'?><a>\x98</a>"),
              "not well-formed (invalid token) at line 1");
    EXPECT_EQ(parse_error("<?xml version='1.0' encoding='Shift_JIS'?><a/>"), "unknown encoding at line 1");
    // A single-byte code page is still refused when it is not one of the accepted ones.
    EXPECT_EQ(parse_error("<?xml version='1.0' encoding='ISO-8859-15'?><a/>"), "unknown encoding at line 1");
}

TEST(XmlParse, ErrorsKeepThePartialDocument)
{
    EXPECT_EQ(parse_error("<a>"), "no element found at line 1");
    EXPECT_EQ(parse_error(""), "no element found at line 1");
    EXPECT_EQ(parse_error("<a>\n<b>\n</a>"), "mismatched tag at line 3");
    EXPECT_EQ(parse_error("<a/><b/>"), "junk after document element at line 1");

    DomParserPtr parser;
    // The exception does not discard the tree. Elements still open at the error are kept, and the
    // writer closes them, so the unfinished c is written as an empty element.
    EXPECT_THROW(parser.parse_memory("<a><b>text</b><c>"), Exception);
    ASSERT_NE(parser->document, nullptr);
    EXPECT_EQ(parser->document->write_to_string(), kDecl + "<a><b>text</b><c/></a>");

    // The next parse starts afresh.
    parser.parse_memory("<n xmlns:p='urn:p'><p:x/></n>");
    // The error of the failed parse is gone, so an empty error can be read as success for the
    // latest parse.
    EXPECT_EQ(parser->error, "");
    EXPECT_EQ(parser->document->write_to_string(), kDecl + "<n xmlns:p=\"urn:p\"><p:x/></n>");
    // Namespace processing survives the reset: the declaration is no attribute.
    EXPECT_TRUE(parser->document->get_root_node()->attributes.empty());
    EXPECT_EQ(parser->document->get_root_node()->namespaces.at("p"), "urn:p");
}

TEST(XmlParse, NestingDepthIsBounded)
{
    auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "<d>";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</d>";
        return text;
    };
    DomParserPtr parser;
    // The limit itself is still accepted, with the root counted as level one; a single level more
    // is refused at the end of this test.
    parser.parse_memory(nested(DomParser::kMaxDepth));
    // Every level but the innermost is "<d>" and "</d>"; the innermost "<d/>".
    EXPECT_EQ(parser->document->write_to_string().size(), kDecl.size() + 7 * (DomParser::kMaxDepth - 1) + 4);
    EXPECT_EQ(parse_error(nested(DomParser::kMaxDepth + 1)), "elements nested deeper than 4096 levels at line 1");
}

// Fails by throwing at the first read. The exception must not leave parse_stream, which has to
// return false with a reading error.
class BadBuffer : public std::streambuf {
protected:
    int_type underflow() override { throw std::ios_base::failure("disk gone"); }
};

TEST(XmlParse, StreamsAndFiles)
{
    DomParser parser;
    BadBuffer bad;
    std::istream broken(&bad);
    EXPECT_FALSE(parser.parse_stream(broken));
    EXPECT_EQ(parser.error, "reading error at line 1");

    std::istringstream failed("<a/>");
    // The content is valid, but a stream that has already failed is a reading error and not an
    // empty document.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(parser.parse_stream(failed));
    EXPECT_EQ(parser.error, "reading error at line 1");

    TempDir dir;
    const std::string path = dir.FileString("in.xml");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is parsed.
    std::ofstream(path) << "<?xml version='1.0'?>\r\n<a>\r\n<b>x</b></a>\r\n";
    DomParserPtr ptr;
    ptr.parse_file(path);
    // CRLF inside the root becomes a single line feed, as XML line end handling requires. The line
    // ends before and after the root are not part of the tree and disappear.
    EXPECT_EQ(ptr->document->write_to_string(), kDecl + "<a>\n<b>x</b></a>");

    const std::string missing = dir.FileString("missing.xml");
    try {
        ptr.parse_file(missing);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "can't open " + missing);
        EXPECT_EQ(ptr->error, e.what());
    }
    EXPECT_NE(ptr->document, nullptr);  // untouched by the failed open

    // A pointer that holds no parser. Both parse calls must throw instead of dereferencing it;
    // path exists and the memory text is valid, so neither input is the cause.
    DomParserPtr empty(nullptr);
    for (bool file : {true, false}) {
        try {
            file ? empty.parse_file(path) : empty.parse_memory("<a/>");
            FAIL();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "DomParser not initialized");
        }
    }
}

TEST(XmlParse, ParserLifecycle)
{
    DomParserPtr parser;
    EXPECT_EQ(parser->document, nullptr);
    parser.parse_memory("<a x='1'><b/></a>");

    // Copying the pointer copies the parser and its whole document. The two trees start out equal,
    // and a change to one does not reach the other.
    DomParserPtr copy(parser);
    ASSERT_NE(copy->document, parser->document);
    EXPECT_TRUE(copy->document->equals(*parser->document));
    copy->document->get_root_node()->add_child("c");
    EXPECT_FALSE(copy->document->equals(*parser->document));

    DomParserPtr assigned;
    assigned = parser;
    EXPECT_TRUE(assigned->document->equals(*parser->document));
    DomParserPtr moved(std::move(assigned));
    // Moving hands the parser over and leaves the source empty, unlike the copies above.
    EXPECT_FALSE(assigned);
    EXPECT_TRUE(moved);

    // Replaces the parsed tree with a new document that holds just the declaration. Pointers into
    // the old tree should not be used after this.
    Document* fresh = parser->create_document();
    EXPECT_EQ(parser->document, fresh);
    EXPECT_EQ(fresh->write_to_string(), kDecl);
    parser->clear();
    EXPECT_EQ(parser->document, nullptr);
    EXPECT_EQ(parser->error, "");
    // A cleared parser is still usable; the next parse creates its document again.
    parser.parse_memory("<z/>");
    EXPECT_EQ(parser->document->write_to_string(), kDecl + "<z/>");
}

TEST(XmlEncoding, AcceptedSpellings)
{
    // Letter case does not matter, but the rest of the spelling must match an accepted name. A
    // missing hyphen in CP1252, an extra one in latin-1 or a trailing space in the list below is
    // enough to be refused.
    for (const char* name : {"LATIN1", "iso8859-1", "ISO-LATIN1", "iso-latin-1"})
        EXPECT_EQ(single_byte_encoding(name), "ISO-8859-1") << name;
    for (const char* name : {"cp-1252", "WINDOWS-1252"})
        EXPECT_EQ(single_byte_encoding(name), "WINDOWS-1252") << name;
    for (const char* name : {"Cp-1251", "windows-1251"})
        EXPECT_EQ(single_byte_encoding(name), "WINDOWS-1251") << name;
    for (const char* name : {"CP1252", "latin-1", "KOI8-R", "", "WINDOWS-1252 "})
        EXPECT_FALSE(single_byte_encoding(name)) << name;

    // The handler fills the table that Expat uses to decode an encoding it does not know itself:
    // one code point for each byte value.
    XML_Encoding info{};
    ASSERT_EQ(unknown_encoding_handler(nullptr, "windows-1252", &info), XML_STATUS_OK);
    EXPECT_EQ(info.map[0x41], 0x41);
    EXPECT_EQ(info.map[0x80], 0x20AC);
    // In this table -1 marks a byte as invalid, which is what turns 0x81 into the invalid token
    // error in EncodingFailures.
    for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(info.map[undefined], -1) << undefined;
    // A converter is needed only for multi-byte sequences, and these encodings have none.
    EXPECT_EQ(info.convert, nullptr);
    // The same structure is filled again, so the entries checked below must replace those of the
    // previous encoding.
    ASSERT_EQ(unknown_encoding_handler(nullptr, "CP-1251", &info), XML_STATUS_OK);
    EXPECT_EQ(info.map[0x98], -1);
    EXPECT_EQ(info.map[0xC0], 0x0410);
    // With this status Expat stops the parse and reports an unknown encoding.
    EXPECT_EQ(unknown_encoding_handler(nullptr, "Shift_JIS", &info), XML_STATUS_ERROR);
}

}  // namespace
}  // namespace xmlpp

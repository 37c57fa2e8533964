/*
 * These tests drive the CXml wrapper around an xmlpp document and check that failures come back as
 * false, a null node object or an empty list, never as an exception. Each test owns its CXml,
 * fills it with LoadXml, Load or CreateDocument, and then works on nodes obtained from
 * GetRootNode. The text of a failed document-level call is read from GetLastError before the next
 * call replaces it. Results are mostly compared as the markup from GetXml, and a few checks reach
 * through the public `node` pointer into the xmlpp tree below.
 */
#include "toolbox/xmlpp/xmlwrapper.h"

#include "toolbox/xmlpp/xmlpp.h"

#include <gtest/gtest.h>
#include "testsupport/testsupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace MSXMLWrapper2 {
namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Joins the node names with commas, so nodes b and d give "b,d" and an empty list gives "".
std::string names(const CXmlNodeList& list)
{
    std::string joined;
    for (std::size_t i = 0; i < list.GetLength(); ++i)
        joined += (i ? "," : "") + list.GetItem(i)->GetNodeName();
    return joined;
}

// The order of the calls matters: the first group needs a CXml that holds no document yet, and
// each GetLastError check belongs to the call just before it.
TEST(XmlWrapper, ErrorsAreKeptNotThrown)
{
    qvn::testsupport::TempDir dir;
    CXml xml;
    EXPECT_FALSE(xml.Save(dir.FileString("out.xml").c_str(), true));
    EXPECT_EQ(xml.GetLastError(), "CXml::Save: empty filename");
    EXPECT_TRUE(xml.GetRootNode()->IsNull());
    EXPECT_TRUE(xml.CreateRootNode("r")->IsNull());
    EXPECT_FALSE(xml.AddProcessingInstruction("xml", "v"));
    EXPECT_TRUE(xml.SelectSingleNode("//a")->IsNull());
    EXPECT_EQ(xml.SelectNodes("//a")->GetLength(), 0u);

    // Null and "" must give the same error. The cast lets both entries deduce as const char*,
    // which a bare nullptr beside a string literal would not.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(xml.LoadXml(empty));
        EXPECT_EQ(xml.GetLastError(), "CXml::LoadXml: cant't load from empty buffer");
    }
    EXPECT_FALSE(xml.LoadXml("<a>"));
    EXPECT_EQ(xml.GetLastError(), "no element found at line 1");
    EXPECT_FALSE(xml.Load("/nonexistent/file.xml"));
    EXPECT_EQ(xml.GetLastError(), "can't open /nonexistent/file.xml");

    // A successful load empties the error text left by the failed Load above, and gives the Save
    // calls below a document to work on.
    ASSERT_TRUE(xml.LoadXml("<a/>"));
    EXPECT_EQ(xml.GetLastError(), "");
    EXPECT_FALSE(xml.Save("", false));
    EXPECT_EQ(xml.GetLastError(), "CXml::Save: empty filename");
    EXPECT_FALSE(xml.Save("/nonexistent/dir/out.xml", false));
    EXPECT_EQ(xml.GetLastError(), "Document::write_to_file: can't open file /nonexistent/dir/out.xml");
    // Two hyphens are legal in text, so this child can be written. It shows that the error checked
    // below comes from the comment alone.
    xml.GetRootNode()->AddChild("c")->SetText("a--b");
    // The comment goes straight into the xmlpp element, found as the parent of c. This gives a
    // tree that can be built but not written, which makes Save fail while serializing rather than
    // while opening the file.
    xml.GetRootNode()->GetChild("c")->node->parent->add_child_comment("--");
    EXPECT_FALSE(xml.Save(dir.FileString("never-written.xml").c_str(), false));
    EXPECT_EQ(xml.GetLastError(), "CommentNode::write: a comment cannot hold \"--\" or end with \"-\"");
    // The same unwritable tree makes GetXml return an empty string instead of throwing.
    EXPECT_TRUE(xml.GetRootNode()->GetXml().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a failed save leaves no file behind";

    // Clear resets both the error text and the document, so the root is a null node again.
    xml.Clear();
    EXPECT_EQ(xml.GetLastError(), "");
    EXPECT_TRUE(xml.GetRootNode()->IsNull());
}

// A round trip through a file. The numbers sit outside the next smaller type: 4000000000 exceeds
// the largest 32-bit int, 2147483647, but fits an unsigned one, and -1234567890123 needs 64 bits.
TEST(XmlWrapper, BuildSaveAndLoad)
{
    qvn::testsupport::TempDir dir;
    const std::string path = dir.FileString("doc.xml");

    CXml xml;
    ASSERT_TRUE(xml.CreateDocument());
    CXmlNodePtr root = xml.CreateRootNode("Settings");
    ASSERT_FALSE(root->IsNull());
    root->AddChild("Port")->SetIntValue(-9000);
    root->AddChild("Size")->SetUIntValue(4000000000u);
    root->AddChild("Big")->SetInt64Value(-1234567890123LL);
    root->AddChild("Name")->SetText("a&b");
    root->SetAttributeInt("v", 3);
    root->SetAttributeUInt("u", 4000000000u);
    // A null value still creates the attribute, with empty content. After loading, it therefore
    // reads as "" and not as the default "def".
    root->SetAttribute("s", nullptr);
    ASSERT_TRUE(xml.Save(path.c_str(), false));

    CXml loaded;
    ASSERT_TRUE(loaded.Load(path));
    CXmlNodePtr back = loaded.GetRootNode();
    EXPECT_EQ(back->GetChild("Port")->GetIntValue(0), -9000);
    EXPECT_EQ(back->GetChild("Size")->GetUIntValue(0), 4000000000u);
    EXPECT_EQ(back->GetChild("Big")->GetText(), "-1234567890123");
    EXPECT_EQ(back->GetChild("Name")->GetText(), "a&b");
    EXPECT_EQ(back->GetAttributeInt("v", 0), 3);
    EXPECT_EQ(back->GetAttribute("u"), "4000000000");
    EXPECT_EQ(back->GetAttribute("s", "def"), "");
    // Attributes come out sorted by name (s, u, v) although they were set as v, u, s, while
    // children keep the order in which they were added. The output has no declaration and no line
    // breaks.
    EXPECT_EQ(back->GetXml(), "<Settings s=\"\" u=\"4000000000\" v=\"3\"><Port>-9000</Port><Size>4000000000</Size>"
                              "<Big>-1234567890123</Big><Name>a&amp;b</Name></Settings>");

    // An instruction named "xml" supplies the XML declaration, so the saved file starts with the
    // text given here, including standalone.
    ASSERT_TRUE(xml.AddProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\""));
    // Saving formatted to the same path replaces the first file. The declaration and the root's
    // start tag then stand on lines of their own, which the two getline calls rely on.
    ASSERT_TRUE(xml.Save(path.c_str(), true));
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    EXPECT_EQ(second, "<Settings s=\"\" u=\"4000000000\" v=\"3\">");
}

// Number getters read a leading number and ignore what follows it, so "12abc" gives 12. Without a
// usable number they return the caller's default.
TEST(XmlWrapper, TypedGetters)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<r b='x' n='12abc' d='2.5e3' bad='q'><e/><c><!--k--></c><i>12abc</i><j>abc</j>"
                            "<k>  -4</k><t>TRUE</t><y>yes</y><one>1</one><tr>true</tr><f>0.25x</f><cd><![CDATA[7]]></cd>"
                            "<big>99999999999</big></r>"));
    CXmlNodePtr r = xml.GetRootNode();
    struct IntCase {
        const char* child;
        int expected;
    };
    // The default 7 is expected for an empty element, one holding just a comment, text without
    // digits, a value too large for int (99999999999) and a missing child. Leading blanks are
    // skipped, so "  -4" gives -4.
    for (const IntCase& c : {IntCase{"e", 7}, {"c", 7}, {"i", 12}, {"j", 7}, {"k", -4}, {"cd", 7}, {"big", 7}, {"none", 7}})
        EXPECT_EQ(r->GetChild(c.child)->GetIntValue(7), c.expected) << c.child;
    struct BoolCase {
        const char* child;
        bool def;
        bool expected;
    };
    // "1" and "true" are true, while "TRUE" and "yes" are false, so the comparison is case
    // sensitive. In these four cases the default is the opposite of the expected value, so
    // returning it by mistake would fail. The default applies to an element without text and to a
    // missing one.
    for (const BoolCase& c : {BoolCase{"t", true, false}, {"y", true, false}, {"one", false, true},
                              {"tr", false, true}, {"e", true, true}, {"e", false, false}, {"none", true, true}})
        EXPECT_EQ(r->GetChild(c.child)->GetBoolValue(c.def), c.expected) << c.child << c.def;
    EXPECT_DOUBLE_EQ(r->GetChild("f")->GetDoubleValue(1.0), 0.25);
    EXPECT_DOUBLE_EQ(r->GetChild("j")->GetDoubleValue(1.5), 1.5);
    EXPECT_EQ(r->GetChild("i")->GetUIntValue(3u), 12u);
    EXPECT_EQ(r->GetChild("e")->GetText("dflt"), "dflt");
    // A null default is accepted and counts as an empty string.
    EXPECT_EQ(r->GetChild("e")->GetText(nullptr), "");
    EXPECT_EQ(r->GetChild("e")->GetTextContent(), "");
    EXPECT_EQ(r->GetAttributeInt("n", 1), 12);
    EXPECT_EQ(r->GetAttributeInt("bad", 1), 1);
    EXPECT_EQ(r->GetAttributeInt("missing", 5), 5);
    EXPECT_DOUBLE_EQ(r->GetAttributeDouble("d", 0.0), 2500.0);
    EXPECT_DOUBLE_EQ(r->GetAttributeDouble("bad", -1.0), -1.0);
    EXPECT_EQ(r->GetAttribute("missing", "def"), "def");
    EXPECT_EQ(r->GetAttribute("missing", nullptr), "");
}

TEST(XmlWrapper, NodeNavigationAndEditing)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<a>t<b/><!--c--><d/></a>"));
    CXmlNodePtr a = xml.GetRootNode();
    // Child lists hold elements only: the text "t" and the comment are skipped.
    EXPECT_EQ(names(*a->GetChildNodes()), "b,d");
    EXPECT_TRUE(a->HasChildNodes());
    EXPECT_FALSE(a->GetChild("b")->HasChildNodes());
    // Identity is checked on the `node` pointers, which name the tree node whichever wrapper
    // object holds it.
    EXPECT_EQ(a->GetChild("d")->GetParentNode()->node, a->node);
    EXPECT_TRUE(a->GetParentNode()->IsNull());

    // With false, looking up a missing child leaves the tree as it was. With true, the child is
    // created once, and a second call finds that same node instead of adding another.
    EXPECT_TRUE(a->GetChild("Item", false)->IsNull());
    EXPECT_EQ(a->GetChildNodes()->GetLength(), 2u);
    CXmlNodePtr item = a->GetChild("Item", true);
    EXPECT_EQ(item->GetNodeName(), "Item");
    EXPECT_EQ(a->GetChild("Item", true)->node, item->node);

    a->InsertChildBefore(*a->GetChild("d"), "before_d");
    // A null reference node inserts nothing and gives a null result.
    EXPECT_TRUE(a->InsertChildBefore(CXmlNode(), "x")->IsNull());
    // Appending a node that is already in the tree moves it: b leaves its place after "t" and
    // becomes the last child. Appending a null node changes nothing.
    a->AppendChild(*a->GetChild("b"));
    a->AppendChild(CXmlNode());
    EXPECT_EQ(a->GetXml(), "<a>t<b/><!--c--><before_d/><d/><Item/><b/></a>");

    CXml other;
    ASSERT_TRUE(other.LoadXml("<c>x<!--only--></c>"));
    CXmlNodePtr c = other.GetRootNode();
    // SetText replaces existing text where it stands and keeps the comment. Without any text, as
    // in the second document, the new text goes behind the existing children.
    ASSERT_TRUE(c->SetText("y"));
    EXPECT_EQ(c->GetXml(), "<c>y<!--only--></c>");
    ASSERT_TRUE(other.LoadXml("<c><!--only--></c>"));
    c = other.GetRootNode();
    c->SetText("z");
    EXPECT_EQ(c->GetXml(), "<c><!--only-->z</c>");
    a->AppendChild(*c);  // from another document
    // Clearing the source document shows that the appended child does not depend on it: the text
    // "z" can still be read through a.
    other.Clear();
    EXPECT_EQ(a->GetChild("c")->GetTextContent(), "z");

    CXmlNodeList list;
    list.Add(a->node);
    EXPECT_EQ(list.GetItem(0)->node, a->node);
    // An index past the end gives a null node object, so a chained call on the result stays valid.
    EXPECT_TRUE(list.GetItem(1)->IsNull());
}

// Chained look-ups depend on this: getters return the default or an empty value, setters return
// false, and calls that would add or find a node return another null node. Even GetChild with
// creation requested has no element to add to.
TEST(XmlWrapper, NullNodesGiveEmptyResults)
{
    const CXmlNode null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.GetNodeName(), "");
    EXPECT_EQ(null.GetXml(), "");
    EXPECT_TRUE(null.GetChild("a", true)->IsNull());
    EXPECT_TRUE(null.AddChild("a")->IsNull());
    EXPECT_TRUE(null.GetParentNode()->IsNull());
    EXPECT_EQ(null.GetChildNodes()->GetLength(), 0u);
    EXPECT_FALSE(null.HasChildNodes());
    EXPECT_EQ(null.GetText("d"), "d");
    EXPECT_EQ(null.GetIntValue(3), 3);
    EXPECT_FALSE(null.SetText("x"));
    EXPECT_FALSE(null.SetIntValue(1));
    EXPECT_FALSE(null.SetAttribute("a", "b"));
    EXPECT_EQ(null.GetAttributeInt("a", 9), 9);
    EXPECT_TRUE(null.SelectSingleNode("a")->IsNull());
    EXPECT_EQ(null.SelectNodes("a")->GetLength(), 0u);
}

// A node's GetXml must be readable on its own, so declarations inherited from ancestors are added
// to its start tag: the default one and p come from r, q is its own. GetChild finds p:i by the
// local name "i".
TEST(XmlWrapper, GetXmlCarriesTheNamespacesInScope)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<r xmlns='urn:d' xmlns:p='urn:p'><p:i xmlns:q='urn:q' a='1'><q:x/></p:i></r>"));
    CXmlNodePtr inner = xml.GetRootNode()->GetChild("i");
    EXPECT_EQ(inner->GetXml(), "<p:i xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" a=\"1\"><q:x/></p:i>");
    // Writing the parent afterwards shows p:i with just its own declaration, so GetXml did not
    // change the tree.
    EXPECT_EQ(inner->node->parent->write_to_string(),
              "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:i xmlns:q=\"urn:q\" a=\"1\"><q:x/></p:i></r>");
}

TEST(XmlWrapper, SelectionNamespaceDeclarations)
{
    CXml xml;
    // Both quote styles are accepted, the default namespace is stored under the empty prefix, and
    // a repeated prefix takes its last value, so a ends as urn:w.
    xml.SetSelectionNamespaces("xmlns:a='urn:x' xmlns:b=\"urn:y\" xmlns='urn:z' xmlns:a='urn:w'");
    EXPECT_EQ(xml.selection_namespaces,
              (xmlpp::NamespaceMap{{"", "urn:z"}, {"a", "urn:w"}, {"b", "urn:y"}}));
    // Each call replaces the whole map, so text without one complete declaration leaves it empty
    // instead of keeping the earlier entries.
    for (const char* partial : {"xmlns:p", "xmlns:p='open", "xmlns", "nothing here"}) {
        xml.SetSelectionNamespaces(partial);
        EXPECT_TRUE(xml.selection_namespaces.empty()) << partial;
    }
    // Blanks around the equals sign are allowed, and a complete declaration is kept although an
    // unfinished one follows.
    xml.SetSelectionNamespaces("xmlns:p = \"urn:p\" xmlns:q");
    EXPECT_EQ(xml.selection_namespaces, (xmlpp::NamespaceMap{{"p", "urn:p"}}));
}

TEST(XmlWrapper, Selections)
{
    CXml xml;
    ASSERT_TRUE(xml.LoadXml("<r xmlns:v='urn:v'><Clip UmID='1'>t</Clip><Clip UmID='2'/><v:Status>ok</v:Status></r>"));
    EXPECT_EQ(xml.SelectSingleNode("//Clip[@UmID='2']")->GetAttribute("UmID"), "2");
    EXPECT_EQ(names(*xml.SelectNodes("//Clip")), "Clip,Clip");
    EXPECT_TRUE(xml.SelectSingleNode("//Missing")->IsNull());

    // The prefix x does not occur in the document. It finds v:Status because both prefixes stand
    // for urn:v.
    xml.SetSelectionNamespaces("xmlns:x='urn:v'");
    EXPECT_EQ(xml.SelectSingleNode("//x:Status")->GetText(), "ok");

    EXPECT_TRUE(xml.SelectSingleNode("a[")->IsNull());
    const std::string compile_error = xml.GetLastError();
    // rfind with position 0 is a starts-with test: the error names the document call that failed,
    // whatever the rest of the text says.
    EXPECT_EQ(compile_error.rfind("Document::find_first ", 0), 0u) << compile_error;
    EXPECT_EQ(xml.SelectNodes("count()")->GetLength(), 0u);
    EXPECT_EQ(xml.GetLastError().rfind("Document::find ", 0), 0u) << xml.GetLastError();

    // Node-level selections start at the node and record nothing.
    ASSERT_TRUE(xml.LoadXml("<a><b>x</b><b/></a>"));
    CXmlNodePtr a = xml.GetRootNode();
    EXPECT_EQ(a->SelectSingleNode("b")->node, a->node->get_children("b")[0]);
    EXPECT_EQ(a->SelectNodes("b")->GetLength(), 2u);
    // These two expressions fail to compile as well, yet the error text stays empty as LoadXml
    // left it, because only document-level selections record errors.
    EXPECT_TRUE(a->SelectSingleNode("a[")->IsNull());
    EXPECT_EQ(a->SelectNodes("count()")->GetLength(), 0u);
    EXPECT_EQ(xml.GetLastError(), "");
}

}  // namespace
}  // namespace MSXMLWrapper2

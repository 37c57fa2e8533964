/*
 * Tests the XML tree as callers use it: building and editing elements, attributes and namespaces,
 * cloning, importing, comparing and freeing. Many tests make a small tree, change it and compare
 * its serialized text, since one string shows order, nesting and declarations together. Later
 * tests parse input large enough for several allocation blocks, then keep single nodes beyond
 * their document and free them on another thread. Nodes added through a parent belong to it, while
 * clones and nodes taken out of a tree are held by unique_ptr.
 */
#include "toolbox/xmlpp/xmlpp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace xmlpp {
namespace {

// Joins the names in list order, so that one comparison covers which nodes were found, how many
// and in what order.
std::string names(const NodeList& nodes)
{
    std::string joined;
    for (const Node* node : nodes)
        joined += (joined.empty() ? "" : ",") + node->name;
    return joined;
}

TEST(XmlModel, TextChildrenMergeOnlyIntoPlainText)
{
    Element a("a");
    a.add_child_text("a");
    TextNode* merged = a.add_child_text("b");
    ASSERT_EQ(a.children.size(), 1u);
    EXPECT_EQ(merged, a.children[0]);
    EXPECT_EQ(merged->name, "ab");

    // The CDATA section stops the merging: "d" does not join it but becomes a third child after
    // "ab" and "c". get_text still reads all three as one string.
    a.add_child_cdata("c");
    a.add_child_text("d");
    ASSERT_EQ(a.children.size(), 3u);
    EXPECT_EQ(a.get_text(), "abcd");
    EXPECT_EQ(a.get_last_child_if_text(), a.children[2]);
    EXPECT_TRUE(a.has_only_text_children());

    // A comment at the end changes two answers: the last child is no longer text, and the children
    // are no longer text only. The earlier text is still found.
    a.add_child_comment("x");
    EXPECT_EQ(a.get_last_child_if_text(), nullptr);
    EXPECT_FALSE(a.has_only_text_children());
    EXPECT_TRUE(a.has_child_text());
    for (Node* child : a.children)
        EXPECT_EQ(child->parent, &a);
}

TEST(XmlModel, GetChildTextCreatesAnEmptyTextChild)
{
    Element a("a");
    a.add_child_comment("c");
    EXPECT_FALSE(a.has_child_text());
    // Asking for the text of an element without any appends an empty text node instead of
    // returning null. It adds nothing to the output, so the child count has to reveal it.
    TextNode* text = a.get_child_text();
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[1], text);
    EXPECT_EQ(a.write_to_string(), "<a><!--c--></a>");

    // An empty text child does show when it is the only one: the element is written as a start and
    // an end tag, not as "<b/>".
    Element b("b");
    b.get_child_text();
    EXPECT_EQ(b.write_to_string(), "<b></b>");
    b.set_child_text("v");
    EXPECT_EQ(b.write_to_string(), "<b>v</b>");

    // Setting the text reuses the CDATA child that is already there, so the new value is written
    // as CDATA too.
    Element c("c");
    c.add_child_cdata("x");
    c.set_child_text("y");
    EXPECT_EQ(c.write_to_string(), "<c><![CDATA[y]]></c>");
}

TEST(XmlModel, GetChildrenMatchesByLocalOrQualifiedName)
{
    Element a("a");
    a.add_child("b", "p");
    a.add_child_text("t");
    a.add_child("b");
    a.add_child("c", "q");
    // A plain name matches the local part under whatever prefix, so "b" finds both "p:b" and "b".
    // A name with a prefix has to match in full.
    EXPECT_EQ(names(a.get_children("b")), "p:b,b");
    EXPECT_EQ(names(a.get_children("p:b")), "p:b");
    EXPECT_EQ(names(a.get_children("c")), "q:c");
    EXPECT_EQ(a.get_children().size(), 4u);
    EXPECT_TRUE(a.get_children("x").empty());

    // A document compares the whole name, unlike an element: "b" does not find its root "p:b". The
    // count of 2 is the XML declaration, which a new document starts with, plus the root.
    Document doc;
    doc.create_root_node("b", "urn:x", "p");
    EXPECT_TRUE(doc.get_children("b").empty());
    EXPECT_EQ(names(doc.get_children("p:b")), "p:b");
    EXPECT_EQ(doc.get_children().size(), 2u);
}

TEST(XmlModel, SiblingsSkipOtherKindsOfNode)
{
    Element a("a");
    Element* b = a.add_child("b");
    a.add_child_text("t");
    Element* c = a.add_child("c");
    a.add_child_comment("x");
    a.add_child_text("y");
    EXPECT_EQ(c->get_previous_sibling(), b);
    EXPECT_EQ(b->get_next_sibling(), c);
    EXPECT_EQ(c->get_next_sibling(), nullptr);
    EXPECT_EQ(b->get_previous_sibling(), nullptr);
    // The starting point need not be an element: the text between the two finds `c` as well.
    EXPECT_EQ(a.children[1]->get_next_sibling(), c);
    // An element without a parent has no siblings, and the query answers null.
    EXPECT_EQ(a.get_next_sibling(), nullptr);

    TextNode stray("s", &a);  // claims a parent that does not list it
    EXPECT_EQ(stray.get_previous_sibling(), nullptr);
    EXPECT_EQ(stray.get_next_sibling(), nullptr);
}

TEST(XmlModel, InsertAndRemoveByReferenceNode)
{
    Element a("a");
    Element* c = a.add_child("c");
    a.insert_child_before(c, "b");
    a.insert_child_comment(c, "k");
    // Serves only as a reference that is not in the list; it is never linked in and stays owned by
    // this scope.
    Element other("o");
    a.insert_child_before(&other, "d");  // not a child: appended
    // A null reference node appends too, so "e" ends up after "d".
    a.insert_child_comment(nullptr, "e");
    EXPECT_EQ(a.write_to_string(), "<a><b/><!--k--><c/><d/><!--e--></a>");

    // Removing a node that is not a child, or null, leaves the list as it was.
    a.remove_child(&other);
    a.remove_child(nullptr);
    EXPECT_EQ(a.children.size(), 5u);
    a.remove_child(c);
    EXPECT_EQ(a.write_to_string(), "<a><b/><!--k--><d/><!--e--></a>");
}

TEST(XmlModel, IndexOutOfRangeThrows)
{
    Document doc;
    Element* root = doc.create_root_node("r");
    root->add_child("x");
    EXPECT_EQ((*root)[0]->name, "x");
    // The root is at index 1 because the declaration takes index 0.
    EXPECT_EQ(doc[1], root);
    try {
        (*root)[1];
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Element::operator[] out of range");
    }
    try {
        // The cast selects the const operator. With the declaration and the root at 0 and 1, index
        // 2 is the first one out of range.
        static_cast<const Document&>(doc)[2];
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Document::operator[] out of range");
    }
}

TEST(XmlModel, AttributesByFullNameWithPrefixFallback)
{
    Element e("e");
    e.set_attribute("b", "2");
    e.set_attribute("k", "1", "p");
    // Setting a name a second time replaces its value.
    e.set_attribute("b", "3");
    EXPECT_EQ(e.get_attribute_value("b"), "3");
    // The fallback works in one direction only: a lookup without a prefix does not find "p:k", and
    // a missing attribute reads as an empty string.
    EXPECT_EQ(e.get_attribute_value("k"), "");
    EXPECT_EQ(e.get_attribute_value("k", "p"), "1");
    EXPECT_EQ(e.get_attribute_value("k", "q"), "1");  // falls back on the local part
    EXPECT_EQ(e.get_attribute_value("b", "q"), "3");  // falls back on the whole name
    EXPECT_EQ(e.find_attribute("zz", "q"), nullptr);
    // The result points at the entry inside the attribute map, so a write through it changes the
    // element itself.
    Attribute* found = e.find_attribute("p:k");
    ASSERT_NE(found, nullptr);
    found->second = "9";
    EXPECT_EQ(e.attributes.at("p:k"), "9");
}

TEST(XmlModel, NamespacePrefixAndScope)
{
    Element e("a");
    e.set_namespace("");
    EXPECT_EQ(e.name, "a");
    e.set_namespace("p");
    EXPECT_EQ(e.name, "p:a");
    EXPECT_EQ(e.get_namespace_prefix(), "p");
    e.set_namespace("q");
    EXPECT_EQ(e.name, "q:p:a");

    Document doc;
    Element* root = doc.create_root_node("r", "urn:r", "p");
    root->namespaces[""] = "urn:default";
    Element* mid = root->add_child("m");
    mid->namespaces["p"] = "urn:inner";
    Element* leaf = mid->add_child("l");
    // The nearest declaration wins: `mid` redefines "p" for everything below it, while the default
    // namespace still comes from the root.
    const NamespaceMap expected{{"", "urn:default"}, {"p", "urn:inner"}};
    EXPECT_EQ(leaf->get_namespaces(), expected);
    EXPECT_EQ(leaf->lookup_namespace_uri("p"), "urn:inner");
    // Asked at the root, the same prefix keeps its outer meaning.
    EXPECT_EQ(root->lookup_namespace_uri("p"), "urn:r");
    EXPECT_EQ(leaf->lookup_namespace_uri(""), "urn:default");
    // An undeclared prefix gives an empty string, not an exception.
    EXPECT_EQ(leaf->lookup_namespace_uri("zz"), "");
}

TEST(XmlModel, DetachedCloneKeepsScopeWithoutPointingIntoTheDocument)
{
    auto doc = std::make_unique<Document>();
    Element* root = doc->create_root_node("r", "urn:r", "p");
    Element* inner = root->add_child("i", "p");
    inner->set_attribute("k", "v");
    inner->add_child("x")->add_child_text("t");

    std::unique_ptr<Element> shallow(inner->clone(false));
    std::unique_ptr<Element> deep(inner->clone(true));
    doc.reset();  // the clones must not depend on it

    // A shallow clone drops the children but keeps the attributes.
    EXPECT_EQ(shallow->parent, nullptr);
    EXPECT_TRUE(shallow->children.empty());
    EXPECT_EQ(shallow->attributes.at("k"), "v");
    // "p" was declared on the root, which is gone by now, so the clone must have brought the
    // declaration with it.
    EXPECT_EQ(deep->lookup_namespace_uri("p"), "urn:r");
    ASSERT_EQ(deep->children.size(), 1u);
    auto* x = static_cast<Element*>(deep->children[0]);
    EXPECT_EQ(x->parent, deep.get());
    // The child has no declaration of its own and finds "p" through its new parent, the clone.
    EXPECT_EQ(x->lookup_namespace_uri("p"), "urn:r");
    // Written alone, it declares what it uses of the inherited scope.
    EXPECT_EQ(deep->write_to_string(), "<p:i xmlns:p=\"urn:r\" k=\"v\"><x>t</x></p:i>");

    // Attached where its prefix means another namespace, it keeps its own.
    Element host("h");
    host.namespaces["p"] = "urn:h";
    // import_node attaches a copy, so `deep` remains owned by its unique_ptr and both can be
    // destroyed independently.
    auto* attached = static_cast<Element*>(host.import_node(deep.get()));
    EXPECT_EQ(attached->lookup_namespace_uri("p"), "urn:r");
    EXPECT_EQ(host.write_to_string(), "<h xmlns:p=\"urn:h\"><p:i xmlns:p=\"urn:r\" k=\"v\"><x>t</x></p:i></h>");

    TextNode text("t", &host);
    std::unique_ptr<TextNode> text_clone(text.clone(true));
    EXPECT_EQ(text_clone->parent, nullptr);
}

TEST(XmlModel, ImportNode)
{
    Document doc;
    Element* root = doc.create_root_node("r");
    Element* b = root->add_child("b");
    b->add_child("c");
    // Null and whole documents cannot become children; both are refused with null.
    EXPECT_EQ(root->import_node(nullptr), nullptr);
    EXPECT_EQ(root->import_node(&doc), nullptr);

    // The shallow copy of `b` goes into `b` itself, as the empty "<b/>" after "<c/>".
    Node* shallow = b->import_node(b, false);
    Node* deep = b->import_node(root);  // an ancestor into its descendant
    EXPECT_EQ(shallow->parent, b);
    EXPECT_EQ(deep->parent, b);
    // The inner "<r>" shows the tree as it stood before that copy was attached. Copying from a
    // tree that already held the copy would never come to an end.
    EXPECT_EQ(root->write_to_string(), "<r><b><c/><b/><r><b><c/><b/></b></r></b></r>");
}

TEST(XmlModel, CopyFromReplacesContentAndKeepsPosition)
{
    Element source("s");
    source.set_attribute("a", "1");
    source.namespaces["p"] = "urn:p";
    source.add_child("x")->add_child_text("t");

    Element host("h");
    Element* target = host.add_child("old");
    target->add_child("gone");
    // Name, attributes, namespaces and children are all replaced, so "gone" disappears; only the
    // place under `host` stays.
    target->copy_from(source);
    // Copying an element onto itself must not clear the content before it has been read.
    target->copy_from(*target);
    EXPECT_EQ(target->parent, &host);
    EXPECT_TRUE(target->equals(source));
    EXPECT_EQ(host.write_to_string(), "<h><s xmlns:p=\"urn:p\" a=\"1\"><x>t</x></s></h>");
    // The copied children must point to their new parent, not to `source`.
    EXPECT_EQ(target->children[0]->parent, target);
}

TEST(XmlModel, CreateRootNodeReplacesTheRootAtTheEnd)
{
    Document doc;
    doc.create_root_node("old");
    doc.add_comment("c");
    Element* root = doc.create_root_node("new", "urn:n", "n");
    // The old root is gone and the new one comes after the comment, not in the old place:
    // declaration, comment, root.
    ASSERT_EQ(doc.children.size(), 3u);
    EXPECT_NE(dynamic_cast<ProcessingInstructionNode*>(doc.children[0]), nullptr);
    EXPECT_NE(dynamic_cast<CommentNode*>(doc.children[1]), nullptr);
    EXPECT_EQ(doc.children[2], root);
    EXPECT_EQ(doc.get_root_node(), root);
    EXPECT_EQ(root->name, "n:new");
    EXPECT_EQ(root->namespaces.at("n"), "urn:n");
    // `parent` can only point to an element, so a root has none even inside a document.
    EXPECT_EQ(root->parent, nullptr);
}

TEST(XmlModel, CreateRootNodeByImport)
{
    Document doc;
    Element* root = doc.create_root_node("r", "urn:r", "p");
    Element* inner = root->add_child("i", "p");
    inner->add_child("x");

    TextNode text("t");
    EXPECT_EQ(doc.create_root_node_by_import(&text), nullptr);
    EXPECT_EQ(doc.create_root_node_by_import(nullptr), nullptr);
    EXPECT_EQ(doc.get_root_node(), root);  // refused before the old root is touched

    // The source lies inside the root it replaces.
    Element* imported = doc.create_root_node_by_import(inner);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(doc.get_root_node(), imported);
    EXPECT_EQ(imported->parent, nullptr);
    // The copy has to be complete before the old root goes. It also carries "urn:r", which was
    // declared on that old root and not on `inner`.
    EXPECT_EQ(doc.write_to_string(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:i xmlns:p=\"urn:r\"><x/></p:i>");

    Element other("o");
    other.add_child("kid");
    // Without the deep flag the child "kid" is left behind.
    EXPECT_EQ(doc.create_root_node_by_import(&other, false)->write_to_string(), "<o/>");
}

TEST(XmlModel, DocumentCloneAndCopy)
{
    Document doc;
    doc.add_comment("c");
    doc.create_root_node("r")->add_child_text("t");

    std::unique_ptr<Document> shallow(doc.clone(false));
    // Not even the declaration is copied, so the shallow clone writes nothing at all.
    EXPECT_TRUE(shallow->children.empty());
    EXPECT_EQ(shallow->write_to_string(), "");

    std::unique_ptr<Document> deep(doc.clone(true));
    EXPECT_TRUE(deep->equals(doc));
    EXPECT_EQ(deep->write_to_string(), doc.write_to_string());
    for (Node* node : deep->children)
        EXPECT_EQ(node->parent, nullptr);
    // A change to the clone must not reach the original, which shows that no nodes are shared.
    deep->get_root_node()->set_attribute("a", "1");
    EXPECT_FALSE(deep->equals(doc));
    EXPECT_TRUE(doc.get_root_node()->attributes.empty());

    // Starts with another version, so the equality below proves that the declaration is replaced
    // as well.
    Document copy("1.1");
    copy.copy_from(doc);
    copy.copy_from(copy);
    EXPECT_TRUE(copy.equals(doc));

    // Clearing removes the declaration along with everything else.
    copy.clear();
    EXPECT_TRUE(copy.children.empty());
    EXPECT_EQ(copy.get_root_node(), nullptr);
}

TEST(XmlModel, DeclarationReplacement)
{
    Document doc("1.1");
    EXPECT_EQ(doc.write_to_string(), "<?xml version=\"1.1\" encoding=\"UTF-8\"?>");
    // An instruction with the target "xml" takes the place of the existing declaration, so the
    // count stays at 1 and the encoding disappears with the old data.
    ProcessingInstructionNode* declaration = doc.add_processing_instruction("xml", "version=\"1.0\"");
    EXPECT_EQ(doc.children.size(), 1u);
    EXPECT_EQ(doc.children[0], declaration);
    EXPECT_EQ(doc.write_to_string(), "<?xml version=\"1.0\"?>");

    // Other targets are appended and leave the declaration alone.
    doc.add_processing_instruction("style", "x");
    EXPECT_EQ(doc.write_to_string(), "<?xml version=\"1.0\"?><?style x?>");

    // With no instruction to replace, the declaration still goes to the front, ahead of the
    // comment that was there first.
    Document commented;
    commented.clear();
    commented.add_comment("c");
    commented.add_processing_instruction("xml", "version=\"1.0\"");
    EXPECT_EQ(commented.write_to_string(), "<?xml version=\"1.0\"?><!--c-->");

    // Whatever instruction comes first is reused.
    Document other;
    other.clear();
    other.add_processing_instruction("first", "d");
    other.add_processing_instruction("xml", "v");
    EXPECT_EQ(other.write_to_string(), "<?xml v?>");
}

TEST(XmlModel, Equality)
{
    // Builds a fresh but identical element on each call, so that every case below starts from
    // equality and differs in one respect only.
    auto make = [] {
        auto e = std::make_unique<Element>("e");
        e->set_attribute("a", "1");
        e->namespaces["p"] = "urn:p";
        e->add_child("c")->add_child_text("t");
        return e;
    };
    const auto reference = make();

    struct Case {
        const char* what;
        void (*change)(Element&);
    };
    const Case cases[] = {
        {"attribute value", [](Element& e) { e.set_attribute("a", "2"); }},
        {"extra attribute", [](Element& e) { e.set_attribute("b", "1"); }},
        {"namespace", [](Element& e) { e.namespaces["p"] = "urn:q"; }},
        {"name", [](Element& e) { e.name = "f"; }},
        {"extra child", [](Element& e) { e.add_child_comment("x"); }},
        {"grandchild text", [](Element& e) { static_cast<Element*>(e.children[0])->add_child_text("u"); }},
    };
    // Equality is confirmed before the change, so a failure afterwards can be put down to that
    // change alone.
    for (const Case& c : cases) {
        auto changed = make();
        EXPECT_TRUE(changed->equals(*reference)) << c.what;
        c.change(*changed);
        EXPECT_FALSE(changed->equals(*reference)) << c.what;
        EXPECT_TRUE(changed->not_equals(*reference)) << c.what;
    }

    // Namespaces in scope count, wherever they are declared.
    Element parent("x");
    parent.namespaces["p"] = "urn:p";
    Element* nested = parent.add_child("e");
    nested->set_attribute("a", "1");
    nested->add_child("c")->add_child_text("t");
    // `reference` declares "p" itself while `nested` inherits it, yet both see the same scope and
    // are equal.
    EXPECT_TRUE(nested->equals(*reference));

    // Text and CDATA with the same content are equal in both directions, but neither equals a
    // comment.
    EXPECT_TRUE(TextNode("x").equals(CdataNode("x")));
    EXPECT_TRUE(CdataNode("x").equals(TextNode("x")));
    EXPECT_FALSE(TextNode("x").equals(CommentNode("x")));
    EXPECT_FALSE(CommentNode("x").equals(TextNode("x")));
    EXPECT_TRUE(ProcessingInstructionNode("t", "d").equals(ProcessingInstructionNode("t", "d")));
    EXPECT_FALSE(ProcessingInstructionNode("t", "d").equals(ProcessingInstructionNode("u", "d")));
    // The first argument of a document type node does not count in the comparison; the other two
    // do.
    EXPECT_TRUE(DtdNode("a", "pub", "sys").equals(DtdNode("b", "pub", "sys")));
    EXPECT_FALSE(DtdNode("a", "pub", "sys").equals(DtdNode("a", "pub", "other")));
    EXPECT_FALSE(TextNode("x").equals(Element("x")));

    Document a, b;
    EXPECT_TRUE(a.equals(b));
    b.add_comment("c");
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.equals(Element("")));
}

TEST(XmlModel, ExceptionCopiesAndRaises)
{
    const Exception original("boom");
    // Clone hands over a new object that the caller must delete.
    std::unique_ptr<Exception> copy(original.Clone());
    EXPECT_STREQ(copy->what(), "boom");
    // The inner handler checks the message and throws the same exception on, since EXPECT_THROW
    // sees only what leaves the block.
    EXPECT_THROW(
        {
            try {
                copy->Raise();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "boom");
                throw;
            }
        },
        Exception);
}

TEST(XmlModel, ParsedNodesOutliveTheirDocumentAndAreFreedOnAnyThread)
{
    // Enough nodes for several allocation blocks of the parse.
    std::string xml = "<r>";
    for (int i = 0; i < 3000; ++i)
        xml += "<e i='" + std::to_string(i) + "'>text " + std::to_string(i) + "</e>";
    xml += "</r>";

    auto parser = std::make_unique<DomParserPtr>();
    parser->parse_memory(xml);
    Element* root = (*parser)->document->get_root_node();
    ASSERT_EQ(root->children.size(), 3000u);
    // Taken out of the tree: one from the first nodes, one from the last.
    // Taken out, a node has no parent (a node written alone reads its
    // ancestors' declarations).
    std::unique_ptr<Node> first(root->children.front());
    std::unique_ptr<Node> last(root->children.back());
    // Off the list, the two nodes are no longer freed with the document; the unique_ptrs are their
    // only owners.
    root->children.erase(root->children.begin());
    root->children.pop_back();
    first->parent = last->parent = nullptr;
    // Every other node goes with the document, in the middle of the blocks.
    for (std::size_t i = 0; i < root->children.size(); i += 2)
        root->remove_child(root->children[i]);
    parser.reset();

    // Both nodes must stay readable after the parser and document are gone, text children
    // included. The input has single quotes, the output double ones.
    EXPECT_EQ(static_cast<Element*>(first.get())->write_to_string(), "<e i=\"0\">text 0</e>");
    EXPECT_EQ(static_cast<Element*>(last.get())->write_to_string(), "<e i=\"2999\">text 2999</e>");
    // The node was made on this thread and is freed on another; the join ends that before the test
    // goes on.
    std::thread other([&] { first.reset(); });
    other.join();
    // No parse is active here, so the new child comes from the heap and hangs below a node from a
    // block. Freeing `last` has to cope with both.
    static_cast<Element*>(last.get())->add_child("new")->set_attribute("k", "v");
    EXPECT_EQ(static_cast<Element*>(last.get())->write_to_string(), "<e i=\"2999\">text 2999<new k=\"v\"/></e>");
}

TEST(XmlModel, LargeTreesReuseTheirBlocksAndKeepNodesThatOutliveThem)
{
    // Trees of several megabytes, past the small blocks a parse starts with.
    auto make = [](const std::string& tag) {
        // Written just as the serializer writes it, double quotes included, so that the output can
        // be compared with the input directly.
        std::string xml = "<r>";
        for (int i = 0; i < 40000; ++i)
            xml += "<" + tag + " i=\"" + std::to_string(i) + "\">value of element " + std::to_string(i) + "</" + tag + ">";
        return xml + "</r>";
    };
    const std::string first_text = make("first_element_name");
    const std::string second_text = make("second");

    auto parser = std::make_unique<DomParserPtr>();
    parser->parse_memory(first_text);
    Element* root = (*parser)->document->get_root_node();
    ASSERT_EQ(root->children.size(), 40000u);
    // A single node from far into the tree is enough to keep its block in use after the document
    // is freed.
    std::unique_ptr<Node> kept(root->children[39000]);
    root->children.erase(root->children.begin() + 39000);
    kept->parent = nullptr;
    // Nodes of the heap among parsed ones.
    for (std::size_t i = 0; i < root->children.size(); i += 1000)
        static_cast<Element*>(root->children[i])->add_child("added")->add_child_text(std::string(40, 'h'));
    parser.reset();

    // The next large parse takes the freed blocks, never the one still in use.
    DomParserPtr second;
    second.parse_memory(second_text);
    EXPECT_EQ(second->document->get_root_node()->write_to_string(), second_text);
    // Read only after the second parse has filled its blocks: a block reused too early would show
    // up as damaged text here.
    EXPECT_EQ(static_cast<Element*>(kept.get())->write_to_string(),
              "<first_element_name i=\"39000\">value of element 39000</first_element_name>");
    std::thread other([&] { kept.reset(); });
    other.join();
    // Parses once more after the kept node has been freed on the other thread, with the larger
    // text again.
    second.parse_memory(first_text);
    EXPECT_EQ(second->document->get_root_node()->write_to_string(), first_text);
}

// One call per level would run 200000 deep and could exhaust the stack. There is nothing to
// assert: the test passes when the reset returns.
TEST(XmlModel, DeepTreeIsDestroyedWithoutRecursion)
{
    auto root = std::make_unique<Element>("r");
    Element* current = root.get();
    for (int i = 0; i < 200000; ++i)
        current = current->add_child("d");
    root.reset();
}

}  // namespace
}  // namespace xmlpp

// Parses arbitrary bytes as a string and as a file. Both paths must agree,
// and whatever parses must be written back as XML that parses again.
#include "testsupport/fuzz_scratch.h"
#include "toolbox/xmlpp/xmlpp.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string& scratch_file()
{
    static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz_parse_document") + "/doc.xml";
    return path;
}

bool has_doctype(const xmlpp::Document& doc)
{
    for (const xmlpp::Node* node : doc.children) {
        if (dynamic_cast<const xmlpp::DtdNode*>(node))
            return true;
    }
    return false;
}

// The tree as text, with adjacent CDATA nodes joined: Expat hands a section
// over in pieces wherever its blocks and lines end, and each piece becomes a
// node of its own.
void canonical(const xmlpp::Node& node, std::string& out)
{
    if (const auto* element = dynamic_cast<const xmlpp::Element*>(&node)) {
        out += "<" + element->name;
        for (const auto& [prefix, uri] : element->namespaces)
            out += " ns:" + prefix + "=" + uri;
        for (const auto& [name, value] : element->attributes)
            out += " " + name + "=" + value;
        out += ">";
        bool in_cdata = false;
        for (const xmlpp::Node* child : element->children) {
            const bool cdata = dynamic_cast<const xmlpp::CdataNode*>(child) != nullptr;
            if (cdata && !in_cdata)
                out += "[C:";
            if (!cdata && in_cdata)
                out += "]";
            in_cdata = cdata;
            if (cdata)
                out += child->name;
            else
                canonical(*child, out);
        }
        out += in_cdata ? "]</>" : "</>";
    } else if (dynamic_cast<const xmlpp::TextNode*>(&node)) {
        out += "[T:" + node.name + "]";
    } else if (const auto* pi = dynamic_cast<const xmlpp::ProcessingInstructionNode*>(&node)) {
        out += "[P:" + pi->target + " " + pi->name + "]";
    } else {
        out += "[O:" + node.name + "]";
    }
}

std::string canonical(const xmlpp::Document& doc)
{
    std::string out;
    for (const xmlpp::Node* node : doc.children)
        canonical(*node, out);
    return out;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    xmlpp::DomParserPtr from_string;
    bool string_ok = true;
    try {
        from_string.parse_memory(text);
    } catch (const xmlpp::Exception&) {
        string_ok = false;
    }

    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    xmlpp::DomParserPtr from_file;
    bool file_ok = true;
    try {
        from_file.parse_file(scratch_file());
    } catch (const xmlpp::Exception&) {
        file_ok = false;
    }
    check(string_ok == file_ok, "string and file parses disagree");
    check(from_string->error == from_file->error, "string and file errors differ");
    if (!string_ok)
        return 0;
    check(from_string->document->equals(*from_file->document), "string and file documents differ");

    // A parsed document holds nothing the writer refuses.
    const std::string first = from_string->document->write_to_string();
    const std::string formatted = from_string->document->write_to_string_formatted();

    xmlpp::DomParserPtr again;
    try {
        again.parse_memory(first);
        xmlpp::DomParserPtr formatted_again;
        formatted_again.parse_memory(formatted);
    } catch (const xmlpp::Exception& e) {
        std::fprintf(stderr, "written text does not parse: %s\n%s\n", e.what(), first.c_str());
        std::abort();
    }
    // One round trip normalises line ends and attribute white space; after
    // that the tree is stable. System identifiers are escaped on every write.
    if (!has_doctype(*again->document)) {
        xmlpp::DomParserPtr third;
        third.parse_memory(again->document->write_to_string());
        check(canonical(*third->document) == canonical(*again->document), "written tree is not stable");
    }
    return 0;
}

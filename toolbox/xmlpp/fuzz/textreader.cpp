// Reads arbitrary bytes node by node. Reading either ends or throws
// xmlpp::Exception; once it ended or failed it stays so; and the XML copied
// out of the root element reads back as the same nodes.
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/textreader.h"

#include <algorithm>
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

// Line ends are normalised when the copy is read again.
std::string normalised(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string describe(const xmlpp::TextReader& r) {
    std::string out = std::to_string(r.get_node_type());
    out += r.is_empty_element() ? "/" : "";
    if (r.get_node_type() == xmlpp::TextReader::kElement)
        out += "@" + std::to_string(r.get_attribute_count());
    out += "(" + r.get_name() + ")(" + normalised(r.get_value()) + ")\n";
    return out;
}

// The nodes of the root element's subtree; false when reading throws.
bool root_nodes(const std::string& text, std::string& nodes) {
    try {
        xmlpp::TextReader r(text, text.size());
        int depth = -1;
        while (depth != 0 && r.read()) {
            const int type = r.get_node_type();
            if (depth < 0 && type != xmlpp::TextReader::kElement)
                continue;
            depth = std::max(depth, 0);
            nodes += describe(r);
            if (type == xmlpp::TextReader::kElement && !r.is_empty_element())
                ++depth;
            else if (type == xmlpp::TextReader::kEndElement)
                --depth;
        }
        return true;
    } catch (const xmlpp::Exception&) {
        return false;
    }
}

// The root element as read_outer_xml copies it; empty without a root.
std::string root_copy(const std::string& text) {
    xmlpp::TextReader r(text, text.size());
    while (r.read()) {
        if (r.get_node_type() == xmlpp::TextReader::kElement) {
            const bool empty = r.is_empty_element();
            std::string outer = r.read_outer_xml();
            check(empty || r.get_node_type() == xmlpp::TextReader::kEndElement, "copy does not end on the end tag");
            return outer;
        }
    }
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The whole stream, and the state after its end or failure.
    bool failed = false;
    {
        xmlpp::TextReader r(text, text.size());
        try {
            while (r.read())
                describe(r);
            check(!r.read(), "read after the end returned true");
        } catch (const xmlpp::Exception&) {
            failed = true;
            bool again = false;
            try {
                r.read();
            } catch (const xmlpp::Exception&) {
                again = true;
            }
            check(again, "read after a failure did not throw");
        }
    }
    if (failed)
        return 0;

    const std::string outer = root_copy(text);
    if (outer.empty())
        return 0;
    std::string expected;
    check(root_nodes(text, expected), "reading the root failed the second time");
    std::string copied;
    if (!root_nodes(outer, copied)) {
        std::fprintf(stderr, "copied XML does not read:\n%s\n", outer.c_str());
        std::abort();
    }
    if (copied != expected) {
        std::fprintf(stderr, "copied XML reads differently:\n%s\n--- expected\n%s--- got\n%s", outer.c_str(),
                     expected.c_str(), copied.c_str());
        std::abort();
    }
    return 0;
}

// A text in memory from 64 KiB on is parsed whole; a file is read in blocks.
// Arbitrary bytes, made large (first byte: a long comment after them, the
// bytes repeated, or a long text after their first '>'), read both ways give
// the same nodes and the same error.
#include "toolbox/xmlpp/exception.h"
#include "testsupport/fuzz_scratch.h"
#include "toolbox/xmlpp/textreader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kLarge = 64 * 1024 + 16;

// Appended piece by piece: a node's value may be the whole large text, and
// each temporary of a chain of + would copy it again.
void trace_of(xmlpp::TextReader& r, std::string& out) {
    out.clear();
    try {
        while (r.read()) {
            out += std::to_string(r.get_node_type());
            if (r.is_empty_element())
                out += '/';
            out += " d";
            out += std::to_string(r.get_depth());
            const int attributes = r.get_attribute_count();
            out += " n";
            out += std::to_string(attributes);
            out += " (";
            out += r.get_name();
            out += ")(";
            out += r.get_value();
            out += ')';
            if (attributes > 0) {
                out += " a=";
                out += r.get_attribute("a");
                out += " p:a=";
                out += r.get_attribute("p:a");
            }
            out += '\n';
        }
    } catch (const xmlpp::Exception& e) {
        out += "! ";
        out += e.what();
        out += '\n';
    }
}

const std::string& file_path() {
    static const std::string path = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-textreader") + "/whole.xml";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string text;
    switch (data[0] % 3) {
    case 0: text = input + "\n<!--" + std::string(kLarge, 'c') + "-->"; break;
    case 1:
        while (text.size() < kLarge)
            text += input;
        break;
    default: {
        const std::size_t close = input.find('>');
        const std::size_t at = close == std::string::npos ? input.size() : close + 1;
        text = input.substr(0, at) + std::string(kLarge, 't') + input.substr(at);
    }
    }
    {
        std::ofstream file(file_path(), std::ios::binary | std::ios::trunc);
        file << text;
    }
    xmlpp::TextReader from_file(file_path());
    xmlpp::TextReader from_memory(text, text.size());
    static std::string expected;
    static std::string got;
    trace_of(from_file, expected);
    trace_of(from_memory, got);
    if (got != expected) {
        std::fprintf(stderr, "whole and block reads differ\n--- blocks\n%s--- whole\n%s", expected.c_str(), got.c_str());
        std::abort();
    }
    return 0;
}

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

std::string trace_of(xmlpp::TextReader& r) {
    std::string out;
    try {
        while (r.read()) {
            out += std::to_string(r.get_node_type()) + (r.is_empty_element() ? "/" : "") + " d" +
                   std::to_string(r.get_depth()) + " n" + std::to_string(r.get_attribute_count()) + " (" +
                   r.get_name() + ")(" + r.get_value() + ")";
            if (r.get_attribute_count() > 0)
                out += " a=" + r.get_attribute("a") + " p:a=" + r.get_attribute("p:a");
            out += '\n';
        }
    } catch (const xmlpp::Exception& e) {
        out += std::string("! ") + e.what() + '\n';
    }
    return out;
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
    const std::string expected = trace_of(from_file);
    const std::string got = trace_of(from_memory);
    if (got != expected) {
        std::fprintf(stderr, "whole and block reads differ\n--- blocks\n%s--- whole\n%s", expected.c_str(), got.c_str());
        std::abort();
    }
    return 0;
}

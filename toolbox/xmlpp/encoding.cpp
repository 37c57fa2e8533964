/*
 * Supplies Expat with byte maps for three single-byte encodings under names it does not decode
 * itself. When a parser meets such a name, the handler turns the spelling into an iconv name,
 * fetches the 256-entry map for it and copies that into Expat's structure. Each map is built with
 * iconv on first use and shared by later calls. Install the handler before parsing starts.
 */
#include "toolbox/xmlpp/encoding.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace xmlpp {

namespace {

using ByteMap = std::array<int, 256>;

std::string ascii_upper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Code point of every byte of a single-byte encoding; -1 where the code page
// leaves the byte undefined.
ByteMap build_map(const char* iconv_name)
{
    ByteMap map;
    map.fill(-1);
    iconv_t cd = iconv_open("UTF-32LE", iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return map;
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char* in_ptr = &in;
        size_t in_left = 1;
        char* out_ptr = reinterpret_cast<char*>(out);
        size_t out_left = sizeof out;
        // Puts the converter back in its initial state, so a byte that failed cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // UTF-32LE output carries no byte order mark, so a defined byte yields exactly four bytes:
        // 0x80 in WINDOWS-1252 gives AC 20 00 00, stored as 0x20AC.
        if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
            sizeof out - out_left != 4)
            continue;
        map[static_cast<std::size_t>(byte)] =
            static_cast<int>(static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
                             static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24);
    }
    iconv_close(cd);
    return map;
}

const ByteMap& map_for(const std::string& iconv_name)
{
    // Local statics are initialised once even when several threads call first.
    if (iconv_name == "WINDOWS-1252") {
        static const ByteMap cp1252 = build_map("WINDOWS-1252");
        return cp1252;
    }
    if (iconv_name == "WINDOWS-1251") {
        static const ByteMap cp1251 = build_map("WINDOWS-1251");
        return cp1251;
    }
    // single_byte_encoding yields just three names, so ISO-8859-1 is what remains here.
    static const ByteMap latin1 = build_map("ISO-8859-1");
    return latin1;
}

}  // namespace

std::optional<std::string> single_byte_encoding(const std::string& encoding_name)
{
    const std::string upper = ascii_upper(encoding_name);
    if (upper == "LATIN1" || upper == "ISO8859-1" || upper == "ISO-LATIN1" || upper == "ISO-LATIN-1")
        return std::string("ISO-8859-1");
    if (upper == "CP-1252" || upper == "WINDOWS-1252")
        return std::string("WINDOWS-1252");
    if (upper == "CP-1251" || upper == "WINDOWS-1251")
        return std::string("WINDOWS-1251");
    return std::nullopt;
}

int XMLCALL unknown_encoding_handler(void*, const XML_Char* encoding_name, XML_Encoding* info)
{
    if (!encoding_name || !info)
        return XML_STATUS_ERROR;
    try {
        const std::optional<std::string> iconv_name = single_byte_encoding(encoding_name);
        if (!iconv_name)
            return XML_STATUS_ERROR;
        const ByteMap& map = map_for(*iconv_name);
        for (std::size_t i = 0; i < map.size(); ++i)
            info->map[i] = map[i];
        // Entries are -1 or a code point, not the lower values that announce multi-byte sequences,
        // so Expat needs no convert function.
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    } catch (...) {
        // Expat is C: nothing may unwind through it.
        return XML_STATUS_ERROR;
    }
}

void install_unknown_encoding_handler(XML_Parser parser)
{
    XML_SetUnknownEncodingHandler(parser, unknown_encoding_handler, nullptr);
}

}  // namespace xmlpp

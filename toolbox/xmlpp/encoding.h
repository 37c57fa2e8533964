#pragma once

#include <expat.h>

#include <optional>
#include <string>

namespace xmlpp {

// Unknown-encoding handler for every Expat parser of the library: accepts
// the Latin-1, Windows-1252 and Windows-1251 spellings that Expat lacks and
// gives Expat their byte-to-code-point maps (built with iconv).
int XMLCALL unknown_encoding_handler(void* data, const XML_Char* encoding_name, XML_Encoding* info);

// Installs the handler on `parser`.
void install_unknown_encoding_handler(XML_Parser parser);

// The iconv name of an accepted encoding spelling (matched without regard to
// ASCII case), or nothing.
std::optional<std::string> single_byte_encoding(const std::string& encoding_name);

}  // namespace xmlpp

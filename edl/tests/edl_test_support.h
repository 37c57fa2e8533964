#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "edl/edl_document.h"
#include "edl/tests/exception_message.h"
#include "toolbox/xmlpp/textreader.h"

namespace edltest {

inline std::string TestDir() { return QVN_EDL_TEST_DIR; }

inline std::unique_ptr<EDL> Parse(const std::string& text, bool strict) {
  return EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), strict);
}

inline std::string Print(const EDL& edl) {
  std::ostringstream out;
  out << edl;
  return out.str();
}

// A document around one edit's content.
inline std::string Wrap(const std::string& editAttributes, const std::string& content) {
  return "<edl xmlns:vrkmd='urn:x'><edit " + editAttributes + "><reftimecode>00:00:00:00</reftimecode>" + content +
         "</edit></edl>";
}

// A reader of XML standing on its first element.
inline std::unique_ptr<xmlpp::TextReader> ReaderOn(const std::string& xml) {
  auto r = std::make_unique<xmlpp::TextReader>(xml, xml.size());
  while (r->read() && r->get_node_type() != xmlpp::TextReader::kElement) {
  }
  return r;
}

using vrkmdtest::MessageOf;

}  // namespace edltest

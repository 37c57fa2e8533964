#pragma once

#include "platform/mfc/CString.h"

#include "testsupport/testsupport.h"

#include <ostream>
#include <string>

// Runs xmllint --noout on the text (given on its standard input); true when
// it accepts it. Its messages go to `messages`.
inline bool XmllintAccepts(const std::string& xml, std::string& messages) {
  const auto r = qvn::testsupport::RunCommand({"xmllint", "--noout", "-"}, xml);
  messages = r.started ? r.out + r.err : "xmllint could not be started (scripts/install-deps.sh installs it)";
  return r.Ok();
}

// Shows the text in test failures, not the object's bytes.
inline void PrintTo(const CString& s, std::ostream* os) { *os << '"' << s.str() << '"'; }

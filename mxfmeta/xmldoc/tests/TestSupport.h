#pragma once

#include "platform/mfc/CString.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/wait.h>

// Runs xmllint --noout on the text; true when it accepts it. Its messages go
// to `messages`.
inline bool XmllintAccepts(const std::string& xml, std::string& messages) {
  char path[] = "/tmp/qvn-xmldoc-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    messages = "cannot create a temporary file";
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  std::fwrite(xml.data(), 1, xml.size(), f);
  std::fclose(f);
  const std::string command = std::string("xmllint --noout '") + path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  messages.clear();
  int status = -1;
  if (p != nullptr) {
    char buf[512];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) messages.append(buf, n);
    status = pclose(p);
  }
  std::remove(path);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Shows the text in test failures, not the object's bytes.
inline void PrintTo(const CString& s, std::ostream* os) { *os << '"' << s.str() << '"'; }

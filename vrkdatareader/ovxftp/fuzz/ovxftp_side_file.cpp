// A clip's side file from the server, read by the clip record's table reader
// as the FTP clip reader does; the bytes also as a clip address whose login
// is kept out of the log, checked against the expression that states what is
// removed.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFF) return 0;
  OvxClipTable table;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ParseOvxClipTable(text, table) == 0) {
    volatile uint64_t sink = table.tcTodCurrent ^ table.in ^ table.out ^ static_cast<uint64_t>(table.camera.size());
    (void)sink;
  }
  if (size <= 256) {
    static const std::regex login(R"(^((?:ftp:)?/*)[^/@]*@)", std::regex::icase);
    if (OvxLoggableName(text) != std::regex_replace(text, login, "$1")) __builtin_trap();
  }
  return 0;
}

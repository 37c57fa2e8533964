// The window's stored values on arbitrary texts: a parsed position keeps
// its left and top in range and reads back from its written form; column
// widths read back from theirs; a split connection joins to its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/MainWindowLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto r = qvn::ParseDlgPosition(text)) {
    if (r->left < 0 || r->left > 2000 || r->top < 0 || r->top > 2000) __builtin_trap();
    auto again = qvn::ParseDlgPosition(qvn::FormatDlgPosition(*r));
    if (!again || !(*again == *r)) __builtin_trap();
  }
  qvn::ColumnWidths widths{1, 2, 3, 4, 5, 6};
  qvn::ParseDlgColumns(text, widths);
  qvn::ColumnWidths back{0, 0, 0, 0, 0, 0};
  qvn::ParseDlgColumns(qvn::FormatDlgColumns(widths), back);
  if (back != widths) __builtin_trap();
  std::string user, password, database;
  if (qvn::SplitDatabaseConnection(text, user, password, database)) {
    if (user + ":" + password + "@" + database != text) __builtin_trap();
  }
  return 0;
}

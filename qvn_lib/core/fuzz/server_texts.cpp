// The settings' server texts: a destination code is stable once formatted
// and short, advancing keeps the six-digit form, and "Restore Srv" built from
// any credentials reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/DropTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvn::drop;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string code = FormatServerDestination(text);
  if (code.empty()) __builtin_trap();
  if (code[0] != '[' && code.size() < 7 && code != "010A") __builtin_trap();
  (void)ServerDestinationDisplay(code);

  std::string dest = text;
  if (AdvanceRestoreDest(dest)) {
    if (dest.size() != 7 || dest.find_first_not_of("0123456789") != 6) __builtin_trap();
    std::string again = dest;
    if (!AdvanceRestoreDest(again)) __builtin_trap();
  } else if (dest != text) {
    __builtin_trap();
  }

  (void)DecodeRestoreSrv(text);
  const size_t third = size / 3;
  const RestoreServer in{text.substr(0, third), text.substr(third, third), "srv"};
  const auto out = DecodeRestoreSrv(BuildRestoreSrv(in));
  if (!out || out->user != in.user || out->host != "srv") __builtin_trap();
  if (!in.user.empty() && out->password != in.password) __builtin_trap();
  if (PercentDecode(PercentEncode(text)) != text) __builtin_trap();
  return 0;
}

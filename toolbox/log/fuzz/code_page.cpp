// Code-page conversions of outside text: no crash on any bytes, and what
// converts to wide text and back to the same page is unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolbox/log/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kPages[] = {CP_UTF8, 1252, 1251, 28591, 932, 936, 437, CP_ACP, 1200};
  uint32_t page = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::wstring wide = MultiByteToWide(text, page);
  if (!wide.empty()) {
    std::string back = WideToMultiByte(wide, page);
    // Single-byte pages and UTF-8 map one to one.
    if ((page == CP_UTF8 || page == 1252 || page == 28591) && back != text) std::abort();
  }
  (void)ConvertCodePage(text, page, CP_UTF8);
  (void)IsUtf8ConvertibleToAnsi(text);
  return 0;
}

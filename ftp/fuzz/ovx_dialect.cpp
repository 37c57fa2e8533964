// The Ovx server reply readers: welcome line, SITE INFO and SITE LERR text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/ovx/OvxDialect.h"

// The same bytes go to each reader in turn. Apart from the version, which must come out as 11 or
// 12 for any text, the results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  namespace Ovx = VrkFtpClient::Ovx;
  bool warn = false;
  int version = Ovx::ReadTrivennaVersionFromWelcomMessage(text, &warn);
  if (version != 11 && version != 12) __builtin_trap();
  uint32_t low = 0, main = 0;
  bool pair = false;
  Ovx::ParseWelcomeBlockSizes(text, low, main, pair);
  Ovx::SiteInfo info;
  Ovx::ParseSiteInfo(text, info);
  Ovx::ParseHex32(text.c_str());
  uint8_t op = 0;
  uint16_t seq = 0;
  uint32_t code = 0;
  Ovx::ParseLastError(text, &op, &seq, &code);
  // Runs the call form with null for two outputs on the same text.
  Ovx::ParseLastError(text, nullptr, &seq, nullptr);
  return 0;
}

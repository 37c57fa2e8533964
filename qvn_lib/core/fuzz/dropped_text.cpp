// Dropped texts: an accepted item never carries a control character, a clip
// address keeps a well-formed host, and the key bits only pick among the
// drop's job types.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/DropTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t keys = static_cast<uint32_t>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto item = qvn::drop::ParseDroppedText(text, keys);
  if (!item) return 0;
  for (char c : item->source)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  using namespace qvn::drop;
  const QvnJobType t = item->jobType;
  if (t != QvnJobType::kBackup && t != QvnJobType::kCopy && t != QvnJobType::kRewrap && t != QvnJobType::kTranscode)
    __builtin_trap();
  if (item->source.rfind("ftp://", 0) == 0) {
    const std::string rest = item->source.substr(6);
    if (!IsValidFtpAuthority(rest.substr(0, rest.find('/')))) __builtin_trap();
  }
  return 0;
}

/*
 * Narrows registry reads to what a caller's fixed-size buffer can take, giving nothing instead of
 * a shortened text.
 */
#include "mediavocab/settings/RegistryRead.h"

namespace qvn::settings_detail {

std::optional<int32_t> ReadNumber(const platform::RegistryKey& key, const std::string& name) {
  auto v = key.GetDataAsDword(name);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<std::string> ReadText(const platform::RegistryKey& key, const std::string& name,
                                    size_t bufferBytes) {
  auto v = key.GetString(name);
  // A 260-byte buffer takes at most 259 characters.
  if (!v || v->size() + 1 > bufferBytes) return std::nullopt;
  return *v;
}

}  // namespace qvn::settings_detail

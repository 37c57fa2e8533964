#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/registry.h"

// Registry reads with the buffer sizes of the program's Windows calls: a
// number is read into 4 bytes whatever the value's type, a text into a
// buffer that must also hold its terminating zero.
namespace qvn::settings_detail {

std::optional<int32_t> ReadNumber(const platform::RegistryKey& key, const std::string& name);
std::optional<std::string> ReadText(const platform::RegistryKey& key, const std::string& name,
                                    size_t bufferBytes);

}  // namespace qvn::settings_detail

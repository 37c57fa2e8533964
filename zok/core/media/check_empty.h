#pragma once

#include "zokCore_export.h"

// The emptiness check of the framework: "[" context "] [ object is empty ]"
// followed by "\n", as the other checks of check.h.

#include "zok/core/media/check.h"

#include <string_view>

namespace zok {

namespace check_detail {
[[noreturn]] ZOKCORE_API void FailEmpty(std::string_view context);
}  // namespace check_detail

template <class List>
void CheckNotEmpty(std::string_view context, const List& list) {
    if (list.empty()) check_detail::FailEmpty(context);
}

}  // namespace zok

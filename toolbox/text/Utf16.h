#pragma once

// The toolbox's names for the platform's UTF-8 / UTF-16 conversions.
#include "platform/unicode/Unicode.h"

namespace VrkTbx::Text {

using qvn::unicode::UnitsUpToNul;
using qvn::unicode::Utf16ToUtf8;
using qvn::unicode::Utf8ToUtf16;

}  // namespace VrkTbx::Text

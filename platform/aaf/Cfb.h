#pragma once

#include <cstdint>

#include "platform/aaf/Aaf.h"

namespace aaf {

// True when the image is a compound document whose chains and directory tree
// are sound enough to hand to the reader.
bool CheckCompoundDocument(const uint8_t* data, uint64_t size);

}  // namespace aaf

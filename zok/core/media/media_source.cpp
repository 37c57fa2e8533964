/*
 * Keeps the throw in one place, so its callers report the same text.
 */
#include "zok/core/media/media_source.h"

#include <stdexcept>

namespace zok {

void ThrowMethodNotImplemented() {
    throw std::runtime_error("The method or operation is not implemented.");
}

}  // namespace zok

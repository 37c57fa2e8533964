#pragma once

#include <string>

#include "edl/exception.h"

namespace vrkmdtest {

// The message of the vrkmd::Exception `fn` throws, or "" when it throws none.
template <class F>
std::string MessageOf(F&& fn) {
  try {
    fn();
  } catch (const vrkmd::Exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace vrkmdtest

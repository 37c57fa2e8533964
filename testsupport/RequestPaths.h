#pragma once

// Request paths for tests of the layers below the request parser, which
// cannot reach the parser to have one made.

#include <string>
#include <utility>

#include "platform/paths/RequestPath.h"

namespace qvn::testsupport {

class RequestPaths {
 public:
  // TEXT taken as a path the parser has confined.
  static qvn::platform::RequestPath Confined(std::string text) {
    return qvn::platform::RequestPath(qvn::platform::RequestPathKey(), std::move(text));
  }
};

}  // namespace qvn::testsupport

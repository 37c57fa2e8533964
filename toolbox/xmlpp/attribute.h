#pragma once

#include "toolbox/xmlpp/node.h"

namespace xmlpp {

// One (name, value) entry of an element's AttributeMap.
using Attribute = AttributeMap::value_type;

}  // namespace xmlpp

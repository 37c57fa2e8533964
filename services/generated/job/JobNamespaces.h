#pragma once

#include "stdsoap2.h"

namespace job {

// Namespace table of the job unit, in the order the job service declares its
// prefixes. Install it with soap_set_namespaces on a context that reads or
// writes job types.
extern const struct Namespace kJobNamespaces[];

}  // namespace job

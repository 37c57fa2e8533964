#include "low/low.h"
#include "support/support.h"

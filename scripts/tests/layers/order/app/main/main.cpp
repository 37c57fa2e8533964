#include "app/app.h"
#include "io/io.h"
#include "base/base.h"

#include "io/io.h"
#include "model/model.h"

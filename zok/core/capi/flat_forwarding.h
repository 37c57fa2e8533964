#pragma once

// Defines the Const and the Mutable flat function of one method from one
// body. In the body, Self_t is the interface in the function's flavour, so
// that overloads on constness (GetData, GetParameters) pick the right one and
// the handles made follow it.

#include "zok/core/capi/flat_frame.h"

#define ZOK_FLAT_CONST_AND_MUTABLE(IFACE, METHOD, PARAMS, ...)      \
    _zokResult zokCore_##IFACE##_Const_##METHOD PARAMS {            \
        using Self_t = const zok::IFACE;                            \
        __VA_ARGS__                                                 \
    }                                                               \
    _zokResult zokCore_##IFACE##_Mutable_##METHOD PARAMS {          \
        using Self_t = zok::IFACE;                                  \
        __VA_ARGS__                                                 \
    }

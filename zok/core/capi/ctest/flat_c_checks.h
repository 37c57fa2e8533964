/* The checks the plain C programs over the flat interfaces share: CHECK
   counts a failed condition in g_failures, OK checks a call's result is
   {true, "ok"}. Each program includes this once. */

#ifndef ZOK_CORE_CAPI_CTEST_FLAT_C_CHECKS_H
#define ZOK_CORE_CAPI_CTEST_FLAT_C_CHECKS_H

#include "zok/core/capi/flat_interface.h"

#include <stdbool.h>
#include <stdio.h>
#include <string.h>

static int g_failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++g_failures;                                                                \
        }                                                                                \
    } while (0)

/* True for {true, "ok"}; frees the message in any case. */
static inline bool ok(_zokResult result, int line) {
    const bool good = result.success && result.message != NULL && strcmp(result.message, "ok") == 0;
    if (!good) fprintf(stderr, "line %d: unexpected result: %s\n", line, result.message ? result.message : "(null)");
    zokResult_Delete(result);
    return good;
}
#define OK(call) CHECK(ok((call), __LINE__))

#endif

#pragma once

// For pixel and copy kernels whose branches depend on sizes alone: the
// fuzzers' comparison callbacks there guide nothing, and one traced per block
// of a picture made a copy or conversion cost more than the decode it follows.
#if defined(__clang__)
#define QVN_NO_FUZZ_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QVN_NO_FUZZ_COVERAGE
#endif

#pragma once

// Code between ZOK_AVX2_BEGIN and ZOK_AVX2_END is built for AVX2 processors
// (x86-64 only); callers choose it at run time with HasAvx2(). QVN_VECTORISE
// marks a hot loop that g++ vectorises fully only when asked.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define QVN_VECTORISE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QVN_VECTORISE
#endif

#if defined(__x86_64__)
#if defined(__clang__)
#define ZOK_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZOK_AVX2_END _Pragma("clang attribute pop")
#else
#define ZOK_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZOK_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace zok::audio_simd {

inline bool HasAvx2() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace zok::audio_simd

#pragma once

// Which sanitizer a test program was built with: g++ says so with a macro,
// clang with a feature test. For the tests that measure what a sanitizer's
// runtime takes over (glibc's heap figures, the address space, descriptors).

namespace qvn::testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
inline constexpr bool kUnderMemorySanitizer = true;
#else
inline constexpr bool kUnderMemorySanitizer = false;
#endif
#else
inline constexpr bool kUnderMemorySanitizer = false;
#endif

// A sanitizer whose runtime replaces the allocator and watches the process.
inline constexpr bool kUnderSanitizer = kUnderAddressSanitizer || kUnderThreadSanitizer || kUnderMemorySanitizer;

}  // namespace qvn::testsupport

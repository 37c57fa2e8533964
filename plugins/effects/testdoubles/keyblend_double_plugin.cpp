// A test double of the key-mix effect library's cache flush: counts calls.
#include <atomic>

#define FX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> g_flushes{0};
}  // namespace

FX_EXPORT void FlushKMCache() { g_flushes.fetch_add(1); }
FX_EXPORT int KeyblendFlushCount() { return g_flushes.load(); }

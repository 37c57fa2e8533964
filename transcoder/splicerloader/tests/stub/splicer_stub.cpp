// Stands in for the smart-rendering library: counts the transcoders it makes
// and deletes; the counts are read through SplicerStubCounts.
#include <atomic>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> created{0};
std::atomic<int> deleted{0};
}  // namespace

STUB_EXPORT void* CreateSmartTranscoder(void* first, void*) {
  ++created;
  return first ? first : new int(0);
}

STUB_EXPORT int DeleteSmartTranscoder(void* transcoder) {
  ++deleted;
  return transcoder ? 7 : 0;
}

STUB_EXPORT void SplicerStubCounts(int* made, int* gone) {
  *made = created;
  *gone = deleted;
}

#include "zok/core/capi/byte_writer_callbacks.h"

#include <map>
#include <mutex>

namespace zok {
namespace {
struct Registry {
  std::mutex lock;
  std::map<std::uint32_t, ByteWriterRegistration> entries;
  std::uint32_t next = 1;
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

std::uint32_t RegisterByteWriterCallback(ByteWriterCallback fn, std::uintptr_t context) {
  if (!fn) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.next == 0) return 0;  // all numbers used once
  const std::uint32_t number = r.next++;
  r.entries[number] = ByteWriterRegistration{fn, context};
  return number;
}

bool UnregisterByteWriterCallback(std::uint32_t number) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.entries.erase(number) == 1;
}

bool FindByteWriterCallback(std::uint32_t number, ByteWriterRegistration* out) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.entries.find(number);
  if (it == r.entries.end()) return false;
  if (out) *out = it->second;
  return true;
}

}  // namespace zok

// Memory-receiver addresses against the registry: only the registered
// number with its own context resolves, whatever the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zok/core/capi/byte_writer_callbacks.h"

namespace {

int Receiver(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
             std::uintptr_t, std::uintptr_t) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint32_t number = zok::RegisterByteWriterCallback(&Receiver, 0xABCD);
  const std::string address(reinterpret_cast<const char*>(data), size);
  const auto r = zok::ResolveByteWriterAddress(address);
  if (r && (r->callback != &Receiver || r->context != 0xABCD)) __builtin_trap();
  char own[64];
  std::snprintf(own, sizeof own, "ByteWriterCallback1://0x%X,0xABCD", number);
  if (address == own && !r) __builtin_trap();
  return 0;
}

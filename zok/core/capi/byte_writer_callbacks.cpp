/*
 * Keeps one process-wide map from numbers to callbacks with their contexts, and turns an address
 * text back into its entry. Registering, removing and finding each hold the registry's lock;
 * resolving parses without it and then works on the copy that FindByteWriterCallback made.
 */
#include "zok/core/capi/byte_writer_callbacks.h"

#include <map>
#include <mutex>
#include <regex>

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

// Hexadecimal text with its 0x prefix; false past 64 bits.
bool ParseHex(const std::string& text, std::uint64_t& value) {
  // 18 characters are 0x and 16 digits, the most that fit 64 bits, so stoull cannot throw for
  // overflow.
  if (text.size() < 3 || text.size() > 18) return false;
  value = std::stoull(text, nullptr, 16);
  return true;
}
}  // namespace

std::uint32_t RegisterByteWriterCallback(ByteWriterCallback fn, std::uintptr_t context) {
  if (!fn) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The counter wraps to 0 after 0xFFFFFFFF was given out and then stays there, so every later
  // registration is refused.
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

std::optional<ByteWriterRegistration> ResolveByteWriterAddress(const std::string& address) {
  static const std::regex kPattern("^ByteWriterCallback1://(0x[0-9a-fA-F]+),(0x[0-9a-fA-F]+)$");
  if (address.size() > 64) return std::nullopt;
  std::smatch m;
  if (!std::regex_match(address, m, kPattern)) return std::nullopt;
  std::uint64_t number = 0, context = 0;
  // The range is checked before the cast below, which would turn 0x100000001 into the number 1.
  if (!ParseHex(m[1].str(), number) || !ParseHex(m[2].str(), context) || number > 0xFFFFFFFFu) return std::nullopt;
  ByteWriterRegistration r;
  if (!FindByteWriterCallback(static_cast<std::uint32_t>(number), &r) || r.context != context) return std::nullopt;
  return r;
}

}  // namespace zok

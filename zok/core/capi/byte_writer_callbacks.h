#pragma once

#include "zokCore_export.h"

// The process's registry of byte-writer callbacks. An output address names a
// callback by the number its registration gave, never by a function address,
// so a text can only reach functions the program itself registered.

#include <cstdint>
#include <optional>
#include <string>

namespace zok {

// Every argument is pointer-sized: context, kind (0 video, 1 audio), stream,
// operation (0 open, 1 write, 2 close), then the four words of a write.
using ByteWriterCallback = int (*)(std::uintptr_t context, std::uintptr_t kind, std::uintptr_t stream,
                                   std::uintptr_t operation, std::uintptr_t a1, std::uintptr_t a2,
                                   std::uintptr_t a3, std::uintptr_t a4);

struct ByteWriterRegistration {
  ByteWriterCallback callback = nullptr;
  std::uintptr_t context = 0;
};

// Registers FN with CONTEXT and answers its number (never 0; numbers are not
// reused); 0 for a null FN.
ZOKCORE_API std::uint32_t RegisterByteWriterCallback(ByteWriterCallback fn, std::uintptr_t context);
// Removes a registration; true when it existed.
ZOKCORE_API bool UnregisterByteWriterCallback(std::uint32_t number);
// The registration of NUMBER; false when there is none.
ZOKCORE_API bool FindByteWriterCallback(std::uint32_t number, ByteWriterRegistration* out);

// The registration an address "ByteWriterCallback1://0x<number>,0x<context>"
// names (the whole text, lower-case "0x" prefixes): its number registered and
// its context the registered one; none for any other text.
ZOKCORE_API std::optional<ByteWriterRegistration> ResolveByteWriterAddress(const std::string& address);

}  // namespace zok

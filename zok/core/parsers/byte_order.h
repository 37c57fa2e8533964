#pragma once

#include "zokCore_export.h"

// Big-endian integers in byte buffers. The caller guarantees the bytes are
// there: none of these checks the pointer or the room behind it.

#include <cstdint>

namespace zok {

ZOKCORE_API std::uint32_t ReadMSBi32(const std::uint8_t* data);
ZOKCORE_API std::uint16_t ReadMSBi16(const std::uint8_t* data);
ZOKCORE_API std::uint8_t Readi8(const std::uint8_t* data);

ZOKCORE_API void WriteMSBi32(std::uint32_t value, std::uint8_t* data);
ZOKCORE_API void WriteMSBi16(std::uint16_t value, std::uint8_t* data);
ZOKCORE_API void Writei8(std::uint8_t value, std::uint8_t* data);

}  // namespace zok

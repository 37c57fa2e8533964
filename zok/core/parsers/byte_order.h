#pragma once

// Big-endian integers in byte buffers. The caller guarantees the bytes are
// there: none of these checks the pointer or the room behind it.

#include <cstdint>

namespace zok {

std::uint32_t ReadMSBi32(const std::uint8_t* data);
std::uint16_t ReadMSBi16(const std::uint8_t* data);
std::uint8_t Readi8(const std::uint8_t* data);

void WriteMSBi32(std::uint32_t value, std::uint8_t* data);
void WriteMSBi16(std::uint16_t value, std::uint8_t* data);
void Writei8(std::uint8_t value, std::uint8_t* data);

}  // namespace zok

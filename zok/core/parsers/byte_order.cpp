/*
 * Assembles and splits integers by shifting single bytes, so the result does not depend on the
 * host's byte order or on alignment.
 */
#include "zok/core/parsers/byte_order.h"

namespace zok {

std::uint32_t ReadMSBi32(const std::uint8_t* data) {
    // Widened before shifting: a promoted signed int could not hold a top byte of 0x80 or more
    // shifted by 24.
    return (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) | (std::uint32_t{data[2]} << 8) |
           std::uint32_t{data[3]};
}

std::uint16_t ReadMSBi16(const std::uint8_t* data) {
    return static_cast<std::uint16_t>((data[0] << 8) | data[1]);
}

std::uint8_t Readi8(const std::uint8_t* data) { return data[0]; }

void WriteMSBi32(std::uint32_t value, std::uint8_t* data) {
    data[0] = static_cast<std::uint8_t>(value >> 24);
    data[1] = static_cast<std::uint8_t>(value >> 16);
    data[2] = static_cast<std::uint8_t>(value >> 8);
    data[3] = static_cast<std::uint8_t>(value);
}

void WriteMSBi16(std::uint16_t value, std::uint8_t* data) {
    // The cast keeps the low eight bits: 0x1234 is stored as 0x12, 0x34.
    data[0] = static_cast<std::uint8_t>(value >> 8);
    data[1] = static_cast<std::uint8_t>(value);
}

void Writei8(std::uint8_t value, std::uint8_t* data) { data[0] = value; }

}  // namespace zok

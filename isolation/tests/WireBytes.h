#pragma once

// Binary-protocol messages spelt out byte by byte, for the wire tests.

#include <cstdint>
#include <string>

namespace amtwire {

// Big-endian fields of binary-protocol messages.
inline std::string I32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string Str(const std::string& s) { return I32(static_cast<uint32_t>(s.size())) + s; }
inline std::string Header(uint32_t type, const std::string& name) { return I32(0x80010000u | type) + Str(name) + I32(0); }
inline std::string StringField(uint16_t id, const std::string& s) {
  return std::string{11, char(id >> 8), char(id)} + Str(s);
}
inline std::string I32Field(uint16_t id, uint32_t v) { return std::string{8, char(id >> 8), char(id)} + I32(v); }
inline const std::string kStop(1, '\0');
inline std::string Call(const std::string& name, const std::string& fields = "") {
  return Header(1, name) + fields + kStop;
}
inline std::string Exception(const std::string& name, const std::string& text, uint32_t kind) {
  return Header(3, name) + StringField(1, text) + I32Field(2, kind) + kStop;
}

}  // namespace amtwire

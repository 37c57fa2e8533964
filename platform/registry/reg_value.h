#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/unicode/Unicode.h"

namespace qvn::platform {

// Outcome of a registry operation.
enum class RegStatus {
  Ok,
  NotFound,         // no such key or value
  WrongType,        // the value exists with another type than asked
  InvalidArgument,  // a name or text that cannot be stored
  HiveError,        // the hive file is malformed or cannot be read or written
};

// Type codes of registry values; the numbers are those the .reg syntax spells
// in "hex(N):". Codes not listed here are kept as raw bytes.
enum class RegType : uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  MultiString = 7,
  Qword = 11,
};

// Name of a type for messages ("REG_DWORD", "type 6" for others).
std::string RegTypeName(RegType type);

// One registry value. Text is UTF-8 here; the Windows byte layout (UTF-16LE
// with terminators, little-endian numbers) is what Data() gives.
class RegValue {
 public:
  RegValue() = default;

  static RegValue Dword(uint32_t v);
  static RegValue Qword(uint64_t v);
  static RegValue String(std::string text);
  static RegValue ExpandString(std::string text);
  static RegValue MultiString(std::vector<std::string> texts);
  static RegValue Binary(std::vector<uint8_t> bytes);
  // Any type code with its bytes in the Windows layout; the known types are
  // decoded (std::nullopt when the bytes do not fit the type: a DWORD that is
  // not 4 bytes, a string that is not valid UTF-16).
  static std::optional<RegValue> FromData(uint32_t type, std::vector<uint8_t> bytes);

  RegType Type() const { return type_; }

  // Accessors for the matching type only (checked with an assert in debug
  // builds; other types give 0 / empty).
  uint32_t AsDword() const;
  uint64_t AsQword() const;
  const std::string& AsText() const;  // String and ExpandString
  const std::vector<std::string>& AsTexts() const;
  const std::vector<uint8_t>& AsBytes() const;  // Binary and unknown types

  // The value's bytes as Windows stores them.
  std::vector<uint8_t> Data() const;

  bool operator==(const RegValue&) const = default;

 private:
  RegType type_ = RegType::None;
  std::variant<std::monostate, uint32_t, uint64_t, std::string, std::vector<std::string>,
               std::vector<uint8_t>>
      v_;
};

// Registry texts are strict: no overlong forms, no surrogates, nothing above
// U+10FFFF; the conversions give std::nullopt on invalid input.
using qvn::unicode::IsValidUtf8;
inline std::optional<std::u16string> Utf8ToUtf16(std::string_view s) { return qvn::unicode::Utf8ToUtf16Strict(s); }
inline std::optional<std::string> Utf16ToUtf8(std::u16string_view s) { return qvn::unicode::Utf16ToUtf8Strict(s); }

}  // namespace qvn::platform

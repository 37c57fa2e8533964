#include "platform/registry/reg_value.h"

#include <cassert>

namespace qvn::platform {
namespace {

const std::string kEmptyText;
const std::vector<std::string> kEmptyTexts;
const std::vector<uint8_t> kEmptyBytes;

void AppendUtf16Le(std::vector<uint8_t>& out, std::string_view text) {
  // Texts inside a RegValue are valid UTF-8 by construction.
  std::u16string units = Utf8ToUtf16(text).value_or(u"");
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

void AppendNul16(std::vector<uint8_t>& out) {
  out.push_back(0);
  out.push_back(0);
}

std::optional<std::u16string> Utf16LeUnits(const std::vector<uint8_t>& bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return units;
}

}  // namespace

std::string RegTypeName(RegType type) {
  switch (type) {
    case RegType::None: return "REG_NONE";
    case RegType::String: return "REG_SZ";
    case RegType::ExpandString: return "REG_EXPAND_SZ";
    case RegType::Binary: return "REG_BINARY";
    case RegType::Dword: return "REG_DWORD";
    case RegType::MultiString: return "REG_MULTI_SZ";
    case RegType::Qword: return "REG_QWORD";
  }
  return "type " + std::to_string(static_cast<uint32_t>(type));
}

RegValue RegValue::Dword(uint32_t v) {
  RegValue r;
  r.type_ = RegType::Dword;
  r.v_ = v;
  return r;
}

RegValue RegValue::Qword(uint64_t v) {
  RegValue r;
  r.type_ = RegType::Qword;
  r.v_ = v;
  return r;
}

RegValue RegValue::String(std::string text) {
  RegValue r;
  r.type_ = RegType::String;
  r.v_ = std::move(text);
  return r;
}

RegValue RegValue::ExpandString(std::string text) {
  RegValue r;
  r.type_ = RegType::ExpandString;
  r.v_ = std::move(text);
  return r;
}

RegValue RegValue::MultiString(std::vector<std::string> texts) {
  RegValue r;
  r.type_ = RegType::MultiString;
  r.v_ = std::move(texts);
  return r;
}

RegValue RegValue::Binary(std::vector<uint8_t> bytes) {
  RegValue r;
  r.type_ = RegType::Binary;
  r.v_ = std::move(bytes);
  return r;
}

std::optional<RegValue> RegValue::FromData(uint32_t type, std::vector<uint8_t> bytes) {
  switch (static_cast<RegType>(type)) {
    case RegType::Dword:
      if (bytes.size() != 4) return std::nullopt;
      return Dword(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    case RegType::Qword: {
      if (bytes.size() != 8) return std::nullopt;
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | bytes[static_cast<size_t>(i)];
      return Qword(v);
    }
    case RegType::String:
    case RegType::ExpandString: {
      auto units = Utf16LeUnits(bytes);
      if (!units) return std::nullopt;
      // Readers on Windows see the text up to the first terminator.
      if (auto nul = units->find(u'\0'); nul != std::u16string::npos) units->resize(nul);
      auto text = Utf16ToUtf8(*units);
      if (!text) return std::nullopt;
      return static_cast<RegType>(type) == RegType::String ? String(std::move(*text))
                                                           : ExpandString(std::move(*text));
    }
    case RegType::MultiString: {
      auto units = Utf16LeUnits(bytes);
      if (!units) return std::nullopt;
      // "a\0b\0\0": drop the list terminator, then the last string's.
      for (int i = 0; i < 2 && !units->empty() && units->back() == u'\0'; ++i) units->pop_back();
      std::vector<std::string> texts;
      if (!units->empty()) {
        size_t start = 0;
        while (true) {
          size_t nul = units->find(u'\0', start);
          auto text = Utf16ToUtf8(std::u16string_view(*units).substr(
              start, nul == std::u16string::npos ? std::u16string::npos : nul - start));
          if (!text) return std::nullopt;
          texts.push_back(std::move(*text));
          if (nul == std::u16string::npos) break;
          start = nul + 1;
        }
      }
      return MultiString(std::move(texts));
    }
    case RegType::None:
    case RegType::Binary:
      break;
  }
  RegValue r;
  r.type_ = static_cast<RegType>(type);
  r.v_ = std::move(bytes);
  return r;
}

uint32_t RegValue::AsDword() const {
  assert(type_ == RegType::Dword);
  const auto* p = std::get_if<uint32_t>(&v_);
  return p ? *p : 0;
}

uint64_t RegValue::AsQword() const {
  assert(type_ == RegType::Qword);
  const auto* p = std::get_if<uint64_t>(&v_);
  return p ? *p : 0;
}

const std::string& RegValue::AsText() const {
  assert(type_ == RegType::String || type_ == RegType::ExpandString);
  const auto* p = std::get_if<std::string>(&v_);
  return p ? *p : kEmptyText;
}

const std::vector<std::string>& RegValue::AsTexts() const {
  assert(type_ == RegType::MultiString);
  const auto* p = std::get_if<std::vector<std::string>>(&v_);
  return p ? *p : kEmptyTexts;
}

const std::vector<uint8_t>& RegValue::AsBytes() const {
  const auto* p = std::get_if<std::vector<uint8_t>>(&v_);
  return p ? *p : kEmptyBytes;
}

std::vector<uint8_t> RegValue::Data() const {
  std::vector<uint8_t> out;
  if (const auto* d = std::get_if<uint32_t>(&v_)) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(*d >> (8 * i)));
  } else if (const auto* q = std::get_if<uint64_t>(&v_)) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(*q >> (8 * i)));
  } else if (const auto* s = std::get_if<std::string>(&v_)) {
    AppendUtf16Le(out, *s);
    AppendNul16(out);
  } else if (const auto* m = std::get_if<std::vector<std::string>>(&v_)) {
    for (const auto& text : *m) {
      AppendUtf16Le(out, text);
      AppendNul16(out);
    }
    AppendNul16(out);
  } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&v_)) {
    out = *b;
  }
  return out;
}

}  // namespace qvn::platform

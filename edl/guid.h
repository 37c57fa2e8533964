#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace vrkmd {

// A GUID as stored: normally 32 hexadecimal characters without dashes.
// Assigning a text removes every '-' and keeps the first 32 characters;
// nothing else is checked, case included.
class Guid {
 public:
  Guid() : text_(32, '0') {}
  Guid(std::string_view text) { Assign(text); }  // NOLINT: texts convert
  Guid(const Guid&) = default;
  Guid& operator=(const Guid&) = default;
  virtual ~Guid() = default;

  virtual void Assign(const Guid& other) { text_ = other.text_; }
  virtual void Assign(std::string_view text);
  virtual bool Equals(const Guid& other) const { return text_ == other.text_; }
  virtual bool Equals(std::string_view text) const { return Equals(Guid(text)); }
  // 8-4-4-4-12 groups; empty for a null GUID.
  virtual std::string ToString() const;
  virtual bool IsNull() const;

  const std::string& Text() const { return text_; }
  bool operator==(const Guid& other) const { return Equals(other); }

 private:
  std::string text_;
};

std::ostream& operator<<(std::ostream& out, const Guid& guid);

}  // namespace vrkmd

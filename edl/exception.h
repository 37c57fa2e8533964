#pragma once

#include <exception>
#include <string>

namespace vrkmd {

// The one exception type of the EDL and clip-metadata models.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() noexcept override = default;

  const char* what() const noexcept override { return message_.c_str(); }
  // Throws a copy of this object.
  virtual void Raise() const { throw Exception(*this); }
  // A heap copy; the caller owns it.
  virtual Exception* Clone() const { return new Exception(*this); }

 private:
  std::string message_;
};

}  // namespace vrkmd

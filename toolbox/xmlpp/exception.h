#pragma once

#include <exception>
#include <string>

namespace xmlpp {

// Every failure of the document model, the parser and the writer.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    ~Exception() noexcept override;
    const char* what() const noexcept override;
    // Throws a copy of this object with its dynamic type.
    virtual void Raise() const;
    // A heap copy; the caller owns it.
    virtual Exception* Clone() const;

private:
    std::string message_;
};

}  // namespace xmlpp

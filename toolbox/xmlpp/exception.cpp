/*
 * Carries the message for what(); Raise and Clone copy a plain Exception, so a derived class keeps
 * its type by overriding both.
 */
#include "toolbox/xmlpp/exception.h"

#include <utility>

namespace xmlpp {

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept
{
    return message_.c_str();
}

void Exception::Raise() const
{
    throw *this;
}

Exception* Exception::Clone() const
{
    return new Exception(*this);
}

}  // namespace xmlpp

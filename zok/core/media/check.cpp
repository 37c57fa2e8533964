/*
 * Builds the failure texts and throws them. The check templates end in the Fail functions here,
 * which all pass through ThrowRuntimeError, the one place that adds their closing newline.
 */
#include "zok/core/media/check.h"

#include "zok/core/media/check_empty.h"

#include <stdexcept>

namespace zok {

void ThrowRuntimeError(const std::string& message) {
    throw std::runtime_error(message + "\n");
}

void ThrowError(const std::string& message) {
    ThrowRuntimeError("[" + message + "] ");
}

// Out of line, so that the type has one home every library catches it by.
SourceReadError::~SourceReadError() = default;

void ThrowSourceReadError(const std::string& message) {
    throw SourceReadError(message + "\n");
}

namespace check_detail {

namespace {
[[noreturn]] void Fail(std::string_view context, std::string_view detail) {
    std::string text;
    // The 3 extra characters are "[" and "] ". Context "a" with a null pointer gives "[a] [
    // Pointer is null ]" and then the newline.
    text.reserve(context.size() + detail.size() + 3);
    text += '[';
    text += context;
    text += "] ";
    text += detail;
    ThrowRuntimeError(text);
}
}  // namespace

void FailNull(std::string_view context) { Fail(context, "[ Pointer is null ]"); }
void FailTrue(std::string_view context) { Fail(context, "[ Condition is not true ]"); }
void FailFalse(std::string_view context) { Fail(context, "[ Condition is not false ]"); }
void FailEmpty(std::string_view context) { Fail(context, "[ object is empty ]"); }

}  // namespace check_detail
}  // namespace zok

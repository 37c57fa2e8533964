#pragma once

// Precondition checks of the framework. Every failure is a std::runtime_error
// whose text is "[" context "] " plus a detail, ending in "\n"; callers and
// logs see these texts unchanged.
//
// Two argument orders are accepted for the comparisons, because callers were
// written against both: (value1, context, value2) and (value1, value2,
// context). Likewise (context, pointer) and (pointer, context) for the null
// check. The second operand converts to the type of the first, so a check
// against a literal compares in the caller's type (unsigned stays unsigned).

#include <concepts>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace zok {

// Throws std::runtime_error with message + "\n".
[[noreturn]] void ThrowRuntimeError(const std::string& message);
// ThrowRuntimeError("[" + message + "] ").
[[noreturn]] void ThrowError(const std::string& message);

namespace check_detail {

// signed/unsigned char are 8-bit integers here and print as numbers; plain
// char is a character and prints as itself.
template <class T>
void Write(std::ostream& os, const T& value) {
    if constexpr (std::is_same_v<T, signed char>) {
        os << static_cast<int>(value);
    } else if constexpr (std::is_same_v<T, unsigned char>) {
        os << static_cast<unsigned>(value);
    } else {
        os << value;
    }
}

template <class T>
[[noreturn]] void FailCompare(std::string_view context, const T& value1, const char* op, const T& value2) {
    std::ostringstream os;
    os << '[' << context << "] [ value1 (";
    Write(os, value1);
    os << ") is not " << op << " value2 (";
    Write(os, value2);
    os << ") ]";
    ThrowRuntimeError(os.str());
}

[[noreturn]] void FailNull(std::string_view context);
[[noreturn]] void FailTrue(std::string_view context);
[[noreturn]] void FailFalse(std::string_view context);

template <class T>
concept Context = std::convertible_to<const T&, std::string_view>;

template <class T>
concept PointerLike = !Context<T> && requires(const T& p) {
    { p == nullptr } -> std::convertible_to<bool>;
};

}  // namespace check_detail

#define ZOK_DEFINE_COMPARE_CHECK(NAME, EXPR, OP)                                                          \
    template <class T>                                                                                    \
        requires(!check_detail::Context<T>)                                                               \
    void NAME(const T& value1, std::string_view context, const std::type_identity_t<T>& value2) {         \
        if (!(EXPR)) check_detail::FailCompare<T>(context, value1, OP, value2);                           \
    }                                                                                                     \
    template <class T, class C>                                                                           \
        requires(!check_detail::Context<T> && check_detail::Context<C>)                                   \
    void NAME(const T& value1, const std::type_identity_t<T>& value2, const C& context) {                 \
        if (!(EXPR)) check_detail::FailCompare<T>(std::string_view(context), value1, OP, value2);         \
    }

ZOK_DEFINE_COMPARE_CHECK(CheckEqual, value1 == value2, "==")
ZOK_DEFINE_COMPARE_CHECK(CheckNotEqual, value1 != value2, "!=")
ZOK_DEFINE_COMPARE_CHECK(CheckGreater, value1 > value2, ">")
ZOK_DEFINE_COMPARE_CHECK(CheckGreaterOrEqual, value1 >= value2, ">=")
ZOK_DEFINE_COMPARE_CHECK(CheckLess, value1 < value2, "<")
ZOK_DEFINE_COMPARE_CHECK(CheckLessOrEqual, value1 <= value2, "<=")

#undef ZOK_DEFINE_COMPARE_CHECK

// Null check of a plain or smart pointer (character pointers are contexts,
// never checked pointers).
template <class P>
    requires check_detail::PointerLike<P>
void CheckNotNull(std::string_view context, const P& pointer) {
    if (pointer == nullptr) check_detail::FailNull(context);
}
template <class P, class C>
    requires(check_detail::PointerLike<P> && check_detail::Context<C>)
void CheckNotNull(const P& pointer, const C& context) {
    if (pointer == nullptr) check_detail::FailNull(std::string_view(context));
}

inline void CheckCondition(std::string_view context, bool condition) {
    if (!condition) check_detail::FailTrue(context);
}
inline void CheckTrue(bool condition, std::string_view context) {
    if (!condition) check_detail::FailTrue(context);
}
inline void CheckFalse(bool condition, std::string_view context) {
    if (condition) check_detail::FailFalse(context);
}

}  // namespace zok

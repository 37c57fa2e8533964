#pragma once

#include "zokCore_export.h"

// Precondition checks of the framework. Every failure is a std::runtime_error
// whose text is "[" context "] " plus a detail, ending in "\n"; callers and
// logs see these texts unchanged.
//
// Two argument orders are accepted for the comparisons, because callers were
// written against both: (value1, context, value2) and (value1, value2,
// context). Likewise (context, pointer) and (pointer, context) for the null
// check. Each value is written in its own type; integers of different types
// compare by value (a 32-bit count against a 64-bit bound is never
// truncated), integers of one type in that type's own ordering.

#include <concepts>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zok {

// Throws std::runtime_error with message + "\n".
[[noreturn]] ZOKCORE_API void ThrowRuntimeError(const std::string& message);
// ThrowRuntimeError("[" + message + "] ").
[[noreturn]] ZOKCORE_API void ThrowError(const std::string& message);

// A source's file could not be read, or holds what its format refuses: the
// source failed, where a plain runtime_error may be any other fault.
class ZOKCORE_API SourceReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~SourceReadError() override;
};
// Throws SourceReadError with message + "\n".
[[noreturn]] ZOKCORE_API void ThrowSourceReadError(const std::string& message);

namespace check_detail {

template <class T>
concept Context = std::convertible_to<const T&, std::string_view>;

// Enumerations compare and print as their underlying integer.
template <class T>
auto Plain(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(value);
    } else {
        return value;
    }
}

template <class T>
inline constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Integers compare by value whatever their types (no sign or width
// conversion can turn a failing bound into a passing one); everything else
// with its own operators.
template <class A, class B>
inline constexpr bool kIntegerPair = std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> &&
                                     !std::is_same_v<B, bool> && !kIsCharacter<A> && !kIsCharacter<B>;

enum class Op { Equal, NotEqual, Greater, GreaterOrEqual, Less, LessOrEqual };

template <Op op, class T1, class T2>
bool Holds(const T1& value1, const T2& value2) {
    const auto a = Plain(value1);
    const auto b = Plain(value2);
    using A = std::remove_cv_t<decltype(a)>;
    using B = std::remove_cv_t<decltype(b)>;
    if constexpr (kIntegerPair<A, B>) {
        if constexpr (op == Op::Equal) return std::cmp_equal(a, b);
        if constexpr (op == Op::NotEqual) return std::cmp_not_equal(a, b);
        if constexpr (op == Op::Greater) return std::cmp_greater(a, b);
        if constexpr (op == Op::GreaterOrEqual) return std::cmp_greater_equal(a, b);
        if constexpr (op == Op::Less) return std::cmp_less(a, b);
        if constexpr (op == Op::LessOrEqual) return std::cmp_less_equal(a, b);
    } else {
        if constexpr (op == Op::Equal) return a == b;
        if constexpr (op == Op::NotEqual) return a != b;
        if constexpr (op == Op::Greater) return a > b;
        if constexpr (op == Op::GreaterOrEqual) return a >= b;
        if constexpr (op == Op::Less) return a < b;
        if constexpr (op == Op::LessOrEqual) return a <= b;
    }
}

// signed/unsigned char are 8-bit integers and print as numbers; plain char
// is a character and prints as itself.
template <class T>
void Write(std::ostream& os, const T& value) {
    const auto v = Plain(value);
    using V = std::remove_cv_t<decltype(v)>;
    if constexpr (std::is_same_v<V, signed char>) {
        os << static_cast<int>(v);
    } else if constexpr (std::is_same_v<V, unsigned char>) {
        os << static_cast<unsigned>(v);
    } else {
        os << v;
    }
}

template <class T1, class T2>
[[noreturn]] void FailCompare(std::string_view context, const T1& value1, const char* op, const T2& value2) {
    std::ostringstream os;
    os << '[' << context << "] [ value1 (";
    Write(os, value1);
    os << ") is not " << op << " value2 (";
    Write(os, value2);
    os << ") ]";
    ThrowRuntimeError(os.str());
}

[[noreturn]] ZOKCORE_API void FailNull(std::string_view context);
[[noreturn]] ZOKCORE_API void FailTrue(std::string_view context);
[[noreturn]] ZOKCORE_API void FailFalse(std::string_view context);

template <class T>
concept PointerLike = !Context<T> && requires(const T& p) {
    { p == nullptr } -> std::convertible_to<bool>;
};

template <class T1, class T2, class C>
concept CompareArgs = !Context<T1> && !Context<T2> && Context<C>;

}  // namespace check_detail

#define ZOK_DEFINE_COMPARE_CHECK(NAME, OP, TEXT)                                                      \
    template <class T1, class C, class T2>                                                            \
        requires check_detail::CompareArgs<T1, T2, C>                                                 \
    void NAME(const T1& value1, const C& context, const T2& value2) {                                 \
        if (!check_detail::Holds<check_detail::Op::OP>(value1, value2))                               \
            check_detail::FailCompare(std::string_view(context), value1, TEXT, value2);               \
    }                                                                                                 \
    template <class T1, class T2, class C>                                                            \
        requires check_detail::CompareArgs<T1, T2, C>                                                 \
    void NAME(const T1& value1, const T2& value2, const C& context) {                                 \
        if (!check_detail::Holds<check_detail::Op::OP>(value1, value2))                               \
            check_detail::FailCompare(std::string_view(context), value1, TEXT, value2);               \
    }

ZOK_DEFINE_COMPARE_CHECK(CheckEqual, Equal, "==")
ZOK_DEFINE_COMPARE_CHECK(CheckNotEqual, NotEqual, "!=")
ZOK_DEFINE_COMPARE_CHECK(CheckGreater, Greater, ">")
ZOK_DEFINE_COMPARE_CHECK(CheckGreaterOrEqual, GreaterOrEqual, ">=")
ZOK_DEFINE_COMPARE_CHECK(CheckLess, Less, "<")
ZOK_DEFINE_COMPARE_CHECK(CheckLessOrEqual, LessOrEqual, "<=")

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

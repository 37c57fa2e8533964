#pragma once

// Sizes worked out from values read from outside (a file's header, an atom,
// a peer's message): count times size, checked for overflow and against a
// limit before the result sizes a buffer. A value that does not fit gives no
// size at all, never a wrapped one.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace qvn::platform {

// What one buffer sized from outside values may take unless its user knows
// a tighter bound: far above any picture, audio run or table of a real file.
inline constexpr std::uint64_t kMaxOutsideBufferBytes = std::uint64_t{256} << 20;

// The product of the factors when none is negative, it does not overflow and
// it is at most `limit`; empty otherwise. Integers of any width and sign.
template <class... T>
constexpr std::optional<std::uint64_t> ProductWithin(std::uint64_t limit, T... factors) {
  static_assert((std::is_integral_v<T> && ...), "integer factors only");
  std::uint64_t product = 1;
  bool ok = true;
  [[maybe_unused]] auto take = [&](auto f) {
    if constexpr (std::is_signed_v<decltype(f)>) {
      if (f < 0) {
        ok = false;
        return;
      }
    }
    if (__builtin_mul_overflow(product, static_cast<std::uint64_t>(f), &product)) ok = false;
  };
  (take(factors), ...);
  if (!ok || product > limit) return std::nullopt;
  return product;
}

// ProductWithin with the product as the narrower type Out (uint32_t, size_t,
// int...); empty as well when it does not fit Out.
template <class Out, class... T>
constexpr std::optional<Out> ProductWithinAs(std::uint64_t limit, T... factors) {
  static_assert(std::is_integral_v<Out>, "integer result only");
  const auto p = ProductWithin(limit, factors...);
  if (!p || *p > static_cast<std::uint64_t>(std::numeric_limits<Out>::max())) return std::nullopt;
  return static_cast<Out>(*p);
}

// `value` rounded to the nearest integer when it is finite, not negative
// and the result is at most `limit`; empty otherwise (a NaN, an infinity or
// a value beyond any integer type does not reach a cast).
inline std::optional<std::uint64_t> RoundedWithin(double value, std::uint64_t limit) {
  if (!std::isfinite(value) || value < 0 || value >= 18446744073709549568.0) return std::nullopt;
  const auto r = static_cast<std::uint64_t>(std::floor(value + 0.5));
  if (r > limit) return std::nullopt;
  return r;
}

}  // namespace qvn::platform

// Bit counts on the CPU's popcount instruction where the CPU has one. The program is built for
// the baseline instruction set (no -march=native), where a bit count is a library routine;
// hot loops therefore run through `with_popcount`, which compiles them a second time for the
// instruction and picks that copy once per process when the CPU offers it. Both copies give
// the same numbers.
//
// Everything a loop calls down to `bit_count` must be CORVANE_ALWAYS_INLINE (so that it is
// compiled into the copy); the compiler refuses the build otherwise.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define CORVANE_ALWAYS_INLINE inline
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_POPCOUNT_COPY 1
#else
#define CORVANE_POPCOUNT_COPY 0
#endif

namespace corvane {

CORVANE_ALWAYS_INLINE std::uint32_t bit_count(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<std::uint32_t>(__builtin_popcountll(x));
#else
  return static_cast<std::uint32_t>(std::popcount(x));
#endif
}

// Differing bits of the first n bytes of a and b, eight bytes at a time.
CORVANE_ALWAYS_INLINE std::uint32_t differing_bits(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::uint32_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    bits += bit_count(x ^ y);
  }
  if (i < n) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, n - i);
    std::memcpy(&y, b + i, n - i);
    bits += bit_count(x ^ y);
  }
  return bits;
}

// True when this CPU has the popcount instruction (asked once).
inline bool cpu_has_popcount() {
#if CORVANE_POPCOUNT_COPY
  static const bool has = __builtin_cpu_supports("popcnt") != 0;
  return has;
#else
  return false;
#endif
}

namespace detail {
#if CORVANE_POPCOUNT_COPY
template <class F>
__attribute__((target("popcnt"))) void run_with_popcount_instruction(F& loop) {
  loop();
}
#endif
}  // namespace detail

// Runs `loop` (a lambda marked CORVANE_ALWAYS_INLINE_LAMBDA) on the popcount instruction when
// the CPU has it, else as built.
template <class F>
void with_popcount(F&& loop) {
#if CORVANE_POPCOUNT_COPY
  if (cpu_has_popcount()) {
    detail::run_with_popcount_instruction(loop);
    return;
  }
#endif
  loop();
}

}  // namespace corvane

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define CORVANE_ALWAYS_INLINE_LAMBDA
#endif

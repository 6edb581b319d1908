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
#include <cstdint>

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

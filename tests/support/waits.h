// The tests' waits for what another thread or process brings about. Each limit is a guard
// against a hang, not a time the program must keep: a correct program on a slow or loaded
// machine, in a sanitizer build too, is always far within it, and a wait that is met returns
// at once, so a longer guard costs a passing run nothing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace corvane::test {

// How long one wait goes on before the test takes the program for hung.
inline constexpr std::chrono::seconds kHangGuard = std::chrono::minutes(5);

// "file.cpp:123", for a wait described by where it was asked for.
std::string place_of(const std::source_location& where);

// Checks `done`; while it fails, runs `step` (may be empty), pauses `pause` and checks again,
// until `limit` has passed. A failure names `what` it waited for and how long it did.
[[nodiscard]] testing::AssertionResult wait_until(std::string_view what, const std::function<bool()>& done,
                                                  std::chrono::steady_clock::duration pause,
                                                  const std::function<void()>& step = {},
                                                  std::chrono::steady_clock::duration limit = kHangGuard);

}  // namespace corvane::test

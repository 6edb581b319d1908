// Key indices of ImGuiIO::KeysDown, as the GLFW platform fills it (GLFW's key codes). The
// platform checks at compile time that they match GLFW's.
#pragma once

namespace corvane::keys {

inline constexpr int Comma = 44;
inline constexpr int I = 73;
inline constexpr int N = 78;
inline constexpr int O = 79;
inline constexpr int Q = 81;
inline constexpr int S = 83;
inline constexpr int U = 85;
inline constexpr int Y = 89;
inline constexpr int Z = 90;
inline constexpr int Escape = 256;
inline constexpr int F1 = 290;
inline constexpr int LeftShift = 340;
inline constexpr int LeftControl = 341;
inline constexpr int LeftAlt = 342;
inline constexpr int LeftSuper = 343;

}  // namespace corvane::keys

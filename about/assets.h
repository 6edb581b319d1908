// Pictures and texts stored in the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

// The program's icon: a 510 x 510 RGBA PNG (also the window icon).
std::span<const std::uint8_t> embedded_icon_png();
// The About window's second logo: a 1294 x 447 RGBA PNG.
std::span<const std::uint8_t> embedded_logo_png();
// The licence list of the open-source components the program ships.
std::string_view third_party_license_text();

}  // namespace corvane

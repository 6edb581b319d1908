// Path texts as they come from files written on any system: both "/" and "\" separate
// components, and a leading "X:" is a drive prefix.
#pragma once

#include <optional>
#include <string_view>

namespace corvane {

constexpr bool is_path_separator(char c) noexcept { return c == '/' || c == '\\'; }

// The text after the last separator (and after a drive prefix), possibly empty.
std::string_view path_last_component(std::string_view path) noexcept;

// The last component when it is a normal file name: not empty, not "." and not "..".
std::optional<std::string_view> path_file_name(std::string_view path) noexcept;

// The file name without its extension ("clip.mov" gives "clip", ".hidden" stays whole).
std::optional<std::string_view> path_file_stem(std::string_view path) noexcept;

// The extension of the file name without its dot, when it has one.
std::optional<std::string_view> path_extension(std::string_view path) noexcept;

}  // namespace corvane

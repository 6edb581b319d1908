/*
 * Splits path texts into last component, stem and extension, each a view into the caller's text,
 * so every result lives only as long as that text.
 */
#include "util/path_text.h"

#include "util/text.h"

namespace corvane {

std::string_view path_last_component(std::string_view path) noexcept {
  // Only an ASCII letter followed by ":" counts as a drive, so "C:clip.mov" gives "clip.mov".
  if (path.size() >= 2 && path[1] == ':' && is_ascii_alpha(path[0])) path.remove_prefix(2);
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_path_separator(path[i - 1])) return path.substr(i);
  }
  return path;
}

std::optional<std::string_view> path_file_name(std::string_view path) noexcept {
  const std::string_view name = path_last_component(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

namespace {

// Position of the extension dot in a file name, or npos; a leading dot starts no extension.
std::size_t extension_dot(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  // rfind picks the last dot: "a.tar.gz" gives stem "a.tar" and extension "gz", and "clip." gives
  // an empty extension rather than none.
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::optional<std::string_view> path_file_stem(std::string_view path) noexcept {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = extension_dot(*name);
  return dot == std::string_view::npos ? *name : name->substr(0, dot);
}

std::optional<std::string_view> path_extension(std::string_view path) noexcept {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = extension_dot(*name);
  if (dot == std::string_view::npos) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace corvane

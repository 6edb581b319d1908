// The status line of a timeline imported into Resolve, and the naming rules around timelines:
// a name not yet used, a decorated form of a base name, and episode numbers in bin names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "resolve_control/color_inherit.h"

namespace corvane {

// What conforming an imported timeline achieved.
struct ConformOutcome {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> output_size;   // only when applied
  std::optional<std::pair<std::uint32_t, std::uint32_t>> monitor_size;  // only when applied
  std::uint32_t fps_num = 0;
  std::uint32_t fps_den = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool drop_frame = false;
  bool sdi_applied = false;
};

std::string format_import_summary(std::string_view timeline, const ColorInheritResult& inherit,
                                  const ConformOutcome& conform);
// The same import whose video settings could not be conformed once its colour settings were
// inherited: "Resolve import complete: {timeline} ({mode}; {note}; video settings update
// failed: {error})".
std::string format_import_conform_failure(std::string_view timeline, const ColorInheritResult& inherit,
                                          std::string_view error);

// The wanted name when no timeline of the project has it exactly, else "{name} {n}" for the
// first free n from 2; the wanted name when the timelines cannot be listed. A session operation.
std::string unique_timeline_name(std::string_view wanted);

// `name` is `base` with a prefix or suffix set off by a separator (trimmed, ASCII case ignored).
bool names_match_loosely(std::string_view name, std::string_view base);

std::optional<std::uint32_t> parse_episode_number(std::string_view text);
// "Ep{n:02} {bin}{suffix}" when the bin name carries an episode marker, else "{bin}{suffix}".
std::string episode_timeline_name(std::string_view bin_name, std::string_view suffix);

}  // namespace corvane

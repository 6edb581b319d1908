/*
 * Converts between the five link filters and the three App flags, and decides whether one Current
 * shot passes a filter. A caller builds the grouped list once with grouped_shots, reads each
 * shot's ShotLinkState with shot_link_state, then tests it with shot_passes_filter.
 */
#include "app/actions/link_filter.h"

namespace corvane {

std::array<bool, 3> link_filter_flags(LinkFilter filter) {
  switch (filter) {
    case LinkFilter::All: return {false, false, false};
    case LinkFilter::UnlockedOnly: return {true, false, false};
    case LinkFilter::LockedOnly: return {false, true, false};
    case LinkFilter::ManualLinkOnly: return {true, true, false};
    case LinkFilter::NoLinkOnly: return {false, false, true};
  }
  return {false, false, false};
}

LinkFilter link_filter_of(const std::array<bool, 3>& flags) {
  if (flags[2]) return LinkFilter::NoLinkOnly;
  // The two lower flags form a two-bit index: unlocked only alone gives 1 (UnlockedOnly), locked
  // only alone 2 (LockedOnly), both 3 (ManualLinkOnly), neither 0 (All), which inverts
  // link_filter_flags.
  return kLinkFilters[2 * static_cast<int>(flags[1]) + static_cast<int>(flags[0])];
}

ShotLinkState shot_link_state(const App& app, std::size_t i, bool grouped) {
  ShotLinkState state;
  // Indices past a list's end read as false, so lists shorter than the shot count need no padding.
  state.manual = i < app.manual_links.size() && app.manual_links[i].has_value();
  state.no_link = i < app.no_link_marks.size() && app.no_link_marks[i];
  state.matched = i < app.auto_matches.size() && app.auto_matches[i].has_value();
  state.grouped = grouped;
  return state;
}

std::vector<bool> grouped_shots(const std::vector<ColorGroupMembers>& groups, std::size_t n) {
  std::vector<bool> grouped(n, false);
  for (const ColorGroupMembers& group : groups) {
    for (const std::uint64_t member : group.members) {
      // Members at or beyond n are skipped.
      if (member < n) grouped[static_cast<std::size_t>(member)] = true;
    }
  }
  return grouped;
}

bool shot_passes_filter(LinkFilter filter, bool protect_grouped_shots, const ShotLinkState& shot) {
  // Protection is checked first, so it excludes grouped shots even under All.
  if (protect_grouped_shots && shot.grouped) return false;
  switch (filter) {
    case LinkFilter::All: return true;
    case LinkFilter::UnlockedOnly: return !shot.manual && !shot.no_link;
    case LinkFilter::LockedOnly: return shot.manual;
    case LinkFilter::ManualLinkOnly: return shot.matched;
    case LinkFilter::NoLinkOnly: return shot.no_link;
  }
  return true;
}

}  // namespace corvane

// The Compare view's shot filter: the five link filters, their three App flags (unlocked only,
// locked only, no link only) and the test of one shot. The view shows the shots that pass it;
// "Unlink all in view" acts on the same shots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/app.h"

namespace corvane {

enum class LinkFilter : std::uint8_t { All, UnlockedOnly, LockedOnly, ManualLinkOnly, NoLinkOnly };
inline constexpr LinkFilter kLinkFilters[] = {LinkFilter::All, LinkFilter::UnlockedOnly, LinkFilter::LockedOnly,
                                              LinkFilter::ManualLinkOnly, LinkFilter::NoLinkOnly};
std::array<bool, 3> link_filter_flags(LinkFilter filter);
// "No link only" whenever its flag is set, whatever the other two say.
LinkFilter link_filter_of(const std::array<bool, 3>& flags);

// What the shot filter looks at of one Current shot.
struct ShotLinkState {
  bool manual = false;   // has a manual link
  bool no_link = false;  // marked as having no Primary
  bool matched = false;  // has an effective match
  bool grouped = false;  // member of a Resolve colour group
};
// Per working shot below n, whether it is a member of one of the groups (in any order).
std::vector<bool> grouped_shots(const std::vector<ColorGroupMembers>& groups, std::size_t n);
// Working shot i's state in the App; whether it is grouped is the caller's to say.
ShotLinkState shot_link_state(const App& app, std::size_t i, bool grouped);
bool shot_passes_filter(LinkFilter filter, bool protect_grouped_shots, const ShotLinkState& shot);

}  // namespace corvane

// Lookups of the groups-and-sets views across the job's timelines: which timeline holds the
// Primary's colour groups, where a colour group's shots can be shown, which Secondary shots
// are linked to each Primary shot, and which working shot corresponds to a Primary shot or
// to a shot of a stored timeline (the nearest by perceptual distance among several). Group
// names compare byte for byte. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace corvane {

// The two group lists of one timeline, as references into the App.
struct GroupLists {
  const std::vector<ColorGroupMembers>* groups = nullptr;      // `color_groups`
  const std::vector<ColorGroupMembers>* groups_all = nullptr;  // `color_groups_all`
};

// The Primary's slot id: `primary_slot_id`, else the slot (or working timeline) named like the
// Primary; none when neither is known.
std::optional<std::uint64_t> primary_slot_of(const App& app);

// The group lists of the Primary timeline: the working timeline's or a stored slot's.
std::optional<GroupLists> primary_color_groups(const App& app);

// Where a colour group's shots can be shown: the Primary, or the slot at `slot_index`.
struct GroupShotsLocation {
  std::optional<std::size_t> slot_index;  // none: the Primary
  std::string timeline_name;
  std::vector<std::uint64_t> members;
  friend bool operator==(const GroupShotsLocation&, const GroupShotsLocation&) = default;
};

// The first timeline (the Primary, its slot, then the other slots) whose group of that name
// (trimmed) has a member with a thumbnail; none for a blank name or when none has.
std::optional<GroupShotsLocation> locate_group_shots(const App& app, std::string_view name);

// Primary shot index -> the Secondary shots linked or matched to it, ascending; no-link
// shots are left out. Recomputes stale matches first.
using SecondariesByPrimary = std::map<std::uint64_t, std::vector<std::uint64_t>>;
SecondariesByPrimary secondaries_by_primary(App& app);

// The working shot of `shots` nearest to the target (prepared hashes preferred, the lower
// index on ties); the smallest index without a target or without hashes; none when empty.
std::optional<std::uint64_t> nearest_shot(const App& app, const std::vector<std::uint64_t>& shots,
                                          const std::optional<HashPair>& target);

// The working shot linked to Primary shot p, the nearest when several are.
std::optional<std::uint64_t> nearest_linked_secondary(const App& app, std::uint64_t p,
                                                      const SecondariesByPrimary& map);

// The working shot that corresponds to shot `shot` of stored slot `slot_index`: through its
// Primary shot (the slot is the Primary, its link table, its saved links, else its nearest
// Primary shot within `match_cutoff`).
std::optional<std::uint64_t> corresponding_working_shot(const App& app, std::size_t slot_index, std::uint64_t shot,
                                                        const SecondariesByPrimary& map);

}  // namespace corvane

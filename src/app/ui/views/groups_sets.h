// The "Groups/Sets" view: the Resolve project's colour groups on the left ("Resolve Groups",
// drawn here) beside the perceptual sets of the working timeline on the right ("Perceptual
// Sets", perceptual_sets.h), with one clip selection shared by both and by the other views.
//
// The view never calls Resolve itself: its buttons go to the colour-group actions, which change
// Resolve, write the status line and start a re-sync; the panels show the last finished re-sync.
// Tile clicks come back as view actions, applied after drawing. What both panels draw from is
// kept in the App between frames and derived again only when what it was derived from changes;
// only the blocks (groups, sets, tile rows) in view are drawn, and the others keep their height,
// so scrolling is unchanged.
//
// Group names are Resolve's text: drawn only as text, never as a format or a widget label, so a
// "##" or "%s" in one shows as typed and every group has its own widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/resolve/group_lookup.h"
#include "app/actions/view_action.h"
#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

// The left panel's width for the view's available width: min(E - 240, max(0.45 E, 240)) from
// 480 points on, half below that (a negative width counts as 0).
float groups_panel_width(float available_width);

// The group list's tiles: 6-point gaps, at least one column, in a width of at least 120.
struct GroupTileGrid {
  std::uint64_t columns = 1;
  float tile_width = 1.0f;
  friend bool operator==(const GroupTileGrid&, const GroupTileGrid&) = default;
};
GroupTileGrid group_tile_grid(float available_width);

// Whose clips a group shows: the working timeline's, or (when it has none there) the Primary's
// or a stored timeline's.
enum class GroupClipSource : std::uint8_t { Working, Primary, Slot };

// "(primary {n} clips)", "({slot name or 'timeline'} {n} clips)", "({n} clips)" when all of the
// group's clips in the Resolve timeline are shown, else "({in timeline} in timeline, {n} shown)".
std::string group_count_text(GroupClipSource source, std::string_view slot_name, std::uint64_t shown,
                             std::uint64_t in_timeline);

// Which of the panel's buttons can be pressed, from the selection, the selected group and the
// name field (trimmed).
struct GroupControls {
  bool assign_selected = false;  // "Assign selected -> Resolve"
  bool remove_selected = false;  // "Remove selected"
  bool delete_group = false;     // "Delete Resolve group"
  bool create_and_assign = false;
  bool rename = false;
  friend bool operator==(const GroupControls&, const GroupControls&) = default;
};
GroupControls group_controls(const App& app);

// What the two panels draw from.
struct GroupsSetsData {
  std::vector<ColorGroupMembers> overview;  // one entry per group, by name
  // Per group name, its working-timeline shots (views into the groups it was derived from),
  // sorted by name.
  std::vector<std::pair<std::string_view, std::span<const std::uint64_t>>> members_by_group;
  std::vector<std::uint8_t> grouped;  // per working shot: 1 when in some colour group
  // Per overview entry, where its clips are shown when the working timeline has none of them:
  // none for a group with working clips, with none in Resolve, or with none to show anywhere.
  std::vector<std::optional<GroupShotsLocation>> located;
  SecondariesByPrimary secondaries;
  // Per set id, its ungrouped working shots in shot order; none while the set ids do not cover
  // every shot.
  std::optional<std::vector<std::vector<std::uint64_t>>> set_members;
  // Per overview entry, its "Clips" section id under `section_seed` (the group list's id); made
  // by the list when its id differs or the overview was derived again.
  ImGuiID section_seed = 0;
  std::vector<ImGuiID> section_ids;
};

// The data kept between frames, with copies of the inputs each part came from. The inputs are
// compared by value rather than by a revision, so no writer of the App can leave a list stale;
// comparing them costs little beside deriving the lists, their maps and their allocations.
struct GroupsSetsMemo {
  GroupsSetsData data;
  bool derived = false;
  // The overview, members by group and grouped shots (and so the set member lists).
  std::uint64_t shot_count = 0;
  std::vector<ColorGroupMembers> color_groups;  // `data.members_by_group` views into these
  std::vector<ColorGroupMembers> color_groups_all;
  // Secondaries by Primary.
  std::optional<std::size_t> edl_events;
  OptionalIndexList manual_links;
  OptionalIndexList auto_matches;
  std::vector<bool> no_link_marks;
  // The set member lists.
  std::vector<std::uint64_t> set_ids;
  // Where groups without working clips are shown, while there are such groups: which timeline
  // is the Primary, each timeline's groups, and which of its pictures can be shown (1 per shot).
  struct StoredTimeline {
    std::uint64_t id = 0;
    std::string name;
    std::vector<ColorGroupMembers> color_groups;
    std::vector<std::uint8_t> showable;
    friend bool operator==(const StoredTimeline&, const StoredTimeline&) = default;
  };
  bool locating = false;  // some group has no working clips
  std::optional<std::uint64_t> primary_slot_id;
  std::optional<std::string> primary_name;
  std::optional<std::uint64_t> current_slot_id;
  std::optional<std::string> current_name;
  std::vector<std::uint8_t> primary_showable;
  std::vector<StoredTimeline> slots;
};

// The set member lists. Set ids are bounded by the shot count, so there are at most as many
// lists as shots; an id at or above the shot count (never made by this program) is passed over.
std::optional<std::vector<std::vector<std::uint64_t>>> set_member_lists(const std::vector<std::uint64_t>& set_ids,
                                                                       std::uint64_t shot_count,
                                                                       const std::vector<std::uint8_t>& grouped);

// Everything derived afresh; `members_by_group` views into the App's groups.
GroupsSetsData derive_groups_sets(App& app, std::uint64_t shot_count, const ActionCalls& calls);

// The App's kept data, each part derived again when one of its inputs differs from the last
// frame's: the groups (both lists) and the shot count; the links, no-link marks and the EDL's
// length, and every frame while a compare recomputation is pending (the look-up runs it); the set
// ids; for groups without working clips, the Primary's and stored timelines' groups and which of
// their pictures can be shown. Valid until the next call.
GroupsSetsData& groups_sets_data(App& app, std::uint64_t shot_count, const ActionCalls& calls);

// The whole view, into the current window's remaining room; `aspect` is the working timeline's.
ViewActions groups_and_sets_view(App& app, std::uint64_t shot_count, float aspect, UiContext& ui);

// The left panel.
void resolve_groups_panel(App& app, GroupsSetsData& data, float aspect, float primary_tile_aspect,
                          ViewActions& actions, UiContext& ui);

}  // namespace corvane

// Sections: the group list, the left panel's controls, the derivations; geometry and texts, the
// derived data kept between frames, the panel and the view.
#include "app/ui/views/groups_sets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "app/ui/thumbs/thumbs.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/views/perceptual_sets.h"
#include "app/ui/widgets.h"
#include "util/text.h"

namespace corvane {
namespace {

// Gap between tiles, smallest tile width, and width of the group name field, in points.
constexpr float kTileGap = 6.0f;
constexpr float kMinListWidth = 120.0f;
constexpr float kNameFieldWidth = 180.0f;

// ---- the group list

// The clips one group shows this frame, from the kept data.
struct ShownClips {
  // Working means the working timeline's own members. Primary and Slot mean the group was found in
  // another timeline.
  GroupClipSource source = GroupClipSource::Working;
  std::size_t slot = 0;
  std::string_view timeline_name;
  std::span<const std::uint64_t> shots;
  // Tile height over width for this group's source timeline.
  float aspect = 1.0f;
};

float slot_aspect(const App& app, std::size_t slot, float fallback) {
  // An index past the slot list keeps the fallback aspect.
  if (slot >= app.timeline_slots.size()) return fallback;
  const TimelineSlot& s = app.timeline_slots[slot];
  return edit_list_aspect(s.edl, s.thumb_width, s.thumb_height);
}

std::span<const std::uint64_t> working_shots(const GroupsSetsData& data, std::string_view name) {
  const auto& by_name = data.members_by_group;
  // A binary search that relies on members_by_group being sorted by name, which derive_group_lists
  // ensures. An unknown name gives an empty span.
  const auto members = std::lower_bound(by_name.begin(), by_name.end(), name,
                                        [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (members != by_name.end() && members->first == name) return members->second;
  return {};
}

ShownClips shown_clips(const App& app, const GroupsSetsData& data, std::size_t g, float aspect,
                       float primary_tile_aspect) {
  ShownClips clips;
  clips.aspect = aspect;
  // data.located holds one entry per overview group. An empty entry means the group shows its
  // working-timeline members.
  const std::optional<GroupShotsLocation>& elsewhere = data.located[g];
  if (!elsewhere) {
    clips.shots = working_shots(data, data.overview[g].name);
    return clips;
  }
  clips.shots = elsewhere->members;
  clips.timeline_name = elsewhere->timeline_name;
  if (elsewhere->slot_index) {
    clips.source = GroupClipSource::Slot;
    clips.slot = *elsewhere->slot_index;
    clips.aspect = slot_aspect(app, clips.slot, aspect);
  } else {
    clips.source = GroupClipSource::Primary;
    // A group found in the Primary takes the Primary EDL's aspect, not the slot's.
    clips.aspect = primary_tile_aspect;
  }
  return clips;
}

// The section's open state lives under the bytes of "resolve_group_{name}_clips", so it follows
// the group's name wherever the group moves in the list. They are hashed as data: ImGui's string
// hash restarts at "###", which would give "A###x" and "B###x" one state.
ImGuiID clips_section_id(const std::string& name, ImGuiID seed) {
  // The hash runs on over the three parts as over their concatenation.
  constexpr std::string_view prefix = "resolve_group_", suffix = "_clips";
  // The seed is the ID-stack top of the list's window, so the same group name in another window
  // keeps its own state.
  ImGuiID id = ImHashData(prefix.data(), prefix.size(), seed);
  id = ImHashData(name.data(), name.size(), id);
  return ImHashData(suffix.data(), suffix.size(), id);
}

// A section with no stored state reads as 1, open, matching the DefaultOpen flag given to the tree
// node.
bool section_open(ImGuiID id) { return ImGui::GetStateStorage()->GetInt(id, 1) != 0; }

// The working shot a tile stands for, and its texture (Primary and slot textures are made on
// the spot).
struct TileShot {
  std::optional<std::uint64_t> represented;
  const TextureHandle* texture = nullptr;
};

TileShot tile_shot(App& app, const GroupsSetsData& data, const ShownClips& clips, std::uint64_t shot, UiContext& ui) {
  TileShot tile;
  switch (clips.source) {
    case GroupClipSource::Working:
      tile.represented = shot;
      tile.texture = texture_at(app.thumb_textures, shot);
      break;
    case GroupClipSource::Primary:
      // A Primary shot stands for its nearest linked working shot. When it has none, the tile
      // cannot change the selection.
      tile.represented = ui.actions.nearest_linked_secondary(app, shot, data.secondaries);
      // The texture is taken only after the upload reports success, so a failed upload leaves an
      // empty tile.
      if (upload_primary_thumb(app, shot, ui)) tile.texture = texture_at(app.primary_thumb_textures, shot);
      break;
    case GroupClipSource::Slot:
      tile.represented = ui.actions.corresponding_working_shot(app, clips.slot, shot, data.secondaries);
      if (upload_slot_thumb(app, clips.slot, shot, ui)) {
        tile.texture = texture_at(app.timeline_slots[clips.slot].thumb_textures, shot);
      }
      break;
  }
  return tile;
}

// Vertical measures of the list, the same for every group.
struct ListMetrics {
  float line = 0.0f;       // one line of text with the spacing below it
  float indent = 0.0f;     // of the "Clips" body
  GroupTileGrid grid;
};

float group_height(const ListMetrics& m, std::size_t shown, bool open, float tile_height) {
  // The header sits at the top, "Clips" one line below, and the tiles two lines below; draw_group
  // places them at these offsets.
  float height = 2.0f * m.line;  // the header row, then "Clips" or the empty label
  if (shown > 0 && open) {
    // Example: a line of 20, 5 shots in 2 columns and tiles 90 high give 40 + 3 x 96 + 6 = 334
    // points.
    const std::uint64_t rows = (shown + m.grid.columns - 1) / m.grid.columns;
    height += static_cast<float>(rows) * (tile_height + kTileGap);
  }
  return height + kTileGap;
}

void group_header(App& app, const ColorGroupMembers& group, const ShownClips& clips, UiContext& ui) {
  const bool selected = app.selected_group == group.name;
  // The font is pushed and popped under the same test, so the font stack stays balanced when the
  // strong font was not loaded.
  if (selected && ui.fonts.strong != nullptr) ImGui::PushFont(ui.fonts.strong);
  // Clicking the name makes this group the selected one.
  if (ui::text_selectable("##group_name", group.name, selected)) app.selected_group = group.name;
  if (selected && ui.fonts.strong != nullptr) ImGui::PopFont();
  ImGui::SameLine();
  const std::string_view slot_name = clips.source == GroupClipSource::Slot ? clips.timeline_name : std::string_view();
  ui::text(group_count_text(clips.source, slot_name, clips.shots.size(), group.item_count));
  std::string badge;
  if (clips.source == GroupClipSource::Primary) {
    // The Primary badge carries the Primary's name when it is known.
    badge = app.primary_name ? "Primary: " + *app.primary_name : std::string("Primary");
  } else if (clips.source == GroupClipSource::Slot) {
    badge = std::string(clips.timeline_name);
  }
  // Working-timeline groups get no badge.
  if (clips.source == GroupClipSource::Working) return;
  ImGui::SameLine();
  if (ui.fonts.small_italic != nullptr) ImGui::PushFont(ui.fonts.small_italic);
  ui::text(badge);
  if (ui.fonts.small_italic != nullptr) ImGui::PopFont();
}

void group_tiles(App& app, const GroupsSetsData& data, const ShownClips& clips, const ListMetrics& m, ImVec2 at,
                 ViewActions& actions, UiContext& ui) {
  const float w = m.grid.tile_width;
  // Uses the same width x aspect as group_height, so the drawn rows fill exactly the height that
  // was laid out.
  const float h = w * clips.aspect;
  const std::uint64_t count = clips.shots.size();
  const std::uint64_t rows = (count + m.grid.columns - 1) / m.grid.columns;
  for (std::uint64_t row = 0; row < rows; ++row) {
    const float y = at.y + static_cast<float>(row) * (h + kTileGap);
    const float right = at.x + static_cast<float>(m.grid.columns) * (w + kTileGap);
    // Rows outside the clip rectangle are skipped, so no upload or texture lookup happens for
    // them.
    if (!ImGui::IsRectVisible(ImVec2(at.x, y), ImVec2(right, y + h))) continue;
    const std::uint64_t first = row * m.grid.columns;
    for (std::uint64_t i = first; i < std::min(first + m.grid.columns, count); ++i) {
      const TileShot tile = tile_shot(app, data, clips, clips.shots[i], ui);
      const bool selected = tile.represented && app.selected_shots.contains(*tile.represented);
      // Each tile is placed at an absolute position rather than with SameLine, matching the
      // computed layout.
      ImGui::SetCursorScreenPos(ImVec2(at.x + static_cast<float>(i - first) * (w + kTileGap), y));
      // The index within the group; the group's own ID pushed in group_list keeps tiles of
      // different groups apart.
      ImGui::PushID(static_cast<int>(i));
      const TileResponse response = shot_tile("##tile", tile.texture, w, h, clips.aspect, selected);
      ImGui::PopID();
      // A click changes the selection only when the tile stands for a working shot.
      if (response.clicked && tile.represented) actions.push_back(ToggleSelection{*tile.represented});
    }
  }
}

void draw_group(App& app, const GroupsSetsData& data, const ColorGroupMembers& group, const ShownClips& clips,
                ImGuiID section, bool open, const ListMetrics& m, ImVec2 at, ViewActions& actions, UiContext& ui) {
  ImGui::SetCursorScreenPos(at);
  group_header(app, group, clips, ui);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + m.line));
  if (clips.shots.empty()) {
    // An item count of 0 means Resolve has no clips in the group. Otherwise none of its clips
    // matched the EDL.
    ui::text(group.item_count == 0 ? "No clips in this Resolve group" : "No matching clips in imported EDL");
    return;
  }
  ImGui::SetNextItemOpen(open, ImGuiCond_Always);  // the state the list was laid out with
  // Drawn with the name-based section id, not one from the "Clips" label. NoTreePushOnOpen means
  // no TreePop is owed.
  ImGui::TreeNodeBehavior(section,
                          ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_NoTreePushOnOpen |
                              ImGuiTreeNodeFlags_NoAutoOpenOnLog,
                          "Clips");
  // A toggle shows from the next frame on, so this frame keeps the height it was laid out with.
  if (open) group_tiles(app, data, clips, m, ImVec2(at.x + m.indent, at.y + 2.0f * m.line), actions, ui);
}

void group_list(App& app, GroupsSetsData& data, float aspect, float primary_tile_aspect, ViewActions& actions,
                UiContext& ui) {
  // BeginChild returning false still needs its EndChild.
  if (!ImGui::BeginChild("##resolve_group_list", ImVec2(0.0f, 0.0f))) {
    ImGui::EndChild();
    return;
  }
  ListMetrics m;
  m.line = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
  m.indent = ImGui::GetStyle().IndentSpacing;
  // The tiles sit behind the "Clips" indent, so the grid gets the width minus that indent.
  m.grid = group_tile_grid(ImGui::GetContentRegionAvail().x - m.indent);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImGuiID seed = ImGui::GetCurrentWindow()->IDStack.back();
  // Section ids are rebuilt when the window seed changes or the group count differs.
  // groups_sets_data clears them whenever the groups change.
  if (data.section_seed != seed || data.section_ids.size() != data.overview.size()) {
    data.section_seed = seed;
    data.section_ids.clear();
    for (const ColorGroupMembers& group : data.overview) data.section_ids.push_back(clips_section_id(group.name, seed));
  }
  float y = origin.y;
  // Every group's height is computed, but only groups that overlap the visible rectangle are
  // drawn; y runs on either way.
  for (std::size_t g = 0; g < data.overview.size(); ++g) {
    const ColorGroupMembers& group = data.overview[g];
    const ShownClips clips = shown_clips(app, data, g, aspect, primary_tile_aspect);
    const ImGuiID section = data.section_ids[g];
    const bool open = section_open(section);
    const float height = group_height(m, clips.shots.size(), open, m.grid.tile_width * clips.aspect);
    if (ImGui::IsRectVisible(ImVec2(origin.x, y), ImVec2(origin.x + width, y + height))) {
      ImGui::PushID(static_cast<int>(g));
      draw_group(app, data, group, clips, section, open, m, ImVec2(origin.x, y), actions, ui);
      ImGui::PopID();
    }
    y += height;
  }
  // The list's whole height, so the scroll range covers the groups not drawn.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(1.0f, y - origin.y));
  ImGui::EndChild();
}

// ---- the left panel's controls

void clear_selection(App& app) { app.selected_shots.clear(); }

void refresh_row(App& app, UiContext& ui) {
  ui::WrapRow row;
  row.next(ui::button_width("Refresh"));
  // WrapRow.next is given each button's width before the button, so the row wraps before a button
  // would overflow.
  if (ImGui::Button("Refresh")) ui.actions.refresh_resolve_groups(app);
  row.next(ui::button_width("Clear Resolve selection"));
  // Only drops the Resolve group selection; the selected clips stay.
  if (ImGui::Button("Clear Resolve selection")) app.selected_group.reset();
}

void assignment_row(App& app, UiContext& ui) {
  // assign_selected and delete_group are true only when a group is selected, and the dereferences
  // of selected_group below rely on that.
  const GroupControls controls = group_controls(app);
  ui::WrapRow row;
  row.next(ui::button_width("Assign selected -> Resolve"));
  if (ui::button("Assign selected -> Resolve", controls.assign_selected)) {
    const std::string group = *app.selected_group;
    ui.actions.assign_resolve_group_to_selection(app, group);
    clear_selection(app);
  }
  row.next(ui::button_width("Remove selected"));
  if (ui::button("Remove selected", controls.remove_selected)) {
    // No group name: the selected shots are taken out of their group.
    ui.actions.assign_resolve_group_to_selection(app, std::nullopt);
    clear_selection(app);
  }
  row.next(ui::button_width("Delete Resolve group"));
  if (ui::button("Delete Resolve group", controls.delete_group)) app.group_to_delete = *app.selected_group;
}

void name_row(App& app, UiContext& ui) {
  ui::WrapRow row;
  row.next(ImGui::CalcTextSize("Resolve group name").x);
  ImGui::AlignTextToFramePadding();
  ui::text("Resolve group name");
  row.next(kNameFieldWidth);
  ImGui::SetNextItemWidth(kNameFieldWidth);
  ImGui::InputText("##resolve_group_name", &app.group_name_input);
  // After the field, so what was typed in this frame counts.
  const GroupControls controls = group_controls(app);
  // Surrounding spaces are trimmed, both for the name used and for the enabling test in
  // group_controls.
  const std::string name(trim(app.group_name_input));
  row.next(ui::button_width("Create + assign"));
  if (ui::button("Create + assign", controls.create_and_assign)) {
    ui.actions.assign_resolve_group_to_selection(app, name);
    clear_selection(app);
    auto& names = app.resolve_group_names;
    // The new name is added once and the list kept sorted, so it is shown before the next Refresh.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
      std::sort(names.begin(), names.end());
    }
    // The new group becomes the selected one and the field is emptied.
    app.selected_group = name;
    app.group_name_input.clear();
  }
  row.next(ui::button_width("Rename"));
  if (ui::button("Rename", controls.rename)) {
    const std::string old_name = *app.selected_group;
    ui.actions.rename_resolve_group(app, old_name, name);
    app.group_name_input.clear();
  }
}

// ---- the derivations

// Members by group and the grouped shots, from `groups` (which the members view into).
void derive_group_lists(const std::vector<ColorGroupMembers>& groups, std::uint64_t shot_count,
                        GroupsSetsData& data) {
  // One flag per shot, 1 when some group lists that shot.
  data.grouped.assign(shot_count, 0);
  // A name listed twice keeps its last entry.
  auto& by_name = data.members_by_group;
  by_name.clear();
  by_name.reserve(groups.size());
  for (const ColorGroupMembers& group : groups) by_name.emplace_back(group.name, group.members);
  // stable_sort keeps the input order among equal names, so the last entry of a name ends up last
  // in its run.
  std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // unique over reverse iterators keeps the first of each run seen backwards, which is the last in
  // input order. Kept entries collect at the back, and erasing up to base() drops the front.
  // Example: A1, B, A2 sorts to A1, A2, B and leaves A2, B.
  by_name.erase(by_name.begin(), std::unique(by_name.rbegin(), by_name.rend(), [](const auto& a, const auto& b) {
                                   return a.first == b.first;
                                 }).base());
  for (const auto& [name, members] : by_name) {
    for (const std::uint64_t shot : members) {
      // Member indices at or past the shot count are passed over.
      if (shot < shot_count) data.grouped[shot] = 1;
    }
  }
}

// A group is looked for in the other timelines when Resolve has clips of it but the working
// timeline none.
bool to_locate(const GroupsSetsData& data, const ColorGroupMembers& group) {
  return group.item_count != 0 && working_shots(data, group.name).empty();
}

std::vector<std::optional<GroupShotsLocation>> locate_groups(const App& app, const GroupsSetsData& data,
                                                             const ActionCalls& calls) {
  // Groups not looked up, and look-ups that return no members, stay empty, so shown_clips falls
  // back to the working members.
  std::vector<std::optional<GroupShotsLocation>> located(data.overview.size());
  for (std::size_t g = 0; g < data.overview.size(); ++g) {
    if (!to_locate(data, data.overview[g])) continue;
    std::optional<GroupShotsLocation> found = calls.locate_group_shots(app, data.overview[g].name);
    if (found && !found->members.empty()) located[g] = std::move(found);
  }
  return located;
}

// Per shot, 1 when either picture list has its picture; compared in place, so an unchanged list
// costs no allocation.
bool picture_shown(const OptionalBytesList& pngs, const OptionalBytesList& pixels, std::size_t i) {
  return (i < pngs.size() && pngs[i]) || (i < pixels.size() && pixels[i]);
}

std::vector<std::uint8_t> shown_pictures(const OptionalBytesList& pngs, const OptionalBytesList& pixels) {
  // Sized to the longer list. A shot past the end of one list counts only the other.
  std::vector<std::uint8_t> shown(std::max(pngs.size(), pixels.size()));
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = picture_shown(pngs, pixels, i) ? 1 : 0;
  return shown;
}

bool same_pictures_shown(const std::vector<std::uint8_t>& kept, const OptionalBytesList& pngs,
                         const OptionalBytesList& pixels) {
  // A different length counts as a change, so the locations are rebuilt.
  if (kept.size() != std::max(pngs.size(), pixels.size())) return false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if ((kept[i] != 0) != picture_shown(pngs, pixels, i)) return false;
  }
  return true;
}

bool same_location_inputs(const GroupsSetsMemo& memo, const App& app) {
  // Any change to the Primary, the current timeline, the slots, or which of their shots have
  // pictures makes the stored locations stale.
  if (memo.primary_slot_id != app.primary_slot_id || memo.primary_name != app.primary_name ||
      memo.current_slot_id != app.current_slot_id || memo.current_name != app.current_name ||
      memo.slots.size() != app.timeline_slots.size() ||
      !same_pictures_shown(memo.primary_showable, app.primary_thumb_pngs, app.primary_thumb_pixels)) {
    return false;
  }
  // The slot counts were compared above, so i is valid in both lists.
  for (std::size_t i = 0; i < memo.slots.size(); ++i) {
    const GroupsSetsMemo::StoredTimeline& kept = memo.slots[i];
    const TimelineSlot& slot = app.timeline_slots[i];
    if (kept.id != slot.id || kept.name != slot.name || kept.color_groups != slot.color_groups ||
        !same_pictures_shown(kept.showable, slot.thumb_pngs, slot.thumb_pixels)) {
      return false;
    }
  }
  return true;
}

void keep_location_inputs(GroupsSetsMemo& memo, const App& app) {
  memo.primary_slot_id = app.primary_slot_id;
  memo.primary_name = app.primary_name;
  memo.current_slot_id = app.current_slot_id;
  memo.current_name = app.current_name;
  memo.primary_showable = shown_pictures(app.primary_thumb_pngs, app.primary_thumb_pixels);
  memo.slots.clear();
  for (const TimelineSlot& slot : app.timeline_slots) {
    // Only which shots have a picture is kept, not the picture bytes.
    memo.slots.push_back({slot.id, slot.name, slot.color_groups, shown_pictures(slot.thumb_pngs, slot.thumb_pixels)});
  }
}

std::optional<std::size_t> edl_events(const App& app) {
  if (!app.current_edl) return std::nullopt;
  return app.current_edl->events.size();
}

}  // namespace

// ---- geometry and texts

float groups_panel_width(float available_width) {
  const float e = std::max(available_width, 0.0f);
  // Example: 1000 points gives min(760, 450) = 450, and 500 gives min(260, 240) = 240. From 480
  // up, at least 240 points stay for the sets panel. Below 480 the width is halved, so 400 gives
  // 200.
  if (e >= 480.0f) return std::min(e - 240.0f, std::max(0.45f * e, 240.0f));
  return e / 2.0f;
}

GroupTileGrid group_tile_grid(float available_width) {
  const float a = std::max(available_width, kMinListWidth);
  // Example: 400 points gives floor(406 / 126) = 3 columns and floor((400 - 12) / 3) = 129 points
  // per tile.
  const float columns = std::max(std::floor((a + kTileGap) / (kMinListWidth + kTileGap)), 1.0f);
  const float width = std::max(std::floor((a - kTileGap * (columns - 1.0f)) / columns), 1.0f);
  return {static_cast<std::uint64_t>(columns), width};
}

std::string group_count_text(GroupClipSource source, std::string_view slot_name, std::uint64_t shown,
                             std::uint64_t in_timeline) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
  const std::string n = std::to_string(shown);
  std::string text = "(";
  switch (source) {
    case GroupClipSource::Primary:
      // Gives "(primary 3 clips)", and a slot gives "(Name 3 clips)", with "timeline" when the
      // slot has no name.
      text.append("primary ").append(n).append(" clips)");
      return text;
    case GroupClipSource::Slot:
      text.append(slot_name.empty() ? std::string_view("timeline") : slot_name).append(" ").append(n).append(" clips)");
      return text;
    case GroupClipSource::Working:
      break;
  }
  // Working groups give "(5 clips)" when all are shown, else "(5 in timeline, 3 shown)".
  if (shown == in_timeline) return text.append(n).append(" clips)");
  return text.append(std::to_string(in_timeline)).append(" in timeline, ").append(n).append(" shown)");
}

GroupControls group_controls(const App& app) {
  const std::string_view name = trim(app.group_name_input);
  const bool group = app.selected_group.has_value();
  const bool clips = !app.selected_shots.empty();
  GroupControls c;
  c.assign_selected = group && clips;
  c.remove_selected = clips;
  c.delete_group = group;
  c.create_and_assign = !name.empty() && clips;
  // Renaming needs a new name that differs from the selected group's.
  c.rename = group && !name.empty() && name != *app.selected_group;
  return c;
}

// ---- derived data, kept between frames

std::optional<std::vector<std::vector<std::uint64_t>>> set_member_lists(const std::vector<std::uint64_t>& set_ids,
                                                                       std::uint64_t shot_count,
                                                                       const std::vector<std::uint8_t>& grouped) {
  // Without exactly one set id per shot there are no lists.
  if (set_ids.size() != shot_count) return std::nullopt;
  // Two passes: the size of every list, then the lists, each allocated once. An id at or above
  // the shot count is passed over (kNone).
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::vector<std::uint64_t> listed_in(shot_count, kNone);
  std::vector<std::size_t> sizes(shot_count, 0);
  std::uint64_t sets = 0;
  for (std::uint64_t shot = 0; shot < shot_count; ++shot) {
    const std::uint64_t id = set_ids[shot];
    if (id >= shot_count) continue;
    // sets is one past the largest valid id, so an id whose shots are all grouped still gets a
    // list, which stays empty.
    sets = std::max(sets, id + 1);
    // Shots already in a Resolve group are left out of every set.
    if (shot < grouped.size() && grouped[shot] != 0) continue;
    listed_in[shot] = id;
    ++sizes[id];
  }
  std::vector<std::vector<std::uint64_t>> lists(sets);
  for (std::uint64_t id = 0; id < sets; ++id) lists[id].reserve(sizes[id]);
  // Example: 4 shots, ids {1, 1, 9, 0}, shot 3 grouped: id 9 is passed over, sets = 2, and the
  // lists are {} and {0, 1}.
  for (std::uint64_t shot = 0; shot < shot_count; ++shot) {
    if (listed_in[shot] != kNone) lists[listed_in[shot]].push_back(shot);
  }
  return lists;
}

GroupsSetsData derive_groups_sets(App& app, std::uint64_t shot_count, const ActionCalls& calls) {
  GroupsSetsData data;
  data.overview = calls.build_group_overview(app);
  // The group lists come before locate_groups, which reads them through to_locate, and grouped
  // comes before set_member_lists.
  derive_group_lists(app.color_groups, shot_count, data);
  data.located = locate_groups(app, data, calls);
  data.secondaries = calls.secondaries_by_primary(app);
  data.set_members = set_member_lists(app.set_ids, shot_count, data.grouped);
  return data;
}

GroupsSetsData& groups_sets_data(App& app, std::uint64_t shot_count, const ActionCalls& calls) {
  // Created on first use. The returned data lives in this memo, so it outlasts the frame.
  if (!app.groups_sets_memo) app.groups_sets_memo = std::make_shared<GroupsSetsMemo>();
  GroupsSetsMemo& memo = *app.groups_sets_memo;
  GroupsSetsData& data = memo.data;

  // The groups are derived again on the first call, or when the shot count or either group list
  // changes.
  const bool groups_changed = !memo.derived || memo.shot_count != shot_count || memo.color_groups != app.color_groups ||
                              memo.color_groups_all != app.color_groups_all;
  if (groups_changed) {
    data.overview = calls.build_group_overview(app);
    memo.shot_count = shot_count;
    memo.color_groups = app.color_groups;
    memo.color_groups_all = app.color_groups_all;
    // Derived from the memo's kept copy, so the member views stay valid while the App's group list
    // is replaced.
    derive_group_lists(memo.color_groups, shot_count, data);
    // Cleared so that group_list rebuilds the section ids for the new groups.
    data.section_ids.clear();
    // Records whether any group has Resolve clips but no working ones, which is what turns on the
    // look-ups below.
    memo.locating = std::any_of(data.overview.begin(), data.overview.end(),
                                [&](const ColorGroupMembers& group) { return to_locate(data, group); });
  }

  // The other timelines are looked at only while some group has no working clips.
  if (groups_changed || (memo.locating && !same_location_inputs(memo, app))) {
    data.located = locate_groups(app, data, calls);
    // The inputs are kept only while locating; otherwise they are cleared, so nothing goes on
    // being compared.
    if (memo.locating) {
      keep_location_inputs(memo, app);
    } else {
      memo.primary_showable.clear();
      memo.slots.clear();
    }
  }

  // The links are looked up again on the first call, when the compare data is marked dirty, or
  // when the EDL's event count or any link list changes.
  if (!memo.derived || app.compare_dirty || memo.edl_events != edl_events(app) ||
      memo.manual_links != app.manual_links || memo.auto_matches != app.auto_matches ||
      memo.no_link_marks != app.no_link_marks) {
    data.secondaries = calls.secondaries_by_primary(app);
    // After the look-up: a compare recomputation it ran may have changed the links.
    memo.edl_events = edl_events(app);
    memo.manual_links = app.manual_links;
    memo.auto_matches = app.auto_matches;
    memo.no_link_marks = app.no_link_marks;
  }

  // Set lists are rebuilt when the groups change, since the grouped flags they skip come from
  // them, or when the set ids change.
  if (groups_changed || memo.set_ids != app.set_ids) {
    data.set_members = set_member_lists(app.set_ids, shot_count, data.grouped);
    memo.set_ids = app.set_ids;
  }
  memo.derived = true;
  return data;
}

// ---- the panel and the view

void resolve_groups_panel(App& app, GroupsSetsData& data, float aspect, float primary_tile_aspect,
                          ViewActions& actions, UiContext& ui) {
  ui::heading(ui.fonts, "Resolve Groups");
  refresh_row(app, ui);
  assignment_row(app, ui);
  ui::space(4.0f);
  name_row(app, ui);
  ui::space(6.0f);
  // Without any Resolve group names the list is not drawn, only the message.
  if (app.resolve_group_names.empty()) {
    ui::text("No Resolve groups loaded");
    return;
  }
  group_list(app, data, aspect, primary_tile_aspect, actions, ui);
}

ViewActions groups_and_sets_view(App& app, std::uint64_t shot_count, float aspect, UiContext& ui) {
  ViewActions actions;
  // A reference into the App's memo, so it stays valid for this frame's drawing.
  GroupsSetsData& data = groups_sets_data(app, shot_count, ui.actions);
  ImGui::Separator();
  ui::heading(ui.fonts, "Resolve Groups and Perceptual Sets");
  const std::size_t selected = app.selected_shots.size();
  ImGui::AlignTextToFramePadding();
  ui::text("Selected clips: " + std::to_string(selected));
  ImGui::SameLine();
  if (ui::button("Clear selected clips", selected > 0)) clear_selection(app);

  const float left = groups_panel_width(ImGui::GetContentRegionAvail().x);
  // At least 1 point wide, since a width of 0 would make the child take all the remaining width.
  if (ImGui::BeginChild("##resolve_groups_panel", ImVec2(std::max(left, 1.0f), 0.0f))) {
    const float primary_tile_aspect =
        edit_list_aspect(app.primary_edl, app.primary_thumb_width, app.primary_thumb_height);
    resolve_groups_panel(app, data, aspect, primary_tile_aspect, actions, ui);
  }
  // EndChild is called whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  if (ImGui::BeginChild("##perceptual_sets_panel", ImVec2(0.0f, 0.0f))) {
    // The sets panel takes all the width left after the groups panel and the separator.
    perceptual_sets_panel(app, data.set_members, aspect, data.overview, actions, ui);
  }
  ImGui::EndChild();
  return actions;
}

}  // namespace corvane

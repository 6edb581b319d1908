// The linking side of the Compare view: the record one frame of the view returns, the match
// block of each Current (Secondary) row with its "Link" and "No link" buttons, the paged "Best
// matches" grid of candidate Primary thumbnails, the glow line under thumbnails, the "Tools" box
// of the header, and `apply_compare_action`, which carries the record out right after the view
// is drawn. Drawing changes nothing; every change happens in the applier, through the link
// actions.
//
// Link mode (`link_mode`): "Link" of a row, or a thumbnail click without link mode, starts it
// from that shot; a thumbnail click on the other side then links the two, one on the same side
// ends it, and so does "Cancel link". A best-match tile links its row at once.
//
// Primary indices stored in the App (manual links, their options, matches) that lie beyond the
// Primary timeline's events are ignored when drawing: no mark, no outline, no "#{:03}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

struct CompareAction {
  std::optional<std::uint64_t> start_link_from_secondary;
  std::optional<std::uint64_t> start_link_from_primary;
  std::optional<std::uint64_t> open_link_dialog_for_secondary;
  std::optional<std::uint64_t> open_link_dialog_for_primary;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> link;  // Current, Primary
  std::optional<std::pair<std::uint64_t, std::uint64_t>> set_best_match_page;  // Current, page
  std::optional<std::uint64_t> no_link_shot;
  bool cancel_link = false;
  bool transfer_grades_clicked = false;
  bool unlink_in_view = false;
  std::optional<bool> protect_grouped_shots;
  std::optional<bool> filter_unlocked_only;
  std::optional<bool> filter_locked_only;
  std::optional<bool> filter_no_link_only;
  std::optional<bool> show_all_timelines;

  friend bool operator==(const CompareAction&, const CompareAction&) = default;
};

inline constexpr float kBestMatchTile = 90.0f;
inline constexpr float kBestMatchGap = 6.0f;
inline constexpr float kGlowHeight = 10.0f;
// The candidates the secondary-click dialog offers.
inline constexpr std::size_t kLinkDialogCandidates = 8;

// What one frame of the view works out once and its parts share.
struct CompareFrame {
  std::size_t current_count = 0;  // events of the working EDL
  std::size_t primary_count = 0;  // events of the Primary EDL
  float current_aspect = 1.0f;    // height / width
  float primary_aspect = 1.0f;
  // Candidates are looked up only with Primary events and Primary textures to show them.
  bool candidates_shown = false;
};

CompareFrame compare_frame(const App& app);

// "#007": a shot's number (index + 1) with at least three digits.
std::string shot_number(std::uint64_t index);

// Shot i's Primary indices that lie within the Primary timeline, as drawing uses them.
std::optional<std::uint64_t> drawn_primary(const CompareFrame& frame, const std::optional<std::uint64_t>& index);

// The match text of Current shot i ("→ Primary ..."), given its manual options.
std::string compare_match_text(const App& app, const CompareFrame& frame, std::uint64_t i,
                               const std::vector<std::uint64_t>& options);
// The whole label of the match block: head, set, match text.
std::string compare_match_label_text(const App& app, const CompareFrame& frame, std::uint64_t i,
                                     std::string_view rec_in, std::string_view rec_out,
                                     const std::vector<std::uint64_t>& options);

// One page of a best-matches grid `width` wide with `candidates` candidates: the tiles per page
// and which candidates the stored page (clamped to the last one) shows.
struct BestMatchesPage {
  std::size_t columns = 1;
  std::size_t last_page = 0;
  std::size_t page = 0;
  std::size_t first = 0;
  std::size_t end = 0;  // one past the last shown

  friend bool operator==(const BestMatchesPage&, const BestMatchesPage&) = default;
};
BestMatchesPage best_matches_page(float width, std::size_t candidates, std::uint64_t stored_page);

// How many of a row's nearest candidates its grid asks for: the pages up to the stored one and
// one candidate more, so the page shown, its clamping and "⬇" come out as with every candidate,
// while a row sorts no more than it can show.
std::size_t best_matches_wanted(float width, std::uint64_t stored_page, std::size_t primary_count);

// The height the match block and the grid take at most, for rows of one height.
float match_block_height(const CompareFrame& frame, const UiFonts& fonts);

// The match block of Current shot i: its label and the "Link" / "No link" row.
void compare_match_label(const App& app, const UiContext& ui, const CompareFrame& frame, std::uint64_t i,
                         std::string_view rec_in, std::string_view rec_out, CompareAction& action);
// The best matches grid of Current shot i, `width` wide; computes the row's candidates.
void best_matches_grid(const App& app, const UiContext& ui, const CompareFrame& frame, std::uint64_t i, float width,
                       CompareAction& action);

// Takes width x 10 points; when lit, two strokes across its middle.
void draw_glow_separator(float width, bool lit);

// The header's "Tools" box: "Transfer Grades" and "Unlink all in view".
void compare_tools_section(const App& app, const UiContext& ui, CompareAction& action);

void apply_compare_action(App& app, UiContext& ui, const CompareAction& action);

}  // namespace corvane

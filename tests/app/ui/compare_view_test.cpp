/*
 * Tests the Compare view, which puts Current shots beside Primary shots and links them. Pure
 * helpers come first: link filters, column widths, match texts, best-match paging, linked marks,
 * clicks in link mode and info texts. The view draws and returns a CompareAction record, and
 * apply_compare_action turns it into App changes and action calls in a fixed order. View tests
 * draw compare_view headless at 1280 x 720, merge the records of a gesture's frames into `seen`
 * and apply them themselves. compare_app builds the shared App: per-shot lists sized to the
 * Current count, Current slot 2 and Primary slot 1, keying the link table {2, 1}.
 */
#include "app/ui/compare/compare_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/frame.h"
#include "app/ui/views/edit_list.h"
#include "timecode/timecode.h"
#include "support/drawn_text.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::UiFixture;

// An infinite or NaN distance means "no match", even when a match index is stored.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A record with the fields that `fill` sets.
template <class F>
CompareAction action_with(F fill) {
  // Builds a record with only chosen fields set, so the comparison against the result also checks
  // that nothing else was set.
  CompareAction action;
  fill(action);
  return action;
}

// ---- filters

TEST(CompareFilters, ChoicesAndFlags) {
  // Each filter maps to three flags: unlocked only, locked only and no link only. Setting both of
  // the first two means "Manual link Only". link_filter_of must invert link_filter_flags for every
  // choice.
  const struct {
    LinkFilter filter;
    const char* label;
    std::array<bool, 3> flags;
  } cases[] = {
      {LinkFilter::All, "All", {false, false, false}},
      {LinkFilter::UnlockedOnly, "Unlocked only", {true, false, false}},
      {LinkFilter::LockedOnly, "Locked only", {false, true, false}},
      {LinkFilter::ManualLinkOnly, "Manual link Only", {true, true, false}},
      {LinkFilter::NoLinkOnly, "No link only", {false, false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(link_filter_label(c.filter), c.label);
    EXPECT_EQ(link_filter_flags(c.filter), c.flags) << c.label;
    EXPECT_EQ(link_filter_of(c.flags), c.filter) << c.label;
  }
  // "No link only" whatever the other two say.
  EXPECT_EQ(link_filter_of({true, false, true}), LinkFilter::NoLinkOnly);
  EXPECT_EQ(link_filter_of({false, true, true}), LinkFilter::NoLinkOnly);
  EXPECT_EQ(link_filter_of({true, true, true}), LinkFilter::NoLinkOnly);
}

TEST(CompareFilters, ShotFilter) {
  // The fourth member is grouped. The other members are shown only by their outcomes: none passes
  // All and Unlocked only, manual passes Locked only and Manual link Only, marked passes only No
  // link only, and matched passes Unlocked only and Manual link Only.
  const ShotLinkState none{};
  const ShotLinkState manual{true, false, true, false};
  const ShotLinkState marked{false, true, false, false};
  const ShotLinkState matched{false, false, true, false};
  ShotLinkState grouped = matched;
  grouped.grouped = true;
  const struct {
    ShotLinkState shot;
    // All, Unlocked only, Locked only, Manual link Only, No link only
    std::array<bool, 5> shown;
  } cases[] = {
      {none, {true, true, false, false, false}},
      {manual, {true, false, true, true, false}},
      {marked, {true, false, false, false, true}},
      {matched, {true, true, false, true, false}},
      {grouped, {true, true, false, true, false}},
  };
  // Each shot state is checked against all five filters, with protection off and then on.
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    for (std::size_t f = 0; f < 5; ++f) {
      EXPECT_EQ(shot_passes_filter(kLinkFilters[f], false, cases[c].shot), cases[c].shown[f]) << c << " " << f;
      // Protect hides every member of a colour group, whatever the filter.
      EXPECT_EQ(shot_passes_filter(kLinkFilters[f], true, cases[c].shot), cases[c].shown[f] && !cases[c].shot.grouped)
          << c << " " << f;
    }
  }
}

// ---- widths

TEST(CompareWidths, Table) {
  // Per the rows, the width less the 8-point gap splits 80/20 into left and right columns. The
  // right column's cells (right less 2, e.g. 198 of 200) split 60/40 into record and thumbnail,
  // capped at 160 and 128. The text gets left less 136, floored at 120: 1008 gives 800 - 136 =
  // 664, and 8 gives 0 - 136, floored to 120.
  const struct {
    float available;
    CompareWidths widths;  // left, right, record, thumb, text
  } cases[] = {
      {1008, {800, 200, 118.8f, 79.2f, 664}},
      {2008, {1600, 400, 160, 128, 1464}},  // record at its top, thumbnails at theirs
      {158, {120, 30, 0, 28, 120}},         // a narrow right column: thumbnails keep what there is
      {8, {0, 0, 0, 0, 120}},
      {0, {0, 0, 0, 0, 120}},
      {508, {400, 100, 66, 32, 264}},  // 98 - 80 = 18 < 32: the thumbnails take 32, the record the rest
  };
  for (const auto& c : cases) {
    const CompareWidths w = compare_widths(c.available, 8.0f);
    EXPECT_FLOAT_EQ(w.left, c.widths.left) << c.available;
    EXPECT_FLOAT_EQ(w.right, c.widths.right) << c.available;
    EXPECT_NEAR(w.record, c.widths.record, 1e-3) << c.available;
    EXPECT_NEAR(w.thumb, c.widths.thumb, 1e-3) << c.available;
    EXPECT_FLOAT_EQ(w.text, c.widths.text) << c.available;
  }
  // The Primary list's scroll bar takes its width from the right column's cells only.
  const CompareWidths w = compare_widths(1008, 8.0f, 14.0f);
  EXPECT_FLOAT_EQ(w.right, 200.0f);
  EXPECT_NEAR(w.record, 0.6f * 184.0f, 1e-3);
  EXPECT_NEAR(w.thumb, 0.4f * 184.0f, 1e-3);
  EXPECT_FLOAT_EQ(w.text, 664.0f);
}

// ---- an App with five Current and twenty Primary shots (or as many as asked for)

App compare_app(std::size_t current = 5, std::size_t primary = 20) {
  App app;
  test::give_working_timeline(app, current);
  app.primary_name = "Edit";
  app.primary_edl = test::edl_of(primary);
  app.current_slot_id = 2;
  app.primary_slot_id = 1;
  app.auto_matches.assign(current, std::nullopt);
  app.match_distances.assign(current, kInf);
  app.manual_links.assign(current, std::nullopt);
  app.no_link_marks.assign(current, false);
  app.set_ids = {0, 1, 2, 2, 4};
  // The set ids are padded with zeros, or cut, to the Current count.
  app.set_ids.resize(current, 0);
  return app;
}

void give_options(App& app, std::uint64_t shot, std::vector<std::uint64_t> options) {
  // Options go into the link table from Current slot 2 to Primary slot 1, which grows just enough
  // to reach the shot.
  auto& table = app.link_tables[{2, 1}];
  if (table.size() <= shot) table.resize(shot + 1);
  table[shot].options = std::move(options);
}

// Each case is applied to Current shot 1 against twenty Primary shots, numbered index + 1. A
// no-link mark overrides everything. "locked" appears when the manual link equals the match, and
// "+n alt" counts options other than the match. 3.05f is stored just below 3.05, so it prints as
// 3.0. Out-of-range indices are dropped before anything is drawn.
TEST(CompareMatchText, Table) {
  const struct {
    const char* name;
    std::optional<std::uint64_t> match;
    float distance;
    std::optional<std::uint64_t> manual;
    bool no_link;
    std::vector<std::uint64_t> options;
    const char* text;
  } cases[] = {
      {"no link beats all", 4, 12.34f, 4, true, {4, 7}, "\u2192 Primary (no link)"},
      {"match", 4, 12.34f, std::nullopt, false, {}, "\u2192 Primary #005 (d=12.3)"},
      {"locked with alternates", 4, 12.34f, 4, false, {4, 2, 9}, "\u2192 Primary #005 (d=12.3, locked, +2 alt)"},
      {"one option: no alt", 4, 0.0f, 4, false, {4}, "\u2192 Primary #005 (d=0.0, locked)"},
      {"manual elsewhere", 4, 3.05f, 6, false, {6, 4}, "\u2192 Primary #005 (d=3.0, +1 alt)"},
      {"infinite", 4, kInf, std::nullopt, false, {}, "\u2192 Primary (no match)"},
      {"not a number", 4, kNaN, 4, false, {4}, "\u2192 Primary (no match)"},
      {"options only", std::nullopt, kInf, std::nullopt, false, {2, 9}, "\u2192 Primary (manual options: #003, #010)"},
      {"nothing", std::nullopt, kInf, std::nullopt, false, {}, "\u2192 Primary (no match)"},
      // Stored indices beyond the twenty Primary shots are not drawn.
      {"match out of range", 99, 1.0f, 99, false, {99, 3}, "\u2192 Primary (manual options: #004)"},
      {"option out of range", 4, 1.0f, 4, false, {4, 25}, "\u2192 Primary #005 (d=1.0, locked)"},
  };
  // A fresh App per case keeps one case's fields out of the next.
  for (const auto& c : cases) {
    App app = compare_app();
    app.auto_matches[1] = c.match;
    app.match_distances[1] = c.distance;
    app.manual_links[1] = c.manual;
    app.no_link_marks[1] = c.no_link;
    EXPECT_EQ(compare_match_text(app, compare_frame(app), 1, c.options), c.text) << c.name;
  }
}

TEST(CompareMatchText, LabelAndShotsBeyondTheLists) {
  App app = compare_app();
  app.auto_matches[2] = 0;
  app.match_distances[2] = 5.0f;
  const CompareFrame frame = compare_frame(app);
  // Index 2 is drawn as "#3" padded to four characters. Set id 2 shows as "Set 3", and Primary 0
  // shows as "#001".
  EXPECT_EQ(compare_match_label_text(app, frame, 2, "00:00:08:08", "00:00:10:10", {}),
            "#3   00:00:08:08\u201300:00:10:10  Set 3  \u2192 Primary #001 (d=5.0)");
  // No set id and no distance for a shot beyond the lists: no set text, and no match.
  app.set_ids.resize(2);
  app.match_distances.resize(2);
  EXPECT_EQ(compare_match_label_text(app, frame, 2, "a", "b", {}), "#3   a\u2013b  \u2192 Primary (no match)");
  // A wider number uses up the padding, so only a single space follows "#1234".
  EXPECT_EQ(compare_match_label_text(app, frame, 1233, "a", "b", {}), "#1234 a\u2013b  \u2192 Primary (no match)");
}

TEST(CompareBestMatches, Paging) {
  // The page record holds columns, last page, page, first and end. Width 500 fits 5 tiles, so 12
  // candidates make pages 0..2 with the last holding 10..12. A stored page beyond the last is
  // clamped: 7 becomes 2, and 9 becomes 0 with 3 candidates. 186 points fit two tiles where 185
  // fit one, and zero candidates give an empty range on page 0.
  const struct {
    float width;
    std::size_t candidates;
    std::uint64_t stored;
    BestMatchesPage page;  // columns, last page, page, first, end
  } cases[] = {
      {500, 12, 0, {5, 2, 0, 0, 5}},  {500, 12, 1, {5, 2, 1, 5, 10}}, {500, 12, 2, {5, 2, 2, 10, 12}},
      {500, 3, 9, {5, 0, 0, 0, 3}},   {50, 3, 0, {1, 2, 0, 0, 1}},    {50, 3, 7, {1, 2, 2, 2, 3}},
      {90, 2, 0, {1, 1, 0, 0, 1}},    {186, 2, 0, {2, 0, 0, 0, 2}},   {185, 2, 0, {1, 1, 0, 0, 1}},
      {500, 0, 4, {5, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(best_matches_page(c.width, c.candidates, c.stored), c.page) << c.width << " " << c.candidates << " " << c.stored;
  }
}

// A row asks only for the candidates up to its stored page and one more; what it then shows
// (the page, its tiles, whether "⬇" is enabled) is what every candidate would have shown.
TEST(CompareBestMatches, AskingForFewerShowsTheSame) {
  // The count wanted is (stored page + 1) * columns + 1, capped at the Primary count: 500 and page
  // 2 give 3 * 5 + 1 = 16. UINT64_MAX saturates to the cap instead of wrapping.
  EXPECT_EQ(best_matches_wanted(500, 0, 3000), 6u);
  EXPECT_EQ(best_matches_wanted(500, 2, 3000), 16u);
  EXPECT_EQ(best_matches_wanted(50, 0, 3000), 2u);
  EXPECT_EQ(best_matches_wanted(500, 9, 20), 20u);
  EXPECT_EQ(best_matches_wanted(500, UINT64_MAX, 3000), 3000u);
  EXPECT_EQ(best_matches_wanted(500, 0, 0), 0u);
  // The loop tries every width, Primary count, candidate count and stored page listed. Paging only
  // the first min(all, wanted) candidates must give the same page and range, and the same "more
  // pages" answer, as paging all of them.
  for (const float width : {50.0f, 186.0f, 500.0f}) {
    for (std::size_t primaries = 0; primaries < 25; ++primaries) {
      for (std::size_t all = 0; all <= primaries; ++all) {  // candidates under the cutoff
        for (std::uint64_t stored = 0; stored < 12; ++stored) {
          const std::size_t got = std::min(all, best_matches_wanted(width, stored, primaries));
          const BestMatchesPage full = best_matches_page(width, all, stored);
          const BestMatchesPage part = best_matches_page(width, got, stored);
          const auto trace = ::testing::Message() << width << " " << primaries << " " << all << " " << stored;
          EXPECT_EQ(std::tie(part.page, part.first, part.end), std::tie(full.page, full.first, full.end)) << trace;
          EXPECT_EQ(part.page < part.last_page, full.page < full.last_page) << trace;
        }
      }
    }
  }
}

TEST(CompareMarks, ManualLinksAndOptionsWithinThePrimaryShots) {
  App app = compare_app();
  app.manual_links[0] = 3;
  app.manual_links[1] = 99;  // beyond the twenty Primary shots: ignored
  give_options(app, 2, {5, 30});
  give_options(app, 7, {9});  // beyond shot_count: not read
  // Only Current shot 0's manual link (3) and shot 2's option 5 are marked. Link 99 and option 30
  // fall outside the twenty Primary shots, and option 9 never appears.
  const std::vector<bool> marks = primary_linked_marks(app, 20);
  ASSERT_EQ(marks.size(), 20u);
  for (std::size_t j = 0; j < marks.size(); ++j) EXPECT_EQ(marks[j], j == 3 || j == 5) << j;
}

// Without link mode, a click starts link mode from the side clicked. In link mode, a click on the
// same side cancels, and a click on the other side links. The pair is always (Current, Primary):
// mode from Primary 7 plus Current 4 gives {4, 7}.
TEST(CompareClicks, LinkModeTable) {
  using Mode = std::optional<std::pair<LinkSide, std::uint64_t>>;
  const struct {
    Mode mode;
    bool primary_side;  // the clicked thumbnail's side
    CompareAction expected;
  } cases[] = {
      {std::nullopt, false, action_with([](auto& a) { a.start_link_from_secondary = 4; })},
      {std::nullopt, true, action_with([](auto& a) { a.start_link_from_primary = 4; })},
      {std::pair{LinkSide::Secondary, 1}, false, action_with([](auto& a) { a.cancel_link = true; })},
      {std::pair{LinkSide::Secondary, 1}, true, action_with([](auto& a) { a.link = std::pair{1, 4}; })},
      {std::pair{LinkSide::Primary, 7}, false, action_with([](auto& a) { a.link = std::pair{4, 7}; })},
      {std::pair{LinkSide::Primary, 7}, true, action_with([](auto& a) { a.cancel_link = true; })},
  };
  for (const auto& c : cases) {
    App app;
    app.link_mode = c.mode;
    CompareAction action;
    if (c.primary_side) {
      primary_thumbnail_clicked(app, 4, action);
    } else {
      current_thumbnail_clicked(app, 4, action);
    }
    EXPECT_EQ(action, c.expected);
  }
}

TEST(CompareTexts, PromptAndInfo) {
  // The prompts number shots from 1: index 2 shows as #003 and 1233 as #1234.
  EXPECT_EQ(link_mode_prompt({LinkSide::Secondary, 2}), "Link mode: click Primary thumbnail to link Secondary #003");
  EXPECT_EQ(link_mode_prompt({LinkSide::Primary, 1233}), "Link mode: click Secondary thumbnail to link Primary #1234");
  App app;
  // An empty App falls back to "Current" and "Primary" with zero shots.
  EXPECT_EQ(compare_info_left(app), "Left: Current (0 shots)");
  EXPECT_EQ(compare_info_right(app), "Right: Primary (0 shots)");
  app = compare_app();
  EXPECT_EQ(compare_info_left(app), "Left: Edit (5 shots)");
  EXPECT_EQ(compare_info_right(app), "Right: Edit (20 shots)");
  app.compare_source = true;
  app.timeline_slots.resize(2);
  app.timeline_slots[0].edl = test::edl_of(3);
  app.timeline_slots[1].edl = test::edl_of(4);
  // With every timeline as the source, the right side counts loaded slots and adds their shots: 3
  // + 4 = 7.
  EXPECT_EQ(compare_info_right(app), "Right: all timelines (2 loaded, 7 shots)");
}

// ---- the applier, against the recording action calls

struct CompareApply : ::testing::Test {
  UiFixture f;
  App app = compare_app();
  // A reference into the recorder, so tests read the call list directly.
  std::vector<std::string>& calls = f.recorded.calls;
};

TEST_F(CompareApply, CancelWinsOverAStartInTheSameRecord) {
  // The status holds the start's prompt, yet link mode is unset. The start ran first and the
  // cancel then cleared the mode.
  apply_compare_action(app, f.ui, action_with([](auto& a) {
    a.start_link_from_secondary = 2;
    a.cancel_link = true;
  }));
  EXPECT_FALSE(app.link_mode);
  EXPECT_EQ(app.status, "Link mode: click a Primary thumbnail to link Secondary #003");
}

TEST_F(CompareApply, LinkModeStartsFromEitherSide) {
  apply_compare_action(app, f.ui, action_with([](auto& a) { a.start_link_from_secondary = 2; }));
  EXPECT_EQ(app.link_mode, (std::pair{LinkSide::Secondary, std::uint64_t{2}}));
  // A second start replaces the first, and starting link mode calls no action.
  apply_compare_action(app, f.ui, action_with([](auto& a) { a.start_link_from_primary = 10; }));
  EXPECT_EQ(app.link_mode, (std::pair{LinkSide::Primary, std::uint64_t{10}}));
  EXPECT_EQ(app.status, "Link mode: click a Secondary thumbnail to link Primary #011");
  EXPECT_TRUE(calls.empty());
}

TEST_F(CompareApply, ALinkClosesTheDialogAndEndsLinkMode) {
  app.link_mode = std::pair{LinkSide::Secondary, 3};
  app.link_shots_state = LinkShotsState{3, std::nullopt, "12", {}, false};
  // A link makes one call, "link 1 6", drops the open link dialog state and ends link mode.
  apply_compare_action(app, f.ui, action_with([](auto& a) { a.link = std::pair{1, 6}; }));
  EXPECT_EQ(calls, std::vector<std::string>{"link 1 6"});
  EXPECT_FALSE(app.link_shots_state);
  EXPECT_FALSE(app.link_mode);
}

TEST_F(CompareApply, TheDialogOpensWithEightCandidatesOrFromThePrimarySide) {
  // Twelve candidates are recorded for shot 3, but the dialog asks for eight within the 40 cutoff
  // and keeps those eight. It also resets the entry text and the primary choice left over from the
  // earlier dialog.
  for (std::uint64_t p = 0; p < 12; ++p) f.recorded.candidates[3].push_back({p, static_cast<float>(p)});
  app.match_cutoff = 40;
  app.link_shots_state = LinkShotsState{0, std::nullopt, "typed", {}, false};
  apply_compare_action(app, f.ui, action_with([](auto& a) { a.open_link_dialog_for_secondary = 3; }));
  ASSERT_TRUE(app.link_shots_state);
  EXPECT_EQ(app.link_shots_state->secondary_index, 3u);
  EXPECT_FALSE(app.link_shots_state->primary_index);
  EXPECT_EQ(app.link_shots_state->entry_text, "");
  EXPECT_FALSE(app.link_shots_state->from_primary);
  EXPECT_EQ(app.link_shots_state->candidates.size(), 8u);
  EXPECT_EQ(f.recorded.candidate_requests,
            (std::vector<test::RecordedActions::CandidateRequest>{{3, 8, 40.0f}}));
  // From the Primary side, the candidates come from a threshold call for that Primary shot
  // instead.
  apply_compare_action(app, f.ui, action_with([](auto& a) { a.open_link_dialog_for_primary = 5; }));
  EXPECT_EQ(calls, std::vector<std::string>{"candidates_within_threshold 5"});
}

TEST_F(CompareApply, StepsInTheirOrder) {
  // Every kind of field is set at once, to fix the order in which the applier handles them.
  CompareAction action;
  action.link = std::pair{0, 1};
  action.set_best_match_page = std::pair{5, 1};
  action.no_link_shot = 2;
  action.transfer_grades_clicked = true;
  action.unlink_in_view = true;
  action.protect_grouped_shots = false;
  action.filter_unlocked_only = true;
  action.filter_locked_only = true;
  action.filter_no_link_only = false;
  action.show_all_timelines = true;
  app.candidate_choice = {4, 4};
  apply_compare_action(app, f.ui, action);
  // Calls follow the applier's order rather than the record's: the grade transfer comes before the
  // no-link mark, and unlinking comes last.
  EXPECT_EQ(calls, (std::vector<std::string>{"link 0 1", "prepare_grade_transfer", "mark_no_link 2",
                                             "unlink_shots_in_view"}));
  EXPECT_FALSE(app.protect_grouped_shots);
  EXPECT_EQ(app.compare_filter_flags, (std::array<bool, 3>{true, true, false}));
  EXPECT_TRUE(app.compare_source);
  // Page request {5, 1} grows candidate_choice to six entries, zero-filling the new ones, and
  // stores page 1 for shot 5.
  EXPECT_EQ(app.candidate_choice, (std::vector<std::uint64_t>{4, 4, 0, 0, 0, 1}));
}

// ---- the view, headless

// A Compare view in a 1280 x 720 window: five Current shots against twenty Primary shots, each
// with a texture of its own id (Current 100 + i, Primary 200 + j) so their tiles can be found.
struct CompareViewTest : ::testing::Test {
  UiFixture f;
  App app = compare_app();
  // The record of the last frame drawn.
  CompareAction last;
  CompareAction seen;  // every field any frame of a gesture set

  CompareViewTest() {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    for (std::uint64_t i = 0; i < 5; ++i) app.thumb_textures[i] = TextureHandle{100 + i, 256, 144, nullptr};
    for (std::uint64_t j = 0; j < 20; ++j) app.primary_thumb_textures.push_back(TextureHandle{200 + j, 256, 144, nullptr});
    app.thumb_width = 256;
    app.thumb_height = 144;
    app.primary_thumb_width = 256;
    app.primary_thumb_height = 144;
  }
  // The window is fixed at the display's size with no title bar or scroll bar, so the view's own
  // layout alone sets the widths.
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 720));
    ImGui::Begin("Compare test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
    last = compare_view(app, f.ui);
    ImGui::End();
    merge(last);
  }
  void merge(const CompareAction& a) {
    // One gesture spans several frames, and each returned record holds only that frame's requests.
    // Optionals keep their last set value and flags are ORed, so `seen` holds everything the
    // gesture asked for.
    auto take = [](auto& into, const auto& from) {
      if (from) into = from;
    };
    take(seen.start_link_from_secondary, a.start_link_from_secondary);
    take(seen.start_link_from_primary, a.start_link_from_primary);
    take(seen.open_link_dialog_for_secondary, a.open_link_dialog_for_secondary);
    take(seen.open_link_dialog_for_primary, a.open_link_dialog_for_primary);
    take(seen.link, a.link);
    take(seen.set_best_match_page, a.set_best_match_page);
    take(seen.no_link_shot, a.no_link_shot);
    seen.cancel_link |= a.cancel_link;
    seen.transfer_grades_clicked |= a.transfer_grades_clicked;
    seen.unlink_in_view |= a.unlink_in_view;
    take(seen.protect_grouped_shots, a.protect_grouped_shots);
    take(seen.filter_unlocked_only, a.filter_unlocked_only);
    take(seen.filter_locked_only, a.filter_locked_only);
    take(seen.filter_no_link_only, a.filter_no_link_only);
    take(seen.show_all_timelines, a.show_all_timelines);
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void settle() {
    f.harness.frames(3, drawer());
    // Clearing after the layout frames leaves in `seen` only what the next gesture asks for.
    seen = {};
  }
  // The texts the view draws, in one frame.
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 720));
      ImGui::Begin("Compare test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
      text = ImGuiHarness::logged([&] { last = compare_view(app, f.ui); });
      ImGui::End();
    });
    return text;
  }
  // A child window of the view by the name it was begun with.
  static ImGuiWindow* child(std::string_view name) {
    // A child's name ends with '/', its own name, '_' and eight hex digits. The length check keeps
    // a name from matching a longer one that begins with it.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      const std::string_view full(w->Name);
      const std::size_t at = full.rfind('/');
      if (at != std::string_view::npos && full.substr(at + 1).starts_with(name) &&
          full.size() == at + 1 + name.size() + 9) {
        return w;
      }
    }
    return nullptr;
  }
  // The screen rectangle of the image drawn with this texture id, when one was drawn.
  static std::optional<ImRect> image_rect(std::uint64_t texture, ImGuiWindow* only = nullptr) {
    // Each test texture id is cast to ImTextureID, so the first draw command using it identifies
    // that image. Its indexed vertices are bounded to give the rectangle. Inactive windows are
    // skipped so that stale draw lists from earlier frames are ignored.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (!w->Active || (only != nullptr && w != only)) continue;
      for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer) {
        if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture))) continue;
        ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (unsigned k = 0; k < cmd.ElemCount; ++k) {
          r.Add(w->DrawList->VtxBuffer[w->DrawList->IdxBuffer[cmd.IdxOffset + k]].pos);
        }
        return r;
      }
    }
    return std::nullopt;
  }
  // Whether the Current list shows row i (its label, which the Primary list's rows lack).
  static bool current_row_shown(const std::string& text, std::uint64_t i) {
    char head[16];
    // The prefix is built as the Current row label lays it out: "#", index + 1 padded to three, a
    // space, the record in and out at 24 fps joined by an en dash, then "  Set".
    std::snprintf(head, sizeof head, "#%-3llu ", static_cast<unsigned long long>(i) + 1ull);
    const EdlEvent event = test::edl_of(i + 1).events[i];
    const std::string label = head + frames_to_timecode(event.rec_in, 24, 1, false) + "\u2013" +
                              frames_to_timecode(event.rec_out, 24, 1, false) + "  Set";
    return text.find(label) != std::string::npos;
  }
  static int vertices_of(ImGuiWindow* w, ImU32 colour) {
    int n = 0;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour ? 1 : 0;
    return n;
  }
  void click(ImVec2 at, int button) {
    f.harness.click(at, button, drawer());
  }
  // Presses a widget of row `row` in a list child, as keyboard activation would.
  void press_in(std::string_view list, int row, const char* label) {
    // The row's widget ID is the child window ID, then the row's int bytes, then the label,
    // matching how the list scopes its rows.
    ImGuiWindow* w = child(list);
    ASSERT_NE(w, nullptr) << list;
    f.harness.press(ImHashStr(label, 0, ImHashData(&row, sizeof row, w->ID)));
    f.harness.frames(2, drawer());
  }
};

TEST_F(CompareViewTest, WithoutAnEdlTheRightColumnKeepsItsOwnState) {
  // Replacing the App drops the Current and Primary timelines together.
  App empty;
  app = std::move(empty);
  std::string text = texts();
  EXPECT_NE(text.find("Import an EDL first"), std::string::npos) << text;
  EXPECT_NE(text.find("Mark a Primary timeline first (Sidebar -> Mark as Primary)"), std::string::npos);
  EXPECT_NE(text.find("Left: Current (0 shots)"), std::string::npos);
  // Switched to all timelines, the right column shows its own empty message in place of the
  // Primary prompt.
  app.compare_source = true;
  text = texts();
  EXPECT_NE(text.find("All Timelines"), std::string::npos) << text;
  EXPECT_NE(text.find("No other timelines loaded."), std::string::npos);
  EXPECT_NE(text.find("Load timelines via the sidebar timeline list."), std::string::npos);
}

TEST_F(CompareViewTest, WithoutAPrimaryTheCurrentListIsComplete) {
  app.primary_edl.reset();
  app.primary_name.reset();
  app.primary_thumb_textures.clear();
  settle();
  const std::string text = texts();
  EXPECT_NE(text.find("Mark a Primary timeline first (Sidebar -> Mark as Primary)"), std::string::npos);
  // Without a Primary, every Current row is still drawn.
  for (std::uint64_t i = 0; i < 5; ++i) EXPECT_TRUE(current_row_shown(text, i)) << i;
  // No Primary to show: no candidates are looked up, only the grid's label is drawn.
  EXPECT_TRUE(f.recorded.candidate_requests.empty());
  EXPECT_NE(text.find("Best matches"), std::string::npos);
}

TEST_F(CompareViewTest, RowsShowTheirMatchAndPagedCandidates) {
  // Shot 0's manual link equals its match (3), so it reads "#004" and locked. Its twelve
  // candidates are Primary 19 down to 8 at distances 0..11. candidate_choice stores page 1 for row
  // 0.
  app.auto_matches[0] = 3;
  app.match_distances[0] = 2.5f;
  app.manual_links[0] = 3;
  for (std::uint64_t p = 0; p < 12; ++p) f.recorded.candidates[0].push_back({19 - p, static_cast<float>(p)});
  app.candidate_choice = {1};
  settle();
  const std::string text = texts();
  EXPECT_NE(text.find("\u2192 Primary #004 (d=2.5, locked)"), std::string::npos) << text;
  EXPECT_NE(text.find("No matches under cutoff"), std::string::npos);  // shots 1..4 have none
  // The grid is the text column wide: of 1264 points inside the window, 1256 go to the columns,
  // 1004.8 to the left one, 868.8 to its text, of which the list's scroll bar takes 14: 8 tiles
  // a page. Page 1 shows candidates 8..11, the Primary shots 11 to 8. The row asked for its two
  // pages and one candidate more, within the cutoff (the first frame, before the scroll bar
  // showed, had 9 tiles a page).
  ASSERT_FALSE(f.recorded.candidate_requests.empty());
  EXPECT_EQ(f.recorded.candidate_requests.front(), (test::RecordedActions::CandidateRequest{0, 19, 128.0f}));
  ImGuiWindow* list = child("##current_list");
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(compare_widths(1264.0f, 8.0f).text, 868.8f);
  ASSERT_TRUE(list->ScrollbarY);
  for (std::uint64_t p = 0; p < 20; ++p) EXPECT_EQ(image_rect(200 + p, list).has_value(), p >= 8 && p <= 11) << p;
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 0, "\xe2\xac\x86##page_up"));
  // "##page_up" on row 0 asks for page 0 of row 0.
  EXPECT_EQ(seen.set_best_match_page, (std::pair{std::uint64_t{0}, std::uint64_t{0}}));
}

TEST_F(CompareViewTest, RowButtonsAndTheLastPage) {
  app.no_link_marks[2] = true;
  for (std::uint64_t p = 0; p < 12; ++p) f.recorded.candidates[0].push_back({19 - p, static_cast<float>(p)});
  settle();
  // Row 0 shows the first of its two pages: "⬇" turns it.
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 0, "\xe2\xac\x87##page_down"));
  // Applying the record stores page 1, the last of row 0's two pages. The next press of
  // "##page_down" therefore returns nothing.
  EXPECT_EQ(seen.set_best_match_page, (std::pair{std::uint64_t{0}, std::uint64_t{1}}));
  apply_compare_action(app, f.ui, seen);
  settle();
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 0, "\xe2\xac\x87##page_down"));  // the last page: disabled
  EXPECT_FALSE(seen.set_best_match_page);

  // "Link" and "No link" are pressed in one gesture, so `seen` carries both requests. Applying it
  // both marks shot 0 and starts link mode from row 1.
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 1, "Link"));
  EXPECT_EQ(seen.start_link_from_secondary, 1u);
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 0, "No link"));
  EXPECT_EQ(seen.no_link_shot, 0u);
  apply_compare_action(app, f.ui, seen);
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"mark_no_link 0"});
  EXPECT_EQ(app.link_mode, (std::pair{LinkSide::Secondary, std::uint64_t{1}}));

  // A shot already marked as having no link: its "No link" is disabled.
  settle();
  f.recorded.calls.clear();
  ASSERT_NO_FATAL_FAILURE(press_in("##current_list", 2, "No link"));
  // Row 2 was marked at the start, so its "No link" is disabled.
  EXPECT_FALSE(seen.no_link_shot);

  // The Primary row's "Link" starts link mode from that Primary shot, calling nothing.
  ASSERT_NO_FATAL_FAILURE(press_in("##primary_list", 2, "Link"));
  EXPECT_EQ(seen.start_link_from_primary, 2u);
  apply_compare_action(app, f.ui, seen);
  EXPECT_TRUE(f.recorded.calls.empty());
  EXPECT_EQ(app.link_mode, (std::pair{LinkSide::Primary, std::uint64_t{2}}));
}

TEST_F(CompareViewTest, ClicksOnBothSidesAndATileInLinkMode) {
  f.recorded.candidates[1] = {{6, 1.0f}, {2, 3.0f}};
  settle();
  // The best-match tile of Primary 6 in row 1 (its texture is also drawn in the Primary list).
  const auto current = image_rect(101);
  ASSERT_TRUE(current);
  click(current->GetCenter(), 0);
  EXPECT_EQ(seen.start_link_from_secondary, 1u);
  seen = {};
  click(current->GetCenter(), 1);
  EXPECT_EQ(seen.open_link_dialog_for_secondary, 1u);

  // In link mode for Current shot 3, a tile of row 1 links row 1.
  app.link_mode = std::pair{LinkSide::Secondary, 3};
  settle();
  seen = {};
  ImGuiWindow* list = child("##current_list");
  ASSERT_NE(list, nullptr);
  const int row = 1, primary = 6;
  // A best-match tile is scoped by its row and then by its Primary index under the list window.
  // Row 1's tile for Primary 6 links (1, 6), even though link mode began from Current 3.
  f.harness.press(ImHashStr("##best_match", 0, ImHashData(&primary, sizeof primary, ImHashData(&row, sizeof row, list->ID))));
  f.harness.frames(2, drawer());
  EXPECT_EQ(seen.link, (std::pair{std::uint64_t{1}, std::uint64_t{6}}));
  apply_compare_action(app, f.ui, seen);
  EXPECT_FALSE(app.link_mode);
  EXPECT_EQ(f.recorded.calls.back(), "link 1 6");

  // A Primary thumbnail: without link mode it starts one, its secondary click opens the dialog.
  settle();
  ImGuiWindow* primaries = child("##primary_list");
  ASSERT_NE(primaries, nullptr);
  int p = 0;
  // Primary thumbnails are scoped by their row's int under "##primary_list".
  f.harness.press(ImHashStr("##primary_thumb", 0, ImHashData(&p, sizeof p, primaries->ID)));
  f.harness.frames(2, drawer());
  EXPECT_EQ(seen.start_link_from_primary, 0u);
  const auto first_primary = image_rect(200);
  ASSERT_TRUE(first_primary);
  click(first_primary->GetCenter(), 1);
  EXPECT_EQ(seen.open_link_dialog_for_primary, 0u);
}

TEST_F(CompareViewTest, LinkModePromptAndCancel) {
  app.link_mode = std::pair{LinkSide::Primary, 4};
  settle();
  // The prompt numbers the Primary shot from 1: index 4 shows as #005.
  EXPECT_NE(texts().find("Link mode: click Secondary thumbnail to link Primary #005"), std::string::npos);
  f.harness.press(ImGuiHarness::id_in("Compare test", "Cancel link"));
  f.harness.frames(2, drawer());
  EXPECT_TRUE(seen.cancel_link);
}

TEST_F(CompareViewTest, SelectionOutlinesAndLinkedGlow) {
  // With nothing selected, shot 2's match to Primary 7 draws no outline yet.
  app.auto_matches[2] = 7;
  app.match_distances[2] = 1.0f;
  settle();
  ImGuiWindow* current = child("##current_list");
  ImGuiWindow* primaries = child("##primary_list");
  ASSERT_TRUE(current && primaries);
  EXPECT_EQ(vertices_of(current, kSelectedOutline), 0);
  EXPECT_EQ(vertices_of(primaries, kMatchedOutline), 0);
  EXPECT_EQ(vertices_of(primaries, IM_COL32(110, 140, 180, 140)), 0);  // no glow lit
  app.selected_shots = {2};
  // The manual link from Current 4 to Primary 1 marks a Primary shot as linked, which lights the
  // glow colour.
  app.manual_links[4] = 1;
  app.manual_links[3] = 50;  // out of range: marks nothing and draws nothing
  f.harness.frame(drawer());
  EXPECT_GT(vertices_of(current, kSelectedOutline), 0);
  EXPECT_GT(vertices_of(primaries, kMatchedOutline), 0);
  EXPECT_GT(vertices_of(primaries, IM_COL32(110, 140, 180, 140)), 0);
  // The blue outline sits on Primary 7's box.
  const auto box = image_rect(207);
  ASSERT_TRUE(box);
  bool on_box = false;
  for (const ImDrawVert& v : primaries->DrawList->VtxBuffer) {
    // Only outline vertices within 30 points of the box top count, so the check finds an outline
    // on that box.
    if (v.col == kMatchedOutline && std::abs(v.pos.y - box->Min.y) < 30.0f) on_box = true;
  }
  EXPECT_TRUE(on_box);
}

TEST_F(CompareViewTest, FilterChoiceShowsAtOnceAndProtectHidesGroupMembers) {
  app.no_link_marks[3] = true;
  settle();
  // Index 4 is the fifth filter, "No link only". The three flags come back in the same frame's
  // record.
  f.harness.press(ImGuiHarness::id_in("Compare test", 4, "##link_filter"));  // "No link only"
  std::string text = texts();
  EXPECT_EQ(last.filter_no_link_only, true);
  EXPECT_EQ(last.filter_unlocked_only, false);
  EXPECT_EQ(last.filter_locked_only, false);
  // In the frame of the click the list already holds only the marked shot.
  EXPECT_TRUE(current_row_shown(text, 3)) << text;
  for (std::uint64_t i : {0, 1, 2, 4}) EXPECT_FALSE(current_row_shown(text, i)) << i;

  app.compare_filter_flags = {false, false, false};
  app.protect_grouped_shots = true;
  // Protection hides the group members 0, 2 and 4. Member 77 lies beyond the five shots and
  // changes nothing, so shots 1 and 3 stay.
  f.recorded.group_overview = std::vector<ColorGroupMembers>{{"Day", {0, 2, 77}, 3}, {"Night", {4}, 1}};
  text = texts();
  for (std::uint64_t i : {0, 2, 4}) EXPECT_FALSE(current_row_shown(text, i)) << i;
  for (std::uint64_t i : {1, 3}) EXPECT_TRUE(current_row_shown(text, i)) << i;
  app.protect_grouped_shots = false;
  text = texts();
  for (std::uint64_t i = 0; i < 5; ++i) EXPECT_TRUE(current_row_shown(text, i)) << i;
}

TEST_F(CompareViewTest, HeaderButtons) {
  settle();
  f.harness.press(ImGuiHarness::id_in("Compare test", "Transfer Grades"));
  f.harness.frames(2, drawer());
  EXPECT_TRUE(seen.transfer_grades_clicked);
  f.harness.press(ImGuiHarness::id_in("Compare test", "Unlink all in view"));
  f.harness.frames(2, drawer());
  EXPECT_TRUE(seen.unlink_in_view);
  f.harness.press(ImGuiHarness::id_in("Compare test", "##source_all"));
  f.harness.frames(2, drawer());
  EXPECT_EQ(seen.show_all_timelines, true);
  seen = {};
  // Choosing the source already in use reports nothing.
  f.harness.press(ImGuiHarness::id_in("Compare test", "##source_primary"));  // already chosen
  f.harness.frames(2, drawer());
  EXPECT_FALSE(seen.show_all_timelines);
  f.harness.press(ImGuiHarness::id_in("Compare test", "Protect grouped shots"));
  f.harness.frames(2, drawer());
  // The checkbox reports its flipped value, false, for the applier to store.
  EXPECT_EQ(seen.protect_grouped_shots, false);

  // Without a Primary name "Transfer Grades" is disabled; without events so is the unlink.
  app.primary_name.reset();
  // Clearing the events also disables "Unlink all in view".
  app.current_edl->events.clear();
  settle();
  f.harness.press(ImGuiHarness::id_in("Compare test", "Transfer Grades"));
  f.harness.press(ImGuiHarness::id_in("Compare test", "Unlink all in view"));
  f.harness.frames(2, drawer());
  EXPECT_FALSE(seen.transfer_grades_clicked);
  EXPECT_FALSE(seen.unlink_in_view);
}

TEST_F(CompareViewTest, AllTimelinesShowEverySlotsTiles) {
  app.compare_source = true;
  for (const char* name : {"Edit", "Edit_v2"}) {
    TimelineSlot slot;
    slot.name = name;
    slot.edl = test::edl_of(3, 1920, 1080);
    // Slot s's event e gets texture 300 + 10 * s + e, so each slot's tiles can be told apart.
    for (std::uint64_t e = 0; e < 3; ++e) slot.thumb_textures.push_back(TextureHandle{300 + 10 * app.timeline_slots.size() + e, 4, 4, nullptr});
    app.timeline_slots.push_back(std::move(slot));
  }
  settle();
  const std::string text = texts();
  EXPECT_NE(text.find("Edit (3 shots)"), std::string::npos) << text;
  EXPECT_NE(text.find("Edit_v2 (3 shots)"), std::string::npos);
  EXPECT_NE(text.find("Right: all timelines (2 loaded, 6 shots)"), std::string::npos);
  // Tiles from both slots are drawn, under the totals for two loaded slots of three shots.
  for (std::uint64_t id : {300, 302, 310, 312}) EXPECT_TRUE(image_rect(id)) << id;
}

// A feature film beside its recut: only the rows in view look up candidates and are drawn,
// while the scroll range covers every row.
TEST_F(CompareViewTest, OnlyRowsInViewComputeCandidates) {
  test::give_working_timeline(app, 3000);
  app.primary_edl = test::edl_of(3000);
  app.primary_thumb_textures.assign(3000, std::nullopt);
  app.auto_matches.assign(3000, std::nullopt);
  app.match_distances.assign(3000, kInf);
  f.recorded.candidates[0] = {{1, 1.0f}};
  // Settling covers the first layout frames. Counting starts from the next frame.
  settle();
  f.recorded.candidate_requests.clear();
  f.harness.frame(drawer());
  EXPECT_GT(f.recorded.candidate_requests.size(), 0u);
  EXPECT_LT(f.recorded.candidate_requests.size(), 20u);
  // Only rows near the top ask for candidates: fewer than twenty requests, all for shots under 20.
  for (const auto& request : f.recorded.candidate_requests) EXPECT_LT(request.shot, 20u);
  ImGuiWindow* current = child("##current_list");
  ImGuiWindow* primaries = child("##primary_list");
  ASSERT_TRUE(current && primaries);
  // The scroll range still spans all 3000 rows: 72 points each for a 128-wide 16:9 thumbnail, and
  // at least 30 per Primary row. The vertex counts stay small because rows out of view are never
  // drawn.
  EXPECT_GT(current->ContentSize.y, 3000.0f * 128.0f * 0.5625f);
  EXPECT_GT(primaries->ContentSize.y, 3000.0f * 30.0f);
  EXPECT_LT(current->DrawList->VtxBuffer.Size, 20000);
  EXPECT_LT(primaries->DrawList->VtxBuffer.Size, 20000);

  // Scrolled to the end, the last rows are the ones asked for.
  ImGui::SetScrollY(current, current->ScrollMax.y);
  // One frame takes the new scroll position, and the requests are counted from the frame after it.
  f.harness.frame(drawer());
  f.recorded.candidate_requests.clear();
  f.harness.frame(drawer());
  ASSERT_FALSE(f.recorded.candidate_requests.empty());
  for (const auto& request : f.recorded.candidate_requests) EXPECT_GT(request.shot, 2980u) << request.shot;
}

// Each row keeps one height: the tallest layout of its match block fits inside it.
TEST_F(CompareViewTest, RowsKeepOneHeightWhateverTheyHold) {
  // Row 0 has two candidate tiles, so its match block is at its largest here.
  f.recorded.candidates[0] = {{1, 1.0f}, {2, 2.0f}};
  settle();
  const auto tile = image_rect(201);
  const auto next_row = image_rect(101);
  ASSERT_TRUE(tile && next_row);
  // The grid's tiles and their glow line end above the next row's thumbnail.
  EXPECT_LT(tile->Max.y + kGlowHeight, next_row->Min.y);
  const auto row2 = image_rect(102);
  const auto row3 = image_rect(103);
  ASSERT_TRUE(row2 && row3);
  // The gap from row 0 to row 1 equals the gap from row 2 to row 3, although only row 0 has
  // candidates.
  EXPECT_FLOAT_EQ(next_row->Min.y - image_rect(100)->Min.y, row3->Min.y - row2->Min.y);
}

// The central panel brings the matches up to date first, and applies what the view returned.
TEST_F(CompareViewTest, CentralPanelComparesWhenDirtyAndAppliesTheRecord) {
  app.view_mode = ViewMode::Compare;
  app.compare_dirty = true;
  auto panel = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 720));
    ImGui::Begin("Compare test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
    show_central_panel(app, f.ui);
    ImGui::End();
  };
  f.harness.frame(panel);
  // The dirty flag makes the panel start a compare before the view is drawn. With the flag cleared
  // it is not called again.
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"start_compare"});
  app.compare_dirty = false;
  f.harness.frame(panel);
  EXPECT_EQ(f.recorded.calls.size(), 1u);
  f.harness.press(ImGuiHarness::id_in("Compare test", "Transfer Grades"));
  // A button pressed through the panel still makes its call, so the panel applies the view's
  // record itself.
  f.harness.frames(2, panel);
  EXPECT_EQ(f.recorded.calls.back(), "prepare_grade_transfer");
}

// The whole program frame in the Compare view at the window sizes users run: twenty Current
// shots with twelve candidates each against forty Primary shots, so both lists scroll.
class CompareGeometryTest : public ::testing::TestWithParam<ImVec2> {
 protected:
  CompareGeometryTest() {
    ImGui::GetIO().DisplaySize = GetParam();
    // The view is set to Compare before the frames run.
    app.update_state.auto_check_pending = false;
    app.view_mode = ViewMode::Compare;
    app.primary_thumb_width = 256;
    app.primary_thumb_height = 144;
    for (std::uint64_t j = 0; j < 40; ++j) app.primary_thumb_textures.push_back(TextureHandle{200 + j, 256, 144, nullptr});
    // Every Current shot gets twelve candidates, and the forty Primary shots overflow their list.
    // The four frames of the full program update let both lists lay out and show scroll bars.
    for (std::uint64_t i = 0; i < 20; ++i)
      for (std::uint64_t p = 0; p < 12; ++p) f.recorded.candidates[i].push_back({p, static_cast<float>(p)});
    f.harness.frames(4, [&] { update(app, f.ui); });
  }

  static ImGuiWindow* child(std::string_view name) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      const std::string_view full(w->Name);
      const std::size_t at = full.rfind('/');
      // Only active windows are matched, by name prefix alone, since the whole program frame has
      // many windows.
      if (w->Active && at != std::string_view::npos && full.substr(at + 1).starts_with(name)) return w;
    }
    return nullptr;
  }

  UiFixture f;
  App app = compare_app(20, 40);
};

TEST_P(CompareGeometryTest, PrimaryTextsStayWholeInsideTheirColumn) {
  ImGuiWindow* column = child("##compare_primary");
  ImGuiWindow* list = child("##primary_list");
  ASSERT_NE(column, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ScrollbarY);
  // A text passes only when it was drawn whole (its visible text equals its text) and ends within
  // half a point of the clip edge.
  auto inside = [](const std::vector<test::DrawnText>& texts, float right) {
    for (const auto& t : texts) {
      EXPECT_EQ(t.visible_text, t.text);
      EXPECT_LE(t.rect.Max.x, right + 0.5f) << t.text;
    }
  };
  const auto header = test::drawn_texts(*column->DrawList);
  inside(header, column->InnerClipRect.Max.x);
  std::string header_text;
  for (const auto& t : header) header_text += t.text + " ";
  EXPECT_NE(header_text.find("Record"), std::string::npos) << header_text;
  EXPECT_NE(header_text.find("In\u2013Out"), std::string::npos) << header_text;

  // Rows the list's bottom edge cuts across are left aside: scrolling shows them.
  std::vector<test::DrawnText> rows;
  // Texts reaching below the list's clip edge are skipped, since the bottom edge cuts across their
  // row.
  for (const auto& t : test::drawn_texts(*list->DrawList))
    if (t.rect.Max.y <= list->InnerClipRect.Max.y) rows.push_back(t);
  inside(rows, list->InnerClipRect.Max.x);
  // The first row's record in and out, each shown whole.
  const EdlEvent& first = app.primary_edl->events[0];
  // The first row's record in and out must each appear in full, in the Primary timeline's own
  // frame rate.
  for (const std::uint64_t frames : {first.rec_in, first.rec_out}) {
    const std::string tc = frames_to_timecode(frames, app.primary_edl->fps_num, app.primary_edl->fps_den, false);
    EXPECT_FALSE(test::drawn_with(rows, tc).empty()) << tc;
  }
}

TEST_P(CompareGeometryTest, BestMatchTilesStayLeftOfTheScrollBar) {
  ImGuiWindow* list = child("##current_list");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ScrollbarY);
  int tiles = 0;
  for (const ImDrawCmd& cmd : list->DrawList->CmdBuffer) {
    const auto id = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
    // Ids 200..239 are the forty Primary thumbnails, so this counts only best-match tiles in the
    // Current list.
    if (id < 200 || id >= 240) continue;
    ++tiles;
    for (unsigned k = 0; k < cmd.ElemCount; ++k) {
      const ImVec2 at = list->DrawList->VtxBuffer[list->DrawList->IdxBuffer[cmd.IdxOffset + k]].pos;
      // Every tile vertex must lie left of the list's inner clip edge, which the scroll bar
      // narrows.
      EXPECT_LE(at.x, list->InnerClipRect.Max.x + 0.5f) << id;
    }
  }
  EXPECT_GT(tiles, 0);
}

// Both common display sizes run each geometry test.
INSTANTIATE_TEST_SUITE_P(WindowSizes, CompareGeometryTest, ::testing::Values(ImVec2(1280, 720), ImVec2(1920, 1080)));

}  // namespace
}  // namespace corvane

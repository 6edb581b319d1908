// The toolbar, the side panel and the status panel: their pure rules as tables, their
// appliers against recorded action calls, and the draw-to-record links headless.
#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/sidebar/sidebar.h"
#include "app/ui/status_panel.h"
#include "app/ui/toolbar/toolbar.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ImGuiHarness;
using test::UiFixture;

// ---- toolbar

TEST(Toolbar, LiveReclusterRule) {
  // The start time is ten hours past the clock's zero.
  const Instant t0 = Instant{} + 10h;
  struct Case {
    const char* name;
    bool changed, ended;
    std::optional<Instant> last;
    Instant now;
    bool grabbing, hashes, cluster;
  };
  // A change during a drag reclusters only once at least 150 ms have passed since the last
  // clustering, or when there was none yet: 149.999999 ms does not, 150 ms does. The end of a drag
  // reclusters at once, even without a change in that frame. A running grab, or a lack of hashes,
  // blocks every case.
  const Case cases[] = {
      {"149.999999 ms", true, false, t0, t0 + 149999999ns, false, true, false},
      {"150 ms", true, false, t0, t0 + 150ms, false, true, true},
      {"never clustered", true, false, std::nullopt, t0, false, true, true},
      {"drag end with a change", true, true, t0, t0 + 1ms, false, true, true},
      {"end of a drag that changed earlier", false, true, t0, t0 + 1ms, false, true, true},
      {"no change", false, false, std::nullopt, t0, false, true, false},
      {"grabbing", true, true, std::nullopt, t0, true, true, false},
      {"no hashes", true, true, std::nullopt, t0, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slider_reclusters(c.changed, c.ended, c.last, c.now, c.grabbing, c.hashes), c.cluster) << c.name;
  }
}

TEST(Toolbar, ApplierOrderAndReminder) {
  struct Case {
    const char* name;
    ToolbarAction action;
    bool reminder_setting;
    bool reminder_open;
    std::vector<std::string> calls;
    bool reminder_after;
    bool box_after;
  };
  ToolbarAction grab;
  grab.grab_stills = true;
  ToolbarAction threshold;
  threshold.new_threshold = 70;
  threshold.cluster_shots = true;
  // With the reminder setting off, a grab starts the pipeline at once. With it on, no call is made
  // and the reminder opens. Its "do not show again" box is cleared only when the reminder was not
  // already open. A threshold change stores the threshold, bumps `sets_revision` by one and calls
  // `recluster_sets` with that value.
  const Case cases[] = {
      {"grab without the reminder", grab, false, false, {"start_resolve_pipeline 1"}, false, true},
      {"grab opens the reminder with its box cleared", grab, true, false, {}, true, false},
      {"grab while the reminder is open keeps its box", grab, true, true, {}, true, true},
      {"threshold before clustering", threshold, false, false, {"recluster_sets 70"}, false, true},
  };
  for (const Case& c : cases) {
    // A fresh fixture and `App` for each case keep recorded calls and repaints from adding up.
    UiFixture f;
    App app;
    app.still_source = StillSource::MiddleFrame;
    app.show_bypass_reminder = c.reminder_setting;
    app.reminder_dialog_open = c.reminder_open;
    app.reminder_do_not_show_again = true;
    const std::uint64_t revision = app.sets_revision;
    apply_toolbar_action(app, f.ui, c.action);
    EXPECT_EQ(f.recorded.calls, c.calls) << c.name;
    EXPECT_EQ(app.reminder_dialog_open, c.reminder_after) << c.name;
    EXPECT_EQ(app.reminder_do_not_show_again, c.box_after) << c.name;
    if (c.action.grab_stills) {
      // Each grab asks for one repaint. `reminder_still_source` is set only when the reminder
      // setting is on.
      EXPECT_EQ(f.window.repaints, 1) << c.name;
      EXPECT_EQ(app.reminder_still_source.has_value(), c.reminder_setting) << c.name;
    }
    if (c.action.new_threshold) {
      EXPECT_EQ(app.cluster_threshold, 70u);
      EXPECT_EQ(app.sets_revision, revision + 1);
    }
  }
}

struct ToolbarTest : ::testing::Test {
  UiFixture f;
  App app;
  ToolbarAction last;
  std::string text;

  void draw() {
    ImGui::Begin("Toolbar test");
    // The toolbar is drawn in its own window while its texts are logged. The returned action is
    // kept in `last` for the checks.
    text = ImGuiHarness::logged([&] { last = show_toolbar(app, f.ui); });
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
};

TEST_F(ToolbarTest, ChoosingGroupsSetsShowsTheSetsChoiceInTheSameFrame) {
  f.harness.frames(2, drawer());
  EXPECT_EQ(text.find("View:"), std::string::npos);
  f.harness.press(ImGuiHarness::id_in("Toolbar test", "Groups/Sets"));
  f.harness.frame(drawer());
  // The click's own frame both returns the new view mode and already draws the "View:" choice.
  EXPECT_EQ(last.new_view_mode, ViewMode::GroupsSets);
  EXPECT_NE(text.find("View:"), std::string::npos);
  EXPECT_NE(text.find("Lightbox"), std::string::npos);
}

TEST_F(ToolbarTest, ChoosingTheCurrentViewChangesNothing) {
  f.harness.frames(2, drawer());
  f.harness.press(ImGuiHarness::id_in("Toolbar test", "Timeline Edit List"));
  f.harness.frame(drawer());
  // "Timeline Edit List" is the view of a default `App`, so pressing it returns an empty action.
  EXPECT_EQ(last, ToolbarAction{});
}

TEST_F(ToolbarTest, GrabStillsIgnoresClicksWhileBusy) {
  // Each pass sets exactly one of grabbing, importing and verifying. Any one of them is enough to
  // ignore the button.
  for (int busy = 0; busy < 3; ++busy) {
    app.grabbing = busy == 0;
    app.importing = busy == 1;
    app.verifying_stills = busy == 2;
    f.harness.frames(2, drawer());
    f.harness.press(ImGuiHarness::id_in("Toolbar test", "Grab stills"));
    f.harness.frames(2, drawer());
    EXPECT_FALSE(last.grab_stills) << busy;
  }
  app.verifying_stills = false;
  f.harness.press(ImGuiHarness::id_in("Toolbar test", "Grab stills"));
  f.harness.frame(drawer());
  EXPECT_TRUE(last.grab_stills);
}

// ---- side panel

TEST(Sidebar, RowColours) {
  App app;
  app.current_name = "Edit";
  app.resolve_current_timeline = "Cut";
  TimelineSlot slot;
  slot.name = "Stored";
  app.timeline_slots.push_back(slot);
  struct Case {
    const char* name;
    std::optional<ImU32> colour;
  };
  // A name that matches `current_name` or a stored slot's name is imported, and a match with the
  // Resolve current timeline gets its own colour. Matching is case-sensitive, so "edit" gets no
  // colour.
  const Case cases[] = {
      {"Edit", kImportedRowColour},  {"Stored", kImportedRowColour}, {"Cut", kResolveCurrentRowColour},
      {"Other", std::nullopt},       {"edit", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(timeline_row_colour(app, c.name), c.colour) << c.name;
  // When a name is both imported and Resolve's current timeline, the imported colour is used.
  app.current_name = "Cut";  // imported wins over current
  EXPECT_EQ(timeline_row_colour(app, "Cut"), kImportedRowColour);
}

// A row with the id Resolve's list gave it is imported when a timeline of the job is that one
// by id: another timeline that bears a job timeline's name is not.
TEST(Sidebar, RowColoursByTheRowsId) {
  App app;
  app.current_name = "Edit";
  app.current_resolve.unique_id = "tl-new";
  TimelineSlot slot;
  slot.name = "Edit";
  slot.resolve.unique_id = "tl-edit";
  TimelineSlot earlier;  // of a job that kept no ids
  earlier.name = "Reel 2";
  app.timeline_slots = {slot, earlier};
  struct Case {
    const char* name;
    std::optional<std::string> uid;
    std::optional<ImU32> colour;
  };
  // When the row has an id, the id decides. "TL-EDIT " still matches "tl-edit", so case and the
  // trailing space do not matter. "Edit" with an unknown id is not imported despite its name,
  // while "Edit (old)" is imported by its id. The "Reel 2" slot stores no id, and a row with no id
  // falls back to its name.
  const Case cases[] = {
      {"Edit", "tl-new", kImportedRowColour},  {"Edit", "TL-EDIT ", kImportedRowColour},
      {"Edit", "tl-twin", std::nullopt},       {"Edit (old)", "tl-edit", kImportedRowColour},
      {"Reel 2", "tl-r2", kImportedRowColour}, {"Edit", std::nullopt, kImportedRowColour},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeline_row_colour(app, c.name, c.uid), c.colour) << c.name << " " << c.uid.value_or("-");
  }
}

TEST(Sidebar, ApplierRunsRefreshMarkSwitchInOrder) {
  UiFixture f;
  App app;
  // The action holds the target name, two flags and the target id. The calls follow a fixed order:
  // refresh, then mark, then switch. The three calls come with three repaints.
  apply_sidebar_action(app, f.ui, SidebarAction{"Cut B", true, true, "tl-b"});
  EXPECT_EQ(f.recorded.calls,
            (std::vector<std::string>{"refresh_resolve_timelines", "mark_current_as_primary", "switch Cut B (tl-b)"}));
  EXPECT_EQ(f.window.repaints, 3);
}

struct SidebarTest : ::testing::Test {
  UiFixture f;
  App app;
  SidebarAction last;
  std::string text;

  void draw() {
    // A fixed position and size give the rows known screen places for the clicks below.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 600));
    ImGui::Begin("Side test");
    text = ImGuiHarness::logged([&] { last = show_sidebar(app, f.ui); });
    ImGui::End();
  }
};

TEST_F(SidebarTest, TextsBeforeAndAfterAnImport) {
  auto draw = [this] { this->draw(); };
  f.harness.frame(draw);
  // Before an import, the placeholders show and there is no shots line.
  for (const char* s : {"Active Timeline", "None", "Primary not set", "No Resolve timelines loaded"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  EXPECT_EQ(text.find("Shots"), std::string::npos);

  test::give_working_timeline(app, 40);
  app.hash_pairs.assign(40, std::nullopt);
  // 38 of the 40 hash pairs are set, so the line reads "Hashed 38" against "Shots 40".
  for (int i = 0; i < 38; ++i) app.hash_pairs[i] = HashPair{};
  app.selected_shots = {1, 2};
  app.primary_name = "Cut A";
  f.harness.frame(draw);
  for (const char* s : {"Edit", "Shots 40 | Hashed 38", "Selected: 2", "Cut A"}) EXPECT_NE(text.find(s), std::string::npos) << s;
}

// Two timelines of one name, and names that look like format strings or IDs, are shown in full
// and each row answers its own clicks.
TEST_F(SidebarTest, EveryRowIsItsOwnWidget) {
  app.resolve_timelines = {"%n%s", "Dup", "Dup", "##x"};
  app.resolve_timeline_ids = {std::nullopt, "tl-1", "tl-2", std::nullopt};
  auto draw = [this] { this->draw(); };
  f.harness.frames(2, draw);
  // Names that look like format strings or ImGui ID markers must appear as they are.
  for (const char* s : {"%n%s", "Dup", "##x"}) EXPECT_NE(text.find(s), std::string::npos) << s;

  // The rows are stacked in the list; find the third by the height of one row.
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("##resolve_timelines") != std::string_view::npos) list = w;
  }
  ASSERT_NE(list, nullptr);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  const float x = list->Pos.x + 20.0f;
  // The first row's centre sits half a line below the list's top padding. Each next row is one
  // line, with spacing, lower.
  const float first = list->Pos.y + list->WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f;
  std::vector<std::string> clicked;
  for (int i = 0; i < 4; ++i) {
    std::string seen;
    f.harness.click(ImVec2(x, first + row * i), 0, [&] {
      draw();
      if (last.switch_to) seen = *last.switch_to + " " + last.switch_uid.value_or("-");
    });
    clicked.push_back(seen);
  }
  // Duplicate names are told apart by their ids, and rows without an id report "-".
  EXPECT_EQ(clicked, (std::vector<std::string>{"%n%s -", "Dup tl-1", "Dup tl-2", "##x -"}));
}

// ---- status panel

TEST(StatusPanel, Progress) {
  struct Case {
    const char* name;
    bool importing, grabbing, verifying;
    ImportStage stage;
    ProgressCounts import_counts, verify_counts;
    std::optional<ProgressDisplay> shown;
  };
  const ImportStage H = ImportStage::Hashing;
  const ImportStage C = ImportStage::Clustering;
  // An import is shown in place of a grab, and a grab in place of verification. A total of 0
  // counts as 1, and a done count above the total is cut to the total: "Verifying 5 of 0" becomes
  // 1/1. Unfinished clustering and a grab show a pulse with an ellipsis instead of counts.
  const Case cases[] = {
      {"nothing runs", false, false, false, H, {0, 0}, {0, 0}, std::nullopt},
      {"hashing", true, false, false, H, {37, 120}, {0, 0}, ProgressDisplay{"Hashing stills 37/120", 37.0f / 120.0f, false}},
      {"clustering", true, false, false, C, {3, 10}, {0, 0}, ProgressDisplay{"Clustering stills…", 0.5f, true}},
      {"clustering done", true, false, false, C, {10, 10}, {0, 0}, ProgressDisplay{"Clustering stills 10/10", 1.0f, false}},
      {"total 0", true, false, false, ImportStage::Importing, {0, 0}, {0, 0},
       ProgressDisplay{"Importing stills 0/1", 0.0f, false}},
      {"done above total", true, false, false, ImportStage::Finalizing, {9, 4}, {0, 0},
       ProgressDisplay{"Finalizing still store 4/4", 1.0f, false}},
      {"import wins over grab", true, true, false, H, {1, 2}, {0, 0}, ProgressDisplay{"Hashing stills 1/2", 0.5f, false}},
      {"grab", false, true, true, H, {0, 0}, {1, 2}, ProgressDisplay{"Grabbing stills…", 0.5f, true}},
      {"verifying 5 of 0", false, false, true, H, {0, 0}, {5, 0}, ProgressDisplay{"Verifying stills 1/1", 1.0f, false}},
  };
  for (const Case& c : cases) {
    App app;
    app.importing = c.importing;
    app.grabbing = c.grabbing;
    app.verifying_stills = c.verifying;
    app.import_stage = c.stage;
    app.grab_progress = c.import_counts;
    app.verify_progress = c.verify_counts;
    EXPECT_EQ(progress_display(app, 0.0), c.shown) << c.name;  // the pulse is 0.5 at t = 0
  }
}

TEST(StatusPanel, PulseFollowsTheFrameTime) {
  App app;
  app.grabbing = true;
  // The pulse is sin(0.8 t) * 0.5 + 0.5, so at t = 1 it is about 0.859, and at t = 5.8904862 it
  // reaches 0.
  EXPECT_NEAR(progress_display(app, 1.0)->value, std::sin(0.8) * 0.5 + 0.5, 1e-6);
  EXPECT_NEAR(progress_display(app, 5.8904862)->value, 0.0, 1e-6);  // sin(0.8 t) = -1
}

TEST(StatusPanel, ShownStatusKeepsThreeLines) {
  // At most three lines are shown, and trailing newlines and blank lines are dropped first. A
  // further line turns into "…" after the third, and empty lines count as lines: "a\n\n\n\nz"
  // keeps a and two empty lines.
  const std::pair<const char*, const char*> cases[] = {
      {"Ready.", "Ready."},
      {"a\nb\nc", "a\nb\nc"},
      {"a\nb\nc\n", "a\nb\nc"},
      {"a\nb\nc\n  \n", "a\nb\nc"},
      {"a\nb\nc\nd", "a\nb\nc…"},
      {"a\n\n\n\nz", "a\n\n…"},
      {"", ""},
  };
  for (const auto& [status, shown] : cases) EXPECT_EQ(shown_status(status), shown) << status;
}

}  // namespace
}  // namespace corvane

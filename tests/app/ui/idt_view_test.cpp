#include "app/ui/views/idt_view.h"

#include <gtest/gtest.h>

#include <set>

#include "app/ui/frame.h"
#include "app/ui/views/edit_list.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::occurrences;
using test::UiFixture;

TEST(IdtRules, RowHeights) {
  const struct {
    std::optional<std::uint32_t> edl_width, edl_height;
    std::uint32_t thumb_width, thumb_height;
    float row;
  } cases[] = {
      {1920, 1080, 100, 100, 72.0f},
      {4096, 2160, 100, 100, 67.5f},
      {std::nullopt, std::nullopt, 256, 144, 72.0f},
      {1920, 0, 256, 144, 72.0f},      // a zero side: the thumbnail size
      {0, 1080, 256, 144, 72.0f},
      {std::nullopt, std::nullopt, 0, 144, 128.0f},  // a zero thumbnail side: aspect 1
      {10000, 1000, 256, 144, 20.0f},  // never below 20
  };
  for (const auto& c : cases) {
    const float aspect = edit_list_aspect(test::edl_of(1, c.edl_width, c.edl_height), c.thumb_width, c.thumb_height);
    EXPECT_FLOAT_EQ(idt_row_height(aspect), c.row) << c.edl_width.value_or(0) << "x" << c.edl_height.value_or(0);
  }
  EXPECT_FLOAT_EQ(idt_thumb_height(0.1f), 12.8f);
  EXPECT_FLOAT_EQ(idt_thumb_height(0.0f), 1.0f);
}

TEST(IdtRules, DisplayNames) {
  const struct {
    std::optional<std::string> clip, path;
    std::string shown;
  } cases[] = {
      {" A001C003 ", "/media/x.mov", "A001C003"},
      {"", "/media/clip.mov", "clip.mov"},
      {" \t", "C:\\media\\clip.mxf", "clip.mxf"},
      {std::nullopt, "/media/clip.mov", "clip.mov"},
      {std::nullopt, std::nullopt, "-"},
      {"  ", std::nullopt, "-"},
      {std::nullopt, "/", "-"},  // no file name
      {std::nullopt, "/media/..", "-"},
      {std::nullopt, "/media/bad\xff.mov", "bad\xef\xbf\xbd.mov"},
  };
  for (const auto& c : cases) EXPECT_EQ(shot_display_name(c.clip, c.path), c.shown) << c.clip.value_or("(none)");
}

TEST(IdtRules, NumbersAndRecordRanges) {
  EXPECT_EQ(idt_shot_number(0), "001");
  EXPECT_EQ(idt_shot_number(6), "007");
  EXPECT_EQ(idt_shot_number(41), "042");
  EXPECT_EQ(idt_shot_number(1233), "1234");

  EdlData edl;
  EXPECT_EQ(record_range_text(edl, EdlEvent{86400, 86424, 0, 0, {}}), "01:00:00:00\xe2\x80\x93" "01:00:01:00");
  edl.fps_num = 30000;
  edl.fps_den = 1001;
  edl.drop_frame = true;
  EXPECT_EQ(record_range_text(edl, EdlEvent{1800, 1801, 0, 0, {}}), "00:01:00;02\xe2\x80\x93" "00:01:00;03");
  edl.drop_frame = std::nullopt;
  EXPECT_EQ(record_range_text(edl, EdlEvent{1800, 1801, 0, 0, {}}), "00:01:00:00\xe2\x80\x93" "00:01:00:01");
}

TEST(IdtRules, IncludedShots) {
  const std::vector<std::optional<bool>> flags = {true, std::nullopt, false, true};
  EXPECT_TRUE(rec709_included(flags, 0));
  EXPECT_FALSE(rec709_included(flags, 1));  // not decided yet
  EXPECT_FALSE(rec709_included(flags, 2));
  EXPECT_FALSE(rec709_included(flags, 4));  // beyond the list
  EXPECT_EQ(rec709_included_shots(flags, 6), (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(rec709_included_shots(flags, 2), (std::vector<std::uint64_t>{0}));
}

// The view in a window of its own; shots 0 and 3 of four included, shot 1 undecided.
struct IdtViewTest : ::testing::Test {
  UiFixture f;
  App app;
  ViewActions last;

  IdtViewTest() {
    test::give_working_timeline(app, 4);
    app.current_edl->width = 1920;
    app.current_edl->height = 1080;
    app.rec709_flags = {true, std::nullopt, false, true};
  }
  float width = 1200.0f;
  void begin_window(const char* name) const {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 700));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar);
  }
  void draw() {
    begin_window("IDT test");
    last = idt_colour_view(app, *app.current_edl, f.ui);
    ImGui::End();
  }
  // The central panel as the frame draws it, in a window named "Central".
  void central() {
    begin_window("Central");
    show_central_panel(app, f.ui);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      begin_window("IDT test");
      text = ImGuiHarness::logged([&] { last = idt_colour_view(app, *app.current_edl, f.ui); });
      ImGui::End();
    });
    return text;
  }
  static ImGuiID table_id() { return ImGuiHarness::id_in("IDT test", "##idt_table"); }
  static ImGuiTable* table() { return ImGui::TableFindByID(table_id()); }
  // A button of row r; the table scopes the rows' IDs.
  static ImGuiID row_button(int r, const char* label) {
    return ImHashStr(label, 0, ImHashData(&r, sizeof r, table_id()));
  }
  // What pressing the widget gives, collected over the frames of the press.
  ViewActions press(ImGuiID id) {
    f.harness.press(id);
    ViewActions seen;
    for (int i = 0; i < 2; ++i) {
      f.harness.frame(drawer());
      seen.insert(seen.end(), last.begin(), last.end());
    }
    return seen;
  }
};

TEST_F(IdtViewTest, HeaderAndRows) {
  f.harness.frames(2, drawer());
  const std::string text = texts();
  EXPECT_NE(text.find("IDT/Colour Management"), std::string::npos);
  EXPECT_NE(text.find("(2 shots selected for REC 709 IDT)"), std::string::npos);
  EXPECT_NE(text.find("[ Auto-source IDT All 4 Shots ]"), std::string::npos) << text;
  EXPECT_NE(text.find("[ Camera Workflow ]"), std::string::npos);
  EXPECT_NE(text.find("[ \xe2\x9a\xa1 Apply REC 709 to All 2 Shots ]"), std::string::npos);
  for (const char* header : {"#", "Thumb", "Record In\xe2\x80\x93Out", "Clip", "Detection", "Actions"})
    EXPECT_NE(text.find(header), std::string::npos) << header;
  EXPECT_NE(text.find("001"), std::string::npos);
  EXPECT_NE(text.find("004"), std::string::npos);
  EXPECT_NE(text.find("clip3"), std::string::npos);
  EXPECT_NE(text.find("00:00:04:04\xe2\x80\x93" "00:00:06:06"), std::string::npos);  // shot 1: 100-150 at 24
  EXPECT_EQ(occurrences(text, "Included"), 2u);
  EXPECT_EQ(occurrences(text, "Excluded"), 2u);  // the undecided shot too
  EXPECT_EQ(occurrences(text, "[ Auto source ]"), 4u);
  EXPECT_EQ(occurrences(text, "[ Remove ]"), 2u);
  EXPECT_EQ(occurrences(text, "[ Apply ]"), 2u);  // none on excluded rows
  EXPECT_EQ(occurrences(text, "[ Add ]"), 2u);
}

// A window too narrow for the header's one row: its items go on in a second row, none past
// the right edge, and the table starts below them.
TEST_F(IdtViewTest, HeaderWrapsInANarrowWindow) {
  auto layout = [&](float w) {
    width = w;
    f.harness.frames(3, drawer());
    const ImGuiWindow* window = ImGui::FindWindowByName("IDT test");
    return std::pair{window->ContentSize.x, table()->OuterRect.Min.y};
  };
  const auto [wide_content, wide_table_top] = layout(1200.0f);
  const auto [narrow_content, narrow_table_top] = layout(640.0f);
  EXPECT_LE(wide_content, 1200.0f);
  EXPECT_LE(narrow_content, 640.0f - 2.0f * ImGui::GetStyle().WindowPadding.x + 0.5f);
  EXPECT_GT(narrow_table_top, wide_table_top + ImGui::GetFrameHeight() * 0.9f);
  EXPECT_NE(texts().find("[ \xe2\x9a\xa1 Apply REC 709 to All 2 Shots ]"), std::string::npos);
  EXPECT_EQ(press(ImGuiHarness::id_in("IDT test", "###idt_rec709_all")), (ViewActions{ApplyRec709{{0, 3}}}));
}

TEST_F(IdtViewTest, NoEventsAndNoIncludedShots) {
  app.rec709_flags = {false, false, std::nullopt, false};
  std::string text = texts();
  EXPECT_NE(text.find("(0 shots selected for REC 709 IDT)"), std::string::npos);
  EXPECT_EQ(text.find("Apply REC 709"), std::string::npos);
  EXPECT_NE(text.find("[ Auto-source IDT All 4 Shots ]"), std::string::npos);
  EXPECT_NE(text.find("[ Camera Workflow ]"), std::string::npos);

  app.current_edl->events.clear();
  app.rec709_flags = {true};  // a mark beyond the shots counts for nothing
  text = texts();
  EXPECT_NE(text.find("IDT/Colour Management"), std::string::npos);
  EXPECT_NE(text.find("(0 shots selected for REC 709 IDT)"), std::string::npos);
  EXPECT_EQ(text.find("[ "), std::string::npos) << text;  // no button at all
  EXPECT_NE(text.find("Detection"), std::string::npos);   // the empty table's header
}

TEST_F(IdtViewTest, EveryButtonGivesItsAction) {
  f.harness.frames(2, drawer());
  EXPECT_EQ(press(ImGuiHarness::id_in("IDT test", "###idt_auto_source_all")),
            (ViewActions{ApplyAutoSource{{0, 1, 2, 3}}}));
  EXPECT_EQ(press(ImGuiHarness::id_in("IDT test", "Camera Workflow")), ViewActions{OpenCameraWorkflow{}});
  EXPECT_EQ(press(ImGuiHarness::id_in("IDT test", "###idt_rec709_all")), (ViewActions{ApplyRec709{{0, 3}}}));
  EXPECT_EQ(press(row_button(2, "Auto source")), ViewActions{ApplyAutoSource{{2}}});
  EXPECT_EQ(press(row_button(1, "Add")), (ViewActions{SetRec709Include{1, true}}));
  EXPECT_EQ(press(row_button(3, "Remove")), (ViewActions{SetRec709Include{3, false}}));
  EXPECT_EQ(press(row_button(0, "Apply")), ViewActions{ApplyRec709{{0}}});
  EXPECT_TRUE(press(row_button(2, "Apply")).empty());  // an excluded row has none
}

TEST_F(IdtViewTest, RowsKeepTheirHeightWithAndWithoutPictures) {
  app.thumb_textures[1] = TextureHandle{5, 256, 144, nullptr};
  f.harness.frames(3, drawer());
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  // Header 24, then four rows of 72 (1920 x 1080), the pictureless ones too.
  EXPECT_NEAR(t->InnerWindow->ContentSize.y, 24.0f + 4 * 72.0f, 1.0f);
  int images = 0;
  for (const ImDrawCmd& cmd : t->InnerWindow->DrawList->CmdBuffer)
    images += cmd.TextureId == reinterpret_cast<ImTextureID>(5) ? 1 : 0;
  EXPECT_EQ(images, 1);

  app.current_edl->width = 100000;  // rows at their floor of 20; the buttons shrink to fit
  f.harness.frames(2, drawer());
  EXPECT_NEAR(table()->InnerWindow->ContentSize.y, 24.0f + 4 * 20.0f, 1.0f);
}

TEST_F(IdtViewTest, ColumnsStartAtTheirWidthsAndKeepTheirLeast) {
  f.harness.frames(3, drawer());
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->Columns[0].WidthRequest, kIdtNumberWidth);
  EXPECT_FLOAT_EQ(t->Columns[4].WidthRequest, kIdtDetectionWidth);
  // As if the user had dragged both narrower.
  t->Columns[0].WidthRequest = 10.0f;
  t->Columns[4].WidthRequest = 50.0f;
  f.harness.frames(2, drawer());
  EXPECT_GE(table()->Columns[0].WidthRequest, kIdtNumberMinWidth);
  EXPECT_GE(table()->Columns[4].WidthRequest, kIdtDetectionMinWidth);
  EXPECT_GT(table()->Columns[5].WidthGiven, 300.0f);  // "Actions" takes the rest
}

// Only the rows in view are drawn and formatted; the scroll range still covers every row.
TEST_F(IdtViewTest, OnlyRowsInViewAreDrawn) {
  test::give_working_timeline(app, 3000);
  app.current_edl->width = 1920;
  app.current_edl->height = 1080;
  app.rec709_flags.assign(3000, true);
  for (std::uint64_t i = 0; i < 3000; ++i) app.thumb_textures[i] = TextureHandle{100 + i, 256, 144, nullptr};
  f.harness.frames(2, drawer());
  EXPECT_NE(texts().find("(3000 shots selected for REC 709 IDT)"), std::string::npos);
  f.harness.frame(drawer());  // the log draws every row; this frame does not
  // One picture per row drawn, each its own draw command.
  auto drawn_rows = [&] {
    std::set<std::uint64_t> rows;
    for (const ImDrawCmd& cmd : table()->InnerWindow->DrawList->CmdBuffer) {
      const auto id = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
      if (id >= 100) rows.insert(id - 100);
    }
    return rows;
  };
  const std::set<std::uint64_t> first = drawn_rows();
  EXPECT_GT(first.size(), 3u);
  EXPECT_LT(first.size(), 20u);
  EXPECT_EQ(*first.begin(), 0u);
  EXPECT_NEAR(table()->InnerWindow->ContentSize.y, 24.0f + 3000 * 72.0f, 2.0f);

  // Scrolled to the end, the last shot is drawn.
  ImGui::SetScrollY(table()->InnerWindow, 1e9f);
  f.harness.frames(2, drawer());
  const std::set<std::uint64_t> last = drawn_rows();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(*last.rbegin(), 2999u);
  EXPECT_LT(last.size(), 20u);
}

// The central panel: marks decided before the view draws, its clicks handed on after it.
TEST_F(IdtViewTest, CentralPanelDecidesMarksFirstAndAppliesTheClicks) {
  app.view_mode = ViewMode::IdtColourManagement;
  auto central = [this] { this->central(); };
  // The fake marks every shot included, so the view shows what the detection decided.
  f.actions.detect_rec709_shots = [this](App& a) {
    f.recorded.calls.push_back("detect_rec709_shots");
    a.rec709_flags.assign(a.shot_count, true);
  };
  f.harness.frames(2, central);
  EXPECT_EQ(f.recorded.calls, (std::vector<std::string>{"detect_rec709_shots", "detect_rec709_shots"}));
  f.harness.press(ImGuiHarness::id_in("Central", "###idt_rec709_all"));
  f.harness.frames(2, central);
  ASSERT_EQ(f.recorded.view_actions.size(), 1u);
  EXPECT_EQ(f.recorded.view_actions[0], (ViewActions{ApplyRec709{{0, 1, 2, 3}}}));

  // Without a working EDL nothing is decided and nothing drawn.
  f.recorded.calls.clear();
  app.current_edl.reset();
  f.harness.frames(2, central);
  EXPECT_TRUE(f.recorded.calls.empty());
  ImGuiTable* t = ImGui::TableFindByID(ImGuiHarness::id_in("Central", "##idt_table"));
  EXPECT_TRUE(t == nullptr || t->LastFrameActive < ImGui::GetFrameCount());
}

// "Add" then "Remove" on one shot over two frames leaves it excluded; the count follows.
TEST_F(IdtViewTest, AddThenRemoveLeavesTheShotExcluded) {
  app.view_mode = ViewMode::IdtColourManagement;
  f.actions.apply_view_actions = [](App& a, Window&, const ViewActions& actions) {
    for (const ViewAction& action : actions)
      if (const auto* set = std::get_if<SetRec709Include>(&action)) a.rec709_flags[set->shot] = set->include;
  };
  auto central = [this] { this->central(); };
  auto central_button = [](int r, const char* label) {
    const ImGuiID table = ImGuiHarness::id_in("Central", "##idt_table");
    return ImHashStr(label, 0, ImHashData(&r, sizeof r, table));
  };
  f.harness.frames(2, central);
  f.harness.press(central_button(1, "Add"));
  f.harness.frames(2, central);
  EXPECT_EQ(app.rec709_flags[1], true);
  std::string text;
  f.harness.frame([&] {
    ImGui::Begin("Central");
    text = ImGuiHarness::logged([&] { show_central_panel(app, f.ui); });
    ImGui::End();
  });
  EXPECT_NE(text.find("(3 shots selected for REC 709 IDT)"), std::string::npos);
  f.harness.press(central_button(1, "Remove"));
  f.harness.frames(2, central);
  EXPECT_EQ(app.rec709_flags[1], false);
}

}  // namespace
}  // namespace corvane

// The synthetic EDL export in both forms, against golden files, and its refusals.
#include "app/actions/synthetic_edl.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/actions/dispatch.h"
#include "compare_fixtures.h"

namespace corvane {
namespace {

using test::bits;
using test::HeldWorkers;
using test::paired_app;

// Reads an expected file from the test data folder, so each export is compared with the stored
// text byte for byte.
std::string golden(const std::string& name) {
  return test::read_file(test::source_dir() / "tests/app/actions/data" / name);
}

// Five working shots of 50 frames against three Primary shots laid out at 0, 48 and 1234567:
// #1 marked (with a stored link), #2 linked to Primary #3, #3 linked past the Primary
// (nearest: Primary #1), #4 matched to Primary #2, #5 unmatched and far from everything.
App primary_form_app() {
  App app = paired_app(5, 3);
  app.synthetic_record_in = {0, 48, 1234567};
  app.primary_hash_pairs = {bits(0, 0), bits(8, 0), bits(16, 0)};
  // Shot #2 has no hash pair, so only a stored link or a stored match can place it; #5's pair is
  // set apart from all three Primary pairs.
  app.hash_pairs = {bits(0, 0), std::nullopt, bits(0, 0), bits(8, 0), bits(256, 144)};
  // Index 7 lies past the three Primary shots, so #3's link cannot be followed; #1 has a link too,
  // but its mark takes precedence.
  app.manual_links = {1, 2, 7, std::nullopt, std::nullopt};
  app.no_link_marks = {true, false, false, false, false};
  app.auto_matches = {std::nullopt, 2, std::nullopt, 1, std::nullopt};
  app.match_distances = {0, 0, 0, 0, 0};
  app.match_cutoff = 10;
  app.compare_dirty = false;
  app.current_name = "Cut";
  app.export_suffix = "_perceptual";
  return app;
}

TEST(SyntheticEdl, PrimaryForm) {
  HeldWorkers workers;
  test::TempDir dir;
  test::RecordingWindow window;
  App app = primary_form_app();
  const std::string path = (dir.path() / "out.edl").string();
  window.save_answers.push_back(path);
  write_synthetic_edl(app, window);
  // The counts add up to six for five shots, so one shot is counted in two of them.
  EXPECT_EQ(app.status, "Synthetic EDL written: " + path + " (locked 1, matched 3, high-dist 1, unmatched 1)");
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_TRUE(window.dialogs[0].save);
  EXPECT_EQ(window.dialogs[0].filter_name, "EDL");
  EXPECT_EQ(window.dialogs[0].extensions, std::vector<std::string>{"edl"});
  // The suggested name is the current name, then the export suffix, then the extension: "Cut" +
  // "_perceptual" + ".edl".
  EXPECT_EQ(window.dialogs[0].default_name, "Cut_perceptual.edl");
  EXPECT_EQ(test::read_file(path), golden("synthetic_primary.edl"));
  EXPECT_TRUE(workers.tasks.empty());  // the matches were current: no recompute
}

TEST(SyntheticEdl, TheMenuCommand) {
  HeldWorkers workers;
  test::TempDir dir;
  test::RecordingWindow window;
  App app = primary_form_app();
  const std::string path = (dir.path() / "menu.edl").string();
  window.save_answers.push_back(path);
  MenuActions menu;
  menu.export_perceptual_edl = true;
  // The menu flag reaches the same export; only the prefix of the status is checked, since the
  // counts are covered by PrimaryForm.
  dispatch_command(app, window, menu);
  EXPECT_TRUE(app.status.starts_with("Synthetic EDL written: " + path)) << app.status;
}

TEST(SyntheticEdl, PrimaryFormEvents) {
  App app = primary_form_app();
  const PrimaryFormEvents built = primary_form_events(app);
  ASSERT_EQ(built.events.size(), 5u);
  EXPECT_EQ(built.events[0], (SyntheticEdlEvent{0, 50, 1000, 1050, "CT_1000"}));           // marked: its own
  // Working #2 follows its link to Primary #3, laid out at 1234567; its 50 frames give 1234617,
  // and the reel is "CT_" followed by the start.
  EXPECT_EQ(built.events[1], (SyntheticEdlEvent{100, 150, 1234567, 1234617, "CT_1234567"}));  // the writer cuts it
  // Working #3's link points past the Primary, so it falls back to the nearest Primary shot, #1 at
  // 0.
  EXPECT_EQ(built.events[2], (SyntheticEdlEvent{200, 250, 0, 50, "CT_0"}));
  EXPECT_EQ(built.events[3], (SyntheticEdlEvent{300, 350, 48, 98, "CT_48"}));
  EXPECT_EQ(built.events[4].reel, "CT_1234567");

  // Frame counts near 2^64 saturate; a Primary shot without a layout uses its source in.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The first two fields pass into the event unchanged; the length, out minus in, is added to the
  // Primary start.
  app.current_edl->events[1] = EdlEvent{0, kMax, 0, kMax, std::nullopt};
  // With only two layout entries, Primary #3 has none left and starts at 1200; 1200 + (kMax - 0)
  // overflows and is held at kMax.
  app.synthetic_record_in = {0, 48};
  const PrimaryFormEvents far = primary_form_events(app);
  EXPECT_EQ(far.events[1], (SyntheticEdlEvent{0, kMax, 1200, kMax, "CT_1200"}));
  app.current_edl->events[1] = EdlEvent{10, 5, 0, 0, std::nullopt};  // ends before it starts
  // An out before its in gives a length of zero, so the destination starts and ends at 1200.
  EXPECT_EQ(primary_form_events(app).events[1], (SyntheticEdlEvent{10, 5, 1200, 1200, "CT_1200"}));
}

TEST(SyntheticEdl, PerceptualForm) {
  HeldWorkers workers;
  test::TempDir dir;
  test::RecordingWindow window;
  App app;
  app.current_edl = test::edl_with_events(12);
  app.current_edl->events[11].clip_name.reset();
  app.current_edl->width = 1920;
  app.current_edl->height = 1080;
  // Twelve shots in three sets; the last one has no clip name.
  app.set_ids = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 1};
  app.hash_pairs.assign(12, std::nullopt);
  const std::string path = (dir.path() / "perceptual.edl").string();
  window.save_answers.push_back(path);
  write_synthetic_edl(app, window);
  EXPECT_EQ(app.status, "Synthetic EDL written: " + path);
  EXPECT_EQ(window.dialogs[0].default_name, "Timeline.edl");
  EXPECT_EQ(test::read_file(path), golden("synthetic_perceptual.edl"));
  const std::vector<SyntheticEdlEvent> events = perceptual_form_events(app);
  // With no clip name, the reel falls back to R and the 1-based index in three digits: index 11
  // gives "R012".
  EXPECT_EQ(events[11].reel, "R012");
  EXPECT_EQ(events[0].reel, "CLIP0");
}

TEST(SyntheticEdl, Refusals) {
  HeldWorkers workers;
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::optional<std::string> answer;
    std::string status;
  };
  // Each case starts from the Primary-form app, with the status set to "before"; a cancelled
  // dialog must leave it untouched, and a file in a missing folder reports the error.
  const Case cases[] = {
      {"no EDL", [](App& a) { a.current_edl.reset(); }, std::nullopt, "Import EDL first"},
      {"no EDL, matches current", [](App& a) { a.current_edl.reset(), a.compare_dirty = false; }, std::nullopt,
       "Import EDL first"},
      {"not clustered", [](App& a) { a.set_ids.pop_back(); }, std::nullopt, "Cluster shots first"},
      {"dialog cancelled", [](App&) {}, std::nullopt, "before"},
      {"folder missing", [](App&) {}, (dir.path() / "missing" / "x.edl").string(), "Synthetic EDL error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingWindow window;
    App app = primary_form_app();
    c.setup(app);
    app.status = "before";
    window.save_answers.push_back(c.answer);
    write_synthetic_edl(app, window);
    EXPECT_TRUE(app.status.starts_with(c.status)) << app.status;
  }
}

TEST(SyntheticEdl, StaleMatchesAreRecomputedFirst) {
  HeldWorkers workers;
  test::TempDir dir;
  test::RecordingWindow window;
  App app = primary_form_app();
  app.compare_dirty = true;
  // Without marks or links, every shot relies on the recomputed matches.
  app.no_link_marks = {false, false, false, false, false};
  app.manual_links = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  app.auto_matches = {2, 2, 2, 2, 2};  // stale
  window.save_answers.push_back((dir.path() / "x.edl").string());
  write_synthetic_edl(app, window);
  // The flag is cleared, so a second export would not compute again.
  EXPECT_FALSE(app.compare_dirty);
  // #1 and #3 nearest Primary #1, #4 Primary #2; #5 beyond the cutoff: nearest by base hashes.
  EXPECT_EQ(app.auto_matches, (OptionalIndexList{0, std::nullopt, 0, 1, std::nullopt}));
  // The counts describe the recomputed matches, not the stale ones.
  EXPECT_TRUE(app.status.ends_with("(locked 0, matched 4, high-dist 1, unmatched 1)")) << app.status;
  EXPECT_EQ(workers.tasks.size(), 1u);  // the preparation started, not waited for
}

}  // namespace
}  // namespace corvane

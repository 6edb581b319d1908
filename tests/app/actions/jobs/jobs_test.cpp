/*
 * Checks how a job moves between the App and a project file: snapshot_job builds a JobSnapshot
 * from the App, save_project_file writes it, load_job reads it back into an App with optional
 * ModelHooks, and record_to_slot turns one stored timeline record into a slot. The Jobs fixture
 * points APPDATA at a temporary folder for each test, and its helpers write and load snapshots
 * there. The cases cover how loading fits stored lists to each EDL, assigns slot ids, finds the
 * Primary timeline, tidies link tables, limits thumbnail sizes, replaces invalid UTF-8 and shares
 * picture buffers instead of copying them. reset_for_new_job, the IDT batch counter and the
 * built-in workflows are checked alongside.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "app/sets.h"
#include "app/slots.h"
#include "support/test_support.h"
#include "util/base64.h"
#include "util/env.h"

namespace corvane {
namespace {

// Builds an EDL of n events at the given rate (24/1 unless passed). Each event's fields are
// derived from its index, the first two stepping by 10, so no two events are equal.
EdlData edl_with_events(std::size_t n, std::uint32_t num = 24, std::uint32_t den = 1) {
  EdlData edl;
  edl.fps_num = num;
  edl.fps_den = den;
  for (std::size_t i = 0; i < n; ++i) edl.events.push_back(EdlEvent{i * 10, i * 10 + 10, i, i + 10, std::nullopt});
  return edl;
}

// Encodes a hash pair whose halves are 32 and 18 bytes of one fill value. Equal fills give equal
// pairs, so the fills decide which shots should cluster together.
StoredHashPair stored_pair(std::uint8_t fill) {
  return encode_hash_pair(HashPair{std::vector<std::uint8_t>(32, fill), std::vector<std::uint8_t>(18, fill)});
}

// drop_frame is set explicitly, so the record carries the flag instead of having it inferred from
// the rate.
TimelineSlotRecord slot_record(std::optional<std::uint64_t> id, const std::string& name, std::size_t events) {
  TimelineSlotRecord record;
  record.id = id;
  record.name = name;
  record.edl = edl_with_events(events);
  record.edl.drop_frame = false;
  return record;
}

class Jobs : public ::testing::Test {
 protected:
  // APPDATA points at the test's own folder before each test, so anything written under APPDATA
  // during the test lands in the temporary folder.
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // Saves the snapshot into the temporary folder and returns the path. A failed save is reported
  // through the expectation, but the path is returned anyway, so the load that follows fails as
  // well.
  std::string write_job(const JobSnapshot& snapshot, const std::string& name = "job.corvanevelmora") {
    const std::string path = (dir_.path() / name).string();
    const Result<void> saved = save_project_file(path, snapshot);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().full());
    return path;
  }

  // Saves, then loads into the given App with empty hooks. Because the App is taken by value, a
  // test can preset fields, such as the slot counter, before the load.
  App loaded(const JobSnapshot& snapshot, App app = App{}) {
    const Result<void> result = load_job(app, write_job(snapshot), {});
    EXPECT_TRUE(result) << (result ? "" : result.error().full());
    return app;
  }

  // The current EDL gets the given number of events, threshold 40 and the name "Work". Its 256 x
  // 144 thumbnail size is also what an empty App snapshots with.
  static JobSnapshot base_job(std::size_t events) {
    JobSnapshot job;
    job.current_edl = edl_with_events(events);
    job.current_edl->drop_frame = false;
    job.cluster_threshold = 40;
    job.current_name = "Work";
    job.thumb_width = 256;
    job.thumb_height = 144;
    return job;
  }

  test::TempDir dir_;
};

// With drop_frame unset, loading infers it from the rate: 30000/1001 and 60000/1001 become
// drop-frame, while 24000/1001 and 30/1 do not. Both the slot path and the current timeline are
// checked.
TEST_F(Jobs, StoredRatesWithoutDropFrameFlag) {
  struct Case {
    std::uint32_t num, den;
    bool drop;
  };
  for (const Case& c : {Case{24000, 1001, false}, Case{30000, 1001, true}, Case{60000, 1001, true},
                        Case{30, 1, false}}) {
    TimelineSlotRecord record = slot_record(1, "S", 1);
    record.edl.fps_num = c.num;
    record.edl.fps_den = c.den;
    record.edl.drop_frame.reset();
    EXPECT_EQ(record_to_slot(record).edl.drop_frame, c.drop) << c.num << "/" << c.den;

    JobSnapshot job = base_job(1);
    job.current_edl->fps_num = c.num;
    job.current_edl->fps_den = c.den;
    job.current_edl->drop_frame.reset();
    EXPECT_EQ(loaded(job).current_edl->drop_frame, c.drop);
  }
}

TEST_F(Jobs, RecordToSlotFitsTheListsToTheEdl) {
  // The EDL has 4 events, so each per-shot list is padded or cut to 4. A record without an id gets
  // slot id 0.
  TimelineSlotRecord record = slot_record(std::nullopt, "S", 4);
  record.manual_links = std::vector<std::optional<std::uint64_t>>{1, 2};
  // Five marks for four shots: the fifth is cut.
  record.no_link_marks = std::vector<bool>{true, false, true, true, true};
  record.thumb_pngs = OptionalBytesList{Bytes{'p', 'n', 'g'}, SharedBytes{}};
  // Member 9 lies past the 4 shots and is dropped; 1 and 3 stay.
  record.color_groups = std::vector<ColorGroupMembers>{{"G", {9, 1, 3}, 3}};
  record.saved_links_by_name = SavedLinksByName{{"P", {1}}};
  // The second pair has a first half ("@@") that cannot be decoded, so only its second half would
  // be valid.
  record.hash_pairs = {stored_pair(1), StoredHashPair{"@@", stored_pair(1).double_gradient}};
  const TimelineSlot slot = record_to_slot(record);
  EXPECT_EQ(slot.id, 0u);
  EXPECT_EQ(slot.manual_links, (OptionalIndexList{1, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(slot.no_link_marks, (std::vector<bool>{true, false, true, true}));
  ASSERT_EQ(slot.thumb_pngs.size(), 4u);
  EXPECT_EQ(slot.thumb_pngs[0], (Bytes{'p', 'n', 'g'}));
  EXPECT_FALSE(slot.thumb_pngs[1]);
  EXPECT_TRUE(slot.thumb_pixels.size() == 4 && !slot.thumb_pixels[0]);
  EXPECT_EQ(slot.color_groups[0].members, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(slot.saved_links_by_name.at("P").size(), 4u);
  // The hash list keeps its stored length of 2 instead of being padded to the 4 events.
  ASSERT_EQ(slot.hash_pairs.size(), 2u);
  EXPECT_TRUE(slot.hash_pairs[0]);
  EXPECT_FALSE(slot.hash_pairs[1]);  // half a pair is never kept
  EXPECT_EQ(slot.thumb_textures.size(), 4u);
}

// A slot without pictures is snapshotted with present but empty picture lists, while its absent
// manual links stay absent.
TEST_F(Jobs, SnapshotAbsentAndPresentFields) {
  App app;
  TimelineSlot slot;
  slot.id = 3;
  slot.edl = edl_with_events(1);
  app.timeline_slots.push_back(slot);
  const JobSnapshot with_slot = snapshot_job(app);
  ASSERT_TRUE(with_slot.timeline_slots);
  const TimelineSlotRecord& record = with_slot.timeline_slots->front();
  EXPECT_TRUE(record.thumb_pngs && record.thumb_pngs->empty());
  EXPECT_TRUE(record.thumb_pixels && record.thumb_pixels->empty());
  EXPECT_FALSE(record.manual_links);
  EXPECT_EQ(record.id, 3u);

  // An empty App leaves the optional lists out of the snapshot and still writes the default 256 x
  // 144 thumbnail size.
  const JobSnapshot empty = snapshot_job(App{});
  EXPECT_FALSE(empty.timeline_slots);
  EXPECT_FALSE(empty.thumb_pngs);
  EXPECT_FALSE(empty.link_tables);
  EXPECT_FALSE(empty.manual_links);
  EXPECT_EQ(empty.thumb_width, 256u);
  EXPECT_EQ(empty.thumb_height, 144u);

  App invalid;
  // The lone 0xFF byte is not valid UTF-8 and is replaced by U+FFFD, whose UTF-8 bytes are EF BF
  // BD.
  invalid.edl_path = std::string("/a/\xff.edl");
  EXPECT_EQ(snapshot_job(invalid).edl_path, "/a/\xEF\xBF\xBD.edl");
}

TEST_F(Jobs, SnapshotLoadSnapshotIsAFixedPoint) {
  // The snapshot is written in the form that a load produces: slot lists fitted to their EDLs, the
  // Primary copies filled in and sizes as a load leaves them. Taking a snapshot after the load
  // must therefore give back the same snapshot.
  JobSnapshot job = base_job(3);
  job.hash_pairs = {stored_pair(1), std::nullopt, stored_pair(2)};
  job.set_ids = {0, 1, 0};
  job.shot_values = {0, 0, 0};
  job.shot_triples = {ShotTriple{1, 2, 3}, ShotTriple{}, ShotTriple{}};
  job.thumb_pngs = OptionalBytesList{Bytes{'a'}, SharedBytes{}, SharedBytes{}};
  job.current_slot_id = 1;
  job.primary_name = "Prim";
  job.primary_slot_id = 2;
  TimelineSlotRecord prim = slot_record(2, "Prim", 2);
  prim.thumb_pngs = OptionalBytesList(2);  // a slot's lists are fitted to its EDL on load
  prim.thumb_pixels = OptionalBytesList(2);
  prim.hash_pairs = {stored_pair(3), stored_pair(4)};
  prim.manual_links = std::vector<std::optional<std::uint64_t>>(2);
  prim.no_link_marks = std::vector<bool>{false, false};
  prim.thumb_width = 0;
  prim.thumb_height = 0;
  prim.set_ids = {0, 0};
  job.timeline_slots = std::vector<TimelineSlotRecord>{prim};
  // The Primary copies would add these.
  job.primary_set_ids = std::vector<std::uint64_t>{0, 0};
  job.primary_hash_pairs = prim.hash_pairs;
  job.manual_links = std::vector<std::optional<std::uint64_t>>{1, std::nullopt, std::nullopt};
  job.no_link_marks = std::vector<bool>{false, true, false};
  job.link_tables = std::vector<LinkTableEntry>{{1, 2, {ShotLink{1, {1}, false}, {}, {}}}};
  job.color_groups = std::vector<ColorGroupMembers>{{"G", {0, 2}, 2}};
  job.edl_path = "/cut.edl";
  job.thumb_pixels = OptionalBytesList(3);
  const App app = loaded(job);
  EXPECT_EQ(app.status, "Job loaded");
  EXPECT_EQ(app.primary_edl, record_to_slot(prim).edl);
  EXPECT_EQ(app.resolve_group_names, (std::vector<std::string>{"G"}));
  // The equality covers every field, so anything that load adds, drops or reorders shows up here.
  EXPECT_EQ(snapshot_job(app), job);
}

// Loading a missing file returns an error and leaves the App as it was, status included.
TEST_F(Jobs, LoadFailureKeepsTheJob) {
  App app;
  app.current_name = "Kept";
  app.status = "before";
  const Result<void> result = load_job(app, (dir_.path() / "missing.corvanevelmora").string(), {});
  EXPECT_FALSE(result);
  EXPECT_EQ(app.current_name, "Kept");
  EXPECT_EQ(app.status, "before");
}

TEST_F(Jobs, LoadRestoresTheLinksAroundTheSlotsAndResetsTheDetections) {
  JobSnapshot job = base_job(3);
  std::vector<std::string> calls;
  ModelHooks hooks;
  // Each hook records what the App holds when it runs, so the expected list shows both the call
  // order and the state at each call.
  hooks.restore_saved_links = [&](App& app) {
    calls.push_back("restore with " + std::to_string(app.thumb_pngs.size()) + " thumbnails, " +
                    std::to_string(app.slot_views.size()) + " views");
  };
  hooks.reset_shot_detections = [&](App&, std::uint64_t count) { calls.push_back("reset " + std::to_string(count)); };
  hooks.sync_resolve_groups = [&](App&) { calls.push_back("sync"); };
  App app;
  auto [tx, rx] = make_channel<ComparePrepResult>();
  // A compare-prep run is still in progress when the job loads.
  app.compare_prep_rx = std::move(rx);
  app.compare_prep_running = true;
  // reset_shot_detections gets the 3 events of the loaded EDL. sync_resolve_groups is not called
  // for this job, since no "sync" appears in the list.
  ASSERT_TRUE(load_job(app, write_job(job), hooks));
  // Links first after the link tables, again once the slot views and Primary stand.
  EXPECT_EQ(calls, (std::vector<std::string>{"restore with 0 thumbnails, 0 views", "reset 3",
                                             "restore with 3 thumbnails, 1 views"}));
  // Loading drops the compare-prep receiver and clears the running flag, so the sender sees no
  // live receiver.
  EXPECT_FALSE(app.compare_prep_rx);
  EXPECT_FALSE(app.compare_prep_running);
  EXPECT_FALSE(tx.receiver_alive());
}

// A working timeline stored without a slot id takes the id of the slot that is it: by Resolve's
// id where the job holds one (another timeline may bear its name), else by name.
TEST_F(Jobs, WorkingTimelineTakesTheIdOfTheSlotThatIsIt) {
  // Copies a record with Resolve's unique id set, for the cases that match by id.
  const auto with_uid = [](TimelineSlotRecord record, const char* uid) {
    record.resolve.unique_id = uid;
    return record;
  };
  struct Case {
    const char* name;
    std::optional<std::string> working_uid;
    std::vector<TimelineSlotRecord> slots;
    std::uint64_t id;
    std::uint64_t next;  // the slot counter after the load
  };
  // next is one past the largest slot id in use after the load, so 7 when the working timeline is
  // slot 6. In the last case no id matches, and the name "Work" belongs to a timeline with another
  // id. The working timeline therefore gets the new id 5, and the counter moves to 6.
  const Case cases[] = {
      {"by name, no ids held", std::nullopt, {slot_record(4, "Other", 1), slot_record(6, "Work", 2)}, 6, 7},
      {"by id, renamed in Resolve", "tl-w",
       {with_uid(slot_record(4, "Work", 1), "tl-x"), with_uid(slot_record(6, "Work (old)", 2), "tl-w")}, 6, 7},
      {"another timeline of its name: a new id", "tl-w", {with_uid(slot_record(4, "Work", 1), "tl-x")}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobSnapshot job = base_job(2);
    job.current_resolve.unique_id = c.working_uid;
    job.timeline_slots = c.slots;
    const App app = loaded(job);
    EXPECT_EQ(app.current_slot_id, c.id);
    EXPECT_EQ(app.next_slot_id, c.next);
  }
}

// The Primary's slot id says which timeline it is, also when the working timeline bears its name.
TEST_F(Jobs, ThePrimaryIsFoundByItsSlotIdBeforeItsName) {
  // The working timeline and the Primary are both named "Edit", but their slot ids and Resolve ids
  // differ.
  JobSnapshot job = base_job(2);
  job.current_name = "Edit";
  job.current_slot_id = 3;
  job.current_resolve.unique_id = "tl-new";
  job.primary_name = "Edit";
  job.primary_slot_id = 1;
  TimelineSlotRecord primary = slot_record(1, "Edit", 5);
  primary.resolve.unique_id = "tl-edit";
  job.timeline_slots = std::vector<TimelineSlotRecord>{primary};
  // primary_slot_id 1 picks the stored slot with 5 events, not the 2-event working timeline of the
  // same name.
  const App app = loaded(job);
  EXPECT_EQ(app.primary_slot_id, 1u);
  ASSERT_TRUE(app.primary_edl);
  EXPECT_EQ(app.primary_edl->events.size(), 5u);
}

TEST_F(Jobs, LoadingNeverLowersTheSlotCounter) {
  JobSnapshot job = base_job(2);
  // Slot B is stored without an id.
  job.timeline_slots = std::vector<TimelineSlotRecord>{slot_record(1, "A", 1), slot_record(std::nullopt, "B", 1)};
  App start;
  start.next_slot_id = 9;
  // The App starts with the counter at 9, above the stored id 1, so new ids continue from 9: slot
  // B gets 9 and the working timeline 10, leaving the counter at 11.
  const App app = loaded(job, std::move(start));
  EXPECT_EQ(app.timeline_slots[0].id, 1u);
  EXPECT_EQ(app.timeline_slots[1].id, 9u);
  EXPECT_EQ(app.current_slot_id, 10u);  // no id and no slot named "Work": a new one
  EXPECT_EQ(app.next_slot_id, 11u);
}

TEST_F(Jobs, EarlierManualLinksBecomeALinkTable) {
  // Only the older manual_links and no_link_marks are stored, with current slot 1, Primary slot 2
  // and no link table.
  JobSnapshot job = base_job(3);
  job.current_slot_id = 1;
  job.primary_slot_id = 2;
  job.primary_name = "Prim";
  job.timeline_slots = std::vector<TimelineSlotRecord>{slot_record(2, "Prim", 5)};
  job.manual_links = std::vector<std::optional<std::uint64_t>>{4, std::nullopt};
  job.no_link_marks = std::vector<bool>{false, true};
  // Load turns them into the table keyed by (current, Primary), sized to the 3 current events. A
  // manual link becomes a link whose one option is itself, a no-link mark becomes a marked empty
  // entry, and a missing entry becomes a default link. manual_links is fitted to 3 as well.
  const App app = loaded(job);
  ASSERT_EQ(app.link_tables.size(), 1u);
  const std::vector<ShotLink>& table = app.link_tables.at({1, 2});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (ShotLink{4, {4}, false}));
  EXPECT_EQ(table[1], (ShotLink{std::nullopt, {}, true}));
  EXPECT_EQ(table[2], ShotLink{});
  EXPECT_EQ(app.manual_links.size(), 3u);
}

TEST_F(Jobs, StoredLinksAreTidiedOnLoad) {
  struct Case {
    ShotLink stored;
    ShotLink expected;
  };
  // Repeated options are dropped, keeping first occurrences ({4,2,4} to {4,2}). A single option
  // with no link becomes the link, and a link missing from the options is appended to them.
  const Case cases[] = {
      {{std::nullopt, {4, 2, 4}, false}, {std::nullopt, {4, 2}, false}},
      {{std::nullopt, {7}, false}, {7, {7}, false}},
      {{3, {5}, false}, {3, {5, 3}, false}},
  };
  for (const Case& c : cases) {
    JobSnapshot job = base_job(1);
    job.link_tables = std::vector<LinkTableEntry>{{1, 2, {c.stored}}};
    const App app = loaded(job);
    EXPECT_EQ(app.link_tables.at({1, 2}).front(), c.expected);
  }
}

// The stored Primary name matches no slot, so the 12 stored Primary hash pairs decide. Slot 5 is
// the only slot with 12 events, and its name replaces the stored one.
TEST_F(Jobs, PrimaryFoundBySize) {
  JobSnapshot job = base_job(3);
  job.primary_name = "Gone";
  job.primary_hash_pairs = std::vector<std::optional<StoredHashPair>>(12, stored_pair(1));
  job.timeline_slots = std::vector<TimelineSlotRecord>{slot_record(5, "Twelve", 12), slot_record(6, "Four", 4)};
  App app = loaded(job);
  EXPECT_EQ(app.primary_slot_id, 5u);
  EXPECT_EQ(app.primary_name, "Twelve");
  ASSERT_TRUE(app.primary_edl);
  EXPECT_EQ(app.primary_edl->events.size(), 12u);
  EXPECT_EQ(app.primary_thumb_textures.size(), 12u);

  // A second 12-event slot makes the size ambiguous, and no Primary is chosen.
  job.timeline_slots->push_back(slot_record(7, "Twelve too", 12));
  app = loaded(job);
  EXPECT_FALSE(app.primary_edl);
  EXPECT_FALSE(app.primary_slot_id);
}

TEST_F(Jobs, ColourGroupMembersPastTheEndAreDropped) {
  JobSnapshot job = base_job(5);
  // Group B's member 9 lies past the 5 shots. The names come back sorted, A before B, not in
  // stored order.
  job.color_groups = std::vector<ColorGroupMembers>{{"B", {9, 4}, 2}, {"A", {0}, 1}};
  const App app = loaded(job);
  EXPECT_EQ(app.color_groups[0].members, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(app.resolve_group_names, (std::vector<std::string>{"A", "B"}));
  // The per-shot lists are sized to the 5 events even though the snapshot stored none.
  EXPECT_EQ(app.thumb_pngs.size(), 5u);
  EXPECT_EQ(app.rec709_flags.size(), 5u);
}

// A thumbnail size from a file is held to what a grab makes (longest side 512), with a note;
// the next grab sizes every picture from it.
TEST_F(Jobs, StoredThumbnailSizesAreHeldToWhatAGrabMakes) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t expected_width, expected_height;
    std::string note;
  };
  // The longest side is limited to 512 and the other side scaled in proportion: 10125 x 512 /
  // 18000 = 288. Sizes at or under 512, and 0 x 0, pass without a note. The 4294967295 x 1 case
  // keeps a height of 1.
  const Case cases[] = {
      {18000, 10125, 512, 288, "; thumbnail size 18000 x 10125 reduced to 512 x 288"},
      {4000, 2250, 512, 288, "; thumbnail size 4000 x 2250 reduced to 512 x 288"},
      {2250, 4000, 288, 512, "; thumbnail size 2250 x 4000 reduced to 288 x 512"},
      {4294967295u, 1, 512, 1, "; thumbnail size 4294967295 x 1 reduced to 512 x 1"},
      {513, 513, 512, 512, "; thumbnail size 513 x 513 reduced to 512 x 512"},
      {512, 288, 512, 288, ""},
      {256, 144, 256, 144, ""},
      {0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    JobSnapshot job = base_job(2);
    job.thumb_width = c.width;
    job.thumb_height = c.height;
    TimelineSlotRecord slot = slot_record(7, "Stored", 2);
    slot.thumb_width = c.width;
    slot.thumb_height = c.height;
    // Only slot 7 carries the stored size. Slot 8 keeps the default and is not counted in the
    // note.
    job.timeline_slots = std::vector<TimelineSlotRecord>{slot, slot_record(8, "Small", 1)};
    const App app = loaded(job);
    EXPECT_EQ(app.thumb_width, c.expected_width);
    EXPECT_EQ(app.thumb_height, c.expected_height);
    ASSERT_EQ(app.timeline_slots.size(), 2u);
    EXPECT_EQ(app.timeline_slots[0].thumb_width, c.expected_width);
    EXPECT_EQ(app.timeline_slots[0].thumb_height, c.expected_height);
    // When sizes are reduced, the note on the slots comes before the note on the job's own size in
    // the status.
    const std::string slots_note = c.note.empty() ? "" : "; thumbnail sizes of 1 stored timeline reduced to at most 512";
    EXPECT_EQ(app.status, "Job loaded" + slots_note + c.note);
  }
}

TEST_F(Jobs, IdtHistoryGivesTheNextBatchId) {
  // The IDT history is saved for the job at this path and read back by load_job.
  const std::string path = write_job(base_job(1));
  IdtSwitchEvent e;
  e.batch_id = 41;
  e.new_idt_value = "x";
  ASSERT_TRUE(save_idt_switch_history(path, {e}));
  App app;
  ASSERT_TRUE(load_job(app, path, {}));
  EXPECT_EQ(app.idt_history.size(), 1u);
  // The next batch id is one above the largest stored id: 41 + 1 = 42.
  EXPECT_EQ(app.next_idt_batch_id, 42u);
}

TEST_F(Jobs, TheNextBatchIdStopsAtTheLargestStoredId) {
  const std::string path = write_job(base_job(1));
  IdtSwitchEvent e;
  // At the largest int64 id the counter stays at that value instead of stepping past it.
  e.batch_id = std::numeric_limits<std::int64_t>::max();
  e.new_idt_value = "x";
  ASSERT_TRUE(save_idt_switch_history(path, {e}));
  App app;
  ASSERT_TRUE(load_job(app, path, {}));
  EXPECT_EQ(app.next_idt_batch_id, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(Jobs, NewJobEmptiesTheJobButKeepsTheTools) {
  // Fields are set to values other than their defaults, to see which ones reset_for_new_job clears
  // and which it keeps.
  App app;
  app.current_edl = edl_with_events(2);
  app.current_name = "Work";
  app.timeline_slots.push_back(TimelineSlot{});
  app.next_slot_id = 12;
  app.cluster_threshold = 33;
  app.view_mode = ViewMode::Compare;
  app.protect_grouped_shots = false;
  app.job_path = "/j";
  app.allow_group_suggestions = false;
  auto [tx, rx] = make_channel<Result<void>>();
  app.autosave_rx = std::move(rx);
  const std::uint64_t revision = app.sets_revision;
  // The job's data go: EDL, slots, job path and the autosave receiver. The threshold and view mode
  // stay, protect_grouped_shots returns to true, and sets_revision rises by one.
  reset_for_new_job(app);
  EXPECT_EQ(app.status, "New job");
  EXPECT_FALSE(app.current_edl);
  EXPECT_TRUE(app.timeline_slots.empty());
  EXPECT_EQ(app.cluster_threshold, 33u);
  EXPECT_EQ(app.view_mode, ViewMode::Compare);
  EXPECT_TRUE(app.protect_grouped_shots);
  EXPECT_FALSE(app.job_path);
  EXPECT_FALSE(app.autosave_rx);
  // With the receiver dropped, a pending autosave can no longer deliver its result.
  EXPECT_FALSE(tx.send(Result<void>{}));
  EXPECT_EQ(app.sets_revision, revision + 1);
  EXPECT_FALSE(app.group_match_suggestions);
  app.current_edl = edl_with_events(1);
  // The slot counter starts again: the next stored timeline gets id 1, though the counter was 12.
  store_current_timeline(app);
  EXPECT_EQ(app.current_slot_id, 1u);
}

TEST_F(Jobs, BuiltinWorkflowsComeFirst) {
  App app;
  // A user workflow with a single step.
  app.workflows = {WorkflowDef{"Mine", {WorkflowStep::MatchTimelineResolution}}};
  const std::vector<WorkflowDef> workflows = builtin_workflows(app);
  // One built-in workflow comes first, then the App's own workflow, unchanged.
  ASSERT_EQ(workflows.size(), 2u);
  EXPECT_EQ(workflows[0].name, "Multiple Timeline Prep");
  EXPECT_EQ(workflows[0].steps,
            (std::vector<WorkflowStep>{WorkflowStep::CreateTimelinesFromCurrentBin,
                                       WorkflowStep::MatchTimelineResolution,
                                       WorkflowStep::InheritProjectColorSettings}));
  EXPECT_EQ(workflows[1], app.workflows[0]);
}

// A file whose hash list is far longer than its EDL loads with one entry per shot, so that
// clustering works on the shots there are.
TEST_F(Jobs, AHashListLongerThanTheEdlIsCutToIt) {
  // The job has three events but 87000 stored hash pairs and set ids; pair 1 alone has another
  // fill.
  JobSnapshot job = base_job(3);
  job.hash_pairs.assign(87000, stored_pair(7));
  job.hash_pairs[1] = stored_pair(200);
  job.set_ids.assign(87000, 5);
  App app = loaded(job);
  // Both lists are cut to the 3 shots.
  EXPECT_EQ(app.hash_pairs.size(), 3u);
  EXPECT_EQ(app.set_ids.size(), 3u);
  recluster_sets(app);
  // Shots 0 and 2 carry equal pairs and share set 0, and shot 1 gets set 1. The recluster does not
  // keep the stored set id 5.
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{0, 1, 0}));
  EXPECT_EQ(app.status, "Clustered into 2 sets");
}

// Names that are not UTF-8 (a Latin-1 file stem, a name from Resolve) save as U+FFFD and
// the job loads again.
TEST_F(Jobs, ALatin1NameSavesAndLoads) {
  // Each name below holds a Latin-1 byte that is not valid UTF-8 on its own.
  App app;
  app.current_edl = edl_with_events(2);
  app.current_edl->events[0].clip_name = std::string("Sc\xE8ne 1.mov");
  app.current_name = std::string("Caf\xE9");
  TimelineSlot slot;
  slot.id = 4;
  slot.name = std::string("R\xE9" "cit");
  slot.edl = edl_with_events(1);
  slot.color_groups = {ColorGroupMembers{std::string("Gr\xFCn"), {0}, 1}};
  app.timeline_slots.push_back(slot);
  app.saved_links_by_name[std::string("\xC4rger")] = {1, std::nullopt};
  const std::string path = write_job(snapshot_job(app));

  App back;
  const Result<void> result = load_job(back, path, {});
  ASSERT_TRUE(result) << result.error().full();
  // On load, each such byte reads back as EF BF BD, the UTF-8 bytes of U+FFFD, with the rest of
  // the name unchanged. Map keys are replaced the same way.
  EXPECT_EQ(back.current_name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(back.current_edl->events[0].clip_name, "Sc\xEF\xBF\xBDne 1.mov");
  ASSERT_EQ(back.timeline_slots.size(), 1u);
  EXPECT_EQ(back.timeline_slots[0].name, "R\xEF\xBF\xBD" "cit");
  EXPECT_EQ(back.timeline_slots[0].color_groups[0].name, "Gr\xEF\xBF\xBDn");
  EXPECT_TRUE(back.saved_links_by_name.contains("\xEF\xBF\xBDrger"));
}

// Link indices name shots of the timelines of their table: entries past the Secondary's
// end are cut and Primary shots past the Primary's end dropped.
TEST_F(Jobs, LinkIndicesPastTheirTimelinesAreDropped) {
  // The current timeline (slot 1) has 3 shots and the Primary (slot 2) has 4, so Primary indices 0
  // to 3 are valid.
  JobSnapshot job = base_job(3);
  job.current_slot_id = 1;
  job.primary_slot_id = 2;
  job.primary_name = "Prim";
  job.timeline_slots = std::vector<TimelineSlotRecord>{slot_record(2, "Prim", 4)};
  std::vector<ShotLink> links(50, ShotLink{std::nullopt, {1}, false});
  // Entry 0's link and its options 4 and 2^62 point past the Primary's last shot, so only option 3
  // remains. Entry 1's link and option 9 are past the end as well, but its no-link mark stays.
  links[0] = ShotLink{1ULL << 62, {3, 4, 1ULL << 62}, false};
  links[1] = ShotLink{9, {9}, true};
  // Table (1, 77) names a slot the job does not hold, so its index 500 has no timeline to be
  // checked against.
  job.link_tables = std::vector<LinkTableEntry>{{1, 2, links}, {1, 77, {ShotLink{500, {500}, false}}}};
  // The middle manual link, 2^40, is past the Primary's end and is dropped; 3 and 2 stay.
  job.manual_links = std::vector<std::optional<std::uint64_t>>{3, 1ULL << 40, 2};
  const App app = loaded(job);
  const std::vector<ShotLink>& table = app.link_tables.at({1, 2});
  // Fifty entries are cut to the current timeline's 3 shots, and entry 2 takes its one option, 1,
  // as the link.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (ShotLink{3, {3}, false}));  // the one option left becomes the link
  EXPECT_EQ(table[1], (ShotLink{std::nullopt, {}, true}));
  EXPECT_EQ(table[2], (ShotLink{1, {1}, false}));
  // A table of a timeline the job does not hold is kept as it is.
  EXPECT_EQ(app.link_tables.at({1, 77}).front(), (ShotLink{500, {500}, false}));
  EXPECT_EQ(app.manual_links, (OptionalIndexList{3, std::nullopt, 2}));
}

// The snapshot, the slot views and the Primary copies share the pictures of the timeline
// they come from: starting an autosave copies no picture byte.
TEST_F(Jobs, PicturesAreSharedNotCopied) {
  // The current timeline is slot 1 and the Primary is slot 2; shot 0 has no pixels.
  App app;
  app.current_edl = edl_with_events(2);
  app.current_name = "Work";
  app.current_slot_id = 1;
  app.thumb_pngs = {Bytes(1000, 1), Bytes(1000, 2)};
  app.thumb_pixels = {SharedBytes{}, Bytes(3000, 3)};
  TimelineSlot slot;
  slot.id = 2;
  slot.name = "Prim";
  slot.edl = edl_with_events(1);
  slot.thumb_pngs = {Bytes(500, 4)};
  slot.thumb_pixels = {Bytes(500, 5)};
  app.timeline_slots.push_back(slot);
  app.primary_slot_id = 2;

  const JobSnapshot s = snapshot_job(app);
  // shares_buffer_with checks that the snapshot holds the App's own byte buffer, not a copy of it.
  EXPECT_TRUE((*s.thumb_pngs)[1].shares_buffer_with(app.thumb_pngs[1]));
  EXPECT_TRUE((*s.thumb_pixels)[1].shares_buffer_with(app.thumb_pixels[1]));
  EXPECT_TRUE((*s.timeline_slots)[0].thumb_pngs->front().shares_buffer_with(app.timeline_slots[0].thumb_pngs[0]));

  // ensure_slot_ids builds slot views for slot 1 (the working timeline) and slot 2, both over the
  // existing buffers.
  ensure_slot_ids(app);
  EXPECT_TRUE(app.slot_views.at(1).thumb_pngs[0].shares_buffer_with(app.thumb_pngs[0]));
  EXPECT_TRUE(app.slot_views.at(2).thumb_pixels[0].shares_buffer_with(app.timeline_slots[0].thumb_pixels[0]));
  // The Primary copies point at the Primary slot's buffers.
  refresh_primary_timeline(app);
  EXPECT_TRUE(app.primary_thumb_pngs[0].shares_buffer_with(app.timeline_slots[0].thumb_pngs[0]));

  // Loading hands the decoded pictures on without another copy.
  const App back = loaded(s);
  ASSERT_EQ(back.thumb_pngs.size(), 2u);
  // After the load, the views and the Primary copies share the loaded App's own buffers, and the
  // bytes equal the originals.
  EXPECT_TRUE(back.slot_views.at(1).thumb_pngs[1].shares_buffer_with(back.thumb_pngs[1]));
  EXPECT_EQ(back.thumb_pngs[1], app.thumb_pngs[1]);
  EXPECT_TRUE(back.primary_thumb_pixels[0].shares_buffer_with(back.timeline_slots[0].thumb_pixels[0]));
}

}  // namespace
}  // namespace corvane

// Importing an EDL file as the working timeline.
#include <gtest/gtest.h>

#include "action_fixtures.h"
#include "app/actions/exports.h"

namespace corvane {
namespace {

using test::edl_text;
using test::TempDir;

class EdlImport : public ::testing::Test {
 protected:
  // Writes an EDL with `events` events into the temp dir and returns its path. A name in a
  // subfolder, such as "again/a.edl", keeps the stem of the file of the same name at the top
  // level.
  std::string file(const std::string& name, std::size_t events) {
    return dir_.write(name, edl_text(events, name)).string();
  }

  TempDir dir_;
  App app_;
};

// The steps run in order on one App, so each row's expectations build on the rows before it. Stem
// "a" takes slot 1, and a second "a" keeps slot 1 with its new count of 4. "b" takes slot 2. The
// missing file leaves b's state as it was, and "empty" takes slot 3 with no shots.
TEST_F(EdlImport, ASequenceOfFiles) {
  struct Step {
    std::string path;
    bool ok;
    std::optional<std::string> name;
    std::uint64_t slot_id;
    std::uint64_t shots;
  };
  const std::string a = file("a.edl", 3);
  const std::string a_longer = file("again/a.edl", 4);
  const std::string b = file("b.edl", 2);
  const std::string empty = file("empty.edl", 0);
  const Step steps[] = {
      {a, true, "a", 1, 3},
      {a_longer, true, "a", 1, 4},  // same stem: the slot id stays
      {b, true, "b", 2, 2},
      {(dir_.path() / "missing.edl").string(), false, "b", 2, 2},
      {empty, true, "empty", 3, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    // A marker is set before each import so the check below can tell whether the import cleared
    // edl_path or left it alone.
    app_.edl_path = "/earlier.edl";
    const std::optional<std::string> error = import_edl_file(app_, step.path);
    // The import returns nullopt on success and error text on failure. Printing the text makes an
    // unexpected failure readable.
    EXPECT_EQ(!error, step.ok) << error.value_or("");
    // Cleared by an import; a failed one changes nothing.
    EXPECT_EQ(app_.edl_path, step.ok ? std::nullopt : std::optional<std::string>("/earlier.edl"));
    EXPECT_EQ(app_.current_name, step.name);
    EXPECT_EQ(app_.current_slot_id, step.slot_id);
    EXPECT_EQ(app_.shot_count, step.shots);
    // The status is checked only after a success. BadFiles shows that a failed import leaves the
    // status untouched.
    if (step.ok) {
      EXPECT_EQ(app_.status, "Imported EDL:\n" + step.path);
    }
    // Every per-shot list is sized to the shot count. That is zero after the empty file, and it
    // stays b's 2 after the failed step.
    for (const std::size_t size : {app_.hash_pairs.size(), app_.shot_values.size(), app_.shot_triples.size(),
                                   app_.thumb_textures.size(), app_.thumb_pngs.size(), app_.thumb_pixels.size(),
                                   app_.rec709_flags.size(), app_.source_inference_cache.size()}) {
      EXPECT_EQ(size, step.shots);
    }
  }
}

TEST_F(EdlImport, BadFiles) {
  std::string truncated = edl_text(2);
  // Cutting three characters off the end of record 002's line leaves its record-out timecode
  // incomplete, and the parser reports the partial timecode.
  truncated.resize(truncated.find('\n', truncated.find("002  ")) - 3);  // its record out cut short
  std::string binary = "\x89PNG\r\n\x1a\n";
  // The length argument is needed because of the embedded zero byte: without it the string would
  // stop there.
  binary += std::string("\xff\xfe\x00\x01", 4);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const std::string missing = (dir_.path() / "missing.edl").string();
  const Case cases[] = {
      {"missing", missing, "EDL import error: open EDL: " + missing + ": No such file or directory"},
      {"folder", dir_.path().string(), "EDL import error: Is a directory"},
      {"binary", dir_.write("picture.edl", binary).string(), "EDL import error: stream did not contain valid UTF-8"},
      {"truncated", dir_.write("cut.edl", truncated).string(), "EDL import error: parse rec_out timecode: 00:00:04"},
  };
  // A good import first gives a known state that every failure below must leave in place.
  ASSERT_FALSE(import_edl_file(app_, file("good.edl", 2)));
  // The parsed EDL is copied, so later comparisons measure against the state before any failure.
  const EdlData good = *app_.current_edl;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failing import hands its message back to the caller and leaves this marker in the status.
    app_.status = "before";
    EXPECT_EQ(import_edl_file(app_, c.path), c.error);
    EXPECT_EQ(app_.status, "before");
    EXPECT_EQ(app_.current_edl, good);
    EXPECT_EQ(app_.current_name, "good");
  }
}

TEST_F(EdlImport, TheNewTimelineStartsWithoutTheOldPictures) {
  ASSERT_FALSE(import_edl_file(app_, file("a.edl", 2)));
  app_.thumb_pngs[0] = SharedBytes(Bytes{1, 2, 3});
  app_.thumb_pixels[1] = SharedBytes(Bytes{4});
  app_.hash_pairs[0] = HashPair{{1}, {2}};
  app_.set_ids = {0, 1};
  app_.shot_values = {5, 6};
  app_.prepared_hash_pairs = {HashPair{{1}, {2}}};
  app_.source_inference_error = "cached";
  app_.manual_links = {3, std::nullopt};
  // Same stem, same id: still every picture, hash and detection starts over.
  ASSERT_FALSE(import_edl_file(app_, file("x/a.edl", 2)));
  // The picture, hash and value lists come back as default entries at the new count of 2. They are
  // not emptied.
  EXPECT_EQ(app_.thumb_pngs, OptionalBytesList(2));
  EXPECT_EQ(app_.thumb_pixels, OptionalBytesList(2));
  EXPECT_EQ(app_.hash_pairs, HashPairList(2));
  EXPECT_TRUE(app_.set_ids.empty());
  EXPECT_EQ(app_.shot_values, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_TRUE(app_.prepared_hash_pairs.empty());
  EXPECT_FALSE(app_.source_inference_error);
  EXPECT_EQ(app_.manual_links, (OptionalIndexList{3, std::nullopt}));  // links stay
}

TEST_F(EdlImport, APrimaryImportedAgainDropsTheHashesOfItsOldCut) {
  ASSERT_FALSE(import_edl_file(app_, file("prim.edl", 2)));
  app_.hash_pairs = {HashPair{{1}, {1}}, HashPair{{2}, {2}}};
  app_.set_ids = {0, 1};
  // The working timeline is made the Primary by both slot id and name before it is imported again.
  app_.primary_slot_id = app_.current_slot_id;
  app_.primary_name = "prim";
  app_.primary_hash_pairs = app_.hash_pairs;
  app_.primary_set_ids = app_.set_ids;
  // The same stem and count, another cut: nothing of the first cut stands for the Primary.
  ASSERT_FALSE(import_edl_file(app_, file("x/prim.edl", 2)));
  // The same stem keeps the slot id, so the Primary stays this slot, but its hashes reset to two
  // empty entries.
  EXPECT_EQ(app_.primary_slot_id, app_.current_slot_id);
  EXPECT_EQ(app_.primary_hash_pairs, HashPairList(2));
  EXPECT_TRUE(app_.primary_set_ids.empty());
}

TEST_F(EdlImport, AReplacedPrimaryIsKeptAsASlot) {
  ASSERT_FALSE(import_edl_file(app_, file("prim.edl", 3)));
  app_.primary_slot_id = app_.current_slot_id;
  app_.primary_name = "prim";
  app_.hash_pairs[1] = HashPair{{9}, {9}};
  app_.set_ids = {0, 0, 1};
  ASSERT_FALSE(import_edl_file(app_, file("prim.edl", 3)));  // the same timeline again: no copy
  EXPECT_TRUE(app_.timeline_slots.empty());
  // The same-timeline import just before cleared the hashes. The marked hash is set again so the
  // slot copied by the next import can be recognised.
  app_.hash_pairs[1] = HashPair{{9}, {9}};
  // A new stem takes a new id, so the Primary it replaces as the working timeline is stored in
  // timeline_slots.
  ASSERT_FALSE(import_edl_file(app_, file("second.edl", 2)));
  ASSERT_EQ(app_.timeline_slots.size(), 1u);
  EXPECT_EQ(app_.timeline_slots[0].name, "prim");
  EXPECT_EQ(app_.timeline_slots[0].id, 1u);
  EXPECT_EQ(app_.timeline_slots[0].hash_pairs[1], (HashPair{{9}, {9}}));
  EXPECT_EQ(app_.current_slot_id, 2u);
  EXPECT_EQ(app_.primary_slot_id, 1u);
  ASSERT_TRUE(app_.primary_edl);
  // primary_edl still holds the replaced Primary's three events after it has left the working
  // timeline.
  EXPECT_EQ(app_.primary_edl->events.size(), 3u);
  EXPECT_EQ(app_.slot_views.count(1), 1u);
  EXPECT_EQ(app_.slot_views.count(2), 1u);
}

}  // namespace
}  // namespace corvane

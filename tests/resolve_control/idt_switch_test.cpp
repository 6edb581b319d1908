// IDT swaps of selected shots and the replay of recorded batches, against the stand-in Resolve.
#include "resolve_control/idt_switch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit_timeline.h"
#include "resolve_control/clip_props.h"
#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::make_edit_current;


// The clip each item of Edit plays; a variant made by a swap shows as "new".
std::string played(FakeResolve& fake) {
  return fake.eval(
      "[i.clip.uid if i.clip.uid.startswith('mp-a') else 'new' for i in fake.timeline('Edit').items_in_order()]");
}

std::string played_uids(FakeResolve& fake) {
  return fake.eval("[i.clip.uid for i in fake.timeline('Edit').items_in_order()]");
}

IdtSwapRequest request_for(std::vector<std::uint64_t> shots, std::string idt = "",
                           std::vector<RecordSpan> spans = test::kEditEvents) {
  return IdtSwapRequest{std::move(shots), std::move(spans), 24, 1, std::move(idt)};
}

std::string counts(const IdtSwapResult& result) {
  std::string text = "applied " + std::to_string(result.applied) + ", already " + std::to_string(result.already_set) +
                     ", no item " + std::to_string(result.no_timeline_item) + ", no clip " +
                     std::to_string(result.no_media_pool_item);
  for (const std::string& message : result.messages) text += " | " + message;
  return text;
}

std::string outcome(const Result<IdtSwapResult>& result) {
  return result ? counts(*result) : result.error().full();
}

std::string outcome(const Result<IdtSwitchApplyResult>& result) {
  if (!result) return result.error().full();
  std::string text = "applied " + std::to_string(result->applied) + ", item " + std::to_string(result->item_problems) +
                     ", target " + std::to_string(result->target_problems);
  for (const std::string& message : result->messages) text += " | " + message;
  return text;
}

// The rec709 entry point writes its own value whatever IDT the request carries, so "ignored" never
// reaches a record. Records follow the order of the shots in the request, and each keeps the exact
// key and value the clip had, which lets an undo put them back.
TEST(IdtSwap, InverseRec709RecordsEachSwapAndIsIdempotent) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  auto first = apply_rec709_idt(request_for({2, 0}, "ignored"));
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(counts(*first), "applied 2, already 0, no item 0, no clip 0");
  ASSERT_EQ(first->records.size(), 2u);

  // Shot 2 is the first shot requested, so its record comes first; its event_index is the shot
  // number itself, and its item is ti-3, the third item of Edit.
  const IdtSwitchRecord& a002 = first->records[0];
  EXPECT_EQ(a002.new_idt_value, "Inverse Rec.709 BT.1886");
  EXPECT_EQ(a002.timeline_name, "Edit");
  EXPECT_EQ(a002.timeline_unique_id, "tl-edit");
  EXPECT_EQ(a002.timeline_item_unique_id, "ti-3");
  EXPECT_EQ(a002.previous_media_pool_unique_id, "mp-a002");
  EXPECT_EQ(a002.previous_idt_key, "IDT");
  EXPECT_EQ(a002.previous_idt_value, "ARRI LogC3");
  EXPECT_EQ(a002.event_index, 2u);
  const IdtSwitchRecord& a001 = first->records[1];
  EXPECT_EQ(a001.timeline_item_unique_id, "ti-1");
  EXPECT_EQ(a001.previous_media_pool_unique_id, "mp-a001");
  // A001 held its IDT under "Input Color Space", not "IDT", so the previous key is read clip by
  // clip rather than assumed.
  EXPECT_EQ(a001.previous_idt_key, "Input Color Space");
  EXPECT_EQ(a001.previous_idt_value, "Rec.709");
  EXPECT_EQ(a001.event_index, 0u);

  ASSERT_TRUE(a001.new_media_pool_unique_id && a002.new_media_pool_unique_id);
  // Only the items of the requested shots move to their variants; ti-2 also plays mp-a001 but was
  // not selected, so it stays on the original clip.
  EXPECT_EQ(played_uids(fake),
            "['" + *a001.new_media_pool_unique_id + "', 'mp-a001', '" + *a002.new_media_pool_unique_id + "']");
  // The variant in the project, found by the uid in the record, carries the new value under the
  // 'IDT' key, whatever key the original used.
  EXPECT_EQ(fake.eval("next(c for c in fake.project().all_clips() if c.uid == " +
                      test::py_quote(*a001.new_media_pool_unique_id) + ").properties['IDT']"),
            "Inverse Rec.709 BT.1886");

  // The same shots now play variants that already carry the value, so both count as already set
  // and no record is made; undoing this second batch therefore changes nothing.
  auto second = apply_rec709_idt(request_for({2, 0}));
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_EQ(counts(*second), "applied 0, already 2, no item 0, no clip 0");
  EXPECT_TRUE(second->records.empty());
}

// Shots 0 and 1 both play mp-a001, so one duplicate serves both and their records name the same
// new uid.
TEST(IdtSwap, ShotsOfOneClipShareOneVariant) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  auto result = apply_explicit_idt(request_for({0, 1}, "Sony SLog3"));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(counts(*result), "applied 2, already 0, no item 0, no clip 0");
  ASSERT_EQ(result->records.size(), 2u);
  EXPECT_EQ(result->records[0].new_media_pool_unique_id, result->records[1].new_media_pool_unique_id);
  EXPECT_EQ(result->records[1].new_idt_value, "Sony SLog3");
  // One take is still added per timeline item: two items, two AddTake calls, even though only one
  // variant was made.
  EXPECT_EQ(fake.count("AddTake"), 2);
}

// "  arri logc3 " equals the clip's "ARRI LogC3" once blanks are trimmed and case is ignored, so
// the shot counts as already set and no take is added.
TEST(IdtSwap, AlreadySetIgnoresCaseAndBlanks) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  auto result = apply_explicit_idt(request_for({2}, "  arri logc3 "));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(counts(*result), "applied 0, already 1, no item 0, no clip 0");
  EXPECT_EQ(fake.count("AddTake"), 0);
}

// A read-back matches when, after trimming and ignoring case, it is the wanted name or the wanted
// name plus a space and a single non-empty parenthesised qualifier. A missing space, empty or
// doubled parentheses, an unclosed bracket, a qualifier on the wanted side only, or two empty
// strings all fail.
TEST(IdtReadBack, TheValueOrTheValueWithOneParenthesisedQualifier) {
  const struct {
    const char* read_back;
    const char* wanted;
    bool matches;
  } cases[] = {
      {"Rec.709 (Scene)", "Rec.709", true},          {" rec.709  (scene) ", "Rec.709", true},
      {"Rec.709", " rec.709 ", true},                {"Rec.709 (Scene)", "Rec.709 (Scene)", true},
      {"Rec.709(Scene)", "Rec.709", false},          {"Rec.709 Gamma 2.4", "Rec.709", false},
      {"Rec.709 ()", "Rec.709", false},              {"Rec.709 (a) (b)", "Rec.709", false},
      {"Rec.709 (Scene", "Rec.709", false},          {"Rec.709", "Rec.709 (Scene)", false},
      {"Rec.2020 (Scene)", "Rec.709", false},        {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idt_read_back_matches(c.read_back, c.wanted), c.matches) << c.read_back << " / " << c.wanted;
  }
}

// Resolve keeps "Rec.709" as "Rec.709 (Scene)": the swap is confirmed, and the variant then
// counts as carrying the IDT. A read-back that is another name still refuses the swap.
TEST(IdtSwap, ARec709ReadBackWithItsQualifierConfirmsTheSwap) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  auto first = apply_explicit_idt(request_for({2}, "Rec.709"));
  EXPECT_EQ(outcome(first), "applied 1, already 0, no item 0, no clip 0");
  // Only the third item, shot 2, plays a new variant; the two A001 items are untouched.
  EXPECT_EQ(played(fake), "['mp-a001', 'mp-a001', 'new']");
  // The variant reads back "Rec.709 (Scene)", which the qualifier rule accepts, so a second
  // request finds the IDT already set.
  EXPECT_EQ(outcome(apply_explicit_idt(request_for({2}, "Rec.709"))), "applied 0, already 1, no item 0, no clip 0");

  // Reloading the colour scene starts the second half from clips that no earlier swap has touched.
  fake.load("colour");
  make_edit_current(fake);
  // Resolve now reports another name for Sony SLog3, so the value set on the duplicate cannot be
  // confirmed.
  fake.exec("fake.world.idt_read_back['Sony SLog3'] = 'Sony SLog3 SGamut3'");
  const int clips = fake.clip_count();
  // A refused verify is not an error of the call: every counter stays at zero and the message
  // names the shot 1-based, so shot 2 appears as "Shot #3".
  EXPECT_EQ(outcome(apply_explicit_idt(request_for({2}, "Sony SLog3"))),
            "applied 0, already 0, no item 0, no clip 0 | Failed duplicate/apply/swap pipeline for 1 clip(s): "
            "Shot #3 'A002': IDT set/verify failed on duplicated media pool item for 'Sony SLog3'");
  // An unchanged clip count shows the unconfirmed duplicate was removed again.
  EXPECT_EQ(fake.clip_count(), clips);
}

TEST(IdtSwap, ShotPositions) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> shots;
    std::vector<RecordSpan> spans;
    const char* expected;
    const char* played_after;
  };
  // Three items: a shot is the item matched to its event, whatever the counts; a shot whose
  // event has no item of its own is never given the item at its position.
  const Case cases[] = {
      {"as many events as items, none in place: nothing is written", {0}, {{0, 10}, {500, 510}, {900, 910}},
       "applied 0, already 0, no item 1, no clip 0", "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"as many events as items: the matched item", {2}, test::kEditEvents,
       "applied 1, already 0, no item 0, no clip 0", "['mp-a001', 'mp-a001', 'new']"},
      {"more events: the matched item", {3}, {{86400, 86448}, {86448, 86472}, {99999, 99999}, {86472, 86496}},
       "applied 1, already 0, no item 0, no clip 0", "['mp-a001', 'mp-a001', 'new']"},
      {"unmatched event below the item count: not its position's item", {2},
       {{86400, 86448}, {86448, 86472}, {90000, 90024}, {86472, 86496}}, "applied 0, already 0, no item 1, no clip 0",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"unmatched event beyond the items", {3, 5}, {{86400, 86448}, {5, 6}, {7, 8}, {9, 10}},
       "applied 0, already 0, no item 2, no clip 0", "['mp-a001', 'mp-a001', 'mp-a002']"},
  };
  // Example: in "more events", shot 3 is span {86472, 86496}, which matches the third item, while
  // the unmatched span at index 2 is skipped. In the last case there are only four spans, so shot
  // 5 has no event and is counted as no item along with shot 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    make_edit_current(fake);
    EXPECT_EQ(outcome(apply_rec709_idt(request_for(c.shots, "", c.spans))), c.expected);
    EXPECT_EQ(played(fake), c.played_after);
  }
}

// Per-shot problems are tallied and the other shots still run. When all takes are refused the
// message counts both clips but quotes only the first failure, Shot #1. The pipeline-failure
// message comes before the no-clip message.
TEST(IdtSwap, ShotProblemsAreCountedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char* setup;
    const char* expected;
  };
  const Case cases[] = {
      {"item without clip", "fake.fault('GetMediaPoolItem', target='ti-1', value=None)",
       "applied 1, already 0, no item 0, no clip 1 | No clip IDT property detected for 1 clip(s)"},
      {"raising clip lookup", "fake.fault('GetMediaPoolItem', target='ti-1', raises='x')",
       "applied 1, already 0, no item 0, no clip 1 | No clip IDT property detected for 1 clip(s)"},
      {"refused takes", "fake.fault('AddTake', value=False)",
       "applied 0, already 0, no item 0, no clip 0 | Failed duplicate/apply/swap pipeline for 2 clip(s): "
       "Shot #1 'A001': AddTake returned false"},
      {"both",
       "fake.fault('GetMediaPoolItem', target='ti-1', value=None)\nfake.fault('AddTake', value=False)",
       "applied 0, already 0, no item 0, no clip 1 | Failed duplicate/apply/swap pipeline for 1 clip(s): "
       "Shot #3 'A002': AddTake returned false | No clip IDT property detected for 1 clip(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    make_edit_current(fake);
    fake.exec(c.setup);
    // Shots 0 and 2 play different clips, A001 and A002, so a fault aimed at ti-1 hits only shot
    // 0.
    EXPECT_EQ(outcome(apply_rec709_idt(request_for({0, 2}))), c.expected);
  }
}

// A swap refused at AddTake leaves both calls successful; each entry point writes its own prefixed
// line to standard error, and the explicit call returns no records.
TEST(IdtSwap, FailedSwapsAreTracedOnStandardError) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  fake.exec("fake.fault('AddTake', value=False)");
  testing::internal::CaptureStderr();
  auto explicit_result = apply_explicit_idt(request_for({0}, "Sony SLog3"));
  auto rec709_result = apply_rec709_idt(request_for({2}));
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(explicit_result && rec709_result);
  EXPECT_NE(trace.find("[idt] Explicit IDT swap failed (Sony SLog3): "), std::string::npos) << trace;
  EXPECT_NE(trace.find("[idt] Inverse Rec.709 BT.1886 IDT swap failed: "), std::string::npos) << trace;
  EXPECT_TRUE(explicit_result->records.empty());
}

// Each failure here ends the whole call before any take is added. With no video tracks the error
// is "No video items found" even for an empty selection, so the item listing is checked before the
// selection.
TEST(IdtSwap, FailuresOfTheWholeCall) {
  struct Case {
    const char* name;
    const char* setup;
    std::vector<std::uint64_t> shots;
    const char* expected;
  };
  const Case cases[] = {
      {"no media pool", "fake.fault('GetMediaPool', raises='gone')", {0}, "GetMediaPool failed: FakeResolveError: gone"},
      {"items that cannot be listed", "fake.fault('GetStart', raises='x')", {0}, "FakeResolveError: x"},
      {"no video items, whatever the selection", "fake.fault('GetTrackCount', value=0)", {}, "No video items found"},
      {"empty selection", "", {}, "No selected clips"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    make_edit_current(fake);
    fake.exec(c.setup);
    EXPECT_EQ(outcome(apply_explicit_idt(request_for(c.shots, "Sony SLog3"))), c.expected);
    EXPECT_EQ(fake.count("AddTake"), 0);
  }
}

// Calls are cleared so that the counts below measure only the batch replay.
TEST(IdtSwitchBatch, UndoAndRedoFollowTheRecords) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  auto swapped = apply_rec709_idt(request_for({0, 2}));
  ASSERT_TRUE(swapped) << swapped.error().full();
  const std::string after = played_uids(fake);
  fake.clear_calls();

  // Undo (false) only moves each recorded item back to its previous clip by take; it neither reads
  // nor writes a clip property.
  auto undone = apply_idt_switch_batch(swapped->records, false);
  EXPECT_EQ(outcome(undone), "applied 2, item 0, target 0");
  EXPECT_EQ(played(fake), "['mp-a001', 'mp-a001', 'mp-a002']");
  EXPECT_EQ(fake.count("GetClipProperty"), 0);
  EXPECT_EQ(fake.count("SetClipProperty"), 0);

  // Redo (true) puts back exactly the uids the swap produced, so it reuses the recorded variants
  // instead of duplicating again.
  EXPECT_EQ(outcome(apply_idt_switch_batch(swapped->records, true)), "applied 2, item 0, target 0");
  EXPECT_EQ(played_uids(fake), after);
}

// A take swap that gives the item a new object and id (as some Resolve builds do): the
// records name the items the timeline then has, and undo and redo still find them.
TEST(IdtSwitchBatch, ReplacedItemsKeepUndoAndRedoWorking) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  // With this setting each finalised take swap gives the item a new object and id.
  fake.exec("fake.world.replace_on_finalize = True");
  auto swapped = apply_explicit_idt(request_for({0, 2}, "Sony SLog3"));
  ASSERT_TRUE(swapped) << swapped.error().full();
  EXPECT_EQ(counts(*swapped), "applied 2, already 0, no item 0, no clip 0");
  ASSERT_EQ(swapped->records.size(), 2u);
  const std::string items_now = fake.eval("[i.uid for i in fake.timeline('Edit').items_in_order()]");
  EXPECT_EQ(items_now, "['ti-0001', 'ti-2', 'ti-0002']");
  // Records name the replacement ids ti-0001 and ti-0002, not the ti-1 and ti-3 the swap started
  // from.
  EXPECT_EQ(swapped->records[0].timeline_item_unique_id, "ti-0001");
  EXPECT_EQ(swapped->records[1].timeline_item_unique_id, "ti-0002");
  const std::string after = played_uids(fake);

  // Two full rounds show that repeated undo and redo keep finding the items the records name.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(outcome(apply_idt_switch_batch(swapped->records, false)), "applied 2, item 0, target 0");
    EXPECT_EQ(played(fake), "['mp-a001', 'mp-a001', 'mp-a002']");
    EXPECT_EQ(outcome(apply_idt_switch_batch(swapped->records, true)), "applied 2, item 0, target 0");
    EXPECT_EQ(played_uids(fake), after);
  }
  // Every swap gave new items; the old proxies are gone from the timeline.
  EXPECT_EQ(fake.eval("len([i for i in fake.timeline('Edit').items_in_order() if i.uid in ('ti-1', 'ti-3')])"), "0");
}

// An IDT that Resolve refuses on a fresh duplicate: the duplicate goes again, the refusal is
// remembered for the batch, and the media pool ends as it began.
TEST(IdtSwap, ARefusedIdtLeavesNoDuplicateBehind) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  const int before = fake.clip_count();
  testing::internal::CaptureStderr();
  // Shots 0 and 1 both play A001, so one refusal covers both.
  auto result = apply_explicit_idt(request_for({0, 1}, "Made Up IDT"));
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  // Both clips are counted as failed, but the message quotes only the first, Shot #1.
  EXPECT_EQ(counts(*result), "applied 0, already 0, no item 0, no clip 0 | Failed duplicate/apply/swap pipeline for 2 clip(s): "
                             "Shot #1 'A001': IDT set/verify failed on duplicated media pool item for 'Made Up IDT'");
  EXPECT_EQ(fake.clip_count(), before);
  // ti-1 and ti-2 play one clip: one import, one delete, and the second shot is not retried.
  EXPECT_EQ(fake.count("AddItemListToMediaPool"), 1);
  EXPECT_EQ(fake.count("DeleteClips"), 1);
  // The batch remembers a refusal under a key built from the clip's file path and the lower-cased
  // IDT, joined by '|'.
  EXPECT_NE(trace.find("[idt] IDT refused earlier in this batch, not duplicated again: "
                       "key='/media/a001.mov|made up idt'"),
            std::string::npos)
      << trace;
  EXPECT_EQ(played(fake), "['mp-a001', 'mp-a001', 'mp-a002']");

  // A later batch tries again.
  ASSERT_TRUE(apply_explicit_idt(request_for({0}, "Made Up IDT")));
  EXPECT_EQ(fake.count("AddItemListToMediaPool"), 2);
}

// When DeleteClips answers False the duplicate stays, the clip count rises by one, and the trace
// line says so.
TEST(IdtSwap, AFailedDeleteSaysTheDuplicateWasLeft) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  fake.fault_value("DeleteClips", "False");
  const int before = fake.clip_count();
  testing::internal::CaptureStderr();
  auto result = apply_explicit_idt(request_for({0}, "Made Up IDT"));
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(result->applied, 0u);
  EXPECT_NE(trace.find("[idt] Explicit IDT swap failed (Made Up IDT): IDT set/verify failed on duplicated media pool "
                       "item for 'Made Up IDT' (duplicate left in media pool)\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(fake.clip_count(), before + 1);
}

TEST(IdtSwitchBatch, RecordProblems) {
  // Builds a record for undo tests; the fixed new uid "mp-b001" is not used on undo, which only
  // looks at the previous uid.
  auto record = [](std::optional<std::string> timeline, std::optional<std::string> item,
                   std::optional<std::string> previous, std::uint64_t event) {
    IdtSwitchRecord r;
    r.new_idt_value = "X";
    r.timeline_unique_id = std::move(timeline);
    r.timeline_item_unique_id = std::move(item);
    r.previous_media_pool_unique_id = std::move(previous);
    r.new_media_pool_unique_id = "mp-b001";
    r.event_index = event;
    return r;
  };
  struct Case {
    const char* name;
    const char* setup;
    IdtSwitchRecord record;
    const char* expected;
    const char* played_after;
  };
  // In the first case the ids " TL-Edit " and " MP-A002 " pass after trimming and ignoring case,
  // so ti-1 moves to mp-a002. A previous uid of blanks only is reported as not found, quoted as
  // given, rather than as missing.
  const Case cases[] = {
      {"ids differing in case and blanks pass", "", record(" TL-Edit ", "ti-1", " MP-A002 ", 4),
       "applied 1, item 0, target 0", "['mp-a002', 'mp-a001', 'mp-a002']"},
      {"no timeline id skips the check", "", record(std::nullopt, "ti-2", "mp-a002", 1),
       "applied 1, item 0, target 0", "['mp-a001', 'mp-a002', 'mp-a002']"},
      {"unreadable current id skips the check", "fake.fault('GetUniqueId', kind='Timeline', raises='x')",
       record("tl-other", "ti-1", "mp-a002", 0), "applied 1, item 0, target 0", "['mp-a002', 'mp-a001', 'mp-a002']"},
      {"other timeline", "", record("tl-other", "ti-1", "mp-a002", 7),
       "applied 0, item 1, target 0 | Timeline mismatch for event 7 (expected timeline uid tl-other, current tl-edit)",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"no item id", "", record(std::nullopt, std::nullopt, "mp-a002", 3),
       "applied 0, item 1, target 0 | Missing timeline item uid for event 3", "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"item not on the timeline", "", record(std::nullopt, "ti-9", "mp-a002", 3),
       "applied 0, item 1, target 0 | Timeline item uid 'ti-9' not found for event 3",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"undo without previous clip", "", record(std::nullopt, "ti-1", std::nullopt, 2),
       "applied 0, item 0, target 1 | Missing target media pool uid for event 2", "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"previous clip not in the pool", "", record(std::nullopt, "ti-1", "mp-gone", 2),
       "applied 0, item 0, target 1 | Target media pool uid 'mp-gone' not found for event 2",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"blank previous clip", "", record(std::nullopt, "ti-1", "  ", 2),
       "applied 0, item 0, target 1 | Target media pool uid '  ' not found for event 2",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
      {"refused take counts nowhere", "fake.fault('AddTake', value=False)", record(std::nullopt, "ti-1", "mp-a002", 2),
       "applied 0, item 0, target 0 | Switch failed for timeline item uid 'ti-1' event 2: ",
       "['mp-a001', 'mp-a001', 'mp-a002']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    make_edit_current(fake);
    fake.exec(c.setup);
    // Each case replays a batch of one record in the undo direction.
    std::string got = outcome(apply_idt_switch_batch({c.record}, false));
    // The take swap's own error text follows the fixed prefix.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected);
    EXPECT_EQ(played(fake), c.played_after);
  }
}

// Even an empty batch fetches the media pool once and walks its folders from the root.
TEST(IdtSwitchBatch, EmptyBatchStillIndexesThePool) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  EXPECT_EQ(outcome(apply_idt_switch_batch({}, true)), "applied 0, item 0, target 0");
  EXPECT_EQ(fake.count("GetMediaPool"), 1);
  EXPECT_GT(fake.count("GetRootFolder"), 0);
}

// Without a media pool the batch call fails at once, even with no records to replay.
TEST(IdtSwitchBatch, NoMediaPoolFailsTheCall) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  fake.fault_raise("GetMediaPool", "", "gone");
  EXPECT_EQ(outcome(apply_idt_switch_batch({}, true)), "GetMediaPool failed: FakeResolveError: gone");
}

}  // namespace
}  // namespace corvane

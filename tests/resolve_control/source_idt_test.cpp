// Automatic source IDT assignment and the read-only source analysis, against the stand-in
// Resolve with small QuickTime files written by the test.
#include "resolve_control/source_idt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera_scenario.h"
#include "fake_resolve.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::atom;
using test::media_with_ingredients;
using test::FakeResolve;

using Clip = test::CameraClip;

// Builds a fake Resolve scenario from a colour science name, clips given as (name, file path,
// existing IDT value), and `played`, which lists for each timeline item the index of the clip it
// plays; {0, 0, 1, 2} gives four items, the first two playing clip 0.
std::string scenario(const std::string& science, const std::vector<Clip>& clips, const std::vector<int>& played) {
  return test::camera_scenario(science, clips, played);
}

// Builds a swap request for the given zero-based shot indices, where `events` is the total number
// of EDL events the timeline is expected to hold.
IdtSwapRequest request_for(std::vector<std::uint64_t> shots, std::size_t events) {
  return test::camera_request(std::move(shots), events);
}

// Flattens every counter of a result and then each message, in order, into one string, so a single
// comparison checks all tallies and the exact message sequence together.
std::string counts(const SourceIdtResult& r) {
  std::string text = "applied " + std::to_string(r.applied) + ", already " + std::to_string(r.already_set) +
                     ", no match " + std::to_string(r.no_match) + ", uncertain " + std::to_string(r.uncertain) +
                     ", no item " + std::to_string(r.no_timeline_item) + ", no clip " +
                     std::to_string(r.no_media_pool_item) + ", no path " + std::to_string(r.missing_file_path);
  for (const std::string& message : r.messages) text += " | " + message;
  return text;
}

// One line per analysis row, with absent optional fields shown as "-", confidence fixed to two
// decimals, and " ambiguous" appended only when the row is flagged.
std::string row_text(const ShotSourceDetection& row) {
  const auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  // Sixteen bytes comfortably holds a two-decimal rendering of any confidence between 0 and 1,
  // such as "0.54".
  char confidence[16];
  std::snprintf(confidence, sizeof confidence, "%.2f", static_cast<double>(row.confidence));
  return std::to_string(row.shot_index) + " " + row.clip_name + " path=" + opt(row.file_path) +
         " camera=" + opt(row.camera) + " transform=" + opt(row.transform) + " status=" + opt(row.status) +
         " conf=" + confidence + (row.ambiguous ? " ambiguous" : "");
}

// Each test gets a fresh temporary directory for the media files it writes.
class SourceIdt : public ::testing::Test {
 protected:
  test::TempDir dir;
};

// Four shots: two play the FX6 clip, one a WAV file, and one a clip without a path, so one run
// exercises scan sharing, audio skipping and the clip-name fallback.
TEST_F(SourceIdt, InfersFromNamesAndSwapsSharingOneScanAndOneVariant) {
  // A bare "ftyp" atom is enough for the file to be scanned as QuickTime media.
  const std::string fx6 = dir.write("FX6_0001.mov", atom("ftyp", "qt  ")).string();
  const std::string wav = dir.write("sound.WAV", "RIFF").string();
  FakeResolve fake(scenario("acescct", {{"FX6_0001", fx6, ""}, {"Sound", wav, ""}, {"A002_FX9", "", ""}},
                            {0, 0, 1, 2}));
  // Stderr is captured so the test can check the "[idt]" log lines as well as the returned result.
  testing::internal::CaptureStderr();
  auto result = run_source_idt_assignment(request_for({0, 1, 2, 3}, 4), {});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  // The tallies add up to the four shots: the two FX6 shots are applied, the audio shot has no
  // starter-map match, and the pathless clip is counted under "no path".
  EXPECT_EQ(counts(*result),
            "applied 2, already 0, no match 1, uncertain 0, no item 0, no clip 0, no path 1"
            " | Failed duplicate/apply/swap pipeline for 1 clip(s): Shot #4 'A002_FX9': Clip file path not found"
            " | GoPro DCTL search is enabled for ACES but no matching DCTL candidates were found"
            " | Skipped obvious audio media for 'Sound': " + wav +
            " | Missing file path on 1 clip(s); clip-name fallback used"
            " | Skipped obvious audio media files for 1 clip(s) | No starter-map source match for 1 clip(s)");
  // Only the two applied FX6 shots produce swap records.
  ASSERT_EQ(result->records.size(), 2u);
  EXPECT_EQ(result->records[0].new_idt_value, "Sony SLog3 SGamut3Cine");
  EXPECT_EQ(result->records[0].timeline_name, "T");
  EXPECT_EQ(result->records[0].timeline_item_unique_id, "ti-0");
  EXPECT_EQ(result->records[0].previous_media_pool_unique_id, "mp-0");
  // The clip's IDT property was blank: no previous value is stored.
  EXPECT_EQ(result->records[0].previous_idt_key, "IDT");
  EXPECT_EQ(result->records[0].previous_idt_value, std::nullopt);
  EXPECT_EQ(result->records[1].event_index, 1u);
  // Both shots of the one clip play the same variant.
  EXPECT_EQ(result->records[0].new_media_pool_unique_id, result->records[1].new_media_pool_unique_id);
  // A clip without a file path is inferred from its name, but the stand-in cannot make a
  // variant of it, so its one candidate fails.
  EXPECT_NE(log.find("[idt] Auto-source IDT swap failed for 'A002_FX9' (tried 1 candidate(s)): "), std::string::npos)
      << log;

  // Counts every occurrence of the scan line for the FX6 file, to prove that both of its shots
  // were served by a single scan.
  std::size_t scanned = 0;
  const std::string scanned_fx6 = "[idt] [media-source] scanned '" + fx6 + "' -> ";
  // Each search resumes one character past the previous hit, so every occurrence is counted and
  // none is counted twice.
  for (std::size_t at = log.find(scanned_fx6); at != std::string::npos; at = log.find(scanned_fx6, at + 1)) {
    ++scanned;
  }
  EXPECT_EQ(scanned, 1u) << log;
  EXPECT_NE(log.find("[idt] [media-source] shot #003 'Sound' skipped obvious audio file '" + wav + "'\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[idt] [media-source] 'A002_FX9' has no file path; using clip-name fallback inference\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[idt] [media-source] shot #001 'FX6_0001' inferred 'Sony SLog3 SGamut3Cine' (confidence "),
            std::string::npos)
      << log;

  // A second run finds the swapped clip already carrying its transform.
  auto again = run_source_idt_assignment(request_for({0, 1}, 4), {});
  // The second run selects only the two FX6 shots, which now play the swapped clip.
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->already_set, 2u);
  EXPECT_EQ(again->applied, 0u);
}

TEST_F(SourceIdt, ShotsOfOneFileShareOneScanWarningAndOneInferencePerIdentity) {
  // A single file whose two ingredients name different cameras, so its identities disagree.
  const std::string mixed = dir.write("mixed.mov", media_with_ingredients({{"a", "/cards/CANON_C70_CLOG3.mov"},
                                                                           {"b", "/cards/DJI_MAVIC_DLOG.mov"}}))
                                .string();
  // The first clip's path does not exist and three items play it; the last item plays the mixed
  // file.
  FakeResolve fake(scenario("acescct", {{"GONE_FX6", "/media/GONE_FX6.mov", ""}, {"Mixed", mixed, ""}}, {0, 0, 0, 1}));
  std::vector<std::string> inferred;
  // Wraps the real inferer and records each name it is called with, using "-" when no name is
  // given, so the test can count how many inferences run.
  const SourceInferer counting = [&](const std::optional<std::string>& name, const std::optional<std::string>& path,
                                     const std::optional<MediaScan>& scan, ColorWorkflow workflow) {
    inferred.push_back(name.value_or("-"));
    return infer_media_source(name, path, scan, workflow);
  };
  testing::internal::CaptureStderr();
  // Calls the inner entry point inside a session without refreshing the timeline, which makes it
  // possible to inject the counting inferer.
  auto result = with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return infer_and_apply_source_idt(session, request_for({0, 1, 2, 3}, 4), {}, counting);
  });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  // The missing file is read and reported once; its one clip-path identity is inferred once
  // from the clip name; the two ingredient identities of the other file once each.
  EXPECT_EQ(inferred, (std::vector<std::string>{"GONE_FX6", "-", "-"}));
  EXPECT_EQ(std::count(result->messages.begin(), result->messages.end(),
                       "Source metadata warning for '/media/GONE_FX6.mov': Source path not found while scanning "
                       "metadata: /media/GONE_FX6.mov"),
            1);
  // The three shots of the missing file are applied from their clip-name inference.
  EXPECT_EQ(result->applied, 3u);
  // The two identities disagree: no swap, counted as uncertain.
  EXPECT_EQ(result->uncertain, 1u);
  // The mixed file's shot is logged as ambiguous rather than swapped.
  EXPECT_NE(log.find("[idt] [media-source] shot #004 'Mixed' ambiguous inference (top: "), std::string::npos) << log;
  // The first and last positions match only if the line appears at most once, so the missing path
  // is never scanned twice.
  EXPECT_EQ(log.find("scanned '/media/GONE_FX6.mov'"), log.rfind("scanned '/media/GONE_FX6.mov'"));
}

// In a DaVinci colour-managed project the input colour space is used; an existing value that
// differs only in case and surrounding spaces counts as already set.
TEST_F(SourceIdt, RcmProjectUsesTheManagedInputSpaceAndCaseBlindAlreadySet) {
  FakeResolve fake(scenario("davinciYRGBColorManagedv2",
                            {{"GOPRO_GX010001", "/media/GX010001.MP4", ""},
                             {"GOPRO_GX010002", "/media/GX010002.MP4", " rec.709 GAMMA 2.4 "}}, {0, 1}));
  // Neither clip carries a DCTL-related setting, so the empty folder list is passed.
  auto result = run_source_idt_assignment(request_for({0, 1}, 2), {});
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(result->applied, 1u);
  // The second clip's existing " rec.709 GAMMA 2.4 " matches "Rec.709 Gamma 2.4" and is counted as
  // already set.
  EXPECT_EQ(result->already_set, 1u);
  ASSERT_EQ(result->records.size(), 1u);
  EXPECT_EQ(result->records[0].new_idt_value, "Rec.709 Gamma 2.4");
}

TEST_F(SourceIdt, AcesGoProShotTriesEveryDctlFirst) {
  // The DCTL folders come from the caller; no settings file is read.
  const auto dctls = dir.path() / "dctl";
  dir.write("dctl/GoPro_Protune_ACES.dctl", "// dctl");
  // Two GoPro clips in an ACES project; both have empty IDT properties to begin with.
  FakeResolve fake(scenario("acescct", {{"GOPRO_GX010001", "/media/GX010001.MP4", ""}, {"GOPRO_GX010002", "/media/GX010002.MP4", ""}}, {0, 1}));
  // Resolve's ACES IDT menu lists the DCTL by its name; the second clip refuses every IDT name
  // but the inverse Rec.709 one.
  fake.exec("fake.world.idt_values.append('GoPro_Protune_ACES')\n"
            "fake.clip('GOPRO_GX010002').property_rules['IDT'] = {'accept': ['Inverse Rec.709 BT.1886']}");
  testing::internal::CaptureStderr();
  // The DCTL folder reaches the assignment only through this argument.
  auto result = run_source_idt_assignment(request_for({0, 1}, 2), {dctls.string()});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  ASSERT_EQ(result->records.size(), 2u) << counts(*result) << log;
  // Comparing rfind at position 0 against 0 is a prefix test: the chosen value starts with the
  // DCTL name.
  EXPECT_EQ(result->records[0].new_idt_value.rfind("GoPro_Protune_ACES", 0), 0u);
  EXPECT_EQ(result->records[1].new_idt_value, "Inverse Rec.709 BT.1886");
  // Because a DCTL candidate was found, the "no matching DCTL candidates" warning must not appear.
  EXPECT_EQ(log.find("GoPro DCTL search is enabled"), std::string::npos);
  EXPECT_NE(log.find("inferred 'GoPro_Protune_ACES"), std::string::npos) << log;
  EXPECT_NE(log.find("[idt] Auto-source IDT candidate 'GoPro_Protune_ACES"), std::string::npos) << log;
}

// Three candidates (a DCTL by file name and by name, and the ACES IDT) all refused for one clip
// that three shots play: each candidate is imported once, deleted again, and not tried for the
// later shots.
TEST_F(SourceIdt, RefusedCandidatesLeaveTheMediaPoolAsItWas) {
  // The DCTL file lets the candidate list grow to three: the DCTL by file name, the DCTL by name,
  // and the ACES IDT.
  const auto dctls = dir.path() / "dctl";
  dir.write("dctl/GoPro_Protune_ACES.dctl", "// dctl");
  FakeResolve fake(scenario("acescct", {{"GOPRO_GX010001", "/media/GX010001.MP4", ""}}, {0, 0, 0}));
  // An empty accept list makes the clip refuse every IDT value it is given.
  fake.exec("fake.clip('GOPRO_GX010001').property_rules['IDT'] = {'accept': []}");
  // The clip count taken here is compared afterwards to show that no duplicate is left behind.
  const int before = fake.clip_count();
  testing::internal::CaptureStderr();
  auto result = run_source_idt_assignment(request_for({0, 1, 2}, 3), {dctls.string()});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(result->applied, 0u);
  EXPECT_EQ(fake.clip_count(), before);
  // Three imports and three deletions, one per candidate, even though three shots play the clip:
  // refused candidates are not retried for the later shots.
  EXPECT_EQ(fake.count("AddItemListToMediaPool"), 3);
  EXPECT_EQ(fake.count("DeleteClips"), 3);
  EXPECT_NE(log.find("Auto-source IDT swap failed for 'GOPRO_GX010001' (tried 3 candidate(s)): IDT set/verify failed"),
            std::string::npos)
      << log;
  ASSERT_FALSE(result->messages.empty());
  // The failure leads, with the first shot's clip and the reason of its last candidate.
  EXPECT_TRUE(result->messages.front().starts_with(
      "Failed duplicate/apply/swap pipeline for 3 clip(s): Shot #1 'GOPRO_GX010001': IDT set/verify failed on "
      "duplicated media pool item for '"))
      << result->messages.front();
}

// A take swap that replaces the timeline item: the record names the new item.
TEST_F(SourceIdt, TheRecordNamesTheItemTheSwapLeft) {
  FakeResolve fake(scenario("acescct", {{"FX6_0001", "/media/FX6_0001.mov", ""}}, {0}));
  // When finalized, the swap replaces the timeline item with a new one instead of keeping the
  // original.
  fake.exec("fake.world.replace_on_finalize = True");
  auto result = run_source_idt_assignment(request_for({0}, 1), {});
  ASSERT_TRUE(result) << result.error().full();
  ASSERT_EQ(result->records.size(), 1u);
  // The record must name the uid now found at the first item of the first track, which is the
  // replacement item.
  EXPECT_EQ(result->records[0].timeline_item_unique_id, fake.eval("fake.timeline('T').tracks[0][0].uid"));
  EXPECT_NE(result->records[0].timeline_item_unique_id, "ti-0");
  EXPECT_EQ(result->records[0].new_media_pool_unique_id, fake.eval("fake.timeline('T').tracks[0][0].clip.uid"));
}

// The shared two-camera scenario: what the camera workflow groups, as the analysis and the
// assignment see it.
TEST_F(SourceIdt, TwoCamerasAndAnAmbiguousClip) {
  // A shared helper writes the media files and builds the scenario; `kShots` is passed as the
  // event count.
  const test::TwoCameras cameras = test::two_cameras(dir);
  FakeResolve fake(cameras.scenario);
  // The analysis runs first and read-only, and is checked against the assignment that follows.
  auto rows = run_source_analysis(request_for({0, 1, 2, 3}, cameras.kShots));
  ASSERT_TRUE(rows) << rows.error().full();
  ASSERT_EQ(rows->rows.size(), 4u);
  std::vector<std::string> seen;
  for (const ShotSourceDetection& row : rows->rows) {
    // Each entry pairs the camera label with the transform, so "Sony Sony SLog3 SGamut3Cine" is
    // the label "Sony" followed by the transform.
    seen.push_back(inference_transform_label(row) + " " + row.transform.value_or("-") + (row.ambiguous ? " ambiguous" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Sony Sony SLog3 SGamut3Cine", "Sony Sony SLog3 SGamut3Cine",
                                            "Canon Canon CLog3 Cinema Gamut", "Unknown - ambiguous"}));

  // The three confident shots are applied, and the ambiguous fourth is counted as uncertain.
  auto applied = run_source_idt_assignment(request_for({0, 1, 2, 3}, cameras.kShots), {});
  ASSERT_TRUE(applied) << applied.error().full();
  EXPECT_EQ(applied->applied, 3u) << counts(*applied);
  EXPECT_EQ(applied->uncertain, 1u) << counts(*applied);
}

TEST_F(SourceIdt, WholeCallFailures) {
  FakeResolve fake(scenario("acescct", {{"FX6_0001", "", ""}}, {0}));
  // An empty shot list fails the whole call before any work is done.
  auto none = run_source_idt_assignment(request_for({}, 1), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().full(), "No selected clips");
  // Reloading with no played clips leaves the timeline without items, which fails both the
  // assignment and the analysis.
  fake.load(scenario("acescct", {{"FX6_0001", "", ""}}, {}));
  auto empty = run_source_idt_assignment(request_for({0}, 1), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().full(), "No video items found");
  auto analysed = run_source_analysis(request_for({0}, 1));
  ASSERT_FALSE(analysed);
  EXPECT_EQ(analysed.error().full(), "No video items found");
  // A raising GetMediaPool fails the whole assignment, and the error begins with the method's
  // name.
  fake.fault_raise("GetMediaPool");
  auto pool = run_source_idt_assignment(request_for({0}, 1), {});
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().full().rfind("GetMediaPool failed: ", 0), 0u) << pool.error().full();
}

// An empty selection may make exactly the Resolve calls that a session wrapper doing no work
// makes, and nothing more.
TEST_F(SourceIdt, AnalysisOfAnEmptySelectionCallsNoResolveMethodOfItsOwn) {
  FakeResolve fake(scenario("acescct", {{"FX6_0001", "", ""}}, {0}));
  // Opens a session that does no work, so the calls it makes form the wrapper's own cost.
  const auto wrapper_only = [] {
    return with_resolve_session(TimelineRefresh::No, [](ResolveSession&) { return Result<int>(0); });
  };
  // The first call also connects; the baseline is therefore taken from the second call, so
  // connection calls are left out of it.
  ASSERT_TRUE(wrapper_only());  // connects
  fake.clear_calls();
  ASSERT_TRUE(wrapper_only());
  const std::vector<std::string> baseline = fake.calls();
  fake.clear_calls();
  auto result = run_source_analysis(request_for({}, 1));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_TRUE(result->rows.empty());
  EXPECT_TRUE(result->messages.empty());
  // Any call beyond the baseline would mean the analysis of an empty selection touched Resolve
  // itself.
  EXPECT_EQ(fake.calls(), baseline);
}

// The WAV file, the mixed file and a shot past the last item each give a distinct status.
TEST_F(SourceIdt, AnalysisRowsPerShotSortedWithTheirStatuses) {
  const std::string fx6 = dir.write("FX6_0001.mov", atom("ftyp", "qt  ")).string();
  const std::string wav = dir.write("sound.wav", "RIFF").string();
  const std::string mixed = dir.write("mixed.mov", media_with_ingredients({{"a", "/cards/CANON_C70_CLOG3.mov"},
                                                                           {"b", "/cards/DJI_MAVIC_DLOG.mov"}}))
                                .string();
  FakeResolve fake(scenario("acescct", {{"FX6_0001", fx6, ""}, {"Sound", wav, ""}, {"Mixed", mixed, ""}}, {0, 1, 2}));
  // Counts equal: a shot beyond the items has no matching item.
  auto equal = run_source_analysis(request_for({3, 2, 1, 0}, 3 + 0 * 1));
  ASSERT_TRUE(equal) << equal.error().full();
  ASSERT_EQ(equal->rows.size(), 4u);
  std::vector<std::string> rows;
  for (const auto& row : equal->rows) rows.push_back(row_text(row));
  // Only the prefix is checked, because the confidence text that follows depends on the inference
  // rules.
  EXPECT_EQ(rows[0].rfind("0 FX6_0001 path=" + fx6 + " camera=Sony transform=Sony SLog3 SGamut3Cine status=-", 0),
            0u)
      << rows[0];
  EXPECT_EQ(rows[1], "1 Sound path=" + wav +
                         " camera=- transform=- status=Skipped auto-source scan for obvious audio media file conf=0.00");
  EXPECT_EQ(rows[2], "2 Mixed path=" + mixed +
                         " camera=- transform=- status=Conflicting ingredient identity assignments: Canon CLog3 Cinema Gamut, "
                         "DJI D-Gamut D-Log conf=0.00 ambiguous");
  // Shot index 3 has no item, and its row is named with the one-based "Clip 4".
  EXPECT_EQ(rows[3], "3 Clip 4 path=- camera=- transform=- status=No matching timeline item for this shot conf=0.00");
  // The ambiguous row carries no inference label.
  EXPECT_FALSE(equal->rows[2].label);

  // Counts differ: the same shot has no matching item.
  auto differ = run_source_analysis(request_for({5}, 6));
  // Six events against three items: shot 5 likewise has no item and gets the one-based name "Clip
  // 6".
  ASSERT_TRUE(differ) << differ.error().full();
  ASSERT_EQ(differ->rows.size(), 1u);
  EXPECT_EQ(row_text(differ->rows[0]),
            "5 Clip 6 path=- camera=- transform=- status=No matching timeline item for this shot conf=0.00");
}

// The file holds two ingredients, but with no source range available the identity falls back to
// the clip path, which comes with a note.
TEST_F(SourceIdt, AnalysisMediaPoolItemProblemsAndClipPathFallbackNote) {
  const std::string two = dir.write("TWO_FX6.mov", media_with_ingredients({{"a", "/x/one.mov"}, {"b", "/x/two.mov"}}))
                              .string();
  FakeResolve fake(scenario("acescct", {{"TWO_FX6", two, ""}, {"B", "", ""}, {"C", "", ""}}, {0, 1, 2}));
  // No source range on the items: two identities fall back to the clip path with a note.
  fake.fault_raise("GetSourceStartFrame");
  // A raising GetMediaPoolItem and one that returns None give two different statuses, checked
  // below.
  fake.fault_raise("GetMediaPoolItem", "ti-1");
  fake.fault_value("GetMediaPoolItem", "None", "ti-2");
  auto result = run_source_analysis(request_for({0, 1, 2}, 3));
  ASSERT_TRUE(result) << result.error().full();
  ASSERT_EQ(result->rows.size(), 3u);
  EXPECT_EQ(result->rows[0].transform, "Sony SLog3 SGamut3Cine");
  EXPECT_EQ(result->rows[0].status,
            "2 ingredient identities present but clip source range unavailable; using clip path fallback");
  EXPECT_EQ(result->rows[1].status, "No media pool item for this shot");
  EXPECT_EQ(result->rows[2].status, "Media pool item missing for this shot");
}

// An inference of a fixed confidence, to reach the thresholds the rule table never gives.
SourceInferer fixed_inference(float confidence) {
  // Ignores all inputs and always returns a single FX6 candidate with the given confidence.
  return [confidence](const std::optional<std::string>&, const std::optional<std::string>&,
                      const std::optional<MediaScan>&, ColorWorkflow) {
    SourceInference inference;
    SourceCandidate candidate;
    candidate.label = "Sony FX6";
    candidate.reasons = {"clip name matched fx6"};
    inference.candidates = {candidate};
    inference.transform = "Sony SLog3 SGamut3Cine";
    inference.key = "sony";
    inference.label = "Sony FX6";
    inference.confidence = confidence;
    return inference;
  };
}

// Ten shots at a fixed confidence check the boundary at which a swap is applied, and the cap on
// how many detail messages are reported.
TEST_F(SourceIdt, ConfidenceThresholdAndDetailBudget) {
  std::vector<Clip> clips;
  std::vector<int> played;
  for (int i = 0; i < 10; ++i) {
    clips.push_back({"C" + std::to_string(i), "/media/C" + std::to_string(i) + ".mov", ""});
    played.push_back(i);
  }
  FakeResolve fake(scenario("acescct", clips, played));
  // GetName raises for the tenth item, so its shot is logged with the fallback name "Clip 10", the
  // shot index 9 plus one.
  fake.fault_raise("GetName", "ti-9");
  std::vector<std::uint64_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

  testing::internal::CaptureStderr();
  auto low = with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    // At 0.54 every shot is uncertain and none is applied.
    return infer_and_apply_source_idt(session, request_for(all, 10), {}, fixed_inference(0.54f));
  });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(low) << low.error().full();
  EXPECT_EQ(low->uncertain, 10u);
  EXPECT_EQ(low->applied, 0u);
  std::vector<std::string> details;
  for (const std::string& message : low->messages) {
    if (message.rfind("Low-confidence source inference for '", 0) == 0) details.push_back(message);
  }
  // Ten shots are uncertain but only six detail messages are kept, so the message list stays
  // bounded.
  ASSERT_EQ(details.size(), 6u);
  EXPECT_EQ(details[0], "Low-confidence source inference for 'C0' (0.54): clip name matched fx6");
  // The faulted item is still logged, under its fallback name.
  EXPECT_NE(log.find("shot #010 'Clip 10' low confidence 0.54 for 'Sony SLog3 SGamut3Cine'\n"), std::string::npos);

  // At 0.55 the single shot is applied, so the threshold includes 0.55 itself.
  auto edge = with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return infer_and_apply_source_idt(session, request_for({0}, 10), {}, fixed_inference(0.55f));
  });
  ASSERT_TRUE(edge) << edge.error().full();
  EXPECT_EQ(edge->applied, 1u);

  // The analysis reports a low-confidence row with the confidence in its status, yet still fills
  // in the camera and reason.
  auto rows = with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return infer_timeline_sources(session, request_for({1}, 10), fixed_inference(0.54f));
  });
  ASSERT_TRUE(rows) << rows.error().full();
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0].status, "Low-confidence source inference (0.54)");
  EXPECT_EQ(rows->rows[0].camera, "Sony");
  EXPECT_EQ(rows->rows[0].reason, "clip name matched fx6");
}

TEST_F(SourceIdt, ConfidenceTextsInACommaLocale) {
  const std::optional<std::string> comma = test::comma_decimal_locale();
  // The test is skipped when no comma-decimal locale can be obtained.
  if (!comma) GTEST_SKIP() << "no comma-decimal locale on this machine: de_DE.UTF-8 is not installed and localedef could not make it";
  FakeResolve fake(scenario("acescct", {{"C0", "/media/C0.mov", ""}}, {0}));
  // Under a comma-decimal locale the status must still print "0.54" with a point.
  test::ScopedLocale locale(*comma);
  auto rows = with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return infer_timeline_sources(session, request_for({0}, 1), fixed_inference(0.54f));
  });
  ASSERT_TRUE(rows) << rows.error().full();
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0].status, "Low-confidence source inference (0.54)");
}

TEST_F(SourceIdt, ColourSettingsFailureIsAMessageNotAnError) {
  FakeResolve fake(scenario("acescct", {{"FX6_0001", "/media/FX6_0001.mov", ""}}, {0}));
  // Reading project "P"'s settings raises, yet the analysis carries on with an unknown workflow
  // and records a message.
  fake.fault_raise("GetSetting", "P");
  auto result = run_source_analysis(request_for({0}, 1));
  ASSERT_TRUE(result) << result.error().full();
  ASSERT_FALSE(result->messages.empty());
  EXPECT_EQ(result->messages[0].rfind("Project color settings read failed; using unknown workflow fallback: ", 0), 0u)
      << result->messages[0];
  ASSERT_EQ(result->rows.size(), 1u);
  // The camera is still inferred even though the workflow is unknown.
  EXPECT_EQ(result->rows[0].camera, "Sony");
}

// Label precedence: a trimmed, non-blank camera wins; otherwise the first word of the trimmed
// label; otherwise "Unknown".
TEST(InferenceTransformLabel, CameraThenLabelWordThenUnknown) {
  struct Case {
    std::optional<std::string> camera;
    std::optional<std::string> label;
    std::string want;
  };
  // The five cases cover a camera padded with spaces, a blank camera, no camera with a padded
  // label, a blank label, and neither value present.
  for (const Case& c : {Case{" ARRI ", "Sony FX6", "ARRI"}, Case{" ", "Sony FX6", "Sony"},
                        Case{std::nullopt, "  Sony FX6 ", "Sony"}, Case{std::nullopt, " ", "Unknown"},
                        Case{std::nullopt, std::nullopt, "Unknown"}}) {
    ShotSourceDetection detection;
    detection.camera = c.camera;
    detection.label = c.label;
    EXPECT_EQ(inference_transform_label(detection), c.want);
  }
}

}  // namespace
}  // namespace corvane

// The import pipeline's body, run on the test thread: thumbnails, hashes, sets, counts and the
// progress events of each stage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <tuple>

#include "action_fixtures.h"
#include "app/actions/pipeline.h"
#include "app/actions/progress.h"
#include "similarity/hash.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::still_picture;
using test::TempDir;
using test::write_png;
namespace fs = std::filesystem;

using Event = std::tuple<std::uint64_t, std::uint64_t, ImportStage>;

// Collects what one pipeline run sent: every progress event as (done, total, stage) in send order,
// and the result if one was sent.
struct ImportRun {
  std::vector<Event> events;
  std::optional<ImportPipelineResult> result;
};

// Wires fresh channels into the job and runs the pipeline to its end on the calling thread. It
// then drains the progress channel with try_recv until that comes back empty, and takes at most
// one result. The drain sees every event only because run_import_pipeline has sent them all before
// it returns; nothing is waited for.
ImportRun run_import(ImportPipelineJob job) {
  auto [progress_tx, progress_rx] = make_channel<ImportProgress>();
  auto [result_tx, result_rx] = make_channel<ImportPipelineResult>();
  job.progress_tx = std::move(progress_tx);
  job.result_tx = std::move(result_tx);
  run_import_pipeline(std::move(job));
  ImportRun run;
  while (auto event = progress_rx.try_recv().value) run.events.emplace_back(event->done, event->total, event->stage);
  // A single non-blocking receive: the result stays empty if the pipeline sent none.
  run.result = result_rx.try_recv().value;
  return run;
}

// Builds a first-frame job whose thumbnails and hashes share one size. shot_count sets the length
// of every per-shot result list, so shots without a job come back empty; for example, three jobs
// with 4 shots leave index 3 unset.
ImportPipelineJob single_job(std::vector<StillJob> jobs, std::uint64_t shots, PictureSize size = {32, 18}) {
  ImportPipelineJob job;
  job.still_jobs = std::move(jobs);
  job.shot_count = shots;
  job.thumb_size = size;
  job.hash_size = size;
  job.still_source = StillSource::FirstFrame;
  return job;
}

// Same defaults as single_job, but with an empty still_jobs list and the paired jobs instead.
// Their second field marks a first (1) or middle (2) still, as the Both-mode tests use them.
ImportPipelineJob both_job(std::vector<PairedStillJob> jobs, std::uint64_t shots, PictureSize size = {32, 18}) {
  ImportPipelineJob job = single_job({}, shots, size);
  job.paired_jobs = std::move(jobs);
  job.still_source = StillSource::Both;
  return job;
}

// Keeps only one stage's events and sorts them, so a comparison holds whatever order the pipeline
// sent them in.
std::vector<Event> of_stage(const std::vector<Event>& events, ImportStage stage) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [&](const Event& e) { return std::get<2>(e) == stage; });
  std::sort(out.begin(), out.end());
  return out;
}

// Reference picture made as the tests expect the pipeline to make it: decode, then area-scale to
// the given size. Both optionals are dereferenced, so the file must decode and scale.
RgbImage scaled(const fs::path& path, PictureSize size) {
  return *scale_rgb_area(*decode_png_file(path), size.first, size.second);
}

// The PNG's IHDR width replaced (and its CRC mended), so the header lies about the data.
std::string with_lying_width(std::string png, std::uint32_t width) {
  // Writes the new width big-endian at offset 16; the 8-byte PNG signature, the 4-byte chunk
  // length and the 4-byte "IHDR" type come before it.
  for (int i = 0; i < 4; ++i) png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
  // The chunk CRC covers the type and the 13 data bytes: 17 bytes from offset 12.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  // The CRC sits right after the data, at 12 + 17 = 29, so the chunk passes its checksum while the
  // pixel data no longer match the width.
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  return png;
}

// Both still sources must give the same empty result when there are no stills.
TEST(ImportPipeline, NoStills) {
  for (const StillSource source : {StillSource::FirstFrame, StillSource::Both}) {
    ImportPipelineJob job = single_job({}, 3);
    job.still_source = source;
    const ImportRun run = run_import(std::move(job));
    // With nothing to do, each stage still reports a total of 1. Importing and Hashing send two
    // 0-of-1 events each, and only Clustering reaches 1 of 1.
    const std::vector<Event> expected = {{0, 1, ImportStage::Importing},  {0, 1, ImportStage::Importing},
                                         {0, 1, ImportStage::Hashing},    {0, 1, ImportStage::Hashing},
                                         {0, 1, ImportStage::Clustering}, {1, 1, ImportStage::Clustering}};
    EXPECT_EQ(run.events, expected);
    ASSERT_TRUE(run.result);
    // One empty entry per shot: the lists follow shot_count (3), not the number of stills (0), and
    // every shot lands in set 0.
    EXPECT_EQ(run.result->thumb_pngs, std::vector<SharedBytes>(3));
    EXPECT_EQ(run.result->hash_pairs, std::vector<std::optional<HashPair>>(3));
    EXPECT_EQ(run.result->set_ids, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_EQ(run.result->mapped, 0u);
    EXPECT_EQ(run.result->hashed, 0u);
    EXPECT_EQ(run.result->thumb_width, 32u);
    EXPECT_EQ(run.result->thumb_height, 18u);
  }
}

// 150 identical 8x8 stills, one per shot, with the thumbnail and hash sizes equal to the picture
// size.
TEST(ImportPipeline, ProgressEveryStepOfBothStages) {
  TempDir dir;
  const fs::path still = write_png(dir, "s.png", still_picture(1, 8, 8));
  std::vector<StillJob> jobs;
  for (std::uint64_t i = 0; i < 150; ++i) jobs.push_back({i, still});
  const ImportRun run = run_import(single_job(std::move(jobs), 150, {8, 8}));
  for (const ImportStage stage : {ImportStage::Importing, ImportStage::Hashing}) {
    std::vector<Event> expected = {{0, 150, stage}};
    // Expected: a 0-of-150 start, then one event per 10 stills, which makes 16 events per stage.
    for (std::uint64_t done = 10; done <= 150; done += 10) expected.emplace_back(done, 150, stage);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(of_stage(run.events, stage), expected);
  }
  // Every Importing event comes before the first Hashing one.
  const auto first_hashing = std::find_if(run.events.begin(), run.events.end(),
                                          [](const Event& e) { return std::get<2>(e) == ImportStage::Hashing; });
  // Checks everything from the first Hashing event to the end, so no Importing event may follow
  // the start of hashing.
  EXPECT_TRUE(std::all_of(first_hashing, run.events.end(),
                          [](const Event& e) { return std::get<2>(e) != ImportStage::Importing; }));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->mapped, 150u);
  EXPECT_EQ(run.result->hashed, 150u);
}

// Stills 0 and 2 hold the same picture and still 1 a different one.
TEST(ImportPipeline, SingleModeThumbnailsHashesAndSets) {
  TempDir dir;
  const fs::path a = write_png(dir, "percept.1.1.png", still_picture(1));
  const fs::path b = write_png(dir, "percept.2.1.png", still_picture(2));
  const fs::path a_again = write_png(dir, "percept.3.1.png", still_picture(1));
  const ImportRun run = run_import(single_job({{0, a}, {1, b}, {2, a_again}}, 4));
  ASSERT_TRUE(run.result);
  const ImportPipelineResult& r = *run.result;
  EXPECT_EQ(r.mapped, 3u);
  EXPECT_EQ(r.hashed, 3u);
  ASSERT_TRUE(r.thumb_pngs[0]);
  const std::optional<RgbImage> thumb = decode_png_bytes(*r.thumb_pngs[0]);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(*thumb, scaled(a, {32, 18}));
  EXPECT_EQ(r.hash_pairs[1], perceptual_hash_pair(scaled(b, {32, 18})));
  // Shot 3 has no still job, so its thumbnail and hash both stay empty.
  EXPECT_FALSE(r.thumb_pngs[3]);
  EXPECT_FALSE(r.hash_pairs[3]);
  // Equal pictures hash alike and land in one set; the different picture gets a set of its own.
  EXPECT_EQ(r.set_ids[0], r.set_ids[2]);
  EXPECT_NE(r.set_ids[0], r.set_ids[1]);
}

// The hash picture is scaled on its own to hash_size while the thumbnail keeps thumb_size, so
// neither is taken from the other.
TEST(ImportPipeline, HashPictureOfItsOwnSize) {
  TempDir dir;
  const fs::path a = write_png(dir, "a.png", still_picture(5));
  ImportPipelineJob job = single_job({{0, a}}, 1, {32, 18});
  job.hash_size = {16, 9};
  const ImportRun run = run_import(std::move(job));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->hash_pairs[0], perceptual_hash_pair(scaled(a, {16, 9})));
  EXPECT_EQ(*decode_png_bytes(*run.result->thumb_pngs[0]), scaled(a, {32, 18}));
}

TEST(ImportPipeline, BadStillsAreSkippedAndCounted) {
  TempDir dir;
  const std::optional<Bytes> good = encode_png_rgb(still_picture(3));
  const std::string png(good->begin(), good->end());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "header only" keeps 33 bytes: the 8-byte signature and the whole 25-byte IHDR chunk (length,
  // type, 13 data bytes, CRC), with no image data after it. The two lying headers keep valid CRCs
  // through with_lying_width.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", png.substr(0, png.size() / 2)},
      {"header only", png.substr(0, 33)},
      {"header lies about the width", with_lying_width(png, 640)},
      {"header claims a huge picture", with_lying_width(png, 0x7FFFFFFF)},
      {"not a PNG", "GIF89a" + std::string(100, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ok.png is rewritten in each case with the same bytes; shot 3 points at a file that does not
    // exist.
    const fs::path bad = dir.write(std::string(c.name) + ".png", c.bytes);
    const fs::path ok = dir.write("ok.png", png);
    for (const StillSource source : {StillSource::FirstFrame, StillSource::Both}) {
      // Both modes get the same four shots; in Both mode each is given as a first still.
      const ImportRun run =
          source == StillSource::Both
              ? run_import(both_job({{0, 1, ok}, {1, 1, bad}, {2, 1, ok}, {3, 1, dir.path() / "missing.png"}}, 4))
              : run_import(single_job({{0, ok}, {1, bad}, {2, ok}, {3, dir.path() / "missing.png"}}, 4));
      ASSERT_TRUE(run.result);
      // Only shots 0 and 2 decode. The bad still and the missing file count as neither mapped nor
      // hashed.
      EXPECT_EQ(run.result->mapped, 2u);
      EXPECT_EQ(run.result->hashed, 2u);
      EXPECT_FALSE(run.result->thumb_pngs[1]);
      EXPECT_FALSE(run.result->hash_pairs[1]);
      // Importing counts every job as done, failed ones included (4 of 4), while the Hashing total
      // is only the 2 decoded stills.
      EXPECT_EQ(of_stage(run.events, ImportStage::Importing).back(), (Event{4, 4, ImportStage::Importing}));
      EXPECT_EQ(of_stage(run.events, ImportStage::Hashing).back(), (Event{2, 2, ImportStage::Hashing}));
    }
  }
}

// Three stills for shot 0 in job order: the broken one fails, then a and b both decode.
TEST(ImportPipeline, FirstDecodableStillOfAShotWins) {
  TempDir dir;
  const fs::path broken = dir.write("broken.png", "not a png");
  const fs::path a = write_png(dir, "a.png", still_picture(1));
  const fs::path b = write_png(dir, "b.png", still_picture(2));
  const ImportRun run = run_import(single_job({{0, broken}, {0, a}, {0, b}}, 1));
  ASSERT_TRUE(run.result);
  // mapped stays 1 because all three jobs share one shot.
  EXPECT_EQ(run.result->mapped, 1u);
  EXPECT_EQ(run.result->hashed, 1u);
  // The shot keeps the hash of a, the first still in job order that decodes, not the hash of b.
  EXPECT_EQ(run.result->hash_pairs[0], perceptual_hash_pair(scaled(a, {32, 18})));
  // Both decodable stills were hashed; the later pair was dropped.
  EXPECT_EQ(of_stage(run.events, ImportStage::Hashing).back(), (Event{2, 2, ImportStage::Hashing}));
}

// Shot 0 has only a first still, shot 1 a first and a middle, shot 2 only a middle, shot 3 a first
// and a broken middle, and shot 4 nothing.
TEST(ImportPipeline, BothModeFirstAndMiddleStills) {
  TempDir dir;
  const fs::path first0 = write_png(dir, "percept.1.1.png", still_picture(1));
  const fs::path first1 = write_png(dir, "percept.2.1.png", still_picture(2));
  const fs::path middle1 = write_png(dir, "percept.2.2.png", still_picture(7));
  const fs::path middle2 = write_png(dir, "percept.3.2.png", still_picture(3));
  const fs::path first3 = write_png(dir, "percept.4.1.png", still_picture(4));
  const fs::path broken = dir.write("percept.4.2.png", "broken");
  const ImportRun run = run_import(both_job(
      {{0, 1, first0}, {1, 1, first1}, {1, 2, middle1}, {2, 2, middle2}, {3, 1, first3}, {3, 2, broken}}, 5));
  ASSERT_TRUE(run.result);
  const ImportPipelineResult& r = *run.result;
  const PictureSize size{32, 18};
  // Only a first still: its picture and its hash.
  EXPECT_EQ(*decode_png_bytes(*r.thumb_pngs[0]), scaled(first0, size));
  EXPECT_EQ(r.hash_pairs[0], perceptual_hash_pair(scaled(first0, size)));
  // First and middle: the middle still is shown, the average of the two is hashed.
  EXPECT_EQ(*decode_png_bytes(*r.thumb_pngs[1]), scaled(middle1, size));
  EXPECT_EQ(r.hash_pairs[1], perceptual_hash_pair(avg_two_rgb(scaled(first1, size), scaled(middle1, size))));
  // Only a middle still.
  EXPECT_EQ(r.hash_pairs[2], perceptual_hash_pair(scaled(middle2, size)));
  // A middle still that cannot be decoded leaves the first alone.
  EXPECT_EQ(*decode_png_bytes(*r.thumb_pngs[3]), scaled(first3, size));
  EXPECT_EQ(r.hash_pairs[3], perceptual_hash_pair(scaled(first3, size)));
  // Shot 4 has no still at all and gets no thumbnail.
  EXPECT_FALSE(r.thumb_pngs[4]);
  EXPECT_EQ(r.mapped, 4u);
  EXPECT_EQ(r.hashed, 4u);
  // All six jobs count for Importing. Hashing counts 4, one per mapped shot, with shot 1's two
  // stills giving a single averaged hash.
  EXPECT_EQ(of_stage(run.events, ImportStage::Importing).back(), (Event{6, 6, ImportStage::Importing}));
  EXPECT_EQ(of_stage(run.events, ImportStage::Hashing).back(), (Event{4, 4, ImportStage::Hashing}));
}

TEST(ImportPipeline, OneTimingsLineWithTheDebugSwitch) {
  TempDir dir;
  const fs::path a = write_png(dir, "a.png", still_picture(1));
  // The debug switch is read from the environment. It is unset again before the second run, which
  // must then print nothing.
  env_set("CORVANE_DEBUG_PIPELINE", "True");
  testing::internal::CaptureStderr();
  (void)run_import(single_job({{0, a}, {1, a}, {2, a}}, 3));
  const std::string err = testing::internal::GetCapturedStderr();
  env_unset("CORVANE_DEBUG_PIPELINE");
  // The whole of stderr must be exactly one line: four millisecond timings, then the counts for
  // the three stills.
  EXPECT_TRUE(std::regex_match(err, std::regex("\\[pipeline-import\\] timings ms total=\\d+ import=\\d+ hash=\\d+ "
                                               "cluster=\\d+ mapped=3 hashed=3 events=3\n")))
      << err;

  testing::internal::CaptureStderr();
  (void)run_import(single_job({{0, a}}, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A body that cannot finish (here: more shots than a vector can hold) ends the run with the
// cause, and the poll says "Stills import failed: …" instead of leaving the import hanging.
TEST(ImportPipeline, AWorkerThatStopsSaysWhy) {
  // The failure still comes back over the result channel, so run.result is set. The message
  // carries the fixed prefix and then the cause.
  ImportRun run = run_import(single_job({}, std::numeric_limits<std::uint64_t>::max()));
  ASSERT_TRUE(run.result);
  ASSERT_TRUE(run.result->failure);
  EXPECT_TRUE(run.result->failure->starts_with("the worker stopped: ")) << *run.result->failure;

  // An importing App waiting on a fresh channel receives the failed result, as it would from a
  // worker.
  App app;
  app.importing = true;
  auto [tx, rx] = make_channel<ImportPipelineResult>();
  app.import_result_rx = std::move(rx);
  tx.send(*run.result);
  test::RecordingWindow window;
  // One poll takes the result: the status carries the failure text, importing ends and the
  // receiver is dropped, so a later poll has nothing to wait on.
  poll_background_jobs(app, window);
  EXPECT_EQ(app.status, "Stills import failed: " + *run.result->failure);
  EXPECT_FALSE(app.importing);
  EXPECT_FALSE(app.import_result_rx);
}

}  // namespace
}  // namespace corvane

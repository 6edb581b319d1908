// The import pipeline: stills to thumbnails, hash pairs and perceptual sets.
//
// Each still is hashed inside its import task, right after it is scaled, and its pictures are
// freed there; the Hashing stage then only reports its items. Results, their first-wins order
// and the progress events are those of hashing in a stage of its own.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/actions/image/image.h"
#include "app/actions/pipeline.h"
#include "app/actions/workers.h"
#include "resolve_control/session.h"
#include "similarity/cluster.h"
#include "similarity/hash.h"
#include "util/worker_escape.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, truncated toward zero, from a steady clock, so later minus earlier is never
// negative.
std::uint64_t ms_between(Clock::time_point from, Clock::time_point to) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// One stage's shared count; a task sends an event at every step and at the last item.
class StageProgress {
 public:
  // total_ is at least 1, so a stage with no items still reports a denominator above zero.
  // Building the object sends the stage's 0/total event right away.
  StageProgress(const Sender<ImportProgress>& tx, ImportStage stage, std::uint64_t items)
      : tx_(tx), stage_(stage), items_(items), total_(std::max<std::uint64_t>(items, 1)), step_(progress_step(items)) {
    tx_.send({0, total_, stage_});
  }

  // fetch_add returns the count before this call, so each concurrent caller gets its own count and
  // each event is sent once. For 50 items with step 8, events go out at 8, 16, 24, 32, 40, 48 and
  // 50.
  void item_done() {
    const std::uint64_t done = done_.fetch_add(1) + 1;
    if (done % step_ == 0 || done == items_) tx_.send({done, total_, stage_});
  }

  // A stage without items says so twice, so the poller always sees it.
  void finish() {
    if (items_ == 0) tx_.send({0, 1, stage_});
  }

 private:
  // Held by reference: the sender must outlive this object.
  const Sender<ImportProgress>& tx_;
  ImportStage stage_;
  std::uint64_t items_;
  std::uint64_t total_;
  std::uint64_t step_;
  // Shared by every task of the stage, hence atomic.
  std::atomic<std::uint64_t> done_{0};
};

bool same_size(PictureSize a, PictureSize b) { return a == b; }

// The thumbnail picture and the picture to hash, from one decoded still.
struct ScaledStill {
  RgbImage thumb;
  RgbImage hash;
};

// Decodes once and scales the same decoded picture to both sizes. When the two sizes are equal,
// the hash picture is a copy of the thumbnail instead of a second scale. A failed decode or scale
// of either picture gives no result.
std::optional<ScaledStill> decode_and_scale(const std::filesystem::path& path, PictureSize thumb_size,
                                            PictureSize hash_size) {
  std::optional<RgbImage> decoded = decode_png_file(path);
  if (!decoded) return std::nullopt;
  std::optional<RgbImage> thumb = scale_rgb_area(*decoded, thumb_size.first, thumb_size.second);
  if (!thumb) return std::nullopt;
  if (same_size(thumb_size, hash_size)) {
    // The copy is taken before *thumb is moved out, because both fields need its pixels.
    RgbImage copy = *thumb;
    return ScaledStill{std::move(*thumb), std::move(copy)};
  }
  std::optional<RgbImage> hash = scale_rgb_area(*decoded, hash_size.first, hash_size.second);
  if (!hash) return std::nullopt;
  return ScaledStill{std::move(*thumb), std::move(*hash)};
}

// Thousands are made per grab, so the encoder works fast (lossless all the same).
std::optional<Bytes> thumbnail_png(const RgbImage& thumb) { return encode_png_rgb(thumb, PngEffort::Fast); }

// import_still_task with its hash: the thumbnail (absent when it could not be encoded) and the
// hash pair; no result when the still cannot be decoded.
struct SingleResult {
  SharedBytes thumb;
  std::uint64_t shot = 0;
  HashPair hash;
};

// The hash is taken from the hash-sized picture and the thumbnail is encoded from the
// thumbnail-sized one. Jobs for the same shot each give their own result; run_single picks the
// first per shot.
std::optional<SingleResult> import_still_task(const StillJob& job, PictureSize thumb_size, PictureSize hash_size) {
  std::optional<ScaledStill> still = decode_and_scale(job.path, thumb_size, hash_size);
  if (!still) return std::nullopt;
  SingleResult result;
  result.shot = job.shot;
  result.hash = perceptual_hash_pair(still->hash);
  result.thumb = SharedBytes(thumbnail_png(still->thumb));
  return result;
}

// One shot of the "both" source: its thumbnail and the hash of its first and middle pictures.
struct PairResult {
  SharedBytes thumb;
  std::optional<HashPair> hash;
};

// import_still_task_tagged for each of the shot's jobs, in job order (the first result per
// variant wins), then hash_still_pair_task on the winning pictures.
PairResult import_shot_pair(const std::vector<PairedStillJob>& jobs, const std::vector<std::size_t>& indices,
                            PictureSize thumb_size, PictureSize hash_size, StageProgress& progress) {
  // Slot 1 holds variant 2 and slot 0 every other variant. A slot is filled only when both the
  // decode and the thumbnail encode succeed, so a later job of the same variant can still fill it;
  // once filled, later jobs of that slot are skipped.
  std::optional<RgbImage> picture[2];
  SharedBytes thumb[2];
  for (const std::size_t index : indices) {
    const PairedStillJob& job = jobs[index];
    const int slot = job.variant == 2 ? 1 : 0;
    if (!picture[slot]) {
      if (std::optional<ScaledStill> still = decode_and_scale(job.path, thumb_size, hash_size)) {
        if (std::optional<Bytes> png = thumbnail_png(still->thumb)) {
          picture[slot] = std::move(still->hash);
          thumb[slot] = SharedBytes(std::move(*png));
        }
      }
    }
    // Every job of the group is counted, skipped ones included, so the stage reaches its total.
    progress.item_done();
  }
  PairResult result;
  // The variant-2 thumbnail is preferred over the other one.
  result.thumb = thumb[1] ? thumb[1] : thumb[0];
  // Both pictures were scaled to the same hash size, so the average is taken pixel by pixel. With
  // one picture its own hash is used, and with none the hash stays absent.
  if (picture[0] && picture[1]) {
    result.hash = perceptual_hash_pair(avg_two_rgb(*picture[0], *picture[1]));
  } else if (picture[0] || picture[1]) {
    result.hash = perceptual_hash_pair(picture[0] ? *picture[0] : *picture[1]);
  }
  return result;
}

// Wall times of the import stage and of the Hashing report.
struct StageTimes {
  std::uint64_t import_ms = 0;
  std::uint64_t hash_ms = 0;
};

// Reports the Hashing stage's items, whose pairs the import tasks already made.
void report_hashing(const Sender<ImportProgress>& tx, std::uint64_t items) {
  // The pairs already exist, so this only sends the events a separate hashing stage would send,
  // and hash_ms measures just that.
  StageProgress hashing(tx, ImportStage::Hashing, items);
  for (std::uint64_t i = 0; i < items; ++i) hashing.item_done();
  hashing.finish();
}

// Jobs whose shot lies past the shot count are counted but not run. Each task writes only its own
// results[i], and a grain size of 1 makes every job a task of its own.
StageTimes run_single(const ImportPipelineJob& job, ImportPipelineResult& out) {
  const std::size_t n = out.hash_pairs.size();
  const std::vector<StillJob>& jobs = job.still_jobs;
  std::vector<std::optional<SingleResult>> results(jobs.size());
  StageTimes times;
  {
    StageProgress importing(job.progress_tx, ImportStage::Importing, jobs.size());
    const Clock::time_point start = Clock::now();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        if (jobs[i].shot < n) results[i] = import_still_task(jobs[i], job.thumb_size, job.hash_size);
        importing.item_done();
      }
    });
    importing.finish();
    times.import_ms = ms_between(start, Clock::now());
  }
  // decoded counts every decoded job, including several for one shot. These are the Hashing
  // stage's items.
  std::uint64_t decoded = 0;
  for (const std::optional<SingleResult>& result : results) {
    if (!result) continue;
    ++decoded;
    const auto shot = static_cast<std::size_t>(result->shot);
    // Walked in job order, so the first job of a shot with an encoded thumbnail gives it; mapped
    // counts shots, not jobs.
    if (result->thumb && !out.thumb_pngs[shot]) {
      out.thumb_pngs[shot] = result->thumb;
      ++out.mapped;
    }
  }
  const Clock::time_point start = Clock::now();
  report_hashing(job.progress_tx, decoded);
  times.hash_ms = ms_between(start, Clock::now());
  // Also first-wins in job order. The winning hash can come from a different job than the
  // thumbnail when an earlier job decoded but failed to encode.
  for (std::optional<SingleResult>& result : results) {
    if (!result) continue;
    std::optional<HashPair>& pair = out.hash_pairs[static_cast<std::size_t>(result->shot)];
    if (pair) continue;
    pair = std::move(result->hash);
    ++out.hashed;
  }
  return times;
}

// Jobs are grouped by shot so each shot is handled by one task. Example: job shots [3, 1, 3] with
// 4 shots sort stably to (1,1), (3,0), (3,2), which gives shots [1, 3] and groups [[1], [0, 2]],
// keeping job order inside a group.
StageTimes run_both(const ImportPipelineJob& job, ImportPipelineResult& out) {
  const std::size_t n = out.hash_pairs.size();
  const std::vector<PairedStillJob>& jobs = job.paired_jobs;
  // The jobs of each shot, in job order; jobs for shots past the end are only counted.
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].shot < n) order.emplace_back(jobs[i].shot, i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint64_t> shots;
  std::vector<std::vector<std::size_t>> groups;
  for (const auto& [shot, index] : order) {
    if (shots.empty() || shots.back() != shot) {
      shots.push_back(shot);
      groups.emplace_back();
    }
    groups.back().push_back(index);
  }

  std::vector<PairResult> results(groups.size());
  StageTimes times;
  {
    StageProgress importing(job.progress_tx, ImportStage::Importing, jobs.size());
    const Clock::time_point start = Clock::now();
    // Counts the jobs that were filtered out (jobs.size() minus order.size()), so the stage still
    // ends at jobs.size().
    for (std::size_t i = order.size(); i < jobs.size(); ++i) importing.item_done();
    // Every shot is in exactly one group, so the tasks write to different results entries and
    // share only the atomic progress count.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t g = r.begin(); g != r.end(); ++g) {
        results[g] = import_shot_pair(jobs, groups[g], job.thumb_size, job.hash_size, importing);
      }
    });
    importing.finish();
    times.import_ms = ms_between(start, Clock::now());
  }
  std::uint64_t pairs = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto shot = static_cast<std::size_t>(shots[g]);
    // Each shot appears once in shots, so no first-wins check is needed here, unlike in
    // run_single.
    if (results[g].thumb) {
      out.thumb_pngs[shot] = results[g].thumb;
      ++out.mapped;
    }
    if (results[g].hash) ++pairs;
  }
  const Clock::time_point start = Clock::now();
  report_hashing(job.progress_tx, pairs);
  times.hash_ms = ms_between(start, Clock::now());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!results[g].hash) continue;
    out.hash_pairs[static_cast<std::size_t>(shots[g])] = std::move(results[g].hash);
    ++out.hashed;
  }
  return times;
}

// Every output list is sized to the shot count before either run fills it by shot index.
void import_pipeline_body(ImportPipelineJob& job) {
  const Clock::time_point start = Clock::now();
  const auto n = static_cast<std::size_t>(job.shot_count);
  ImportPipelineResult out;
  out.thumb_pngs.assign(n, SharedBytes{});
  out.hash_pairs.assign(n, std::nullopt);
  out.thumb_width = job.thumb_size.first;
  out.thumb_height = job.thumb_size.second;

  const StageTimes times = job.still_source == StillSource::Both ? run_both(job, out) : run_single(job, out);

  job.progress_tx.send({0, 1, ImportStage::Clustering});
  const Clock::time_point cluster_start = Clock::now();
  // Without any hash the clustering is skipped and every shot gets set id 0.
  const bool any_hash = std::any_of(out.hash_pairs.begin(), out.hash_pairs.end(), [](const auto& p) { return p.has_value(); });
  out.set_ids = any_hash ? cluster_shots(out.hash_pairs, job.cluster_threshold) : std::vector<std::uint64_t>(n, 0);
  const std::uint64_t cluster_ms = ms_between(cluster_start, Clock::now());
  job.progress_tx.send({1, 1, ImportStage::Clustering});

  if (pipeline_debug_enabled()) {
    std::fprintf(stderr,
                 "[pipeline-import] timings ms total=%llu import=%llu hash=%llu cluster=%llu mapped=%llu hashed=%llu "
                 "events=%llu\n",
                 static_cast<unsigned long long>(ms_between(start, Clock::now())),
                 static_cast<unsigned long long>(times.import_ms), static_cast<unsigned long long>(times.hash_ms),
                 static_cast<unsigned long long>(cluster_ms), static_cast<unsigned long long>(out.mapped),
                 static_cast<unsigned long long>(out.hashed), static_cast<unsigned long long>(job.shot_count));
  }
  // Sent only after clustering; a thrown exception sends the failure result from
  // run_import_pipeline instead.
  job.result_tx.send(std::move(out));
}

// Rounds to the nearest whole number and clamps it to 1..UINT32_MAX. NaN fails the >= test and
// gives 1. Values at or above 2^32 are clamped before the cast, which could not represent them.
std::uint32_t rounded_side(float value) {
  const float r = std::round(value);
  if (!(r >= 1.0f)) return 1;
  if (r >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

// The step grows with the item count, so the number of events stays bounded. For example, 1000
// items use step 30, giving 33 events plus the last, and 6000 items use step 250, giving 24.
std::uint64_t progress_step(std::uint64_t k) {
  if (k < 100) return 8;
  if (k < 250) return 10;
  if (k < 600) return 15;
  if (k < 1200) return 30;
  if (k < 2500) return 60;
  if (k < 5000) return 125;
  return 250;
}

// Puts longest on the longer side and scales the other to keep the aspect; a zero side gives a
// square. For example, 256 with 1920 x 1080 gives r = 0.5625 and {256, 144}, and 256 with 1080 x
// 1920 gives {144, 256}.
PictureSize fit_picture_size(std::uint32_t longest, PictureSize size) {
  const auto [w, h] = size;
  if (w == 0 || h == 0) return {longest, longest};
  const float r = static_cast<float>(h) / static_cast<float>(w);
  const float l = static_cast<float>(longest);
  if (r >= 1.0f) return {rounded_side(l / r), longest};
  return {longest, rounded_side(l * r)};
}

void run_import_pipeline(ImportPipelineJob job) {
  // A failure inside (memory, the pool) ends the run with its cause instead of a result.
  try {
    import_pipeline_body(job);
  } catch (...) {
    // The failure result carries empty lists and zero counts.
    ImportPipelineResult stopped;
    stopped.failure = worker_stopped_text();
    (void)job.result_tx.send(std::move(stopped));
  }
}

// The progress receiver is installed before the worker starts, so the first event, sent when a
// stage is constructed, cannot be missed.
void start_import_pipeline(App& app, std::vector<std::filesystem::path> stills, StillSource source,
                           std::optional<PictureSize> run_size) {
  auto [progress_tx, progress_rx] = make_channel<ImportProgress>();
  app.import_progress_rx = std::move(progress_rx);
  app.importing = true;

  ImportPipelineJob job;
  job.progress_tx = std::move(progress_tx);
  job.shot_count = app.shot_count;
  std::uint64_t jobs = 0;
  if (source == StillSource::Both) {
    job.paired_jobs = build_still_jobs_both(stills, app.shot_count);
    jobs = job.paired_jobs.size();
  } else {
    job.still_jobs = build_still_jobs(stills, app.shot_count);
    jobs = job.still_jobs.size();
  }

  app.import_stage = ImportStage::Importing;
  // The denominator is at least 1, matching the first StageProgress total.
  app.grab_progress = {0, std::max<std::uint64_t>(jobs, 1)};

  auto [result_tx, result_rx] = make_channel<ImportPipelineResult>();
  app.import_result_rx = std::move(result_rx);
  job.result_tx = std::move(result_tx);

  // The run size sets the aspect only when both of its sides are nonzero; otherwise the stored
  // thumbnail size is used.
  const bool usable_run = run_size && run_size->first != 0 && run_size->second != 0;
  const PictureSize source_size = usable_run ? *run_size : PictureSize{app.thumb_width, app.thumb_height};
  // The thumbnail's longest side is the largest of the stored sides and kThumbLongestSide.
  const std::uint32_t l1 = std::max({app.thumb_width, app.thumb_height, kThumbLongestSide});
  job.thumb_size = fit_picture_size(l1, source_size);
  // The hash picture is at least 96 on its longest side and never smaller than the thumbnail. A
  // 256 x 144 thumbnail gives a 256 x 144 hash picture, so decode_and_scale copies the thumbnail
  // instead of scaling twice.
  const std::uint32_t l2 = std::max({job.thumb_size.first, job.thumb_size.second, 96u});
  job.hash_size = fit_picture_size(l2, usable_run ? *run_size : job.thumb_size);
  job.cluster_threshold = app.cluster_threshold;
  job.still_source = source;
  app.import_target = JobTarget{app.current_slot_id, app.shot_count};

  Result<void> started = start_worker_thread([job = std::move(job)]() mutable { run_import_pipeline(std::move(job)); });
  // Undoes what was set above, so the App does not wait on channels with no worker behind them.
  if (!started) {
    app.importing = false;
    app.import_stage = ImportStage::Importing;
    app.import_progress_rx.reset();
    app.import_result_rx.reset();
    app.status = "Stills import failed: could not start a thread: " + started.error().full();
    return;
  }
  app.status = std::string(import_stage_text(ImportStage::Importing)) + "… 0/" + std::to_string(app.grab_progress.second);
}

}  // namespace corvane

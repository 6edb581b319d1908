// What the Resolve pipeline's log lines and still files become in the program: a progress
// text per log line, the busy flags of the grab and the stills verification, the still files
// matched to shots by their names, and the import pipeline that turns those stills into
// thumbnails, hash pairs and perceptual sets on a thread of its own.
//
// Log lines are free text; every test below is on the line trimmed (Unicode white space) and,
// where it says so, ASCII-lowercased. Still names count shots from 1: "percept.12.1.png" is
// shot index 11, the last dot part telling the first (1) from the middle (2) still.
//
// The import thread does the per-still work on the data-parallel pool (oneTBB) and frees each
// decoded picture once its thumbnail and hash are made, so memory holds the thumbnails and a
// pool's width of pictures, not every picture of the timeline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "util/channel.h"

namespace corvane {

// ---- Progress texts and busy flags ---------------------------------------------------------

// The status text for one pipeline log line (valid UTF-8 whatever the line holds).
std::string map_pipeline_progress(std::string_view line);
// The first word after the first ": " ("expected video items: 42" gives "42").
std::optional<std::string> parse_expected_items(std::string_view line);
// `grabbing` from the grab's start and end lines.
void track_grab_state(App& app, std::string_view line);
// `verifying_stills` and `verify_progress` from "verify stills {done}/{total}" and the end lines.
void track_export_state(App& app, std::string_view line);

// "Importing stills", "Hashing stills", "Clustering stills", "Finalizing still store".
const char* import_stage_text(ImportStage stage);

// ---- Still numbering -----------------------------------------------------------------------

struct StillJob {
  std::uint64_t shot = 0;
  std::filesystem::path path;
  friend bool operator==(const StillJob&, const StillJob&) = default;
};

struct PairedStillJob {
  std::uint64_t shot = 0;
  std::uint8_t variant = 1;  // 2: the middle-frame still, 1: the first-frame still
  std::filesystem::path path;
  friend bool operator==(const PairedStillJob&, const PairedStillJob&) = default;
};

std::string keep_ascii_digits(std::string_view text);
// The shot a still file belongs to (still numbers count from 1); none when its name gives no
// number from 1 to the count.
std::optional<std::uint64_t> shot_index_from_still_name(const std::filesystem::path& path,
                                                        std::uint64_t shot_count);
// One job per shot that has a file, in shot order; the first file of a shot wins.
std::vector<StillJob> build_still_jobs(const std::vector<std::filesystem::path>& stills,
                                       std::uint64_t shot_count);
// Per shot its first still (variant 1), then its middle still (variant 2), where present.
std::vector<PairedStillJob> build_still_jobs_both(const std::vector<std::filesystem::path>& stills,
                                                  std::uint64_t shot_count);

// ---- Import pipeline -----------------------------------------------------------------------

using PictureSize = std::pair<std::uint32_t, std::uint32_t>;  // width, height

// Items between two progress events of a stage of k items: 8 up to 250 as k grows.
std::uint64_t progress_step(std::uint64_t k);
// The size with the aspect of (w, h) whose longer side is `longest`; (L, L) without an aspect.
PictureSize fit_picture_size(std::uint32_t longest, PictureSize size);

struct ImportPipelineJob {
  Sender<ImportProgress> progress_tx;
  Sender<ImportPipelineResult> result_tx;
  std::vector<PairedStillJob> paired_jobs;  // the "both" still source
  std::vector<StillJob> still_jobs;         // "first" and "middle"
  std::uint64_t shot_count = 0;
  PictureSize thumb_size{0, 0};
  PictureSize hash_size{0, 0};
  std::uint32_t cluster_threshold = 50;
  StillSource still_source = StillSource::FirstFrame;
};

// Starts the import of a run's still files for the working timeline: the job from the
// files, the progress and result receivers, the busy state and "Importing stills… 0/{n}".
// `run_size` is the run's timeline size, when Resolve gave one.
void start_import_pipeline(App& app, std::vector<std::filesystem::path> stills, StillSource source,
                           std::optional<PictureSize> run_size);

// The import thread's body: the three stages, their progress events and one result.
void run_import_pipeline(ImportPipelineJob job);

}  // namespace corvane

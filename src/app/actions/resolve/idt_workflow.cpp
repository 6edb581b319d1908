/*
 * Performs the working timeline's IDT and colour-group writes in Resolve, together with the
 * Rec.709 detection that feeds the IDT view. detect_rec709_shots fills only the undecided
 * rec709_flags. rec709_verdicts first judges each thumbnail in parallel with looks_rec709, then
 * marks every unflagged hashed shot that looks like a flagged one. The apply actions share one
 * order: preconditions, then the working write target, then a sorted request to Resolve, then
 * bind_working_timeline, the recorded switch batch and the status text. record_idt_switch_batch
 * adds events to the history and one undo entry, then saves the history to the job file or through
 * autosave.
 */
#include "app/actions/resolve/idt_workflow.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/actions/image/image.h"
#include "app/actions/record_ranges.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/working_timeline.h"
#include "app/actions/status_text.h"
#include "app/autosave.h"
#include "app/persistence/job_file.h"
#include "resolve_control/groups.h"
#include "resolve_control/source_idt.h"
#include "similarity/hash.h"

namespace corvane {

namespace {

// The look-alike test of the spreading: both hash distances, each scaled to 0..128 over the
// common length, within 18 alone and weighted.
constexpr float kSpreadLimit = 18.0f;

// E.g. two 8-byte hashes with 9 differing bits give 128 x 9 / 64 = 18, exactly the spread limit.
float scaled_bit_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common == 0) return 0.0f;
  return 128.0f * static_cast<float>(hamming_distance(a, b)) / (8.0f * static_cast<float>(common));
}

bool looks_alike(const HashPair& a, const HashPair& b) {
  const float dg = scaled_bit_distance(a.double_gradient_hash, b.double_gradient_hash);
  const float g = scaled_bit_distance(a.gradient_hash, b.gradient_hash);
  // E.g. dg 12 and g 18 pass (max 18, weighted 8.4 + 5.4 = 13.8); dg 18 and g 20 fail on the max
  // alone.
  return std::max(dg, g) <= kSpreadLimit && 0.7f * dg + 0.3f * g <= kSpreadLimit;
}

// The raw pixels as they are when the shot has them, else its PNG decoded; no picture is no.
bool first_verdict(const App& app, std::size_t shot) {
  // Raw pixels avoid a PNG decode; they are judged even when a PNG exists too.
  if (shot < app.thumb_pixels.size() && app.thumb_pixels[shot]) return looks_rec709(*app.thumb_pixels[shot]);
  if (shot >= app.thumb_pngs.size() || !app.thumb_pngs[shot]) return false;
  const std::optional<RgbImage> image = decode_png_bytes(*app.thumb_pngs[shot]);
  // A PNG that fails to decode is judged no.
  return image && looks_rec709(image->pixels);
}

// Null for an index beyond the list or an unhashed shot.
const HashPair* hash_of(const App& app, std::size_t shot) {
  return shot < app.hash_pairs.size() && app.hash_pairs[shot] ? &*app.hash_pairs[shot] : nullptr;
}

// Per shot: the picture's verdict, then one step of spreading from those verdicts only.
std::vector<bool> rec709_verdicts(const App& app, std::size_t n) {
  // char rather than bool: std::vector<bool> packs bits, so parallel writes to neighbouring
  // indices would touch the same word.
  std::vector<char> first(n, 0);
  // This runs on the UI thread: isolated, so that while it waits the frame never picks up a
  // task of the import pipeline's loops, which share the arena.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) first[i] = first_verdict(app, i) ? 1 : 0;
    });
  });
  // Only picture verdicts seed the spreading; a shot marked by spreading does not pass the yes on.
  std::vector<const HashPair*> seeds;
  for (std::size_t i = 0; i < n; ++i) {
    if (first[i] != 0) {
      if (const HashPair* pair = hash_of(app, i)) seeds.push_back(pair);
    }
  }
  std::vector<bool> verdicts(first.begin(), first.end());
  // No seeds: the picture verdicts stand.
  if (seeds.empty()) return verdicts;
  for (std::size_t k = 0; k < n; ++k) {
    // Shots already yes are kept; unhashed shots keep their no.
    const HashPair* pair = first[k] != 0 ? nullptr : hash_of(app, k);
    if (pair == nullptr) continue;
    verdicts[k] = std::any_of(seeds.begin(), seeds.end(), [&](const HashPair* seed) { return looks_alike(*pair, *seed); });
  }
  return verdicts;
}

IdtSwapRequest swap_request(const App& app, std::vector<std::uint64_t> shots, const WriteTarget& target) {
  // Sorted ascending for Resolve, duplicates kept. Callers check current_edl before this
  // dereference.
  std::sort(shots.begin(), shots.end());
  return IdtSwapRequest{std::move(shots), record_spans_of(*app.current_edl), app.current_edl->fps_num,
                        app.current_edl->fps_den, "", target.timeline, clip_names_of(*app.current_edl)};
}

// Whether a write reached a clip of the timeline: some shot had an item of its own there.
bool reached_a_clip(std::size_t shots, std::uint64_t unmatched) { return unmatched < shots; }

// Copies the record into the stored event; the event index saturates at the int64 maximum, e.g.
// 2^63 is stored as 2^63 - 1.
IdtSwitchEvent switch_event(const IdtSwitchRecord& record, std::int64_t batch_id, std::int64_t time_ms) {
  IdtSwitchEvent event;
  event.batch_id = batch_id;
  event.timestamp_ms = time_ms;
  event.timeline_name = record.timeline_name;
  event.timeline_unique_id = record.timeline_unique_id;
  event.timeline_item_unique_id = record.timeline_item_unique_id;
  event.previous_media_pool_unique_id = record.previous_media_pool_unique_id;
  event.previous_idt_key = record.previous_idt_key;
  event.previous_idt_value = record.previous_idt_value;
  event.new_media_pool_unique_id = record.new_media_pool_unique_id;
  event.new_idt_value = record.new_idt_value;
  constexpr std::uint64_t kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  event.event_index = static_cast<std::int64_t>(std::min(record.event_index, kMaxStored));
  return event;
}

// The shot actions' shared preconditions; false when the status already says why not.
bool has_edl_and_shots(App& app, const std::vector<std::uint64_t>& shots) {
  // The EDL is checked first, so without one that message wins over an empty selection.
  if (!app.current_edl) {
    app.status = "Current EDL not loaded";
    return false;
  }
  if (shots.empty()) {
    app.status = "No clips selected";
    return false;
  }
  return true;
}

}  // namespace

void reset_shot_detections(App& app, std::uint64_t count) {
  // Clearing before resizing leaves every entry default-constructed rather than keeping old ones.
  app.source_inference_cache.clear();
  app.source_inference_cache.resize(static_cast<std::size_t>(count));
  app.source_inference_notes.clear();
  app.source_inference_error.reset();
}

bool looks_rec709(std::span<const std::uint8_t> rgb) {
  // Less than one pixel is no.
  if (rgb.size() < 3) return false;
  std::uint64_t samples = 0;
  std::uint64_t dark = 0;
  std::uint64_t bright = 0;
  float sum = 0.0f;
  float sum_sq = 0.0f;
  // Every fourth pixel.
  for (std::size_t at = 0; at + 2 < rgb.size(); at += 12) {
    // Rec.709 luma weights on values scaled to 0..1.
    const float y = 0.2126f * static_cast<float>(rgb[at]) / 255.0f + 0.7152f * static_cast<float>(rgb[at + 1]) / 255.0f +
                    0.0722f * static_cast<float>(rgb[at + 2]) / 255.0f;
    if (y <= 0.02f) {
      ++dark;
    } else if (y >= 0.98f) {
      ++bright;
    }
    sum += y;
    sum_sq += y * y;
    ++samples;
  }
  // 16 samples need at least 183 bytes, i.e. 61 pixels.
  if (samples < 16) return false;
  const float s = static_cast<float>(samples);
  const float d = static_cast<float>(dark) / s;
  const float b = static_cast<float>(bright) / s;
  const float clipped = d + b;
  // Clipped at both ends: e.g. 5% dark and 14% bright give 0.19 and pass.
  if (b >= 0.03f && d >= 0.03f && clipped >= 0.18f) return true;
  const float mean = sum / s;
  // The standard deviation of luma; the max keeps float rounding from taking the square root of a
  // negative.
  const float spread = std::sqrt(std::max(sum_sq / s - mean * mean, 0.0f));
  // Otherwise wide spread with some clipping: e.g. spread 0.35 and 12% clipped pass.
  return spread >= 0.33f && clipped >= 0.12f;
}

void detect_rec709_shots(App& app) {
  // The largest of the shot count and both thumbnail list sizes, so every thumbnail index has a
  // flag.
  const std::size_t n = std::max({static_cast<std::size_t>(app.shot_count), app.thumb_pngs.size(), app.thumb_pixels.size()});
  if (n == 0) {
    app.rec709_flags.clear();
    reset_shot_detections(app, 0);
    return;
  }
  // A change of size discards every flag, the user's choices among them, and resets the source
  // detections.
  if (app.rec709_flags.size() != n) {
    app.rec709_flags.assign(n, std::nullopt);
    reset_shot_detections(app, n);
  }
  // When all flags are decided nothing is computed, so calling this every frame costs only the
  // scan.
  if (std::none_of(app.rec709_flags.begin(), app.rec709_flags.end(), [](const auto& f) { return !f.has_value(); })) {
    return;
  }
  // Verdicts are computed for all shots, but only undecided entries take them.
  const std::vector<bool> verdicts = rec709_verdicts(app, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!app.rec709_flags[i]) app.rec709_flags[i] = verdicts[i];
  }
}

void set_rec709_include(App& app, std::uint64_t shot, bool include) {
  // Detection runs first so the list is sized to the shots before the choice is stored; a later
  // change of size would reset it.
  detect_rec709_shots(app);
  if (shot < app.rec709_flags.size()) app.rec709_flags[static_cast<std::size_t>(shot)] = include;
}

void record_idt_switch_batch(App& app, const std::vector<IdtSwitchRecord>& records, std::int64_t unix_ms) {
  if (records.empty()) return;
  constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
  // An id of 0 counts as unset and starts at 1; the counter stops at the maximum rather than
  // wrapping to 0.
  const std::uint64_t batch = app.next_idt_batch_id == 0 ? 1 : app.next_idt_batch_id;
  app.next_idt_batch_id = batch == kMaxId ? kMaxId : batch + 1;
  // The job file stores signed ids: they saturate there.
  constexpr std::uint64_t kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t stored_batch = static_cast<std::int64_t>(std::min(batch, kMaxStored));
  // Times before 1970 are stored as 0.
  const std::int64_t time_ms = std::max<std::int64_t>(unix_ms, 0);

  IdtSwitchBatch undo_batch;
  undo_batch.events.reserve(records.size());
  for (const IdtSwitchRecord& record : records) undo_batch.events.push_back(switch_event(record, stored_batch, time_ms));
  // The history gets copies of the events; the undo entry keeps the batch itself.
  app.idt_history.insert(app.idt_history.end(), undo_batch.events.begin(), undo_batch.events.end());
  app.undo_stack.push_back(std::move(undo_batch));
  // A new change makes the redo entries stale.
  app.redo_stack.clear();

  // Without a job the autosave thread writes the history: a write from here could meet its
  // own, and its older copy would then drop this batch.
  if (!app.job_path) return autosave_soon(app);
  // The history stays in memory for the next save when this write fails.
  (void)save_idt_switch_history(*app.job_path, app.idt_history, app.idt_history_kept);
}

void apply_rec709_to_shots(App& app, const Window& window, std::vector<std::uint64_t> shots) {
  if (!has_edl_and_shots(app, shots)) return;
  // A failed target stops before any write to Resolve.
  Result<WriteTarget> target = working_write_target(app);
  if (!target) {
    app.status = "Rec.709 IDT apply failed: " + target.error().full();
    return;
  }
  // Taken before shots is moved into the request.
  const std::size_t selected = shots.size();
  Result<IdtSwapResult> applied = apply_rec709_idt(swap_request(app, std::move(shots), *target));
  if (!applied) {
    app.status = "Rec.709 IDT apply failed: " + applied.error().full();
    return;
  }
  // E.g. 5 shots with 5 unmatched reached no clip, so false is passed.
  bind_working_timeline(app, *target, reached_a_clip(selected, applied->no_timeline_item));
  // The records come from Resolve's result; an empty list records nothing.
  record_idt_switch_batch(app, applied->records, window.unix_time_ms());
  std::string status = "Applied Rec.709 IDT to " + std::to_string(applied->applied) + " clip(s)" + target_note(*target);
  append_count(status, ", already Rec.709 ", applied->already_set);
  append_count(status, ", unmatched ", applied->no_timeline_item);
  append_count(status, ", missing IDT ", applied->no_media_pool_item);
  append_warnings(status, applied->messages);
  app.status = std::move(status);
}

void apply_auto_source_to_shots(App& app, const Window& window, std::vector<std::uint64_t> shots) {
  if (!has_edl_and_shots(app, shots)) return;
  Result<WriteTarget> target = working_write_target(app);
  if (!target) {
    app.status = "Auto-source IDT apply failed: " + target.error().full();
    return;
  }
  const std::size_t selected = shots.size();
  // The DCTL folders from the preferences go with the request.
  Result<SourceIdtResult> applied =
      run_source_idt_assignment(swap_request(app, std::move(shots), *target), app.gopro_aces_dctl_dirs);
  if (!applied) {
    app.status = "Auto-source IDT apply failed: " + applied.error().full();
    return;
  }
  bind_working_timeline(app, *target, reached_a_clip(selected, applied->no_timeline_item));
  record_idt_switch_batch(app, applied->records, window.unix_time_ms());
  std::string status =
      "Auto-source IDT applied to " + std::to_string(applied->applied) + " clip(s)" + target_note(*target);
  append_count(status, ", already matching ", applied->already_set);
  append_count(status, ", no source match ", applied->no_match);
  append_count(status, ", ambiguous ", applied->uncertain);
  append_count(status, ", unmatched ", applied->no_timeline_item);
  append_count(status, ", missing IDT ", applied->no_media_pool_item);
  append_count(status, ", missing file path ", applied->missing_file_path);
  append_warnings(status, applied->messages);
  app.status = std::move(status);
  // Resetting after success makes the next camera-workflow preview analyse the changed shots
  // again; it is sized to shot_count.
  reset_shot_detections(app, app.shot_count);
}

void assign_resolve_group(App& app, std::vector<std::uint64_t> shots, const std::optional<std::string>& group) {
  if (!has_edl_and_shots(app, shots)) return;
  Result<WriteTarget> target = working_write_target(app);
  if (!target) {
    app.status = "Resolve group update failed: " + target.error().full();
    return;
  }
  // Sorted ascending for Resolve, duplicates kept.
  std::sort(shots.begin(), shots.end());
  const std::size_t selected = shots.size();
  GroupAssignmentRequest request{std::move(shots), record_spans_of(*app.current_edl), app.current_edl->fps_num,
                                 app.current_edl->fps_den, group, target->timeline,
                                 clip_names_of(*app.current_edl)};
  Result<GroupAssignmentResult> assigned = assign_selection_to_color_group(request);
  if (!assigned) {
    app.status = "Resolve group update failed: " + assigned.error().full();
    return;
  }
  bind_working_timeline(app, *target, reached_a_clip(selected, assigned->unmatched_count));
  // Without a group name the clips are taken out of their groups, and the cleared count is
  // reported.
  std::string status = group ? "Assigned Resolve group '" + *group + "' to " + std::to_string(assigned->assigned_count) +
                                   " clip(s)"
                             : "Cleared Resolve groups for " + std::to_string(assigned->cleared_count) + " clip(s)";
  status += target_note(*target);
  append_count(status, ", unmatched ", assigned->unmatched_count);
  append_warnings(status, assigned->notes);
  app.status = std::move(status);
  // This re-sync does not set group_sync_reported, so the status above stays unless the re-sync
  // fails.
  sync_resolve_groups(app);
}

void assign_resolve_group_to_selection(App& app, const std::optional<std::string>& group) {
  // Checked here, so with no selection this message is shown even when no EDL is loaded.
  if (app.selected_shots.empty()) {
    app.status = "No clips selected";
    return;
  }
  // The selection is copied into a vector; assign_resolve_group sorts it.
  assign_resolve_group(app, {app.selected_shots.begin(), app.selected_shots.end()}, group);
}

}  // namespace corvane

/*
 * Infers, per selected shot, which camera source and input transform its media has, and either
 * writes that transform to the shot's clip in Resolve or reports it as rows without changing
 * anything. Both public operations check the working timeline, list its video items, match the EDL
 * events to them and detect the colour workflow once. They then run analyse_shot for each selected
 * shot against one AnalysisContext. analyse_shot finds the shot's item and media-pool clip, scans
 * the media file once per path and calls the inferer once per identity key, both cached in the
 * context, so shots cut from one file share a scan and inferences. The writing operation then
 * sorts each outcome into a counter, an already-set check or a swap through the candidate
 * transforms, and ends with summary messages.
 */
#include "resolve_control/source_idt.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "media_source/dctl.h"
#include "media_source/ingredients.h"
#include "media_source/quicktime.h"
#include "resolve_control/clip_props.h"
#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/logic.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timelines.h"
#include "util/number_text.h"
#include "util/text.h"

namespace corvane {
namespace {

// Identity keys with this prefix and at least one more character stand for the clip itself: their
// inference uses the shot's clip name and file path instead of a part of the scan.
constexpr std::string_view kClipPathPrefix = "clippath:";
// Caps the per-shot detail notes one assignment call adds to its messages at six; later notes are
// dropped silently, while log lines have no cap.
constexpr std::size_t kDetailBudget = 6;

// Two decimal places, so 0.5f gives "0.50".
std::string confidence_text(float confidence) { return format_f64_fixed(static_cast<double>(confidence), 2); }

// One-based and padded to three digits: shot 4 gives "shot #005", while shot 1233 gives "shot
// #1234" unpadded.
std::string shot_number(std::uint64_t shot) {
  std::string text = std::to_string(shot + 1);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  return "shot #" + text;
}

// Both callers pass a key already run through cache_key, so case and surrounding spaces do not
// matter; "clippath:" alone does not count.
bool is_clip_path_key(std::string_view key) {
  return key.size() > kClipPathPrefix.size() && key.substr(0, kClipPathPrefix.size()) == kClipPathPrefix;
}

// Paths and identity keys are cached under this form, so spellings that differ only in letter case
// or surrounding whitespace share one entry.
std::string cache_key(std::string_view text) { return to_ascii_lower(trim(text)); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// What stopped a shot before its inference, or that it was analysed.
enum class ShotStage { NoItem, ClipRaised, ClipNone, Audio, Analysed };

// Fields past the point where the shot stopped keep their defaults; a NoItem shot, for one,
// carries only its fallback name.
struct ShotAnalysis {
  ShotStage stage = ShotStage::NoItem;
  std::string clip_name;
  py::Ref item;
  std::size_t position = 0;  // of the item in the call's item list
  py::Ref clip;
  std::optional<std::string> file_path;
  std::optional<std::string> identity_note;
  SourceInference inference;
};

// The state one call shares between its shots: set-up results and the per-file and
// per-identity caches, so that shots cut from one file cost one read and one inference.
struct AnalysisContext {
  // The three reference members must outlive the context; messages is the caller's result list, so
  // warnings pushed here end up in the returned result.
  const IdtSwapRequest& request;
  const SourceInferer& infer;
  std::vector<VideoTrackItem> items;
  EventItemMatches matched;
  ColorWorkflow workflow = ColorWorkflow::Other;
  bool logging = false;
  std::vector<std::string>& messages;
  std::function<void(std::string)> detail;  // per-shot detail notes; none when not wanted
  // Keyed by cache_key of the file path; each scan of the call is kept with its warnings.
  std::unordered_map<std::string, MediaScan> scans;
  // Keyed by cache_key of the identity key and shared by all shots. The first shot to use a key
  // fixes its inference for the rest of the call, including clip path keys, whose inference comes
  // from that first shot's clip name and path.
  std::unordered_map<std::string, SourceInference> inferences;
  // Paths whose scan warnings were already reported, so a file's warnings reach the messages once
  // however many shots use it.
  std::unordered_set<std::string> warned;

  void log(const std::string& text) const {
    // Only the assignment operation turns logging on.
    if (logging) idt_log("[media-source] " + text);
  }
  void note(std::string text) const {
    if (detail) detail(std::move(text));
  }
};

// Falls back to "Clip N", N one-based, when GetName raises or returns anything but text.
std::string clip_name_of(PyObject* item, std::uint64_t shot) {
  if (auto name = py::call_method(item, "GetName")) {
    if (auto text = py::is_text(name->get()) ? py::text_of(name->get()) : std::nullopt) return *text;
  }
  return "Clip " + std::to_string(shot + 1);
}

// Scans a path at most once per call; the returned optional is always engaged.
std::optional<MediaScan> scan_shot_file(AnalysisContext& context, const std::string& path) {
  const std::string key = cache_key(path);
  auto found = context.scans.find(key);
  if (found == context.scans.end()) {
    MediaScan scan = scan_media_metadata(path);
    context.log("scanned '" + path + "' -> " + format_ingredient_summary(scan));
    found = context.scans.emplace(key, std::move(scan)).first;
  }
  // insert(...).second is true only the first time this path is reported.
  if (!found->second.warnings.empty() && context.warned.insert(key).second) {
    context.messages.push_back("Source metadata warning for '" + path + "': " + join(found->second.warnings, "; "));
  }
  return found->second;
}

// Each identity key gets its own inference, and ambiguous or transform-less ones are ignored. The
// most confident of the rest wins, the first of equals since the comparison is strict. Two
// different transforms both at or above kSourceAcceptThreshold turn the answer into a conflict.
// With no usable key, or no keys at all, one fallback inference runs over clip name, path and
// scan.
SourceInference shot_inference(AnalysisContext& context, const ShotAnalysis& shot, const std::optional<MediaScan>& scan,
                               const std::vector<std::string>& keys) {
  // When every key is a clip path key, the fallback gets the same inputs those keys got, with no
  // scan; an empty key list does not count, so its fallback keeps the scan.
  const bool only_clip_paths =
      !keys.empty() && std::all_of(keys.begin(), keys.end(), [](const std::string& key) {
        return is_clip_path_key(cache_key(key));
      });
  const std::optional<MediaScan> fallback_scan = only_clip_paths ? std::nullopt : scan;

  std::set<std::string> confident;
  std::optional<SourceInference> best;
  for (const std::string& raw_key : keys) {
    const std::string key = cache_key(raw_key);
    auto cached = context.inferences.find(key);
    if (cached == context.inferences.end()) {
      SourceInference made;
      if (is_clip_path_key(key)) {
        made = context.infer(shot.clip_name, shot.file_path, std::nullopt, context.workflow);
      } else {
        // Any other key names one identity inside the file's ingredients: its inference sees only
        // the part of the scan selected for it, and no clip name or path; with no scan it sees
        // nothing.
        const std::optional<MediaScan> part = scan ? select_ingredients_by_identity(*scan, key) : std::nullopt;
        made = context.infer(std::nullopt, std::nullopt, part, context.workflow);
      }
      cached = context.inferences.emplace(key, std::move(made)).first;
    }
    const SourceInference& inference = cached->second;
    if (inference.ambiguous || !inference.transform) continue;
    // A set of distinct transforms, so two keys agreeing on one transform, say at 0.9 and 0.6,
    // count once and are no conflict.
    if (inference.confidence >= kSourceAcceptThreshold) confident.insert(*inference.transform);
    if (!best || inference.confidence > best->confidence) best = inference;
  }

  // Keys giving A at 0.8 and B at 0.6 return an ambiguous result that keeps the best's candidates
  // and messages with transform, key and label cleared; with B at 0.5 instead, A wins.
  if (confident.size() >= 2) {
    SourceInference conflict = best.value_or(SourceInference{});
    conflict.transform.reset();
    conflict.key.reset();
    conflict.label.reset();
    conflict.confidence = 0.0f;
    conflict.ambiguous = true;
    conflict.messages.push_back("Conflicting ingredient identity assignments: " +
                                join(std::vector<std::string>(confident.begin(), confident.end()), ", "));
    return conflict;
  }
  if (best) return *best;
  return context.infer(shot.clip_name, shot.file_path, fallback_scan, context.workflow);
}

// The analysis every shot gets, up to its inference. Counting is left to the caller.
ShotAnalysis analyse_shot(AnalysisContext& context, std::uint64_t shot) {
  ShotAnalysis analysis;
  // None when the shot has no event or its event has no item of its own; the shot then stays
  // NoItem with a one-based fallback name.
  const std::optional<std::size_t> position = shot_item_position(shot, context.matched, context.items.size());
  if (!position) {
    analysis.clip_name = "Clip " + std::to_string(shot + 1);
    return analysis;
  }
  // The position is kept so a successful swap can replace this entry of the item list.
  analysis.position = *position;
  analysis.item = py::Ref::borrow(context.items[analysis.position].item.get());
  PyObject* item = analysis.item.get();
  analysis.clip_name = clip_name_of(item, shot);

  // A raised call and a None result are kept apart: the assignment counts both as no media-pool
  // item, while the analysis rows give them different statuses.
  auto clip = py::call_method(item, "GetMediaPoolItem");
  if (!clip) {
    analysis.stage = ShotStage::ClipRaised;
    return analysis;
  }
  if (clip->is_none()) {
    analysis.stage = ShotStage::ClipNone;
    return analysis;
  }
  analysis.clip = std::move(*clip);

  // The item's source frame range, when readable, goes to the key selection; otherwise none is
  // passed.
  std::optional<std::pair<std::int64_t, std::int64_t>> range;
  if (auto frames = source_frame_range(item)) range = std::make_pair(frames->start, frames->end);
  analysis.file_path = clip_file_path(analysis.clip.get());

  std::optional<MediaScan> scan;
  // With no file path there is no scan, and inference rests on the clip name and path plus any
  // clip path keys the selection yields.
  if (!analysis.file_path) {
    context.log("'" + analysis.clip_name + "' has no file path; using clip-name fallback inference");
  } else if (is_audio_file_path(*analysis.file_path)) {
    analysis.stage = ShotStage::Audio;
    return analysis;
  } else {
    scan = scan_shot_file(context, *analysis.file_path);
  }

  IngredientKeySelection selection = ingredient_identity_keys_for_range(
      analysis.file_path, scan, range, context.request.fps_num, context.request.fps_den);
  // The fallback note is logged, sent as a detail and kept; in the analysis it becomes the status
  // of an otherwise confident row.
  if (selection.note) {
    context.log(shot_number(shot) + " '" + analysis.clip_name + "' identity selection fallback: " + *selection.note);
    context.note("Identity mapping fallback for '" + analysis.clip_name + "': " + *selection.note);
    analysis.identity_note = selection.note;
  }
  analysis.inference = shot_inference(context, analysis, scan, selection.keys);
  analysis.stage = ShotStage::Analysed;
  return analysis;
}

// Set-up shared by both operations: the current timeline, its items, the matching and the
// colour workflow.
Result<AnalysisContext> prepare_context(ResolveSession& session, const IdtSwapRequest& request,
                                        const SourceInferer& infer, std::vector<std::string>& messages) {
  // The caller has read the current timeline into the session and checked it.
  AnalysisContext context{request, infer, {}, {}, ColorWorkflow::Other, false, messages, {}, {}, {}, {}};
  auto items = list_video_track_items(session.timeline.get());
  if (!items) return items.error();
  if (items->empty()) return Error("No video items found");
  context.items = std::move(*items);
  return context;
}

void detect_workflow(ResolveSession& session, AnalysisContext& context) {
  // The matching runs once per call, before any shot, with the spans, rate and clip names of the
  // request.
  context.matched = match_spans_to_items(session.timeline.get(), session.project.get(), context.request.record_spans,
                                         context.items, context.request.fps_num, context.request.fps_den,
                                         context.request.clip_names);
  ColorSettingsMap settings;
  // A failed settings read is reported but does not stop the call; detection then runs on an empty
  // settings map.
  if (auto read = read_project_color_settings(session.project.get())) {
    settings = std::move(*read);
  } else {
    context.messages.push_back("Project color settings read failed; using unknown workflow fallback: " +
                               read.error().full());
  }
  context.workflow = detect_color_workflow(session.timeline.get(), session.project.get(), settings);
}

// Empty when there are no candidates or the best has no reasons; each caller turns empty into its
// own wording or no reason.
std::string first_reason(const SourceInference& inference) {
  if (inference.candidates.empty() || inference.candidates.front().reasons.empty()) return {};
  return inference.candidates.front().reasons.front();
}

std::string candidate_summary(const SourceInference& inference) {
  if (inference.candidates.empty()) return "no candidates";
  const SourceCandidate& top = inference.candidates.front();
  return top.label + " (score " + std::to_string(top.score) + ", terms " +
         (top.matched_tokens.empty() ? std::string("none") : join(top.matched_tokens, ",")) + ")";
}

}  // namespace

// The order of checks decides which whole-call error wins: the working timeline, the media pool,
// the item listing, an empty item list, and only then an empty selection.
Result<SourceIdtResult> infer_and_apply_source_idt(ResolveSession& session, const IdtSwapRequest& request,
                                                   const std::vector<std::string>& dctl_dirs,
                                                   const SourceInferer& infer) {
  if (auto shown = expect_working_timeline(session, request.working_timeline); !shown) return shown.error();
  auto pool = py::call_method(session.project.get(), "GetMediaPool");
  if (!pool) return Error("GetMediaPool failed: " + pool.error().full());

  SourceIdtResult result;
  auto prepared = prepare_context(session, request, infer, result.messages);
  if (!prepared) return prepared.error();
  AnalysisContext& context = *prepared;
  if (request.selected_shots.empty()) return Error("No selected clips");
  detect_workflow(session, context);
  // The analysis-only operation leaves logging off and detail empty.
  context.logging = true;
  std::size_t details = 0;
  // Captures details and result by reference; both outlive every call of detail in the loop.
  context.detail = [&](std::string text) {
    if (details >= kDetailBudget) return;
    ++details;
    result.messages.push_back(std::move(text));
  };

  // The DCTL search runs once per call; under ACES with none found, the call still goes on.
  const std::vector<std::string> dctls = find_gopro_dctls(dctl_dirs);
  if (context.workflow == ColorWorkflow::Aces && dctls.empty()) {
    result.messages.push_back("GoPro DCTL search is enabled for ACES but no matching DCTL candidates were found");
  }
  PyObject* timeline = session.timeline.get();
  const std::optional<std::string> timeline_name = call_method_nonblank_text(timeline, "GetName");
  const std::optional<std::string> timeline_uid = item_unique_id(timeline);

  // One variant cache is shared by every swap of the call.
  IdtVariantCache variants;
  std::uint64_t audio = 0;
  std::uint64_t failed = 0;
  std::string first_failure;
  // Shots are handled in the request's order, so records follow it. Each shot lands in at most one
  // outcome counter, and shots whose swaps all fail land in none; missing_file_path adds to
  // whatever an analysed shot gets.
  for (std::uint64_t shot : request.selected_shots) {
    ShotAnalysis analysis = analyse_shot(context, shot);
    const std::string& name = analysis.clip_name;
    const std::string prefix = shot_number(shot) + " '" + name + "' ";
    switch (analysis.stage) {
      case ShotStage::NoItem:
        ++result.no_timeline_item;
        continue;
      case ShotStage::ClipRaised:
      case ShotStage::ClipNone:
        ++result.no_media_pool_item;
        continue;
      // Audio shots also count as no_match, so the audio and no-match summary lines overlap.
      case ShotStage::Audio:
        ++result.no_match;
        ++audio;
        context.log(prefix + "skipped obvious audio file '" + *analysis.file_path + "'");
        context.note("Skipped obvious audio media for '" + name + "': " + *analysis.file_path);
        continue;
      case ShotStage::Analysed:
        break;
    }
    if (!analysis.file_path) ++result.missing_file_path;
    const SourceInference& inference = analysis.inference;
    // Ambiguity is tested first, then no candidate, then low confidence, so a low-confidence
    // inference with no candidate counts as no_match, not uncertain.
    if (inference.ambiguous) {
      ++result.uncertain;
      const std::string top = inference.candidates.empty() ? "no candidates" : inference.candidates.front().label;
      context.log(prefix + "ambiguous inference (top: " + top + ")");
      context.note("Ambiguous source inference for '" + name + "': " + candidate_summary(inference));
      continue;
    }
    const std::vector<std::string> candidates =
        dctl_candidates_for_clip(inference.transform, inference.label, context.workflow, dctls);
    if (candidates.empty()) {
      ++result.no_match;
      context.log(prefix + "no source transform match");
      context.note("No source transform for '" + name + "': " +
                   (inference.messages.empty() ? std::string("starter-map did not match") : inference.messages.front()));
      continue;
    }
    if (inference.confidence < kSourceAcceptThreshold) {
      ++result.uncertain;
      const std::string confidence = confidence_text(inference.confidence);
      context.log(prefix + "low confidence " + confidence + " for '" + candidates.front() + "'");
      const std::string reason = first_reason(inference);
      context.note("Low-confidence source inference for '" + name + "' (" + confidence +
                   "): " + (reason.empty() ? std::string("no source evidence") : reason));
      continue;
    }
    PyObject* clip = analysis.clip.get();
    bool already = false;
    // The clip's IDT property is read afresh for each non-blank candidate; a match with any
    // candidate, not only the first, counts the shot as already set and skips the swap.
    for (const std::string& candidate : candidates) {
      if (is_blank(candidate)) continue;
      auto property = find_idt_clip_property(clip);
      if (property && idt_read_back_matches(property->value, candidate)) {
        context.log(prefix + "already set to '" + candidate + "'");
        already = true;
        break;
      }
    }
    if (already) {
      ++result.already_set;
      continue;
    }
    context.log(prefix + "inferred '" + candidates.front() + "' (confidence " +
                confidence_text(inference.confidence) + ")");

    PyObject* item = analysis.item.get();
    // The record takes the timeline, item, clip and previous IDT before any swap, so it keeps the
    // state the swap replaced.
    IdtSwitchRecord record;
    record.timeline_name = timeline_name;
    record.timeline_unique_id = timeline_uid;
    record.timeline_item_unique_id = item_unique_id(item);
    record.previous_media_pool_unique_id = item_unique_id(clip);
    if (auto property = find_idt_clip_property(clip)) {
      record.previous_idt_key = property->key;
      if (!is_blank(property->value)) record.previous_idt_value = property->value;
    }
    record.event_index = shot;

    std::string last_error;
    bool swapped = false;
    // Candidates are tried in order and the first success ends the loop; each failure overwrites
    // last_error, so a shot that fails every candidate reports the last one's error.
    for (const std::string& candidate : candidates) {
      auto done = swap_item_idt(session.resolve.get(), pool->get(), timeline, item, clip, candidate,
                                record.previous_idt_key, variants);
      if (!done) {
        last_error = done.error().full();
        idt_log("Auto-source IDT candidate '" + candidate + "' failed for '" + name + "': " + last_error);
        continue;
      }
      record.new_idt_value = candidate;
      // The swap may have replaced the item: the record names the item the timeline now has.
      record.timeline_item_unique_id = item_unique_id(done->get());
      if (auto now = py::call_method(done->get(), "GetMediaPoolItem"); now && !now->is_none()) {
        record.new_media_pool_unique_id = item_unique_id(now->get());
      }
      // The list entry becomes the swapped-in item, so it matches the timeline for the rest of the
      // call.
      context.items[analysis.position].item = done->copy();
      result.records.push_back(std::move(record));
      ++result.applied;
      swapped = true;
      break;
    }
    if (!swapped) {
      // The status shows this one: it names the clip, as the count alone does not.
      if (failed++ == 0) first_failure = "Shot #" + std::to_string(shot + 1) + " '" + name + "': " + last_error;
      idt_log("Auto-source IDT swap failed for '" + name + "' (tried " + std::to_string(candidates.size()) +
              " candidate(s)): " + last_error);
    }
  }

  // A zero count adds no message; applied and already_set get no summary line.
  const auto summary = [&](std::uint64_t count, const std::string& before, const std::string& after) {
    if (count > 0) result.messages.push_back(before + std::to_string(count) + after);
  };
  summary(result.no_media_pool_item, "No media pool item/IDT property detected for ", " clip(s)");
  summary(result.missing_file_path, "Missing file path on ", " clip(s); clip-name fallback used");
  summary(audio, "Skipped obvious audio media files for ", " clip(s)");
  summary(result.no_match, "No starter-map source match for ", " clip(s)");
  summary(result.uncertain, "Ambiguous source inference for ", " clip(s)");
  // The failure goes first, with its first reason: the status shows only the first message.
  if (failed > 0) {
    result.messages.insert(result.messages.begin(), "Failed duplicate/apply/swap pipeline for " +
                                                        std::to_string(failed) + " clip(s): " + first_failure);
  }
  return result;
}

Result<SourceIdtResult> run_source_idt_assignment(const IdtSwapRequest& request,
                                                  const std::vector<std::string>& dctl_dirs) {
  // Opens the session without a timeline refresh and uses the default inferer.
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return infer_and_apply_source_idt(session, request, dctl_dirs);
  });
}

Result<SourceAnalysisResult> infer_timeline_sources(ResolveSession& session, const IdtSwapRequest& request,
                                                    const SourceInferer& infer) {
  SourceAnalysisResult result;
  // An empty selection returns an empty result before the working timeline is even checked, so it
  // never fails.
  if (request.selected_shots.empty()) return result;
  if (auto shown = expect_working_timeline(session, request.working_timeline); !shown) return shown.error();
  auto prepared = prepare_context(session, request, infer, result.messages);
  if (!prepared) return prepared.error();
  AnalysisContext& context = *prepared;
  detect_workflow(session, context);

  for (std::uint64_t shot : request.selected_shots) {
    ShotAnalysis analysis = analyse_shot(context, shot);
    // One row per selected shot, whatever stage it reached; only the Analysed stage fills the
    // inference fields.
    ShotSourceDetection row;
    row.clip_name = analysis.clip_name;
    row.shot_index = shot;
    switch (analysis.stage) {
      case ShotStage::NoItem:
        row.status = "No matching timeline item for this shot";
        break;
      case ShotStage::ClipRaised:
        row.status = "No media pool item for this shot";
        break;
      case ShotStage::ClipNone:
        row.status = "Media pool item missing for this shot";
        break;
      case ShotStage::Audio:
        row.file_path = analysis.file_path;
        row.status = "Skipped auto-source scan for obvious audio media file";
        break;
      case ShotStage::Analysed: {
        const SourceInference& inference = analysis.inference;
        row.file_path = analysis.file_path;
        row.transform = inference.transform;
        row.label = inference.label;
        // Camera is set for any non-ambiguous answer with a transform, low confidence included,
        // though the assignment skips low-confidence shots.
        if (!inference.ambiguous && inference.transform) row.camera = first_token_nonempty(inference.label);
        if (std::string reason = first_reason(inference); !reason.empty()) row.reason = reason;
        row.confidence = inference.confidence;
        row.ambiguous = inference.ambiguous;
        const std::optional<std::string> first_message =
            inference.messages.empty() ? std::nullopt : std::optional<std::string>(inference.messages.front());
        if (inference.ambiguous) {
          row.status = first_message.value_or("Ambiguous source inference");
        } else if (!inference.transform) {
          row.status = first_message.value_or("No source transform match");
        } else if (inference.confidence < kSourceAcceptThreshold) {
          row.status = "Low-confidence source inference (" + confidence_text(inference.confidence) + ")";
        } else {
          // A confident row's status is the identity fallback note, or none.
          row.status = analysis.identity_note;
        }
        break;
      }
    }
    result.rows.push_back(std::move(row));
  }
  // Stable, so rows of a shot selected twice keep the request's order; otherwise rows follow shot
  // index whatever the selection order.
  std::stable_sort(result.rows.begin(), result.rows.end(),
                   [](const ShotSourceDetection& a, const ShotSourceDetection& b) { return a.shot_index < b.shot_index; });
  return result;
}

Result<SourceAnalysisResult> run_source_analysis(const IdtSwapRequest& request) {
  return with_resolve_session(TimelineRefresh::No,
                              [&](ResolveSession& session) { return infer_timeline_sources(session, request); });
}

std::string inference_transform_label(const ShotSourceDetection& detection) {
  // A blank camera falls through to the label's first word; a non-blank one is returned trimmed.
  if (detection.camera && !is_blank(*detection.camera)) return std::string(trim(*detection.camera));
  if (auto word = first_token_nonempty(detection.label)) return *word;
  return "Unknown";
}

}  // namespace corvane

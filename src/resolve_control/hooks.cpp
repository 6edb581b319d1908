/*
 * Implements the timeline-format session operations and the bin-to-timeline builders, each run
 * inside with_resolve_session. A conform finds the wanted timeline and makes it current. It reads
 * the source clip's rate and writes it with drop frame, then writes a resolution taken from the
 * clip or from the largest output size, then output and monitor sizing and the SDI link mode. A
 * failed rate or resolution write stops the run and leaves earlier writes in place. The bin
 * builders list the current bin's clips or sub-bins once, read the project's timeline names into a
 * BinRun, then create timelines one at a time, gathering counts and messages in the run's result.
 */
#include "resolve_control/hooks.h"

#include <cmath>

#include "resolve_control/clip_props.h"
#include "resolve_control/convert.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/output_sizing.h"
#include "resolve_control/session.h"
#include "resolve_control/timeline_format.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// ---- timeline settings ------------------------------------------------------------------

// The clip rate as a rational, with drop frame for the NTSC multiples of 30 (29.97, 59.94, ...).
TimelineConformResult conform_rate(double fps) {
  auto [num, den] = fps_to_rational(fps);
  TimelineConformResult result;
  result.fps_num = num;
  result.fps_den = den;
  // Drop frame needs a 1001 denominator whose numerator in thousands is a multiple of 30:
  // 30000/1001 gives 30 and 60000/1001 gives 60, both drop frame, while 24000/1001 gives 24 and
  // stays non-drop.
  result.drop_frame = den == 1001 && (num / 1000) % 30 == 0;
  return result;
}

// Where the conform takes the resolution it writes: the timeline's source clip, or the largest
// entry of the output list.
enum class ConformSource { SourceClip, OutputList };

// The rate is written before the resolution, so a failed resolution write leaves the new rate in
// place; any error from finding the timeline returns before anything is written.
Result<TimelineConformResult> conform_in_session(ResolveSession& session, const TimelineIdentity& wanted,
                                                 const std::vector<Resolution>& output_resolutions,
                                                 SdiLinkMode sdi_link, ConformSource resolution_from) {
  PyObject* project = session.project.get();
  auto found = find_timeline_by_identity(project, wanted);
  if (!found) return found.error();
  // The timeline is made current next, and a raising or refused SetCurrentTimeline does not stop
  // the conform.
  PyObject* timeline = found->get();
  (void)py::call_method(project, "SetCurrentTimeline", {timeline});

  auto clip = current_source_clip(timeline);
  if (!clip) return clip.error();
  auto fps = read_clip_fps(clip->get());
  if (!fps) return Error("Source media frame rate not found");
  TimelineConformResult result = conform_rate(*fps);
  result.timeline = timeline_as_found(timeline, wanted);
  if (auto rate = set_timeline_frame_rate(timeline, project, result.fps_num, result.fps_den, result.drop_frame);
      !rate) {
    return rate.error();
  }

  Resolution source;
  // The output-list source never reads the clip's resolution, so an imported timeline conforms
  // even when its clip reports none.
  if (resolution_from == ConformSource::OutputList) {
    source = largest_resolution(output_resolutions);
  } else if (auto read = read_current_clip_resolution(clip->get())) {
    source = *read;
  } else {
    return Error("Clip resolution not found");
  }
  if (auto written = set_timeline_resolution(timeline, project, source.width, source.height); !written) {
    return written.error();
  }
  result.width = source.width;
  result.height = source.height;

  // Sizing and SDI link are best effort: a refused output or monitor size leaves that field
  // absent, and the conform still succeeds.
  OutputSizingResult sizing = apply_output_sizing(timeline, project, source.width, source.height, output_resolutions);
  if (sizing.output_applied) result.output = Resolution{sizing.output_width, sizing.output_height};
  if (sizing.monitor_applied) result.monitor = Resolution{sizing.monitor_width, sizing.monitor_height};
  result.sdi_link_applied = apply_sdi_link_mode(timeline, project, sdi_link);
  return result;
}

// ---- timelines from bins ----------------------------------------------------------------

enum class BinMode { PerClip, PerSubBin };

// State shared by one bin run: the media pool to create in, the trimmed suffix, the names already
// used (project timelines plus each name handed out) and the result that the helpers add to.
struct BinRun {
  ResolveSession& session;
  PyObject* media_pool = nullptr;
  std::string suffix;  // trimmed
  bool interlaced = false;
  BinMode mode = BinMode::PerClip;
  std::set<std::string> taken;
  BinTimelinesResult result;

  // A failed read of the project's timeline names leaves the set as it was, so names then collide
  // only among the timelines this run creates.
  void read_taken_names() {
    auto names = project_timeline_names(session.project.get(), false);
    if (names) taken.insert(names->begin(), names->end());
  }

  // Each name that had to be changed counts once in made_unique.
  std::string unique_name(const std::string& base) {
    bool made_unique = false;
    std::string name = unique_name_in(taken, base, made_unique);
    if (made_unique) ++result.made_unique;
    return name;
  }

  // Creates the timeline from the clips and gives it its own settings and the clip rate.
  void create(const std::string& name, std::vector<py::Arg> clips, std::optional<double> fps) {
    // Every failure goes into messages and failed rather than being returned, so one bad clip or
    // sub-bin does not stop the rest of the run.
    auto timeline = py::call_method(media_pool, "CreateTimelineFromClips", {name, py::Arg::list(std::move(clips))});
    if (!timeline) {
      result.messages.push_back("CreateTimelineFromClips failed for '" + name + "': " + timeline.error().full());
      ++result.failed;
      return;
    }
    if (timeline->is_none()) {
      result.messages.push_back("CreateTimelineFromClips returned None for '" + name + "'");
      ++result.failed;
      return;
    }
    // Custom settings are switched on before the frame rate is written, and a timeline whose rate
    // write fails still counts as created.
    use_custom_timeline_settings(timeline->get());
    if (!fps) {
      result.messages.push_back("FPS not found for '" + name + "', leaving timeline frame rate unchanged");
    } else {
      std::string text = frame_rate_setting_text(*fps, interlaced);
      auto set = py::call_method(timeline->get(), "SetSetting", {"timelineFrameRate", text});
      // A raising write is reported per clip; the per-sub-bin run passes over it silently.
      bool report = set ? !call_result_truthy(set->get()) : mode == BinMode::PerClip;
      // A write that answers falsy is reported in both modes.
      if (report) result.messages.push_back("Set timeline frame rate failed for '" + name + "' (FPS " + text + ")");
    }
    // The identity keeps the name this run asked for, together with the unique id Resolve reports
    // for the new timeline.
    result.created_timelines.push_back(TimelineIdentity{name, item_unique_id(timeline->get())});
    ++result.created;
  }
};

// The trimmed text, or the fallback when nothing is left after trimming.
std::string trimmed_or(std::string_view text, const char* fallback) {
  std::string_view t = trim(text);
  return t.empty() ? std::string(fallback) : std::string(t);
}

// Absent when GetName raises; any other answer goes through text_of.
std::optional<std::string> name_text(PyObject* object) {
  auto name = py::call_method(object, "GetName");
  if (!name) return std::nullopt;
  return py::text_of(name->get());
}

void timelines_per_clip(BinRun& run, const std::vector<py::Ref>& clips) {
  for (const py::Ref& clip : clips) {
    // A clip with no readable name is named "Clip". The suffix is appended, the result is trimmed,
    // and a name still blank becomes "Timeline". For example, clip " A001 " with suffix "_v1"
    // gives "A001_v1".
    std::string clip_name(trim(name_text(clip.get()).value_or("Clip")));
    std::string base = trimmed_or(run.suffix.empty() ? clip_name : clip_name + run.suffix, "Timeline");
    std::string name = run.unique_name(base);
    run.create(name, {py::Arg(clip)}, read_clip_fps(clip.get()));
    // processed counts every clip, including those whose timeline could not be created.
    ++run.result.processed;
  }
}

void timelines_per_subbin(BinRun& run, const std::vector<py::Ref>& bins) {
  for (const py::Ref& bin : bins) {
    // A sub-bin whose clip list cannot be read counts as failed; one with no clips is skipped with
    // a message and counts as neither processed nor failed.
    std::string bin_name = name_text(bin.get()).value_or("Bin");
    auto listing = py::call_method(bin.get(), "GetClipList");
    if (!listing) {
      run.result.messages.push_back("GetClipList failed for bin '" + bin_name + "': " + listing.error().full());
      ++run.result.failed;
      continue;
    }
    std::vector<py::Ref> clips = list_or_dict_values(listing->get());
    if (clips.empty()) {
      run.result.messages.push_back("Bin '" + bin_name + "' has no clips, skipped");
      continue;
    }
    // The name is built by episode_timeline_name from the sub-bin name and suffix, then made
    // unique, and processed counts the sub-bin even if creation then fails.
    std::string name = run.unique_name(trimmed_or(episode_timeline_name(bin_name, run.suffix), "Timeline"));
    ++run.result.processed;
    std::optional<double> fps;
    // The rate comes from the first clip that reports one; clips after it are not read.
    for (const py::Ref& clip : clips) {
      if ((fps = read_clip_fps(clip.get()))) break;
    }
    run.create(name, std::vector<py::Arg>(clips.begin(), clips.end()), fps);
  }
}

bool is_listing(PyObject* value) { return py::is_list(value) || py::is_dict(value); }

Result<BinTimelinesResult> build_bin_timelines(ResolveSession& session, BinMode mode, std::string_view suffix,
                                               bool interlaced) {
  // The current bin gives both the folder to list and the media pool that creates the timelines.
  auto bin = current_bin(session.project.get());
  if (!bin) return bin.error();
  BinRun run{session, bin->media_pool.get(), std::string(trim(suffix)), interlaced, mode, {}, {}};

  std::vector<py::Ref> entries;
  // Per clip, a listing that is neither a list nor a dict fails the operation; per sub-bin, a
  // raising listing fails it with a GetSubFolderList prefix. In both modes an empty listing ends
  // the run successfully with a message.
  if (mode == BinMode::PerClip) {
    auto listing = py::call_method(bin->folder.get(), "GetClipList");
    if (!listing) return listing.error();
    if (!is_listing(listing->get())) return Error("GetClipList returned unsupported type");
    entries = list_or_dict_values(listing->get());
    if (entries.empty()) {
      run.result.messages.push_back("No clips found in current bin");
      return run.result;
    }
  } else {
    auto listing = py::call_method(bin->folder.get(), "GetSubFolderList");
    if (!listing) return Error("GetSubFolderList failed: " + listing.error().full());
    entries = list_or_dict_values(listing->get());
    if (entries.empty()) {
      run.result.messages.push_back("No sub-bins found in current bin");
      return run.result;
    }
  }

  // Taken names are read only when there is work to do, and before any timeline is created, so the
  // names made in this run are seen through the set.
  run.read_taken_names();
  if (mode == BinMode::PerClip) {
    timelines_per_clip(run, entries);
  } else {
    timelines_per_subbin(run, entries);
  }
  return std::move(run.result);
}

}  // namespace

Result<TimelineSettings> current_timeline_settings() {
  // Refreshes the current timeline before reading and stores its rate in the session, so the
  // session carries the rate of the timeline just read.
  return with_resolve_session(TimelineRefresh::Yes, [](ResolveSession& session) -> Result<TimelineSettings> {
    TimelineSettings settings = read_timeline_settings(session.timeline.get(), session.project.get());
    session.fps_num = settings.fps_num;
    session.fps_den = settings.fps_den;
    session.drop_frame = settings.drop_frame;
    return settings;
  });
}

Result<FoundTimelineSettings> named_timeline_settings(const TimelineIdentity& wanted) {
  // Reads the found timeline without making it current or touching the session's rate.
  return with_resolve_session(TimelineRefresh::No, [&wanted](ResolveSession& session) -> Result<FoundTimelineSettings> {
    auto timeline = find_timeline_by_identity(session.project.get(), wanted);
    if (!timeline) return timeline.error();
    return FoundTimelineSettings{read_timeline_settings(timeline->get(), session.project.get()),
                                 timeline_as_found(timeline->get(), wanted)};
  });
}

Result<TimelineConformResult> conform_timeline_settings(const TimelineIdentity& timeline,
                                                        const std::vector<Resolution>& output_resolutions,
                                                        SdiLinkMode sdi_link) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return conform_in_session(session, timeline, output_resolutions, sdi_link, ConformSource::SourceClip);
  });
}

Result<TimelineConformResult> conform_imported_timeline_settings(const TimelineIdentity& timeline,
                                                                 const std::vector<Resolution>& output_resolutions,
                                                                 SdiLinkMode sdi_link) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return conform_in_session(session, timeline, output_resolutions, sdi_link, ConformSource::OutputList);
  });
}

Result<bool> set_sdi_link(SdiLinkMode sdi_link) {
  // Writes to the refreshed current timeline, not to a named one.
  return with_resolve_session(TimelineRefresh::Yes, [sdi_link](ResolveSession& session) -> Result<bool> {
    return apply_sdi_link_mode(session.timeline.get(), session.project.get(), sdi_link);
  });
}

Result<TimelineIdentity> set_named_timeline_resolution(const TimelineIdentity& wanted, std::uint32_t width,
                                                       std::uint32_t height) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<TimelineIdentity> {
    auto timeline = find_timeline_by_identity(session.project.get(), wanted);
    if (!timeline) return timeline.error();
    // Only width and height are written; rate, sizing and SDI link stay as they were.
    if (auto written = set_timeline_resolution(timeline->get(), session.project.get(), width, height); !written) {
      return written.error();
    }
    return timeline_as_found(timeline->get(), wanted);
  });
}

std::string frame_rate_setting_text(double fps, bool use_resolve_interlaced_timeline_handling) {
  struct NtscRate {
    double rate;
    double whole;
  };
  static constexpr NtscRate kNtsc[] = {{29.97, 29}, {23.976, 23}, {47.952, 47}, {59.94, 59}, {95.904, 95}, {119.88, 119}};
  // Rates within 0.0001 of a whole number snap to it, and rates within 0.01 of a table rate take
  // that rate and its truncated whole part. Take 23.976: it stays 23.976 and matches the second
  // entry. It gives "23" without interlaced handling, or the formatted 23.976 with it; 25.00001
  // gives "25".
  double rounded = std::round(fps);
  double precise = std::fabs(rounded - fps) < 0.0001 ? rounded : fps;
  double whole = precise;
  for (const NtscRate& ntsc : kNtsc) {
    if (std::fabs(fps - ntsc.rate) < 0.01) {
      precise = ntsc.rate;
      whole = ntsc.whole;
      break;
    }
  }
  if (use_resolve_interlaced_timeline_handling) return format_setting_number(precise);
  // Outside the table the whole part is the rounded rate, so 12.5 gives "13". The value is clamped
  // to between 1 and the 32-bit maximum before conversion.
  double number = std::round(whole);
  if (!(number >= 1.0)) number = 1.0;  // also for a rate that is not a number
  if (number > 4294967295.0) number = 4294967295.0;
  return std::to_string(static_cast<std::uint64_t>(number));
}

std::string unique_name_in(std::set<std::string>& taken, const std::string& base, bool& made_unique) {
  // made_unique stays true even when every suffix up to 9999 is taken and the base is returned
  // unchanged.
  made_unique = taken.contains(base);
  std::string chosen = base;
  if (made_unique) {
    for (int n = 2; n <= 9999; ++n) {
      std::string candidate = base + " (" + std::to_string(n) + ")";
      if (!taken.contains(candidate)) {
        chosen = std::move(candidate);
        break;
      }
    }
  }
  taken.insert(chosen);
  return chosen;
}

Result<BinTimelinesResult> create_timeline_from_current_bin(std::string_view suffix,
                                                            bool use_resolve_interlaced_timeline_handling) {
  // Both builders run without refreshing the current timeline and share build_bin_timelines,
  // differing only in the mode.
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return build_bin_timelines(session, BinMode::PerClip, suffix, use_resolve_interlaced_timeline_handling);
  });
}

Result<BinTimelinesResult> create_timelines_per_subbin(std::string_view suffix,
                                                       bool use_resolve_interlaced_timeline_handling) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) {
    return build_bin_timelines(session, BinMode::PerSubBin, suffix, use_resolve_interlaced_timeline_handling);
  });
}

}  // namespace corvane

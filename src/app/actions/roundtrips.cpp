/*
 * Builds the round-trips into Resolve. roundtrip_without_perceptual_tc writes the working EDL's
 * events as a file in the process temp folder, and roundtrip_current_timeline has Resolve export
 * its current timeline as one; both hand that file to import_tail. import_tail keeps Resolve's
 * current timeline, imports the file under a unique name, runs the colour inherit and the format
 * conform on the new timeline, puts the kept timeline back, then deletes the file and reloads the
 * timeline list. Every path ends by setting app.status.
 */
#include "app/actions/roundtrips.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/actions/compare.h"
#include "app/actions/jobs.h"
#include "app/actions/resolve/working_timeline.h"
#include "app/actions/timeline_commands.h"
#include "app/actions/timelines.h"
#include "edl/edl.h"
#include "resolve_control/color_inherit.h"
#include "resolve_control/hooks.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/pipeline.h"
#include "util/name_filters.h"
#include "util/process_temp.h"

namespace corvane {

namespace {

// Copies the conform result into the shape the import summary formats; output and monitor sizes
// stay absent when the conform reported none.
ConformOutcome conform_outcome(const TimelineConformResult& conformed) {
  ConformOutcome outcome;
  if (conformed.output) outcome.output_size = std::pair{conformed.output->width, conformed.output->height};
  if (conformed.monitor) outcome.monitor_size = std::pair{conformed.monitor->width, conformed.monitor->height};
  outcome.fps_num = conformed.fps_num;
  outcome.fps_den = conformed.fps_den;
  outcome.width = conformed.width;
  outcome.height = conformed.height;
  outcome.drop_frame = conformed.drop_frame;
  outcome.sdi_applied = conformed.sdi_link_applied;
  return outcome;
}

// Once Resolve holds the timeline the file has served; failures to remove it are ignored.
void finish_import(App& app, const std::filesystem::path& path) {
  // The error_code overload keeps a failed removal from throwing, and the reload's result is
  // dropped, so neither can replace the status the import already built.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  (void)reload_resolve_timeline_list(app);
}

// Inherits the colour settings of the imported timeline and conforms its video format, the
// timeline found by the id Resolve gave it; the status they end with.
std::string settings_steps(const App& app, const TimelineIdentity& imported) {
  const std::string& name = imported.name;
  // The inherit runs first; when it fails the conform is not attempted and the status carries only
  // the inherit's error.
  Result<ColorInheritResult> inherited = inherit_color_settings_in_session(imported);
  if (!inherited) {
    return "Resolve import complete: " + name + " (color/IDT inherit failed: " + inherited.error().full() + ")";
  }
  Result<TimelineConformResult> conformed =
      conform_imported_timeline_settings(imported, configured_output_resolutions(app), app.resolve_sdi_link_mode);
  // A conform failure still reports what the inherit applied, since the inherit result goes to the
  // failure formatter too.
  if (!conformed) return format_import_conform_failure(name, *inherited, conformed.error().full());
  return format_import_summary(name, *inherited, conform_outcome(*conformed));
}

// Imports the file as the timeline `name` (already unique), then the settings steps. They make
// the new timeline current: the one current before comes back before the timeline list is read.
void import_tail(App& app, const std::filesystem::path& path, const std::string& name) {
  // Kept before the import because the import and the settings steps can leave the new timeline
  // current.
  const KeptTimeline kept = keep_current_timeline();
  Result<TimelineIdentity> imported = import_timeline_from_file(name, path);
  // A refused import returns here: the file is not removed and the kept timeline is not put back.
  if (!imported) {
    app.status = "Resolve import failed: " + imported.error().full();
    return;
  }
  // Pairs the requested name with the id Resolve returned, so both settings steps address the
  // timeline just imported.
  std::string status = settings_steps(app, TimelineIdentity{name, imported->unique_id});
  // Put back before finish_import reloads the list, so the list is read with the kept timeline
  // current again; a failure to put it back is appended to the status.
  status += put_back_current_timeline(kept);
  finish_import(app, path);
  app.status = std::move(status);
}

}  // namespace

std::vector<SyntheticEdlEvent> roundtrip_events(const EdlData& edl) {
  std::vector<SyntheticEdlEvent> events;
  events.reserve(edl.events.size());
  // Events without a clip name take a reel from their one-based position, zero-padded to three
  // digits: the fourth event gives R004, the thousandth R1000.
  for (std::size_t i = 0; i < edl.events.size(); ++i) {
    const EdlEvent& event = edl.events[i];
    std::string reel;
    if (event.clip_name) {
      reel = edl_reel_name(*event.clip_name);
    } else {
      char numbered[32];
      std::snprintf(numbered, sizeof numbered, "R%03zu", i + 1);
      reel = numbered;
    }
    events.push_back(SyntheticEdlEvent{event.rec_in, event.rec_out, event.src_in, event.src_out, std::move(reel)});
  }
  return events;
}

void roundtrip_without_perceptual_tc(App& app, const Window& window) {
  refresh_stale_matches(app);
  if (!app.current_edl) {
    app.status = "Import EDL first";
    return;
  }
  const EdlData& edl = *app.current_edl;
  // The sanitised title names both the file and, through unique_timeline_name, the new Resolve
  // timeline, so both carry the same replaced characters.
  const std::string file_title = sanitize_file_name_chars(app.current_name.value_or("Timeline") + app.export_suffix);
  const std::string name = unique_timeline_name(file_title);
  // A negative clock is clamped to 0 so the file name never carries a minus sign; e.g. title
  // "Edit_perceptual" at 12345 ms gives "Edit_perceptual_12345.edl".
  const std::int64_t ms = std::max<std::int64_t>(window.unix_time_ms(), 0);
  const Result<std::filesystem::path> folder = process_temp_dir();
  if (!folder) {
    app.status = "Synthetic EDL error: " + folder.error().full();
    return;
  }
  const std::filesystem::path path = *folder / (file_title + "_" + std::to_string(ms) + ".edl");
  // Without a drop-frame flag in the EDL, default_drop_frame decides from the frame rate.
  if (Result<void> written = write_edl(path, roundtrip_events(edl), edl.fps_num, edl.fps_den,
                                       edl.drop_frame.value_or(default_drop_frame(edl.fps_num, edl.fps_den)), edl.width, edl.height);
      !written) {
    app.status = "Synthetic EDL error: " + written.error().full();
    return;
  }
  import_tail(app, path, name);
}

void roundtrip_current_timeline(App& app) {
  Result<TimelineEdlExport> exported = export_current_timeline_edl();
  if (!exported) {
    app.status = "Export from Resolve failed: " + exported.error().full();
    return;
  }
  // The exported file goes through the same tail, so it too is removed once Resolve has imported
  // it.
  import_tail(app, exported->edl_path, unique_timeline_name(exported->timeline_name + " roundtrip"));
}

}  // namespace corvane

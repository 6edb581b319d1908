// The one state record of the desktop program, owned by the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/actions/compare_types.h"
#include "app/actions/dialog_states.h"
#include "app/actions/import_types.h"
#include "app/job_types.h"
#include "app/model_types.h"
#include "app/persistence/settings.h"
#include "app/ui/ui_types.h"
#include "about/about_window.h"
#include "about/update_window.h"
#include "resolve_control/pipeline_types.h"
#include "resolve_control/shot_source_info.h"
#include "resolve_control/workers.h"
#include "similarity/cluster.h"
#include "util/channel.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

inline constexpr const char* kProgramVersion = "0.5.18";

using Instant = std::chrono::steady_clock::time_point;

template <typename T>
using JobReceiver = std::optional<Receiver<T>>;

// Which side a manual link in the Compare view was started from.
enum class LinkSide : std::uint8_t { Secondary, Primary };

using ProgressCounts = std::pair<std::uint64_t, std::uint64_t>;  // done, total

// The working timeline a background job was started for; a result for another is stale.
struct JobTarget {
  std::optional<std::uint64_t> slot_id;
  std::uint64_t shot_count = 0;
  friend bool operator==(const JobTarget&, const JobTarget&) = default;
};

// What the Groups/Sets view derives from the App between frames; the view owns the type.
struct GroupsSetsMemo;

struct App {
  // Working timeline.
  std::optional<std::uint64_t> current_slot_id;
  std::optional<std::string> current_name;
  ResolveTimelineRef current_resolve;  // which Resolve timeline it is
  std::optional<EdlData> current_edl;
  std::uint64_t shot_count = 0;
  HashPairList hash_pairs;
  std::vector<std::uint64_t> set_ids;
  OptionalBytesList thumb_pngs;
  OptionalBytesList thumb_pixels;
  TextureList thumb_textures;
  std::uint32_t thumb_width = 256;
  std::uint32_t thumb_height = 144;
  std::vector<std::optional<bool>> rec709_flags;
  std::vector<std::uint64_t> shot_values;
  std::vector<ShotTriple> shot_triples;
  std::optional<std::string> edl_path;

  // Primary timeline.
  std::optional<std::uint64_t> primary_slot_id;
  std::optional<std::string> primary_name;
  std::optional<EdlData> primary_edl;
  HashPairList primary_hash_pairs;
  std::vector<std::uint64_t> primary_set_ids;
  OptionalBytesList primary_thumb_pngs;
  OptionalBytesList primary_thumb_pixels;
  TextureList primary_thumb_textures;
  std::uint32_t primary_thumb_width = 0;
  std::uint32_t primary_thumb_height = 0;
  OptionalIndexList synthetic_record_in;

  // Changes, and never takes an earlier value again, whenever the working timeline, the
  // Primary or the pictures of either are replaced (see begin_timeline_generation). State kept
  // for one timeline (dialog records, modes, prepared hashes, caches) is keyed on it: slot ids
  // start again at 1 after New Job, this does not.
  std::uint64_t timeline_generation = 0;

  // Timeline slots.
  std::vector<TimelineSlot> timeline_slots;
  std::uint64_t next_slot_id = 1;
  std::map<std::uint64_t, SlotView> slot_views;

  // Links between Secondary and Primary shots.
  OptionalIndexList manual_links;
  std::vector<bool> no_link_marks;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<ShotLink>> link_tables;
  SavedLinksByName saved_links_by_name;
  std::uint32_t match_cutoff = 128;
  bool compare_dirty = true;
  std::map<std::uint32_t, HashPairList> primary_hashes_by_aspect;
  OptionalIndexList auto_matches;
  std::vector<float> match_distances;
  HashPairList prepared_hash_pairs;
  // The timeline generation `prepared_hash_pairs` and `primary_hashes_by_aspect` were made in:
  // they hold for the App's pictures only while it is the App's.
  std::uint64_t prepared_generation = 0;
  PackedPrimaryHashes packed_primary_hashes;
  mutable CandidateMemo candidate_memo;  // filled while the view reads an App it may not change
  std::vector<std::uint64_t> candidate_choice;
  std::optional<std::pair<LinkSide, std::uint64_t>> link_mode;
  bool compare_prep_running = false;
  std::array<bool, 3> compare_filter_flags{false, false, false};
  bool protect_grouped_shots = true;
  bool compare_source = false;

  // Perceptual sets, selection and undo.
  std::uint32_t cluster_threshold = 50;
  ClusterWorkspace cluster_workspace;  // distances kept for the threshold slider
  std::uint64_t sets_revision = 1;
  std::optional<Instant> last_clustered_at;
  std::set<std::uint64_t> selected_shots;
  std::vector<UndoEntry> undo_stack;
  std::vector<UndoEntry> redo_stack;
  std::vector<std::vector<std::uint64_t>> group_set_matches;
  std::uint64_t group_match_revision = 0;
  std::uint64_t group_match_key = 0;
  bool allow_group_suggestions = true;
  bool suggestions_first = true;  // the sets panel lists sets with suggestions first; not stored
  bool group_match_suggestions = true;
  std::shared_ptr<GroupsSetsMemo> groups_sets_memo;  // made by the view's first frame

  // IDT switch history.
  std::vector<IdtSwitchEvent> idt_history;
  IdtHistoryKept idt_history_kept;  // rows of the loaded file that did not load; saves keep them
  std::uint64_t next_idt_batch_id = 1;
  std::string job_load_notes;  // what the last load left out, for its status ("" or "; …")

  // Resolve colour groups.
  std::vector<ColorGroupMembers> color_groups;
  std::vector<ColorGroupMembers> color_groups_all;
  std::vector<std::string> resolve_group_names;
  std::optional<std::string> selected_group;
  std::string group_name_input;

  // Source inference for the IDT view.
  std::vector<std::optional<ShotSourceInfo>> source_inference_cache;
  std::vector<std::string> source_inference_notes;
  std::optional<std::string> source_inference_error;

  // Preferences mirror.
  std::string export_suffix;
  std::string timeline_suffix;
  std::vector<std::string> recent_jobs;  // newest first
  std::vector<WorkflowDef> workflows;
  std::vector<std::string> video_output_resolutions;
  std::vector<std::string> gopro_aces_dctl_dirs;
  std::string gopro_aces_dctl_dirs_text;  // the settings dialog's edit buffer
  StillSource still_source = StillSource::FirstFrame;
  StillCaptureBackend still_capture_backend = StillCaptureBackend::GrabAllStills;
  SdiLinkMode resolve_sdi_link_mode = SdiLinkMode::Single;
  bool show_bypass_reminder = true;
  bool use_resolve_interlaced_timeline_handling = false;
  bool show_auto_organise_bins = true;

  // Job file.
  std::optional<std::string> job_path;

  // Background jobs.
  JobReceiver<TimelinePollMessage> timeline_list_rx;
  JobReceiver<std::string> pipeline_log_rx;
  JobReceiver<PipelineResultMessage> pipeline_result_rx;
  JobReceiver<ImportProgress> import_progress_rx;
  JobReceiver<ImportPipelineResult> import_result_rx;
  JobReceiver<ComparePrepResult> compare_prep_rx;
  JobReceiver<GroupSyncMessage> group_sync_rx;
  JobReceiver<Result<void>> autosave_rx;
  bool timeline_poll_in_flight = false;
  bool first_timeline_poll = false;
  bool grabbing = false;
  bool importing = false;
  bool verifying_stills = false;
  ProgressCounts grab_progress{0, 0};
  ProgressCounts verify_progress{0, 0};
  ImportStage import_stage = ImportStage::Importing;
  std::optional<StillSource> pipeline_still_source;
  std::optional<StillSource> reminder_still_source;
  bool group_sync_pending = false;
  bool group_sync_reported = false;  // the user asked for a re-sync: its success is shown
  JobTarget import_target;      // of the running import
  std::optional<std::string> import_export_warning;  // of the grab whose stills it imports
  JobTarget group_sync_target;  // of the running colour-group re-sync
  bool groups_view_entered = false;
  bool compare_view_entered = false;

  // Timers. The first frame sets the start-up status and starts the first timeline poll.
  bool first_frame_done = false;
  Instant next_timeline_poll_at{};
  std::optional<Instant> next_autosave_at;

  // Resolve lists.
  std::vector<std::string> resolve_timelines;
  std::vector<std::optional<std::string>> resolve_timeline_ids;  // per listed timeline, when Resolve gave it
  std::optional<std::string> resolve_current_timeline;
  std::optional<std::size_t> resolve_timeline_choice;

  // View and dialogs.
  ViewMode view_mode = ViewMode::TimelineEditList;
  SetsDisplay sets_display = SetsDisplay::List;
  bool side_panel_visible = true;
  bool settings_dialog_open = false;
  bool timeline_picker_open = false;
  bool reminder_dialog_open = false;
  bool reminder_do_not_show_again = false;  // the "Reminder" dialog's check box
  bool no_stills_dialog_open = false;
  bool resolve_not_open_dialog_open = false;
  bool import_dialog_open = false;
  std::optional<std::string> import_edl_path;  // the EDL chosen in the "Import" dialog
  std::optional<std::string> import_dialog_message;
  std::optional<std::string> no_stills_timeline;
  std::optional<std::string> no_stills_prompted_for;
  std::optional<LinkShotsState> link_shots_state;
  std::optional<AssignSetState> assign_set_dialog;
  std::optional<CameraWorkflowState> camera_workflow;
  std::optional<ResolutionMismatchState> resolution_mismatch;
  std::optional<std::string> group_to_delete;
  AboutWindowState about_state;
  UpdateWindowState update_state;

  // Status line; every action replaces it.
  std::string status;
};

// Builds the record with the stored preferences and an empty job. Never fails.
App new_app();

// Gives the App a timeline generation that no App of this process had before, and ends what
// was opened for the timelines it replaces: the "Link shots", "Assign to set" and "Timeline
// Resolution Mismatch" dialogs, link mode and the selection. The "Camera Workflow" dialog
// stays open; its apply compares the generation and refuses a preview made for another.
void begin_timeline_generation(App& app);

// Drops what was derived from the Primary hashes (the copies per aspect, the packed table and
// the candidate lists found in it), for when those hashes are replaced: a new list may take
// the old one's storage.
void forget_primary_hash_copies(App& app);

// Joins the folders with a line feed between them, for the settings dialog.
std::string join_dctl_dirs(const std::vector<std::string>& dirs);

}  // namespace corvane

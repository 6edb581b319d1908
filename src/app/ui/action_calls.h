// ActionCalls: every operation of the application actions (and the few of the model and the
// bridge) that the interface starts, as one record of functions. The frame, the panels' and
// dialogs' appliers reach the actions only through it, so tests hand in a recording fake and
// the program hands in `default_action_calls()`.
//
// All of them run on the UI thread inside the frame; those that talk to Resolve block it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/actions/compare_types.h"
#include "app/actions/menu_actions.h"
#include "app/actions/resolve/group_lookup.h"
#include "app/actions/view_action.h"
#include "app/ui/window.h"
#include "resolve_control/workers.h"
#include "util/channel.h"
#include "util/result.h"

namespace corvane {

struct ActionCalls {
  // Frame.
  std::function<void(Sender<TimelinePollMessage>)> start_timeline_poll_thread;
  std::function<void(App&, Window&)> poll_background_jobs;
  std::function<void(App&)> sync_resolve_groups;
  std::function<void(App&)> refresh_resolve_groups;  // the user's own re-sync
  std::function<void(App&)> undo;
  std::function<void(App&)> redo;
  std::function<void(App&, Window&, const MenuActions&)> dispatch_command;
  // The central views' clicks, applied after the view is drawn.
  std::function<void(App&, Window&, const ViewActions&)> apply_view_actions;
  // Before the IDT view draws: decides the REC 709 mark of every shot not yet decided (and
  // sizes the marks to the shots), keeping the marks already set.
  std::function<void(App&)> detect_rec709_shots;

  // Toolbar.
  std::function<void(App&, StillSource)> start_resolve_pipeline;
  std::function<void(App&)> recluster_sets;

  // Side panel.
  std::function<void(App&)> refresh_resolve_timelines;
  std::function<void(App&)> mark_current_as_primary;
  std::function<void(App&, const std::string&, const std::optional<std::string>&)> switch_resolve_timeline;

  // Dialogs. The reload answers the number of names; the import answers the failure text
  // ("EDL import error: ...") as its error.
  std::function<Result<std::size_t>(App&)> reload_resolve_timeline_list;
  std::function<void(App&, bool)> disable_bypass_reminder;
  std::function<Result<void>(App&, const std::string&)> import_edl_file;
  // "Delete" of "Delete Resolve group?": deletes the group in Resolve, reports in the status
  // line and, after a delete, clears the selected group and starts a colour-group re-sync.
  std::function<void(App&, const std::string&)> delete_resolve_group;
  // A Resolve group button of "Assign to set": puts the shots' timeline items into the group
  // (none: out of their groups), reports in the status line, then starts a re-sync.
  std::function<void(App&, std::vector<std::uint64_t>, const std::optional<std::string>&)> assign_resolve_group;

  // "Apply" of "Camera Workflow", with the edited record back in the App: applies each
  // camera's IDT (and clip colour) in Resolve, records the IDT switches, clears the record
  // (closing the dialog) and reports; without the record or the working EDL it only reports,
  // and the dialog stays open.
  std::function<void(App&, Window&)> apply_camera_workflow_choices;
  // "Match resolution" of "Timeline Resolution Mismatch": sets the working timeline's
  // resolution in Resolve to the other one's, then transfers the grades: true. On failure the
  // record's error becomes "Resolution update failed: {}": false, and the dialog stays.
  std::function<bool(App&, ResolutionMismatchState&)> match_resolution_then_transfer;
  // "Continue without change": copies the matched shots' grades from the Primary timeline to
  // the working one in Resolve and reports in the status line.
  std::function<void(App&)> transfer_grades;

  // Settings "Save": the SDI link mode written into Resolve; true when some setting took it,
  // false when this Resolve set-up has none, an error when Resolve cannot be reached.
  std::function<Result<bool>(SdiLinkMode)> set_sdi_link;

  // The groups views' colour-group assignment and suggestions.
  std::function<void(App&, const std::optional<std::string>&)> assign_resolve_group_to_selection;
  std::function<std::vector<std::vector<std::uint64_t>>(App&, const std::vector<std::vector<std::uint64_t>>&)>
      match_groups_to_sets;

  // The Compare view and the "Link shots" dialog. The matches are brought up to date before
  // the view is drawn; while it is drawn only the candidates of the rows in view are asked for
  // (Primary shot, distance; nearest first), with the group overview once per frame.
  std::function<void(App&)> start_compare;
  std::function<std::vector<ColorGroupMembers>(const App&)> build_group_overview;
  std::function<std::vector<std::pair<std::uint64_t, float>>(const App&, std::uint64_t, std::size_t, std::optional<float>)>
      nearest_primary_candidates;
  // Opens "Link shots" for a Primary shot with its nearest Secondary shots.
  std::function<void(App&, std::uint64_t)> candidates_within_threshold;
  std::function<void(App&, std::uint64_t, std::uint64_t)> link_secondary_to_primary;
  std::function<void(App&, std::uint64_t)> mark_no_link;
  std::function<void(App&)> unlink_shots_in_view;
  // "Transfer Grades": opens the resolution-mismatch dialog (its App record) or transfers.
  std::function<void(App&)> prepare_grade_transfer;
  // The Groups/Sets view: "Rename" (Resolve, then a re-sync), and the lookups it draws from:
  // (the sorted group overview, above), where a group's clips are when the working timeline has none,
  // the Secondaries linked to each Primary shot (recomputing stale matches first), and the
  // working shot a Primary or stored-timeline clip stands for.
  std::function<void(App&, const std::string&, const std::string&)> rename_resolve_group;
  std::function<std::optional<GroupShotsLocation>(const App&, std::string_view)> locate_group_shots;
  std::function<SecondariesByPrimary(App&)> secondaries_by_primary;
  std::function<std::optional<std::uint64_t>(const App&, std::uint64_t, const SecondariesByPrimary&)>
      nearest_linked_secondary;
  std::function<std::optional<std::uint64_t>(const App&, std::size_t, std::uint64_t, const SecondariesByPrimary&)>
      corresponding_working_shot;
};

// The program's calls: the model's and the bridge's where they exist, the actions' otherwise.
ActionCalls default_action_calls();

}  // namespace corvane

// The working timeline and Resolve's timeline list: installing a new working timeline (from
// an EDL file or a pipeline run), keeping the one it replaces, and reloading the names of the
// project's timelines from Resolve. UI thread only; the Resolve calls block the frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "resolve_control/timeline_identity.h"

namespace corvane {

// Which per-shot lists an install resets beyond pictures, hashes, sets and detections.
enum class ShotValues { Keep, Reset };

// Makes the EDL the working timeline under `name`, as the Resolve timeline `resolve` says. The
// slot id stays when it is the same timeline as before (is_job_timeline: by Resolve's id where
// the job holds one, else by name, both absent counting as the same) and there is one;
// otherwise a new id is taken, and a working timeline being replaced that is the Primary is
// first kept as a slot. A timeline the job keeps under `name` that is another Resolve timeline
// takes the name `resolve_timelines` (Resolve's, as the run read them) gives it. Thumbnails,
// textures, hashes, sets, prepared hashes, candidate choices and the source detections start
// over for the new events; links and colour groups stay.
void install_working_timeline(App& app, EdlData edl, std::optional<std::string> name, ResolveTimelineRef resolve,
                              ShotValues shot_values, const std::vector<TimelineIdentity>& resolve_timelines = {});

// The working timeline as a stored slot ("Current" without a name); its textures move along.
TimelineSlot take_working_timeline_as_slot(App& app);

// A click on a timeline in the side panel: Resolve switches to it (by `listed_uid`, the id the
// timeline list gave it, when it gave one; else by name, and a timeline of the job known by
// that name and an id, when Resolve has renamed it since its list was read, by its id), and
// the program works on it: the job's timeline that it is (by Resolve's id where the job holds
// one, else by name), or one exported from Resolve as a new slot; a timeline the job keeps
// under that name that is another Resolve timeline then takes the name Resolve gives it. True
// when the working timeline is now that one. A failed Resolve switch is said at the end of the
// status (" (Resolve switch failed: {e})"); a blank name does nothing.
bool switch_resolve_timeline(App& app, const std::string& name,
                             const std::optional<std::string>& listed_uid = std::nullopt);

// Makes stored slot `index` the working timeline; the working one is stored in its place.
void activate_timeline_slot(App& app, std::size_t index);

// "Mark as Primary": the working timeline becomes the Primary, its shots laid out set after
// set on the perceptual timeline. "Import and cluster a timeline first", "Cluster shots first".
void mark_current_as_primary(App& app);

// Opens the "No stills found" dialog for a working timeline without pictures, once per name.
void offer_stills_grab(App& app, const std::string& name);

// Where each shot starts on the perceptual timeline: the sets one after another (in cluster
// order when that names every set, else by set number), the shots of a set in event order.
// One set id per event.
OptionalIndexList perceptual_record_in(const EdlData& edl, const std::vector<std::uint64_t>& set_ids,
                                       const HashPairList& hash_pairs);

// The side panel's "Refresh": the names of the project's timelines (with their ids) and the current one, with
// "Resolve timelines refreshed", "No timelines found in Resolve project" or "Resolve timeline
// list failed: {e}".
void refresh_resolve_timelines(App& app);

// The same reload without a status text; the error's text when the list cannot be read.
std::optional<std::string> reload_resolve_timeline_list(App& app);

}  // namespace corvane

// Timeline slots: the ids of the stored and working timelines, their views and the Primary
// copies that follow the Primary slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace corvane {

// Gives every slot with id 0 an id from the counter and moves the counter past every id in
// use; the counter saturates at the largest value.
void normalize_slot_ids(App& app);

// A new slot id from the counter (0 is taken as 1); the counter saturates at the largest value.
std::uint64_t take_next_slot_id(App& app);

// Whether a timeline coming in (a grab, an EDL import, a switch), or the working timeline looking
// for its slot, is the job's timeline `held`: by Resolve's unique id where the job holds one,
// so that a timeline renamed in Resolve is still it and another that took its name never is;
// by name only where the job holds none (a job of the previous format, an EDL from a file that
// no write bound). An EDL from a file is its file: imported again under its name it is the same,
// and, once bound, it is the timeline it is bound to only under its own name.
bool is_job_timeline(const std::optional<std::string>& held_name, const ResolveTimelineRef& held,
                     const std::optional<std::string>& name, const ResolveTimelineRef& incoming);

// The first slot that is the working timeline by is_job_timeline; none without a working name.
const TimelineSlot* slot_of_working_timeline(const App& app);

// Gives every slot an id and rebuilds the whole slot-view cache.
void ensure_slot_ids(App& app);

// Gives the working timeline an id when it has none and refreshes its view.
void store_current_timeline(App& app);

// The Primary copies follow the timeline that primary_slot_id names.
void refresh_primary_timeline(App& app);

// The three lists are cut or padded to the number of events.
SlotView build_slot_view(std::uint64_t id, const std::string& name, const EdlData& edl,
                         std::uint32_t thumb_width, std::uint32_t thumb_height,
                         const OptionalBytesList& thumb_pngs, const OptionalBytesList& thumb_pixels,
                         const HashPairList& hash_pairs);

// The link table of the current timeline pair; none without a pair (a slot id of 0 is none) or
// before the pair has a table.
const std::vector<ShotLink>* current_link_table(const App& app);

// The Primary shots stored as options for one Secondary shot of the current pair.
std::vector<std::uint64_t> shot_link_options(const App& app, std::uint64_t shot_index);

}  // namespace corvane

// Jobs: the snapshot that is saved, the installation of a loaded job file, and a new job.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/model_hooks.h"
#include "app/persistence/job_payload.h"

namespace corvane {

using LinkTables = std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<ShotLink>>;

// The persistent part of the job, copied (the pictures shared); changes nothing.
JobSnapshot snapshot_job(const App& app);

// Replaces the job content by the file's. On failure the job stays as it was and the error
// text is returned. The hooks restore the links and reset the source detections.
Result<void> load_job(App& app, const std::string& path, const ModelHooks& hooks);

// Empties the job; preferences, view and tools stay.
void reset_for_new_job(App& app);

// "Multiple Timeline Prep" first, then the user's workflows.
std::vector<WorkflowDef> builtin_workflows(const App& app);

// The stored form of a slot and back; the picture lists are shared, never copied.
TimelineSlotRecord slot_to_record(const TimelineSlot& slot);
TimelineSlot record_to_slot(TimelineSlotRecord record);

// None when either text is not Base64: a half pair is never kept.
std::optional<HashPair> decode_hash_pair(const StoredHashPair& stored);
StoredHashPair encode_hash_pair(const HashPair& pair);

// Merges the earlier link forms (one optional Primary index and one mark per shot) into the
// table of (secondary, primary), made or resized to n entries.
void merge_links_into_table(LinkTables& tables, std::uint64_t secondary, std::uint64_t primary,
                            std::uint64_t n, const OptionalIndexList& links,
                            const std::vector<bool>& marks);

// Removes repeated options; a link without a Primary but with one option takes it.
void tidy_loaded_links(std::vector<ShotLink>& links);

// Drop frame when the file does not say: 30000/1001 and its multiples.
bool default_drop_frame(std::uint32_t fps_num, std::uint32_t fps_den);

}  // namespace corvane

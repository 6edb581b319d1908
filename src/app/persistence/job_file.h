// The job file: a SQLite database with the snapshot row and the IDT switch history, and the
// autosave worker that writes it off the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/job_types.h"
#include "app/persistence/job_payload.h"
#include "util/channel.h"
#include "util/result.h"

struct sqlite3;

namespace corvane {

inline constexpr std::int64_t kJobFileSchemaVersion = 1;

// Reads the snapshot row and decodes it. Set ids at or above their timeline's shot count are
// renumbered (see bound_set_ids), so no later loop can run up to a huge id from a file.
Result<JobSnapshot> load_project_file(const std::string& path);

// Writes the snapshot row in one transaction; the history rows are left as they are.
Result<void> save_project_file(const std::string& path, const JobSnapshot& snapshot);

// The history rows, oldest first; a missing or non-SQLite file has an empty history.
Result<std::vector<IdtSwitchEvent>> load_idt_switch_history(const std::string& path);

// Replaces all history rows by `events` in one transaction.
Result<void> save_idt_switch_history(const std::string& path, const std::vector<IdtSwitchEvent>& events);

// Creates the two tables when they are missing.
Result<void> create_project_schema(sqlite3* db);

// True when the file starts with the 16-byte SQLite header.
Result<bool> is_sqlite_file(const std::string& path);

// Creates the folder that will hold `path`, with all missing parents.
Result<void> ensure_parent_dir(const std::string& path);

// "autosave.corvanevelmora" in the application-data folder (created when missing, failures
// ignored); none without such a folder.
std::optional<std::filesystem::path> autosave_path();

// Renumbers every id at or above `shot_count` (or the list's length, when that is larger) to
// the lowest ids not in use, in shot order; shots that shared a bad id keep sharing one.
void bound_set_ids(std::vector<std::uint64_t>& set_ids, std::size_t shot_count);

// What the autosave thread is given; it owns all of it.
struct AutosaveJob {
  JobSnapshot snapshot;
  Sender<Result<void>> result_sender;
  std::string path;
  std::vector<IdtSwitchEvent> idt_history;
};

// The autosave thread's body: saves the snapshot, then (only when that worked) the history,
// and sends one result. A send to a receiver that is gone is ignored.
void save_project_worker(AutosaveJob job);

}  // namespace corvane

// The job file: a SQLite database with the snapshot row and the IDT switch history, and the
// autosave worker that writes it off the UI thread.
//
// A job file comes from outside and is never trusted: every connection is defensive (no
// schema-writing tricks, untrusted schema, no extensions, triggers and views off), a file
// whose schema holds a view or a trigger, or whose job tables are not plain tables, is
// refused before anything is read or written, and every connection stops at a deadline set
// by the bytes it has to move.
//
// The payload goes into the `payload` column of row 1 as one value when it fits in one
// SQLite value (schema version 1, as every job file always had). A larger payload is stored
// in order in `project_snapshot_chunks`, under schema version 2, with a small descriptor in
// `payload`. Either way it is written and read through incremental blob I/O, a few MiB at a
// time, never held whole.
#pragma once

#include <chrono>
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
inline constexpr std::int64_t kChunkedJobFileSchemaVersion = 2;

// The limits a job file is read and written with. The defaults fit every real job; tests
// lower them to reach the large-job paths and the deadline with small files.
struct JobFileLimits {
  // The longest value stored in one row; 0 takes SQLite's own limit (about 1 GB).
  std::uint64_t max_value_bytes = 0;
  // The size of one stored piece of a payload longer than that.
  std::uint64_t chunk_bytes = 32 << 20;
  // A connection stops after this time plus one second per deadline_bytes_per_second of
  // the file and payload it works on.
  std::chrono::milliseconds deadline_base{30000};
  std::uint64_t deadline_bytes_per_second = 32 << 20;
};

// Reads the snapshot row and decodes it. What the snapshot holds is bounded by its EDLs:
// hash pairs, set ids and thumbnails past a timeline's event count are cut, and set ids at
// or above it are renumbered (see bound_set_ids), so no later loop can run up to a huge id or
// count from a file.
Result<JobSnapshot> load_project_file(const std::string& path, const JobFileLimits& limits = {});

// Writes the snapshot row in one transaction; the history rows are left as they are.
Result<void> save_project_file(const std::string& path, const JobSnapshot& snapshot,
                               const JobFileLimits& limits = {});

// The history as it loaded: its readable rows, and those that could not be read.
struct IdtHistory {
  std::vector<IdtSwitchEvent> events;  // oldest first
  IdtHistoryKept kept;
  std::optional<std::string> first_skip_reason;  // why the first skipped row could not be read
};

// The history rows, oldest first; a missing or non-SQLite file has an empty history. A row
// that cannot be read is skipped; an error means none loaded.
Result<IdtHistory> read_idt_switch_history(const std::string& path, const JobFileLimits& limits = {});

// The rows that read_idt_switch_history gives.
Result<std::vector<IdtSwitchEvent>> load_idt_switch_history(const std::string& path,
                                                            const JobFileLimits& limits = {});

// What a Save must keep of a history that did not load at all: every row the file holds now
// (or, when not even that can be read, the whole history).
IdtHistoryKept history_rows_to_keep(const std::string& path, const JobFileLimits& limits = {});

// Replaces the history rows by `events` in one transaction; rows that `kept` names in this
// same file stay where they are.
Result<void> save_idt_switch_history(const std::string& path, const std::vector<IdtSwitchEvent>& events,
                                     const IdtHistoryKept& kept = {}, const JobFileLimits& limits = {});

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

// What the autosave thread is given; it owns all of it (the pictures shared, never copied).
struct AutosaveJob {
  JobSnapshot snapshot;
  Sender<Result<void>> result_sender;
  std::string path;
  std::vector<IdtSwitchEvent> idt_history;
  IdtHistoryKept kept_history{};
};

// The autosave thread's body: encodes and saves the snapshot, then (only when that worked)
// the history, and sends one result. A send to a receiver that is gone is ignored.
void save_project_worker(AutosaveJob job);

}  // namespace corvane

/*
 * Tests the job file layer: saving and loading the snapshot row, reading and writing the IDT
 * switch history, and the autosave worker and path. Files are built either through these functions
 * or from raw bytes and SQL through run_sql. That lets a test set up states the program never
 * writes itself, such as foreign files, tighter limits, damaged chunks, or schemas holding views
 * and triggers. Many tests read the file back with a plain SQLite connection, or compare its bytes
 * before and after. This shows what a call wrote, and that a refused or failed call left the file
 * as it was.
 */
#include "app/persistence/job_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <thread>

#include "snapshot_fixtures.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

// The text load_project_file gives for a file that is too short or lacks the SQLite header,
// whatever it holds: the short, JSON and empty cases below all get it.
constexpr const char* kJsonRefusal =
    "Unsupported project file format: JSON projects are no longer supported. Use a .corvanevelmora SQLite project "
    "file.";

using test::run_sql;

// Turns a load result into one string, "loaded" on success, so each case can compare its expected
// refusal text with EXPECT_EQ.
std::string error_of(const Result<JobSnapshot>& r) { return r.ok() ? "loaded" : r.error().full(); }

// Every field comes from the arguments or a constant, so two histories built with the same calls
// compare equal after a round trip through the file.
IdtSwitchEvent event(std::int64_t batch, std::int64_t index, std::string value) {
  IdtSwitchEvent e;
  e.batch_id = batch;
  e.timestamp_ms = 1700000000000 + batch;
  e.timeline_name = "Edit \xE2\x80\x93 1";
  e.timeline_item_unique_id = "item-" + std::to_string(index);
  e.previous_idt_value = "Rec.709";
  e.new_idt_value = std::move(value);
  e.event_index = index;
  return e;
}

TEST(JobFile, SaveThenLoadGivesTheSameSnapshot) {
  test::TempDir dir;
  const std::string path = (dir.path() / "job.corvanevelmora").string();
  const JobSnapshot s = test::rich_snapshot(5, 6, 40);
  ASSERT_TRUE(save_project_file(path, s).ok());
  auto loaded = load_project_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  // The loaded job compares equal as a whole, so every part of the snapshot must survive encoding
  // and decoding.
  EXPECT_EQ(*loaded, s);

  // Saving again replaces row 1.
  const JobSnapshot t = test::rich_snapshot(6, 3, 0);
  // The second job is smaller, so any data left over from the first would show in the comparison.
  ASSERT_TRUE(save_project_file(path, t).ok());
  EXPECT_EQ(*load_project_file(path), t);
}

TEST(JobFile, SchemaHoldsTheTwoTables) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Read straight from sqlite_master, so this sees exactly what the file holds, not what the
  // program's reader would accept.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  std::vector<std::string> names;
  std::string snapshot_sql;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    if (names.back() == "project_snapshot") snapshot_sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // sqlite_sequence exists only when some table is declared AUTOINCREMENT. The project_snapshot
  // statement below is not, so the history table must be.
  EXPECT_EQ(names, (std::vector<std::string>{"idt_switch_history", "project_snapshot", "sqlite_sequence"}));
  // SQLite keeps each CREATE statement as written, so this also pins its exact whitespace.
  // Reformatting the statement in the writer breaks this check. CHECK(id = 1) limits the table to
  // the single snapshot row.
  EXPECT_EQ(snapshot_sql,
            "CREATE TABLE project_snapshot (\n            id INTEGER PRIMARY KEY CHECK(id = 1),\n            "
            "schema_version INTEGER NOT NULL,\n            payload BLOB NOT NULL\n        )");
}

// Every bad file gives its clear text and leaves the file as it was.
TEST(JobFile, BadFilesAreRefusedWithAClearText) {
  test::TempDir dir;
  // The bytes of a good job, for the case that keeps only their first half.
  const std::string good_bytes = [&] {
    const auto path = dir.path() / "good.corvanevelmora";
    EXPECT_TRUE(save_project_file(path.string(), test::rich_snapshot(2, 50, 200)).ok());
    return test::read_file(path);
  }();

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string expected;  // exact, or a prefix when it ends in "*"
  };
  // Each case builds its file either from raw bytes with dir.write or from SQL with run_sql. The
  // SQL cases create project_snapshot with loose column types, so they can store values the writer
  // never would.
  const std::vector<Case> cases = {
      {"short", [&](const auto& p) { dir.write(p.filename(), "SQLite for"); }, kJsonRefusal},
      {"json", [&](const auto& p) { dir.write(p.filename(), R"({"edl": null, "version": 1})"); }, kJsonRefusal},
      {"empty", [&](const auto& p) { dir.write(p.filename(), ""); }, kJsonRefusal},
      {"no table", [&](const auto& p) { run_sql(p, "CREATE TABLE other (x)"); }, "no such table: project_snapshot"},
      {"no row",
       [&](const auto& p) {
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB)");
       },
       "Query returned no rows"},
      {"newer schema",
       [&](const auto& p) {
         // Schema version 3 is refused by its number before the payload is read; versions 1 and 2
         // go on to their payload checks.
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB);"
                    "INSERT INTO project_snapshot VALUES (1, 3, x'ff')");
       },
       "Unsupported project file schema version: 3"},
      {"chunked without its chunks",
       [&](const auto& p) {
         // Under version 2 the payload column holds a 24-byte chunk descriptor, as the chunk test
         // below shows. A one-byte value is therefore refused before any chunk is looked for.
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB);"
                    "INSERT INTO project_snapshot VALUES (1, 2, x'ff')");
       },
       "Job file is damaged: its payload descriptor is not 24 bytes"},
      {"corrupt payload",
       [&](const auto& p) {
         // Under version 1 the payload is decoded directly, so a damaged one fails with the
         // decoder's own text.
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB);"
                    "INSERT INTO project_snapshot VALUES (1, 1, x'0001C05D')");
       },
       "Attempting to read 4 bytes"},
      {"payload as text",
       [&](const auto& p) {
         // A value of the wrong storage class is refused rather than converted. The index in the
         // text counts within the read, where schema_version is 0 and payload is 1.
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB);"
                    "INSERT INTO project_snapshot VALUES (1, 1, 'abc')");
       },
       "Invalid column type Text at index: 1, name: payload"},
      {"version as text",
       [&](const auto& p) {
         run_sql(p, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version, payload BLOB);"
                    "INSERT INTO project_snapshot VALUES (1, '1', x'00')");
       },
       "Invalid column type Text at index: 0, name: schema_version"},
      {"truncated", [&](const auto& p) { dir.write(p.filename(), good_bytes.substr(0, good_bytes.size() / 2)); },
       "database disk image is malformed"},
      {"garbage after header",
       [&](const auto& p) { dir.write(p.filename(), std::string("SQLite format 3\0", 16) + std::string(5000, 'x')); },
       "file is not a database"},
  };
  for (const Case& c : cases) {
    const auto path = dir.path() / (std::string(c.name) + ".corvanevelmora");
    ASSERT_NO_FATAL_FAILURE(c.make(path));
    const std::string before = test::read_file(path);
    // Loading must never write, so each refused file is compared byte for byte with how it was
    // before the load.
    EXPECT_EQ(error_of(load_project_file(path.string())), c.expected) << c.name;
    EXPECT_EQ(test::read_file(path), before) << c.name;
  }
}

TEST(JobFile, LoadingAMissingFileGivesTheSystemTextAndCreatesNothing) {
  test::TempDir dir;
  const auto path = dir.path() / "missing.corvanevelmora";
  // The error is the system's text for the missing path, and no empty database is left behind, so
  // the load opens without creating the file.
  EXPECT_EQ(error_of(load_project_file(path.string())), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JobFile, SavingOverAnotherFileReplacesIt) {
  test::TempDir dir;
  const auto path = dir.write("old.corvanevelmora", R"({"old": "json job"})");
  // Mode 0640 is set on the file being replaced, to show the saved job takes over that file's
  // permissions.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  EXPECT_EQ(*load_project_file(path.string()), test::empty_snapshot());
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  // One entry in the folder: no temporary or journal file is left beside the job.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Until the new job is whole, the file it replaces stays as it was.
TEST(JobFile, AFailedSaveOverAnotherFileKeepsThatFile) {
  test::TempDir dir;
  const auto path = dir.write("notes.corvanevelmora", "notes that are not a job");
  JobSnapshot too_big = test::empty_snapshot();
  // One byte over the encoder's preallocation limit of 4194304 bytes, the limit named in the test
  // below, so encoding fails.
  too_big.current_name = std::string(4194305, 'n');
  ASSERT_FALSE(save_project_file(path.string(), too_big).ok());
  // The foreign file keeps its text, and the folder still holds only that file.
  EXPECT_EQ(test::read_file(path), "notes that are not a job");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(JobFile, AFailedSaveKeepsTheJobThatWasThere) {
  test::TempDir dir;
  const std::string path = (dir.path() / "job.corvanevelmora").string();
  ASSERT_TRUE(save_project_file(path, test::rich_snapshot(7)).ok());
  JobSnapshot too_big = test::empty_snapshot();
  too_big.current_name = std::string(4194305, 'n');
  auto saved = save_project_file(path, too_big);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().full(),
            "Encoded sequence length exceeded preallocation limit of 4194304 bytes (needed 4194305 bytes)");
  // The job saved before the failed attempt still loads unchanged.
  EXPECT_EQ(*load_project_file(path), test::rich_snapshot(7));
}

// A statement that fails inside a transaction leaves the rows as they were.
TEST(JobFile, AFailingWriteRollsBack) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  // The test makes the schema itself, with CHECKs of its own, so that writes fail inside a
  // transaction. A payload must be under 200 bytes, which the empty snapshot meets and a rich one
  // does not, and no event may carry 'bad'.
  ASSERT_NO_FATAL_FAILURE(run_sql(
      path,
      "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY CHECK(id = 1), schema_version INTEGER NOT NULL, "
      "payload BLOB NOT NULL CHECK(length(payload) < 200));"
      "CREATE TABLE idt_switch_history (id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id INTEGER NOT NULL, "
      "timestamp_ms INTEGER NOT NULL, timeline_name TEXT, timeline_unique_id TEXT, timeline_item_unique_id TEXT, "
      "previous_media_pool_unique_id TEXT, previous_idt_key TEXT, previous_idt_value TEXT, "
      "new_media_pool_unique_id TEXT, new_idt_value TEXT NOT NULL CHECK(new_idt_value <> 'bad'), "
      "event_index INTEGER NOT NULL);"));
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  const std::vector<IdtSwitchEvent> history = {event(1, 0, "A"), event(1, 1, "B")};
  ASSERT_TRUE(save_idt_switch_history(path.string(), history).ok());

  auto snapshot_saved = save_project_file(path.string(), test::rich_snapshot(1));
  ASSERT_FALSE(snapshot_saved.ok());
  EXPECT_EQ(snapshot_saved.error().full(), "CHECK constraint failed: length(payload) < 200");
  // The first event of this batch passes and the second breaks the CHECK. The rollback must also
  // remove "C" for the earlier history to load unchanged below.
  auto history_saved = save_idt_switch_history(path.string(), {event(2, 0, "C"), event(2, 1, "bad")});
  ASSERT_FALSE(history_saved.ok());
  EXPECT_EQ(history_saved.error().full(), "CHECK constraint failed: new_idt_value <> 'bad'");

  EXPECT_EQ(*load_project_file(path.string()), test::empty_snapshot());
  EXPECT_EQ(*load_idt_switch_history(path.string()), history);
  // No journal is left, so both failed transactions were ended.
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
}

TEST(JobFile, SavingIntoAMissingFolderCreatesIt) {
  test::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "job.corvanevelmora";
  // Both missing folders, a and b, are made by the save.
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  EXPECT_TRUE(load_project_file(path.string()).ok());
}

TEST(JobFile, SavingTheSnapshotKeepsTheHistoryRows) {
  test::TempDir dir;
  const std::string path = (dir.path() / "job.corvanevelmora").string();
  // Batch ids out of order (4, 2, 4) show the history comes back in the order it was saved, not
  // sorted by batch.
  const std::vector<IdtSwitchEvent> history = {event(4, 0, "ARRI LogC3"), event(2, 5, "S-Log3"),
                                               event(4, 1, "ARRI LogC3")};
  ASSERT_TRUE(save_project_file(path, test::empty_snapshot()).ok());
  ASSERT_TRUE(save_idt_switch_history(path, history).ok());
  // The snapshot is saved after the history, so its write must leave the history rows in place.
  ASSERT_TRUE(save_project_file(path, test::rich_snapshot(1)).ok());
  auto loaded = load_idt_switch_history(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, history);  // in saved order, whatever the batch ids

  // An empty history clears the table and leaves the snapshot as it was.
  ASSERT_TRUE(save_idt_switch_history(path, {}).ok());
  EXPECT_TRUE(load_idt_switch_history(path)->empty());
  EXPECT_EQ(*load_project_file(path), test::rich_snapshot(1));
}

TEST(JobFile, HistoryOfAMissingOrForeignFileIsEmpty) {
  test::TempDir dir;
  // Neither a missing path nor a plain text file is an error for the history: both give an empty
  // list, and the missing path is not created.
  EXPECT_TRUE(load_idt_switch_history((dir.path() / "none").string())->empty());
  EXPECT_TRUE(load_idt_switch_history(dir.write("a.txt", "plain text, long enough").string())->empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));

  // A job file without the history table gains an empty one.
  const auto old_job = dir.path() / "old.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(
      run_sql(old_job, "CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, payload BLOB)"));
  EXPECT_TRUE(load_idt_switch_history(old_job.string())->empty());
}

// Counts rows with a plain connection, so rows the program skips are counted too. Returns -1 when
// the query fails, such as when the table is missing.
std::int64_t history_row_count(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM idt_switch_history", -1, &stmt, nullptr);
  const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

// A row that cannot be read is left out of the history and left in the file: the rows around
// it load, and a save of the history keeps it where it is.
TEST(JobFile, UnreadableHistoryRowsAreSkippedAndKept) {
  // No column types are declared, so each case can store a value of any storage class.
  const std::string create =
      "CREATE TABLE idt_switch_history (id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id, timestamp_ms, "
      "timeline_name, timeline_unique_id, timeline_item_unique_id, previous_media_pool_unique_id, "
      "previous_idt_key, previous_idt_value, new_media_pool_unique_id, new_idt_value, event_index);";
  // Rows go in as good, bad, good, so the unreadable row always gets row id 2.
  const std::string good_row = "INSERT INTO idt_switch_history VALUES (NULL, 1, 2, 'T', NULL, NULL, NULL, NULL, NULL, NULL, 'v', 0);";
  // Each reason names the column by its index among the event columns, counted from batch_id as 0:
  // timeline_name is 2, new_idt_value 9 and event_index 10. The rows break a required value, a
  // storage class, UTF-8 and a sign in turn.
  const std::pair<std::string, std::string> cases[] = {
      {"INSERT INTO idt_switch_history VALUES (NULL, 1, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0);",
       "Invalid column type Null at index: 9, name: new_idt_value"},
      {"INSERT INTO idt_switch_history VALUES (NULL, 'one', 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'v', 0);",
       "Invalid column type Text at index: 0, name: batch_id"},
      {"INSERT INTO idt_switch_history VALUES (NULL, 1, 2, 1.5, NULL, NULL, NULL, NULL, NULL, NULL, 'v', 0);",
       "Invalid column type Real at index: 2, name: timeline_name"},
      {"INSERT INTO idt_switch_history VALUES (NULL, 1, 2, CAST(x'ff' AS TEXT), NULL, NULL, NULL, NULL, NULL, NULL, 'v', 0);",
       "Invalid UTF-8 text at index: 2, name: timeline_name"},
      {"INSERT INTO idt_switch_history VALUES (NULL, 1, 2, 'T', NULL, NULL, NULL, NULL, NULL, NULL, 'v', -1);",
       "Invalid negative value -1 at index: 10, name: event_index"},
  };
  for (const auto& [row, reason] : cases) {
    SCOPED_TRACE(reason);
    test::TempDir dir;
    const auto path = dir.path() / "job.corvanevelmora";
    ASSERT_NO_FATAL_FAILURE(run_sql(path, create + good_row + row + good_row));
    auto loaded = read_idt_switch_history(path.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error().full();
    // Both good rows load; the bad one is only reported.
    ASSERT_EQ(loaded->events.size(), 2u);
    EXPECT_EQ(loaded->events[0].timeline_name, "T");
    EXPECT_FALSE(loaded->events[0].timeline_unique_id.has_value());
    // The kept rows are named by the file path and row id. The third field, the row count in the
    // test below, is empty because the history did load, and everything is false.
    EXPECT_EQ(loaded->kept, (IdtHistoryKept{path.string(), {2}, std::nullopt, false}));
    EXPECT_EQ(loaded->first_skip_reason, reason);
    EXPECT_EQ(load_idt_switch_history(path.string())->size(), 2u);

    // Saved with one event more and one less: the unreadable row stays, the others are replaced.
    std::vector<IdtSwitchEvent> events = {loaded->events[0], event(2, 3, "S-Log3")};
    // The two events replace the two readable rows while row 2 stays, giving three rows in all. A
    // second read still skips row 2 with the same reason.
    ASSERT_TRUE(save_idt_switch_history(path.string(), events, loaded->kept).ok());
    EXPECT_EQ(history_row_count(path), 3);
    auto again = read_idt_switch_history(path.string());
    EXPECT_EQ(again->events, events);
    EXPECT_EQ(again->first_skip_reason, reason);
    EXPECT_EQ(again->kept.row_ids, std::vector<std::int64_t>{2});

    // Into another file, or without the rows to keep, the history is replaced whole.
    const auto other = dir.path() / "other.corvanevelmora";
    // The kept list names path, not other, so it does not apply there: other's unreadable row is
    // replaced with the rest, and two rows remain.
    ASSERT_NO_FATAL_FAILURE(run_sql(other, create + row));
    ASSERT_TRUE(save_idt_switch_history(other.string(), events, loaded->kept).ok());
    EXPECT_EQ(*load_idt_switch_history(other.string()), events);
    EXPECT_EQ(history_row_count(other), 2);
    // Without rows to keep, an empty history leaves no row at all.
    ASSERT_TRUE(save_idt_switch_history(path.string(), {}).ok());
    EXPECT_EQ(history_row_count(path), 0);
  }
}

// A history that does not load at all is kept whole by a save, which adds the events the
// program holds after the rows that were there.
TEST(JobFile, AHistoryThatDidNotLoadIsKeptWhole) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  // 300000 rows are more than the history reader will take in, as the inflation test below shows,
  // so read_idt_switch_history fails.
  ASSERT_NO_FATAL_FAILURE(run_sql(
      path,
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 300000) "
      "INSERT INTO idt_switch_history (batch_id, timestamp_ms, new_idt_value, event_index) SELECT 1, 1, '', 0 FROM r"));
  ASSERT_FALSE(read_idt_switch_history(path.string()).ok());
  const IdtHistoryKept kept = history_rows_to_keep(path.string());
  // With the history unread, only the row count is known: no row ids are listed, and the first
  // 300000 rows are what the save keeps.
  EXPECT_EQ(kept, (IdtHistoryKept{path.string(), {}, 300000, false}));
  // Saved twice, each save keeps the 300000 rows and replaces what came after them. The total
  // stays 300002, not 300004.
  for (int save = 0; save < 2; ++save) {
    ASSERT_TRUE(save_idt_switch_history(path.string(), {event(2, 0, "A"), event(2, 1, "B")}, kept).ok());
    EXPECT_EQ(history_row_count(path), 300002);
  }

  // When not even the rows could be counted, a save leaves the history as it is.
  const IdtHistoryKept unknown{path.string(), {}, std::nullopt, true};
  ASSERT_TRUE(save_idt_switch_history(path.string(), {}, unknown).ok());
  EXPECT_EQ(history_row_count(path), 300002);
  // For a missing file no count can be taken, so history_rows_to_keep marks everything.
  EXPECT_TRUE(history_rows_to_keep((dir.path() / "none").string()).everything);
}

// Lock attempts of this process that another process's lock refused, as the database library
// makes them: its fcntl calls, counted while the counter is installed.
std::atomic<int> g_refused_locks{0};

// Installed in place of the fcntl SQLite calls, so it keeps fcntl's variadic signature and passes
// the third argument through. A failed F_SETLK with EAGAIN or EACCES is the POSIX answer to a lock
// another process holds, and only that outcome is counted.
int counting_fcntl(int fd, int op, ...) {
  va_list args;
  va_start(args, op);
  void* arg = va_arg(args, void*);
  va_end(args);
  const int rc = ::fcntl(fd, op, arg);
  if (rc == -1 && op == F_SETLK && (errno == EAGAIN || errno == EACCES)) ++g_refused_locks;
  return rc;
}

// Another process holds the file's lock bytes until told to let go: its fork writes one byte
// once it holds them, and lets go when it reads one.
struct LockingProcess {
  // Stays -1 unless the fork holds the lock; the test asserts this before saving.
  pid_t pid = -1;
  int release_fd = -1;

  explicit LockingProcess(const std::filesystem::path& path) {
    int held[2];
    int release[2];
    // If a pipe cannot be made, no fork happens and pid stays -1.
    if (::pipe(held) != 0 || ::pipe(release) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // The child opens the job file itself and takes a write lock over the range below. A POSIX
      // record lock belongs to its process, so it lasts until the child exits.
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0x40000000;  // the pending, reserved and shared bytes of every connection
      lock.l_len = 512 + 2;
      // 'L' tells the parent the lock is held; 'F' means the open or the lock failed.
      char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'F';
      // The read blocks until the parent writes a byte or closes its end. Exiting then releases
      // the lock.
      if (::write(held[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char byte = 0;
    // Anything but 'L' leaves pid at -1, so the test stops before saving instead of passing with
    // no lock in place.
    if (pid < 0 || ::read(held[0], &byte, 1) != 1 || byte != 'L') pid = -1;
    ::close(held[0]);
    release_fd = release[1];
  }

  // release_fd is set to -1 after the first call, so later calls, such as the destructor's, do
  // nothing.
  void let_go() {
    if (release_fd < 0) return;
    const char byte = 'R';
    EXPECT_EQ(::write(release_fd, &byte, 1), 1);
    ::close(release_fd);
    release_fd = -1;
  }

  ~LockingProcess() {
    let_go();
    // The child is reaped after it is let go, so no process outlives the test.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

// The save meets the lock, waits, and writes once it is let go: the lock is let go only after
// the save was refused it at least once.
TEST(JobFile, SaveWaitsForALockHeldByAnotherConnection) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  // The default VFS. Its xSetSystemCall swaps the fcntl SQLite uses for counting_fcntl.
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find(nullptr);
  ASSERT_NE(unix_vfs, nullptr);
  ASSERT_NE(unix_vfs->xSetSystemCall, nullptr);
  // Reset before installing, because the counter is global and shared with any earlier run.
  g_refused_locks = 0;
  ASSERT_EQ(unix_vfs->xSetSystemCall(unix_vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(counting_fcntl)),
            SQLITE_OK);
  LockingProcess holder(path);
  ASSERT_GT(holder.pid, 0) << "the lock could not be taken by another process";
  std::atomic<bool> returned{false};
  // The thread lets go once a refusal is counted, or once the save has returned. It therefore
  // never spins forever on a save that ended without meeting the lock.
  std::thread release([&] {
    while (g_refused_locks == 0 && !returned) std::this_thread::yield();
    holder.let_go();
  });
  const auto saved = save_project_file(path.string(), test::rich_snapshot(8));
  returned = true;
  release.join();
  // Passing nullptr restores SQLite's own fcntl before any assert below can end the test.
  unix_vfs->xSetSystemCall(unix_vfs, "fcntl", nullptr);
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  // At least one refusal shows the save met the lock and succeeded by trying again, rather than
  // failing at once.
  EXPECT_GT(g_refused_locks.load(), 0);
  EXPECT_EQ(*load_project_file(path.string()), test::rich_snapshot(8));
}

TEST(JobFile, SetIdsFromAFileAreBoundedByTheShotCount) {
  const std::vector<std::tuple<std::vector<std::uint64_t>, std::size_t, std::vector<std::uint64_t>>> cases = {
      {{0, 1, 2}, 3, {0, 1, 2}},
      {{0, 1ULL << 40, 1ULL << 40, 2}, 4, {0, 1, 1, 2}},
      {{5, 0, 7, 5}, 4, {1, 0, 2, 1}},
      {{~0ULL, 3}, 2, {0, 1}},  // a list longer than the EDL is bounded by its own length
      {{9, 9, 9}, 0, {0, 0, 0}},
  };
  for (const auto& [ids, shots, expected] : cases) {
    std::vector<std::uint64_t> bounded = ids;
    // Ids below the bound stay. Each out-of-range value takes the smallest id not yet in use, and
    // a repeated value gets the same id. For example, {5, 0, 7, 5} with 4 shots keeps 0, maps 5 to
    // 1 and 7 to 2. The bound is the larger of the shot count and the list length, so {9, 9, 9}
    // with no shots becomes {0, 0, 0}.
    bound_set_ids(bounded, shots);
    EXPECT_EQ(bounded, expected);
  }

  test::TempDir dir;
  const std::string path = (dir.path() / "job.corvanevelmora").string();
  JobSnapshot s = test::rich_snapshot(4, 3, 0);
  // The job has three shots, so loading bounds these lists the same way bound_set_ids does.
  s.set_ids = {1ULL << 40, 0, 1ULL << 40};
  (*s.timeline_slots)[0].set_ids = {~0ULL, ~0ULL, 2};
  ASSERT_TRUE(save_project_file(path, s).ok());
  auto loaded = load_project_file(path);
  ASSERT_TRUE(loaded.ok());
  // 2^40 maps to 1, the smallest id the kept 0 leaves free. In the slot, 2 is in range, and both
  // ~0 entries become 0.
  EXPECT_EQ(loaded->set_ids, (std::vector<std::uint64_t>{1, 0, 1}));
  EXPECT_EQ((*loaded->timeline_slots)[0].set_ids, (std::vector<std::uint64_t>{0, 0, 2}));
}

TEST(JobFile, AutosaveWorkerSendsOneResult) {
  test::TempDir dir;
  {
    auto [sender, receiver] = make_channel<Result<void>>();
    const std::string path = (dir.path() / "autosave.corvanevelmora").string();
    // Run on this thread, the worker saves the snapshot and then the history before sending its
    // one result, so try_recv finds it at once.
    save_project_worker({test::rich_snapshot(3), sender, path, {event(1, 0, "V")}});
    auto message = receiver.try_recv();
    ASSERT_EQ(message.status, RecvStatus::Value);
    EXPECT_TRUE(message.value->ok());
    EXPECT_EQ(*load_project_file(path), test::rich_snapshot(3));
    EXPECT_EQ(load_idt_switch_history(path)->size(), 1u);
  }
  {
    // A folder where the file should be: the save fails and the history is not tried.
    std::filesystem::create_directories(dir.path() / "taken");
    auto [sender, receiver] = make_channel<Result<void>>();
    // A folder sits at the path, so the snapshot save fails with the system's text. The worker
    // sends that failure without trying the history.
    save_project_worker({test::empty_snapshot(), sender, (dir.path() / "taken").string(), {}});
    auto message = receiver.try_recv();
    ASSERT_EQ(message.status, RecvStatus::Value);
    ASSERT_FALSE(message.value->ok());
    EXPECT_EQ(message.value->error().full(), "Is a directory");
  }
  {
    // An abandoned autosave finishes its write; the failed send is not an error.
    auto [sender, receiver] = make_channel<Result<void>>();
    // Closing the receiver first makes the send fail. The worker still writes the file and returns
    // normally, so the join completes.
    receiver.close();
    const std::string path = (dir.path() / "abandoned.corvanevelmora").string();
    std::thread worker(save_project_worker, AutosaveJob{test::empty_snapshot(), sender, path, {}});
    worker.join();
    EXPECT_TRUE(load_project_file(path).ok());
  }
}

TEST(JobFile, AutosavePathIsInTheApplicationDataFolder) {
  test::TempDir dir;
  // autosave_path builds on APPDATA, pointed here into the temp folder so the test writes nothing
  // outside it.
  env_set("APPDATA", (dir.path() / "roaming").string());
  const auto path = autosave_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, dir.path() / "roaming" / "Corvane_Velmora" / "autosave.corvanevelmora");
  // The call also creates the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "roaming" / "Corvane_Velmora"));

  // A folder that cannot be made still gives the path; the save then fails on its own.
  dir.write("blocked", "a file");
  // A plain file sits where the folder must go, so the folder cannot be made, yet the path is
  // still returned.
  env_set("APPDATA", (dir.path() / "blocked").string());
  const auto blocked = autosave_path();
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(*blocked, dir.path() / "blocked" / "Corvane_Velmora" / "autosave.corvanevelmora");
  EXPECT_FALSE(save_project_file(blocked->string(), test::empty_snapshot()).ok());
}

// The stored `payload` value of row 1 and the names of the tables, read with a plain connection.
std::string stored_payload(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT payload FROM project_snapshot WHERE id = 1", -1, &stmt, nullptr);
  std::string bytes;
  // Left empty when row 1 is absent.
  if (sqlite3_step(stmt) == SQLITE_ROW)
    bytes.assign(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return bytes;
}

// The sorted names of all tables, read with a plain connection. Used to see whether
// project_snapshot_chunks exists.
std::vector<std::string> table_names(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(stmt) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return names;
}

// The one history event the golden file holds.
IdtSwitchEvent golden_event() {
  IdtSwitchEvent e;
  e.batch_id = 3;
  e.timestamp_ms = 1700000000003;
  e.timeline_name = "Edit";
  e.new_idt_value = "S-Log3";
  e.event_index = 2;
  return e;
}

// A job file written before payloads were streamed loads as it did, and a save writes the
// same payload bytes into the same single value.
TEST(JobFile, FilesOfEarlierVersionsLoadAndSaveTheSameBytes) {
  test::TempDir dir;
  const auto old_file = dir.path() / "old.corvanevelmora";
  // Copied first, so the saves over it below leave the golden file itself untouched.
  std::filesystem::copy_file(test::source_dir() / "tests/app/persistence/golden/old_job.corvanevelmora", old_file);
  const JobSnapshot expected = test::rich_snapshot(5, 6, 40);
  auto loaded = load_project_file(old_file.string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(*load_idt_switch_history(old_file.string()), std::vector<IdtSwitchEvent>{golden_event()});

  const auto new_file = dir.path() / "new.corvanevelmora";
  ASSERT_TRUE(save_project_file(new_file.string(), expected).ok());
  // Equal payload bytes show the same job encodes to the same bytes. The table list shows no
  // chunks table was made.
  EXPECT_EQ(stored_payload(new_file), stored_payload(old_file));
  EXPECT_EQ(table_names(new_file), (std::vector<std::string>{"idt_switch_history", "project_snapshot", "sqlite_sequence"}));
  // Saving over the old file keeps it a file of the same form.
  ASSERT_TRUE(save_project_file(old_file.string(), expected).ok());
  // The two files now hold the same payload, and the old file's history row survives the snapshot
  // save.
  EXPECT_EQ(stored_payload(old_file), stored_payload(new_file));
  EXPECT_EQ(*load_idt_switch_history(old_file.string()), std::vector<IdtSwitchEvent>{golden_event()});
}

// Nothing in a job file may run, loop or delete: such a file is refused by every reader and
// writer, which leave it exactly as it was.
TEST(JobFile, SchemasThatCouldRunCodeAreRefusedAndLeftAsTheyWere) {
  // A recursive query with no LIMIT, which never ends once run.
  const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";
  struct Case {
    const char* name;
    std::string sql;  // run on a good job file that has two history rows
    std::string expected;
  };
  // Each case plants one object that reading or writing could set off. They are a view over the
  // endless query, a view in place of the snapshot table, a trigger that would delete the history
  // on the next update, a virtual table, and a generated column that would compute a
  // 900000000-byte value.
  const std::vector<Case> cases = {
      {"endless view", "CREATE VIEW forever AS " + endless + "SELECT n FROM r",
       "Job file refused: it holds a view (\"forever\")"},
      {"table replaced by a view",
       "DROP TABLE project_snapshot; CREATE VIEW project_snapshot AS " + endless +
           "SELECT 1 AS id, 1 AS schema_version, x'00' AS payload FROM r",
       "Job file refused: \"project_snapshot\" is a view, not a table"},
      {"trigger that deletes on save",
       "CREATE TRIGGER wipe AFTER UPDATE ON project_snapshot BEGIN DELETE FROM idt_switch_history; END",
       "Job file refused: it holds a trigger (\"wipe\")"},
      {"history as a virtual table",
       "DROP TABLE idt_switch_history; CREATE VIRTUAL TABLE idt_switch_history USING fts5(batch_id, new_idt_value)",
       "Job file refused: \"idt_switch_history\" is a virtual table, not a plain table"},
      {"computed payload",
       "DROP TABLE project_snapshot; CREATE TABLE project_snapshot (id INTEGER PRIMARY KEY, schema_version INTEGER, "
       "payload BLOB GENERATED ALWAYS AS (zeroblob(900000000)) VIRTUAL); "
       "INSERT INTO project_snapshot (id, schema_version) VALUES (1, 1)",
       "Job file refused: \"project_snapshot\" has a computed column (\"payload\")"},
  };
  const std::vector<IdtSwitchEvent> history = {event(1, 0, "A"), event(1, 1, "B")};
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto path = dir.path() / "job.corvanevelmora";
    ASSERT_TRUE(save_project_file(path.string(), test::rich_snapshot(2)).ok());
    ASSERT_TRUE(save_idt_switch_history(path.string(), history).ok());
    ASSERT_NO_FATAL_FAILURE(run_sql(path, c.sql));
    const std::string before = test::read_file(path);

    // All four calls, loading and saving both the snapshot and the history, must give the same
    // refusal. The schema is therefore checked before any of them reads or writes a row.
    EXPECT_EQ(error_of(load_project_file(path.string())), c.expected) << c.name;
    auto saved = save_project_file(path.string(), test::rich_snapshot(3));
    EXPECT_EQ(saved.ok() ? "saved" : saved.error().full(), c.expected) << c.name;
    auto loaded_history = load_idt_switch_history(path.string());
    EXPECT_EQ(loaded_history.ok() ? "loaded" : loaded_history.error().full(), c.expected) << c.name;
    auto saved_history = save_idt_switch_history(path.string(), {});
    EXPECT_EQ(saved_history.ok() ? "saved" : saved_history.error().full(), c.expected) << c.name;

    // The same bytes and no journal show nothing was written and no transaction was left open.
    EXPECT_EQ(test::read_file(path), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal")) << c.name;
  }
}

// One IDT switch as the workflows record it, with Resolve's unique ids.
IdtSwitchEvent realistic_event(std::int64_t i) {
  // Batch i / 100 puts 100 events in each batch, and every id field holds a long string, so 20000
  // events make a file of realistic size.
  IdtSwitchEvent e = event(i / 100, i, "ARRI LogC3 (EI 800)");
  const auto uid = [&](int k) { return "5f0c6a1e-" + std::to_string(1000 + k) + "-4b7e-9c1d-" + std::to_string(100000000000 + i); };
  e.timeline_unique_id = uid(1);
  e.timeline_item_unique_id = uid(2);
  e.previous_media_pool_unique_id = uid(3);
  e.new_media_pool_unique_id = uid(4);
  e.previous_idt_key = "IDT";
  return e;
}

// A read that runs far longer than the file's size explains is stopped with its own text.
TEST(JobFile, AConnectionStopsAtItsDeadline) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  ASSERT_TRUE(save_project_file(path.string(), test::empty_snapshot()).ok());
  std::vector<IdtSwitchEvent> history;
  for (std::int64_t i = 0; i < 20000; ++i) history.push_back(realistic_event(i));
  ASSERT_TRUE(save_idt_switch_history(path.string(), history).ok());

  JobFileLimits no_time;
  // A zero base and a rate of 2^62 bytes per second leave the read practically no time, so it
  // stops, and the text reports 0 s.
  no_time.deadline_base = std::chrono::milliseconds(0);
  no_time.deadline_bytes_per_second = std::uint64_t{1} << 62;
  auto stopped = load_idt_switch_history(path.string(), no_time);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().full(), "Job file stopped after 0 s: it takes far longer than its size explains");
  // With the real limits the same file reads in full.
  EXPECT_EQ(*load_idt_switch_history(path.string()), history);
}

// A payload longer than one value may be is stored in order in chunks and loads whole; a
// job that fits again goes back to the single value and the file to its two tables.
TEST(JobFile, APayloadPastTheValueLimitIsStoredInChunks) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  JobFileLimits small;
  // The lowered value limit forces any payload over 8192 bytes into chunks of 3000 bytes.
  small.max_value_bytes = 8192;
  small.chunk_bytes = 3000;
  const JobSnapshot large = test::rich_snapshot(21, 40, 300);
  const JobSnapshot larger = test::rich_snapshot(22, 60, 400);
  const JobSnapshot fits = test::rich_snapshot(23, 3, 20);
  // These asserts pin the sizes the test relies on: large goes over the limit, and fits stays well
  // under it.
  ASSERT_GT(encode_snapshot_payload(large)->size(), 8192u);
  ASSERT_LT(encode_snapshot_payload(fits)->size(), 8000u);
  // A history row saved first must outlive every snapshot save and every change of layout.
  ASSERT_TRUE(save_idt_switch_history(path.string(), {event(1, 0, "A")}).ok());

  // The order goes from chunks to more chunks and back, then to a single value and to chunks
  // again. Each layout is thus saved over the other in both directions.
  for (const JobSnapshot* s : {&large, &larger, &large, &fits, &larger}) {
    const auto saved = save_project_file(path.string(), *s, small);
    ASSERT_TRUE(saved.ok()) << saved.error().full();
    auto loaded = load_project_file(path.string(), small);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full();
    EXPECT_EQ(*loaded, *s);
    const bool chunked = s != &fits;
    // When chunked, the stored value is only the 24-byte descriptor and the chunks table exists.
    // Otherwise the value is the whole payload and that table is gone.
    EXPECT_EQ(stored_payload(path).size(), chunked ? 24u : encode_snapshot_payload(*s)->size());
    const std::vector<std::string> tables = table_names(path);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "project_snapshot_chunks"), chunked ? 1 : 0);
  }
  EXPECT_EQ(load_idt_switch_history(path.string())->size(), 1u);

  // Without the lowered limit nothing changes for reading: the file says how it is stored.
  EXPECT_EQ(*load_project_file(path.string()), larger);

  // With SQLite's own limit the same job fits in one value again.
  ASSERT_TRUE(save_project_file(path.string(), larger).ok());
  // With the default limits, the same larger job is stored as a single value again.
  EXPECT_EQ(stored_payload(path).size(), encode_snapshot_payload(larger)->size());
  EXPECT_EQ(*load_project_file(path.string()), larger);
}

TEST(JobFile, DamagedChunksAreRefused) {
  JobFileLimits small;
  small.max_value_bytes = 8192;
  small.chunk_bytes = 3000;
  const JobSnapshot large = test::rich_snapshot(21, 40, 300);
  // Deleting the row at seq min + 2 is reported as chunk 2 missing, so chunks are counted from 0.
  // The other cases give a chunk of the wrong storage class, a last chunk of the wrong length, no
  // chunks table, and a view in its place.
  const std::pair<const char*, std::string> cases[] = {
      {"DELETE FROM project_snapshot_chunks WHERE seq = (SELECT min(seq) + 2 FROM project_snapshot_chunks)",
       "Job file is damaged: payload chunk 2 is missing"},
      {"UPDATE project_snapshot_chunks SET data = CAST('abc' AS TEXT) WHERE seq = (SELECT max(seq) FROM "
       "project_snapshot_chunks)",
       "Invalid column type Text at index: 1, name: data"},
      {"UPDATE project_snapshot_chunks SET data = zeroblob(5) WHERE seq = (SELECT max(seq) FROM "
       "project_snapshot_chunks)",
       "Job file is damaged: its payload chunks hold *"},
      {"DROP TABLE project_snapshot_chunks", "no such table: project_snapshot_chunks"},
      {"ALTER TABLE project_snapshot_chunks RENAME TO c; CREATE VIEW project_snapshot_chunks AS SELECT * FROM c",
       "Job file refused: \"project_snapshot_chunks\" is a view, not a table"},
  };
  for (const auto& [sql, expected] : cases) {
    test::TempDir dir;
    const auto path = dir.path() / "job.corvanevelmora";
    ASSERT_TRUE(save_project_file(path.string(), large, small).ok());
    ASSERT_NO_FATAL_FAILURE(run_sql(path, sql));
    const std::string error = error_of(load_project_file(path.string(), small));
    // A case ending in "*" is matched as a prefix; only the start of that text is fixed here.
    if (expected.ends_with("*")) EXPECT_TRUE(error.starts_with(expected.substr(0, expected.size() - 1))) << error;
    else EXPECT_EQ(error, expected) << sql;
  }
}

// A 16 MB payload that would decode into records of many times its size is refused before
// it takes that memory; so is a history of rows that are tiny in the file.
TEST(JobFile, FilesBuiltToInflateAreRefused) {
  test::TempDir dir;
  const auto path = dir.path() / "inflate.corvanevelmora";
  // Over 16 MB of payload. The small version from the same builder decodes to two slots, so the
  // large one is refused for the memory it would take, not because it fails to decode.
  const std::vector<std::uint8_t> payload = test::inflating_payload(190, 87381);
  ASSERT_GT(payload.size(), 16'000'000u);
  ASSERT_EQ(decode_snapshot_payload(test::inflating_payload(2, 10)).value().timeline_slots->size(), 2u);
  ASSERT_NO_FATAL_FAILURE(test::write_raw_job(path, payload));
  const std::string error = error_of(load_project_file(path.string()));
  EXPECT_TRUE(error.starts_with("Payload would take more than ")) << error;
  // Only the payload's own size in the text is known to the test, so only that part is matched
  // exactly.
  EXPECT_TRUE(error.ends_with(" bytes of memory, more than its " + std::to_string(payload.size()) + " bytes can hold"))
      << error;

  const auto history = dir.path() / "history.corvanevelmora";
  ASSERT_TRUE(save_project_file(history.string(), test::empty_snapshot()).ok());
  ASSERT_NO_FATAL_FAILURE(run_sql(
      history,
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 300000) "
      "INSERT INTO idt_switch_history (batch_id, timestamp_ms, new_idt_value, event_index) SELECT 1, 1, '', 0 FROM r"));
  // The same 300000 small rows as above are refused by the estimate of memory they would take.
  auto rows = load_idt_switch_history(history.string());
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(rows.error().full().starts_with("IDT switch history would take more than ")) << rows.error().full();
}

// Jobs of a series as dense as the program makes them: every one that saves loads again.
TEST(JobFile, TheLargestJobsOfASeriesSaveAndLoadAgain) {
  struct Case {
    std::size_t timelines, shots;
    bool names, linked;
  };
  // The shapes range from many timelines with fewer shots to few timelines with many shots, with
  // and without names and links.
  const Case cases[] = {
      {7, 3000, true, false},   // names, a table of empty links for every pair
      {12, 1000, false, true},  // every shot linked in every table
      {12, 1000, true, false},
      {4, 20000, false, false},  // no names
      {2, 10000, false, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = (dir.path() / "series.corvanevelmora").string();
    const JobSnapshot s = test::series_snapshot(c.timelines, c.shots, c.names, c.linked);
    const std::string shape = std::to_string(c.timelines) + " x " + std::to_string(c.shots);
    auto saved = save_project_file(path, s);
    ASSERT_TRUE(saved.ok()) << shape << ": " << saved.error().full();
    auto loaded = load_project_file(path);
    ASSERT_TRUE(loaded.ok()) << shape << ": " << loaded.error().full();
    // Compared with == rather than EXPECT_EQ, so a failure reports only the shape instead of
    // printing two whole jobs.
    EXPECT_TRUE(*loaded == s) << shape;
  }
}

// What a loaded job holds is bounded by its EDLs.
TEST(JobFile, PerShotListsPastTheEdlAreCut) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  JobSnapshot s = test::rich_snapshot(8, 3, 10);
  // Lists far longer than the three-shot EDL: 87000 hash pairs and set ids, 5000 thumbnails, and
  // 40000 entries in the first slot.
  const auto pair = (*s.hash_pairs.begin());
  s.hash_pairs.assign(87000, pair);
  s.set_ids.assign(87000, 86999);
  s.thumb_pngs->resize(5000);
  TimelineSlotRecord& slot = s.timeline_slots->front();
  slot.hash_pairs.resize(40000);
  slot.set_ids.assign(40000, 1ULL << 50);
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  auto loaded = load_project_file(path.string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  EXPECT_EQ(loaded->hash_pairs.size(), 3u);
  // After the cut to three, every set id is out of range, so the bound maps them all to 0.
  EXPECT_EQ(loaded->set_ids, (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(loaded->thumb_pngs->size(), 3u);
  EXPECT_EQ(loaded->timeline_slots->front().hash_pairs.size(), 3u);
  EXPECT_EQ(loaded->timeline_slots->front().set_ids, (std::vector<std::uint64_t>{0, 0, 0}));
  // Shorter lists stay as they are: a timeline need not be clustered yet.
  EXPECT_TRUE(loaded->timeline_slots->back().hash_pairs.empty());
}

// An unchanged job saved again leaves the file as it was; a different one of the same size
// replaces it.
TEST(JobFile, SavingAnUnchangedJobWritesNothing) {
  test::TempDir dir;
  const auto path = dir.path() / "job.corvanevelmora";
  JobSnapshot s = test::rich_snapshot(14, 20, 500);
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  const std::string before = test::read_file(path);
  // The same job again: the file bytes match, so the save compared the job and wrote nothing.
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  EXPECT_EQ(test::read_file(path), before);

  s.current_name = std::string(s.current_name->size(), 'Z');  // same length, other bytes
  // The equal size shows that comparing lengths alone would miss the change; the save must still
  // replace the job.
  ASSERT_EQ(encode_snapshot_payload(s)->size(), stored_payload(path).size());
  ASSERT_TRUE(save_project_file(path.string(), s).ok());
  EXPECT_EQ(*load_project_file(path.string()), s);
}

}  // namespace
}  // namespace corvane

#include "app/persistence/job_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "app/persistence/settings.h"
#include "util/file_io.h"
#include "util/utf8.h"

namespace corvane {

namespace {

constexpr const char* kSchemaSql = R"(CREATE TABLE IF NOT EXISTS project_snapshot (
            id INTEGER PRIMARY KEY CHECK(id = 1),
            schema_version INTEGER NOT NULL,
            payload BLOB NOT NULL
        );
        CREATE TABLE IF NOT EXISTS idt_switch_history (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            batch_id INTEGER NOT NULL,
            timestamp_ms INTEGER NOT NULL,
            timeline_name TEXT,
            timeline_unique_id TEXT,
            timeline_item_unique_id TEXT,
            previous_media_pool_unique_id TEXT,
            previous_idt_key TEXT,
            previous_idt_value TEXT,
            new_media_pool_unique_id TEXT,
            new_idt_value TEXT NOT NULL,
            event_index INTEGER NOT NULL
        );)";

constexpr const char* kLoadSnapshotSql = "SELECT schema_version, payload FROM project_snapshot WHERE id = 1";

constexpr const char* kSaveSnapshotSql = R"(INSERT INTO project_snapshot (id, schema_version, payload)
         VALUES (1, ?1, ?2)
         ON CONFLICT(id) DO UPDATE SET
             schema_version = excluded.schema_version,
             payload = excluded.payload)";

constexpr const char* kLoadHistorySql = R"(SELECT
                batch_id,
                timestamp_ms,
                timeline_name,
                timeline_unique_id,
                timeline_item_unique_id,
                previous_media_pool_unique_id,
                previous_idt_key,
                previous_idt_value,
                new_media_pool_unique_id,
                new_idt_value,
                event_index
             FROM idt_switch_history
             ORDER BY id ASC)";

constexpr const char* kSaveHistorySql = R"(INSERT INTO idt_switch_history (
                batch_id,
                timestamp_ms,
                timeline_name,
                timeline_unique_id,
                timeline_item_unique_id,
                previous_media_pool_unique_id,
                previous_idt_key,
                previous_idt_value,
                new_media_pool_unique_id,
                new_idt_value,
                event_index
            ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))";

constexpr unsigned char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                             'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

struct DbClose {
  void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

struct StmtFinalize {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

Error db_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

// One connection per call: read-write, created when missing, waiting up to 5 s for a lock.
Result<Db> open_db(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return Error(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

Result<void> exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return db_error(db);
  return {};
}

Result<Stmt> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return db_error(db);
  }
  return Stmt(raw);
}

// Rolls back unless committed; the rollback's own result is of no use to the caller.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db) {
    if (auto r = exec(db, "BEGIN DEFERRED"); !r) return std::move(r).error();
    return Transaction(db);
  }
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (db_ != nullptr && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Result<void> commit() {
    auto r = exec(db_, "COMMIT");
    if (r) db_ = nullptr;
    return r;
  }

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// SQLite converts between storage classes silently; a stored value of the wrong class is an
// error of the file.
Error column_type_error(sqlite3_stmt* stmt, int index) {
  return Error(std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt, index)) +
               " at index: " + std::to_string(index) + ", name: " + sqlite3_column_name(stmt, index));
}

Result<std::int64_t> integer_column(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return column_type_error(stmt, index);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

Result<std::optional<std::string>> text_column(sqlite3_stmt* stmt, int index, bool nullable) {
  const int type = sqlite3_column_type(stmt, index);
  if (type == SQLITE_NULL && nullable) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return column_type_error(stmt, index);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  std::string text(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
  if (!is_valid_utf8(text))
    return Error("Invalid UTF-8 text at index: " + std::to_string(index) + ", name: " + sqlite3_column_name(stmt, index));
  return std::optional<std::string>(std::move(text));
}

Result<IdtSwitchEvent> read_history_row(sqlite3_stmt* stmt) {
  IdtSwitchEvent event;
  auto batch = integer_column(stmt, 0);
  if (!batch) return std::move(batch).error();
  event.batch_id = *batch;
  auto timestamp = integer_column(stmt, 1);
  if (!timestamp) return std::move(timestamp).error();
  event.timestamp_ms = *timestamp;
  std::optional<std::string>* texts[] = {&event.timeline_name,       &event.timeline_unique_id,
                                         &event.timeline_item_unique_id, &event.previous_media_pool_unique_id,
                                         &event.previous_idt_key,    &event.previous_idt_value,
                                         &event.new_media_pool_unique_id};
  for (int i = 0; i < 7; ++i) {
    auto text = text_column(stmt, 2 + i, true);
    if (!text) return std::move(text).error();
    *texts[i] = std::move(*text);
  }
  auto new_value = text_column(stmt, 9, false);
  if (!new_value) return std::move(new_value).error();
  event.new_idt_value = std::move(**new_value);
  auto index = integer_column(stmt, 10);
  if (!index) return std::move(index).error();
  event.event_index = *index;
  return event;
}

Result<void> bind_optional_text(sqlite3* db, sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  const int rc = text ? sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC)
                      : sqlite3_bind_null(stmt, index);
  if (rc != SQLITE_OK) return db_error(db);
  return {};
}

Result<void> insert_history_row(sqlite3* db, sqlite3_stmt* stmt, const IdtSwitchEvent& e) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (sqlite3_bind_int64(stmt, 1, e.batch_id) != SQLITE_OK || sqlite3_bind_int64(stmt, 2, e.timestamp_ms) != SQLITE_OK)
    return db_error(db);
  const std::optional<std::string>* texts[] = {&e.timeline_name,       &e.timeline_unique_id,
                                               &e.timeline_item_unique_id, &e.previous_media_pool_unique_id,
                                               &e.previous_idt_key,    &e.previous_idt_value,
                                               &e.new_media_pool_unique_id};
  for (int i = 0; i < 7; ++i) {
    if (auto r = bind_optional_text(db, stmt, 3 + i, *texts[i]); !r) return r;
  }
  // Bound in place: an optional made from the text would die before the row is stepped.
  if (sqlite3_bind_text(stmt, 10, e.new_idt_value.data(), static_cast<int>(e.new_idt_value.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    return db_error(db);
  }
  if (sqlite3_bind_int64(stmt, 11, e.event_index) != SQLITE_OK) return db_error(db);
  if (sqlite3_step(stmt) != SQLITE_DONE) return db_error(db);
  return {};
}

bool something_exists(const std::string& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

}  // namespace

Result<bool> is_sqlite_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(errno));
  unsigned char header[16];
  ssize_t n;
  do {
    n = ::read(fd, header, sizeof header);
  } while (n < 0 && errno == EINTR);
  const int read_errno = errno;
  ::close(fd);
  if (n < 0) return Error(system_error_text(read_errno));
  return n == 16 && std::memcmp(header, kSqliteHeader, 16) == 0;
}

Result<void> ensure_parent_dir(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return Error(ec.message());
  return {};
}

Result<void> create_project_schema(sqlite3* db) { return exec(db, kSchemaSql); }

void bound_set_ids(std::vector<std::uint64_t>& set_ids, std::size_t shot_count) {
  const std::uint64_t bound = std::max<std::uint64_t>(shot_count, set_ids.size());
  std::vector<bool> used(bound);
  bool out_of_range = false;
  for (std::uint64_t id : set_ids) {
    if (id < bound) used[id] = true;
    else out_of_range = true;
  }
  if (!out_of_range) return;
  // There are never more distinct ids than entries, so a free id below the bound always exists.
  std::unordered_map<std::uint64_t, std::uint64_t> renumbered;
  std::uint64_t next_free = 0;
  for (std::uint64_t& id : set_ids) {
    if (id < bound) continue;
    auto it = renumbered.find(id);
    if (it == renumbered.end()) {
      while (used[next_free]) ++next_free;
      used[next_free] = true;
      it = renumbered.emplace(id, next_free).first;
    }
    id = it->second;
  }
}

Result<JobSnapshot> load_project_file(const std::string& path) {
  auto sqlite = is_sqlite_file(path);
  if (!sqlite) return std::move(sqlite).error();
  if (!*sqlite)
    return Error(
        "Unsupported project file format: JSON projects are no longer supported. Use a .corvanevelmora SQLite "
        "project file.");
  auto db = open_db(path);
  if (!db) return std::move(db).error();
  auto stmt = prepare(db->get(), kLoadSnapshotSql);
  if (!stmt) return std::move(stmt).error();
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_DONE) return Error("Query returned no rows");
  if (rc != SQLITE_ROW) return db_error(db->get());
  auto version = integer_column(stmt->get(), 0);
  if (!version) return std::move(version).error();
  if (*version != kJobFileSchemaVersion)
    return Error("Unsupported project file schema version: " + std::to_string(*version));
  if (sqlite3_column_type(stmt->get(), 1) != SQLITE_BLOB) return column_type_error(stmt->get(), 1);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 1));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 1));
  auto snapshot = decode_snapshot_payload(std::span(data, data != nullptr ? size : 0));
  if (!snapshot) return snapshot;
  bound_set_ids(snapshot->set_ids, snapshot->current_edl ? snapshot->current_edl->events.size() : 0);
  if (snapshot->primary_set_ids) bound_set_ids(*snapshot->primary_set_ids, 0);
  if (snapshot->timeline_slots) {
    for (TimelineSlotRecord& slot : *snapshot->timeline_slots) bound_set_ids(slot.set_ids, slot.edl.events.size());
  }
  return snapshot;
}

Result<void> save_project_file(const std::string& path, const JobSnapshot& snapshot) {
  if (auto r = ensure_parent_dir(path); !r) return r;
  if (something_exists(path)) {
    auto sqlite = is_sqlite_file(path);
    if (!sqlite) return std::move(sqlite).error();
    if (!*sqlite && ::unlink(path.c_str()) != 0) return Error(system_error_text(errno));
  }
  auto db = open_db(path);
  if (!db) return std::move(db).error();
  if (auto r = create_project_schema(db->get()); !r) return r;
  auto payload = encode_snapshot_payload(snapshot);
  if (!payload) return std::move(payload).error();
  auto txn = Transaction::begin(db->get());
  if (!txn) return std::move(txn).error();
  auto stmt = prepare(db->get(), kSaveSnapshotSql);
  if (!stmt) return std::move(stmt).error();
  static const std::uint8_t kEmpty = 0;  // an empty BLOB needs a non-null pointer, or it binds NULL
  const std::uint8_t* data = payload->empty() ? &kEmpty : payload->data();
  if (sqlite3_bind_int64(stmt->get(), 1, kJobFileSchemaVersion) != SQLITE_OK ||
      sqlite3_bind_blob64(stmt->get(), 2, data, payload->size(), SQLITE_STATIC) != SQLITE_OK)
    return db_error(db->get());
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return db_error(db->get());
  stmt->reset();
  return txn->commit();
}

Result<std::vector<IdtSwitchEvent>> load_idt_switch_history(const std::string& path) {
  if (!something_exists(path)) return std::vector<IdtSwitchEvent>{};
  auto sqlite = is_sqlite_file(path);
  if (!sqlite) return std::move(sqlite).error();
  if (!*sqlite) return std::vector<IdtSwitchEvent>{};
  auto db = open_db(path);
  if (!db) return std::move(db).error();
  if (auto r = create_project_schema(db->get()); !r) return std::move(r).error();
  auto stmt = prepare(db->get(), kLoadHistorySql);
  if (!stmt) return std::move(stmt).error();
  std::vector<IdtSwitchEvent> events;
  for (;;) {
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return db_error(db->get());
    auto event = read_history_row(stmt->get());
    if (!event) return std::move(event).error();
    events.push_back(std::move(*event));
  }
  return events;
}

Result<void> save_idt_switch_history(const std::string& path, const std::vector<IdtSwitchEvent>& events) {
  if (auto r = ensure_parent_dir(path); !r) return r;
  auto db = open_db(path);
  if (!db) return std::move(db).error();
  if (auto r = create_project_schema(db->get()); !r) return r;
  auto txn = Transaction::begin(db->get());
  if (!txn) return std::move(txn).error();
  if (auto r = exec(db->get(), "DELETE FROM idt_switch_history"); !r) return r;
  auto stmt = prepare(db->get(), kSaveHistorySql);
  if (!stmt) return std::move(stmt).error();
  for (const IdtSwitchEvent& event : events) {
    if (auto r = insert_history_row(db->get(), stmt->get(), event); !r) return r;
  }
  stmt->reset();
  return txn->commit();
}

std::optional<std::filesystem::path> autosave_path() { return app_data_file("autosave.corvanevelmora"); }

void save_project_worker(AutosaveJob job) {
  Result<void> result = save_project_file(job.path, job.snapshot);
  if (result) result = save_idt_switch_history(job.path, job.idt_history);
  (void)job.result_sender.send(std::move(result));
}

}  // namespace corvane

#include "app/persistence/job_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The payload's length and type are read without reading the payload itself; its bytes
// then come through incremental blob reads.
constexpr const char* kLoadSnapshotSql =
    "SELECT schema_version, typeof(payload), length(payload), rowid FROM project_snapshot WHERE id = 1";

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
                event_index,
                id
             FROM idt_switch_history
             ORDER BY id ASC)";
constexpr int kHistoryRowIdColumn = 11;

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

// The pieces of a payload too long for one value, in order by `seq`.
constexpr const char* kChunkTable = "project_snapshot_chunks";
constexpr const char* kChunkSchemaSql = R"(CREATE TABLE IF NOT EXISTS project_snapshot_chunks (
            seq INTEGER PRIMARY KEY,
            data BLOB NOT NULL
        ))";
constexpr const char* kLoadChunksSql =
    "SELECT seq, typeof(data), length(data) FROM project_snapshot_chunks ORDER BY seq";
constexpr const char* kNextChunkSeqSql = "SELECT coalesce(max(seq) + 1, 0) FROM project_snapshot_chunks";
constexpr const char* kSaveChunkSql = "INSERT INTO project_snapshot_chunks (seq, data) VALUES (?1, ?2)";
constexpr const char* kDropOldChunksSql = "DELETE FROM project_snapshot_chunks WHERE seq < ?1";

// The `payload` of a chunked job: total length, first chunk's seq and chunk count (u64 each).
constexpr std::size_t kChunkDescriptorBytes = 24;

// What a row takes beside its payload value (record header, id, version).
constexpr std::uint64_t kRowOverhead = 64;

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

struct BlobClose {
  void operator()(sqlite3_blob* blob) const noexcept { sqlite3_blob_close(blob); }
};
using Blob = std::unique_ptr<sqlite3_blob, BlobClose>;

// When a connection must stop: a base time plus a time per byte it works on. Nothing a real
// job does comes near it; a file built to make SQLite loop meets it.
struct Deadline {
  std::chrono::steady_clock::time_point start;
  std::chrono::milliseconds allowed{0};
  bool passed = false;
};

int deadline_handler(void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if (std::chrono::steady_clock::now() - deadline->start < deadline->allowed) return 0;
  deadline->passed = true;
  return 1;
}

std::chrono::milliseconds allowed_for(std::uint64_t bytes, const JobFileLimits& limits) {
  const std::uint64_t rate = std::max<std::uint64_t>(limits.deadline_bytes_per_second, 1);
  return limits.deadline_base + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

// One connection per call: read-write, created when missing, waiting up to 5 s for a lock,
// defensive, and stopped at its deadline.
class Connection {
 public:
  static Result<Connection> open(const std::string& path, std::uint64_t bytes, const JobFileLimits& limits) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Connection c(Db(raw), limits);
    if (rc != SQLITE_OK) return Error(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(raw, 5000);
    // Nothing in the file may run code, rewrite the schema or load a library.
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},          {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}, {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& [option, value] : settings) {
      int now = -1;
      if (sqlite3_db_config(raw, option, value, &now) != SQLITE_OK || now != value)
        return Error("Could not open the job file safely: " + std::string(sqlite3_errmsg(raw)));
    }
    if (c.max_value_ > 0)
      sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<std::uint64_t>(c.max_value_, INT32_MAX)));
    c.max_value_ = static_cast<std::uint64_t>(sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, -1));
    c.extend_deadline(bytes);
    sqlite3_progress_handler(raw, 1000, deadline_handler, c.deadline_.get());
    return c;
  }

  sqlite3* get() const noexcept { return db_.get(); }
  std::uint64_t max_value_bytes() const noexcept { return max_value_; }
  const JobFileLimits& limits() const noexcept { return limits_; }

  // More bytes to move than the connection was opened for.
  void extend_deadline(std::uint64_t bytes) { deadline_->allowed += allowed_for(bytes, limits_); }

  // The database's text, or the deadline's when the progress handler stopped the statement.
  Error error() const {
    if (deadline_->passed) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline_->allowed).count();
      return Error("Job file stopped after " + std::to_string(seconds) +
                   " s: it takes far longer than its size explains");
    }
    return Error(sqlite3_errmsg(db_.get()));
  }

 private:
  Connection(Db db, const JobFileLimits& limits)
      : db_(std::move(db)), deadline_(std::make_unique<Deadline>()), limits_(limits),
        max_value_(limits.max_value_bytes) {
    deadline_->start = std::chrono::steady_clock::now();
  }

  Db db_;
  std::unique_ptr<Deadline> deadline_;  // the progress handler holds its address
  JobFileLimits limits_;
  std::uint64_t max_value_ = 0;
};

Result<void> exec(const Connection& c, const char* sql) {
  if (sqlite3_exec(c.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return c.error();
  return {};
}

Result<Stmt> prepare(const Connection& c, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(c.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return c.error();
  }
  return Stmt(raw);
}

// Runs a statement that returns no rows.
Result<void> run(const Connection& c, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) return c.error();
  sqlite3_reset(stmt);
  return {};
}

// Rolls back unless committed; the rollback's own result is of no use to the caller.
class Transaction {
 public:
  static Result<Transaction> begin(const Connection& c) {
    if (auto r = exec(c, "BEGIN DEFERRED"); !r) return std::move(r).error();
    return Transaction(&c);
  }
  Transaction(Transaction&& other) noexcept : c_(std::exchange(other.c_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (c_ != nullptr && !sqlite3_get_autocommit(c_->get()))
      sqlite3_exec(c_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Result<void> commit() {
    auto r = exec(*c_, "COMMIT");
    if (r) c_ = nullptr;
    return r;
  }

 private:
  explicit Transaction(const Connection* c) : c_(c) {}
  const Connection* c_;
};

// ---- refusing what a job file must not hold ------------------------------------------------

constexpr std::array<std::string_view, 3> kJobTables = {"project_snapshot", "idt_switch_history", kChunkTable};

bool is_job_table(std::string_view name) {
  return std::find(kJobTables.begin(), kJobTables.end(), name) != kJobTables.end();
}

// A name from the file, short enough for a message.
std::string shown_name(std::string_view name) {
  constexpr std::size_t kShown = 80;
  std::string shown = utf8_lossy(name.substr(0, kShown));
  return "\"" + shown + (name.size() > kShown ? "…\"" : "\"");
}

Error refused(const std::string& why) { return Error("Job file refused: " + why); }

std::string column_text(sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index))) : "";
}

// Views and triggers are refused wherever they are; the job tables must be plain tables
// whose columns hold what was stored, not values computed on reading.
Result<void> check_job_schema(const Connection& c) {
  auto stmt = prepare(c, "SELECT type, name, sql FROM sqlite_master");
  if (!stmt) return std::move(stmt).error();
  std::vector<std::string> plain_job_tables;
  for (;;) {
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return c.error();
    const std::string type = column_text(stmt->get(), 0);
    const std::string name = column_text(stmt->get(), 1);
    const std::string sql = column_text(stmt->get(), 2);
    if (type == "view") {
      if (is_job_table(name)) return refused(shown_name(name) + " is a view, not a table");
      return refused("it holds a view (" + shown_name(name) + ")");
    }
    if (type == "trigger") return refused("it holds a trigger (" + shown_name(name) + ")");
    if (type == "table" && is_job_table(name)) {
      if (sql.size() >= 20 && sqlite3_strnicmp(sql.c_str(), "CREATE VIRTUAL TABLE", 20) == 0)
        return refused(shown_name(name) + " is a virtual table, not a plain table");
      plain_job_tables.push_back(name);
    }
  }
  auto columns = prepare(c, "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden <> 0");
  if (!columns) return std::move(columns).error();
  for (const std::string& table : plain_job_tables) {
    sqlite3_reset(columns->get());
    sqlite3_bind_text(columns->get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(columns->get());
    if (rc == SQLITE_ROW)
      return refused(shown_name(table) + " has a computed column (" + shown_name(column_text(columns->get(), 0)) + ")");
    if (rc != SQLITE_DONE) return c.error();
  }
  return {};
}

// ---- column types --------------------------------------------------------------------------

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

Error column_type_error(const char* storage_class, int index, const char* name) {
  return Error(std::string("Invalid column type ") + storage_class + " at index: " + std::to_string(index) +
               ", name: " + name);
}

// SQLite converts between storage classes silently; a stored value of the wrong class is an
// error of the file.
Error column_type_error(sqlite3_stmt* stmt, int index) {
  return column_type_error(storage_class_name(sqlite3_column_type(stmt, index)), index,
                           sqlite3_column_name(stmt, index));
}

// The storage class that typeof() names, as the column type errors word it.
const char* storage_class_of_typeof(const std::string& type) {
  if (type == "integer") return "Integer";
  if (type == "real") return "Real";
  if (type == "text") return "Text";
  if (type == "blob") return "Blob";
  return "Null";
}

Result<std::int64_t> integer_column(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return column_type_error(stmt, index);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

// ---- the payload's bytes in the file -------------------------------------------------------

// One stored value holding part of the payload.
struct Piece {
  std::int64_t rowid;
  std::uint64_t length;
};

// Reads the payload in order from one or more stored values of `table`.`column`.
class BlobPieces {
 public:
  BlobPieces(const Connection& c, const char* table, const char* column, std::vector<Piece> pieces)
      : c_(c), table_(table), column_(column), pieces_(std::move(pieces)) {
    for (const Piece& p : pieces_) size_ += p.length;
  }

  std::uint64_t size() const noexcept { return size_; }

  Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) {
    while (!out.empty()) {
      while (piece_ < pieces_.size() && offset >= piece_start_ + pieces_[piece_].length) {
        piece_start_ += pieces_[piece_].length;
        ++piece_;
        open_ = false;
      }
      if (piece_ == pieces_.size()) return Error("Attempting to read past the stored payload");
      if (!open_) {
        if (auto r = open_piece(); !r) return r;
      }
      const std::uint64_t in_piece = offset - piece_start_;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(out.size(), pieces_[piece_].length - in_piece));
      if (sqlite3_blob_read(blob_.get(), out.data(), static_cast<int>(n), static_cast<int>(in_piece)) != SQLITE_OK)
        return c_.error();
      out = out.subspan(n);
      offset += n;
    }
    return {};
  }

 private:
  Result<void> open_piece() {
    const std::int64_t rowid = pieces_[piece_].rowid;
    if (blob_) {
      if (sqlite3_blob_reopen(blob_.get(), rowid) != SQLITE_OK) return c_.error();
    } else {
      sqlite3_blob* raw = nullptr;
      const int rc = sqlite3_blob_open(c_.get(), "main", table_, column_, rowid, 0, &raw);
      blob_.reset(raw);
      if (rc != SQLITE_OK) return c_.error();
    }
    // The row may have changed since its length was read; refuse rather than read past it.
    if (static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_.get())) != pieces_[piece_].length)
      return Error("Job file changed while it was read");
    open_ = true;
    return {};
  }

  const Connection& c_;
  const char* table_;
  const char* column_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::size_t piece_ = 0;
  std::uint64_t piece_start_ = 0;
  Blob blob_;
  bool open_ = false;
};

Error damaged(const std::string& why) { return Error("Job file is damaged: " + why); }

std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void put_u64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// The chunks that a chunked job's descriptor names, checked against what the table holds.
Result<std::vector<Piece>> chunk_pieces(const Connection& c, std::span<const std::uint8_t> descriptor) {
  if (descriptor.size() != kChunkDescriptorBytes) return damaged("its payload descriptor is not 24 bytes");
  const std::uint64_t total = get_u64(descriptor.data());
  const std::uint64_t first = get_u64(descriptor.data() + 8);
  const std::uint64_t count = get_u64(descriptor.data() + 16);
  auto stmt = prepare(c, kLoadChunksSql);
  if (!stmt) return std::move(stmt).error();
  std::vector<Piece> pieces;
  std::uint64_t sum = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return c.error();
    const auto seq = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 0));
    if (seq < first) continue;
    if (pieces.size() == count) break;
    if (seq != first + pieces.size()) return damaged("payload chunk " + std::to_string(pieces.size()) + " is missing");
    const std::string type = column_text(stmt->get(), 1);
    if (type != "blob") return column_type_error(storage_class_of_typeof(type), 1, "data");
    const auto length = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 2));
    pieces.push_back({static_cast<std::int64_t>(seq), length});
    sum += length;
  }
  if (pieces.size() != count) return damaged("payload chunk " + std::to_string(pieces.size()) + " is missing");
  if (sum != total) return damaged("its payload chunks hold " + std::to_string(sum) + " bytes, not " + std::to_string(total));
  return pieces;
}

Result<std::vector<std::uint8_t>> read_whole_blob(const Connection& c, const char* table, const char* column,
                                                  std::int64_t rowid, std::uint64_t length) {
  BlobPieces blob(c, table, column, {{rowid, length}});
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (auto r = blob.read(0, bytes); !r) return std::move(r).error();
  return bytes;
}

// The payload row: its version and where its bytes are.
Result<JobSnapshot> read_payload(const Connection& c) {
  auto stmt = prepare(c, kLoadSnapshotSql);
  if (!stmt) return std::move(stmt).error();
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_DONE) return Error("Query returned no rows");
  if (rc != SQLITE_ROW) return c.error();
  auto version = integer_column(stmt->get(), 0);
  if (!version) return std::move(version).error();
  if (*version != kJobFileSchemaVersion && *version != kChunkedJobFileSchemaVersion)
    return Error("Unsupported project file schema version: " + std::to_string(*version));
  const std::string type = column_text(stmt->get(), 1);
  if (type != "blob") return column_type_error(storage_class_of_typeof(type), 1, "payload");
  const auto length = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 2));
  const std::int64_t rowid = sqlite3_column_int64(stmt->get(), 3);
  stmt->reset();

  std::vector<Piece> pieces{{rowid, length}};
  const char* table = "project_snapshot";
  const char* column = "payload";
  if (*version == kChunkedJobFileSchemaVersion) {
    if (length != kChunkDescriptorBytes) return damaged("its payload descriptor is not 24 bytes");
    auto descriptor = read_whole_blob(c, table, column, rowid, length);
    if (!descriptor) return std::move(descriptor).error();
    auto chunks = chunk_pieces(c, *descriptor);
    if (!chunks) return std::move(chunks).error();
    pieces = std::move(*chunks);
    table = kChunkTable;
    column = "data";
  }
  BlobPieces blob(c, table, column, std::move(pieces));
  PayloadReader reader{blob.size(), [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                         return blob.read(offset, out);
                       }};
  return decode_snapshot_payload(reader);
}

// Writes the payload in order into one or more stored values, each made at its full length
// first and then filled by incremental blob writes.
class BlobWriter {
 public:
  BlobWriter(const Connection& c, const char* table, const char* column) : c_(c), table_(table), column_(column) {}

  // The next value to fill, already stored as zeros of its full length.
  Result<void> start(std::int64_t rowid, std::uint64_t length) {
    sqlite3_blob* raw = nullptr;
    const int rc = blob_ ? sqlite3_blob_reopen(blob_.get(), rowid)
                         : sqlite3_blob_open(c_.get(), "main", table_, column_, rowid, 1, &raw);
    if (!blob_) blob_.reset(raw);
    if (rc != SQLITE_OK) return c_.error();
    offset_ = 0;
    length_ = length;
    return {};
  }

  std::uint64_t room() const noexcept { return length_ - offset_; }

  Result<void> write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > room()) return Error("Job payload grew while it was written");
    if (sqlite3_blob_write(blob_.get(), bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(offset_)) !=
        SQLITE_OK)
      return c_.error();
    offset_ += bytes.size();
    return {};
  }

  void close() { blob_.reset(); }

 private:
  const Connection& c_;
  const char* table_;
  const char* column_;
  Blob blob_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
};

Result<void> upsert_snapshot_row(const Connection& c, std::int64_t version, std::uint64_t zeros,
                                 std::span<const std::uint8_t> bytes) {
  auto stmt = prepare(c, kSaveSnapshotSql);
  if (!stmt) return std::move(stmt).error();
  static const std::uint8_t kEmpty = 0;  // an empty BLOB needs a non-null pointer, or it binds NULL
  const int bound = zeros > 0 ? sqlite3_bind_zeroblob64(stmt->get(), 2, zeros)
                              : sqlite3_bind_blob64(stmt->get(), 2, bytes.empty() ? &kEmpty : bytes.data(),
                                                    bytes.size(), SQLITE_TRANSIENT);
  if (sqlite3_bind_int64(stmt->get(), 1, version) != SQLITE_OK || bound != SQLITE_OK) return c.error();
  return run(c, stmt->get());
}

// True when row 1 already holds exactly this payload as one value, compared block by block
// as it is encoded; the comparison stops at the first difference.
Result<bool> stored_payload_equals(const Connection& c, const JobSnapshot& snapshot, std::uint64_t size) {
  auto stmt = prepare(c, kLoadSnapshotSql);
  if (!stmt) return std::move(stmt).error();
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) return c.error();
  if (sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER || sqlite3_column_int64(stmt->get(), 0) != kJobFileSchemaVersion ||
      column_text(stmt->get(), 1) != "blob" || static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 2)) != size)
    return false;
  const std::int64_t rowid = sqlite3_column_int64(stmt->get(), 3);
  stmt->reset();
  BlobPieces stored(c, "project_snapshot", "payload", {{rowid, size}});
  std::vector<std::uint8_t> old(kPayloadBlockBytes);
  std::uint64_t offset = 0;
  bool same = true;
  auto compared = encode_snapshot_payload(snapshot, [&](std::span<const std::uint8_t> block) -> Result<void> {
    const std::span<std::uint8_t> old_block(old.data(), block.size());
    if (auto r = stored.read(offset, old_block); !r) return r;
    offset += block.size();
    if (std::memcmp(old_block.data(), block.data(), block.size()) == 0) return {};
    same = false;
    return Error("differs");  // stops the encoding
  });
  if (!compared && same) return std::move(compared).error();
  return same;
}

// A payload that fits in one value: exactly the row every job file has always had.
Result<void> write_single_payload(const Connection& c, const JobSnapshot& snapshot, std::uint64_t size) {
  // A job saved again unchanged, as most autosaves are: the file already holds it. Writing a
  // value of the same size again would copy every old page to the journal first.
  auto unchanged = stored_payload_equals(c, snapshot, size);
  if (!unchanged) return std::move(unchanged).error();
  if (*unchanged) return {};
  if (auto r = upsert_snapshot_row(c, kJobFileSchemaVersion, size, {}); !r) return r;
  // New pages were taken before the old payload's were freed, so the chunks of an earlier
  // large save can go now without their pages being journaled.
  if (auto r = exec(c, "DROP TABLE IF EXISTS project_snapshot_chunks"); !r) return r;
  if (size == 0) return {};
  auto row = prepare(c, "SELECT rowid FROM project_snapshot WHERE id = 1");
  if (!row) return std::move(row).error();
  if (sqlite3_step(row->get()) != SQLITE_ROW) return c.error();
  const std::int64_t rowid = sqlite3_column_int64(row->get(), 0);
  row->reset();
  BlobWriter blob(c, "project_snapshot", "payload");
  if (auto r = blob.start(rowid, size); !r) return r;
  auto written = encode_snapshot_payload(snapshot, [&](std::span<const std::uint8_t> block) { return blob.write(block); });
  blob.close();
  return written;
}

// A payload too long for one value: in chunks with new row ids. The old payload, in chunks
// or in one value, is deleted only after the new one is written, so that the pages a save
// fills are never ones it freed itself (those SQLite would first copy to its journal).
Result<void> write_chunked_payload(const Connection& c, const JobSnapshot& snapshot, std::uint64_t size) {
  if (auto r = exec(c, kChunkSchemaSql); !r) return r;
  auto next = prepare(c, kNextChunkSeqSql);
  if (!next) return std::move(next).error();
  if (sqlite3_step(next->get()) != SQLITE_ROW) return c.error();
  const auto first = static_cast<std::uint64_t>(sqlite3_column_int64(next->get(), 0));
  next->reset();

  const std::uint64_t chunk = std::max<std::uint64_t>(
      1, std::min(c.limits().chunk_bytes, c.max_value_bytes() > kRowOverhead ? c.max_value_bytes() - kRowOverhead : 1));
  const std::uint64_t count = (size + chunk - 1) / chunk;
  // A chunk is stored as zeros first and then written over; with room for one chunk in the
  // page cache its pages are written to the file once, not spilled as zeros and read back.
  const std::string cache = "PRAGMA cache_size = -" + std::to_string(chunk / 1024 + 8192);
  if (auto r = exec(c, cache.c_str()); !r) return r;
  std::array<std::uint8_t, kChunkDescriptorBytes> descriptor{};
  put_u64(descriptor.data(), size);
  put_u64(descriptor.data() + 8, first);
  put_u64(descriptor.data() + 16, count);

  auto insert = prepare(c, kSaveChunkSql);
  if (!insert) return std::move(insert).error();
  BlobWriter blob(c, kChunkTable, "data");
  std::uint64_t made = 0;
  const auto start_chunk = [&]() -> Result<void> {
    const std::uint64_t length = std::min(chunk, size - made * chunk);
    const auto seq = static_cast<std::int64_t>(first + made);
    if (sqlite3_bind_int64(insert->get(), 1, seq) != SQLITE_OK ||
        sqlite3_bind_zeroblob64(insert->get(), 2, length) != SQLITE_OK)
      return c.error();
    if (auto r = run(c, insert->get()); !r) return r;
    ++made;
    return blob.start(seq, length);
  };
  if (auto r = start_chunk(); !r) return r;
  auto written = encode_snapshot_payload(snapshot, [&](std::span<const std::uint8_t> block) -> Result<void> {
    while (!block.empty()) {
      if (blob.room() == 0) {
        if (auto r = start_chunk(); !r) return r;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), blob.room()));
      if (auto r = blob.write(block.first(n)); !r) return r;
      block = block.subspan(n);
    }
    return {};
  });
  blob.close();
  if (!written) return written;
  if (made != count) return Error("Job payload shrank while it was written");

  auto drop = prepare(c, kDropOldChunksSql);
  if (!drop) return std::move(drop).error();
  if (sqlite3_bind_int64(drop->get(), 1, static_cast<std::int64_t>(first)) != SQLITE_OK) return c.error();
  if (auto r = run(c, drop->get()); !r) return r;
  return upsert_snapshot_row(c, kChunkedJobFileSchemaVersion, 0, descriptor);
}

// ---- the history rows ----------------------------------------------------------------------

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
  // An event index names a shot; a negative one can only come from a damaged or crafted file.
  if (*index < 0)
    return Error("Invalid negative value " + std::to_string(*index) + " at index: 10, name: " +
                 sqlite3_column_name(stmt, 10));
  event.event_index = *index;
  return event;
}

// The number of history rows, and the bytes of the file that are not the stored payload.
Result<std::pair<std::uint64_t, std::uint64_t>> history_rows_and_share(const Connection& c, std::uint64_t file_size) {
  const char* sql =
      "SELECT (SELECT count(*) FROM idt_switch_history), "
      "(SELECT coalesce(sum(length(payload)), 0) FROM project_snapshot), "
      "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'project_snapshot_chunks')";
  auto stmt = prepare(c, sql);
  if (!stmt) return std::move(stmt).error();
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return c.error();
  const auto count = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 0));
  auto payload = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 1));
  const bool chunked = sqlite3_column_int64(stmt->get(), 2) > 0;
  stmt->reset();
  if (chunked) {
    auto chunks = prepare(c, "SELECT coalesce(sum(length(data)), 0) FROM project_snapshot_chunks");
    if (!chunks) return std::move(chunks).error();
    if (sqlite3_step(chunks->get()) != SQLITE_ROW) return c.error();
    payload += static_cast<std::uint64_t>(sqlite3_column_int64(chunks->get(), 0));
  }
  return std::pair{count, file_size - std::min(file_size, payload)};
}

// What one history row takes in memory: the record and its longer texts.
std::uint64_t history_row_bytes(const IdtSwitchEvent& e) {
  std::uint64_t bytes = sizeof(IdtSwitchEvent);
  const auto add = [&](const std::string& text) {
    if (text.size() > 15) bytes += (text.size() + 16) / 16 * 16;
  };
  for (const auto* text : {&e.timeline_name, &e.timeline_unique_id, &e.timeline_item_unique_id,
                           &e.previous_media_pool_unique_id, &e.previous_idt_key, &e.previous_idt_value,
                           &e.new_media_pool_unique_id}) {
    if (*text) add(**text);
  }
  add(e.new_idt_value);
  return bytes;
}

// The text must outlive the statement's step: it is bound without a copy.
Result<void> bind_text(const Connection& c, sqlite3_stmt* stmt, int index, const std::string* text) {
  const int rc = text != nullptr
                     ? sqlite3_bind_text64(stmt, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8)
                     : sqlite3_bind_null(stmt, index);
  if (rc != SQLITE_OK) return c.error();
  return {};
}

Result<void> insert_history_row(const Connection& c, sqlite3_stmt* stmt, const IdtSwitchEvent& e) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (sqlite3_bind_int64(stmt, 1, e.batch_id) != SQLITE_OK || sqlite3_bind_int64(stmt, 2, e.timestamp_ms) != SQLITE_OK)
    return c.error();
  const std::optional<std::string>* texts[] = {&e.timeline_name,       &e.timeline_unique_id,
                                               &e.timeline_item_unique_id, &e.previous_media_pool_unique_id,
                                               &e.previous_idt_key,    &e.previous_idt_value,
                                               &e.new_media_pool_unique_id};
  for (int i = 0; i < 7; ++i) {
    if (auto r = bind_text(c, stmt, 3 + i, *texts[i] ? &**texts[i] : nullptr); !r) return r;
  }
  // Bound from the event itself: a temporary optional made from it would be gone by the step.
  if (auto r = bind_text(c, stmt, 10, &e.new_idt_value); !r) return r;
  if (sqlite3_bind_int64(stmt, 11, e.event_index) != SQLITE_OK) return c.error();
  if (sqlite3_step(stmt) != SQLITE_DONE) return c.error();
  return {};
}

bool something_exists(const std::string& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

std::uint64_t file_size_or_zero(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A connection to a job file whose schema has passed the checks.
Result<Connection> open_job_file(const std::string& path, std::uint64_t bytes, const JobFileLimits& limits) {
  auto c = Connection::open(path, bytes, limits);
  if (!c) return c;
  if (auto r = check_job_schema(*c); !r) return std::move(r).error();
  return c;
}

// Lists per shot longer than their timeline's event count are cut to it, and set ids are then
// renumbered below it.
template <class Record>
void bound_to_edl(Record& r, std::size_t n) {
  if (r.hash_pairs.size() > n) r.hash_pairs.resize(n);
  if (r.set_ids.size() > n) r.set_ids.resize(n);
  bound_set_ids(r.set_ids, n);
  for (auto* pictures : {&r.thumb_pngs, &r.thumb_pixels}) {
    if (*pictures && (*pictures)->size() > n) (*pictures)->resize(n);
  }
}

void bound_to_edls(JobSnapshot& s) {
  bound_to_edl(s, s.current_edl ? s.current_edl->events.size() : 0);
  if (s.primary_set_ids) bound_set_ids(*s.primary_set_ids, 0);
  if (s.timeline_slots) {
    for (TimelineSlotRecord& slot : *s.timeline_slots) bound_to_edl(slot, slot.edl.events.size());
  }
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

Result<void> create_project_schema(sqlite3* db) {
  if (sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error(sqlite3_errmsg(db));
  return {};
}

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

Result<JobSnapshot> load_project_file(const std::string& path, const JobFileLimits& limits) {
  auto sqlite = is_sqlite_file(path);
  if (!sqlite) return std::move(sqlite).error();
  if (!*sqlite)
    return Error(
        "Unsupported project file format: JSON projects are no longer supported. Use a .corvanevelmora SQLite "
        "project file.");
  auto c = open_job_file(path, file_size_or_zero(path), limits);
  if (!c) return std::move(c).error();
  // One read transaction: the row and its chunks come from one state of the file.
  auto txn = Transaction::begin(*c);
  if (!txn) return std::move(txn).error();
  auto snapshot = read_payload(*c);
  if (!snapshot) return snapshot;
  bound_to_edls(*snapshot);
  return snapshot;
}

namespace {

// Writes the snapshot row into the job file at `path`, which is one or is not there.
Result<void> write_job_file(const std::string& path, const JobSnapshot& snapshot, const JobFileLimits& limits) {
  auto c = open_job_file(path, file_size_or_zero(path), limits);
  if (!c) return std::move(c).error();
  // This SQLite zeroes every freed page by default, which first copies each page of the old
  // payload to the journal: a save would move three times the bytes it writes. Freed pages
  // stay in the file's free list, hold only this job's earlier version and are reused by
  // the next save.
  if (auto r = exec(*c, "PRAGMA secure_delete = FAST"); !r) return r;
  if (auto r = create_project_schema(c->get()); !r) return r;
  auto size = snapshot_payload_size(snapshot);
  if (!size) return std::move(size).error();
  c->extend_deadline(*size);
  auto txn = Transaction::begin(*c);
  if (!txn) return std::move(txn).error();
  const bool fits = *size <= c->max_value_bytes() - std::min(c->max_value_bytes(), kRowOverhead);
  auto written = fits ? write_single_payload(*c, snapshot, *size) : write_chunked_payload(*c, snapshot, *size);
  if (!written) return written;
  return txn->commit();
}

// A file that is not a job file is replaced only once the new job is whole: the job is
// written to a new file beside it, which then takes its name.
Result<void> replace_with_job_file(const std::string& path, const JobSnapshot& snapshot, const JobFileLimits& limits) {
  std::string temp = path + ".saving-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error(system_error_text(errno));
  // The job gets the permissions of the file it replaces, not mkstemp's owner-only ones.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
  ::close(fd);
  const auto discard = [&] {
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
  };
  if (auto r = write_job_file(temp, snapshot, limits); !r) {
    discard();
    return r;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    discard();
    return Error(system_error_text(error));
  }
  return {};
}

}  // namespace

Result<void> save_project_file(const std::string& path, const JobSnapshot& snapshot, const JobFileLimits& limits) {
  if (auto r = ensure_parent_dir(path); !r) return r;
  if (something_exists(path)) {
    auto sqlite = is_sqlite_file(path);
    if (!sqlite) return std::move(sqlite).error();
    if (!*sqlite) return replace_with_job_file(path, snapshot, limits);
  }
  return write_job_file(path, snapshot, limits);
}

Result<IdtHistory> read_idt_switch_history(const std::string& path, const JobFileLimits& limits) {
  IdtHistory history;
  if (!something_exists(path)) return history;
  auto sqlite = is_sqlite_file(path);
  if (!sqlite) return std::move(sqlite).error();
  if (!*sqlite) return history;
  const std::uint64_t file_size = file_size_or_zero(path);
  auto c = open_job_file(path, file_size, limits);
  if (!c) return std::move(c).error();
  if (auto r = create_project_schema(c->get()); !r) return std::move(r).error();
  // A row that is tiny in the file is a record of a few hundred bytes in memory. Rows as
  // the workflows write them, with Resolve's unique ids, take two to three times their share
  // of the file; rows made tiny on purpose are refused before they take many times it. The
  // share is what the payload leaves, so that payload and history together stay bounded.
  auto rows = history_rows_and_share(*c, file_size);
  if (!rows) return std::move(rows).error();
  const std::uint64_t count = rows->first;
  const std::uint64_t share = rows->second;
  const std::uint64_t budget = share * kPayloadMemoryFactor + kPayloadMemorySlack;
  const auto too_much = [&] {
    return Error("IDT switch history would take more than " + std::to_string(budget) +
                 " bytes of memory, more than its " + std::to_string(share) + " bytes of the file can hold");
  };
  if (count > budget / sizeof(IdtSwitchEvent)) return too_much();
  auto stmt = prepare(*c, kLoadHistorySql);
  if (!stmt) return std::move(stmt).error();
  std::uint64_t used = count * sizeof(IdtSwitchEvent);
  std::vector<IdtSwitchEvent>& events = history.events;
  events.reserve(static_cast<std::size_t>(count));
  std::uint64_t seen = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return c->error();
    ++seen;
    auto event = read_history_row(stmt->get());
    if (!event) {
      // A damaged row costs that row only, and the file keeps it (see IdtHistoryKept).
      history.kept.row_ids.push_back(sqlite3_column_int64(stmt->get(), kHistoryRowIdColumn));
      if (!history.first_skip_reason) history.first_skip_reason = event.error().full();
      continue;
    }
    used += history_row_bytes(*event) - (seen <= count ? sizeof(IdtSwitchEvent) : 0);
    if (used > budget) return too_much();
    events.push_back(std::move(*event));
  }
  if (!history.kept.row_ids.empty()) history.kept.path = path;
  return history;
}

Result<std::vector<IdtSwitchEvent>> load_idt_switch_history(const std::string& path, const JobFileLimits& limits) {
  auto history = read_idt_switch_history(path, limits);
  if (!history) return std::move(history).error();
  return std::move(history->events);
}

IdtHistoryKept history_rows_to_keep(const std::string& path, const JobFileLimits& limits) {
  IdtHistoryKept kept;
  kept.path = path;
  kept.everything = true;
  if (!something_exists(path)) return kept;
  auto sqlite = is_sqlite_file(path);
  if (!sqlite || !*sqlite) return kept;
  auto c = open_job_file(path, file_size_or_zero(path), limits);
  if (!c) return kept;
  auto stmt = prepare(*c, "SELECT coalesce(max(id), 0) FROM idt_switch_history");
  if (!stmt || sqlite3_step(stmt->get()) != SQLITE_ROW) return kept;
  kept.everything = false;
  kept.rows_through = sqlite3_column_int64(stmt->get(), 0);
  return kept;
}

namespace {

// The same file, also when named another way; a file that is not there is no other's.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Deletes the history rows, except those that did not load: the rows up to rows_through and
// the rows named (ascending) stay, all between and after them go.
Result<void> delete_loaded_history_rows(const Connection& c, const IdtHistoryKept& kept) {
  auto between = prepare(c, "DELETE FROM idt_switch_history WHERE id > ?1 AND id < ?2");
  if (!between) return std::move(between).error();
  auto after = prepare(c, "DELETE FROM idt_switch_history WHERE id > ?1");
  if (!after) return std::move(after).error();
  std::int64_t from = kept.rows_through.value_or(std::numeric_limits<std::int64_t>::min());
  for (const std::int64_t id : kept.row_ids) {
    if (id <= from) continue;
    if (sqlite3_bind_int64(between->get(), 1, from) != SQLITE_OK || sqlite3_bind_int64(between->get(), 2, id) != SQLITE_OK)
      return c.error();
    if (auto r = run(c, between->get()); !r) return r;
    from = id;
  }
  if (sqlite3_bind_int64(after->get(), 1, from) != SQLITE_OK) return c.error();
  return run(c, after->get());
}

}  // namespace

Result<void> save_idt_switch_history(const std::string& path, const std::vector<IdtSwitchEvent>& events,
                                     const IdtHistoryKept& kept, const JobFileLimits& limits) {
  const bool keeps = !kept.path.empty() && same_file(kept.path, path);
  if (keeps && kept.everything) return {};  // nothing of it could be read: it is left alone
  if (auto r = ensure_parent_dir(path); !r) return r;
  std::uint64_t bytes = file_size_or_zero(path);
  for (const IdtSwitchEvent& e : events) bytes += history_row_bytes(e);
  auto c = open_job_file(path, bytes, limits);
  if (!c) return std::move(c).error();
  if (auto r = create_project_schema(c->get()); !r) return r;
  auto txn = Transaction::begin(*c);
  if (!txn) return std::move(txn).error();
  if (auto r = delete_loaded_history_rows(*c, keeps ? kept : IdtHistoryKept{}); !r) return r;
  auto stmt = prepare(*c, kSaveHistorySql);
  if (!stmt) return std::move(stmt).error();
  for (const IdtSwitchEvent& event : events) {
    if (auto r = insert_history_row(*c, stmt->get(), event); !r) return r;
  }
  stmt->reset();
  return txn->commit();
}

std::optional<std::filesystem::path> autosave_path() { return app_data_file("autosave.corvanevelmora"); }

void save_project_worker(AutosaveJob job) {
  Result<void> result = save_project_file(job.path, job.snapshot);
  if (result) result = save_idt_switch_history(job.path, job.idt_history, job.kept_history);
  (void)job.result_sender.send(std::move(result));
}

}  // namespace corvane

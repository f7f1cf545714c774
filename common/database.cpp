#include "common/database.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/text.h"

namespace common {
namespace {

// The leading keyword of `sql`, lower-cased, past white space and comments.
std::string leading_keyword(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < sql.size() &&
         ((sql[end] >= 'a' && sql[end] <= 'z') || (sql[end] >= 'A' && sql[end] <= 'Z'))) {
    ++end;
  }
  return ascii_lower(sql.substr(i, end - i));
}

bool changes_rows(std::string_view sql) {
  const std::string keyword = leading_keyword(sql);
  return keyword == "insert" || keyword == "update" || keyword == "delete" || keyword == "replace";
}

double text_to_real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

Value to_value(const ValueView& view) {
  return std::visit(
      [](auto value) -> Value {
        if constexpr (std::is_same_v<decltype(value), std::string_view>) {
          return std::string(value);
        } else {
          return value;
        }
      },
      view);
}

std::string format_real(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

const Value& Row::operator[](std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i) {
    if ((*columns_)[i] == column) return values_[i];
  }
  throw DbError(SQLITE_ERROR, "no such column in result: " + std::string(column));
}

bool Row::has(std::string_view column) const {
  for (const auto& name : *columns_) {
    if (name == column) return true;
  }
  return false;
}

bool Row::is_null(std::string_view column) const {
  return std::holds_alternative<std::nullptr_t>((*this)[column]);
}

std::string Row::text(std::string_view column) const {
  const Value& value = (*this)[column];
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return format_real(*d);
  return {};
}

std::int64_t Row::integer(std::string_view column) const {
  const Value& value = (*this)[column];
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  double real = 0;
  if (const auto* d = std::get_if<double>(&value)) {
    real = *d;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    real = text_to_real(*s);
  } else {
    return 0;
  }
  // A cast of a real the integers cannot hold is undefined; SQLite holds it
  // at the nearest limit instead.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (real != real) return 0;  // NaN
  if (real >= kTwoTo63) return INT64_MAX;
  if (real <= -kTwoTo63) return INT64_MIN;
  return static_cast<std::int64_t>(real);
}

double Row::real(std::string_view column) const {
  const Value& value = (*this)[column];
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&value)) return text_to_real(*s);
  return 0;
}

// The statements of one connection: those the callers ran, by their text,
// and the fixed ones of the transaction rule. Each is finalised with the
// connection.
struct Connection::Statements {
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;  // null for text that holds no statement
    bool changes_rows = false;
    // The result's column names, shared by every row read through it.
    std::shared_ptr<const std::vector<std::string>> columns;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(stmt); }
  };
  // Statements run by text many times a cycle, some of it long, so only its
  // length and a few stretches of it are hashed; equal hashes compare whole.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      constexpr std::size_t kStretch = 24;
      std::size_t hash = std::hash<std::size_t>{}(text.size());
      const auto mix = [&](std::string_view part) {
        hash ^=
            std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
      };
      if (text.size() <= 3 * kStretch) {
        mix(text);
      } else {
        mix(text.substr(0, kStretch));
        mix(text.substr(text.size() / 2 - kStretch / 2, kStretch));
        mix(text.substr(text.size() - kStretch));
      }
      return hash;
    }
  };

  // Statements with text built at run time could grow the cache without
  // bound; past this many it starts again.
  static constexpr std::size_t kMaxCached = 256;

  std::unordered_map<std::string, std::unique_ptr<Prepared>, TextHash, std::equal_to<>> by_text;
  std::array<sqlite3_stmt*, static_cast<std::size_t>(Control::kCount)> control{};

  ~Statements() {
    for (sqlite3_stmt* stmt : control) sqlite3_finalize(stmt);
  }
};

namespace {

constexpr const char* kControlText[] = {
    "BEGIN",    "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE", "COMMIT",
    "ROLLBACK", "SAVEPOINT unit",  "RELEASE unit",    "ROLLBACK TO unit",
};

// Resets a statement on every way out of a run, so it holds no lock and
// keeps no bound value.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

bool same_columns(sqlite3_stmt* stmt, const std::vector<std::string>& columns) {
  const int count = sqlite3_column_count(stmt);
  if (static_cast<std::size_t>(count) != columns.size()) return false;
  for (int i = 0; i < count; ++i) {
    if (columns[i] != sqlite3_column_name(stmt, i)) return false;
  }
  return true;
}

// A result value as Row keeps it.
ValueView column_view(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_NULL:
      return nullptr;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string_view(text ? text : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
  }
}

Value column_value(sqlite3_stmt* stmt, int i) { return to_value(column_view(stmt, i)); }

}  // namespace

namespace {

// Set for the whole process before SQLite starts, so a static's initializer:
// a connection is used by one thread at a time, so SQLite need not lock
// around each call on it, and no part reads SQLite's memory statistics.
// Should SQLite have started already, the calls are refused and change
// nothing.
[[maybe_unused]] const bool kSqliteConfigured = [] {
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return true;
}();

}  // namespace

bool DbError::file_unwritable() const {
  switch (primary_code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

Connection::Connection(sqlite3* db) : db_(db), statements_(std::make_unique<Statements>()) {}

Connection Connection::open(const std::string& path, const std::string& vfs) {
  return open_with_flags(path, vfs, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
}

Connection Connection::open_read_only(const std::string& path, const std::string& vfs) {
  return open_with_flags(path, vfs, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

Connection Connection::open_with_flags(const std::string& path, const std::string& vfs, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs.empty() ? nullptr : vfs.c_str());
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw DbError(code, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statements_(std::move(other.statements_)),
      savepoint_(std::exchange(other.savepoint_, SavepointState::kNone)),
      saw_damage_(other.saw_damage_),
      data_version_(other.data_version_),
      wal_reading_(other.wal_reading_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
    savepoint_ = std::exchange(other.savepoint_, SavepointState::kNone);
    saw_damage_ = other.saw_damage_;
    data_version_ = other.data_version_;
    wal_reading_ = other.wal_reading_;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::fail() {
  const int code = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_);
  if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB) saw_damage_ = true;
  note_transaction_state();
  throw DbError(code, message);
}

void Connection::note_transaction_state() {
  if (savepoint_ == SavepointState::kTaken && sqlite3_get_autocommit(db_)) {
    savepoint_ = SavepointState::kPending;
  }
}

template <typename OnRow>
void Connection::run(std::string_view sql, std::initializer_list<Value> params, OnRow&& on_row) {
  if (db_ == nullptr) throw DbError(SQLITE_MISUSE, "Cannot operate on a closed database.");
  auto& cache = statements_->by_text;
  auto found = cache.find(sql);
  if (found == cache.end()) {
    if (cache.size() >= Statements::kMaxCached) cache.clear();
    auto prepared = std::make_unique<Statements::Prepared>();
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &prepared->stmt, nullptr) != SQLITE_OK) {
      fail();
    }
    prepared->changes_rows = changes_rows(sql);
    found = cache.emplace(std::string(sql), std::move(prepared)).first;
  }
  Statements::Prepared& prepared = *found->second;
  sqlite3_stmt* stmt = prepared.stmt;
  if (stmt == nullptr) return;  // only white space or comments
  if (prepared.changes_rows) begin_write();

  const ResetOnExit reset{stmt};
  int index = 1;
  for (const Value& param : params) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&param)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&param)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&param)) {
      // The bound text is cleared before `params` goes.
      rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) fail();
    ++index;
  }

  for (bool first = true;; first = false) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
    // A statement prepared again after a schema change may name other columns.
    if (first && (!prepared.columns || !same_columns(stmt, *prepared.columns))) {
      auto columns = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        columns->push_back(sqlite3_column_name(stmt, i));
      }
      prepared.columns = std::move(columns);
    }
    on_row(stmt, prepared.columns);
  }
  note_transaction_state();
}

void Connection::run_control(Control control) {
  sqlite3_stmt*& stmt = statements_->control[static_cast<std::size_t>(control)];
  if (stmt == nullptr &&
      sqlite3_prepare_v3(db_, kControlText[static_cast<int>(control)], -1,
                         SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    fail();
  }
  const ResetOnExit reset{stmt};
  if (sqlite3_step(stmt) != SQLITE_DONE) fail();
  note_transaction_state();
}

void Connection::begin_write() {
  if (sqlite3_get_autocommit(db_)) run_control(Control::kBegin);
  if (savepoint_ == SavepointState::kPending) {
    run_control(Control::kSavepoint);
    savepoint_ = SavepointState::kTaken;
  }
}

std::vector<Row> Connection::query(std::string_view sql, std::initializer_list<Value> params) {
  std::vector<Row> rows;
  run(sql, params,
      [&](sqlite3_stmt* stmt, const std::shared_ptr<const std::vector<std::string>>& columns) {
        const int count = static_cast<int>(columns->size());
        std::vector<Value> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i) values.push_back(column_value(stmt, i));
        rows.emplace_back(columns, std::move(values));
      });
  return rows;
}

std::optional<Row> Connection::query_row(std::string_view sql,
                                         std::initializer_list<Value> params) {
  std::vector<Row> rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int Connection::execute(std::string_view sql, std::initializer_list<Value> params) {
  run(sql, params, [](sqlite3_stmt*, const auto&) {});
  return sqlite3_changes(db_);
}

void Connection::for_each_text(std::string_view sql, std::initializer_list<Value> params,
                               const std::function<void(std::string_view)>& visit) {
  run(sql, params, [&](sqlite3_stmt* stmt, const auto&) {
    const ValueView value = column_view(stmt, 0);
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      visit(*text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      visit(std::to_string(*integer));
    } else if (const auto* real = std::get_if<double>(&value)) {
      visit(format_real(*real));
    }
  });
}

void Connection::for_each_row(std::string_view sql, std::initializer_list<Value> params,
                              const std::function<void(std::span<const ValueView>)>& visit) {
  std::vector<ValueView> values;
  run(sql, params, [&](sqlite3_stmt* stmt, const auto&) {
    values.clear();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) values.push_back(column_view(stmt, i));
    visit(values);
  });
}

bool Connection::begin_write_transaction() noexcept {
  if (db_ == nullptr) return false;
  if (in_transaction()) return true;
  try {
    const auto timeout = query_row("PRAGMA busy_timeout");
    const int waited_ms = timeout ? static_cast<int>(timeout->integer("timeout")) : 0;
    sqlite3_busy_timeout(db_, 0);
    bool began = true;
    try {
      run_control(Control::kBeginImmediate);
    } catch (const DbError&) {
      began = false;
    }
    sqlite3_busy_timeout(db_, waited_ms);
    return began;
  } catch (const std::exception&) {
    return false;
  }
}

void Connection::begin_exclusive_transaction() {
  if (db_ == nullptr) throw DbError(SQLITE_MISUSE, "Cannot operate on a closed database.");
  if (in_transaction()) return;
  run_control(Control::kBeginExclusive);
  // SQLite takes the lock of a file it may only read without complaint.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    run_control(Control::kRollback);
    throw DbError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
  }
}

void Connection::commit() {
  if (in_transaction()) run_control(Control::kCommit);
}

void Connection::rollback() {
  if (in_transaction()) run_control(Control::kRollback);
}

bool Connection::in_transaction() const { return db_ != nullptr && !sqlite3_get_autocommit(db_); }

void Connection::open_savepoint() {
  if (savepoint_ != SavepointState::kNone) {
    throw DbError(SQLITE_MISUSE, "a savepoint is open already");
  }
  savepoint_ = SavepointState::kPending;
}

void Connection::keep_savepoint_writes() {
  note_transaction_state();
  if (savepoint_ != SavepointState::kTaken) return;
  // Should the release fail, the unit's next write takes a newer savepoint
  // of the same name, which a roll back reaches first.
  savepoint_ = SavepointState::kPending;
  run_control(Control::kRelease);
}

void Connection::release_savepoint() {
  note_transaction_state();
  const bool taken = savepoint_ == SavepointState::kTaken;
  savepoint_ = SavepointState::kNone;
  if (taken) run_control(Control::kRelease);
}

void Connection::roll_back_savepoint() {
  note_transaction_state();
  const bool taken = savepoint_ == SavepointState::kTaken;
  savepoint_ = SavepointState::kNone;
  if (!taken) return;
  run_control(Control::kRollbackTo);
  run_control(Control::kRelease);
}

bool Connection::has_schema(const std::string& schema) const {
  return db_ != nullptr && sqlite3_db_readonly(db_, schema.c_str()) != -1;
}

void Connection::release_memory() noexcept {
  if (db_ != nullptr) sqlite3_db_release_memory(db_);
}

namespace {

// The first bytes of the main file, read through the connection's own
// handle; false before the file is opened or when fewer can be read.
bool read_file_header(sqlite3* db, unsigned char* header, int size) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return false;
  }
  return file->pMethods->xRead(file, header, size, 0) == SQLITE_OK;
}

// Readings in the write-ahead-log format come from one sequence for the
// whole process, so no two connections ever read the same number.
std::uint32_t next_wal_reading() {
  static std::atomic<std::uint32_t> last{0x80000000u};
  return ++last;
}

}  // namespace

std::optional<std::uint32_t> Connection::file_change_counter() {
  if (db_ == nullptr) return std::nullopt;
  // The header's first 28 bytes: the format's versions at 18 and 19 (1 for
  // the rollback journal, 2 for the write-ahead log), the counter at 24.
  unsigned char header[28];
  if (!read_file_header(db_, header, sizeof header)) return std::nullopt;
  if (header[18] == 1 && header[19] == 1) {
    return static_cast<std::uint32_t>(header[24]) << 24 |
           static_cast<std::uint32_t>(header[25]) << 16 |
           static_cast<std::uint32_t>(header[26]) << 8 | static_cast<std::uint32_t>(header[27]);
  }
  if (header[18] != 2 || header[19] != 2) return std::nullopt;
  // SQLite notices another connection's commit when a transaction starts:
  // outside one, a read's own transaction brings the version up to date.
  if (!in_transaction()) (void)query_row("PRAGMA main.schema_version");
  unsigned version = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
    return std::nullopt;
  }
  if (data_version_ != version) {
    data_version_ = version;
    wal_reading_ = next_wal_reading();
  }
  return wal_reading_;
}

bool Connection::file_header_damaged() {
  if (db_ == nullptr) return false;
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL, 16 bytes
  unsigned char header[sizeof kMagic];
  if (!read_file_header(db_, header, sizeof header)) return false;
  return std::memcmp(header, kMagic, sizeof kMagic) != 0;
}

void Connection::close() noexcept {
  if (db_ == nullptr) return;
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  statements_.reset();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  savepoint_ = SavepointState::kNone;
}

void Connection::close_leaving_log() noexcept {
  if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  close();
}

Savepoint::~Savepoint() {
  if (db_ == nullptr) return;
  try {
    db_->roll_back_savepoint();
  } catch (...) {
    // What cannot be undone here goes with the transaction's own end.
  }
}

void Savepoint::release() {
  Connection* db = std::exchange(db_, nullptr);
  if (db) db->release_savepoint();
}

void Savepoint::roll_back() {
  Connection* db = std::exchange(db_, nullptr);
  if (db) db->roll_back_savepoint();
}

}  // namespace common

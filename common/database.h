// The one connection type to the agent's SQLite database, used by every
// part of both programs.
//
// Transactions follow one rule, on which every writer relies:
//  1. A statement that changes rows (one whose leading keyword is INSERT,
//     UPDATE, DELETE or REPLACE) opens a transaction when none is open; it
//     lasts until commit().
//  2. A statement that only reads, and a schema statement (CREATE, ALTER)
//     issued while no transaction is open, takes effect at once.
//  3. Closing (or destroying) the connection without commit() discards the
//     uncommitted changes.
//  4. A lock held by another connection is waited for as long as the busy
//     timeout that the caller set; then the statement fails with
//     "database is locked".
//
// Every failure throws DbError with SQLite's own message. Rows are read by
// column name. Statements are prepared once per connection and kept, keyed
// by their text, until it closes; a statement is reset after each run, so an
// idle connection holds no lock. A Connection is used by one thread at a
// time; SQLite is set up for the process on that understanding, without
// locks of its own around each call on a connection.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace common {

class DbError : public std::runtime_error {
 public:
  DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // SQLite's extended result code; primary_code() is its low byte.
  int code() const { return code_; }
  int primary_code() const { return code_ & 0xff; }
  // The file cannot be written now (another connection or program holds
  // it, it may only be read, the disk refused), as opposed to a damaged
  // file or a fault of the statement.
  bool file_unwritable() const;

 private:
  int code_;
};

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// A column's value as a row visitor sees it: text is a view into SQLite's
// copy, valid only during the visit.
using ValueView = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;
// The value of a view, text copied.
Value to_value(const ValueView& view);

// A real as SQLite writes it as text: 15 significant digits, and ".0" on a
// whole number, so a real never reads back as an integer.
std::string format_real(double value);

// One result row. Lookups by a column name the query did not return throw
// DbError.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  const Value& operator[](std::string_view column) const;
  bool is_null(std::string_view column) const;
  // Whether the query returned a column of that name.
  bool has(std::string_view column) const;
  // The value converted as SQLite converts it: NULL reads as empty text, 0
  // or 0.0; text that is not a number reads as 0. integer() cuts a real's
  // fraction toward zero and holds a real beyond the 64-bit integers at the
  // nearest limit; NaN reads as 0.
  std::string text(std::string_view column) const;
  std::int64_t integer(std::string_view column) const;
  double real(std::string_view column) const;

  const std::vector<std::string>& columns() const { return *columns_; }

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Value> values_;
};

class Connection {
 public:
  // Opens the database at `path` through the SQLite VFS `vfs` (empty for
  // SQLite's default), creating an empty file when none exists. A path that
  // begins with "file:" is a URI, whose "vfs" parameter overrides `vfs`
  // (such as "file:/name?vfs=memdb", a database in this process's memory).
  static Connection open(const std::string& path, const std::string& vfs);
  // Opens an existing database at `path` for reading only: no file is
  // created, and every statement that would write fails.
  static Connection open_read_only(const std::string& path, const std::string& vfs);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Runs one statement with `params` bound to its ? placeholders in order,
  // and returns every row.
  std::vector<Row> query(std::string_view sql, std::initializer_list<Value> params = {});
  // The first row, if any.
  std::optional<Row> query_row(std::string_view sql, std::initializer_list<Value> params = {});
  // Runs one statement and returns the number of rows it changed.
  int execute(std::string_view sql, std::initializer_list<Value> params = {});
  // Runs one statement and hands `visit` the first column of each row as
  // text (as Row::text converts it), one row at a time, without gathering
  // the rows; NULL values are passed over. The text is valid during the call.
  void for_each_text(std::string_view sql, std::initializer_list<Value> params,
                     const std::function<void(std::string_view)>& visit);
  // Runs one statement and hands `visit` each row's columns in order, one
  // row at a time, without gathering the rows.
  void for_each_row(std::string_view sql, std::initializer_list<Value> params,
                    const std::function<void(std::span<const ValueView>)>& visit);

  // Opens a transaction that holds the write lock from its start (BEGIN
  // IMMEDIATE), so that the statements of a step share one lock instead of
  // taking it each. Statements inside it follow the rule above: writes last
  // until commit(). It never waits: when another connection holds the lock
  // at that moment it returns false with nothing opened, and the statements
  // run one by one as ever, each waiting out the lock as the busy timeout
  // says. Does nothing but return true when a transaction is open already.
  bool begin_write_transaction() noexcept;
  // Opens a transaction that holds the file's exclusive lock from its start
  // (BEGIN EXCLUSIVE), waiting for it as the busy timeout says; while it is
  // open no other connection can hold up its commit. Fails with
  // SQLITE_READONLY, nothing left open, when the connection may only read
  // the file (a read-only file, or one another program opened without
  // sharing writes). Throws DbError; does nothing when a transaction is open.
  void begin_exclusive_transaction();
  // Commits the open transaction; does nothing when none is open.
  void commit();
  // Discards the open transaction; does nothing when none is open.
  void rollback();
  bool in_transaction() const;
  // Discards what is uncommitted and closes. The connection is then unusable.
  void close() noexcept;
  // The same, leaving the write-ahead log as it is rather than copying it
  // into the file first, which would write into a file that something else
  // rewrote meanwhile.
  void close_leaving_log() noexcept;

  // A unit of work whose writes can be undone without the writes made
  // before it on this connection (SQLite's SAVEPOINT). At most one unit is
  // open at a time. The savepoint is taken at the unit's first statement
  // that changes rows, so a unit that only reads opens no transaction and
  // the rule above holds inside it as outside. commit() and rollback()
  // inside a unit end the whole transaction as ever; the unit goes on, and
  // a later roll_back_savepoint() undoes only what it wrote after them.
  // Throws DbError when a unit is open already.
  void open_savepoint();
  // What the unit wrote so far stays with the transaction even if the unit
  // is rolled back later; the unit goes on.
  void keep_savepoint_writes();
  // Ends the unit; its writes stay with the transaction.
  void release_savepoint();
  // Ends the unit, undoing what it wrote since it opened or since its last
  // keep_savepoint_writes(), commit() or rollback(). When SQLite has already
  // rolled the transaction back (as it does on some failures), there is
  // nothing left to undo.
  void roll_back_savepoint();
  bool has_savepoint() const { return savepoint_ != SavepointState::kNone; }

  // Whether a database is attached under `schema` (or is "main", "temp").
  bool has_schema(const std::string& schema) const;

  // Gives back what memory the connection can spare (its cache's pages)
  // after a large read; the cache fills again as statements need it.
  void release_memory() noexcept;

  // A reading that moves with every commit which writes to the file, by
  // this connection or another: equal readings mean no commit wrote to it in
  // between; while this connection holds a transaction's lock no other can.
  // In the rollback-journal format it is the file header's change counter,
  // read from the file; in the write-ahead-log format, where that field does
  // not move, a number of this process's that changes whenever SQLite sees
  // the file changed (a commit that wrote nothing may move it too), and that
  // no other connection of the process ever reads. nullopt before the
  // connection has opened the file, for an empty file and for another format.
  std::optional<std::uint32_t> file_change_counter();

  // True when the first bytes of the file no longer read as an SQLite
  // database's, as a file overwritten by something else reads; false for an
  // empty file and when they cannot be read.
  bool file_header_damaged();
  // True once a statement on this connection failed because the file is
  // damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
  bool saw_damage() const { return saw_damage_; }

 private:
  struct Statements;
  enum class Control {
    kBegin,
    kBeginImmediate,
    kBeginExclusive,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kCount
  };
  enum class SavepointState { kNone, kPending, kTaken };

  explicit Connection(sqlite3* db);
  static Connection open_with_flags(const std::string& path, const std::string& vfs, int flags);
  [[noreturn]] void fail();
  // Runs `sql` with `params` and hands each result row to `on_row`.
  template <typename OnRow>
  void run(std::string_view sql, std::initializer_list<Value> params, OnRow&& on_row);
  void run_control(Control control);
  // Before a statement that changes rows: the transaction, then the
  // pending savepoint.
  void begin_write();
  // A savepoint that SQLite dropped with its transaction is pending again.
  void note_transaction_state();

  sqlite3* db_;
  std::unique_ptr<Statements> statements_;
  SavepointState savepoint_ = SavepointState::kNone;
  bool saw_damage_ = false;
  // The pager's data version last seen in the write-ahead-log format, and
  // the reading it gave.
  std::optional<unsigned> data_version_;
  std::uint32_t wal_reading_ = 0;
};

// A savepoint unit for one scope: released by release(), undone by
// roll_back() or by leaving the scope without either.
class Savepoint {
 public:
  explicit Savepoint(Connection& db) : db_(&db) { db.open_savepoint(); }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  void release();
  void roll_back();

 private:
  Connection* db_;
};

}  // namespace common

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
// column name. A Connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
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

 private:
  int code_;
};

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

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
  // SQLite's default), creating an empty file when none exists.
  static Connection open(const std::string& path, const std::string& vfs);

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

  // Commits the open transaction; does nothing when none is open.
  void commit();
  // Discards the open transaction; does nothing when none is open.
  void rollback();
  bool in_transaction() const;
  // Discards what is uncommitted and closes. The connection is then unusable.
  void close() noexcept;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  [[noreturn]] void fail() const;

  sqlite3* db_;
};

}  // namespace common

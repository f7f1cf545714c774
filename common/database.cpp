#include "common/database.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "common/text.h"

namespace common {
namespace {

// SQLite statement, finalized on every path.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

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

Connection Connection::open(const std::string& path, const std::string& vfs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 vfs.empty() ? nullptr : vfs.c_str());
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw DbError(code, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::fail() const { throw DbError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

std::vector<Row> Connection::query(std::string_view sql, std::initializer_list<Value> params) {
  if (db_ == nullptr) throw DbError(SQLITE_MISUSE, "Cannot operate on a closed database.");
  Statement statement;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement.stmt, nullptr) !=
      SQLITE_OK) {
    fail();
  }
  if (statement.stmt == nullptr) return {};  // only white space or comments
  if (changes_rows(sql) && sqlite3_get_autocommit(db_)) {
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }
  int index = 1;
  for (const Value& param : params) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&param)) {
      rc = sqlite3_bind_int64(statement.stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&param)) {
      rc = sqlite3_bind_double(statement.stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&param)) {
      rc = sqlite3_bind_text(statement.stmt, index, s->data(), static_cast<int>(s->size()),
                             SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(statement.stmt, index);
    }
    if (rc != SQLITE_OK) fail();
    ++index;
  }

  const int count = sqlite3_column_count(statement.stmt);
  auto columns = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < count; ++i) columns->push_back(sqlite3_column_name(statement.stmt, i));

  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(statement.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail();
    std::vector<Value> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(statement.stmt, i)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement.stmt, i)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(statement.stmt, i));
          break;
        case SQLITE_NULL:
          values.emplace_back(nullptr);
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, i));
          values.emplace_back(std::string(
              text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement.stmt, i))));
        }
      }
    }
    rows.emplace_back(columns, std::move(values));
  }
  return rows;
}

std::optional<Row> Connection::query_row(std::string_view sql,
                                         std::initializer_list<Value> params) {
  std::vector<Row> rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int Connection::execute(std::string_view sql, std::initializer_list<Value> params) {
  query(sql, params);
  return sqlite3_changes(db_);
}

void Connection::commit() {
  if (in_transaction() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail();
  }
}

void Connection::rollback() {
  if (in_transaction() && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail();
  }
}

bool Connection::in_transaction() const { return db_ != nullptr && !sqlite3_get_autocommit(db_); }

void Connection::close() noexcept {
  if (db_ == nullptr) return;
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace common

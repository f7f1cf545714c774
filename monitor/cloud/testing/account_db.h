// The agent's database on a fresh simulated PC with a stepped clock, for
// tests of the account documents: accounts and rows are written straight
// into it, and the clock is set to the local date and time a case needs.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/cloud/field_value.h"
#include "monitor/store/schema.h"
#include "monitor/store/testing/store_context.h"

namespace cloud::testing {

// A field value written out with its kind: 5 (integer), 5.0 (real), "5"
// (text), true, null, {name: value, ...} in map order, [value, ...].
inline std::string field_text(const FieldValue& value) {
  if (value.is_null()) return "null";
  if (const bool* b = value.as_bool()) return *b ? "true" : "false";
  if (const std::int64_t* i = value.as_integer()) return std::to_string(*i);
  if (const double* d = value.as_real()) return common::format_real(*d);
  if (const std::string* s = value.as_text()) return "\"" + *s + "\"";
  if (const Timestamp* t = value.as_timestamp()) {
    return "timestamp(" + common::format_real(t->epoch_seconds) + ")";
  }
  std::string text;
  if (const FieldMap* map = value.as_map()) {
    for (const auto& [name, inner] : *map) {
      text += (text.empty() ? "" : ", ") + name + ": " + field_text(inner);
    }
    return "{" + text + "}";
  }
  for (const FieldValue& item : *value.as_list()) {
    text += (text.empty() ? "" : ", ") + field_text(item);
  }
  return "[" + text + "]";
}

// The field `name` of `map` as field_text, or "missing".
inline std::string field_text(const FieldMap& map, std::string_view name) {
  const FieldValue* value = map.find(name);
  return value != nullptr ? field_text(*value) : "missing";
}

class AccountDbTest : public ::testing::Test, protected store::testing::StoreContext {
 protected:
  AccountDbTest() {
    set_local_time(2026, 3, 2, 10, 0);  // a Monday
    EXPECT_TRUE(store::_ensure_schema(ctx));
    start_offset_ = console().size();
  }

  std::vector<common::Row> rows(std::string_view query,
                                std::initializer_list<common::Value> params = {}) {
    return db().query(query, params);
  }
  common::Row user_row(std::int64_t id) {
    auto row = db().query_row("SELECT * FROM users WHERE id = ?", {id});
    if (!row) throw std::runtime_error("no user " + std::to_string(id));
    return *row;
  }
  // An account with the schema's defaults.
  std::int64_t add_user(const std::string& username) {
    sql("INSERT INTO users (username) VALUES (?)", {username});
    return db().query_row("SELECT id FROM users WHERE username = ?", {username})->integer("id");
  }
  // Sets columns of the account's row: "extra_time_minutes = 15, block_type = 'today'".
  void set_user(std::int64_t id, std::string_view assignments) {
    sql("UPDATE users SET " + std::string(assignments) + " WHERE id = ?", {id});
  }

  // The log lines written since the fixture was made.
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(console().substr(start_offset_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }

  std::size_t start_offset_ = 0;
};

}  // namespace cloud::testing

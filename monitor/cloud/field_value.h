// The values of cloud documents: a document's data is a field map, from field
// name to field value, that keeps its fields in the order they were added.
// Outgoing points in time are Timestamps; incoming timestamps arrive as their
// text and stay text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cloud {

// A value holds maps and lists through pointers, so it is complete before the
// map and the list that hold values in place need it.
class FieldValue;
class FieldMap;

// A point in time, in seconds since the Unix epoch (UTC).
struct Timestamp {
  double epoch_seconds = 0;
  bool operator==(const Timestamp&) const = default;
};

using FieldList = std::vector<FieldValue>;

class FieldValue {
 public:
  using Null = std::monostate;
  using Kind = std::variant<Null, bool, std::int64_t, double, std::string, Timestamp,
                            std::shared_ptr<const FieldMap>, std::shared_ptr<const FieldList>>;

  FieldValue() = default;  // null
  FieldValue(std::nullptr_t) {}
  FieldValue(bool value) : kind_(value) {}
  FieldValue(int value) : kind_(std::int64_t{value}) {}
  FieldValue(std::int64_t value) : kind_(value) {}
  FieldValue(double value) : kind_(value) {}
  FieldValue(std::string value) : kind_(std::move(value)) {}
  FieldValue(const char* value) : kind_(std::string(value)) {}
  FieldValue(Timestamp value) : kind_(value) {}
  FieldValue(FieldMap value);
  FieldValue(FieldList value) : kind_(std::make_shared<const FieldList>(std::move(value))) {}

  bool is_null() const { return std::holds_alternative<Null>(kind_); }
  const bool* as_bool() const { return std::get_if<bool>(&kind_); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&kind_); }
  const double* as_real() const { return std::get_if<double>(&kind_); }
  const std::string* as_text() const { return std::get_if<std::string>(&kind_); }
  const Timestamp* as_timestamp() const { return std::get_if<Timestamp>(&kind_); }
  const FieldMap* as_map() const;
  const FieldList* as_list() const;

  // The number a boolean, integer or real stands for; nothing for other kinds.
  std::optional<double> as_number() const;

  const Kind& kind() const { return kind_; }

 private:
  Kind kind_;
};

// Field name to value, in insertion order; set() replaces a name in place.
class FieldMap {
 public:
  using Entry = std::pair<std::string, FieldValue>;

  FieldMap() = default;
  FieldMap(std::initializer_list<Entry> entries);

  void set(std::string name, FieldValue value);
  // The value of `name`, or nullptr when the map lacks it.
  const FieldValue* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool erase(std::string_view name);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// Defined where FieldMap is complete.
inline FieldValue::FieldValue(FieldMap value)
    : kind_(std::make_shared<const FieldMap>(std::move(value))) {}

// Equality by value: numbers by numeric value (an integer and a real of equal
// value are equal; a boolean counts as 1 or 0), texts and timestamps exactly,
// maps by their names and values whatever their order, lists item by item.
// Null equals only null.
bool same_value(const FieldValue& a, const FieldValue& b);

}  // namespace cloud

#include "monitor/engine/stored_number.h"

#include <stdexcept>

namespace engine {

StoredNumber StoredNumber::from(const common::Row& row, std::string_view column) {
  const common::Value& value = row[column];
  if (const auto* i = std::get_if<std::int64_t>(&value)) return StoredNumber(*i);
  if (const auto* d = std::get_if<double>(&value)) return StoredNumber(*d);
  const std::string shown = std::holds_alternative<std::nullptr_t>(value)
                                ? std::string("NULL")
                                : "'" + std::get<std::string>(value) + "'";
  throw std::runtime_error("o valor de " + std::string(column) + " não é um número: " + shown);
}

StoredNumber StoredNumber::from_or(const common::Row& row, std::string_view column,
                                   StoredNumber fallback) {
  if (!row.has(column) || row.is_null(column)) return fallback;
  if (const auto* s = std::get_if<std::string>(&row[column]); s && s->empty()) return fallback;
  return from(row, column);
}

double StoredNumber::as_double() const {
  return std::visit([](auto v) { return static_cast<double>(v); }, value_);
}

StoredNumber StoredNumber::operator+(StoredNumber other) const {
  const auto* a = std::get_if<std::int64_t>(&value_);
  const auto* b = std::get_if<std::int64_t>(&other.value_);
  if (a && b) return StoredNumber(*a + *b);
  return StoredNumber(as_double() + other.as_double());
}

StoredNumber StoredNumber::operator-(StoredNumber other) const {
  const auto* a = std::get_if<std::int64_t>(&value_);
  const auto* b = std::get_if<std::int64_t>(&other.value_);
  if (a && b) return StoredNumber(*a - *b);
  return StoredNumber(as_double() - other.as_double());
}

std::partial_ordering StoredNumber::operator<=>(const StoredNumber& other) const {
  const auto* a = std::get_if<std::int64_t>(&value_);
  const auto* b = std::get_if<std::int64_t>(&other.value_);
  if (a && b) return *a <=> *b;
  return as_double() <=> other.as_double();
}

common::Value StoredNumber::value() const {
  return std::visit([](auto v) { return common::Value(v); }, value_);
}

std::string StoredNumber::text() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return std::to_string(*i);
  return common::format_real(std::get<double>(value_));
}

bool is_true(const common::Row& row, std::string_view column) {
  if (!row.has(column)) return false;
  const common::Value& value = row[column];
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i != 0;
  if (const auto* d = std::get_if<double>(&value)) return *d != 0;
  if (const auto* s = std::get_if<std::string>(&value)) return !s->empty();
  return false;
}

}  // namespace engine

#include "monitor/cloud/field_value.h"

#include <algorithm>

namespace cloud {

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) set(entry.first, entry.second);
}

void FieldMap::set(std::string name, FieldValue value) {
  for (Entry& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

const FieldValue* FieldMap::find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

bool FieldMap::erase(std::string_view name) {
  return std::erase_if(entries_, [name](const Entry& entry) { return entry.first == name; }) > 0;
}

const FieldMap* FieldValue::as_map() const {
  const auto* map = std::get_if<std::shared_ptr<const FieldMap>>(&kind_);
  return map != nullptr ? map->get() : nullptr;
}

const FieldList* FieldValue::as_list() const {
  const auto* list = std::get_if<std::shared_ptr<const FieldList>>(&kind_);
  return list != nullptr ? list->get() : nullptr;
}

std::optional<double> FieldValue::as_number() const {
  if (const bool* b = as_bool()) return *b ? 1.0 : 0.0;
  if (const std::int64_t* i = as_integer()) return static_cast<double>(*i);
  if (const double* r = as_real()) return *r;
  return std::nullopt;
}

bool same_value(const FieldValue& a, const FieldValue& b) {
  const auto a_number = a.as_number();
  const auto b_number = b.as_number();
  if (a_number || b_number) {
    if (!a_number || !b_number) return false;
    // Two integers compare exactly, beyond a double's 53 bits.
    if (a.as_integer() && b.as_integer()) return *a.as_integer() == *b.as_integer();
    return *a_number == *b_number;
  }
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.as_text() || b.as_text()) return a.as_text() && b.as_text() && *a.as_text() == *b.as_text();
  if (a.as_timestamp() || b.as_timestamp()) {
    return a.as_timestamp() && b.as_timestamp() && *a.as_timestamp() == *b.as_timestamp();
  }
  if (a.as_map() || b.as_map()) {
    const FieldMap* x = a.as_map();
    const FieldMap* y = b.as_map();
    if (!x || !y || x->size() != y->size()) return false;
    return std::all_of(x->begin(), x->end(), [y](const FieldMap::Entry& entry) {
      const FieldValue* other = y->find(entry.first);
      return other != nullptr && same_value(entry.second, *other);
    });
  }
  const FieldList* x = a.as_list();
  const FieldList* y = b.as_list();
  if (!x || !y || x->size() != y->size()) return false;
  return std::equal(x->begin(), x->end(), y->begin(),
                    [](const FieldValue& p, const FieldValue& q) { return same_value(p, q); });
}

}  // namespace cloud

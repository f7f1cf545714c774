#include "common/domain_set.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace common {

DomainSet::DomainSet(std::initializer_list<std::string_view> domains) {
  DomainSetBuilder builder;
  for (std::string_view domain : domains) builder.add(domain);
  *this = builder.build();
}

void DomainSetBuilder::add(std::string_view domain) {
  if (text_.size() + domain.size() > UINT32_MAX) throw std::length_error("too many domains");
  text_.append(domain);
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

DomainSet DomainSetBuilder::build() {
  const auto view = [this](std::uint32_t index) {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  };
  std::vector<std::uint32_t> order(ends_.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto by_text = [&](std::uint32_t a, std::uint32_t b) { return view(a) < view(b); };
  // Each account's domains usually come in order already.
  if (!std::is_sorted(order.begin(), order.end(), by_text)) {
    std::sort(order.begin(), order.end(), by_text);
  }

  DomainSet set;
  const auto repeats = [&](std::size_t i) { return i > 0 && view(order[i]) == view(order[i - 1]); };
  bool in_order = true;
  for (std::size_t i = 0; i < order.size() && in_order; ++i) {
    in_order = order[i] == i && !repeats(i);
  }
  if (in_order) {
    // Added in order without repeats: the gathered text is the set's.
    set.text_ = std::move(text_);
    set.ends_ = std::move(ends_);
    text_ = std::string();
    ends_ = std::vector<std::uint32_t>();
    return set;
  }
  std::size_t kept_chars = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (repeats(i)) continue;
    kept_chars += view(order[i]).size();
    ++kept;
  }
  set.text_.reserve(kept_chars);
  set.ends_.reserve(kept);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (repeats(i)) continue;
    set.text_.append(view(order[i]));
    set.ends_.push_back(static_cast<std::uint32_t>(set.text_.size()));
  }
  text_ = std::string();
  ends_ = std::vector<std::uint32_t>();
  return set;
}

}  // namespace common

// The blocked set as it was before the compact snapshot, kept only as the
// benchmarks' baseline: one std::string per entry, a power-of-two table at
// most half full, std::hash per suffix, and an std::atomic<std::shared_ptr>
// whose last holder frees the set it drops. Not used by any program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/filter/request_name.h"

namespace former {

using filter::_normalize;

// One immutable set of normalised entries: an open-addressing table whose
// slots hold a fingerprint of the entry's hash, so a name that matches
// nothing is turned away without touching any entry's text.
class DomainSnapshot {
 public:
  explicit DomainSnapshot(std::vector<std::string> normalized_entries);

  // `name` must already be normalised; the empty name matches nothing.
  bool matches(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Slot {
    std::uint32_t fingerprint = 0;
    std::uint32_t entry = kFree;
  };
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;

  bool contains(std::string_view text, std::uint64_t hash) const;
  bool insert(std::string entry);

  std::vector<std::string> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::uint64_t mask_ = 0;
};

class BlockedDomains {
 public:
  BlockedDomains();

  // Replaces the whole set with every non-empty entry of `domains`,
  // normalised. An entry that normalises to nothing stays and never matches.
  // A reader sees either the whole old set or the whole new one.
  template <typename Domains>
  void replace(const Domains& domains) {
    std::vector<std::string> entries;
    for (const auto& domain : domains) {
      const std::string_view text(domain);
      if (!text.empty()) entries.push_back(_normalize(text));
    }
    current_.store(std::make_shared<const DomainSnapshot>(std::move(entries)));
  }

  // The set in force now; it stays valid and unchanged while held.
  std::shared_ptr<const DomainSnapshot> snapshot() const { return current_.load(); }

  // The host, normalised, against the set in force now.
  bool is_blocked(std::string_view host) const;

 private:
  std::atomic<std::shared_ptr<const DomainSnapshot>> current_;
};

namespace detail {

inline std::uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
inline std::uint32_t fingerprint_of(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

// Names with more labels than this are looked up in rounds of this many.
inline constexpr std::size_t kSuffixesPerRound = 16;

}  // namespace detail

using detail::fingerprint_of;
using detail::hash_of;
using detail::kSuffixesPerRound;

inline DomainSnapshot::DomainSnapshot(std::vector<std::string> normalized_entries) {
  std::size_t slot_count = 16;
  while (slot_count < 2 * normalized_entries.size()) slot_count *= 2;
  slots_.resize(slot_count);
  mask_ = slot_count - 1;
  entries_.reserve(normalized_entries.size());
  for (std::string& entry : normalized_entries) insert(std::move(entry));
}

inline bool DomainSnapshot::insert(std::string entry) {
  const std::uint64_t hash = hash_of(entry);
  for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.entry == kFree) {
      slot = {fingerprint_of(hash), static_cast<std::uint32_t>(entries_.size())};
      entries_.push_back(std::move(entry));
      return true;
    }
    if (slot.fingerprint == fingerprint_of(hash) && entries_[slot.entry] == entry) return false;
  }
}

inline bool DomainSnapshot::contains(std::string_view text, std::uint64_t hash) const {
  for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.entry == kFree) return false;
    if (slot.fingerprint == fingerprint_of(hash) && entries_[slot.entry] == text) return true;
  }
}

inline bool DomainSnapshot::matches(std::string_view name) const {
  if (name.empty() || entries_.empty()) return false;
  // The name and each suffix after a dot are hashed first and their slots
  // fetched together, so the memory waits of a large set overlap.
  std::size_t start = 0;
  while (start != std::string_view::npos) {
    std::string_view suffixes[kSuffixesPerRound];
    std::uint64_t hashes[kSuffixesPerRound];
    std::size_t count = 0;
    for (; count < kSuffixesPerRound && start != std::string_view::npos; ++count) {
      suffixes[count] = name.substr(start);
      hashes[count] = hash_of(suffixes[count]);
      __builtin_prefetch(&slots_[hashes[count] & mask_]);
      const std::size_t dot = name.find('.', start);
      start = dot == std::string_view::npos || dot + 1 == name.size() ? std::string_view::npos
                                                                      : dot + 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (contains(suffixes[i], hashes[i])) return true;
    }
  }
  return false;
}

inline BlockedDomains::BlockedDomains()
    : current_(std::make_shared<const DomainSnapshot>(std::vector<std::string>{})) {}

inline bool BlockedDomains::is_blocked(std::string_view host) const {
  return snapshot()->matches(_normalize(host));
}

}  // namespace former

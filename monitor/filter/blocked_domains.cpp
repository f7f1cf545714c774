#include "monitor/filter/blocked_domains.h"

#include "monitor/filter/public_suffix.h"

namespace filter {

namespace {

std::uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
std::uint32_t fingerprint_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Names with more labels than this are looked up in rounds of this many.
constexpr std::size_t kSuffixesPerRound = 16;

}  // namespace

DomainSnapshot::DomainSnapshot(std::vector<std::string> normalized_entries) {
  std::size_t slot_count = 16;
  while (slot_count < 2 * normalized_entries.size()) slot_count *= 2;
  slots_.resize(slot_count);
  mask_ = slot_count - 1;
  entries_.reserve(normalized_entries.size());
  for (std::string& entry : normalized_entries) insert(std::move(entry));
}

bool DomainSnapshot::insert(std::string entry) {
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

bool DomainSnapshot::contains(std::string_view text, std::uint64_t hash) const {
  for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.entry == kFree) return false;
    if (slot.fingerprint == fingerprint_of(hash) && entries_[slot.entry] == text) return true;
  }
}

bool DomainSnapshot::matches(std::string_view name) const {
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

BlockedDomains::BlockedDomains()
    : current_(std::make_shared<const DomainSnapshot>(std::vector<std::string>{})) {
  load_public_suffixes();
}

bool BlockedDomains::is_blocked(std::string_view host) const {
  return snapshot()->matches(_normalize(host));
}

}  // namespace filter

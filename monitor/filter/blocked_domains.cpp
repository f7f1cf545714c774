#include "monitor/filter/blocked_domains.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "monitor/filter/public_suffix.h"

namespace filter {

namespace {

// An entry's hash is made label by label from the right, so one pass over a
// name gives the hash of each of its suffixes that starts a label.
constexpr std::uint64_t kSeed = 0x243F6A8885A308D3;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;

std::uint64_t mix(std::uint64_t x) {
  x *= kMultiplier;
  return x ^ (x >> 29);
}

// Folds one label, eight bytes at a time, into the hash of the labels after it.
std::uint64_t fold_label(std::uint64_t state, const char* label, std::size_t length) {
  std::uint64_t h = mix(state ^ (length * kMultiplier));
  for (; length >= 8; label += 8, length -= 8) {
    std::uint64_t word;
    std::memcpy(&word, label, 8);
    h = mix(h ^ word);
  }
  if (length > 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < length; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(label[i])} << (8 * i);
    }
    h = mix(h ^ word);
  }
  return h;
}

// The final avalanche of MurmurHash3, so the table's home and the fingerprint
// take independent bits.
std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCD;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53;
  return h ^ (h >> 33);
}

// The high half of the hash: it picks the entry's home slot too, so a slot's
// fingerprint tells how far its entry sits from home.
std::uint32_t fingerprint_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Calls `visit(suffix_start, hash)` for the name and each non-empty suffix
// after a dot, shortest first; stops early when `visit` returns false.
template <typename Visit>
void for_each_suffix(std::string_view name, Visit visit) {
  std::uint64_t state = kSeed;
  std::size_t end = name.size();
  for (;;) {
    const std::size_t dot = end == 0 ? std::string_view::npos : name.rfind('.', end - 1);
    const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    state = fold_label(state, name.data() + start, end - start);
    if (start < name.size() && !visit(start, finish(state))) return;
    if (dot == std::string_view::npos) return;
    end = dot;
  }
}

std::uint64_t hash_of(std::string_view entry) {
  std::uint64_t hash = 0;
  for_each_suffix(entry, [&](std::size_t start, std::uint64_t h) {
    if (start == 0) hash = h;
    return true;
  });
  return hash;
}

// Entries are written after their length in 7-bit groups, low group first.
void append_length(DomainSnapshot::Arena& arena, std::size_t length) {
  for (; length >= 0x80; length >>= 7) arena.push_back(static_cast<char>((length & 0x7F) | 0x80));
  arena.push_back(static_cast<char>(length));
}

// The entry whose length append_length wrote at `at`.
std::string_view entry_in(std::string_view arena, std::size_t at) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(arena[at++]);
    length |= std::size_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) break;
  }
  return arena.substr(at, length);
}

// Names with more labels than this are looked up in rounds of this many.
constexpr std::size_t kSuffixesPerRound = 16;

}  // namespace

DomainSnapshot::Builder::Builder(std::size_t expected_bytes) { arena_.reserve(expected_bytes); }

void DomainSnapshot::Builder::add(std::string_view domain) {
  if (domain.empty()) return;
  const std::string entry = _normalize(domain);
  if (entry.empty()) return;
  if (arena_.size() + entry.size() + 8 >= kFree) throw std::length_error("too many domains");
  append_length(arena_, entry.size());
  arena_.append(entry);
}

DomainSnapshot DomainSnapshot::Builder::build() && {
  std::size_t entries = 0;
  for (std::size_t at = 0; at < arena_.size(); ++entries) {
    const std::string_view entry = entry_in(arena_, at);
    at = static_cast<std::size_t>(entry.data() - arena_.data()) + entry.size();
  }
  return DomainSnapshot(std::exchange(arena_, Arena()), entries);
}

DomainSnapshot::DomainSnapshot() = default;

DomainSnapshot::DomainSnapshot(Arena arena, std::size_t entries) : arena_(std::move(arena)) {
  if (entries == 0) {
    arena_ = Arena();
    return;
  }
  slots_.resize(entries + entries * 3 / 7 + 1);
  // Repeats are dropped and the entries kept are moved down over them, so
  // the arena holds each entry once and no second block is needed.
  std::size_t kept_end = 0;
  for (std::size_t at = 0; at < arena_.size();) {
    const std::string_view entry = entry_in(arena_, at);
    const std::size_t header = static_cast<std::size_t>(entry.data() - arena_.data()) - at;
    const std::size_t record = header + entry.size();
    const std::uint32_t fingerprint = fingerprint_of(hash_of(entry));
    // Robin Hood order: an entry takes the slot of one nearer its own home
    // and that one moves on, so the slots hold entries in order of home and
    // a lookup stops at the first entry that is nearer home than it would be.
    Slot moving = {static_cast<std::uint32_t>(kept_end), fingerprint};
    bool repeat = false;
    std::size_t slot = home_of(fingerprint);
    for (std::size_t distance = 0;; ++distance, slot = next_slot(slot)) {
      Slot& resident = slots_[slot];
      if (resident.offset == kFree) {
        resident = moving;
        break;
      }
      if (resident.fingerprint == moving.fingerprint && moving.offset == kept_end &&
          entry_in(arena_, resident.offset) == entry) {
        repeat = true;
        break;
      }
      const std::size_t resident_distance = distance_from_home(slot, resident.fingerprint);
      if (resident_distance < distance) {
        std::swap(resident, moving);
        distance = resident_distance;
      }
    }
    if (!repeat) {
      if (kept_end != at) std::memmove(arena_.data() + kept_end, arena_.data() + at, record);
      shortest_ = std::min(shortest_, entry.size());
      longest_ = std::max(longest_, entry.size());
      kept_end += record;
      ++size_;
    }
    at += record;
  }
  arena_.resize(kept_end);
  // A builder given too little room grew by doubling; what it held spare goes.
  if (arena_.capacity() - arena_.size() > arena_.size() / 8) arena_.shrink_to_fit();
}

std::size_t DomainSnapshot::home_of(std::uint32_t fingerprint) const {
  return static_cast<std::size_t>((std::uint64_t{fingerprint} * slots_.size()) >> 32);
}

std::size_t DomainSnapshot::distance_from_home(std::size_t slot, std::uint32_t fingerprint) const {
  const std::size_t home = home_of(fingerprint);
  return slot >= home ? slot - home : slot + slots_.size() - home;
}

bool DomainSnapshot::contains(std::string_view text, std::uint32_t fingerprint) const {
  std::size_t slot = home_of(fingerprint);
  for (std::size_t distance = 0;; ++distance, slot = next_slot(slot)) {
    const Slot& at = slots_[slot];
    if (at.offset == kFree) return false;
    if (at.fingerprint == fingerprint) {
      if (entry_in(arena_, at.offset) == text) return true;
    } else if (distance_from_home(slot, at.fingerprint) < distance) {
      return false;
    }
  }
}

bool DomainSnapshot::matches(std::string_view name) const {
  if (name.empty() || size_ == 0) return false;
  // The suffixes are hashed first and their slots fetched together, so the
  // memory waits of a large set overlap.
  std::size_t starts[kSuffixesPerRound];
  std::uint32_t fingerprints[kSuffixesPerRound];
  std::size_t count = 0;
  bool found = false;
  const auto probe_round = [&] {
    for (std::size_t i = 0; i < count && !found; ++i)
      found = contains(name.substr(starts[i]), fingerprints[i]);
    count = 0;
    return !found;
  };
  for_each_suffix(name, [&](std::size_t start, std::uint64_t hash) {
    // Suffixes come shortest first; those of no entry's length are not looked up.
    const std::size_t length = name.size() - start;
    if (length < shortest_) return true;
    if (length > longest_) return false;
    const std::uint32_t fingerprint = fingerprint_of(hash);
    __builtin_prefetch(&slots_[home_of(fingerprint)]);
    starts[count] = start;
    fingerprints[count] = fingerprint;
    return ++count < kSuffixesPerRound || probe_round();
  });
  if (!found) probe_round();
  return found;
}

BlockedDomains::BlockedDomains() {
  slots_[0] = std::make_unique<const DomainSnapshot>();
  load_public_suffixes();
}

BlockedDomains::Pin::~Pin() {
  if (owner_ != nullptr) owner_->left_[slot_].fetch_add(1, std::memory_order_release);
}

BlockedDomains::Pin BlockedDomains::snapshot() const {
  const std::uint64_t entered = entered_.fetch_add(1, std::memory_order_acquire);
  return Pin(this, (entered & kSlotBit) != 0 ? 1 : 0);
}

void BlockedDomains::replace(DomainSnapshot snapshot) {
  auto fresh = std::make_unique<const DomainSnapshot>(std::move(snapshot));
  std::unique_ptr<const DomainSnapshot> retired;
  {
    const std::lock_guard lock(replacing_);
    const unsigned old_slot = (entered_.load(std::memory_order_relaxed) & kSlotBit) != 0 ? 1 : 0;
    const unsigned new_slot = 1 - old_slot;
    slots_[new_slot] = std::move(fresh);
    const std::uint64_t before =
        entered_.exchange(new_slot == 1 ? kSlotBit : 0, std::memory_order_acq_rel);
    const std::uint64_t readers = before & ~kSlotBit;
    // Readers that entered the old slot are mid-lookup; none can enter it now.
    while (left_[old_slot].load(std::memory_order_acquire) != readers) std::this_thread::yield();
    left_[old_slot].store(0, std::memory_order_relaxed);
    retired = std::move(slots_[old_slot]);
  }
}

bool BlockedDomains::is_blocked(std::string_view host) const {
  const std::string name = _normalize(host);
  return snapshot()->matches(name);
}

}  // namespace filter

#include "monitor/filter/blocked_domains.h"

#include <algorithm>
#include <cstring>
#include <optional>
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

// Entries are written after their length in 7-bit groups, low group first;
// returns how many bytes of `out` the length took.
std::size_t write_length(char* out, std::size_t length) {
  std::size_t written = 0;
  for (; length >= 0x80; length >>= 7) out[written++] = static_cast<char>((length & 0x7F) | 0x80);
  out[written++] = static_cast<char>(length);
  return written;
}

// The entry whose length write_length wrote at `at`.
std::string_view entry_in(std::string_view arena, std::size_t at) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(arena[at++]);
    length |= std::size_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) break;
  }
  return arena.substr(at, length);
}

}  // namespace

// The first piece of a builder, and the largest: each piece past the first
// few is large enough to come from the system whole (platform/large_blocks.h),
// so it goes back to the system as soon as it is copied.
constexpr std::size_t kFirstPiece = std::size_t{64} << 10;
constexpr std::size_t kLargestPiece = std::size_t{4} << 20;

void DomainSnapshot::Builder::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
      pieces_.emplace_back().reserve(std::clamp(bytes_, kFirstPiece, kLargestPiece));
    }
    Arena& piece = pieces_.back();
    const std::size_t taken = std::min(bytes.size(), piece.capacity() - piece.size());
    piece.append(bytes.substr(0, taken));
    bytes_ += taken;
    bytes.remove_prefix(taken);
  }
}

void DomainSnapshot::Builder::add(std::string_view domain) {
  if (domain.empty()) return;
  const std::string entry = _normalize(domain);
  if (entry.empty()) return;
  if (bytes_ + entry.size() + 8 >= kParentOffset) throw std::length_error("too many domains");
  char length[8];
  append(std::string_view(length, write_length(length, entry.size())));
  append(entry);
  ++entries_;
  shortest_ = std::min(shortest_, entry.size());
  longest_ = std::max(longest_, entry.size());
}

DomainSnapshot DomainSnapshot::Builder::build() && {
  std::vector<Arena> pieces = std::exchange(pieces_, {});
  if (entries_ == 0) return DomainSnapshot();
  Arena arena;
  arena.reserve(bytes_);
  for (Arena& piece : pieces) {
    arena.append(piece);
    Arena().swap(piece);
  }
  return DomainSnapshot(std::move(arena), entries_, shortest_, longest_);
}

DomainSnapshot::DomainSnapshot() = default;

DomainSnapshot::DomainSnapshot(Arena arena, std::size_t entries, std::size_t shortest,
                               std::size_t longest)
    : arena_(std::move(arena)), shortest_(shortest), longest_(longest) {
  // Parents are marked when there are at most about half as many as entries,
  // so a list of deep names costs at most half its table again; a set with
  // more is looked up suffix by suffix. They are counted first, so that the
  // table is made once, with room for them.
  std::optional<std::vector<std::uint32_t>> parents = gather_parents(entries / 2 + 1024);
  const std::size_t held = entries + (parents ? parents->size() : 0);
  slots_.resize(held + held / 4 + 1);
  const std::size_t added_bytes = arena_.size();
  place_entries();
  // The text of the repeats dropped is given back when that is worth a copy
  // of the rest.
  if (added_bytes - arena_.size() > arena_.size() / 8) arena_.shrink_to_fit();
  // Parents go in last, as a search for an entry's repeat reads the arena at
  // each slot of its fingerprint.
  if (parents) {
    for (const std::uint32_t fingerprint : *parents) place({kParentOffset, fingerprint}, {});
  }
  parents_marked_ = parents.has_value();
}

std::vector<std::string> DomainSnapshot::entries() const {
  std::vector<std::string> entries;
  entries.reserve(size_);
  for (std::size_t at = 0; at < arena_.size();) {
    const std::string_view entry = entry_in(arena_, at);
    entries.emplace_back(entry);
    at = static_cast<std::size_t>(entry.data() + entry.size() - arena_.data());
  }
  return entries;
}

std::optional<std::vector<std::uint32_t>> DomainSnapshot::gather_parents(std::size_t room) const {
  // A few recent fingerprints are remembered, so that the parents most
  // entries share are gathered once before the sort; up to twice the room
  // is gathered, repeats and all.
  std::vector<std::uint32_t> parents;
  std::vector<std::uint64_t> recent_parents(1024, ~std::uint64_t{0});
  for (std::size_t at = 0; at < arena_.size();) {
    const std::string_view entry = entry_in(arena_, at);
    bool too_many = false;
    for_each_suffix(entry, [&](std::size_t start, std::uint64_t hash) {
      if (start == 0 || entry.size() - start < shortest_) return true;
      const std::uint32_t fingerprint = fingerprint_of(hash);
      std::uint64_t& recent = recent_parents[fingerprint % recent_parents.size()];
      if (recent != fingerprint) parents.push_back(fingerprint);
      recent = fingerprint;
      too_many = parents.size() > 2 * room;
      return !too_many;
    });
    if (too_many) return std::nullopt;
    at = static_cast<std::size_t>(entry.data() + entry.size() - arena_.data());
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  if (parents.size() > room) return std::nullopt;
  return parents;
}

void DomainSnapshot::place_entries() {
  // Repeats are dropped and the entries kept are moved down over them, so
  // the arena holds each entry once and no second block is needed. Moving an
  // entry down never reaches the entry after it.
  std::size_t kept_end = 0;
  struct Placing {
    std::string_view entry;
    std::size_t at = 0;
    std::size_t record = 0;
    std::uint32_t fingerprint = 0;
  };
  const auto keep = [&](const Placing& p) {
    if (!place({static_cast<std::uint32_t>(kept_end), p.fingerprint}, p.entry)) return;
    if (kept_end != p.at) std::memmove(arena_.data() + kept_end, arena_.data() + p.at, p.record);
    kept_end += p.record;
    ++size_;
  };
  // Entries are placed a few behind the one read, whose home slot is fetched
  // meanwhile, so the waits on a large table overlap.
  constexpr std::size_t kAhead = 4;
  Placing ahead[kAhead];
  std::size_t read = 0;
  for (std::size_t at = 0; at < arena_.size();) {
    const std::string_view entry = entry_in(arena_, at);
    const std::size_t header = static_cast<std::size_t>(entry.data() - arena_.data()) - at;
    const std::size_t record = header + entry.size();
    std::uint32_t fingerprint = 0;
    for_each_suffix(entry, [&](std::size_t start, std::uint64_t hash) {
      if (start == 0) fingerprint = fingerprint_of(hash);
      return true;
    });
    __builtin_prefetch(&slots_[home_of(fingerprint)], 1);
    Placing& oldest = ahead[read % kAhead];
    if (read >= kAhead) keep(oldest);
    oldest = {entry, at, record, fingerprint};
    ++read;
    at += record;
  }
  for (std::size_t i = read > kAhead ? read - kAhead : 0; i < read; ++i) keep(ahead[i % kAhead]);
  arena_.resize(kept_end);
}

bool DomainSnapshot::place(Slot moving, std::string_view entry) {
  // Robin Hood order: a slot is taken from one nearer its own home and that
  // one moves on, so the slots hold entries in order of home and a lookup
  // stops at the first entry that is nearer home than it would be.
  bool placing_entry = !entry.empty();
  std::size_t slot = home_of(moving.fingerprint);
  for (std::size_t distance = 0;; ++distance, slot = next_slot(slot)) {
    Slot& resident = slots_[slot];
    if (resident.offset == kFree) {
      resident = moving;
      return true;
    }
    if (placing_entry && resident.fingerprint == moving.fingerprint &&
        entry_in(arena_, resident.offset) == entry) {
      return false;
    }
    const std::size_t resident_distance = distance_from_home(slot, resident.fingerprint);
    if (resident_distance < distance) {
      std::swap(resident, moving);
      distance = resident_distance;
      placing_entry = false;
    }
  }
}

std::size_t DomainSnapshot::home_of(std::uint32_t fingerprint) const {
  return static_cast<std::size_t>((std::uint64_t{fingerprint} * slots_.size()) >> 32);
}

std::size_t DomainSnapshot::distance_from_home(std::size_t slot, std::uint32_t fingerprint) const {
  const std::size_t home = home_of(fingerprint);
  return slot >= home ? slot - home : slot + slots_.size() - home;
}

DomainSnapshot::Held DomainSnapshot::find(std::string_view text, std::uint32_t fingerprint) const {
  // A parent's fingerprint may also be an entry's, so the whole run of slots
  // is read before a parent is answered.
  Held held = Held::kNothing;
  std::size_t slot = home_of(fingerprint);
  for (std::size_t distance = 0;; ++distance, slot = next_slot(slot)) {
    const Slot& at = slots_[slot];
    if (at.offset == kFree) return held;
    if (at.fingerprint == fingerprint) {
      if (at.offset == kParentOffset) {
        held = Held::kParent;
      } else if (entry_in(arena_, at.offset) == text) {
        return Held::kEntry;
      }
    } else if (distance_from_home(slot, at.fingerprint) < distance) {
      return held;
    }
  }
}

bool DomainSnapshot::matches(std::string_view name) const {
  if (name.empty() || size_ == 0) return false;
  // With parents marked, each suffix of an entry at least as long as the
  // shortest entry is held as an entry or a parent, so the first suffix held
  // as neither ends the search.
  bool found = false;
  for_each_suffix(name, [&](std::size_t start, std::uint64_t hash) {
    const std::size_t length = name.size() - start;
    if (length < shortest_) return true;
    if (length > longest_) return false;
    const Held held = find(name.substr(start), fingerprint_of(hash));
    found = held == Held::kEntry;
    return held == Held::kParent || (held == Held::kNothing && !parents_marked_);
  });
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

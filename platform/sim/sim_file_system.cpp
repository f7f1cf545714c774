#include "platform/sim/sim_file_system.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/sddl.h"

namespace platform::sim {

// One file of the simulated disk, shared by the folder map and every open
// VFS handle. Guarded by SimFileSystem::mutex_.
struct SimFile {
  std::string path;  // as first written, for listings
  std::string data;
  std::uint32_t attributes = kArchive;
  std::string owner = SimFileSystem::kSystemOwner;
  std::string dacl;  // SDDL
  // Changes whenever the file at this path is replaced or rewritten whole.
  std::uint64_t generation = 0;
  int open_handles = 0;
  // Handles of other programs that share only reading.
  int share_read_holds = 0;
  // Open handles that may write.
  int write_handles = 0;
  // SQLite's file locks, modelled on its own unix VFS: any number of SHARED
  // holders, and at most one RESERVED, PENDING and EXCLUSIVE holder.
  int shared_holders = 0;
  const void* reserved_holder = nullptr;
  const void* pending_holder = nullptr;
  const void* exclusive_holder = nullptr;

  static constexpr std::uint32_t kArchive = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
};

// The shared memory of a database's write-ahead log, one for each database
// file in use, as SQLite's Windows VFS keeps it in the "-shm" file beside it:
// the file exists while some connection maps it, and its regions and locks
// are those of every connection to the database. Guarded by
// SimFileSystem::mutex_.
struct SimShm {
  std::string path;  // of the "-shm" file
  std::shared_ptr<SimFile> file;
  std::vector<std::unique_ptr<char[]>> regions;
  // Per lock slot: the number of shared holders, and the exclusive holder.
  std::array<int, SQLITE_SHM_NLOCK> shared{};
  std::array<const void*, SQLITE_SHM_NLOCK> exclusive{};
  int users = 0;
};

namespace {

// The texts Windows gives for the errors the simulated calls can meet.
Status file_not_found() {
  return Status::failure("[WinError 2] The system cannot find the file specified");
}
Status path_not_found() {
  return Status::failure("[WinError 3] The system cannot find the path specified");
}
Status access_denied() { return Status::failure("[WinError 5] Access is denied"); }
Status already_exists() {
  return Status::failure("[WinError 183] Cannot create a file when that file already exists");
}
Status not_a_folder() { return Status::failure("[WinError 267] The directory name is invalid"); }
Status sharing_violation() {
  return Status::failure(
      "[WinError 32] The process cannot access the file because it is being used by another "
      "process");
}

std::atomic<int> next_vfs_number{1};

// The entries a new file or folder takes from its folder's DACL `parent`,
// by Windows' inheritance rules; the creator-owner entries become the
// owner's where they apply to the child itself.
std::string inherited_dacl(const std::string& parent, bool is_folder, const std::string& owner,
                           std::vector<sddl::Ace> explicit_aces = {}) {
  sddl::Dacl child;
  child.auto_inherited = true;
  child.aces = std::move(explicit_aces);
  const auto from = sddl::parse_dacl(parent);
  if (!from) return sddl::format_dacl(child);
  constexpr std::uint32_t kInheritance =
      sddl::kObjectInherit | sddl::kContainerInherit | sddl::kNoPropagate | sddl::kInheritOnly;
  for (sddl::Ace ace : from->aces) {
    const std::uint32_t flags = ace.flags;
    const bool object = (flags & sddl::kObjectInherit) != 0;
    const bool container = (flags & sddl::kContainerInherit) != 0;
    const bool no_propagate = (flags & sddl::kNoPropagate) != 0;
    ace.flags = (flags & ~kInheritance) | sddl::kInherited;
    sddl::Ace effective = ace;
    if (effective.sid == sddl::kCreatorOwner)
      effective.sid = sddl::sid_of(SimFileSystem::owner_sid(owner));
    if (!is_folder) {
      if (object) child.aces.push_back(effective);
      continue;
    }
    if (container) {
      if (no_propagate) {
        child.aces.push_back(effective);
        continue;
      }
      const std::uint32_t passed = flags & (sddl::kObjectInherit | sddl::kContainerInherit);
      if (ace.sid == sddl::kCreatorOwner) {
        child.aces.push_back(effective);
        ace.flags |= passed | sddl::kInheritOnly;
        child.aces.push_back(ace);
      } else {
        ace.flags |= passed;
        child.aces.push_back(ace);
      }
    } else if (object && !no_propagate) {
      ace.flags |= sddl::kObjectInherit | sddl::kInheritOnly;
      child.aces.push_back(ace);
    }
  }
  return sddl::format_dacl(child);
}

// The DACL `dacl` with its inherited entries taken anew from `parent`;
// unchanged when it is protected.
std::string reinherited_dacl(const std::string& dacl, const std::string& parent, bool is_folder,
                             const std::string& owner) {
  const auto current = sddl::parse_dacl(dacl);
  if (current && current->is_protected) return dacl;
  std::vector<sddl::Ace> explicit_aces;
  if (current) {
    std::copy_if(current->aces.begin(), current->aces.end(), std::back_inserter(explicit_aces),
                 [](const sddl::Ace& ace) { return (ace.flags & sddl::kInherited) == 0; });
  }
  return inherited_dacl(parent, is_folder, owner, std::move(explicit_aces));
}

// The specific file rights that `rights` grants, generic rights mapped.
std::uint32_t file_rights(std::uint32_t rights) {
  if (rights & 0x10000000) rights |= 0x001f01ff;  // GA
  if (rights & 0x80000000) rights |= 0x00120089;  // GR
  if (rights & 0x40000000) rights |= 0x00120116;  // GW
  if (rights & 0x20000000) rights |= 0x001200a0;  // GX
  return rights;
}

}  // namespace

// The SQLite VFS over the simulated disk. Each open file holds its SimFile
// alive; every method takes the file system's mutex.
struct SimVfs {
  struct Handle {
    SimFileSystem* fs;
    std::shared_ptr<SimFile> file;
    std::string key;  // empty for anonymous temporary files
    bool delete_on_close = false;
    bool writes = false;
    int lock = SQLITE_LOCK_NONE;
    // The log's shared memory once mapped, and the slots this handle locks.
    std::shared_ptr<SimShm> shm;
    unsigned shared_slots = 0;
    unsigned exclusive_slots = 0;
  };
  // Plain struct, so SQLite's raw allocation can hold it.
  struct File {
    sqlite3_file base;
    Handle* handle;
  };

  static Handle& handle_of(sqlite3_file* f) { return *reinterpret_cast<File*>(f)->handle; }
  static SimFileSystem& fs_of(sqlite3_vfs* vfs) {
    return *static_cast<SimFileSystem*>(vfs->pAppData);
  }

  static int close(sqlite3_file* f) {
    Handle* h = reinterpret_cast<File*>(f)->handle;
    {
      std::lock_guard lock(h->fs->mutex_);
      unmap_locked(*h, false);
      unlock_locked(*h, SQLITE_LOCK_NONE);
      --h->file->open_handles;
      if (h->writes) --h->file->write_handles;
      if (h->delete_on_close && !h->key.empty()) h->fs->files_.erase(h->key);
    }
    delete h;
    return SQLITE_OK;
  }

  static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    const std::string& data = h.file->data;
    const auto available =
        offset >= static_cast<sqlite3_int64>(data.size()) ? 0 : data.size() - offset;
    const auto count = std::min<std::size_t>(available, static_cast<std::size_t>(amount));
    if (count > 0) std::memcpy(buffer, data.data() + offset, count);
    if (count < static_cast<std::size_t>(amount)) {
      std::memset(static_cast<char*>(buffer) + count, 0, amount - count);
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
  }

  static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    std::string& data = h.file->data;
    const auto end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(amount);
    if (data.size() < end) data.resize(end, '\0');
    std::memcpy(data.data() + offset, buffer, amount);
    return SQLITE_OK;
  }

  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    h.file->data.resize(static_cast<std::size_t>(size), '\0');
    return SQLITE_OK;
  }

  static int sync(sqlite3_file*, int) { return SQLITE_OK; }

  static int file_size(sqlite3_file* f, sqlite3_int64* size) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    *size = static_cast<sqlite3_int64>(h.file->data.size());
    return SQLITE_OK;
  }

  static int lock(sqlite3_file* f, int level) {
    Handle& h = handle_of(f);
    std::lock_guard guard(h.fs->mutex_);
    SimFile& file = *h.file;
    if (h.lock >= level) return SQLITE_OK;
    const auto other = [&h](const void* holder) { return holder != nullptr && holder != &h; };
    if (level == SQLITE_LOCK_SHARED) {
      if (other(file.pending_holder) || other(file.exclusive_holder)) return SQLITE_BUSY;
      ++file.shared_holders;
      h.lock = SQLITE_LOCK_SHARED;
      return SQLITE_OK;
    }
    if (level == SQLITE_LOCK_RESERVED) {
      if (other(file.reserved_holder) || other(file.pending_holder) ||
          other(file.exclusive_holder)) {
        return SQLITE_BUSY;
      }
      file.reserved_holder = &h;
      h.lock = SQLITE_LOCK_RESERVED;
      return SQLITE_OK;
    }
    // PENDING, then EXCLUSIVE once the other readers have gone.
    if (other(file.pending_holder) || other(file.exclusive_holder)) return SQLITE_BUSY;
    file.pending_holder = &h;
    h.lock = SQLITE_LOCK_PENDING;
    if (level == SQLITE_LOCK_PENDING) return SQLITE_OK;
    if (file.shared_holders > 1) return SQLITE_BUSY;
    file.exclusive_holder = &h;
    h.lock = SQLITE_LOCK_EXCLUSIVE;
    return SQLITE_OK;
  }

  static void unlock_locked(Handle& h, int level) {
    SimFile& file = *h.file;
    if (h.lock <= level) return;
    if (h.lock > SQLITE_LOCK_SHARED) {
      if (file.reserved_holder == &h) file.reserved_holder = nullptr;
      if (file.pending_holder == &h) file.pending_holder = nullptr;
      if (file.exclusive_holder == &h) file.exclusive_holder = nullptr;
    }
    if (level == SQLITE_LOCK_NONE) --file.shared_holders;
    h.lock = level;
  }

  static int unlock(sqlite3_file* f, int level) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    unlock_locked(h, level);
    return SQLITE_OK;
  }

  static int check_reserved_lock(sqlite3_file* f, int* reserved) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    const SimFile& file = *h.file;
    *reserved = file.reserved_holder || file.pending_holder || file.exclusive_holder;
    return SQLITE_OK;
  }

  static int file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
  static int sector_size(sqlite3_file*) { return 4096; }
  static int device_characteristics(sqlite3_file*) { return 0; }

  // The write-ahead log's shared memory, with the rules of SQLite's own
  // VFSs: a region is made only when asked to extend; any number of shared
  // holders of a slot, or one exclusive holder.
  static int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    *out = nullptr;
    if (h.key.empty()) return SQLITE_IOERR_SHMOPEN;
    if (!h.shm) {
      auto& shm = h.fs->shms_[h.key];
      if (!shm) {
        shm = std::make_shared<SimShm>();
        shm->path = h.file->path + "-shm";
        const std::string key = h.key + "-shm";
        auto& file = h.fs->files_[key];
        if (!file) file = h.fs->new_file_locked(shm->path);
        shm->file = file;
        ++file->open_handles;
      }
      ++shm->users;
      h.shm = shm;
    }
    auto& regions = h.shm->regions;
    if (static_cast<std::size_t>(region) >= regions.size()) {
      if (!extend) return SQLITE_OK;
      while (regions.size() <= static_cast<std::size_t>(region)) {
        regions.push_back(std::make_unique<char[]>(static_cast<std::size_t>(size)));
      }
    }
    *out = regions[static_cast<std::size_t>(region)].get();
    return SQLITE_OK;
  }

  static int shm_lock(sqlite3_file* f, int offset, int count, int flags) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    if (!h.shm || offset < 0 || count < 1 || offset + count > SQLITE_SHM_NLOCK) {
      return SQLITE_IOERR_SHMLOCK;
    }
    SimShm& shm = *h.shm;
    const auto slots = [&](auto&& each) {
      for (int slot = offset; slot < offset + count; ++slot) each(slot, 1u << slot);
    };
    if (flags & SQLITE_SHM_UNLOCK) {
      slots([&](int slot, unsigned bit) {
        if (h.exclusive_slots & bit) shm.exclusive[slot] = nullptr;
        if (h.shared_slots & bit) --shm.shared[slot];
        h.exclusive_slots &= ~bit;
        h.shared_slots &= ~bit;
      });
      return SQLITE_OK;
    }
    bool busy = false;
    slots([&](int slot, unsigned bit) {
      const bool other_exclusive = shm.exclusive[slot] != nullptr && shm.exclusive[slot] != &h;
      const int other_shared = shm.shared[slot] - ((h.shared_slots & bit) ? 1 : 0);
      if (other_exclusive || ((flags & SQLITE_SHM_EXCLUSIVE) && other_shared > 0)) busy = true;
    });
    if (busy) return SQLITE_BUSY;
    slots([&](int slot, unsigned bit) {
      if (flags & SQLITE_SHM_EXCLUSIVE) {
        shm.exclusive[slot] = &h;
        h.exclusive_slots |= bit;
      } else if (!(h.shared_slots & bit)) {
        ++shm.shared[slot];
        h.shared_slots |= bit;
      }
    });
    return SQLITE_OK;
  }

  static void shm_barrier(sqlite3_file* f) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
  }

  // Lets go of the shared memory; the last user removes it, and its file
  // when SQLite asks.
  static void unmap_locked(Handle& h, bool delete_file) {
    if (!h.shm) return;
    SimShm& shm = *h.shm;
    for (int slot = 0; slot < SQLITE_SHM_NLOCK; ++slot) {
      if (h.exclusive_slots & (1u << slot)) shm.exclusive[slot] = nullptr;
      if (h.shared_slots & (1u << slot)) --shm.shared[slot];
    }
    h.shared_slots = h.exclusive_slots = 0;
    if (--shm.users == 0) {
      --shm.file->open_handles;
      const std::string key = h.key + "-shm";
      if (delete_file) {
        const auto found = h.fs->files_.find(key);
        if (found != h.fs->files_.end() && found->second == shm.file) h.fs->files_.erase(found);
      }
      h.fs->shms_.erase(h.key);
    }
    h.shm.reset();
  }

  static int shm_unmap(sqlite3_file* f, int delete_flag) {
    Handle& h = handle_of(f);
    std::lock_guard lock(h.fs->mutex_);
    unmap_locked(h, delete_flag != 0);
    return SQLITE_OK;
  }

  static constexpr sqlite3_io_methods kIoMethods = {
      .iVersion = 2,
      .xClose = close,
      .xRead = read,
      .xWrite = write,
      .xTruncate = truncate,
      .xSync = sync,
      .xFileSize = file_size,
      .xLock = lock,
      .xUnlock = unlock,
      .xCheckReservedLock = check_reserved_lock,
      .xFileControl = file_control,
      .xSectorSize = sector_size,
      .xDeviceCharacteristics = device_characteristics,
      .xShmMap = shm_map,
      .xShmLock = shm_lock,
      .xShmBarrier = shm_barrier,
      .xShmUnmap = shm_unmap,
      .xFetch = nullptr,
      .xUnfetch = nullptr,
  };

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    SimFileSystem& fs = fs_of(vfs);
    f->pMethods = nullptr;
    auto handle = std::make_unique<Handle>();
    handle->fs = &fs;
    handle->delete_on_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    bool read_only = (flags & SQLITE_OPEN_READONLY) != 0;
    {
      std::lock_guard lock(fs.mutex_);
      if (name == nullptr) {
        handle->file = std::make_shared<SimFile>();
      } else {
        handle->key = fs.key_of(name);
        auto found = fs.files_.find(handle->key);
        if (found != fs.files_.end()) {
          if ((flags & SQLITE_OPEN_EXCLUSIVE) && (flags & SQLITE_OPEN_CREATE))
            return SQLITE_CANTOPEN;
          handle->file = found->second;
          // Windows refuses write access to a read-only file; SQLite then
          // opens it for reading only.
          if ((handle->file->attributes & FileAttributes::kReadOnly) ||
              handle->file->share_read_holds > 0) {
            read_only = true;
          }
        } else {
          if (!(flags & SQLITE_OPEN_CREATE)) return SQLITE_CANTOPEN;
          if (!fs.folders_.count(SimFileSystem::parent_key(handle->key))) return SQLITE_CANTOPEN;
          handle->file = fs.new_file_locked(name);
          fs.files_[handle->key] = handle->file;
        }
      }
      ++handle->file->open_handles;
      handle->writes = !read_only;
      if (handle->writes) ++handle->file->write_handles;
    }
    if (out_flags) {
      *out_flags =
          read_only ? (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY
                    : flags;
    }
    reinterpret_cast<File*>(f)->handle = handle.release();
    f->pMethods = &kIoMethods;
    return SQLITE_OK;
  }

  static int remove(sqlite3_vfs* vfs, const char* name, int) {
    SimFileSystem& fs = fs_of(vfs);
    std::lock_guard lock(fs.mutex_);
    auto found = fs.files_.find(fs.key_of(name));
    if (found == fs.files_.end()) return SQLITE_IOERR_DELETE_NOENT;
    if (found->second->open_handles > 0) return SQLITE_IOERR_DELETE;
    fs.files_.erase(found);
    return SQLITE_OK;
  }

  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    SimFileSystem& fs = fs_of(vfs);
    std::lock_guard lock(fs.mutex_);
    auto found = fs.files_.find(fs.key_of(name));
    // As on both of SQLite's own systems, an empty file counts as absent.
    const bool present = found != fs.files_.end() && !found->second->data.empty();
    if (flags == SQLITE_ACCESS_READWRITE) {
      *result = present && !(found->second->attributes & FileAttributes::kReadOnly);
    } else {
      *result = present;
    }
    return SQLITE_OK;
  }

  static int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
  }

  static int randomness(sqlite3_vfs*, int size, char* out) {
    static std::atomic<unsigned> state{0x2545f491u};
    for (int i = 0; i < size; ++i) {
      unsigned x = state.fetch_add(0x9e3779b9u);
      x ^= x >> 16;
      x *= 0x85ebca6bu;
      out[i] = static_cast<char>(x >> 24);
    }
    return size;
  }

  static int sleep(sqlite3_vfs* vfs, int microseconds) {
    fs_of(vfs).clock_.advance(microseconds / 1e6);
    return microseconds;
  }

  static int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* julian_ms) {
    const double now = fs_of(vfs).clock_.now();
    *julian_ms = static_cast<sqlite3_int64>(now * 1000.0) + 210866760000000LL;
    return SQLITE_OK;
  }

  static int current_time(sqlite3_vfs* vfs, double* julian_days) {
    *julian_days = fs_of(vfs).clock_.now() / 86400.0 + 2440587.5;
    return SQLITE_OK;
  }

  static int last_error(sqlite3_vfs*, int, char*) { return 0; }
};

SimFileSystem::SimFileSystem(SimClock& clock, SimRecorder& recorder)
    : clock_(clock), recorder_(recorder) {
  folders_ = {"c:", "c:\\programdata", key_of(kDataFolder)};
  vfs_name_ = "simpc-" + std::to_string(next_vfs_number++);
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = 2;
  vfs->szOsFile = sizeof(SimVfs::File);
  vfs->mxPathname = 512;
  vfs->zName = vfs_name_.c_str();
  vfs->pAppData = this;
  vfs->xOpen = SimVfs::open;
  vfs->xDelete = SimVfs::remove;
  vfs->xAccess = SimVfs::access;
  vfs->xFullPathname = SimVfs::full_pathname;
  vfs->xRandomness = SimVfs::randomness;
  vfs->xSleep = SimVfs::sleep;
  vfs->xCurrentTime = SimVfs::current_time;
  vfs->xGetLastError = SimVfs::last_error;
  vfs->xCurrentTimeInt64 = SimVfs::current_time_int64;
  sqlite3_vfs_register(vfs, 0);
  vfs_ = vfs;
}

SimFileSystem::~SimFileSystem() {
  auto* vfs = static_cast<sqlite3_vfs*>(vfs_);
  sqlite3_vfs_unregister(vfs);
  delete vfs;
}

std::string SimFileSystem::key_of(std::string_view path) const {
  std::string key = lexical_key(path);
  if (links_.empty()) return key;
  // Each link on the way, nearest the root first, is replaced by its
  // target; a cycle of links ends after a bound, as Windows' does.
  for (int hops = 0; hops < 32; ++hops) {
    bool followed = false;
    for (std::size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
      const auto link = links_.find(key.substr(0, end));
      if (link != links_.end()) {
        key = lexical_key(link->second.target) +
              (end == std::string::npos ? std::string() : key.substr(end));
        followed = true;
        break;
      }
      if (end == std::string::npos) break;
    }
    if (!followed) break;
  }
  return key;
}

std::string SimFileSystem::own_key(std::string_view path) const {
  const std::string lexical = lexical_key(path);
  const auto slash = lexical.rfind('\\');
  if (slash == std::string::npos) return lexical;
  return key_of(lexical.substr(0, slash)) + lexical.substr(slash);
}

std::string SimFileSystem::lexical_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key += c;
  }
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string SimFileSystem::parent_key(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string SimFileSystem::owner_sid(const std::string& owner) {
  if (owner == kSystemOwner) return "SY";
  if (owner == kAdministratorsOwner) return "BA";
  return owner;
}

std::string SimFileSystem::join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += name;
  return path;
}

std::optional<Status> SimFileSystem::take_failure(SimFileOp op) {
  auto found = failures_.find(op);
  if (found == failures_.end()) return std::nullopt;
  Status failure = Status::failure(std::move(found->second));
  failures_.erase(found);
  return failure;
}

std::shared_ptr<SimFile> SimFileSystem::find_locked(const std::string& path) {
  auto found = files_.find(key_of(path));
  return found == files_.end() ? nullptr : found->second;
}

std::shared_ptr<SimFile> SimFileSystem::new_file_locked(const std::string& path) {
  auto file = std::make_shared<SimFile>();
  file->path = path;
  file->generation = ++last_generation_;
  file->dacl = inherited_dacl(folder_dacl_locked(parent_key(key_of(path))), false, file->owner);
  return file;
}

void SimFileSystem::make_folders_locked(const std::string& key) {
  std::vector<std::string> missing;
  for (std::string folder = key; !folder.empty() && !folders_.count(folder);
       folder = parent_key(folder)) {
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    folders_.insert(*folder);
    folder_dacls_[*folder] =
        inherited_dacl(folder_dacl_locked(parent_key(*folder)), true, kSystemOwner);
  }
}

std::string SimFileSystem::folder_dacl_locked(const std::string& key) const {
  const auto found = folder_dacls_.find(key);
  return found == folder_dacls_.end() ? kInheritedDacl : found->second;
}

void SimFileSystem::propagate_locked(const std::string& key) {
  const std::string parent = folder_dacl_locked(key);
  for (const std::string& folder : folders_) {
    if (parent_key(folder) != key) continue;
    const auto owner = folder_owners_.find(folder);
    const std::string before = folder_dacl_locked(folder);
    const std::string after = reinherited_dacl(
        before, parent, true, owner == folder_owners_.end() ? kSystemOwner : owner->second);
    if (after == before) continue;
    folder_dacls_[folder] = after;
    propagate_locked(folder);
  }
  for (auto& [file_key, file] : files_) {
    if (parent_key(file_key) == key)
      file->dacl = reinherited_dacl(file->dacl, parent, false, file->owner);
  }
}

bool SimFileSystem::exists(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (take_failure(SimFileOp::kExists)) return false;
  const std::string key = key_of(path);
  return files_.count(key) > 0 || folders_.count(key) > 0;
}

void SimFileSystem::remove_folder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (links_.erase(own_key(path)) > 0) return;  // the link alone, not its target
  const std::string key = key_of(path);
  const std::string inside = key + "\\";
  const auto is_within = [&](const std::string& k) { return k == key || k.rfind(inside, 0) == 0; };
  std::erase_if(files_, [&](const auto& entry) { return is_within(entry.first); });
  std::erase_if(folders_, is_within);
  std::erase_if(folder_dacls_, [&](const auto& entry) { return is_within(entry.first); });
  std::erase_if(folder_owners_, [&](const auto& entry) { return is_within(entry.first); });
}

bool SimFileSystem::set_owner(const std::string& path, std::string owner) {
  std::lock_guard lock(mutex_);
  if (auto file = find_locked(path)) {
    file->owner = std::move(owner);
    return true;
  }
  const std::string key = key_of(path);
  if (!folders_.count(key)) return false;
  folder_owners_[key] = std::move(owner);
  return true;
}

void SimFileSystem::reset_folder_dacl(const std::string& path) {
  std::lock_guard lock(mutex_);
  folder_dacls_.erase(key_of(path));
}

Status SimFileSystem::get_owner(const std::string& path, std::string* owner) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kGetSecurity)) return *failure;
  if (const auto link = links_.find(own_key(path)); link != links_.end()) {
    *owner = link->second.owner;
    return Status::ok();
  }
  if (auto file = find_locked(path)) {
    *owner = file->owner;
    return Status::ok();
  }
  const std::string key = key_of(path);
  if (!folders_.count(key))
    return folders_.count(parent_key(key)) ? file_not_found() : path_not_found();
  const auto found = folder_owners_.find(key);
  *owner = found == folder_owners_.end() ? kSystemOwner : found->second;
  return Status::ok();
}

Status SimFileSystem::get_folder_dacl(const std::string& path, std::string* sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kGetSecurity)) return *failure;
  const std::string key = key_of(path);
  if (files_.count(key)) return not_a_folder();
  if (!folders_.count(key))
    return folders_.count(parent_key(key)) ? file_not_found() : path_not_found();
  const auto found = folder_dacls_.find(key);
  *sddl = found == folder_dacls_.end() ? kInheritedDacl : found->second;
  return Status::ok();
}

Status SimFileSystem::set_folder_dacl(const std::string& path, const std::string& sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kSetSecurity)) return *failure;
  const std::string key = key_of(path);
  if (files_.count(key)) return not_a_folder();
  if (!folders_.count(key))
    return folders_.count(parent_key(key)) ? file_not_found() : path_not_found();
  folder_dacls_[key] = sddl;
  propagate_locked(key);
  recorder_.record("set_folder_dacl", {path, sddl});
  return Status::ok();
}

Status SimFileSystem::get_file_dacl(const std::string& path, std::string* sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kGetSecurity)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  *sddl = file->dacl;
  return Status::ok();
}

Status SimFileSystem::set_file_security(const std::string& path, const std::string& owner,
                                        const std::string& sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kSetSecurity)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  if (!owner.empty()) file->owner = owner;
  file->dacl = sddl;
  recorder_.record("set_file_security", {path, owner, sddl});
  return Status::ok();
}

Status SimFileSystem::create_file_with_dacl(const std::string& path, std::string_view content,
                                            const std::string& sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kWrite)) return *failure;
  const std::string key = key_of(path);
  if (!folders_.count(parent_key(key))) return path_not_found();
  if (files_.count(key) || folders_.count(key)) return already_exists();
  auto file = new_file_locked(path);
  file->dacl = sddl;
  file->data = std::string(content);
  files_[key] = std::move(file);
  recorder_.record("create_file_with_dacl", {path, sddl});
  return Status::ok();
}

bool SimFileSystem::set_file_dacl(const std::string& path, std::string sddl) {
  std::lock_guard lock(mutex_);
  auto file = find_locked(path);
  if (!file) return false;
  file->dacl = std::move(sddl);
  return true;
}

bool SimFileSystem::may_open(const std::string& path, const SimPrincipal& who, SimAccess access) {
  std::lock_guard lock(mutex_);
  auto file = find_locked(path);
  if (!file) return false;
  if (file->owner == who.account) return true;
  const auto dacl = sddl::parse_dacl(file->dacl);
  if (!dacl) return true;  // no DACL: everyone
  std::vector<std::string> sids{sddl::sid_of(who.account), sddl::sid_of("WD"), sddl::sid_of("AU"),
                                sddl::sid_of("IU")};
  for (const std::string& group : who.groups) sids.push_back(sddl::sid_of(group));
  const std::uint32_t wanted = access == SimAccess::kRead ? 0x1 : 0x2;
  for (const sddl::Ace& ace : dacl->aces) {
    if ((ace.flags & sddl::kInheritOnly) || (file_rights(ace.rights) & wanted) == 0) continue;
    if (std::find(sids.begin(), sids.end(), ace.sid) == sids.end()) continue;
    if (sddl::denies(ace)) return false;
    if (sddl::allows(ace)) return true;
  }
  return false;
}

std::shared_ptr<void> SimFileSystem::hold_open(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto file = find_locked(path);
  // Windows refuses an opening that shares only reads while a handle that
  // writes is open.
  if (!file || file->write_handles > 0) return nullptr;
  ++file->open_handles;
  ++file->share_read_holds;
  return std::shared_ptr<void>(file.get(), [this, file](void*) {
    std::lock_guard release(mutex_);
    --file->open_handles;
    --file->share_read_holds;
  });
}

Status SimFileSystem::create_folder_with_dacl(const std::string& path, const std::string& sddl) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kSetSecurity)) return *failure;
  const std::string key = key_of(path);
  if (folders_.count(key) || files_.count(key)) return already_exists();
  for (std::string folder = parent_key(key); !folder.empty(); folder = parent_key(folder)) {
    if (files_.count(folder)) return path_not_found();
  }
  make_folders_locked(key);
  folder_dacls_[key] = sddl;
  recorder_.record("create_folder_with_dacl", {path, sddl});
  return Status::ok();
}

bool SimFileSystem::is_link(const std::string& path) {
  std::lock_guard lock(mutex_);
  return links_.count(own_key(path)) > 0;
}

Status SimFileSystem::rename_folder(const std::string& from, const std::string& to, bool* taken) {
  std::lock_guard lock(mutex_);
  *taken = false;
  if (auto failure = take_failure(SimFileOp::kMove)) return *failure;
  const std::string from_key = own_key(from);
  const std::string to_key = own_key(to);
  const bool link = links_.count(from_key) > 0;
  if (!link && !folders_.count(from_key) && !files_.count(from_key)) return file_not_found();
  if (!folders_.count(parent_key(to_key))) return path_not_found();
  if (folders_.count(to_key) || files_.count(to_key) || links_.count(to_key)) {
    *taken = true;
    return already_exists();
  }
  const std::string inside = from_key + "\\";
  const auto is_within = [&](const std::string& key) {
    return key == from_key || key.rfind(inside, 0) == 0;
  };
  if (!link) {
    for (const auto& [key, file] : files_) {
      if (is_within(key) && file->open_handles > 0) return access_denied();
    }
  }
  // Every key under the folder moves with it; a link's target stays.
  const auto rekey = [&](auto& map) {
    std::vector<std::string> moved;
    for (const auto& entry : map) {
      if (is_within(entry.first)) moved.push_back(entry.first);
    }
    for (const std::string& key : moved) {
      auto node = map.extract(key);
      node.key() = to_key + key.substr(from_key.size());
      map.insert(std::move(node));
    }
  };
  rekey(links_);
  if (!link) {
    for (auto& [key, file] : files_) {
      if (is_within(key))
        file->path = to + file->path.substr(file->path.size() - (key.size() - from_key.size()));
    }
    rekey(files_);
    rekey(folder_dacls_);
    rekey(folder_owners_);
    std::vector<std::string> moved;
    for (const std::string& key : folders_) {
      if (is_within(key)) moved.push_back(key);
    }
    for (const std::string& key : moved) {
      folders_.erase(key);
      folders_.insert(to_key + key.substr(from_key.size()));
    }
  }
  recorder_.record("rename_folder", {from, to});
  return Status::ok();
}

void SimFileSystem::make_link(const std::string& path, const std::string& target,
                              std::string owner) {
  std::lock_guard lock(mutex_);
  const std::string key = own_key(path);
  make_folders_locked(parent_key(key));
  links_[key] = Link{target, std::move(owner)};
}

Status SimFileSystem::create_directories(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kCreateDirectories)) return *failure;
  const std::string key = key_of(path);
  if (folders_.count(key)) return Status::ok();
  for (std::string folder = key; !folder.empty(); folder = parent_key(folder)) {
    if (files_.count(folder)) return access_denied();
  }
  make_folders_locked(key);
  recorder_.record("create_directories", {path});
  return Status::ok();
}

Status SimFileSystem::list_files(const std::string& folder, std::vector<std::string>* names) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kListFiles)) return *failure;
  const std::string key = key_of(folder);
  if (!folders_.count(key)) return path_not_found();
  names->clear();
  for (const auto& [file_key, file] : files_) {
    if (parent_key(file_key) == key)
      names->push_back(file->path.substr(file->path.rfind('\\') + 1));
  }
  return Status::ok();
}

Status SimFileSystem::move_replacing(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kMove)) return *failure;
  auto source = find_locked(from);
  if (!source) return file_not_found();
  const std::string to_key = key_of(to);
  if (!folders_.count(parent_key(to_key)) || folders_.count(to_key)) return path_not_found();
  if (source->open_handles > 0) return sharing_violation();
  if (auto target = find_locked(to); target && target != source) {
    if (target->open_handles > 0 || (target->attributes & FileAttributes::kReadOnly)) {
      return access_denied();
    }
  }
  files_.erase(key_of(from));
  source->path = to;
  source->generation = ++last_generation_;
  files_[to_key] = source;
  recorder_.record("move_file", {from, to});
  return Status::ok();
}

Status SimFileSystem::get_attributes(const std::string& path, FileAttributes* attributes) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kGetAttributes)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  attributes->bits = file->attributes;
  return Status::ok();
}

Status SimFileSystem::set_attributes(const std::string& path, FileAttributes attributes) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kSetAttributes)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  file->attributes = attributes.bits;
  recorder_.record("set_file_attributes", {path, hex_arg(attributes.bits)});
  return Status::ok();
}

Status SimFileSystem::get_identity(const std::string& path, FileIdentity* identity) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kGetIdentity)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  *identity = FileIdentity{.file = file->generation};
  return Status::ok();
}

Status SimFileSystem::read_file(const std::string& path, std::string* content) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kRead)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  *content = file->data;
  return Status::ok();
}

Status SimFileSystem::write_file(const std::string& path, std::string_view content) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kWrite)) return *failure;
  const std::string key = key_of(path);
  if (!folders_.count(parent_key(key)) || folders_.count(key)) return path_not_found();
  auto& file = files_[key];
  if (!file) {
    file = new_file_locked(path);
  } else if ((file->attributes & FileAttributes::kReadOnly) || file->open_handles > 0) {
    return file->open_handles > 0 ? sharing_violation() : access_denied();
  } else {
    file->generation = ++last_generation_;
  }
  file->data = std::string(content);
  recorder_.record("write_file", {path});
  return Status::ok();
}

Status SimFileSystem::delete_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(SimFileOp::kDelete)) return *failure;
  auto file = find_locked(path);
  if (!file) return file_not_found();
  if (file->attributes & FileAttributes::kReadOnly) return access_denied();
  if (file->open_handles > 0) return sharing_violation();
  files_.erase(key_of(path));
  recorder_.record("delete_file", {path});
  return Status::ok();
}

void SimFileSystem::fail_next(SimFileOp op, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(message);
}

void SimFileSystem::put_file(const std::string& path, std::string content,
                             std::uint32_t attributes) {
  std::lock_guard lock(mutex_);
  const std::string key = key_of(path);
  make_folders_locked(parent_key(key));
  auto& file = files_[key];
  if (!file) file = new_file_locked(path);
  file->path = path;
  file->generation = ++last_generation_;
  file->data = std::move(content);
  file->attributes = attributes == 0 ? SimFile::kArchive : attributes;
}

std::optional<std::string> SimFileSystem::file_content(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto file = find_locked(path);
  if (!file) return std::nullopt;
  return file->data;
}

Status SimFileSystem::ensure_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::string key = key_of(path);
  if (files_.count(key)) return Status::ok();
  if (!folders_.count(parent_key(key)) || folders_.count(key)) return path_not_found();
  files_[key] = new_file_locked(path);
  return Status::ok();
}

void SimFileSystem::append_to_file(const std::string& path, std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::string key = key_of(path);
  auto& file = files_[key];
  if (!file) file = new_file_locked(path);
  file->data += text;
}

}  // namespace platform::sim

#include "platform/linux/linux_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::linux_backend {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

Status errno_failure(int error) { return Status::failure(std::strerror(error)); }

// The Windows rule that a read-only file can be neither replaced nor
// deleted; Linux itself would let root do both.
bool is_read_only(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & kWriteBits) == 0;
}

}  // namespace

std::string agent_data_folder_from_environment() {
  const char* set = std::getenv("PARENTAL_DATA_DIR");
  std::string folder = set != nullptr && *set != '\0' ? set : "/var/lib/parental";
  // "/x/data/" names the folder itself, as "/x/data" does, never what a link there reaches.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::optional<std::string> user_log_folder(const std::optional<std::string>& xdg_state_home,
                                           const std::optional<std::string>& home) {
  if (xdg_state_home && xdg_state_home->starts_with('/')) return *xdg_state_home + "/parental";
  if (home && home->starts_with('/')) return *home + "/.local/state/parental";
  return std::nullopt;
}

std::string LinuxFileSystem::join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool LinuxFileSystem::exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Status LinuxFileSystem::create_directories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return Status::failure(error.message());
  return Status::ok();
}

Status LinuxFileSystem::list_files(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) names->push_back(it->path().filename().string());
  }
  if (error) return Status::failure(error.message());
  return Status::ok();
}

Status LinuxFileSystem::move_replacing(const std::string& from, const std::string& to) {
  if (is_read_only(to)) return errno_failure(EACCES);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure(errno);
  return Status::ok();
}

Status LinuxFileSystem::get_attributes(const std::string& path, FileAttributes* attributes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno_failure(errno);
  attributes->bits = (info.st_mode & kWriteBits) == 0 ? FileAttributes::kReadOnly : 0;
  return Status::ok();
}

Status LinuxFileSystem::set_attributes(const std::string& path, FileAttributes attributes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno_failure(errno);
  const mode_t permissions = info.st_mode & 07777;
  mode_t wanted = permissions;
  if (attributes.read_only()) {
    wanted &= ~kWriteBits;
  } else if ((permissions & kWriteBits) == 0) {
    wanted |= S_IWUSR;
  }
  if (wanted != permissions && ::chmod(path.c_str(), wanted) != 0) return errno_failure(errno);
  return Status::ok();
}

Status LinuxFileSystem::get_identity(const std::string& path, FileIdentity* identity) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno_failure(errno);
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  identity->size = static_cast<std::uint64_t>(info.st_size);
  identity->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return Status::ok();
}

Status LinuxFileSystem::read_file(const std::string& path, std::string* content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return errno_failure(errno);
  std::ostringstream data;
  data << file.rdbuf();
  if (file.bad()) return errno_failure(errno);
  *content = std::move(data).str();
  return Status::ok();
}

Status LinuxFileSystem::write_file(const std::string& path, std::string_view content) {
  // Permission bits alone mark a file read-only, for root as for anyone.
  if (is_read_only(path)) return errno_failure(EACCES);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return errno_failure(errno);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  if (!file) return errno_failure(errno == 0 ? EIO : errno);
  return Status::ok();
}

Status LinuxFileSystem::delete_file(const std::string& path) {
  if (is_read_only(path)) return errno_failure(EACCES);
  if (::unlink(path.c_str()) != 0) return errno_failure(errno);
  return Status::ok();
}

}  // namespace platform::linux_backend

#include "platform/linux/linux_folder_security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::linux_backend {
namespace {

Status errno_failure(int error) { return Status::failure(std::strerror(error)); }

// Creates `path` and its missing parents; EEXIST when it is already there.
int make_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  if (errno != ENOENT) return errno;
  const auto slash = path.find_last_not_of('/', path.rfind('/'));
  if (path.rfind('/') == std::string::npos || slash == std::string::npos) return ENOENT;
  if (const int parent = make_folders(path.substr(0, slash + 1)); parent != 0 && parent != EEXIST) {
    return parent;
  }
  return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

}  // namespace

Status LinuxFolderSecurity::protect_data_folder(const std::string& folder,
                                                FolderProtection* outcome) {
  const int made = make_folders(folder);
  if (made == 0) {
    *outcome = FolderProtection::kCreated;
    return Status::ok();
  }
  if (made != EEXIST) return errno_failure(made);
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) return errno_failure(errno);
  if (!S_ISDIR(info.st_mode)) return errno_failure(ENOTDIR);
  *outcome = FolderProtection::kAlreadyRight;
  return Status::ok();
}

Status LinuxFolderSecurity::owner_is_trusted(const std::string& path, bool* trusted) {
  *trusted = false;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno_failure(errno);
  *trusted = info.st_uid == 0 || info.st_uid == ::geteuid();
  return Status::ok();
}

Status LinuxFolderSecurity::check_data_folder(const std::string& folder, FolderTrust* trust) {
  *trust = FolderTrust::kMissing;
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) {
    return errno == ENOENT ? Status::ok() : errno_failure(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    *trust = FolderTrust::kLink;
  } else {
    const bool trusted = info.st_uid == 0 || info.st_uid == ::geteuid();
    *trust = trusted ? FolderTrust::kTrusted : FolderTrust::kForeignOwner;
  }
  return Status::ok();
}

Status LinuxFolderSecurity::rename_folder(const std::string& from, const std::string& to,
                                          bool* taken) {
  *taken = false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::ok();
  }
  int error = errno;
  // A file system without RENAME_NOREPLACE: rename(), which would replace
  // an empty folder, only once nothing is at `to`.
  if (error == EINVAL || error == ENOSYS) {
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) {
      error = EEXIST;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return Status::ok();
    } else {
      error = errno;
    }
  }
  *taken = error == EEXIST;
  return errno_failure(error);
}

}  // namespace platform::linux_backend

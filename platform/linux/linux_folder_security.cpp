#include "platform/linux/linux_folder_security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/fd.h"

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

Status LinuxFolderSecurity::restrict_agent_file(const std::string& path, FileRestriction* result) {
  *result = {};
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno_failure(errno);
  return Status::ok();
}

Status LinuxFolderSecurity::write_users_readable_file(const std::string& path,
                                                      std::string_view content) {
  const std::string temporary = path + ".tmp";
  (void)::unlink(temporary.c_str());
  Status written = [&] {
    const Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return errno_failure(errno);
    // The umask may have taken bits away from the mode asked for.
    if (::fchmod(fd.get(), 0644) != 0) return errno_failure(errno);
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t wrote = ::write(fd.get(), content.data() + done, content.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return errno_failure(errno);
      done += static_cast<std::size_t>(wrote);
    }
    return Status::ok();
  }();
  if (written.is_ok() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = errno_failure(errno);
  }
  if (!written.is_ok()) (void)::unlink(temporary.c_str());
  return written;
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

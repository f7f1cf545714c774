#include "platform/win32/win32_file_system.h"

namespace platform::win32 {
namespace {
Status not_written() { return Status::failure("not written yet"); }
}  // namespace

std::string Win32FileSystem::join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path.append(name);
}
bool Win32FileSystem::exists(const std::string&) { return false; }
Status Win32FileSystem::create_directories(const std::string&) { return not_written(); }
Status Win32FileSystem::list_files(const std::string&, std::vector<std::string>*) {
  return not_written();
}
Status Win32FileSystem::move_replacing(const std::string&, const std::string&) {
  return not_written();
}
Status Win32FileSystem::get_attributes(const std::string&, FileAttributes*) {
  return not_written();
}
Status Win32FileSystem::set_attributes(const std::string&, FileAttributes) {
  return not_written();
}
Status Win32FileSystem::get_identity(const std::string&, FileIdentity*) { return not_written(); }
Status Win32FileSystem::read_file(const std::string&, std::string*) { return not_written(); }
Status Win32FileSystem::write_file(const std::string&, std::string_view) {
  return not_written();
}
Status Win32FileSystem::delete_file(const std::string&) { return not_written(); }

}  // namespace platform::win32

#include "platform/win32/win32_data_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>

#include "platform/utf16.h"
#include "platform/win32/win32_file_system.h"

namespace platform::win32 {
namespace {

constexpr char kAgentFolderName[] = "Parental";

// The known folder's path, UTF-8; empty when the system names none.
std::string known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &folder);
  std::string path;
  if (SUCCEEDED(result)) path = utf16_to_utf8(reinterpret_cast<const char16_t*>(folder));
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::string agent_data_folder() {
  const std::string program_data = known_folder(FOLDERID_ProgramData);
  if (program_data.empty()) throw std::runtime_error("a pasta ProgramData não foi encontrada");
  return Win32FileSystem("").join(program_data, kAgentFolderName);
}

std::optional<std::string> user_log_folder() {
  const std::string local_app_data = known_folder(FOLDERID_LocalAppData);
  if (local_app_data.empty()) return std::nullopt;
  return Win32FileSystem("").join(local_app_data, kAgentFolderName);
}

}  // namespace platform::win32

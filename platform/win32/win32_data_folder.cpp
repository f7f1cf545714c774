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

std::string program_data_folder() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
  std::string path;
  if (SUCCEEDED(result)) path = utf16_to_utf8(reinterpret_cast<const char16_t*>(folder));
  CoTaskMemFree(folder);
  if (path.empty()) throw std::runtime_error("a pasta ProgramData não foi encontrada");
  return path;
}

}  // namespace

std::string agent_data_folder() {
  Win32FileSystem probe("");
  return probe.join(program_data_folder(), kAgentFolderName);
}

}  // namespace platform::win32

// The running program's own file, from which the programs and libraries
// that ship beside it are found by absolute path, never by a search.
#pragma once

#include <string>

namespace platform::win32 {

// The full path of the running program (GetModuleFileNameW), however long;
// empty when the call fails, the thread's last error saying why.
std::u16string running_program_path();

// The folder of running_program_path() with its final separator, or empty
// when the path cannot be had.
std::u16string running_program_folder();

}  // namespace platform::win32

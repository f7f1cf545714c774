// The tray program's platform on Windows (make_tray_platform), and the one
// piece of it worth a test of its own.
#pragma once

#include <optional>
#include <string>

namespace platform::win32 {

// The process's environment variable `name` as UTF-8: nullopt when it is
// not set, the empty text when it is set to nothing.
std::optional<std::string> environment_variable(const wchar_t* name);

}  // namespace platform::win32

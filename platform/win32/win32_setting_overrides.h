// The build-time settings that this program replaces at run time. The shipped
// programs replace none; a test build may link the version that takes the
// cloud endpoints from the environment instead, so it can reach a local
// cloud. Exactly one of win32_setting_overrides.cpp and
// win32_setting_overrides_from_environment.cpp is linked into a program.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

SettingOverrides setting_overrides();

}  // namespace platform::win32

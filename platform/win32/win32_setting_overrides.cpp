// The shipped programs: every setting is the one compiled in.
#include "platform/win32/win32_setting_overrides.h"

namespace platform::win32 {

SettingOverrides setting_overrides() { return {}; }

}  // namespace platform::win32

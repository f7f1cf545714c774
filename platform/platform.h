// The operating-system layer, handed to every part of the agent that needs
// it. Each member is one small interface per Windows facility; a backend
// (win32/, sim/, linux/) provides them, and a test can assemble its own.
#pragma once

#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/power.h"
#include "platform/sessions.h"
#include "platform/std_streams.h"
#include "platform/tool_runner.h"

namespace platform {

struct Platform {
  FileSystem& files;
  Clock& clock;
  Power& power;
  StdStreams& streams;
  Sessions& sessions;
  Accounts& accounts;
  Locale& locale;
  ToolRunner& tools;
};

}  // namespace platform

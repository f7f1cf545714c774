// The engine's loop on the program's main thread. At this stage of the
// agent each cycle checks the database schema, then waits up to 10 seconds
// on the wake event.
#pragma once

#include <optional>

#include "common/context.h"

namespace monitor {

// Longest wait between the end of one cycle and the start of the next.
inline constexpr double kCycleWaitSeconds = 10.0;

// Logs the start lines, checks the schema once, then runs cycles: for ever,
// or `max_cycles` of them when set.
void main_loop(const common::Context& ctx, std::optional<int> max_cycles);

}  // namespace monitor

// Test support: thread names as /proc/self/task/*/comm shows them.
#include "platform/linux/task_names.h"
#include "platform/testing/thread_names.h"

namespace platform::testing {

std::vector<std::string> thread_names() { return linux_backend::task_names(); }

}  // namespace platform::testing

#include "platform/background_thread.h"

namespace platform {

void name_current_thread(std::string_view) {}

}  // namespace platform

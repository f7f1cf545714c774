#include <pthread.h>

#include <cstddef>
#include <string>

#include "platform/background_thread.h"

namespace platform {
namespace {

// Linux keeps a thread's name in 16 bytes with the terminating zero, and
// refuses a longer one rather than cutting it.
constexpr std::size_t kMaxNameBytes = 15;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void name_current_thread(std::string_view name) {
  std::size_t length = name.size();
  if (length > kMaxNameBytes) {
    length = kMaxNameBytes;
    // A UTF-8 character cut in two would leave an unreadable name.
    while (length > 0 && is_continuation_byte(name[length])) --length;
  }
  const std::string cut(name.substr(0, length));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace platform

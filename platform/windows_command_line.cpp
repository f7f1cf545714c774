#include "platform/windows_command_line.h"

namespace platform {
namespace {

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

void append_command_line_argument(std::string_view argument, std::string& command_line) {
  if (!needs_quotes(argument)) {
    command_line += argument;
    return;
  }
  command_line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      command_line.append(2 * backslashes + 1, '\\');
    } else {
      command_line.append(backslashes, '\\');
    }
    backslashes = 0;
    command_line += c;
  }
  command_line.append(2 * backslashes, '\\');
  command_line += '"';
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  std::string command_line = "\"";
  command_line += program;
  command_line += '"';
  for (const std::string& argument : arguments) {
    command_line += ' ';
    append_command_line_argument(argument, command_line);
  }
  return command_line;
}

}  // namespace platform

// The command line of a Windows program started with an argument vector.
// Windows hands a program one text; its C runtime and CommandLineToArgvW
// split it back into arguments by the same rules (white space separates,
// quotes group, backslashes escape only before a quote). The text built here
// splits back into exactly the arguments it was built from, whatever they
// hold, and no command shell reads it, so & | < > ^ % stay literal.
// Pure and thread-safe; UTF-8 in and out, since every rule is about ASCII.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

// Appends `argument` to `command_line` as it must be written to arrive as
// one argument: unchanged when it is not empty and holds no white space or
// quote; otherwise in quotes, with 2n+1 backslashes for n backslashes before
// a quote (the quote itself escaped) and 2n for n before the closing quote.
void append_command_line_argument(std::string_view argument, std::string& command_line);

// The command line of `program` with `arguments`: the program in quotes, as
// the first word is read (to the next quote, backslashes literal), then each
// argument after one space. `program` must hold no quote.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace platform

#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct QuotingCase {
  const char* argument;
  const char* written;
};

// Raw strings, so each backslash shown is one backslash of the text.
constexpr QuotingCase kQuotingCases[] = {
    {"plain", "plain"},
    {"", R"("")"},
    {"a b", R"("a b")"},
    {"a\tb", "\"a\tb\""},
    {"a\nb", "\"a\nb\""},
    {R"(a"b)", R"("a\"b")"},
    {R"(")", R"("\"")"},
    {R"("")", R"("\"\"")"},
    {R"(a\b)", R"(a\b)"},
    {R"(a\\b)", R"(a\\b)"},
    {R"(\)", R"(\)"},
    {R"(a\)", R"(a\)"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(a b\)", R"("a b\\")"},
    {R"(a b\\)", R"("a b\\\\")"},
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(a\ b)", R"("a\ b")"},
    {"&|<>^%", "&|<>^%"},
    {"%PATH% & echo x", R"("%PATH% & echo x")"},
    {"ma\xC3\xA7\xC3\xA3 \xF0\x9F\x98\x80", "\"ma\xC3\xA7\xC3\xA3 \xF0\x9F\x98\x80\""},
};

TEST(WindowsCommandLineTest, WritesEachArgumentByTheRuntimesRules) {
  for (const QuotingCase& c : kQuotingCases) {
    std::string written;
    append_command_line_argument(c.argument, written);
    EXPECT_EQ(written, c.written) << "argument [" << c.argument << "]";
  }
}

TEST(WindowsCommandLineTest, QuotesTheProgramAndSeparatesArgumentsWithOneSpace) {
  const std::vector<std::string> none;
  EXPECT_EQ(windows_command_line(R"(C:\Windows\System32\tsdiscon.exe)", none),
            R"("C:\Windows\System32\tsdiscon.exe")");
  const std::vector<std::string> arguments = {"/pid", "", "a b", R"(x\)"};
  EXPECT_EQ(windows_command_line(R"(C:\dir with space\t.exe)", arguments),
            R"("C:\dir with space\t.exe" /pid "" "a b" x\)");
}

}  // namespace
}  // namespace platform

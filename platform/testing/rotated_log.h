// What a log of numbered lines ("line N of a log that rotates"), rotated at
// `max_bytes`, must hold, whichever backend wrote it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace platform::testing {

// `older` are the older files' contents, oldest first (".3.log" to
// ".1.log"), `current` the lines of the log's own file: each older file was
// cut only when the next line would not fit, and together they hold every
// line up to number `lines` - 1, none lost or doubled.
inline void expect_rotated_lines(const std::vector<std::string>& older, const std::string& current,
                                 std::size_t max_bytes, int lines) {
  std::string kept;
  for (std::size_t i = 0; i < older.size(); ++i) {
    const std::size_t n = older.size() - i;
    EXPECT_LE(older[i].size(), max_bytes) << n;
    EXPECT_GT(older[i].size(), max_bytes - 31)
        << n << ": rotated only when the next line did not fit";
    kept += older[i];
  }
  kept += current;
  std::istringstream text(kept);
  int expected = -1;
  for (std::string line; std::getline(text, line);) {
    int number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "line %d of a log that rotates", &number), 1) << line;
    if (expected >= 0) {
      EXPECT_EQ(number, expected) << "lines lost or doubled at a rotation";
    }
    expected = number + 1;
  }
  EXPECT_EQ(expected, lines);
}

}  // namespace platform::testing

// The compact domain set: byte order, no repeats, and equality as sets.
#include "common/domain_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

std::vector<std::string> domains_of(const DomainSet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

TEST(DomainSet, HoldsEachDomainOnceInByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"already in order",
       {"a.example", "b.example", "c.example"},
       {"a.example", "b.example", "c.example"}},
      {"in order but for a repeat",
       {"a.example", "a.example", "b.example"},
       {"a.example", "b.example"}},
      {"repeats and disorder",
       {"b.example", "a.example", "b.example", "a.example.pt"},
       {"a.example", "a.example.pt", "b.example"}},
      {"an empty domain is one too", {"x.example", "", ""}, {"", "x.example"}},
      {"bytes past ASCII after it, as SQLite orders them",
       {"\xc3\xa9.example", "z.example"},
       {"z.example", "\xc3\xa9.example"}},
      {"a prefix before what extends it",
       {"example.com.br", "example.com"},
       {"example.com", "example.com.br"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DomainSetBuilder builder;
    for (const std::string& domain : c.added) builder.add(domain);
    const DomainSet set = builder.build();
    EXPECT_EQ(domains_of(set), c.held);
    EXPECT_EQ(set.size(), c.held.size());
    EXPECT_EQ(set.empty(), c.held.empty());
    EXPECT_TRUE(domains_of(builder.build()).empty()) << "the builder starts again empty";
  }
}

TEST(DomainSet, EqualWhenTheyHoldTheSameDomains) {
  EXPECT_EQ((DomainSet{"a.example", "b.example"}),
            (DomainSet{"b.example", "a.example", "a.example"}));
  EXPECT_NE((DomainSet{"a.example", "b.example"}), (DomainSet{"a.example"}));
  EXPECT_NE((DomainSet{"ab.example"}), (DomainSet{"a", "b.example"})) << "the same characters";
  EXPECT_EQ(DomainSet{}, DomainSet({}));
}

}  // namespace
}  // namespace common

#include "tools/cloud/cloud_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cloud {
namespace {

using nlohmann::json;

TEST(PercentCoding, DecodesEscapesAndLeavesBrokenOnesAlone) {
  struct Case {
    const char* in;
    bool plus_is_space;
    const char* out;
  };
  const Case cases[] = {
      {"plain", false, "plain"},   {"Joe%20Doe", false, "Joe Doe"}, {"pcs%2FY", false, "pcs/Y"},
      {"pcs%2fY", false, "pcs/Y"}, {"%C3%A9", false, "\xC3\xA9"},   {"a+b", false, "a+b"},
      {"a+b", true, "a b"},        {"%zz%", false, "%zz%"},         {"50%2", false, "50%2"},
      {"%252F", false, "%2F"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus_is_space), c.out) << c.in;
}

TEST(PercentCoding, EncodesAllButUnreservedAndRoundTrips) {
  EXPECT_EQ(percent_encode("Joe Doe/x?y#z"), "Joe%20Doe%2Fx%3Fy%23z");
  EXPECT_EQ(percent_encode("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  for (const char* text : {"", "a b+c", "100%", "\xE2\x80\x94 x"}) {
    EXPECT_EQ(percent_decode(percent_encode(text), false), text);
  }
}

TEST(Query, KeepsRepeatedValuesInOrder) {
  const std::string query =
      "updateMask.fieldPaths=last_seen&key=K&updateMask.fieldPaths=host%20name&flag";
  EXPECT_EQ(query_values(query, "updateMask.fieldPaths"),
            (std::vector<std::string>{"last_seen", "host name"}));
  EXPECT_EQ(query_values(query, "key"), std::vector<std::string>{"K"});
  EXPECT_EQ(query_values(query, "flag"), std::vector<std::string>{""});
  EXPECT_TRUE(query_values("", "key").empty());
  EXPECT_EQ(parse_query("grant_type=refresh_token&refresh_token=a%2Bb+c"),
            (std::vector<std::pair<std::string, std::string>>{{"grant_type", "refresh_token"},
                                                              {"refresh_token", "a+b c"}}));
}

TEST(FirestoreValues, EncodesEveryPlainKind) {
  struct Case {
    json plain;
    json typed;
  };
  const Case cases[] = {
      {nullptr, {{"nullValue", nullptr}}},
      {true, {{"booleanValue", true}}},
      {0, {{"integerValue", "0"}}},
      {-42, {{"integerValue", "-42"}}},
      {1.5, {{"doubleValue", 1.5}}},
      {"x", {{"stringValue", "x"}}},
      {json::array(), {{"arrayValue", {{"values", json::array()}}}}},
      {json::object(), {{"mapValue", {{"fields", json::object()}}}}},
      {json::array({1, "a"}),
       {{"arrayValue",
         {{"values", json::array({{{"integerValue", "1"}}, {{"stringValue", "a"}}})}}}}},
      {{{"k", false}}, {{"mapValue", {{"fields", {{"k", {{"booleanValue", false}}}}}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_firestore_value(c.plain), c.typed) << c.plain.dump();
    EXPECT_EQ(from_firestore_value(c.typed), c.plain) << c.typed.dump();
  }
  EXPECT_THROW(to_firestore_fields(json::array()), std::invalid_argument);
}

TEST(FirestoreValues, DecodesStoreOnlyKindsAsText) {
  EXPECT_EQ(from_firestore_value({{"integerValue", "120"}}), 120);
  EXPECT_EQ(from_firestore_value({{"timestampValue", "2026-03-02T08:00:00.123Z"}}),
            "2026-03-02T08:00:00.123Z");
  EXPECT_EQ(from_firestore_value({{"arrayValue", json::object()}}), json::array());
  EXPECT_EQ(from_firestore_value({{"mapValue", json::object()}}), json::object());
  EXPECT_EQ(from_firestore_document({{"name", "n"}}), json::object());
}

TEST(FieldPath, QuotesAllButPlainIdentifiers) {
  EXPECT_EQ(field_path("cloud_override"), "cloud_override");
  EXPECT_EQ(field_path("_a1"), "_a1");
  EXPECT_EQ(field_path("1a"), "`1a`");
  EXPECT_EQ(field_path("a.b"), "`a.b`");
  EXPECT_EQ(field_path("a`b\\c"), "`a\\`b\\\\c`");
}

TEST(DocumentPath, EncodesEachSegment) {
  EXPECT_EQ(encode_document_path("pcs/X/accounts/Joe Doe"), "pcs/X/accounts/Joe%20Doe");
  EXPECT_EQ(encode_document_path("pcs/a%b"), "pcs/a%25b");
  for (const char* bad : {"", "pcs//X", "/pcs/X", "pcs/X/"}) {
    EXPECT_THROW(encode_document_path(bad), std::invalid_argument) << bad;
  }
}

TEST(WithinPc, ConfinesATokenToItsOwnPc) {
  struct Case {
    const char* path;
    bool query;
    bool allowed;
  };
  const Case cases[] = {
      {"pcs/X", false, true},
      {"pcs/X/accounts/Joe Doe", false, true},
      {"pcs/X/accounts", false, true},
      {"pcs/X:runQuery", true, true},
      {"pcs/X/accounts/a:runQuery", true, true},
      {"pcs/Y", false, false},
      {"pcs/XY", false, false},
      {"pcs/X:runQuery", false, false},
      {"pcs/X", true, false},
      {"pcs", false, false},
      {"", false, false},
      {":runQuery", true, false},
      {"other/X", false, false},
      {"pcs/X/../Y", false, false},
      {"pcs/X/./a", false, false},
      {"pcs/X//a", false, false},
      {"pcs/X/", false, false},
      {"pcs/Y/accounts/X", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within_pc(c.path, "X", c.query), c.allowed) << c.path << " query=" << c.query;
  }
  EXPECT_FALSE(within_pc("pcs/", "", false));
}

}  // namespace
}  // namespace cloud

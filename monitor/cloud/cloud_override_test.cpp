// Applying an account document from the panel to the simulated PC's
// database, and its acknowledgement in an in-memory document store.
#include "monitor/cloud/cloud_override.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/agent_database.h"
#include "monitor/cloud/testing/account_db.h"
#include "monitor/cloud/testing/fake_store.h"

namespace cloud {
namespace {

using testing::field_text;
using Lines = std::vector<std::string>;

constexpr const char* kPcId = "PC1";
constexpr const char* kPath = "pcs/PC1/accounts/ana";
constexpr const char* kReceiving = "[CloudSync] A receber novas regras da Cloud para a conta: ana";
constexpr const char* kFailurePrefix = "[CloudSync] Erro ao aplicar regras da cloud para 'ana': ";

// A stored value with its kind: 5, 5.5, "5" or NULL.
std::string db_text(const common::Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return common::format_real(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  return "NULL";
}

class CloudOverrideTest : public testing::AccountDbTest {
 protected:
  CloudOverrideTest() : ana(add_user("ana")), rui(add_user("rui")) {}

  void apply(const FieldMap& document, bool first_sight = false) {
    _apply_cloud_override(ctx, store, kPcId, paths.db_path, ana, "ana", document, kPath,
                          first_sight);
  }

  // "column=value" for each column of the account's row.
  Lines user_columns(std::int64_t id, const Lines& columns) {
    const common::Row row = user_row(id);
    Lines values;
    for (const std::string& column : columns) values.push_back(column + "=" + db_text(row[column]));
    return values;
  }
  // The rows of a query, each as its values joined by spaces.
  Lines table(std::string_view query, std::initializer_list<common::Value> params) {
    Lines lines;
    for (const common::Row& row : rows(query, params)) {
      std::string line;
      for (const std::string& column : row.columns()) {
        line += (line.empty() ? "" : " ") + db_text(row[column]);
      }
      lines.push_back(line);
    }
    return lines;
  }
  Lines sites() {
    return table("SELECT domain FROM blocked_sites WHERE user_id = ? ORDER BY id", {ana});
  }
  Lines rules() {
    return table("SELECT app_name, limit_minutes FROM app_rules WHERE user_id = ? ORDER BY id",
                 {ana});
  }
  Lines windows(const std::string& table_name) {
    return table("SELECT day_of_week, start_time, end_time, is_enabled FROM " + table_name +
                     " WHERE user_id = ? ORDER BY day_of_week",
                 {ana});
  }
  void add_window(const std::string& table_name, int day, const std::string& start,
                  const std::string& end) {
    sql("INSERT INTO " + table_name +
            " (user_id, day_of_week, start_time, end_time, is_enabled) VALUES (?, ?, ?, ?, 1)",
        {ana, std::int64_t{day}, start, end});
  }
  // The data of each acknowledgement sent.
  Lines acknowledgements() {
    Lines sent;
    for (const auto& call : store.calls) {
      EXPECT_EQ(call.operation, "update");
      EXPECT_EQ(call.path, kPath);
      sent.push_back(field_text(FieldValue(call.data)));
    }
    return sent;
  }

  testing::FakeStore store;
  const std::int64_t ana;
  const std::int64_t rui;
};

const Lines kDocumentColumns = {"is_monitored",
                                "limit_0",
                                "limit_1",
                                "limit_2",
                                "limit_3",
                                "limit_4",
                                "limit_5",
                                "limit_6",
                                "block_type",
                                "manual_block_until",
                                "extra_time_minutes",
                                "schedule_bonus_limit",
                                "dns_filtering",
                                "daily_reminder",
                                "instant_message",
                                "break_lock_enabled",
                                "break_lock_days",
                                "power_command",
                                "school_hours_counts",
                                "school_hours_blocks",
                                "break_locked_until_ts"};

TEST_F(CloudOverrideTest, AnEmptyDocumentWritesTheDefaultsAndLeavesTheTablesAlone) {
  const std::string everything_set =
      "is_monitored = 0, limit_0 = 90, limit_6 = 200, block_type = 'indefinite', "
      "manual_block_until = '18:00', extra_time_minutes = 15, schedule_bonus_limit = 20, "
      "dns_filtering = 0, daily_reminder = 'Lê', instant_message = 'Olá', "
      "break_lock_enabled = 1, break_lock_days = '1,2', power_command = 'shutdown', "
      "school_hours_counts = 1, school_hours_blocks = 1, break_locked_until_ts = 99.5";
  set_user(ana, everything_set);
  set_user(rui, everything_set);
  sql("INSERT INTO blocked_sites (user_id, domain) VALUES (?, 'old.com')", {ana});
  sql("INSERT INTO app_rules (user_id, app_name, limit_minutes) VALUES (?, 'game.exe', 0)", {ana});
  add_window("user_schedules", 0, "09:00", "20:00");
  add_window("school_hours", 0, "08:30", "13:00");
  const Lines rui_before = user_columns(rui, kDocumentColumns);

  apply({});

  EXPECT_EQ(user_columns(ana, kDocumentColumns), (Lines{"is_monitored=1",
                                                        "limit_0=0",
                                                        "limit_1=0",
                                                        "limit_2=0",
                                                        "limit_3=0",
                                                        "limit_4=0",
                                                        "limit_5=0",
                                                        "limit_6=0",
                                                        "block_type=\"today\"",
                                                        "manual_block_until=\"\"",
                                                        "extra_time_minutes=0",
                                                        "schedule_bonus_limit=0",
                                                        "dns_filtering=1",
                                                        "daily_reminder=\"\"",
                                                        "instant_message=\"\"",
                                                        "break_lock_enabled=0",
                                                        "break_lock_days=\"\"",
                                                        "power_command=\"\"",
                                                        "school_hours_counts=0",
                                                        "school_hours_blocks=0",
                                                        "break_locked_until_ts=99.5"}));
  EXPECT_EQ(user_columns(rui, kDocumentColumns), rui_before);
  EXPECT_EQ(sites(), Lines{"\"old.com\""});
  EXPECT_EQ(rules(), Lines{"\"game.exe\" 0"});
  EXPECT_EQ(windows("user_schedules"), Lines{"0 \"09:00\" \"20:00\" 1"});
  EXPECT_EQ(windows("school_hours"), Lines{"0 \"08:30\" \"13:00\" 1"});
  EXPECT_EQ(log_lines(), Lines{kReceiving});
  EXPECT_EQ(acknowledgements(), Lines{"{cloud_override: false}"});
  EXPECT_EQ(store.last_pc_id, kPcId);
}

TEST_F(CloudOverrideTest, ValuesAreWrittenAsReceived) {
  apply({{"is_monitored", true},
         {"dns_filtering", false},
         {"limit_0", 90.5},
         {"limit_1", "muito"},
         {"limit_2", nullptr},
         {"limit_3", std::int64_t{45}},
         {"daily_reminder", nullptr},
         {"break_lock_enabled", std::int64_t{1}},
         {"break_lock_days", "0,6"},
         {"school_hours_counts", true},
         {"extra_time_minutes", 12.5}});
  EXPECT_EQ(user_columns(ana, {"is_monitored", "dns_filtering", "limit_0", "limit_1", "limit_2",
                               "limit_3", "daily_reminder", "break_lock_enabled", "break_lock_days",
                               "school_hours_counts", "extra_time_minutes"}),
            (Lines{"is_monitored=1", "dns_filtering=0", "limit_0=90.5", "limit_1=\"muito\"",
                   "limit_2=NULL", "limit_3=45", "daily_reminder=NULL", "break_lock_enabled=1",
                   "break_lock_days=\"0,6\"", "school_hours_counts=1", "extra_time_minutes=12.5"}));
}

// The first-sight rule on block_type, extra time and schedule bonus.
struct GrantCase {
  const char* name;
  bool first_sight;
  const char* block_type;  // nullptr: missing
  std::int64_t extra;      // extra time and schedule bonus; -1: missing
  const char* grant_date;  // nullptr: missing
  const char* written_type;
  std::int64_t written_extra;
};

void PrintTo(const GrantCase& c, std::ostream* out) { *out << c.name; }

constexpr GrantCase kGrantCases[] = {
    {"FirstSightWithoutTypeOrDate", true, nullptr, -1, nullptr, "none", 0},
    {"FirstSightGrantOfToday", true, "allow_time", 30, "2026-03-02", "allow_time", 30},
    {"FirstSightGrantOfYesterday", true, "allow_time", 30, "2026-03-01", "none", 0},
    {"FirstSightWithoutDate", true, "allow_early", 30, nullptr, "none", 0},
    {"FirstSightOldTodayBlock", true, "today", 0, "2026-03-01", "none", 0},
    {"FirstSightOldAllowAlways", true, "allow_always", 10, "2025-03-02", "none", 0},
    {"FirstSightOldAllowLate", true, "allow_late", 10, "2026-03-01", "none", 0},
    {"FirstSightIndefiniteStays", true, "indefinite", 15, "2026-03-01", "indefinite", 0},
    {"FirstSightNoneStays", true, "none", 15, nullptr, "none", 0},
    {"FirstSightOtherTypeStays", true, "weekend", 15, nullptr, "weekend", 0},
    {"FirstSightDateInAnotherForm", true, "allow_time", 30, "02/03/2026", "none", 0},
    {"OutsideFirstSightOldGrantStays", false, "allow_late", 30, "2020-01-01", "allow_late", 30},
    {"OutsideFirstSightWithoutType", false, nullptr, -1, nullptr, "today", 0},
};

class FirstSight : public CloudOverrideTest, public ::testing::WithParamInterface<GrantCase> {};

TEST_P(FirstSight, KeepsOnlyTodaysGrants) {
  const GrantCase& c = GetParam();
  FieldMap document;
  if (c.block_type) document.set("block_type", c.block_type);
  if (c.extra >= 0) {
    document.set("extra_time_minutes", c.extra);
    document.set("schedule_bonus_limit", c.extra);
  }
  if (c.grant_date) document.set("panel_grant_date", c.grant_date);
  apply(document, c.first_sight);
  EXPECT_EQ(user_columns(ana, {"block_type", "extra_time_minutes", "schedule_bonus_limit"}),
            (Lines{"block_type=\"" + std::string(c.written_type) + "\"",
                   "extra_time_minutes=" + std::to_string(c.written_extra),
                   "schedule_bonus_limit=" + std::to_string(c.written_extra)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstSight, ::testing::ValuesIn(kGrantCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudOverrideTest, FirstSightComparesWithTheLocalDate) {
  pc.clock().set_utc_offset_minutes(60);
  set_local_time(2026, 3, 2, 0, 30);  // still 1 March in UTC
  apply({{"block_type", "allow_time"},
         {"extra_time_minutes", std::int64_t{30}},
         {"panel_grant_date", "2026-03-02"}},
        true);
  EXPECT_EQ(user_columns(ana, {"block_type", "extra_time_minutes"}),
            (Lines{"block_type=\"allow_time\"", "extra_time_minutes=30"}));
}

TEST_F(CloudOverrideTest, AGrantDateThatIsNotTextIsNotToday) {
  apply({{"block_type", "allow_time"}, {"panel_grant_date", std::int64_t{20260302}}}, true);
  EXPECT_EQ(user_columns(ana, {"block_type"}), Lines{"block_type=\"none\""});
}

TEST_F(CloudOverrideTest, BlockedSitesAreReplacedOnlyWhenTheDocumentNamesThem) {
  struct Case {
    const char* name;
    FieldMap document;
    Lines sites;
  };
  const std::vector<Case> cases = {
      {"SitesThenSocialWithoutRepeats",
       {{"blocked_sites", FieldList{"a.com", "b.com"}},
        {"blocked_social_sites", FieldList{"b.com", "c.com"}}},
       {"\"a.com\"", "\"b.com\"", "\"c.com\""}},
      {"StoredAsReceived",
       {{"blocked_sites", FieldList{"A.com", "a.com", " a.com", "A.com"}}},
       {"\"A.com\"", "\"a.com\"", "\" a.com\""}},
      {"SocialAlone", {{"blocked_social_sites", FieldList{"tiktok.com"}}}, {"\"tiktok.com\""}},
      {"EmptyListRemovesAll", {{"blocked_sites", FieldList{}}}, {}},
      {"NeitherLeavesThem", {}, {"\"old.com\"", "\"other.com\""}},
      {"SameList",
       {{"blocked_sites", FieldList{"old.com", "other.com"}}},
       {"\"old.com\"", "\"other.com\""}},
      {"GrownAtTheEnd",
       {{"blocked_sites", FieldList{"old.com", "other.com", "new.com"}}},
       {"\"old.com\"", "\"other.com\"", "\"new.com\""}},
      {"FirstOneGone", {{"blocked_sites", FieldList{"other.com"}}}, {"\"other.com\""}},
      {"GrownAtTheFront",
       {{"blocked_sites", FieldList{"new.com", "old.com", "other.com"}}},
       {"\"new.com\"", "\"old.com\"", "\"other.com\""}},
      {"GrownInTheMiddle",
       {{"blocked_sites", FieldList{"old.com", "new.com", "other.com"}}},
       {"\"old.com\"", "\"new.com\"", "\"other.com\""}},
      {"Reordered",
       {{"blocked_sites", FieldList{"other.com", "old.com"}}},
       {"\"other.com\"", "\"old.com\""}},
      {"RepeatedStoredOne",
       {{"blocked_sites", FieldList{"old.com", "old.com"}},
        {"blocked_social_sites", FieldList{"old.com"}}},
       {"\"old.com\""}},
      // 1, 1.0 and true are one value; "1" is another, but the column holds
      // the number as the same text.
      {"NumbersByValue",
       {{"blocked_sites", FieldList{std::int64_t{1}, 1.0, true, "1", nullptr, "x.com", nullptr}}},
       {"\"1\"", "NULL", "\"x.com\""}},
      {"EveryTextAsReceived",
       {{"blocked_sites", FieldList{"é.pt", "a\"b\\c", "tab\there",
                                    "\x01\x1f\x7f"
                                    "ctl",
                                    "😀.com", "a/b?c"}}},
       {"\"é.pt\"", "\"a\"b\\c\"", "\"tab\there\"",
        "\"\x01\x1f\x7f"
        "ctl\"",
        "\"😀.com\"", "\"a/b?c\""}},
      {"TextsWithANulOrNotUtf8",
       {{"blocked_sites", FieldList{"old.com", std::string("nul\0byte", 8), "\xff\xfe.com"}}},
       {"\"old.com\"", "\"" + std::string("nul\0byte", 8) + "\"", "\"\xff\xfe.com\""}},
  };
  // With another account's rows beside them and without.
  for (const bool sibling : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sibling ? " beside a sibling" : " alone"));
      sql("DELETE FROM blocked_sites");
      sql("INSERT INTO blocked_sites (user_id, domain) VALUES (?, 'old.com'), (?, 'other.com')",
          {ana, ana});
      if (sibling) sql("INSERT INTO blocked_sites (user_id, domain) VALUES (?, 'rui.com')", {rui});
      apply(c.document);
      EXPECT_EQ(sites(), c.sites);
      EXPECT_EQ(table("SELECT domain FROM blocked_sites WHERE user_id = ?", {rui}),
                sibling ? Lines{"\"rui.com\""} : Lines{});
    }
  }
}

TEST_F(CloudOverrideTest, AReplacementLeavesTheRowsOfNoAccount) {
  sql("DELETE FROM blocked_sites");
  sql("INSERT INTO blocked_sites (user_id, domain) VALUES (?, 'old.com'), (NULL, 'orphan.com')",
      {ana});
  apply({{"blocked_sites", FieldList{"new.com"}}});
  EXPECT_EQ(sites(), Lines{"\"new.com\""});
  EXPECT_EQ(table("SELECT domain FROM blocked_sites WHERE user_id IS NULL", {}),
            Lines{"\"orphan.com\""});
}

TEST_F(CloudOverrideTest, ASchedulesEntryWritesItsDayAlone) {
  add_window("user_schedules", 0, "09:00", "20:00");
  add_window("user_schedules", 5, "10:00", "12:00");
  apply({{"schedules", FieldMap{{"5", FieldMap{{"is_enabled", true}}}}}});
  EXPECT_EQ(windows("user_schedules"),
            (Lines{"0 \"09:00\" \"20:00\" 1", "5 \"08:00\" \"22:00\" 1"}));
}

TEST_F(CloudOverrideTest, WindowEntriesTakeIsEnabledAsSetOrNot) {
  apply({{"schedules", FieldMap{{"0", FieldMap{{"is_enabled", true}}},
                                {"1", FieldMap{{"is_enabled", std::int64_t{2}}}},
                                {"2", FieldMap{{"is_enabled", "sim"}}},
                                {"3", FieldMap{{"is_enabled", false}}},
                                {"4", FieldMap{{"is_enabled", std::int64_t{0}}}},
                                {"5", FieldMap{{"is_enabled", ""}}},
                                {"6", FieldMap{{"is_enabled", nullptr}}}}},
         {"school_hours", FieldMap{{"2", FieldMap{{"start_time", "07:45"},
                                                  {"end_time", nullptr},
                                                  {"is_enabled", std::int64_t{1}}}},
                                   {"3", FieldMap{}}}}});
  EXPECT_EQ(windows("user_schedules"),
            (Lines{"0 \"08:00\" \"22:00\" 1", "1 \"08:00\" \"22:00\" 1", "2 \"08:00\" \"22:00\" 1",
                   "3 \"08:00\" \"22:00\" 0", "4 \"08:00\" \"22:00\" 0", "5 \"08:00\" \"22:00\" 0",
                   "6 \"08:00\" \"22:00\" 0"}));
  EXPECT_EQ(windows("school_hours"), (Lines{"2 \"07:45\" NULL 1", "3 \"08:00\" \"16:00\" 0"}));
}

TEST_F(CloudOverrideTest, AFailingWindowEntryIsReportedAndTheOthersAreWritten) {
  apply({{"schedules", FieldMap{{"x", FieldMap{{"is_enabled", true}}},
                                {"1", FieldMap{{"start_time", "07:00"}, {"is_enabled", true}}},
                                {"2", "08:00-20:00"}}},
         {"school_hours", FieldMap{{"", FieldMap{}}, {" 3", FieldMap{{"is_enabled", true}}}}},
         {"blocked_sites", FieldList{"a.com"}}});
  EXPECT_EQ(windows("user_schedules"), Lines{"1 \"07:00\" \"22:00\" 1"});
  EXPECT_EQ(windows("school_hours"), Lines{"3 \"08:00\" \"16:00\" 1"});
  EXPECT_EQ(sites(), Lines{"\"a.com\""});
  EXPECT_EQ(log_lines(),
            (Lines{kReceiving, "[CloudSync] Erro ao sincronizar horário dia x: dia inválido: 'x'",
                   "[CloudSync] Erro ao sincronizar horário dia 2: o valor do dia não é um mapa",
                   "[CloudSync] Erro ao sincronizar horário escolar dia : dia inválido: ''"}));
  EXPECT_EQ(acknowledgements(), Lines{"{cloud_override: false}"});
}

TEST_F(CloudOverrideTest, AWindowEntryThatEndsTheTransactionFailsTheWholeApplication) {
  // SQLite can give up the whole transaction on a statement's failure;
  // committing what follows would keep only part of the application.
  sql("CREATE TRIGGER give_up BEFORE INSERT ON user_schedules WHEN NEW.day_of_week = 3 "
      "BEGIN SELECT RAISE(ROLLBACK, 'transação desfeita'); END");
  set_user(ana, "block_type = 'indefinite'");
  apply({{"block_type", "none"},
         {"schedules", FieldMap{{"3", FieldMap{}}}},
         {"blocked_sites", FieldList{"a.com"}}});
  EXPECT_EQ(user_columns(ana, {"block_type"}), Lines{"block_type=\"indefinite\""});
  EXPECT_EQ(sites(), Lines{});
  EXPECT_EQ(log_lines(), (Lines{kReceiving, std::string(kFailurePrefix) + "transação desfeita"}));
  EXPECT_TRUE(store.calls.empty());
}

TEST_F(CloudOverrideTest, AppRulesAreReplacedWithoutMerging) {
  struct Case {
    const char* name;
    FieldMap document;
    Lines rules;
  };
  const std::vector<Case> cases = {
      {"OneTimeLimitAlone",
       {{"app_time_limits", FieldMap{{"game.exe", std::int64_t{60}}}}},
       {"\"game.exe\" 60"}},
      {"RepeatsAndBothKinds",
       {{"blocked_apps", FieldList{"a.exe", "a.exe"}},
        {"app_time_limits", FieldMap{{"a.exe", std::int64_t{30}}, {"b.exe", 12.5}}}},
       {"\"a.exe\" 0", "\"a.exe\" 0", "\"a.exe\" 30", "\"b.exe\" 12.5"}},
      {"EmptyListRemovesAll", {{"blocked_apps", FieldList{}}}, {}},
      {"NeitherLeavesThem", {}, {"\"old.exe\" 0", "\"web.exe\" 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM app_rules");
    sql("INSERT INTO app_rules (user_id, app_name, limit_minutes) VALUES (?, 'old.exe', 0), "
        "(?, 'web.exe', 20), (?, 'rui.exe', 0)",
        {ana, ana, rui});
    apply(c.document);
    EXPECT_EQ(rules(), c.rules);
    EXPECT_EQ(table("SELECT app_name FROM app_rules WHERE user_id = ?", {rui}),
              Lines{"\"rui.exe\""});
  }
}

TEST_F(CloudOverrideTest, TheRestBreakEndIsWrittenOnlyWhenPresent) {
  const std::vector<std::pair<FieldMap, std::string>> cases = {
      {{{"break_locked_until_ts", std::int64_t{0}}}, "0.0"},  // the column is REAL
      {{{"break_locked_until_ts", 1772450000.5}}, "1772450000.5"},
      {{{"break_locked_until_ts", nullptr}}, "NULL"},
      {{}, "99.5"},
  };
  for (const auto& [document, written] : cases) {
    SCOPED_TRACE(written);
    set_user(ana, "break_locked_until_ts = 99.5");
    apply(document);
    EXPECT_EQ(user_columns(ana, {"break_locked_until_ts"}),
              Lines{"break_locked_until_ts=" + written});
  }
}

// A real that a numeric column cannot hold sensibly is refused with a line
// naming its field; the column keeps what it held and the rest of the change
// is applied and acknowledged.
struct NumberCase {
  const char* name;
  const char* field;
  FieldValue sent;
  const char* refused_as;  // the number in the refusal line; nullptr: written
  const char* stored;      // the column afterwards
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const NumberCase kNumberCases[] = {
    {"InfiniteLimit", "limit_3", kInfinity, "Infinity", "77"},
    {"NegativeInfiniteBonus", "schedule_bonus_limit", -kInfinity, "-Infinity", "20"},
    {"NaNExtraTime", "extra_time_minutes", std::numeric_limits<double>::quiet_NaN(), "NaN", "15"},
    {"HugeFlag", "is_monitored", 1e19, "1e+19", "0"},
    {"HugeNegativeFlag", "dns_filtering", -1e300, "-1e+300", "0"},
    {"TwoToThe63", "limit_0", 9223372036854775808.0, "9.22337203685478e+18", "90"},
    {"LastRealBelowTwoToThe63", "limit_0", 9223372036854774784.0, nullptr, "9223372036854774784"},
    {"MinusTwoToThe63", "limit_0", -9223372036854775808.0, nullptr, "-9.22337203685478e+18"},
    {"HugeRestBreakEnd", "break_locked_until_ts", 1e300, "1e+300", "99.5"},
    {"InfiniteRestBreakEnd", "break_locked_until_ts", kInfinity, "Infinity", "99.5"},
    {"HugeTextStaysAsReceived", "daily_reminder", 1e300, nullptr, "\"1.0e+300\""},
};

class RefusedNumbers : public CloudOverrideTest,
                       public ::testing::WithParamInterface<NumberCase> {};

TEST_P(RefusedNumbers, KeepTheColumnAndApplyTheRest) {
  const NumberCase& c = GetParam();
  set_user(ana,
           "limit_0 = 90, limit_3 = 77, extra_time_minutes = 15, schedule_bonus_limit = 20, "
           "is_monitored = 0, dns_filtering = 0, break_locked_until_ts = 99.5, "
           "block_type = 'indefinite'");
  apply({{"block_type", "none"}, {c.field, c.sent}, {"blocked_sites", FieldList{"a.com"}}});
  EXPECT_EQ(user_columns(ana, {c.field, "block_type"}),
            (Lines{std::string(c.field) + "=" + c.stored, "block_type=\"none\""}));
  EXPECT_EQ(sites(), Lines{"\"a.com\""});
  Lines expected_lines = {kReceiving};
  if (c.refused_as != nullptr) {
    expected_lines.push_back("[CloudSync] Campo " + std::string(c.field) +
                             " recusado para 'ana': o número " + c.refused_as +
                             " não cabe numa coluna numérica (fica o valor anterior)");
  }
  EXPECT_EQ(log_lines(), expected_lines);
  EXPECT_EQ(acknowledgements(), Lines{"{cloud_override: false}"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedNumbers, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudOverrideTest, ARefusedTimeLimitKeepsTheApplicationRulesAsTheyWere) {
  sql("INSERT INTO app_rules (user_id, app_name, limit_minutes) VALUES (?, 'game.exe', 20)", {ana});
  apply({{"blocked_apps", FieldList{"chat.exe"}},
         {"app_time_limits", FieldMap{{"game.exe", kInfinity}, {"web.exe", std::int64_t{30}}}},
         {"limit_0", std::int64_t{45}}});
  EXPECT_EQ(rules(), Lines{"\"game.exe\" 20"}) << "dropping one rule would free its application";
  EXPECT_EQ(user_columns(ana, {"limit_0"}), Lines{"limit_0=45"});
  EXPECT_EQ(log_lines(),
            (Lines{kReceiving,
                   "[CloudSync] Campo app_time_limits['game.exe'] recusado para 'ana': o número "
                   "Infinity não cabe numa coluna numérica (fica o valor anterior)"}));
  EXPECT_EQ(acknowledgements(), Lines{"{cloud_override: false}"});
}

TEST_F(CloudOverrideTest, TheAcknowledgementEmptiesWhatWasTakenOver) {
  struct Case {
    FieldMap document;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {{{"instant_message", "Olá"}, {"power_command", "restart"}},
       "{cloud_override: false, power_command: \"\", instant_message: \"\"}"},
      {{{"instant_message", ""}, {"power_command", ""}}, "{cloud_override: false}"},
      {{{"instant_message", "   "}}, "{cloud_override: false, instant_message: \"\"}"},
      {{{"power_command", "shutdown"}, {"instant_message", nullptr}},
       "{cloud_override: false, power_command: \"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    store.calls.clear();
    apply(c.document);
    EXPECT_EQ(acknowledgements(), Lines{c.sent});
  }
}

TEST_F(CloudOverrideTest, AFailedAcknowledgementKeepsTheRulesAndIsRetriedAtTheNextPoll) {
  const FieldMap document = {{"cloud_override", true},
                             {"power_command", "restart"},
                             {"blocked_sites", FieldList{"a.com"}}};
  store.documents[kPath] = document;
  store.fail_next("update", 1, "sem rede");
  apply(document);
  EXPECT_EQ(sites(), Lines{"\"a.com\""});
  EXPECT_EQ(user_columns(ana, {"power_command"}), Lines{"power_command=\"restart\""});
  EXPECT_EQ(log_lines(), (Lines{kReceiving, std::string(kFailurePrefix) + "sem rede"}));
  EXPECT_EQ(field_text(store.documents[kPath], "cloud_override"), "true");

  const auto polled = store.query_accounts_with_override(kPcId);
  ASSERT_EQ(polled.count("ana"), 1u);
  apply(polled.at("ana"));
  EXPECT_EQ(field_text(store.documents[kPath], "cloud_override"), "false");
  EXPECT_EQ(field_text(store.documents[kPath], "power_command"), "\"\"");
}

TEST_F(CloudOverrideTest, AFailureBeforeTheCommitChangesNothingAndAcknowledgesNothing) {
  struct Case {
    const char* name;
    FieldMap document;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"NullSiteList",
       {{"block_type", "none"}, {"blocked_sites", nullptr}},
       "o campo blocked_sites não é uma lista"},
      {"TimeLimitsNotAMap",
       {{"block_type", "none"},
        {"blocked_sites", FieldList{"a.com"}},
        {"app_time_limits", FieldList{}}},
       "o campo app_time_limits não é um mapa"},
      {"SchedulesNotAMap",
       {{"block_type", "none"}, {"schedules", "08:00"}},
       "o campo schedules não é um mapa"},
      {"ALimitThatIsAMap",
       {{"limit_0", FieldMap{}}},
       "o campo limit_0 não tem um valor que se possa guardar"},
      {"ASiteThatIsAList",
       {{"block_type", "none"}, {"blocked_sites", FieldList{"a.com", FieldList{}}}},
       "o campo blocked_sites não tem um valor que se possa guardar"},
  };
  set_user(ana, "block_type = 'indefinite'");
  sql("INSERT INTO blocked_sites (user_id, domain) VALUES (?, 'old.com')", {ana});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t lines_before = log_lines().size();
    apply(c.document);
    EXPECT_EQ(user_columns(ana, {"block_type"}), Lines{"block_type=\"indefinite\""});
    EXPECT_EQ(sites(), Lines{"\"old.com\""});
    EXPECT_EQ(log_lines().back(), std::string(kFailurePrefix) + c.error);
    EXPECT_GT(log_lines().size(), lines_before);
  }
  EXPECT_TRUE(store.calls.empty());
}

TEST_F(CloudOverrideTest, ADatabaseLockedBeyondTheBusyTimeoutFailsTheApplication) {
  set_user(ana, "block_type = 'indefinite'");
  auto holder = db();
  holder.execute("UPDATE users SET full_name = 'x' WHERE id = ?", {rui});  // holds the write lock
  const double before = pc.clock().now();
  apply({{"block_type", "none"}});
  EXPECT_GE(pc.clock().now() - before, 0.99);
  EXPECT_EQ(log_lines(), (Lines{kReceiving, std::string(kFailurePrefix) + "database is locked"}));
  EXPECT_TRUE(store.calls.empty());
  holder.rollback();
  EXPECT_EQ(user_columns(ana, {"block_type"}), Lines{"block_type=\"indefinite\""});
}

TEST_F(CloudOverrideTest, TheConnectionWaitsOneSecondForALock) {
  auto connection = common::open_agent_database(ctx.platform.files, paths.db_path);
  EXPECT_EQ(connection.query_row("PRAGMA busy_timeout")->integer("timeout"), 1000);
  EXPECT_EQ(
      connection.query_row("SELECT username FROM users WHERE id = ?", {ana})->text("username"),
      "ana");
}

}  // namespace
}  // namespace cloud

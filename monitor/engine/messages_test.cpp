#include "monitor/engine/messages.h"

#include <gtest/gtest.h>

#include "common/data_paths.h"
#include "common/db_tables.h"
#include "platform/sim/sim_pc.h"

namespace engine {
namespace {

TEST(Messages, LookupFillsValuesAndFallsBack) {
  struct Case {
    const char* key;
    const char* lang;
    MessageValues values;
    std::string expected;
  };
  const Case cases[] = {
      {"msg_app_5min",
       "en",
       {{"app", "Minecraft.exe"}},
       "Your time for Minecraft.exe ends in 5 minutes. Save your progress!"},
      {"msg_app_5min",
       "pt",
       {{"app", "Minecraft.exe"}},
       "O teu tempo em Minecraft.exe acaba em 5 minutos. Guarda o teu progresso!"},
      {"msg_15min", "fr", {}, "O teu tempo acaba em 15 minutos!"},
      {"msg_15min", "", {}, "O teu tempo acaba em 15 minutos!"},
      {"msg_15min", "EN", {}, "O teu tempo acaba em 15 minutos!"},
      {"msg_parental", "en", {}, "Quillmoor"},
      {"msg_parental", "pt", {}, "Quillmoor"},
      {"msg_break_title", "en", {}, "\u23F0 Rest Warning"},
      {"msg_break_warn",
       "pt",
       {{"horas", "2"}},
       "Estás ao computador continuamente há 2 hora(s)! Faz uma pausa e descansa os olhos."},
      {"msg_manual_block_1min",
       "en",
       {},
       "Your parents have blocked the computer.\n\nThe PC will be locked in 1 minute. Save what "
       "you are doing!"},
      {"msg_unknown", "en", {{"app", "x"}}, "msg_unknown"},
      {"msg_app_1min", "en", {{"other", "x"}}, "1 Minute remaining for {app}!"},
      {"msg_app_1min", "en", {{"app", "{app}"}, {"app", "again"}}, "1 Minute remaining for again!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.lang);
    EXPECT_EQ(t(c.key, c.lang, c.values), c.expected);
  }
  EXPECT_EQ(t("msg_1min"), "Aviso Final: O computador vai bloquear em 1 minuto!");
}

TEST(Messages, SystemLanguageIsPortugueseForAnyPortugueseCountry) {
  struct Case {
    std::optional<std::uint16_t> language;
    const char* expected;
  };
  for (const Case c : {Case{0x0416, "pt"}, Case{0x0816, "pt"}, Case{0x0409, "en"},
                       Case{0x040C, "en"}, Case{std::nullopt, "en"}}) {
    platform::sim::SimPc pc;
    pc.set_system_ui_language(c.language);
    pc.set_user_ui_language(0x0416);  // the engine never asks for a user's
    EXPECT_EQ(os_default_lang(pc.platform().locale), c.expected);
  }
}

TEST(Messages, StoredLanguageWinsWhateverItIs) {
  struct Case {
    const char* stored;  // nullptr: no row
    std::uint16_t system;
    std::string expected;
  };
  for (const Case& c : {Case{nullptr, 0x0409, "en"}, Case{nullptr, 0x0816, "pt"},
                        Case{"pt", 0x0409, "pt"}, Case{"klingon", 0x0409, "klingon"}}) {
    platform::sim::SimPc pc;
    pc.set_system_ui_language(c.system);
    auto db = common::Connection::open(common::DataPaths(pc.files()).db_path,
                                       pc.files().sqlite_vfs_name());
    db.execute(common::db_tables::kCreateGlobalSettings);
    if (c.stored) {
      db.execute("INSERT INTO global_settings (key, value) VALUES ('language', ?)", {c.stored});
    }
    EXPECT_EQ(settle_current_lang(db, pc.platform().locale), c.expected);
  }
}

}  // namespace
}  // namespace engine

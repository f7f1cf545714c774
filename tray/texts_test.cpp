#include "tray/texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/sim_pc.h"

namespace tray {
namespace {

TEST(TrayLanguage, UserDisplayLanguageChoosesTheTexts) {
  const struct {
    std::optional<std::uint16_t> langid;
    const char* lang;
  } cases[] = {
      {1046, "pt-br"},       // Portuguese (Brazil)
      {2070, "pt"},          // Portuguese (Portugal)
      {0x0016, "pt"},        // Portuguese, no country
      {0x0C16, "pt"},        // another Portuguese sublanguage
      {1034, "en"},          // Spanish
      {1033, "en"},          // English (United States)
      {0x0017, "en"},        // the primary language next to Portuguese
      {std::nullopt, "en"},  // the call fails
  };
  platform::sim::SimPc pc;
  for (const auto& c : cases) {
    pc.set_user_ui_language(c.langid);
    pc.set_system_ui_language(uint16_t{1046});
    EXPECT_EQ(ui_lang(pc.locale()), c.lang) << (c.langid ? *c.langid : -1);
  }
}

TEST(TrayTexts, EveryLanguageHoldsTheSameKeysAndBrazilReplacesFour) {
  const TextTable& strings = STRINGS();
  ASSERT_EQ(strings.size(), 3u);
  const auto& pt = strings.at("pt");
  const auto& en = strings.at("en");
  const auto& pt_br = strings.at("pt-br");
  EXPECT_EQ(pt.size(), 13u);
  for (const auto& [key, text] : pt) {
    EXPECT_TRUE(en.contains(key)) << key;
    EXPECT_TRUE(pt_br.contains(key)) << key;
  }
  EXPECT_EQ(en.size(), pt.size());
  EXPECT_EQ(pt_br.size(), pt.size());
  for (const auto& [key, text] : pt) {
    const bool replaced = key == "title" || key == "intro" || key == "android" || key == "iphone";
    EXPECT_EQ(pt_br.at(key) != text, replaced) << key;
  }
}

TEST(TrayTexts, TextsAsWritten) {
  const struct {
    const char* lang;
    const char* key;
    const char* text;
  } cases[] = {
      {"pt", "title", "Quillmoor no telemóvel"},
      {"en", "title", "Quillmoor on your phone"},
      {"pt-br", "title", "Quillmoor no celular"},
      {"pt", "intro",
       "Digitalize o código com a câmara do telemóvel para abrir o painel e guarde-o como uma "
       "aplicação."},
      {"en", "intro",
       "Scan the code with your phone's camera to open the panel and save it as an app."},
      {"pt-br", "intro",
       "Escaneie o código com a câmera do celular para abrir o painel e salve-o como um "
       "aplicativo."},
      {"pt", "android",
       "1. Digitalize o código e abra o painel.\n2. Toque no menu de três pontos (canto superior "
       "direito).\n3. Escolha \"Instalar aplicação\" (ou \"Adicionar ao ecrã principal\")."},
      {"en", "android",
       "1. Scan the code and open the panel.\n2. Tap the three-dot menu (top right).\n3. Choose "
       "\"Install app\" (or \"Add to Home screen\")."},
      {"pt-br", "android",
       "1. Escaneie o código e abra o painel.\n2. Toque no menu de três pontos (canto superior "
       "direito).\n3. Escolha \"Instalar aplicativo\" (ou \"Adicionar à tela inicial\")."},
      {"pt", "iphone",
       "1. Digitalize o código e abra o painel no Safari.\n2. Toque em Partilhar (o quadrado com "
       "uma seta).\n3. Escolha \"Adicionar ao ecrã principal\"."},
      {"en", "iphone",
       "1. Scan the code and open the panel in Safari.\n2. Tap Share (the square with an "
       "arrow).\n3. Choose \"Add to Home Screen\"."},
      {"pt-br", "iphone",
       "1. Escaneie o código e abra o painel no Safari.\n2. Toque em Compartilhar (o quadrado com "
       "uma seta).\n3. Escolha \"Adicionar à Tela de Início\"."},
      {"pt", "android_h", "Android (Chrome)"},
      {"en", "iphone_h", "iPhone (Safari)"},
      {"pt", "code", "Código deste PC: {code}"},
      {"en", "code", "This PC's code: {code}"},
      {"pt", "close", "Fechar"},
      {"en", "close", "Close"},
      {"pt", "open_panel", "Abrir painel"},
      {"en", "open_panel", "Open panel"},
      {"pt", "show_code", "Mostrar código"},
      {"en", "show_code", "Show code"},
      {"pt", "show_qr", "Mostrar QR"},
      {"en", "show_qr", "Show QR"},
      {"pt", "quit", "Sair"},
      {"en", "quit", "Quit"},
      {"pt", "tooltip", "Quillmoor — duplo clique para ver o QR"},
      {"en", "tooltip", "Quillmoor — double-click to see the QR"},
      // The keys that "pt-br" does not replace read as in "pt".
      {"pt-br", "code", "Código deste PC: {code}"},
      {"pt-br", "quit", "Sair"},
      {"pt-br", "show_code", "Mostrar código"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STRINGS().at(c.lang).at(c.key), c.text) << c.lang << " " << c.key;
  }
}

TEST(TrayTexts, LookUpFallsBackAndFillsPlaceholders) {
  const struct {
    const char* lang;
    const char* key;
    TextValues values;
    const char* text;
  } cases[] = {
      {"en", "code", {{"code", "?"}}, "This PC's code: ?"},
      {"pt", "code", {{"code", "ABC-123"}}, "Código deste PC: ABC-123"},
      {"pt", "code", {}, "Código deste PC: {code}"},                // no values: braces stay
      {"pt", "code", {{"other", "x"}}, "Código deste PC: {code}"},  // an unnamed one stays
      {"en", "code", {{"code", "{code}{x}"}, {"x", "no"}}, "This PC's code: {code}{x}"},
      {"de", "quit", {}, "Quit"},  // a language without a map
      {"pt-br", "show_qr", {}, "Mostrar QR"},
      {"pt", "no_such_key", {}, "no_such_key"},
      {"pt", "no_{such}_key", {{"such", "x"}}, "no_x_key"},  // the key is the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr_in(c.lang, c.key, c.values), c.text) << c.lang << " " << c.key;
  }
}

TEST(TrayTexts, TrAsksTheLanguageAtEachLookUp) {
  platform::sim::SimPc pc;
  pc.set_user_ui_language(uint16_t{1046});
  EXPECT_EQ(tr(pc.locale(), "title"), "Quillmoor no celular");
  pc.set_user_ui_language(uint16_t{2070});
  EXPECT_EQ(tr(pc.locale(), "title"), "Quillmoor no telemóvel");
  pc.fail_next(platform::sim::SimOp::kUserDefaultUiLanguage);
  EXPECT_EQ(tr(pc.locale(), "code", {{"code", "?"}}), "This PC's code: ?");
}

}  // namespace
}  // namespace tray

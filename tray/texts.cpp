#include "tray/texts.h"

namespace tray {

namespace {

TextTable make_strings() {
  TextTable table;
  auto& pt = table["pt"];
  pt = {
      {"title", "Quillmoor no telemóvel"},
      {"intro",
       "Digitalize o código com a câmara do telemóvel para abrir o painel e guarde-o como uma "
       "aplicação."},
      {"android_h", "Android (Chrome)"},
      {"android",
       "1. Digitalize o código e abra o painel.\n"
       "2. Toque no menu de três pontos (canto superior direito).\n"
       "3. Escolha \"Instalar aplicação\" (ou \"Adicionar ao ecrã principal\")."},
      {"iphone_h", "iPhone (Safari)"},
      {"iphone",
       "1. Digitalize o código e abra o painel no Safari.\n"
       "2. Toque em Partilhar (o quadrado com uma seta).\n"
       "3. Escolha \"Adicionar ao ecrã principal\"."},
      {"code", "Código deste PC: {code}"},
      {"close", "Fechar"},
      {"open_panel", "Abrir painel"},
      {"show_code", "Mostrar código"},
      {"show_qr", "Mostrar QR"},
      {"quit", "Sair"},
      {"tooltip", "Quillmoor — duplo clique para ver o QR"},
  };
  table["en"] = {
      {"title", "Quillmoor on your phone"},
      {"intro", "Scan the code with your phone's camera to open the panel and save it as an app."},
      {"android_h", "Android (Chrome)"},
      {"android",
       "1. Scan the code and open the panel.\n"
       "2. Tap the three-dot menu (top right).\n"
       "3. Choose \"Install app\" (or \"Add to Home screen\")."},
      {"iphone_h", "iPhone (Safari)"},
      {"iphone",
       "1. Scan the code and open the panel in Safari.\n"
       "2. Tap Share (the square with an arrow).\n"
       "3. Choose \"Add to Home Screen\"."},
      {"code", "This PC's code: {code}"},
      {"close", "Close"},
      {"open_panel", "Open panel"},
      {"show_code", "Show code"},
      {"show_qr", "Show QR"},
      {"quit", "Quit"},
      {"tooltip", "Quillmoor — double-click to see the QR"},
  };
  auto& pt_br = table["pt-br"];
  pt_br = pt;
  pt_br["title"] = "Quillmoor no celular";
  pt_br["intro"] =
      "Escaneie o código com a câmera do celular para abrir o painel e salve-o como um aplicativo.";
  pt_br["android"] =
      "1. Escaneie o código e abra o painel.\n"
      "2. Toque no menu de três pontos (canto superior direito).\n"
      "3. Escolha \"Instalar aplicativo\" (ou \"Adicionar à tela inicial\").";
  pt_br["iphone"] =
      "1. Escaneie o código e abra o painel no Safari.\n"
      "2. Toque em Compartilhar (o quadrado com uma seta).\n"
      "3. Escolha \"Adicionar à Tela de Início\".";
  return table;
}

std::string fill(std::string_view text, const TextValues& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const std::size_t end = text.find('}', i + 1);
      if (end != std::string_view::npos) {
        const std::string_view name = text.substr(i + 1, end - i - 1);
        const TextValues::value_type* found = nullptr;
        for (const auto& value : values) {
          if (value.first == name) {
            found = &value;
            break;
          }
        }
        if (found != nullptr) {
          out += found->second;
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace

const TextTable& STRINGS() {
  static const TextTable table = make_strings();
  return table;
}

std::string ui_lang(platform::Locale& locale) {
  const auto langid = locale.user_default_ui_language();
  if (!langid) return "en";
  constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
  constexpr std::uint16_t kPortuguese = 22;
  constexpr std::uint16_t kPortugueseBrazil = 1046;
  if ((*langid & kPrimaryLanguageMask) != kPortuguese) return "en";
  return *langid == kPortugueseBrazil ? "pt-br" : "pt";
}

std::string tr_in(std::string_view lang, std::string_view key, const TextValues& values) {
  const TextTable& table = STRINGS();
  const auto& english = table.find("en")->second;
  auto texts = table.find(lang);
  const auto& chosen = texts == table.end() ? english : texts->second;
  std::string_view text = key;
  if (auto it = chosen.find(key); it != chosen.end()) {
    text = it->second;
  } else if (auto en = english.find(key); en != english.end()) {
    text = en->second;
  }
  return values.empty() ? std::string(text) : fill(text, values);
}

std::string tr(platform::Locale& locale, std::string_view key, const TextValues& values) {
  return tr_in(ui_lang(locale), key, values);
}

}  // namespace tray

#include "monitor/engine/messages.h"

#include <array>

namespace engine {
namespace {

struct Message {
  std::string_view key;
  std::string_view pt;
  std::string_view en;
};

// LANG_PORTUGUESE, the primary-language part of a LANGID.
constexpr std::uint16_t kLangPortuguese = 22;

constexpr std::array kTranslations = {
    Message{"msg_app_ended", "O tempo de uso de {app} acabou por hoje!",
            "Your usage time for {app} has ended for today!"},
    Message{"msg_app_5min", "O teu tempo em {app} acaba em 5 minutos. Guarda o teu progresso!",
            "Your time for {app} ends in 5 minutes. Save your progress!"},
    Message{"msg_app_1min", "1 Minuto restante para {app}!", "1 Minute remaining for {app}!"},
    Message{"msg_parental", "Quillmoor", "Quillmoor"},
    Message{"msg_daily_reminder", "Lembrete Diário", "Daily Reminder"},
    Message{"msg_break_title", "\u23F0 Aviso de Descanso", "\u23F0 Rest Warning"},
    Message{"msg_break_lock",
            "Estás ao computador continuamente há {horas} hora(s)!\n\n"
            "O PC vai bloquear automaticamente em 1 minuto e ficará bloqueado durante 10 "
            "minutos. Faz uma pausa!",
            "You have been on the computer continuously for {horas} hour(s)!\n\n"
            "The PC will lock automatically in 1 minute and will stay locked for 10 minutes. "
            "Take a break!"},
    Message{"msg_break_warn",
            "Estás ao computador continuamente há {horas} hora(s)! Faz uma pausa e descansa os "
            "olhos.",
            "You have been on the computer continuously for {horas} hour(s)! Take a break and "
            "rest your eyes."},
    Message{"msg_15min", "O teu tempo acaba em 15 minutos!",
            "Your computer time ends in 15 minutes!"},
    Message{"msg_5min", "O teu tempo acaba em 5 minutos! Guarda o que estás a fazer.",
            "Your time ends in 5 minutes! Save what you are doing."},
    Message{"msg_1min", "Aviso Final: O computador vai bloquear em 1 minuto!",
            "Final Warning: The computer will lock in 1 minute!"},
    Message{"msg_manual_block_1min",
            "Os teus pais bloquearam o computador.\n\n"
            "O PC vai ser bloqueado em 1 minuto. Guarda o que estás a fazer!",
            "Your parents have blocked the computer.\n\n"
            "The PC will be locked in 1 minute. Save what you are doing!"},
    Message{"msg_parents", "Mensagem dos Pais", "Message from Parents"},
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string t(std::string_view key, std::string_view lang, const MessageValues& values) {
  std::string text(key);
  for (const Message& message : kTranslations) {
    if (message.key == key) {
      text = lang == "en" ? message.en : message.pt;
      break;
    }
  }
  for (const auto& [name, value] : values) {
    std::string placeholder;
    placeholder.reserve(name.size() + 2);
    placeholder += '{';
    placeholder += name;
    placeholder += '}';
    replace_all(text, placeholder, value);
  }
  return text;
}

std::string os_default_lang(platform::Locale& locale) {
  const auto language = locale.system_default_ui_language();
  return language && (*language & 1023) == kLangPortuguese ? "pt" : "en";
}

std::string settle_current_lang(common::Connection& db, platform::Locale& locale) {
  const auto row = db.query_row("SELECT value FROM global_settings WHERE key = 'language'");
  return row ? row->text("value") : os_default_lang(locale);
}

}  // namespace engine

#include "monitor/store/monitored_accounts_file.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "common/stored_number.h"

namespace store {

std::string monitored_accounts_text(common::Connection& db) {
  std::vector<std::string> names;
  for (const common::Row& row : db.query("SELECT username, is_monitored FROM users")) {
    std::string name = row.text("username");
    if (!common::is_true(row, "is_monitored") || name.empty() ||
        name.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

void MonitoredAccountsFile::update(common::LazyConnection& db) {
  if (!ctx_.paths.folder_in_use()) return;  // never written into a folder not the agent's
  std::string failure;
  try {
    common::Connection& connection = db.get();
    std::optional<std::pair<std::string, std::uint32_t>> source;
    if (const auto counter = connection.file_change_counter()) source.emplace(db.path(), *counter);
    if (!failing_ && source && source == written_from_) return;
    std::string text = monitored_accounts_text(connection);
    if (text != written_) {
      const platform::Status replaced = ctx_.platform.folder_security.write_users_readable_file(
          ctx_.paths.monitored_accounts_path, text);
      if (!replaced.is_ok()) throw std::runtime_error(replaced.message());
      written_ = std::move(text);
    }
    written_from_ = std::move(source);
    failing_ = false;
    return;
  } catch (...) {
    failure = common::failure_text(std::current_exception());
  }
  written_from_.reset();
  if (failing_) return;
  failing_ = true;
  ctx_.log.line("Aviso: a lista de contas monitorizadas não foi atualizada (" + failure +
                "); nova tentativa em cada ciclo.");
}

}  // namespace store

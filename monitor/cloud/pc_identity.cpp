#include "monitor/cloud/pc_identity.h"

#include <array>
#include <cstdint>

#include "common/text.h"
#include "monitor/cloud/document_path.h"

namespace cloud {
namespace {

// 16 lower-case hex digits from 8 secure random bytes.
platform::Status draw_code(platform::Computer& computer, std::string& code) {
  std::array<std::uint8_t, 8> bytes{};
  platform::Status drawn = computer.fill_random(bytes);
  if (!drawn.is_ok()) return drawn;
  static constexpr char kDigits[] = "0123456789abcdef";
  code.clear();
  for (const std::uint8_t byte : bytes) {
    code += kDigits[byte >> 4];
    code += kDigits[byte & 0x0F];
  }
  return platform::Status::ok();
}

// The saved code, or a new one saved; a failure's message otherwise.
platform::Status read_or_make(const common::Context& ctx, platform::Computer& computer,
                              std::string& code) {
  platform::FileSystem& files = ctx.platform.files;
  const std::string& path = ctx.paths.install_id_path;
  // A folder that is not the agent's own may hold a code planted there.
  if (!ctx.paths.folder_in_use()) return platform::Status::failure("a pasta de dados não é usada");
  if (files.exists(path)) {
    std::string content;
    platform::Status read = files.read_file(path, &content);
    if (!read.is_ok()) return read;
    code = std::string(common::trim(content));
    if (!code.empty()) return platform::Status::ok();
  }
  platform::Status step = draw_code(computer, code);
  if (step.is_ok()) step = files.create_directories(ctx.paths.folder);
  if (step.is_ok()) step = files.write_file(path, code);
  return step;
}

}  // namespace

std::string get_or_create_install_id(const common::Context& ctx, platform::Computer& computer) {
  std::string code;
  const platform::Status saved = read_or_make(ctx, computer, code);
  if (saved.is_ok()) return code;
  ctx.log.line("[CloudSync] Aviso: não foi possível persistir o install_id (" + saved.message() +
               "); a gerar um temporário.");
  const platform::Status drawn = draw_code(computer, code);
  if (!drawn.is_ok()) throw CloudError("não há fonte de números aleatórios: " + drawn.message());
  return code;
}

std::string settle_pc_code(const common::Context& ctx, platform::Computer& computer) {
  std::string pc_id = get_or_create_install_id(ctx, computer);
  ctx.log.line("[CloudSync] Código de instalação deste PC (usa isto no painel em 'Associar PC'): " +
               pc_id);
  ctx.log.line("[CloudSync] (fica também guardado em " + ctx.paths.install_id_path + ")");
  return pc_id;
}

std::string pc_document_path(std::string_view pc_id) { return "pcs/" + path_segment(pc_id); }

PcDocument::PcDocument(DocumentStore& store, std::string pc_id, std::string hostname,
                       platform::Clock& clock)
    : store_(store), pc_id_(std::move(pc_id)), hostname_(std::move(hostname)), clock_(clock) {}

void PcDocument::confirm() {
  if (pc_doc_confirmed_exists_) return;
  const std::string path = pc_document_path(pc_id_);
  if (!store_.get_document(pc_id_, path).first) {
    store_.set_document(pc_id_, path,
                        {{"hostname", hostname_},
                         {"last_seen", Timestamp{clock_.now()}},
                         {"monitor_version", std::string(MONITOR_VERSION)},
                         {"owner_uid", ""}});
  }
  pc_doc_confirmed_exists_ = true;
}

void PcDocument::heartbeat(double now) {
  if (now - last_heartbeat_ts_ < HEARTBEAT_INTERVAL_SECONDS) return;
  last_heartbeat_ts_ = now;
  store_.update_document(pc_id_, pc_document_path(pc_id_),
                         {{"last_seen", Timestamp{clock_.now()}},
                          {"hostname", hostname_},
                          {"monitor_version", std::string(MONITOR_VERSION)}});
}

}  // namespace cloud

// The parents' power requests (step 9 of the cycle): a `power_command` of
// any account's `users` row, monitored or not, shuts the PC down, restarts
// or suspends it, and is cleared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/database.h"

namespace engine {

enum class PowerRequest { kShutdown, kRestart, kSuspend, kUnknown };

// The request as the step takes it: trimmed of white space at both ends,
// ASCII letters lower-cased.
std::string taken_power_request(std::string_view stored);
// What a taken request asks for.
PowerRequest power_request(std::string_view taken);

// The tool that carries `request` out, as its argument vector: a shutdown
// or restart at once when nobody is active, otherwise in 60 seconds with
// the text of `lang` ("en" English, anything else Portuguese). Empty for
// kSuspend, which Power::suspend carries out, and for kUnknown.
std::vector<std::string> power_tool_argv(PowerRequest request, bool anyone_active,
                                         std::string_view lang);

// Clears and carries out every stored request, in the database's order, on
// the cycle's connection `db`. Each clearing is committed (with what the
// cycle wrote before it) before its request is carried out, so a request is
// carried out at most once: a tool that then fails, or a suspend that fails,
// logs a warning and is not retried. A clearing that fails is logged as
// "Aviso: não foi possível limpar o comando de energia '{cmd}' da conta
// '{username}' ({e}); fica para o próximo ciclo.", its writes are undone,
// nothing is run, and the next request and the rest of the cycle go on; the
// request is found again next cycle. Requests that cannot be read are logged
// as "Erro inesperado no motor: {e}", and the step ends.
void run_power_commands(const common::Context& ctx, common::Connection& db, bool anyone_active,
                        std::string_view current_lang);

}  // namespace engine

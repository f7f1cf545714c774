// `monitor --uninstall`: puts back what the agent changed on the PC, one
// line for each kind of change, as the uninstaller runs it before it
// removes the agent's files.
#pragma once

#include "common/data_paths.h"
#include "common/log.h"
#include "platform/platform.h"

namespace uninstall {

// What `monitor --uninstall` prints and returns when the caller is not an
// administrator, or when that cannot be told.
inline constexpr std::string_view kRefusedLine =
    "Erro: monitor --uninstall tem de ser executado por um administrador.";
inline constexpr int kRefusedExitCode = 2;

// In order, each with its line, or an "Aviso:" line when it failed: the
// agent's firewall rules deleted; each browser policy value the agent
// writes put back as the record says it was, or deleted, and the policy
// keys the agent created deleted once empty; every adapter on the family
// servers put back to its recorded static servers, or to automatic DNS;
// the time-zone right given back to the Users; the marked block removed
// from the hosts file; the DNS cache flushed when the adapters or the hosts
// file changed. Without a record (the data folder not in use, or none in
// it) policy values are deleted and adapters put back to automatic DNS.
// Returns true when every step succeeded; the record is then marked
// restored, so that a later start records the PC anew. Running it again
// changes nothing more.
bool undo_agent_changes(const platform::Platform& platform, platform::ToolRunner& tools,
                        const common::DataPaths& paths, common::Log& log);

}  // namespace uninstall

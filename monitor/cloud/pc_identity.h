// The PC's one identity towards the cloud: its PC code, made once per
// installation and kept in the data folder, and the PC document
// "pcs/{PC_ID}", confirmed once per process and refreshed by a heartbeat.
#pragma once

#include <string>
#include <string_view>

#include "common/context.h"
#include "monitor/cloud/document_store.h"
#include "platform/computer.h"

namespace cloud {

inline constexpr std::string_view MONITOR_VERSION = "2026-11-12.1";
inline constexpr double HEARTBEAT_INTERVAL_SECONDS = 120;

// The code in INSTALL_ID_PATH, trimmed, or a new one of 16 lower-case hex
// digits written there. When the file cannot be read or written, a warning
// and a code for this run only.
std::string get_or_create_install_id(const common::Context& ctx, platform::Computer& computer);

// get_or_create_install_id, then the two lines that tell the parent the code.
std::string settle_pc_code(const common::Context& ctx, platform::Computer& computer);

// "pcs/{PC_ID}", the code one segment (document_path.h).
std::string pc_document_path(std::string_view pc_id);

class PcDocument {
 public:
  PcDocument(DocumentStore& store, std::string pc_id, std::string hostname, platform::Clock& clock);

  // Creates the document when it is missing; reads it at most once per
  // process, once that read (and any creation) has succeeded.
  void confirm();
  // The three heartbeat fields, when HEARTBEAT_INTERVAL_SECONDS have passed
  // since the last attempt at `now`; the attempt's time counts even when the
  // call fails.
  void heartbeat(double now);

 private:
  DocumentStore& store_;
  const std::string pc_id_;
  const std::string hostname_;
  platform::Clock& clock_;
  bool pc_doc_confirmed_exists_ = false;
  double last_heartbeat_ts_ = 0;
};

}  // namespace cloud

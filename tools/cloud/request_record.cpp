// Classification of each public request, the record of every request with
// the status it was answered with, and the injected failures waiting for
// their kind.
#include <string>
#include <utility>

#include "tools/cloud/cloud_codec.h"
#include "tools/cloud/gateway_impl.h"

namespace cloud {
namespace {

using nlohmann::json;

json body_for_record(const std::string& body) {
  if (body.empty()) return nullptr;
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return body;
  return parsed;
}

}  // namespace

std::string Gateway::Impl::kind_of(const httplib::Request& req) const {
  if (req.path == "/issue_device_token") return "issue_token";
  if (req.path == "/v1/accounts:signInWithCustomToken") return "sign_in";
  if (req.path == "/v1/token") return "refresh";
  if (req.path.starts_with("/v1/projects/")) {
    if (req.method == "GET") return "get";
    if (req.method == "PATCH") return "patch";
    if (req.method == "POST" && req.path.ends_with(":runQuery")) return "query";
  }
  return "other";
}

Gateway::Impl::RecordSlot Gateway::Impl::record(const httplib::Request& req,
                                                const std::string& kind) {
  const std::string query = query_of(req);
  json entry = {{"kind", kind},
                {"method", req.method},
                {"path", req.path},
                {"query", query},
                {"update_mask", query_values(query, "updateMask.fieldPaths")},
                {"body", body_for_record(req.body)},
                {"status", nullptr}};
  const std::string root = documents_root() + "/";
  if (req.path.starts_with(root)) entry["document"] = req.path.substr(root.size());
  entry["authorization"] =
      req.has_header("Authorization") ? json(req.get_header_value("Authorization")) : json();
  std::lock_guard lock(mutex_);
  entry["index"] = records_.size();
  records_.push_back(std::move(entry));
  return {record_generation_, records_.size() - 1};
}

void Gateway::Impl::finish(const RecordSlot& slot, int status, const char* injected) {
  std::lock_guard lock(mutex_);
  if (slot.generation != record_generation_ || slot.index >= records_.size()) return;
  json& entry = records_[slot.index];
  entry["status"] = status;
  if (injected != nullptr) entry["injected"] = injected;
}

std::optional<Gateway::Impl::Failure> Gateway::Impl::take_failure(const std::string& kind) {
  std::lock_guard lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->kind != kind && it->kind != "any") continue;
    Failure taken = *it;
    if (--it->remaining <= 0) failures_.erase(it);
    return taken;
  }
  return std::nullopt;
}
}  // namespace cloud

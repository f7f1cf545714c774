// The control side: a plain-HTTP API on loopback through which tests reset
// the cloud, read the request record, set the token lifetime, revoke refresh
// tokens, inject failures, and read and write documents as the panel would.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cloud/cloud_codec.h"
#include "tools/cloud/gateway_impl.h"
#include "tools/cloud/google_errors.h"

namespace cloud {
namespace {

using nlohmann::json;

const std::set<std::string> kKinds = {"issue_token", "sign_in", "refresh", "get",
                                      "patch",       "query",   "any"};

}  // namespace

void Gateway::Impl::control_error(httplib::Response& res, int status, const std::string& message) {
  send_json(res, status, {{"error", message}});
}

json Gateway::Impl::control_body(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) throw std::invalid_argument("the body must be a JSON object");
  return body;
}

void Gateway::Impl::reset(httplib::Response& res) {
  httplib::Client client = emulator();
  const auto result =
      client.Delete("/emulator/v1/projects/" + config_.project + "/databases/(default)/documents");
  {
    std::lock_guard lock(mutex_);
    custom_tokens_.clear();
    id_tokens_.clear();
    refresh_tokens_.clear();
    signed_in_users_.clear();
    failures_.clear();
    records_.clear();
    ++record_generation_;
    lifetime_seconds_ = config_.id_token_lifetime_seconds;
  }
  release(false);
  if (!result || result->status >= 300) {
    return control_error(res, 502,
                         "could not clear the emulator: " +
                             (result ? std::to_string(result->status) + " " + result->body
                                     : httplib::to_string(result.error())));
  }
  send_json(res, 200, {{"ok", true}});
}

void Gateway::Impl::requests(const httplib::Request& req, httplib::Response& res) {
  std::size_t since = 0;
  if (req.has_param("since")) since = std::stoul(req.get_param_value("since"));
  const std::string kind = req.get_param_value("kind");
  json list = json::array();
  std::lock_guard lock(mutex_);
  for (std::size_t i = since; i < records_.size(); ++i) {
    if (kind.empty() || records_[i]["kind"] == kind) list.push_back(records_[i]);
  }
  send_json(res, 200, list);
}

void Gateway::Impl::add_failure(const httplib::Request& req, httplib::Response& res) {
  const json body = control_body(req);
  Failure f;
  f.kind = body.value("kind", "");
  if (!kKinds.contains(f.kind)) return control_error(res, 400, "unknown kind: " + f.kind);
  f.remaining = body.value("count", 1);
  f.status = body.value("status", 0);
  f.delay_ms = body.value("delay_ms", 0LL);
  f.drop = body.value("drop", false);
  f.hold = body.value("hold", false);
  f.trickle_bytes = body.value("trickle_bytes", 0LL);
  f.trickle_every_ms = body.value("trickle_every_ms", 0LL);
  const std::string body_type = body.value("body_type", "json");
  if (f.remaining < 1) return control_error(res, 400, "count must be at least 1");
  if (f.delay_ms < 0) return control_error(res, 400, "delay_ms must not be negative");
  if (f.trickle_bytes < 0 || f.trickle_every_ms < 0) {
    return control_error(res, 400, "trickle_bytes and trickle_every_ms must not be negative");
  }
  if (f.trickle_every_ms > 0 && f.trickle_bytes == 0) {
    return control_error(res, 400, "trickle_every_ms needs trickle_bytes");
  }
  if (body_type != "json" && body_type != "html") {
    return control_error(res, 400, "body_type must be json or html");
  }
  if (f.status == 0 && !f.drop && f.delay_ms == 0 && !f.hold && f.trickle_bytes == 0) {
    f.status = 503;
  }
  if (f.status != 0 && (f.status < 100 || f.status > 599)) {
    return control_error(res, 400, "status must be 100 to 599");
  }
  if (f.status != 0) {
    const bool html = body_type == "html";
    f.content_type = html ? "text/html; charset=UTF-8" : "application/json; charset=UTF-8";
    if (body.contains("body")) {
      f.body = body["body"].get<std::string>();
    } else {
      f.body =
          html ? html_error_page(f.status) : google_error(f.status, "Injected failure.").dump();
    }
  }
  std::lock_guard lock(mutex_);
  failures_.push_back(f);
  send_json(res, 200, {{"ok", true}, {"failure", f.to_json()}});
}

std::string Gateway::Impl::document_target(const json& body, bool with_mask) const {
  if (!body.contains("path") || !body["path"].is_string()) {
    throw std::invalid_argument("path is required");
  }
  std::string target =
      documents_root() + "/" + encode_document_path(body["path"].get<std::string>());
  if (with_mask) {
    char separator = '?';
    for (const auto& [name, value] : body.at("fields").items()) {
      target += separator;
      target += "updateMask.fieldPaths=" + percent_encode(field_path(name));
      separator = '&';
    }
  }
  return target;
}

void Gateway::Impl::write_document(const httplib::Request& req, httplib::Response& res,
                                   bool patch) {
  const json body = control_body(req);
  if (!body.contains("fields") || !body["fields"].is_object()) {
    return control_error(res, 400, "fields must be a JSON object");
  }
  const std::string target = document_target(body, patch);
  const json document = {{"fields", to_firestore_fields(body["fields"])}};
  httplib::Client client = emulator();
  const auto result = client.Patch(target, {{"Authorization", "Bearer owner"}}, document.dump(),
                                   "application/json");
  if (!result) {
    return control_error(res, 502, "emulator unreachable: " + httplib::to_string(result.error()));
  }
  if (result->status >= 300) {
    return control_error(
        res, 502, "emulator answered " + std::to_string(result->status) + ": " + result->body);
  }
  const json written = json::parse(result->body, nullptr, false);
  send_json(res, 200, {{"ok", true}, {"fields", from_firestore_document(written)}});
}

void Gateway::Impl::read_document(const httplib::Request& req, httplib::Response& res) {
  const json body = control_body(req);
  httplib::Client client = emulator();
  const auto result =
      client.Get(document_target(body, false), httplib::Headers{{"Authorization", "Bearer owner"}});
  if (!result) {
    return control_error(res, 502, "emulator unreachable: " + httplib::to_string(result.error()));
  }
  if (result->status == 404) return send_json(res, 200, {{"exists", false}});
  if (result->status >= 300) {
    return control_error(
        res, 502, "emulator answered " + std::to_string(result->status) + ": " + result->body);
  }
  const json document = json::parse(result->body);
  send_json(
      res, 200,
      {{"exists", true}, {"fields", from_firestore_document(document)}, {"document", document}});
}

void Gateway::Impl::delete_document(const httplib::Request& req, httplib::Response& res) {
  const json body = control_body(req);
  httplib::Client client = emulator();
  const auto result = client.Delete(document_target(body, false),
                                    httplib::Headers{{"Authorization", "Bearer owner"}});
  if (!result) {
    return control_error(res, 502, "emulator unreachable: " + httplib::to_string(result.error()));
  }
  if (result->status >= 300) {
    return control_error(
        res, 502, "emulator answered " + std::to_string(result->status) + ": " + result->body);
  }
  send_json(res, 200, {{"ok", true}});
}

void Gateway::Impl::guarded(const httplib::Request& req, httplib::Response& res,
                            void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
  try {
    (this->*handler)(req, res);
  } catch (const std::exception& e) {
    control_error(res, 400, e.what());
  }
}

void Gateway::Impl::set_lifetime(const httplib::Request& req, httplib::Response& res) {
  const json body = control_body(req);
  if (!body.contains("seconds") || !body["seconds"].is_number_integer() ||
      body["seconds"].get<long long>() < 0) {
    return control_error(res, 400, "seconds must be a whole number, 0 or more");
  }
  std::lock_guard lock(mutex_);
  lifetime_seconds_ = body["seconds"].get<long long>();
  send_json(res, 200, {{"ok", true}, {"seconds", lifetime_seconds_}});
}

void Gateway::Impl::revoke(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  const std::size_t count = refresh_tokens_.size();
  refresh_tokens_.clear();
  send_json(res, 200, {{"ok", true}, {"revoked", count}});
}

void Gateway::Impl::clear_requests(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  records_.clear();
  ++record_generation_;
  send_json(res, 200, {{"ok", true}});
}

void Gateway::Impl::list_failures(const httplib::Request&, httplib::Response& res) {
  json list = json::array();
  std::lock_guard lock(mutex_);
  for (const Failure& f : failures_) list.push_back(f.to_json());
  send_json(res, 200, list);
}

void Gateway::Impl::set_doc(const httplib::Request& req, httplib::Response& res) {
  write_document(req, res, false);
}

void Gateway::Impl::patch_doc(const httplib::Request& req, httplib::Response& res) {
  write_document(req, res, true);
}

void Gateway::Impl::reset_handler(const httplib::Request&, httplib::Response& res) { reset(res); }

void Gateway::Impl::clear_failures(const httplib::Request&, httplib::Response& res) {
  {
    std::lock_guard lock(mutex_);
    failures_.clear();
  }
  send_json(res, 200, {{"ok", true}});
}

void Gateway::Impl::release_handler(const httplib::Request&, httplib::Response& res) {
  release(false);
  send_json(res, 200, {{"ok", true}});
}

void Gateway::Impl::install_control_handlers() {
  using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
  const std::vector<std::pair<std::string, Handler>> posts = {
      {"/reset", &Impl::reset_handler},
      {"/clear-requests", &Impl::clear_requests},
      {"/lifetime", &Impl::set_lifetime},
      {"/revoke", &Impl::revoke},
      {"/fail", &Impl::add_failure},
      {"/set-doc", &Impl::set_doc},
      {"/patch-doc", &Impl::patch_doc},
      {"/get-doc", &Impl::read_document},
      {"/delete-doc", &Impl::delete_document},
      {"/release", &Impl::release_handler},
      {"/clear-failures", &Impl::clear_failures},
  };
  // clang 14 cannot capture a structured binding by name; init-captures copy them.
  for (const auto& [path, handler] : posts) {
    control_.Post(path,
                  [this, handler = handler](const httplib::Request& req, httplib::Response& res) {
                    guarded(req, res, handler);
                  });
  }
  const std::vector<std::pair<std::string, Handler>> gets = {
      {"/requests", &Impl::requests},
      {"/failures", &Impl::list_failures},
  };
  for (const auto& [path, handler] : gets) {
    control_.Get(path,
                 [this, handler = handler](const httplib::Request& req, httplib::Response& res) {
                   guarded(req, res, handler);
                 });
  }
}

}  // namespace cloud

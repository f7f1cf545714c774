// The public HTTPS side: the device-token function, the custom-token sign-in
// and the token refresh with real expiry, and the documents, each call
// confined to its own PC's documents and forwarded to the emulator.
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "tools/cloud/cloud_codec.h"
#include "tools/cloud/gateway_impl.h"
#include "tools/cloud/google_errors.h"

namespace cloud {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnyPath = R"([\s\S]*)";

// Ends the TLS session under the request, so httplib's write of the answer
// fails and the client sees the connection close with no response at all.
void drop_connection(const httplib::Request& req) {
  if (req.ssl != nullptr) SSL_shutdown(const_cast<SSL*>(req.ssl));
}

// The request's target for the emulator. Google's front end leaves an escaped
// "/" in a document name undecoded, so the identifier holds it as the text
// "%2F"; the emulator would decode it and split the name, so it is handed the
// escape itself escaped.
std::string emulator_target(const std::string& target) {
  const std::size_t query = target.find('?');
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (i < query && target[i] == '%' && i + 2 < target.size() && target[i + 1] == '2' &&
        (target[i + 2] == 'F' || target[i + 2] == 'f')) {
      out += "%25";
    } else {
      out += target[i];
    }
  }
  return out;
}

}  // namespace

std::string Gateway::Impl::new_token(std::string_view prefix) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token(prefix);
  for (int i = 0; i < 2; ++i) {
    std::uint64_t bits = random_();
    for (int d = 0; d < 16; ++d, bits >>= 4) token.push_back(kHex[bits & 0xF]);
  }
  return token;
}

std::string Gateway::Impl::uid_of(const std::string& pc_id) { return "pc_" + pc_id; }

void Gateway::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string kind = kind_of(req);
  const RecordSlot slot = record(req, kind);
  const char* injected = nullptr;
  const std::optional<Failure> failure = take_failure(kind);
  if (failure) {
    if (failure->hold) {
      hold();
      injected = "hold";
    }
    if (failure->delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(failure->delay_ms));
      injected = "delay";
    }
    if (failure->drop) {
      drop_connection(req);
      finish(slot, 0, "drop");
      log(req, "dropped");
      return;
    }
  }
  if (failure && failure->status != 0) {
    res.status = failure->status;
    res.set_content(failure->body, failure->content_type);
    injected = "status";
  } else {
    try {
      dispatch(kind, req, res);
    } catch (const std::exception& e) {
      send_json(res, 500, google_error(500, std::string("gateway error: ") + e.what()));
    }
  }
  if (failure && failure->trickle_bytes > 0) {
    log(req, std::to_string(res.status) + " (trickled)");
    return trickle(res, *failure, slot);
  }
  finish(slot, res.status, injected);
  log(req, std::to_string(res.status) + (failure && failure->status != 0 ? " (injected)" : ""));
}

void Gateway::Impl::hold() {
  std::unique_lock lock(mutex_);
  const std::uint64_t releases = releases_;
  released_.wait(lock, [&] { return releases_ != releases || stopping_; });
}

void Gateway::Impl::release(bool stop) {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
    if (stop) stopping_ = true;
  }
  released_.notify_all();
}

void Gateway::Impl::trickle(httplib::Response& res, const Failure& failure,
                            const RecordSlot& slot) {
  auto body = std::make_shared<const std::string>(std::move(res.body));
  res.body.clear();
  const auto bytes = static_cast<std::size_t>(failure.trickle_bytes);
  const auto every = std::chrono::milliseconds(failure.trickle_every_ms);
  const int status = res.status;
  std::string content_type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  res.set_content_provider(
      body->size(), content_type,
      [this, body, bytes, every](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        {
          std::unique_lock lock(mutex_);
          if (released_.wait_for(lock, every, [this] { return stopping_; })) return false;
        }
        const std::size_t count = std::min({bytes, length, body->size() - offset});
        return sink.write(body->data() + offset, count);
      },
      [this, slot, status](bool success) { finish(slot, success ? status : 0, "trickle"); });
}

void Gateway::Impl::log(const httplib::Request& req, const std::string& outcome) {
  std::lock_guard lock(mutex_);
  std::cerr << "cloud-gateway: " << req.method << " " << req.path << " -> " << outcome << std::endl;
}

void Gateway::Impl::dispatch(const std::string& kind, const httplib::Request& req,
                             httplib::Response& res) {
  if (kind == "issue_token") return issue_token(req, res);
  if (kind == "sign_in") return sign_in(req, res);
  if (kind == "refresh") return refresh(req, res);
  if (req.path.starts_with("/v1/projects/")) return document_call(kind, req, res);
  res.status = 404;
  res.set_content("Not Found", "text/plain");
}

void Gateway::Impl::issue_token(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") {
    return send_json(res, 405, google_error(405, "Use POST."));
  }
  const json body = json::parse(req.body, nullptr, false);
  const auto pc_id = body.is_object() ? body.find("pc_id") : body.end();
  if (!body.is_object() || pc_id == body.end() || !pc_id->is_string() ||
      pc_id->get<std::string>().empty()) {
    return send_json(res, 400, google_error(400, "pc_id is required"));
  }
  std::lock_guard lock(mutex_);
  const std::string token = new_token("custom-");
  custom_tokens_[token] = pc_id->get<std::string>();
  send_json(res, 200, {{"token", token}});
}

std::optional<std::pair<int, json>> Gateway::Impl::key_error(const httplib::Request& req,
                                                             const std::string& service) const {
  const std::vector<std::string> keys = query_values(query_of(req), "key");
  if (keys.empty()) return std::pair{403, missing_api_key_error()};
  if (keys.front() != config_.api_key) return std::pair{400, api_key_error(service)};
  return std::nullopt;
}

std::string Gateway::Impl::issue_id_token(const std::string& pc_id) {
  const std::string token = new_token("id-");
  id_tokens_[token] = {pc_id, Clock::now() + std::chrono::seconds(lifetime_seconds_)};
  return token;
}

void Gateway::Impl::sign_in(const httplib::Request& req, httplib::Response& res) {
  if (auto error = key_error(req, "identitytoolkit.googleapis.com")) {
    return send_json(res, error->first, error->second);
  }
  if (req.method != "POST") return send_json(res, 404, google_error(404, "Not Found"));
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) return send_json(res, 400, identity_error("INVALID_REQUEST_BODY"));
  const auto token = body.find("token");
  if (token == body.end() || !token->is_string() || token->get<std::string>().empty()) {
    return send_json(res, 400, identity_error("MISSING_CUSTOM_TOKEN"));
  }
  std::lock_guard lock(mutex_);
  const auto found = custom_tokens_.find(token->get<std::string>());
  if (found == custom_tokens_.end()) {
    return send_json(res, 400, identity_error("INVALID_CUSTOM_TOKEN"));
  }
  const std::string pc_id = found->second;
  const bool new_user = signed_in_users_.insert(uid_of(pc_id)).second;
  json answer = {{"kind", "identitytoolkit#VerifyCustomTokenResponse"},
                 {"idToken", issue_id_token(pc_id)},
                 {"isNewUser", new_user}};
  // Only a secure-token sign-in gets a refresh token and a stated lifetime.
  const auto secure = body.find("returnSecureToken");
  if (secure != body.end() && secure->is_boolean() && secure->get<bool>()) {
    const std::string refresh_token = new_token("refresh-");
    refresh_tokens_[refresh_token] = pc_id;
    answer["refreshToken"] = refresh_token;
    answer["expiresIn"] = std::to_string(lifetime_seconds_);
  }
  send_json(res, 200, answer);
}

void Gateway::Impl::refresh(const httplib::Request& req, httplib::Response& res) {
  if (auto error = key_error(req, "securetoken.googleapis.com")) {
    return send_json(res, error->first, error->second);
  }
  if (req.method != "POST") return send_json(res, 404, google_error(404, "Not Found"));
  std::string grant_type;
  std::optional<std::string> refresh_token;
  if (req.get_header_value("Content-Type").starts_with("application/json")) {
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_object()) {
      grant_type = body.value("grant_type", "");
      if (body.contains("refresh_token") && body["refresh_token"].is_string()) {
        refresh_token = body["refresh_token"].get<std::string>();
      }
    }
  } else {
    for (auto& [name, value] : parse_query(req.body)) {
      if (name == "grant_type") grant_type = value;
      if (name == "refresh_token") refresh_token = value;
    }
  }
  const auto error = [&](const char* reason) { send_json(res, 400, google_error(400, reason)); };
  if (grant_type.empty()) return error("MISSING_GRANT_TYPE");
  if (grant_type != "refresh_token") return error("INVALID_GRANT_TYPE");
  if (!refresh_token || refresh_token->empty()) return error("MISSING_REFRESH_TOKEN");
  std::lock_guard lock(mutex_);
  const auto found = refresh_tokens_.find(*refresh_token);
  if (found == refresh_tokens_.end()) return error("INVALID_REFRESH_TOKEN");
  const std::string pc_id = found->second;
  const std::string id_token = issue_id_token(pc_id);
  send_json(res, 200,
            {{"access_token", id_token},
             {"expires_in", std::to_string(lifetime_seconds_)},
             {"token_type", "Bearer"},
             {"refresh_token", *refresh_token},
             {"id_token", id_token},
             {"user_id", uid_of(pc_id)},
             {"project_id", config_.project}});
}

void Gateway::Impl::document_call(const std::string& kind, const httplib::Request& req,
                                  httplib::Response& res) {
  // Authentication first, as the store does: a bad token is 401 wherever it
  // points; no token at all is an unauthenticated caller the rules refuse.
  const std::string authorization = req.get_header_value("Authorization");
  if (authorization.empty()) return send_json(res, 403, permission_error());
  constexpr std::string_view kBearer = "Bearer ";
  if (!authorization.starts_with(kBearer)) {
    return send_json(res, 401, unauthenticated_error());
  }
  std::string pc_id;
  {
    std::lock_guard lock(mutex_);
    const auto found = id_tokens_.find(authorization.substr(kBearer.size()));
    if (found == id_tokens_.end() || Clock::now() >= found->second.expires_at) {
      return send_json(res, 401, unauthenticated_error());
    }
    pc_id = found->second.pc_id;
  }
  // `req.path` is already percent-decoded, so an escaped "/" cannot hide a
  // segment from this check.
  const std::string root = documents_root() + "/";
  if (!req.path.starts_with(root) ||
      !within_pc(std::string_view(req.path).substr(root.size()), pc_id, kind == "query")) {
    return send_json(res, 403, permission_error());
  }
  forward(req, res);
}

void Gateway::Impl::forward(const httplib::Request& req, httplib::Response& res) const {
  httplib::Request out;
  out.method = req.method;
  out.path = emulator_target(req.target);
  out.headers = {{"Authorization", "Bearer owner"}};
  if (req.has_header("Content-Type")) {
    out.headers.emplace("Content-Type", req.get_header_value("Content-Type"));
  }
  out.body = req.body;
  httplib::Client client = emulator();
  const httplib::Result result = client.send(out);
  if (!result) {
    return send_json(
        res, 502, google_error(502, "emulator unreachable: " + httplib::to_string(result.error())));
  }
  res.status = result->status;
  const std::string type = result->get_header_value("Content-Type");
  res.set_content(result->body, type.empty() ? "application/json; charset=UTF-8" : type);
}

void Gateway::Impl::install_public_handlers() {
  const auto public_handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  const std::string any(kAnyPath);
  server_->Get(any, public_handler);
  server_->Post(any, public_handler);
  server_->Patch(any, public_handler);
  server_->Put(any, public_handler);
  server_->Delete(any, public_handler);
}

}  // namespace cloud

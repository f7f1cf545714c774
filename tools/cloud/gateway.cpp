#include "tools/cloud/gateway.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_codec.h"

namespace cloud {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnyPath = R"([\s\S]*)";
const std::set<std::string> kKinds = {"issue_token", "sign_in", "refresh", "get",
                                      "patch",       "query",   "any"};

// One pending injected failure; it applies to the next `remaining` requests
// of its kind.
struct Failure {
  std::string kind;
  int remaining = 1;
  int status = 0;  // 0: no error answer
  std::string body;
  std::string content_type;
  long long delay_ms = 0;
  bool drop = false;

  json to_json() const {
    return {{"kind", kind}, {"remaining", remaining},       {"status", status},
            {"body", body}, {"content_type", content_type}, {"delay_ms", delay_ms},
            {"drop", drop}};
  }
};

struct IdToken {
  std::string pc_id;
  Clock::time_point expires_at;
};

// Where a request's record entry sits, so its status can be filled in when
// the answer is known; a reset or clear in between invalidates it.
struct RecordSlot {
  std::uint64_t generation = 0;
  std::size_t index = 0;
};

const char* reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

const char* rpc_status(int status) {
  switch (status) {
    case 400:
      return "INVALID_ARGUMENT";
    case 401:
      return "UNAUTHENTICATED";
    case 403:
      return "PERMISSION_DENIED";
    case 404:
      return "NOT_FOUND";
    case 409:
      return "ABORTED";
    case 429:
      return "RESOURCE_EXHAUSTED";
    case 500:
      return "INTERNAL";
    case 501:
      return "UNIMPLEMENTED";
    case 503:
      return "UNAVAILABLE";
    case 504:
      return "DEADLINE_EXCEEDED";
    default:
      return "UNKNOWN";
  }
}

// The body a Google front end sends with an error page.
std::string html_error_page(int status) {
  const std::string code = std::to_string(status);
  return "<!DOCTYPE html>\n<html lang=en>\n  <meta charset=utf-8>\n  <title>Error " + code + " (" +
         reason_phrase(status) + ")!!1</title>\n  <p><b>" + code +
         ".</b> <ins>That\xE2\x80\x99s an error.</ins>\n  <p>The server encountered a temporary "
         "error and could not complete your request.<p>Please try again later. "
         "<ins>That\xE2\x80\x99s all we know.</ins>\n";
}

json google_error(int status, const std::string& message) {
  return {{"error", {{"code", status}, {"message", message}, {"status", rpc_status(status)}}}};
}

// The Identity Toolkit's error shape: the reason as the message, repeated in
// `errors`.
json identity_error(const std::string& reason) {
  return {{"error",
           {{"code", 400},
            {"message", reason},
            {"errors",
             json::array({{{"message", reason}, {"domain", "global"}, {"reason", "invalid"}}})}}}};
}

json api_key_error(const std::string& service) {
  return {{"error",
           {{"code", 400},
            {"message", "API key not valid. Please pass a valid API key."},
            {"status", "INVALID_ARGUMENT"},
            {"details", json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                      {"reason", "API_KEY_INVALID"},
                                      {"domain", "googleapis.com"},
                                      {"metadata", {{"service", service}}}}})}}}};
}

json missing_api_key_error() {
  return google_error(403,
                      "Method doesn't allow unregistered callers (callers without established "
                      "identity). Please use API Key or other form of API consumer identity to "
                      "call this API.");
}

json unauthenticated_error() {
  return google_error(401,
                      "Request had invalid authentication credentials. Expected OAuth 2 access "
                      "token, login cookie or other valid authentication credential.");
}

json permission_error() { return google_error(403, "Missing or insufficient permissions."); }

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

std::string query_of(const httplib::Request& req) {
  const std::size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

json body_for_record(const std::string& body) {
  if (body.empty()) return nullptr;
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return body;
  return parsed;
}

// Ends the TLS session under the request, so httplib's write of the answer
// fails and the client sees the connection close with no response at all.
void drop_connection(const httplib::Request& req) {
  if (req.ssl != nullptr) SSL_shutdown(const_cast<SSL*>(req.ssl));
}

}  // namespace

struct Gateway::Impl {
  explicit Impl(GatewayConfig c)
      : config(std::move(c)),
        lifetime_seconds(config.id_token_lifetime_seconds),
        random(std::random_device{}()) {}

  GatewayConfig config;
  std::unique_ptr<httplib::SSLServer> server;
  httplib::Server control;
  std::thread server_thread;
  std::thread control_thread;
  int port = 0;
  int control_port = 0;

  std::mutex mutex;  // guards everything below
  long long lifetime_seconds;
  std::mt19937_64 random;
  std::map<std::string, std::string> custom_tokens;   // token → pc_id
  std::map<std::string, IdToken> id_tokens;           // token → binding
  std::map<std::string, std::string> refresh_tokens;  // token → pc_id
  std::set<std::string> signed_in_users;
  std::vector<Failure> failures;
  std::vector<json> records;
  std::uint64_t record_generation = 0;

  std::string documents_root() const {
    return "/v1/projects/" + config.project + "/databases/(default)/documents";
  }

  std::string new_token(std::string_view prefix) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token(prefix);
    for (int i = 0; i < 2; ++i) {
      std::uint64_t bits = random();
      for (int d = 0; d < 16; ++d, bits >>= 4) token.push_back(kHex[bits & 0xF]);
    }
    return token;
  }

  static std::string uid_of(const std::string& pc_id) { return "pc_" + pc_id; }

  // --- Classification and the request record -------------------------------

  std::string kind_of(const httplib::Request& req) const {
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

  RecordSlot record(const httplib::Request& req, const std::string& kind) {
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
    std::lock_guard lock(mutex);
    entry["index"] = records.size();
    records.push_back(std::move(entry));
    return {record_generation, records.size() - 1};
  }

  void finish(const RecordSlot& slot, int status, const char* injected) {
    std::lock_guard lock(mutex);
    if (slot.generation != record_generation || slot.index >= records.size()) return;
    json& entry = records[slot.index];
    entry["status"] = status;
    if (injected != nullptr) entry["injected"] = injected;
  }

  std::optional<Failure> take_failure(const std::string& kind) {
    std::lock_guard lock(mutex);
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      if (it->kind != kind && it->kind != "any") continue;
      Failure taken = *it;
      if (--it->remaining <= 0) failures.erase(it);
      return taken;
    }
    return std::nullopt;
  }

  // --- The public (HTTPS) side ----------------------------------------------

  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string kind = kind_of(req);
    const RecordSlot slot = record(req, kind);
    const char* injected = nullptr;
    if (const std::optional<Failure> failure = take_failure(kind)) {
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
      if (failure->status != 0) {
        res.status = failure->status;
        res.set_content(failure->body, failure->content_type);
        finish(slot, res.status, "status");
        log(req, std::to_string(res.status) + " (injected)");
        return;
      }
    }
    try {
      dispatch(kind, req, res);
    } catch (const std::exception& e) {
      send_json(res, 500, google_error(500, std::string("gateway error: ") + e.what()));
    }
    finish(slot, res.status, injected);
    log(req, std::to_string(res.status));
  }

  void log(const httplib::Request& req, const std::string& outcome) {
    std::lock_guard lock(mutex);
    std::cerr << "cloud-gateway: " << req.method << " " << req.path << " -> " << outcome
              << std::endl;
  }

  void dispatch(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
    if (kind == "issue_token") return issue_token(req, res);
    if (kind == "sign_in") return sign_in(req, res);
    if (kind == "refresh") return refresh(req, res);
    if (req.path.starts_with("/v1/projects/")) return document_call(kind, req, res);
    res.status = 404;
    res.set_content("Not Found", "text/plain");
  }

  void issue_token(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST") {
      return send_json(res, 405, google_error(405, "Use POST."));
    }
    const json body = json::parse(req.body, nullptr, false);
    const auto pc_id = body.is_object() ? body.find("pc_id") : body.end();
    if (!body.is_object() || pc_id == body.end() || !pc_id->is_string() ||
        pc_id->get<std::string>().empty()) {
      return send_json(res, 400, google_error(400, "pc_id is required"));
    }
    std::lock_guard lock(mutex);
    const std::string token = new_token("custom-");
    custom_tokens[token] = pc_id->get<std::string>();
    send_json(res, 200, {{"token", token}});
  }

  // The answer for a wrong or missing `key`, or nullopt when it is right.
  std::optional<std::pair<int, json>> key_error(const httplib::Request& req,
                                                const std::string& service) const {
    const std::vector<std::string> keys = query_values(query_of(req), "key");
    if (keys.empty()) return std::pair{403, missing_api_key_error()};
    if (keys.front() != config.api_key) return std::pair{400, api_key_error(service)};
    return std::nullopt;
  }

  // A new ID token for `pc_id`; the mutex must be held.
  std::string issue_id_token(const std::string& pc_id) {
    const std::string token = new_token("id-");
    id_tokens[token] = {pc_id, Clock::now() + std::chrono::seconds(lifetime_seconds)};
    return token;
  }

  void sign_in(const httplib::Request& req, httplib::Response& res) {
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
    std::lock_guard lock(mutex);
    const auto found = custom_tokens.find(token->get<std::string>());
    if (found == custom_tokens.end()) {
      return send_json(res, 400, identity_error("INVALID_CUSTOM_TOKEN"));
    }
    const std::string pc_id = found->second;
    const bool new_user = signed_in_users.insert(uid_of(pc_id)).second;
    json answer = {{"kind", "identitytoolkit#VerifyCustomTokenResponse"},
                   {"idToken", issue_id_token(pc_id)},
                   {"isNewUser", new_user}};
    // Only a secure-token sign-in gets a refresh token and a stated lifetime.
    const auto secure = body.find("returnSecureToken");
    if (secure != body.end() && secure->is_boolean() && secure->get<bool>()) {
      const std::string refresh_token = new_token("refresh-");
      refresh_tokens[refresh_token] = pc_id;
      answer["refreshToken"] = refresh_token;
      answer["expiresIn"] = std::to_string(lifetime_seconds);
    }
    send_json(res, 200, answer);
  }

  void refresh(const httplib::Request& req, httplib::Response& res) {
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
    std::lock_guard lock(mutex);
    const auto found = refresh_tokens.find(*refresh_token);
    if (found == refresh_tokens.end()) return error("INVALID_REFRESH_TOKEN");
    const std::string pc_id = found->second;
    const std::string id_token = issue_id_token(pc_id);
    send_json(res, 200,
              {{"access_token", id_token},
               {"expires_in", std::to_string(lifetime_seconds)},
               {"token_type", "Bearer"},
               {"refresh_token", *refresh_token},
               {"id_token", id_token},
               {"user_id", uid_of(pc_id)},
               {"project_id", config.project}});
  }

  void document_call(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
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
      std::lock_guard lock(mutex);
      const auto found = id_tokens.find(authorization.substr(kBearer.size()));
      if (found == id_tokens.end() || Clock::now() >= found->second.expires_at) {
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

  httplib::Client emulator() const {
    httplib::Client client(config.emulator_host, config.emulator_port);
    client.set_url_encode(false);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    client.set_write_timeout(30);
    return client;
  }

  // Sends the request to the emulator with the same target and body, as the
  // administrator, and returns its status and body unchanged.
  void forward(const httplib::Request& req, httplib::Response& res) const {
    httplib::Request out;
    out.method = req.method;
    out.path = req.target;
    out.headers = {{"Authorization", "Bearer owner"}};
    if (req.has_header("Content-Type")) {
      out.headers.emplace("Content-Type", req.get_header_value("Content-Type"));
    }
    out.body = req.body;
    httplib::Client client = emulator();
    const httplib::Result result = client.send(out);
    if (!result) {
      return send_json(
          res, 502,
          google_error(502, "emulator unreachable: " + httplib::to_string(result.error())));
    }
    res.status = result->status;
    const std::string type = result->get_header_value("Content-Type");
    res.set_content(result->body, type.empty() ? "application/json; charset=UTF-8" : type);
  }

  // --- The control (plain HTTP) side ----------------------------------------

  static void control_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, status, {{"error", message}});
  }

  static json control_body(const httplib::Request& req) {
    if (req.body.empty()) return json::object();
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw std::invalid_argument("the body must be a JSON object");
    return body;
  }

  void reset(httplib::Response& res) {
    httplib::Client client = emulator();
    const auto result =
        client.Delete("/emulator/v1/projects/" + config.project + "/databases/(default)/documents");
    {
      std::lock_guard lock(mutex);
      custom_tokens.clear();
      id_tokens.clear();
      refresh_tokens.clear();
      signed_in_users.clear();
      failures.clear();
      records.clear();
      ++record_generation;
      lifetime_seconds = config.id_token_lifetime_seconds;
    }
    if (!result || result->status >= 300) {
      return control_error(res, 502,
                           "could not clear the emulator: " +
                               (result ? std::to_string(result->status) + " " + result->body
                                       : httplib::to_string(result.error())));
    }
    send_json(res, 200, {{"ok", true}});
  }

  void requests(const httplib::Request& req, httplib::Response& res) {
    std::size_t since = 0;
    if (req.has_param("since")) since = std::stoul(req.get_param_value("since"));
    const std::string kind = req.get_param_value("kind");
    json list = json::array();
    std::lock_guard lock(mutex);
    for (std::size_t i = since; i < records.size(); ++i) {
      if (kind.empty() || records[i]["kind"] == kind) list.push_back(records[i]);
    }
    send_json(res, 200, list);
  }

  void add_failure(const httplib::Request& req, httplib::Response& res) {
    const json body = control_body(req);
    Failure f;
    f.kind = body.value("kind", "");
    if (!kKinds.contains(f.kind)) return control_error(res, 400, "unknown kind: " + f.kind);
    f.remaining = body.value("count", 1);
    f.status = body.value("status", 0);
    f.delay_ms = body.value("delay_ms", 0LL);
    f.drop = body.value("drop", false);
    const std::string body_type = body.value("body_type", "json");
    if (f.remaining < 1) return control_error(res, 400, "count must be at least 1");
    if (f.delay_ms < 0) return control_error(res, 400, "delay_ms must not be negative");
    if (body_type != "json" && body_type != "html") {
      return control_error(res, 400, "body_type must be json or html");
    }
    if (f.status == 0 && !f.drop && f.delay_ms == 0) f.status = 503;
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
    std::lock_guard lock(mutex);
    failures.push_back(f);
    send_json(res, 200, {{"ok", true}, {"failure", f.to_json()}});
  }

  std::string document_target(const json& body, bool with_mask) const {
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

  // Writes the document straight to the emulator: whole, or only the named
  // fields when `patch`.
  void write_document(const httplib::Request& req, httplib::Response& res, bool patch) {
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

  void read_document(const httplib::Request& req, httplib::Response& res) {
    const json body = control_body(req);
    httplib::Client client = emulator();
    const auto result = client.Get(document_target(body, false),
                                   httplib::Headers{{"Authorization", "Bearer owner"}});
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

  // Deletes the document straight in the emulator; a missing one is no
  // error, as in the store.
  void delete_document(const httplib::Request& req, httplib::Response& res) {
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

  // Runs a control handler, answering 400 for a malformed request.
  void guarded(const httplib::Request& req, httplib::Response& res,
               void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
    try {
      (this->*handler)(req, res);
    } catch (const std::exception& e) {
      control_error(res, 400, e.what());
    }
  }

  void set_lifetime(const httplib::Request& req, httplib::Response& res) {
    const json body = control_body(req);
    if (!body.contains("seconds") || !body["seconds"].is_number_integer() ||
        body["seconds"].get<long long>() < 0) {
      return control_error(res, 400, "seconds must be a whole number, 0 or more");
    }
    std::lock_guard lock(mutex);
    lifetime_seconds = body["seconds"].get<long long>();
    send_json(res, 200, {{"ok", true}, {"seconds", lifetime_seconds}});
  }

  void revoke(const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    const std::size_t count = refresh_tokens.size();
    refresh_tokens.clear();
    send_json(res, 200, {{"ok", true}, {"revoked", count}});
  }

  void clear_requests(const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    records.clear();
    ++record_generation;
    send_json(res, 200, {{"ok", true}});
  }

  void list_failures(const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    std::lock_guard lock(mutex);
    for (const Failure& f : failures) list.push_back(f.to_json());
    send_json(res, 200, list);
  }

  void set_doc(const httplib::Request& req, httplib::Response& res) {
    write_document(req, res, false);
  }
  void patch_doc(const httplib::Request& req, httplib::Response& res) {
    write_document(req, res, true);
  }
  void reset_handler(const httplib::Request&, httplib::Response& res) { reset(res); }

  void install_handlers() {
    const auto public_handler = [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    };
    const std::string any(kAnyPath);
    server->Get(any, public_handler);
    server->Post(any, public_handler);
    server->Patch(any, public_handler);
    server->Put(any, public_handler);
    server->Delete(any, public_handler);

    using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
    const std::vector<std::pair<std::string, Handler>> posts = {
        {"/reset", &Impl::reset_handler},        {"/clear-requests", &Impl::clear_requests},
        {"/lifetime", &Impl::set_lifetime},      {"/revoke", &Impl::revoke},
        {"/fail", &Impl::add_failure},           {"/set-doc", &Impl::set_doc},
        {"/patch-doc", &Impl::patch_doc},        {"/get-doc", &Impl::read_document},
        {"/delete-doc", &Impl::delete_document},
    };
    // clang 14 cannot capture a structured binding by name; init-captures copy them.
    for (const auto& [path, handler] : posts) {
      control.Post(path,
                   [this, handler = handler](const httplib::Request& req, httplib::Response& res) {
                     guarded(req, res, handler);
                   });
    }
    const std::vector<std::pair<std::string, Handler>> gets = {
        {"/requests", &Impl::requests},
        {"/failures", &Impl::list_failures},
    };
    for (const auto& [path, handler] : gets) {
      control.Get(path,
                  [this, handler = handler](const httplib::Request& req, httplib::Response& res) {
                    guarded(req, res, handler);
                  });
    }
  }
};

Gateway::Gateway(GatewayConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Gateway::~Gateway() { stop(); }

void Gateway::start() {
  Impl& i = *impl_;
  i.server =
      std::make_unique<httplib::SSLServer>(i.config.cert_file.c_str(), i.config.key_file.c_str());
  if (!i.server->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + i.config.cert_file + " or key " +
                             i.config.key_file);
  }
  // Like the real services, keep a client's connection for many requests, so
  // a sync pass does not pay a TLS handshake every few calls.
  i.server->set_keep_alive_max_count(100000);
  i.server->set_keep_alive_timeout(300);
  i.install_handlers();
  const auto bind = [](httplib::Server& s, const std::string& host, int port) {
    if (port == 0) return s.bind_to_any_port(host);
    return s.bind_to_port(host, port) ? port : -1;
  };
  i.port = bind(*i.server, i.config.host, i.config.port);
  if (i.port <= 0) {
    throw std::runtime_error("cannot bind " + i.config.host + ":" + std::to_string(i.config.port));
  }
  i.control_port = bind(i.control, "127.0.0.1", i.config.control_port);
  if (i.control_port <= 0) {
    throw std::runtime_error("cannot bind the control port " +
                             std::to_string(i.config.control_port));
  }
  i.server_thread = std::thread([&i] { i.server->listen_after_bind(); });
  i.control_thread = std::thread([&i] { i.control.listen_after_bind(); });
}

void Gateway::stop() {
  Impl& i = *impl_;
  if (i.server) i.server->stop();
  i.control.stop();
  wait();
}

void Gateway::wait() {
  Impl& i = *impl_;
  if (i.server_thread.joinable()) i.server_thread.join();
  if (i.control_thread.joinable()) i.control_thread.join();
}

int Gateway::port() const { return impl_->port; }
int Gateway::control_port() const { return impl_->control_port; }

}  // namespace cloud

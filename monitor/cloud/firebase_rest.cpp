#include "monitor/cloud/firebase_rest.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <variant>

namespace cloud {
namespace {

// Token lifetimes are trusted until this long before the server's end.
constexpr double TOKEN_MARGIN_SECONDS = 60;
constexpr std::int64_t DEFAULT_TOKEN_LIFETIME_SECONDS = 3600;
// Of an error answer, at most this many bytes of its message go into a text.
constexpr std::size_t MAX_SERVER_MESSAGE_BYTES = 200;

// Firestore's timestamps span 0001-01-01 to 9999-12-31, in Unix seconds.
constexpr std::int64_t FIRST_TIMESTAMP_SECOND = -62135596800;
constexpr std::int64_t END_TIMESTAMP_SECOND = 253402300800;

std::string format_timestamp(double epoch_seconds) {
  if (!std::isfinite(epoch_seconds)) throw CloudError("a timestamp is not a finite number");
  const double whole = std::floor(epoch_seconds);
  if (whole < static_cast<double>(FIRST_TIMESTAMP_SECOND) ||
      whole >= static_cast<double>(END_TIMESTAMP_SECOND)) {
    throw CloudError("a timestamp falls outside the years 1 to 9999");
  }
  auto seconds = static_cast<std::int64_t>(whole);
  auto micros = static_cast<std::int64_t>(std::llround((epoch_seconds - whole) * 1e6));
  if (micros >= 1000000) {
    ++seconds;
    micros -= 1000000;
  }
  if (seconds >= END_TIMESTAMP_SECOND) {
    throw CloudError("a timestamp falls outside the years 1 to 9999");
  }
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{static_cast<int>(days)}}};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(second_of_day / 3600),
                static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60),
                static_cast<int>(micros / 1000));
  return text;
}

Json encode_real(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return value;
}

std::int64_t decode_integer(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw CloudError("an integerValue is out of range: " + value.dump());
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_string()) throw CloudError("an integerValue is not text: " + value.dump());
  const auto& text = value.get_ref<const std::string&>();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw CloudError("an integerValue is not a 64-bit decimal number: " + value.dump());
  }
  return number;
}

double decode_real(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (value == "Infinity") return std::numeric_limits<double>::infinity();
  if (value == "-Infinity") return -std::numeric_limits<double>::infinity();
  throw CloudError("a doubleValue is not a number: " + value.dump());
}

const std::string& decode_text(const Json& value, const char* kind) {
  if (!value.is_string()) throw CloudError(std::string(kind) + " is not text");
  return value.get_ref<const std::string&>();
}

// The member `name` of `object` when present and not null.
const Json* member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

FieldMap decode_fields(const Json* fields) {
  FieldMap map;
  if (fields == nullptr) return map;
  if (!fields->is_object()) throw CloudError("a document's fields are not an object");
  for (const auto& [name, value] : fields->items()) map.set(name, _from_value(value));
  return map;
}

// A document path as the address's path: each segment's identifier
// percent-encoded whole, so a "/" inside one stays there as %2F.
std::string encode_path(const std::string& path) {
  std::string encoded;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    encoded +=
        _percent_encode(_percent_decode(std::string_view(path).substr(start, slash - start)));
    if (slash == std::string::npos) return encoded;
    encoded += '/';
    start = slash + 1;
  }
}

// The address as it may appear in an error text: without its query.
std::string shown_url(const std::string& url) { return url.substr(0, url.find('?')); }

// The `message` of a Google-style error answer ({"error": {"message": ...}},
// alone or as the first item of a list), whole.
std::string server_message(const std::string& body) {
  const Json answer = Json::parse(body, nullptr, false);
  const Json* item = &answer;
  if (answer.is_array() && !answer.empty()) item = &answer.front();
  if (!item->is_object()) return "";
  const Json* error = member(*item, "error");
  if (error == nullptr || !error->is_object()) return "";
  const Json* message = member(*error, "message");
  if (message == nullptr || !message->is_string()) return "";
  return message->get<std::string>();
}

// `text` cut to MAX_SERVER_MESSAGE_BYTES at a character boundary.
std::string shortened(std::string text) {
  if (text.size() > MAX_SERVER_MESSAGE_BYTES) {
    std::size_t cut = MAX_SERVER_MESSAGE_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

// A lifetime in whole seconds, written as text; the default when missing.
std::int64_t lifetime_seconds(const Json& answer, const char* name) {
  const Json* value = member(answer, name);
  if (value == nullptr) return DEFAULT_TOKEN_LIFETIME_SECONDS;
  std::int64_t seconds = 0;
  if (value->is_number_integer()) {
    seconds = value->get<std::int64_t>();
  } else {
    const std::string& text = decode_text(*value, name);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
      throw CloudError(std::string("the answer's ") + name + " is not a number of seconds");
    }
  }
  return seconds;
}

const std::string& required_text(const Json& answer, const char* name) {
  const Json* value = member(answer, name);
  if (value == nullptr || !value->is_string()) {
    throw CloudError(std::string("the answer has no ") + name);
  }
  return value->get_ref<const std::string&>();
}

void replace_all(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

// `secret` masked in `text` as it is and as it goes into an address or a
// form body.
void mask(std::string& text, const std::string& secret) {
  replace_all(text, secret);
  replace_all(text, _percent_encode(secret));
}

const Json& query_body() {
  static const Json body = Json::parse(R"({"structuredQuery": {
      "from": [{"collectionId": "accounts"}],
      "where": {"fieldFilter": {"field": {"fieldPath": "cloud_override"},
                                "op": "EQUAL",
                                "value": {"booleanValue": true}}}}})");
  return body;
}

}  // namespace

Json _to_value(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FieldValue::Null>) {
          return Json::object({{"nullValue", nullptr}});
        } else if constexpr (std::is_same_v<T, Timestamp>) {
          return Json::object({{"timestampValue", format_timestamp(v.epoch_seconds)}});
        } else if constexpr (std::is_same_v<T, bool>) {
          return Json::object({{"booleanValue", v}});
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return Json::object({{"integerValue", std::to_string(v)}});
        } else if constexpr (std::is_same_v<T, double>) {
          return Json::object({{"doubleValue", encode_real(v)}});
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Json::object({{"stringValue", v}});
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const FieldMap>>) {
          return Json::object({{"mapValue", Json::object({{"fields", _doc_to_fields(*v)}})}});
        } else {
          static_assert(std::is_same_v<T, std::shared_ptr<const FieldList>>);
          Json values = Json::array();
          for (const FieldValue& item : *v) values.push_back(_to_value(item));
          return Json::object({{"arrayValue", Json::object({{"values", std::move(values)}})}});
        }
      },
      value.kind());
}

FieldValue _from_value(const Json& value) {
  if (!value.is_object()) throw CloudError("a field value is not an object");
  if (value.contains("nullValue")) return FieldValue();
  if (const auto found = value.find("booleanValue"); found != value.end()) {
    if (!found->is_boolean()) throw CloudError("a booleanValue is not a boolean");
    return FieldValue(found->get<bool>());
  }
  if (const auto found = value.find("integerValue"); found != value.end()) {
    return FieldValue(decode_integer(*found));
  }
  if (const auto found = value.find("doubleValue"); found != value.end()) {
    return FieldValue(decode_real(*found));
  }
  if (const auto found = value.find("stringValue"); found != value.end()) {
    return FieldValue(decode_text(*found, "stringValue"));
  }
  if (const auto found = value.find("timestampValue"); found != value.end()) {
    return FieldValue(decode_text(*found, "timestampValue"));
  }
  if (const auto found = value.find("mapValue"); found != value.end()) {
    if (!found->is_object()) throw CloudError("a mapValue is not an object");
    return FieldValue(decode_fields(member(*found, "fields")));
  }
  if (const auto found = value.find("arrayValue"); found != value.end()) {
    if (!found->is_object()) throw CloudError("an arrayValue is not an object");
    FieldList list;
    if (const Json* values = member(*found, "values")) {
      if (!values->is_array()) throw CloudError("an arrayValue's values are not a list");
      for (const Json& item : *values) list.push_back(_from_value(item));
    }
    return FieldValue(std::move(list));
  }
  return FieldValue();
}

Json _doc_to_fields(const FieldMap& data) {
  Json fields = Json::object();
  for (const auto& [name, value] : data) fields[name] = _to_value(value);
  return fields;
}

FieldMap _fields_to_doc(const Json& document) {
  if (!document.is_object()) throw CloudError("a document is not an object");
  return decode_fields(member(document, "fields"));
}

FirestoreClient::FirestoreClient(CloudSettings settings, platform::HttpsClient& https,
                                 platform::Clock& clock)
    : settings_(std::move(settings)), urls_(derive_urls(settings_)), https_(https), clock_(clock) {}

void FirestoreClient::ensure_authenticated(const std::string& pc_id) {
  if (!id_token_) {
    _bootstrap(pc_id);
    return;
  }
  if (clock_.now() < token_expires_at_) return;
  try {
    _refresh();
  } catch (const CloudError&) {
    _bootstrap(pc_id);
  }
}

void FirestoreClient::_bootstrap(const std::string& pc_id) {
  const std::string issue = "issue_device_token (" + shown_url(urls_.ISSUE_TOKEN_URL) + ")";
  const platform::HttpsResponse issued =
      _send(issue, {"POST",
                    urls_.ISSUE_TOKEN_URL,
                    {{"Content-Type", "application/json"}},
                    _json_text(issue, Json::object({{"pc_id", pc_id}}))});
  _check_status(issue, issued);
  const Json issue_answer = _parse_token_answer(issue, issued);
  std::string custom_token;
  try {
    custom_token = required_text(issue_answer, "token");
  } catch (const CloudError& e) {
    _fail(issue, e.what());
  }
  custom_token_ = custom_token;

  const std::string sign_in = "sign-in (" + shown_url(urls_.SIGN_IN_URL) + ")";
  const platform::HttpsResponse signed_in = _send(
      sign_in,
      {"POST",
       urls_.SIGN_IN_URL,
       {{"Content-Type", "application/json"}},
       _json_text(sign_in, Json::object({{"token", custom_token}, {"returnSecureToken", true}}))});
  _check_status(sign_in, signed_in);
  const double received_at = clock_.now();
  const Json answer = _parse_token_answer(sign_in, signed_in);
  try {
    std::string id_token = required_text(answer, "idToken");
    std::string refresh_token = required_text(answer, "refreshToken");
    const std::int64_t lifetime = lifetime_seconds(answer, "expiresIn");
    id_token_ = std::move(id_token);
    refresh_token_ = std::move(refresh_token);
    token_expires_at_ = received_at + static_cast<double>(lifetime) - TOKEN_MARGIN_SECONDS;
  } catch (const CloudError& e) {
    _fail(sign_in, e.what());
  }
}

void FirestoreClient::_refresh() {
  const std::string what = "token refresh (" + shown_url(urls_.REFRESH_URL) + ")";
  const platform::HttpsResponse refreshed = _send(
      what,
      {"POST",
       urls_.REFRESH_URL,
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       "grant_type=refresh_token&refresh_token=" + _percent_encode(refresh_token_.value_or(""))});
  _check_status(what, refreshed);
  const double received_at = clock_.now();
  const Json answer = _parse_token_answer(what, refreshed);
  try {
    std::string id_token = required_text(answer, "id_token");
    std::string refresh_token = required_text(answer, "refresh_token");
    const std::int64_t lifetime = lifetime_seconds(answer, "expires_in");
    id_token_ = std::move(id_token);
    refresh_token_ = std::move(refresh_token);
    token_expires_at_ = received_at + static_cast<double>(lifetime) - TOKEN_MARGIN_SECONDS;
  } catch (const CloudError& e) {
    _fail(what, e.what());
  }
}

FirestoreClient::Headers FirestoreClient::_headers() const {
  return {{"Authorization", "Bearer " + id_token_.value_or("")}};
}

std::pair<bool, FieldMap> FirestoreClient::get_document(const std::string& pc_id,
                                                        const std::string& path) {
  const std::string what = "get_document " + path;
  ensure_authenticated(pc_id);
  const platform::HttpsResponse response =
      _send(what, {"GET", urls_.FIRESTORE_BASE_URL + "/" + encode_path(path), _headers(), ""});
  if (response.status == 404) return {false, FieldMap()};
  _check_status(what, response);
  const Json document = _parse(what, response.body);
  try {
    return {true, _fields_to_doc(document)};
  } catch (const CloudError& e) {
    _fail(what, e.what());
  }
}

void FirestoreClient::set_document(const std::string& pc_id, const std::string& path,
                                   const FieldMap& data) {
  const std::string what = "set_document " + path;
  const std::string body = _document_body(what, data);
  ensure_authenticated(pc_id);
  Headers headers = _headers();
  headers.emplace_back("Content-Type", "application/json");
  _check_status(what, _send(what, {"PATCH", urls_.FIRESTORE_BASE_URL + "/" + encode_path(path),
                                   std::move(headers), std::move(body)}));
}

void FirestoreClient::update_document(const std::string& pc_id, const std::string& path,
                                      const FieldMap& data) {
  if (data.empty()) return;
  const std::string what = "update_document " + path;
  const std::string body = _document_body(what, data);
  std::string url = urls_.FIRESTORE_BASE_URL + "/" + encode_path(path);
  char separator = '?';
  for (const auto& entry : data) {
    url += separator;
    url += "updateMask.fieldPaths=" + _percent_encode(entry.first);
    separator = '&';
  }
  ensure_authenticated(pc_id);
  Headers headers = _headers();
  headers.emplace_back("Content-Type", "application/json");
  _check_status(what, _send(what, {"PATCH", std::move(url), std::move(headers), std::move(body)}));
}

std::map<std::string, FieldMap> FirestoreClient::query_accounts_with_override(
    const std::string& pc_id) {
  const std::string what = "query_accounts_with_override pcs/" + pc_id;
  ensure_authenticated(pc_id);
  Headers headers = _headers();
  headers.emplace_back("Content-Type", "application/json");
  const platform::HttpsResponse response = _send(
      what, {"POST", urls_.FIRESTORE_BASE_URL + "/pcs/" + _percent_encode(pc_id) + ":runQuery",
             std::move(headers), query_body().dump()});
  _check_status(what, response);
  const Json answer = _parse(what, response.body);
  std::map<std::string, FieldMap> accounts;
  try {
    if (!answer.is_array()) throw CloudError("the answer is not a list");
    for (const Json& item : answer) {
      if (!item.is_object()) throw CloudError("an item of the answer is not an object");
      const Json* document = member(item, "document");
      if (document == nullptr) continue;
      if (!document->is_object()) throw CloudError("a document is not an object");
      const std::string& name = required_text(*document, "name");
      accounts[name.substr(name.rfind('/') + 1)] = _fields_to_doc(*document);
    }
  } catch (const CloudError& e) {
    _fail(what, e.what());
  }
  return accounts;
}

platform::HttpsResponse FirestoreClient::_send(const std::string& what,
                                               platform::HttpsRequest request) {
  platform::HttpsResponse response;
  const platform::Status sent = https_.send(request, response);
  if (!sent.is_ok()) throw CloudUnreachable(_redact(what + ": " + sent.message()));
  return response;
}

void FirestoreClient::_check_status(const std::string& what,
                                    const platform::HttpsResponse& response) const {
  if (response.status < 400) return;
  // Masked before it is cut, so no piece of a secret is left behind.
  const std::string message = shortened(_redact(server_message(response.body)));
  _fail(what, "HTTP " + std::to_string(response.status) + (message.empty() ? "" : ": " + message));
}

std::string FirestoreClient::_json_text(const std::string& what, const Json& json) const {
  try {
    return json.dump();
  } catch (const Json::exception& e) {
    _fail(what, std::string("a text is not UTF-8: ") + e.what());
  }
}

std::string FirestoreClient::_document_body(const std::string& what, const FieldMap& data) const {
  Json fields;
  try {
    fields = _doc_to_fields(data);
  } catch (const CloudError& e) {
    _fail(what, e.what());
  }
  return _json_text(what, Json::object({{"fields", std::move(fields)}}));
}

Json FirestoreClient::_parse(const std::string& what, const std::string& body) const {
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    _fail(what, std::string("the answer is not JSON: ") + e.what());
  }
}

Json FirestoreClient::_parse_token_answer(const std::string& what,
                                          const platform::HttpsResponse& response) const {
  Json answer = Json::parse(response.body, nullptr, false);
  if (answer.is_discarded()) {
    _fail(what, "the answer is not JSON (HTTP " + std::to_string(response.status) + ")");
  }
  return answer;
}

void FirestoreClient::_fail(const std::string& what, const std::string& detail) const {
  throw CloudError(_redact(what + ": " + detail));
}

std::string FirestoreClient::_redact(std::string text) const {
  mask(text, settings_.api_key);
  mask(text, custom_token_.value_or(""));
  mask(text, id_token_.value_or(""));
  mask(text, refresh_token_.value_or(""));
  return text;
}

}  // namespace cloud

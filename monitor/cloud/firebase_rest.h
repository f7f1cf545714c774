// The cloud document store over Firestore's REST interface, signed in as the
// PC itself: its PC code buys a custom token from the project's
// issue_device_token function, which is exchanged for an ID token and a
// refresh token. Calls block the calling thread; one thread only, no lock.
//
// The client never retries, waits or logs: every failure throws CloudError,
// whose text names the operation and never holds the API key or a token.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/cloud/cloud_settings.h"
#include "monitor/cloud/document_path.h"
#include "monitor/cloud/document_store.h"
#include "platform/clock.h"
#include "platform/https_client.h"

namespace cloud {

// Objects keep their members in insertion order, so field maps go out in
// their own order.
using Json = nlohmann::ordered_json;

// One field value in Firestore's REST form ({"integerValue": "42"}, ...).
// A timestamp goes out as YYYY-MM-DDTHH:MM:SS.mmmZ in UTC, taken to the
// nearest microsecond (which absorbs the double's binary rounding) and then
// cut to milliseconds; one that is not finite or falls outside the years 1 to
// 9999 throws CloudError. A real that is not finite goes out as "NaN",
// "Infinity" or "-Infinity", as the REST form spells them.
Json _to_value(const FieldValue& value);
// The value back from its REST form; timestamps stay their text, and kinds
// this system has no use for (references, geographic points, bytes) are null.
// Throws CloudError when a member has the wrong type or an integer's text is
// not a 64-bit decimal number.
FieldValue _from_value(const Json& value);
// A field map as the object of a document's `fields`.
Json _doc_to_fields(const FieldMap& data);
// The `fields` of a document object; missing or null gives an empty map.
FieldMap _fields_to_doc(const Json& document);

class FirestoreClient final : public DocumentStore {
 public:
  // `https` and `clock` must outlive the client; the clock's now() is the
  // time against which tokens expire.
  FirestoreClient(CloudSettings settings, platform::HttpsClient& https, platform::Clock& clock);

  std::pair<bool, FieldMap> get_document(const std::string& pc_id,
                                         const std::string& path) override;
  void set_document(const std::string& pc_id, const std::string& path,
                    const FieldMap& data) override;
  void update_document(const std::string& pc_id, const std::string& path,
                       const FieldMap& data) override;
  std::map<std::string, FieldMap> query_accounts_with_override(const std::string& pc_id) override;

  // Signs in when there is no ID token; refreshes an expired one and signs
  // in afresh when the refresh fails; otherwise sends nothing.
  void ensure_authenticated(const std::string& pc_id);

  const CloudUrls& urls() const { return urls_; }

 private:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  void _bootstrap(const std::string& pc_id);
  void _refresh();
  Headers _headers() const;

  // The answer to `request`; a transport failure throws CloudError under
  // `what`, the operation's name in error texts.
  platform::HttpsResponse _send(const std::string& what, platform::HttpsRequest request);
  // Throws CloudError for a status of 400 or above.
  void _check_status(const std::string& what, const platform::HttpsResponse& response) const;
  // `json` as text; throws CloudError when a text in it is not UTF-8.
  std::string _json_text(const std::string& what, const Json& json) const;
  // {"fields": ...} of `data`; throws CloudError when a value cannot be sent.
  std::string _document_body(const std::string& what, const FieldMap& data) const;
  // The body as JSON; throws CloudError when it is not.
  Json _parse(const std::string& what, const std::string& body) const;
  // A token call's answer as JSON; throws CloudError when it is not, with a
  // text that holds nothing of the answer, since the parser's own would
  // quote the piece of a token it stopped at.
  Json _parse_token_answer(const std::string& what, const platform::HttpsResponse& response) const;
  [[noreturn]] void _fail(const std::string& what, const std::string& detail) const;
  // `text` with the API key and every token (custom, ID, refresh) replaced
  // by "***".
  std::string _redact(std::string text) const;

  const CloudSettings settings_;
  const CloudUrls urls_;
  platform::HttpsClient& https_;
  platform::Clock& clock_;

  // The last custom token issued, kept only so error texts can mask it.
  std::optional<std::string> custom_token_;
  std::optional<std::string> id_token_;
  std::optional<std::string> refresh_token_;
  double token_expires_at_ = 0;
};

}  // namespace cloud

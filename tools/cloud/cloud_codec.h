// Pure helpers of the local cloud: percent coding, query strings, Firestore
// value encoding for the panel, and the check that confines a device token to
// its own PC's documents.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace cloud {

// Decodes %XX escapes (an invalid escape stays as written); with
// `plus_is_space`, '+' becomes a space, as in form bodies and query strings.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Encodes everything except the unreserved characters (A-Z a-z 0-9 - . _ ~),
// so the result is safe as one path segment or one query value.
std::string percent_encode(std::string_view text);

// The pairs of a query string or form body ("a=1&b=2"), decoded, in order.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// Every value of `key` in `query`, in order.
std::vector<std::string> query_values(std::string_view query, std::string_view key);

// Plain JSON to a Firestore value: integer → integerValue (decimal text),
// real → doubleValue, bool → booleanValue, string → stringValue,
// null → nullValue, array → arrayValue, object → mapValue.
nlohmann::json to_firestore_value(const nlohmann::json& plain);
// A plain JSON object to a Firestore `fields` object.
nlohmann::json to_firestore_fields(const nlohmann::json& plain_object);

// A Firestore value back to plain JSON; timestamps, references and bytes
// come back as their text, an integerValue as a JSON integer.
nlohmann::json from_firestore_value(const nlohmann::json& value);
// A Firestore document (or its `fields`-less form) to a plain JSON object.
nlohmann::json from_firestore_document(const nlohmann::json& document);

// A field name as one element of an update mask: plain identifiers as they
// are, anything else back-quoted with ` and \ escaped.
std::string field_path(std::string_view name);

// A document path ("pcs/X/accounts/Joe Doe") with each segment
// percent-encoded; throws std::invalid_argument for an empty path or segment.
std::string encode_document_path(std::string_view path);

// Whether a decoded document path, relative to the documents root (e.g.
// "pcs/X/accounts/a", or "pcs/X:runQuery" with `query`), lies at or under
// "pcs/{pc_id}". Empty, "." and ".." segments are refused, so no spelling of
// the path can climb out of the PC's documents.
bool within_pc(std::string_view relative_path, std::string_view pc_id, bool query);

}  // namespace cloud

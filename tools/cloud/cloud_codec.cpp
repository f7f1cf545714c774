#include "tools/cloud/cloud_codec.h"

#include <cstdint>
#include <stdexcept>

namespace cloud {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_identifier(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(name.front());
  if (!(first == '_' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    return false;
  }
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (query.empty()) return pairs;
  for (const std::string_view part : split(query, '&')) {
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(percent_decode(part, true), std::string());
    } else {
      pairs.emplace_back(percent_decode(part.substr(0, eq), true),
                         percent_decode(part.substr(eq + 1), true));
    }
  }
  return pairs;
}

std::vector<std::string> query_values(std::string_view query, std::string_view key) {
  std::vector<std::string> values;
  for (auto& [k, v] : parse_query(query)) {
    if (k == key) values.push_back(std::move(v));
  }
  return values;
}

nlohmann::json to_firestore_value(const nlohmann::json& plain) {
  using nlohmann::json;
  switch (plain.type()) {
    case json::value_t::null:
      return {{"nullValue", nullptr}};
    case json::value_t::boolean:
      return {{"booleanValue", plain.get<bool>()}};
    case json::value_t::number_integer:
      return {{"integerValue", std::to_string(plain.get<std::int64_t>())}};
    case json::value_t::number_unsigned:
      return {{"integerValue", std::to_string(plain.get<std::uint64_t>())}};
    case json::value_t::number_float:
      return {{"doubleValue", plain.get<double>()}};
    case json::value_t::string:
      return {{"stringValue", plain.get<std::string>()}};
    case json::value_t::array: {
      json values = json::array();
      for (const json& item : plain) values.push_back(to_firestore_value(item));
      return {{"arrayValue", {{"values", values}}}};
    }
    case json::value_t::object:
      return {{"mapValue", {{"fields", to_firestore_fields(plain)}}}};
    default:
      throw std::invalid_argument("value has no Firestore form: " + plain.dump());
  }
}

nlohmann::json to_firestore_fields(const nlohmann::json& plain_object) {
  if (!plain_object.is_object()) throw std::invalid_argument("fields must be a JSON object");
  nlohmann::json fields = nlohmann::json::object();
  for (const auto& [name, value] : plain_object.items()) fields[name] = to_firestore_value(value);
  return fields;
}

nlohmann::json from_firestore_value(const nlohmann::json& value) {
  using nlohmann::json;
  if (!value.is_object()) return nullptr;
  if (value.contains("nullValue")) return nullptr;
  if (const auto it = value.find("booleanValue"); it != value.end()) return *it;
  if (const auto it = value.find("integerValue"); it != value.end()) {
    return it->is_string() ? json(std::stoll(it->get<std::string>())) : *it;
  }
  for (const char* kind : {"doubleValue", "stringValue", "timestampValue", "referenceValue",
                           "bytesValue", "geoPointValue"}) {
    if (const auto it = value.find(kind); it != value.end()) return *it;
  }
  if (const auto it = value.find("mapValue"); it != value.end()) {
    return from_firestore_document(*it);
  }
  if (const auto it = value.find("arrayValue"); it != value.end()) {
    json items = json::array();
    if (const auto values = it->find("values"); values != it->end() && values->is_array()) {
      for (const json& item : *values) items.push_back(from_firestore_value(item));
    }
    return items;
  }
  return nullptr;
}

nlohmann::json from_firestore_document(const nlohmann::json& document) {
  nlohmann::json plain = nlohmann::json::object();
  if (const auto fields = document.find("fields");
      fields != document.end() && fields->is_object()) {
    for (const auto& [name, value] : fields->items()) plain[name] = from_firestore_value(value);
  }
  return plain;
}

std::string field_path(std::string_view name) {
  if (is_identifier(name)) return std::string(name);
  std::string quoted = "`";
  for (const char c : name) {
    if (c == '`' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('`');
  return quoted;
}

std::string encode_document_path(std::string_view path) {
  if (path.empty()) throw std::invalid_argument("empty document path");
  std::string encoded;
  for (const std::string_view segment : split(path, '/')) {
    if (segment.empty()) {
      throw std::invalid_argument("empty segment in document path: " + std::string(path));
    }
    if (!encoded.empty()) encoded.push_back('/');
    encoded += percent_encode(segment);
  }
  return encoded;
}

bool within_pc(std::string_view relative_path, std::string_view pc_id, bool query) {
  if (pc_id.empty()) return false;
  if (query) {
    constexpr std::string_view kVerb = ":runQuery";
    if (!relative_path.ends_with(kVerb)) return false;
    relative_path.remove_suffix(kVerb.size());
  }
  const std::vector<std::string_view> segments = split(relative_path, '/');
  if (segments.size() < 2 || segments[0] != "pcs" || segments[1] != pc_id) return false;
  for (const std::string_view segment : segments) {
    if (segment.empty() || segment == "." || segment == "..") return false;
  }
  return true;
}

}  // namespace cloud

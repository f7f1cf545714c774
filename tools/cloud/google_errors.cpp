#include "tools/cloud/google_errors.h"

namespace cloud {
namespace {

using nlohmann::json;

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

}  // namespace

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

}  // namespace cloud

// The error answers of the services the gateway stands for, in the shapes
// the real services send, so the client meets them as it would for real.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cloud {

// The body a Google front end sends with an error page.
std::string html_error_page(int status);

// {"error": {"code", "message", "status"}}, the status being the RPC name of
// the HTTP `status`.
nlohmann::json google_error(int status, const std::string& message);

// The Identity Toolkit's error shape: the reason as the message, repeated in
// `errors`.
nlohmann::json identity_error(const std::string& reason);

// A key that is not the project's, for `service`; no key at all; an ID token
// that is not valid; a request the access rules refuse.
nlohmann::json api_key_error(const std::string& service);
nlohmann::json missing_api_key_error();
nlohmann::json unauthenticated_error();
nlohmann::json permission_error();

}  // namespace cloud

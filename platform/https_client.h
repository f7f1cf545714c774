// HTTPS requests to the cloud. Every backend verifies the server's
// certificate and host name, always, and speaks only HTTPS. A request gives
// up after 15 seconds of connecting (TLS handshake included) and after about
// 15 seconds of a stalled response (no data moving).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace platform {

inline constexpr int HTTPS_CONNECT_TIMEOUT_SECONDS = 15;
inline constexpr int HTTPS_RESPONSE_WAIT_SECONDS = 15;

struct HttpsRequest {
  std::string method;  // "GET", "POST", "PATCH", ...
  std::string url;     // an https:// address
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent as is; a GET sends none
};

struct HttpsResponse {
  int status = 0;
  std::string body;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // Any answer from the server, whatever its status, is a success that fills
  // `response`; a failure is one of transport (no connection, name
  // resolution, TLS or certificate, time-out), with a readable text.
  virtual Status send(const HttpsRequest& request, HttpsResponse& response) = 0;
};

}  // namespace platform

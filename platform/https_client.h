// HTTPS requests to the cloud. Every backend verifies the server's
// certificate and host name, always, and speaks only HTTPS. A request fails
// after 15 seconds of connecting (TLS handshake included); once connected,
// after 15 seconds without a byte sent or received, counted from the last
// one, so a silent server holds the caller no longer; after 60 seconds in
// all, so a server that trickles its answer cannot hold it for ever; and as
// soon as the response body passes 8 MiB.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace platform {

inline constexpr int HTTPS_CONNECT_TIMEOUT_SECONDS = 15;
inline constexpr int HTTPS_RESPONSE_WAIT_SECONDS = 15;
inline constexpr int HTTPS_CALL_TIMEOUT_SECONDS = 60;
inline constexpr std::size_t HTTPS_MAX_BODY_BYTES = 8 * 1024 * 1024;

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
  // resolution, TLS or certificate, one of the time-outs above, a body over
  // the cap), with a readable text that says which.
  virtual Status send(const HttpsRequest& request, HttpsResponse& response) = 0;
};

}  // namespace platform

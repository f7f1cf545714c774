#include "platform/linux/curl_https_client.h"

#include <curl/curl.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace platform::linux_backend {
namespace {

// libcurl's global set-up is not thread-safe and must precede every handle;
// it runs once per process and is never undone.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl could not be initialised");
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

bool read_file(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return !in.bad();
}

std::string default_ca_bundle(CURL* easy) {
  char* path = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) return path;
  return "/etc/ssl/certs/ca-certificates.crt";
}

size_t append_body(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

struct CurlHttpsClient::Handle {
  EasyHandle easy;
};

CurlHttpsClient::CurlHttpsClient(CurlHttpsOptions options)
    : options_(std::move(options)), handle_(std::make_unique<Handle>()) {
  initialise_curl_once();
  handle_->easy.reset(curl_easy_init());
  if (!handle_->easy) throw std::runtime_error("libcurl could not make a transfer handle");
  if (options_.extra_ca_file.empty()) return;

  std::string extra;
  if (!read_file(options_.extra_ca_file, extra)) {
    throw std::runtime_error("the certificate authority file '" + options_.extra_ca_file +
                             "' cannot be read");
  }
  if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    throw std::runtime_error("the certificate authority file '" + options_.extra_ca_file +
                             "' holds no PEM certificate");
  }
  // A bundle given as a blob replaces libcurl's file, so the system's
  // authorities go first into the same blob; a missing system bundle leaves
  // the extra ones alone.
  std::string system;
  const std::string system_file = options_.system_ca_file.empty()
                                      ? default_ca_bundle(handle_->easy.get())
                                      : options_.system_ca_file;
  if (read_file(system_file, system)) trust_pem_ = system + "\n";
  trust_pem_ += extra;
}

CurlHttpsClient::~CurlHttpsClient() = default;

Status CurlHttpsClient::send(const HttpsRequest& request, HttpsResponse& response) {
  CURL* easy = handle_->easy.get();
  // Reset clears the previous request's options but keeps open connections.
  curl_easy_reset(easy);

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return Status::failure("out of memory for the request headers");
    headers.release();
    headers.reset(grown);
  }
  // No "Expect: 100-continue" pause before larger bodies.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:")) {
    headers.release();
    headers.reset(grown);
  }

  std::string body;
  char error_text[CURL_ERROR_SIZE] = {};
  // The handle points at the locals above until it is reset again.
  struct ResetOnReturn {
    CURL* easy;
    ~ResetOnReturn() { curl_easy_reset(easy); }
  } reset_on_return{easy};
  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout_seconds));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.response_wait_seconds));
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_WRITEFUNCTION, append_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
  set(CURLOPT_HTTPHEADER, headers.get());
  if (!trust_pem_.empty()) {
    curl_blob trust{trust_pem_.data(), trust_pem_.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &trust);
  }
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (setup != CURLE_OK) {
    return Status::failure(std::string("the request cannot be set up: ") +
                           curl_easy_strerror(setup));
  }

  const CURLcode result = curl_easy_perform(easy);
  if (result != CURLE_OK) {
    std::string message = curl_easy_strerror(result);
    if (error_text[0] != '\0') message += std::string(": ") + error_text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return Status::failure(message);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.body = std::move(body);
  return Status::ok();
}

}  // namespace platform::linux_backend

#include "platform/linux/curl_https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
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

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

using SteadyClock = std::chrono::steady_clock;

enum class Ended { no, stalled, too_long, body_too_large };

// One call as libcurl's callbacks see it: the bytes that moved and when, the
// body so far, and which limit, if any, ended it.
struct Transfer {
  explicit Transfer(const CurlHttpsOptions& options)
      : started(SteadyClock::now()),
        wait(options.response_wait_seconds),
        call_limit(options.call_timeout_seconds),
        max_body(options.max_body_bytes) {}

  const SteadyClock::time_point started;
  const std::chrono::seconds wait;
  const std::chrono::seconds call_limit;
  const std::size_t max_body;
  // Before the connection is ready, the connect time-out applies instead of
  // the wait for bytes.
  bool connected = false;
  SteadyClock::time_point last_byte;
  curl_off_t received = 0;
  curl_off_t sent = 0;
  std::string body;
  Ended ended = Ended::no;
};

void note_byte(Transfer& t) {
  if (t.connected) t.last_byte = SteadyClock::now();
}

// The first moment at which a limit ends the call, as far as is known now.
SteadyClock::time_point deadline(const Transfer& t) {
  const SteadyClock::time_point whole = t.started + t.call_limit;
  return t.connected ? std::min(whole, t.last_byte + t.wait) : whole;
}

// Whether a limit has ended the call by `now`; records which one.
bool over_limit(Transfer& t, SteadyClock::time_point now) {
  if (t.ended != Ended::no) return true;
  if (now >= t.started + t.call_limit) {
    t.ended = Ended::too_long;
  } else if (t.connected && now >= t.last_byte + t.wait) {
    t.ended = Ended::stalled;
  }
  return t.ended != Ended::no;
}

// Called once the connection is ready (new or reused, TLS included), just
// before the request goes out: from here on, bytes are waited for.
int connection_ready(void* transfer, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(transfer);
  t.connected = true;
  t.last_byte = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

int transfer_progress(void* transfer, curl_off_t, curl_off_t received, curl_off_t,
                      curl_off_t sent) {
  auto& t = *static_cast<Transfer*>(transfer);
  if (received != t.received || sent != t.sent) {
    t.received = received;
    t.sent = sent;
    note_byte(t);
  }
  return over_limit(t, SteadyClock::now()) ? 1 : 0;
}

size_t head_line(char*, size_t size, size_t count, void* transfer) {
  note_byte(*static_cast<Transfer*>(transfer));
  return size * count;
}

size_t append_body(char* data, size_t size, size_t count, void* transfer) {
  auto& t = *static_cast<Transfer*>(transfer);
  const size_t bytes = size * count;
  if (bytes > t.max_body - t.body.size()) {
    t.ended = Ended::body_too_large;
    return CURL_WRITEFUNC_ERROR;
  }
  t.body.append(data, bytes);
  note_byte(t);
  return bytes;
}

// Milliseconds from now to `deadline`, rounded up so a wake-up is never early.
int milliseconds_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

std::string limit_text(Ended ended, const CurlHttpsOptions& options) {
  switch (ended) {
    case Ended::stalled:
      return "Timeout was reached: " + std::to_string(options.response_wait_seconds) +
             " s without a byte to or from the server";
    case Ended::too_long:
      return "Timeout was reached: the call took longer than " +
             std::to_string(options.call_timeout_seconds) + " s";
    case Ended::body_too_large:
      return "the response body is larger than " + std::to_string(options.max_body_bytes) +
             " bytes";
    case Ended::no:
      break;
  }
  return "";
}

}  // namespace

struct CurlHttpsClient::Handle {
  // The connection cache, kept across calls. Made at the first call, not
  // with the client: its wake-up sockets would take the descriptors of
  // standard output and error in a process started with them closed, before
  // the program has put its log files there.
  MultiHandle multi;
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

  Transfer transfer(options_);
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
  // The transfer loop below ends the call at its limits; libcurl's own
  // whole-call limit stands behind it.
  set(CURLOPT_TIMEOUT, static_cast<long>(options_.call_timeout_seconds));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes));
  set(CURLOPT_PREREQFUNCTION, connection_ready);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, transfer_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, head_line);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_WRITEFUNCTION, append_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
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

  if (!handle_->multi) handle_->multi.reset(curl_multi_init());
  CURLM* multi = handle_->multi.get();
  if (multi == nullptr) return Status::failure("libcurl could not make a connection cache");
  if (const CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
    return Status::failure(std::string("the request cannot be started: ") +
                           curl_multi_strerror(added));
  }
  // Taking the handle out mid-transfer ends the transfer and closes its
  // connection.
  struct RemoveOnReturn {
    CURLM* multi;
    CURL* easy;
    ~RemoveOnReturn() { curl_multi_remove_handle(multi, easy); }
  } remove_on_return{multi, easy};

  int running = 0;
  CURLMcode driven = curl_multi_perform(multi, &running);
  while (driven == CURLM_OK && running > 0) {
    // The progress callback ends the call at a limit; this is for a state in
    // which libcurl does not call it.
    if (over_limit(transfer, SteadyClock::now())) break;
    driven = curl_multi_poll(multi, nullptr, 0, milliseconds_until(deadline(transfer)), nullptr);
    if (driven == CURLM_OK) driven = curl_multi_perform(multi, &running);
  }
  if (driven != CURLM_OK) return Status::failure(curl_multi_strerror(driven));

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      result = message->data.result;
    }
  }
  Ended ended = transfer.ended;
  if (ended == Ended::no && result == CURLE_FILESIZE_EXCEEDED) {
    ended = Ended::body_too_large;
  }
  if (ended == Ended::no && result == CURLE_OPERATION_TIMEDOUT &&
      SteadyClock::now() - transfer.started >= transfer.call_limit) {
    ended = Ended::too_long;
  }
  if (ended != Ended::no) return Status::failure(limit_text(ended, options_));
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
  response.body = std::move(transfer.body);
  return Status::ok();
}

}  // namespace platform::linux_backend

// The gateway's implementation, shared by the files of its parts: the
// request record with its injected failures (request_record.cpp), the public
// HTTPS side (public_side.cpp), the control side on loopback
// (control_side.cpp), and the servers themselves (gateway.cpp). Handlers run
// on the servers' threads; `mutex_` guards the state they share.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/cloud/gateway.h"

namespace cloud {

struct Gateway::Impl {
  // One pending injected failure; it applies to the next `remaining` requests
  // of its kind.
  struct Failure {
    std::string kind;
    int remaining = 1;
    int status = 0;  // 0: no error answer
    std::string body;
    std::string content_type;
    long long delay_ms = 0;
    bool drop = false;
    // Held until the control API releases the held requests.
    bool hold = false;
    // The answer's body goes out `trickle_bytes` at a time, each after
    // `trickle_every_ms`; 0: at once.
    long long trickle_bytes = 0;
    long long trickle_every_ms = 0;

    nlohmann::json to_json() const {
      return {{"kind", kind},
              {"remaining", remaining},
              {"status", status},
              {"body", body},
              {"content_type", content_type},
              {"delay_ms", delay_ms},
              {"drop", drop},
              {"hold", hold},
              {"trickle_bytes", trickle_bytes},
              {"trickle_every_ms", trickle_every_ms}};
    }
  };

  struct IdToken {
    std::string pc_id;
    std::chrono::steady_clock::time_point expires_at;
  };

  // Where a request's record entry sits, so its status can be filled in when
  // the answer is known; a reset or clear in between invalidates it.
  struct RecordSlot {
    std::uint64_t generation = 0;
    std::size_t index = 0;
  };

  explicit Impl(GatewayConfig c);

  GatewayConfig config_;
  std::unique_ptr<httplib::SSLServer> server_;
  httplib::Server control_;
  std::thread server_thread_;
  std::thread control_thread_;
  int port_ = 0;
  int control_port_ = 0;

  std::mutex mutex_;  // guards everything below
  long long lifetime_seconds_;
  std::mt19937_64 random_;
  std::map<std::string, std::string> custom_tokens_;   // token → pc_id
  std::map<std::string, IdToken> id_tokens_;           // token → binding
  std::map<std::string, std::string> refresh_tokens_;  // token → pc_id
  std::set<std::string> signed_in_users_;
  std::vector<Failure> failures_;
  std::vector<nlohmann::json> records_;
  std::uint64_t record_generation_ = 0;
  // Held requests wait for the release count to move, or for the gateway to
  // stop; a stopping gateway also ends every trickle.
  std::condition_variable released_;
  std::uint64_t releases_ = 0;
  bool stopping_ = false;

  std::string documents_root() const;
  // A client of the emulator, which the gateway calls as its administrator.
  httplib::Client emulator() const;
  // Routes every request of both servers to its handler.
  void install_handlers();
  void install_public_handlers();
  void install_control_handlers();

  static void send_json(httplib::Response& res, int status, const nlohmann::json& body);
  static std::string query_of(const httplib::Request& req);

  // Classification and the request record
  std::string kind_of(const httplib::Request& req) const;
  RecordSlot record(const httplib::Request& req, const std::string& kind);
  void finish(const RecordSlot& slot, int status, const char* injected);
  std::optional<Failure> take_failure(const std::string& kind);
  // Waits until the held requests are released or the gateway stops.
  void hold();
  // Sends the answer already in `res` slowly, as `failure` says; `slot` gets
  // its status once the last byte went or the client left.
  void trickle(httplib::Response& res, const Failure& failure, const RecordSlot& slot);
  // Releases every held request; with `stop`, for good and ending trickles.
  void release(bool stop);

  // The public (HTTPS) side
  std::string new_token(std::string_view prefix);
  static std::string uid_of(const std::string& pc_id);
  void handle(const httplib::Request& req, httplib::Response& res);
  void log(const httplib::Request& req, const std::string& outcome);
  void dispatch(const std::string& kind, const httplib::Request& req, httplib::Response& res);
  void issue_token(const httplib::Request& req, httplib::Response& res);
  // The answer for a wrong or missing `key`, or nullopt when it is right.
  std::optional<std::pair<int, nlohmann::json>> key_error(const httplib::Request& req,
                                                          const std::string& service) const;
  // A new ID token for `pc_id`; the mutex must be held.
  std::string issue_id_token(const std::string& pc_id);
  void sign_in(const httplib::Request& req, httplib::Response& res);
  void refresh(const httplib::Request& req, httplib::Response& res);
  void document_call(const std::string& kind, const httplib::Request& req, httplib::Response& res);
  // Sends the request to the emulator with the same target and body, as the
  // administrator, and returns its status and body unchanged.
  void forward(const httplib::Request& req, httplib::Response& res) const;

  // The control (plain HTTP) side
  static void control_error(httplib::Response& res, int status, const std::string& message);
  static nlohmann::json control_body(const httplib::Request& req);
  void reset(httplib::Response& res);
  void requests(const httplib::Request& req, httplib::Response& res);
  void add_failure(const httplib::Request& req, httplib::Response& res);
  std::string document_target(const nlohmann::json& body, bool with_mask) const;
  // Writes the document straight to the emulator: whole, or only the named
  // fields when `patch`.
  void write_document(const httplib::Request& req, httplib::Response& res, bool patch);
  void read_document(const httplib::Request& req, httplib::Response& res);
  // Deletes the document straight in the emulator; a missing one is no
  // error, as in the store.
  void delete_document(const httplib::Request& req, httplib::Response& res);
  // Runs a control handler, answering 400 for a malformed request.
  void guarded(const httplib::Request& req, httplib::Response& res,
               void (Impl::*handler)(const httplib::Request&, httplib::Response&));
  void set_lifetime(const httplib::Request& req, httplib::Response& res);
  void revoke(const httplib::Request&, httplib::Response& res);
  void clear_requests(const httplib::Request&, httplib::Response& res);
  void release_handler(const httplib::Request&, httplib::Response& res);
  void clear_failures(const httplib::Request&, httplib::Response& res);
  void list_failures(const httplib::Request&, httplib::Response& res);
  void set_doc(const httplib::Request& req, httplib::Response& res);
  void patch_doc(const httplib::Request& req, httplib::Response& res);
  void reset_handler(const httplib::Request&, httplib::Response& res);
};

}  // namespace cloud

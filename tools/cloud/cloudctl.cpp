// `cloudctl`: the local cloud's control client for scripts. Every answer is
// printed as JSON, one value a line; a failure prints a message to standard
// error and exits 1 (2 for a usage error).
#include <httplib.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: cloudctl [--control URL] COMMAND\n"
    "  URL defaults to $PARENTAL_CLOUD_CONTROL.\n"
    "  reset                          clear documents, record, tokens, failures, lifetime\n"
    "  requests [--since N] [--kind K]  the request record, one request a line\n"
    "  clear-requests                 empty the request record\n"
    "  lifetime SECONDS               lifetime of ID tokens issued from now on\n"
    "  revoke                         revoke every refresh token\n"
    "  fail KIND [--status S] [--html|--json] [--body TEXT] [--delay-ms D] [--drop]\n"
    "            [--hold] [--trickle BYTES --every-ms MS]\n"
    "            [--count N]          inject a failure into the next N calls of KIND\n"
    "                                 (issue_token, sign_in, refresh, get, patch, query, any);\n"
    "                                 --hold: no answer until release; --trickle: the answer's\n"
    "                                 body BYTES at a time, each after MS milliseconds\n"
    "  failures                       the failures still waiting\n"
    "  clear-failures                 drop the failures still waiting\n"
    "  release                        let every held call go on to its answer\n"
    "  set-doc PATH JSON              write a document whole, from plain JSON\n"
    "  patch-doc PATH JSON            write the named fields of a document\n"
    "  get-doc PATH [--raw]           a document as plain JSON (null when missing);\n"
    "                                 --raw: as the store holds it\n"
    "  delete-doc PATH                delete a document; a missing one is no error\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Control {
 public:
  explicit Control(const std::string& url) : url_(url), client_(url) {
    client_.set_connection_timeout(5);
    client_.set_read_timeout(60);
  }

  json get(const std::string& path) { return check(client_.Get(path), path); }

  json post(const std::string& path, const json& body = json::object()) {
    return check(client_.Post(path, body.dump(), "application/json"), path);
  }

 private:
  json check(const httplib::Result& result, const std::string& path) {
    if (!result) {
      throw std::runtime_error("cannot reach the control API at " + url_ + ": " +
                               httplib::to_string(result.error()));
    }
    json answer = json::parse(result->body, nullptr, false);
    if (result->status != 200) {
      const std::string message =
          answer.is_object() && answer.contains("error") ? answer["error"].dump() : result->body;
      throw std::runtime_error(path + " answered " + std::to_string(result->status) + ": " +
                               message);
    }
    if (answer.is_discarded()) throw std::runtime_error(path + " answered no JSON");
    return answer;
  }

  std::string url_;
  httplib::Client client_;
};

json parse_json(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) throw UsageError("not JSON: " + text);
  return value;
}

long long parse_number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw UsageError(what + " must be a number: " + text);
  return value;
}

void need(const std::vector<std::string>& args, std::size_t count) {
  if (args.size() < count) throw UsageError("missing arguments for " + args[0]);
}

int run(std::vector<std::string> args) {
  std::string url;
  if (const char* env = std::getenv("PARENTAL_CLOUD_CONTROL")) url = env;
  if (args.size() >= 2 && args[0] == "--control") {
    url = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) throw UsageError("no command");
  if (url.empty()) throw UsageError("no control URL: give --control URL or PARENTAL_CLOUD_CONTROL");
  Control control(url);
  const std::string& command = args[0];
  const auto print = [](const json& value) { std::cout << value.dump() << "\n"; };

  if (command == "reset" || command == "clear-requests" || command == "revoke" ||
      command == "release" || command == "clear-failures") {
    print(control.post("/" + command));
  } else if (command == "requests") {
    std::string query;
    for (std::size_t i = 1; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) throw UsageError("missing value after " + args[i]);
      if (args[i] == "--since") {
        query += "&since=" + std::to_string(parse_number(args[i + 1], "--since"));
      } else if (args[i] == "--kind") {
        query += "&kind=" + args[i + 1];
      } else {
        throw UsageError("unknown option " + args[i]);
      }
    }
    if (!query.empty()) query[0] = '?';
    for (const json& entry : control.get("/requests" + query)) print(entry);
  } else if (command == "failures") {
    for (const json& entry : control.get("/failures")) print(entry);
  } else if (command == "lifetime") {
    need(args, 2);
    print(control.post("/lifetime", {{"seconds", parse_number(args[1], "SECONDS")}}));
  } else if (command == "fail") {
    need(args, 2);
    json failure = {{"kind", args[1]}};
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::string& option = args[i];
      const auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError("missing value after " + option);
        return args[++i];
      };
      if (option == "--html" || option == "--json") {
        failure["body_type"] = option.substr(2);
      } else if (option == "--drop") {
        failure["drop"] = true;
      } else if (option == "--hold") {
        failure["hold"] = true;
      } else if (option == "--trickle") {
        failure["trickle_bytes"] = parse_number(value(), "--trickle");
      } else if (option == "--every-ms") {
        failure["trickle_every_ms"] = parse_number(value(), "--every-ms");
      } else if (option == "--status") {
        failure["status"] = parse_number(value(), "--status");
      } else if (option == "--delay-ms") {
        failure["delay_ms"] = parse_number(value(), "--delay-ms");
      } else if (option == "--count") {
        failure["count"] = parse_number(value(), "--count");
      } else if (option == "--body") {
        failure["body"] = value();
      } else {
        throw UsageError("unknown option " + option);
      }
    }
    print(control.post("/fail", failure));
  } else if (command == "set-doc" || command == "patch-doc") {
    need(args, 3);
    print(control.post("/" + command, {{"path", args[1]}, {"fields", parse_json(args[2])}}));
  } else if (command == "get-doc") {
    need(args, 2);
    const bool raw = args.size() > 2 && args[2] == "--raw";
    if (args.size() > 2 && !raw) throw UsageError("unknown option " + args[2]);
    const json answer = control.post("/get-doc", {{"path", args[1]}});
    if (!answer.value("exists", false)) {
      print(nullptr);
    } else {
      print(raw ? answer["document"] : answer["fields"]);
    }
  } else if (command == "delete-doc") {
    need(args, 2);
    print(control.post("/delete-doc", {{"path", args[1]}}));
  } else {
    throw UsageError("unknown command " + command);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "cloudctl: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "cloudctl: " << e.what() << "\n";
    return 1;
  }
}

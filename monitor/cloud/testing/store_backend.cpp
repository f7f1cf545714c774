#include "monitor/cloud/testing/store_backend.h"

#include <httplib.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "monitor/cloud/cloud_settings.h"
#include "monitor/cloud/firebase_rest.h"
#include "platform/linux/curl_https_client.h"

#if !defined(PARENTAL_LOCAL_CLOUD_SCRIPT) || !defined(PARENTAL_CLOUD_GATEWAY)
#error "the build must define PARENTAL_LOCAL_CLOUD_SCRIPT and PARENTAL_CLOUD_GATEWAY"
#endif

namespace cloud::testing {
namespace {

using PlainJson = nlohmann::json;

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variables of the `export NAME=VALUE` lines that local_cloud.sh writes;
// its values are addresses and paths that need no shell quoting.
std::map<std::string, std::string> exported_variables(const std::string& text) {
  std::map<std::string, std::string> variables;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view kExport = "export ";
    const std::size_t equals = line.find('=');
    if (!line.starts_with(kExport) || equals == std::string::npos) continue;
    variables[line.substr(kExport.size(), equals - kExport.size())] = line.substr(equals + 1);
  }
  return variables;
}

// A document path (document_path.h) as the control side takes it: each
// identifier as the local cloud holds it, joined by "/".
std::string control_path(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out += FakeStore::name_as_written(path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

PlainJson plain_value(const FieldValue& value) {
  if (value.is_null()) return nullptr;
  if (const bool* b = value.as_bool()) return *b;
  if (const std::int64_t* i = value.as_integer()) return *i;
  if (const double* d = value.as_real()) return *d;
  if (const std::string* s = value.as_text()) return *s;
  if (const FieldMap* map = value.as_map()) {
    PlainJson object = PlainJson::object();
    for (const auto& [name, inner] : *map) object[name] = plain_value(inner);
    return object;
  }
  if (const FieldList* list = value.as_list()) {
    PlainJson array = PlainJson::array();
    for (const FieldValue& item : *list) array.push_back(plain_value(item));
    return array;
  }
  throw std::invalid_argument("a timestamp has no plain JSON form for the control API");
}

PlainJson plain_fields(const FieldMap& fields) {
  PlainJson object = PlainJson::object();
  for (const auto& [name, value] : fields) object[name] = plain_value(value);
  return object;
}

// A running local cloud in a directory of its own, and its control API.
class LocalCloud {
 public:
  // Starts it, expecting the compiled project and key; throws
  // std::runtime_error with the script's output when it cannot.
  LocalCloud() : dir_(new_directory()) {
    const CloudSettings compiled = compiled_settings();
    const std::filesystem::path log = dir_ / "start.log";
    const std::string command =
        "LOCAL_CLOUD_PROJECT=" + shell_quoted(compiled.project_id) +
        " LOCAL_CLOUD_API_KEY=" + shell_quoted(compiled.api_key) + " " +
        shell_quoted(PARENTAL_LOCAL_CLOUD_SCRIPT) + " start " + shell_quoted(dir_.string()) + " " +
        shell_quoted(PARENTAL_CLOUD_GATEWAY) + " >" + shell_quoted(log.string()) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error(std::string("the local cloud could not be started by ") +
                               PARENTAL_LOCAL_CLOUD_SCRIPT + ": " + file_text(log));
    }
    started_ = true;
    const auto env = exported_variables(file_text(dir_ / "env"));
    settings_ = apply_overrides(compiled, env);
    const auto value = [&](const char* name) {
      const auto found = env.find(name);
      if (found == env.end() || found->second.empty()) {
        throw std::runtime_error(std::string("the local cloud's env file lacks ") + name);
      }
      return found->second;
    };
    if (value("PARENTAL_CLOUD_PROJECT") != compiled.project_id) {
      throw std::runtime_error("the local cloud serves another project than the compiled one");
    }
    ca_file_ = value("PARENTAL_CA_FILE");
    control_ = std::make_unique<httplib::Client>(value("PARENTAL_CLOUD_CONTROL"));
    control_->set_connection_timeout(5);
    control_->set_read_timeout(60);
  }
  ~LocalCloud() {
    if (!started_) return;
    control_.reset();
    const std::string command = shell_quoted(PARENTAL_LOCAL_CLOUD_SCRIPT) + " stop " +
                                shell_quoted(dir_.string()) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  LocalCloud(const LocalCloud&) = delete;
  LocalCloud& operator=(const LocalCloud&) = delete;

  const CloudSettings& settings() const { return settings_; }
  const std::string& ca_file() const { return ca_file_; }

  PlainJson get(const std::string& path) { return checked(path, control_->Get(path)); }
  PlainJson post(const std::string& path, const PlainJson& body = PlainJson::object()) {
    return checked(path, control_->Post(path, body.dump(), "application/json"));
  }

 private:
  static std::filesystem::path new_directory() {
    std::random_device random;
    std::ostringstream name;
    name << "parental-sync-cloud-" << std::hex << random() << random();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(dir);
    return dir;
  }

  static PlainJson checked(const std::string& path, const httplib::Result& result) {
    if (!result) {
      throw std::runtime_error("the local cloud's control API did not answer " + path + ": " +
                               httplib::to_string(result.error()));
    }
    if (result->status != 200) {
      throw std::runtime_error("the local cloud's control API answered " + path + " with " +
                               std::to_string(result->status) + ": " + result->body);
    }
    return PlainJson::parse(result->body);
  }

  std::filesystem::path dir_;
  bool started_ = false;
  CloudSettings settings_;
  std::string ca_file_;
  std::unique_ptr<httplib::Client> control_;
};

// Owns the one local cloud of the test program: started at the first call
// of cloud(), stopped when the tests end. A failed start is not tried again;
// every later call reports it.
class LocalCloudEnvironment final : public ::testing::Environment {
 public:
  LocalCloud& cloud() {
    if (!cloud_ && error_.empty()) {
      try {
        cloud_ = std::make_unique<LocalCloud>();
      } catch (const std::exception& e) {
        error_ = e.what();
      }
    }
    if (!cloud_) throw std::runtime_error(error_);
    return *cloud_;
  }
  void TearDown() override { cloud_.reset(); }

 private:
  std::unique_ptr<LocalCloud> cloud_;
  std::string error_;
};

LocalCloudEnvironment* const local_cloud_environment = static_cast<LocalCloudEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new LocalCloudEnvironment));

platform::linux_backend::CurlHttpsOptions https_options(const LocalCloud& cloud) {
  platform::linux_backend::CurlHttpsOptions options;
  options.extra_ca_file = cloud.ca_file();
  return options;
}

// The Firestore client on the local cloud. The gateway tells failures apart
// only as get, patch and query, so a failure of "set" or "update" is armed
// on the gateway just before the next call of that operation.
class LocalCloudBackend final : public StoreBackend {
 public:
  LocalCloudBackend(LocalCloud& cloud, platform::Clock& clock)
      : cloud_(cloud), https_(https_options(cloud)), client_(cloud.settings(), https_, clock) {
    cloud_.post("/reset");
  }

  DocumentStore& store() override { return armed_; }

  std::vector<std::string> call_lines() override {
    std::vector<std::string> lines;
    for (const Call& call : calls()) lines.push_back(call.line);
    return lines;
  }
  FieldMap sent(std::size_t index) override {
    const PlainJson entry = calls().at(index).entry;
    if (!entry["body"].is_object()) throw std::runtime_error("the call sent no document");
    const FieldMap fields = _fields_to_doc(Json::parse(entry["body"].dump()));
    const PlainJson& mask = entry["update_mask"];
    if (mask.empty()) return fields;
    // The record's body lost the order sent; the mask keeps it.
    FieldMap in_order;
    for (const PlainJson& name : mask) {
      const FieldValue* value = fields.find(name.get<std::string>());
      if (value == nullptr) {
        throw std::runtime_error("the update mask names " + name.dump() +
                                 ", which the body does not hold");
      }
      in_order.set(name.get<std::string>(), *value);
    }
    if (in_order.size() != fields.size()) {
      throw std::runtime_error("the body holds fields that the update mask does not name");
    }
    return in_order;
  }
  void clear_calls() override { cloud_.post("/clear-requests"); }

  void put_document(const std::string& path, const FieldMap& fields) override {
    cloud_.post("/set-doc", {{"path", control_path(path)}, {"fields", plain_fields(fields)}});
  }
  void panel_writes(const std::string& path, const FieldMap& fields) override {
    cloud_.post("/patch-doc", {{"path", control_path(path)}, {"fields", plain_fields(fields)}});
  }
  FieldMap document(const std::string& path) override {
    const PlainJson answer = cloud_.post("/get-doc", {{"path", control_path(path)}});
    if (!answer.value("exists", false)) throw std::out_of_range("no document " + path);
    return _fields_to_doc(Json::parse(answer["document"].dump()));
  }
  void erase_document(const std::string& path) override {
    cloud_.post("/delete-doc", {{"path", control_path(path)}});
  }

  void fail_next(const std::string& operation, int count, int status) override {
    failures_[operation] = {count, status};
  }
  bool exact_error_texts() const override { return false; }

 private:
  struct Call {
    std::string line;
    PlainJson entry;
  };

  // The document calls of the gateway's record, without the token calls and
  // the failures it was told to give.
  std::vector<Call> calls() {
    std::vector<Call> result;
    for (const PlainJson& entry : cloud_.get("/requests")) {
      const std::string kind = entry.value("kind", "");
      if (kind != "get" && kind != "patch" && kind != "query") continue;
      const std::string injected = entry.value("injected", "");
      if (injected == "status" || injected == "drop") continue;
      if (kind == "query") {
        result.push_back({"query", entry});
        continue;
      }
      const std::string operation =
          kind == "get" ? "get" : (entry["update_mask"].empty() ? "set" : "update");
      result.push_back({operation + " " + entry.value("document", ""), entry});
    }
    return result;
  }

  // Arms the gateway for this call of `operation` when a failure waits.
  void arm(const std::string& operation) {
    const auto found = failures_.find(operation);
    if (found == failures_.end() || found->second.first <= 0) return;
    --found->second.first;
    const std::string kind = operation == "get" || operation == "query" ? operation : "patch";
    const int status = found->second.second;
    if (status == kNoAnswer) {
      cloud_.post("/fail", {{"kind", kind}, {"count", 1}, {"drop", true}});
    } else {
      cloud_.post("/fail", {{"kind", kind}, {"count", 1}, {"status", status}});
    }
  }

  class ArmedStore final : public DocumentStore {
   public:
    explicit ArmedStore(LocalCloudBackend& backend) : backend_(backend) {}
    std::pair<bool, FieldMap> get_document(const std::string& pc_id,
                                           const std::string& path) override {
      backend_.arm("get");
      return backend_.client_.get_document(pc_id, path);
    }
    void set_document(const std::string& pc_id, const std::string& path,
                      const FieldMap& data) override {
      backend_.arm("set");
      backend_.client_.set_document(pc_id, path, data);
    }
    void update_document(const std::string& pc_id, const std::string& path,
                         const FieldMap& data) override {
      if (!data.empty()) backend_.arm("update");  // an empty update sends nothing
      backend_.client_.update_document(pc_id, path, data);
    }
    std::map<std::string, FieldMap> query_accounts_with_override(
        const std::string& pc_id) override {
      backend_.arm("query");
      return backend_.client_.query_accounts_with_override(pc_id);
    }

   private:
    LocalCloudBackend& backend_;
  };

  LocalCloud& cloud_;
  platform::linux_backend::CurlHttpsClient https_;
  FirestoreClient client_;
  ArmedStore armed_{*this};
  std::map<std::string, std::pair<int, int>> failures_;  // operation → count, status
};

}  // namespace

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kFake ? "Fake" : "LocalCloud";
}

void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::kFake ? "Fake" : "LocalCloud");
}

std::unique_ptr<StoreBackend> make_backend(Backend backend, platform::Clock& clock) {
  if (backend == Backend::kFake) return std::make_unique<FakeBackend>();
  return std::make_unique<LocalCloudBackend>(local_cloud_environment->cloud(), clock);
}

}  // namespace cloud::testing

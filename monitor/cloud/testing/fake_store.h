// A document store in memory for tests: documents by path, a record of every
// call in order, and failures injected by operation for the next N calls.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/cloud/document_path.h"
#include "monitor/cloud/document_store.h"

namespace cloud::testing {

struct StoreCall {
  std::string operation;  // "get", "set", "update" or "query"
  std::string path;       // empty for a query
  FieldMap data;          // what set or update sent
};

class FakeStore final : public DocumentStore {
 public:
  std::pair<bool, FieldMap> get_document(const std::string& pc_id,
                                         const std::string& path) override {
    record("get", pc_id, path, {});
    const auto it = documents.find(path);
    if (it == documents.end()) return {false, {}};
    return {true, it->second};
  }
  void set_document(const std::string& pc_id, const std::string& path,
                    const FieldMap& data) override {
    record("set", pc_id, path, data);
    documents[path] = data;
  }
  void update_document(const std::string& pc_id, const std::string& path,
                       const FieldMap& data) override {
    if (data.empty()) return;
    record("update", pc_id, path, data);
    FieldMap& document = documents[path];
    for (const auto& [name, value] : data) document.set(name, value);
  }
  std::map<std::string, FieldMap> query_accounts_with_override(const std::string& pc_id) override {
    record("query", pc_id, "", {});
    std::map<std::string, FieldMap> result;
    const std::string prefix = "pcs/" + path_segment(pc_id) + "/accounts/";
    for (const auto& [path, fields] : documents) {
      const FieldValue* flag = fields.find("cloud_override");
      if (path.starts_with(prefix) && flag != nullptr && flag->as_bool() && *flag->as_bool()) {
        result[name_as_written(path.substr(prefix.size()))] = fields;
      }
    }
    return result;
  }

  // A document identifier as the local cloud writes it in a document's name:
  // unencoded, but for a "/", which stays %2F, as Google's front end leaves
  // an escaped "/" of a document name undecoded.
  static std::string name_as_written(const std::string& segment) {
    std::string name;
    for (const char c : _percent_decode(segment)) {
      if (c == '/') {
        name += "%2F";
      } else {
        name += c;
      }
    }
    return name;
  }

  // The next `count` calls of `operation` ("get", "set", "update", "query")
  // fail with `message`; as an unreachable cloud with `unreachable`.
  void fail_next(const std::string& operation, int count = 1,
                 std::string message = "injected failure", bool unreachable = false) {
    failures[operation] = {count, {std::move(message), unreachable}};
  }

  // The operations and paths called so far, as "get pcs/x" lines.
  std::vector<std::string> call_lines() const {
    std::vector<std::string> lines;
    for (const StoreCall& call : calls) {
      lines.push_back(call.path.empty() ? call.operation : call.operation + " " + call.path);
    }
    return lines;
  }

  std::map<std::string, FieldMap> documents;
  std::vector<StoreCall> calls;
  std::string last_pc_id;

 private:
  void record(const std::string& operation, const std::string& pc_id, const std::string& path,
              const FieldMap& data) {
    last_pc_id = pc_id;
    auto failure = failures.find(operation);
    if (failure != failures.end() && failure->second.first > 0) {
      --failure->second.first;
      const auto& [message, unreachable] = failure->second.second;
      if (unreachable) throw CloudUnreachable(message);
      throw CloudError(message);
    }
    calls.push_back({operation, path, data});
  }

  // operation → how many calls still fail, with the message and whether the
  // cloud is unreachable
  std::map<std::string, std::pair<int, std::pair<std::string, bool>>> failures;
};

}  // namespace cloud::testing

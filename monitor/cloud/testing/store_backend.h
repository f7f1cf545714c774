// The cloud under a test of the sync pass, on either of two stores: the
// in-memory FakeStore, or the real Firestore client over HTTPS to the local
// cloud (tools/cloud), whose gateway's request record stands for the fake's.
// Both give the same view: the calls as "get PATH" lines, what each call
// sent, panel writes, documents read and erased, and injected failures.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/cloud/document_store.h"
#include "monitor/cloud/field_value.h"
#include "monitor/cloud/testing/fake_store.h"
#include "platform/clock.h"

namespace cloud::testing {

enum class Backend { kFake, kLocalCloud };

// "Fake" or "LocalCloud", the names of the instantiations.
std::string backend_name(const ::testing::TestParamInfo<Backend>& info);
// The same name in GoogleTest's messages and test lists.
void PrintTo(Backend backend, std::ostream* out);

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // The store the code under test is given.
  virtual DocumentStore& store() = 0;

  // The calls since the last clear_calls(), in order: "get PATH", "set
  // PATH", "update PATH" or "query", with PATH under the documents root (on
  // the local cloud, the address's path decoded, so an escaped "/" or "%"
  // inside an identifier reads as itself). A call failed by fail_next() is
  // not among them.
  virtual std::vector<std::string> call_lines() = 0;
  // What call `index` of call_lines() sent (a set or an update), its fields
  // in the order sent when the store keeps that order.
  virtual FieldMap sent(std::size_t index) = 0;
  virtual void clear_calls() = 0;

  // Writes the document whole, as its owner or the panel does.
  virtual void put_document(const std::string& path, const FieldMap& fields) = 0;
  // Writes the named fields, creating the document when missing, as the
  // panel does.
  virtual void panel_writes(const std::string& path, const FieldMap& fields) = 0;
  // The document as the store holds it; throws std::out_of_range when it is
  // missing.
  virtual FieldMap document(const std::string& path) = 0;
  // Deletes the document; a missing one is no error.
  virtual void erase_document(const std::string& path) = 0;

  // The next `count` calls of `operation` ("get", "set", "update", "query")
  // fail as an answer with `status` does; with kNoAnswer, as a connection
  // that closes with no answer at all.
  static constexpr int kNoAnswer = 0;
  virtual void fail_next(const std::string& operation, int count, int status) = 0;
  // Whether such a failure's text is exactly "HTTP <status>"; otherwise it
  // holds that text among its own (the operation, the server's message).
  virtual bool exact_error_texts() const = 0;
};

class FakeBackend final : public StoreBackend {
 public:
  DocumentStore& store() override { return fake; }
  std::vector<std::string> call_lines() override { return fake.call_lines(); }
  FieldMap sent(std::size_t index) override { return fake.calls.at(index).data; }
  void clear_calls() override { fake.calls.clear(); }
  void put_document(const std::string& path, const FieldMap& fields) override {
    fake.documents[path] = fields;
  }
  void panel_writes(const std::string& path, const FieldMap& fields) override {
    FieldMap& document = fake.documents[path];
    for (const auto& [name, value] : fields) document.set(name, value);
  }
  FieldMap document(const std::string& path) override { return fake.documents.at(path); }
  void erase_document(const std::string& path) override { fake.documents.erase(path); }
  void fail_next(const std::string& operation, int count, int status) override {
    if (status == kNoAnswer) {
      fake.fail_next(operation, count, "sem resposta", /*unreachable=*/true);
    } else {
      fake.fail_next(operation, count, "HTTP " + std::to_string(status));
    }
  }
  bool exact_error_texts() const override { return true; }

  FakeStore fake;
};

// The backend for one test. The local cloud is started at the first test
// that needs it and stopped when the test program ends; each test begins on
// an empty cloud. Throws std::runtime_error, naming the cause, when the
// local cloud cannot be started or reached.
std::unique_ptr<StoreBackend> make_backend(Backend backend, platform::Clock& clock);

}  // namespace cloud::testing

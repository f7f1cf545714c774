// The four operations on the PC's cloud documents that the sync uses. Every
// failure (transport, an error status, an unexpected answer) throws
// CloudError with a readable description that never holds a secret; a
// failure of transport throws its subclass CloudUnreachable. Document paths
// follow document_path.h.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "monitor/cloud/field_value.h"

namespace cloud {

class CloudError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cloud gave no answer at all (no connection, a time-out, TLS): the
// calls after it would wait out the same failure, so the sync pass ends.
class CloudUnreachable : public CloudError {
 public:
  using CloudError::CloudError;
};

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  // Whether the document at `path` exists, and its fields (empty when not).
  virtual std::pair<bool, FieldMap> get_document(const std::string& pc_id,
                                                 const std::string& path) = 0;
  // Replaces the whole document, creating it when missing.
  virtual void set_document(const std::string& pc_id, const std::string& path,
                            const FieldMap& data) = 0;
  // Writes only the fields of `data`, creating the document when missing;
  // sends nothing when `data` is empty.
  virtual void update_document(const std::string& pc_id, const std::string& path,
                               const FieldMap& data) = 0;
  // The account documents of the PC whose cloud_override is true, keyed by
  // the last segment of each document's name as the store wrote it: the
  // local cloud writes identifiers unencoded, and a store may percent-encode
  // them, so a key is the user name itself or its encoded form.
  virtual std::map<std::string, FieldMap> query_accounts_with_override(
      const std::string& pc_id) = 0;
};

}  // namespace cloud

#include "platform/sim/sim_account_rights.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::sim {
namespace {

// "S-1-" then one or more '-'-separated decimal numbers.
bool is_sid_text(std::string_view text) {
  if (!text.starts_with("S-1-")) return false;
  text.remove_prefix(4);
  bool digit_seen = false;
  for (const char c : text) {
    if (c == '-') {
      if (!digit_seen) return false;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen;
}

bool is_right_name(std::string_view name) {
  return name.size() > 2 && name.starts_with("Se") &&
         (name.ends_with("Privilege") || name.ends_with("Right"));
}

class SimRightsPolicy final : public RightsPolicy {
 public:
  SimRightsPolicy(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  Status remove_account_right(std::string_view sid, std::string_view right) override {
    if (!is_sid_text(sid)) {
      return Status::failure(
          "ConvertStringSidToSidW: The security ID structure is invalid. (1337)");
    }
    if (!is_right_name(right)) {
      return Status::failure(
          "LsaRemoveAccountRights: A specified privilege does not exist. (1313)");
    }
    const bool done = state_.run([&](SimMachine& m) {
      if (m.take_failure(SimOp::kRemoveAccountRights)) return false;
      const auto holders = m.account_rights.find(std::string(right));
      if (holders != m.account_rights.end()) std::erase(holders->second, sid);
      return true;
    });
    if (!done) return Status::failure("LsaRemoveAccountRights: Access is denied. (5)");
    recorder_.record("remove_account_rights", {std::string(sid), std::string(right)});
    return Status::ok();
  }

  Status add_account_right(std::string_view sid, std::string_view right) override {
    if (!is_sid_text(sid)) {
      return Status::failure(
          "ConvertStringSidToSidW: The security ID structure is invalid. (1337)");
    }
    if (!is_right_name(right)) {
      return Status::failure("LsaAddAccountRights: A specified privilege does not exist. (1313)");
    }
    const bool done = state_.run([&](SimMachine& m) {
      if (m.take_failure(SimOp::kAddAccountRights)) return false;
      std::vector<std::string>& holders = m.account_rights[std::string(right)];
      if (std::find(holders.begin(), holders.end(), sid) == holders.end()) {
        holders.emplace_back(sid);
      }
      return true;
    });
    if (!done) return Status::failure("LsaAddAccountRights: Access is denied. (5)");
    recorder_.record("add_account_rights", {std::string(sid), std::string(right)});
    return Status::ok();
  }

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace

Status SimAccountRights::open_policy(std::unique_ptr<RightsPolicy>* policy) {
  policy->reset();
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kOpenLsaPolicy); })) {
    return Status::failure("LsaOpenPolicy: Access is denied. (5)");
  }
  *policy = std::make_unique<SimRightsPolicy>(state_, recorder_);
  return Status::ok();
}

std::string_view builtin_group_name(std::string_view sid) {
  if (sid == kAdministratorsSid) return "Administrators";
  if (sid == kUsersSid) return "Users";
  return {};
}

}  // namespace platform::sim

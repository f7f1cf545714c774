#include "platform/sim/sim_computer.h"

#include <random>

namespace platform::sim {

std::string SimComputer::host_name() {
  return state_.run([](SimMachine& m) { return m.host_name; });
}

Status SimComputer::fill_random(std::span<std::uint8_t> bytes) {
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kFillRandom); })) {
    return Status::failure("O fornecedor de números aleatórios não está disponível.");
  }
  std::random_device source;  // the operating system's entropy, on Linux
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(source());
  return Status::ok();
}

Status SimComputer::set_normal_priority_class() {
  recorder_.record("set_priority_class", {"NORMAL_PRIORITY_CLASS"});
  return Status::ok();
}

Status SimComputer::caller_is_administrator(bool* admin) {
  *admin = state_.run([](SimMachine& m) { return m.programs_admin; });
  return Status::ok();
}

}  // namespace platform::sim

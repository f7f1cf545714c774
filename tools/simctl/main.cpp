// `simctl`: drives the simulated PC in PARENTAL_SIM_DIR. See simctl.h.
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/sim_shared_state.h"
#include "tools/simctl/simctl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return simctl::run(args, platform::sim::shared_folder_from_environment(), std::cout, std::cerr);
}

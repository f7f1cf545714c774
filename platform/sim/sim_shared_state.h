// A simulated PC shared by separate processes through a folder: `monitor`,
// the control tool and system tests drive one machine.
//
//   <folder>/machine.json   the machine (machine_to_json), replaced whole
//                           through a temporary file and a rename
//   <folder>/actions.jsonl  the action log: one JSON object a line, with
//                           "time" (simulated epoch seconds), "local"
//                           ("YYYY-MM-DD HH:MM:SS"), "kind" and "args"
//   <folder>/lock           every read and write of the two files above
//                           holds an exclusive flock on it; its first 8
//                           bytes are the machine's generation, which every
//                           write of machine.json bumps
//
// A state keeps the machine it last read or wrote, and reads machine.json
// again only when the generation or the file's identity (device, inode,
// size, modification and change times) differs from what it saw then, so a
// change made by another process is seen at once, two writes within one
// tick of the file system's clock included, while an unchanged machine is
// not parsed again. A program that edits machine.json in place without the
// lock is seen when its edit changes the file's size or times. Failures of
// the folder's files throw std::runtime_error. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

// The folder named by PARENTAL_SIM_DIR, or /var/lib/parental-sim.
std::string shared_folder_from_environment();

class SharedSimState final : public SimState {
 public:
  // Creates the folder when missing, and in it a new_running_machine() when
  // it holds none.
  explicit SharedSimState(std::string folder);
  ~SharedSimState() override;
  SharedSimState(const SharedSimState&) = delete;
  SharedSimState& operator=(const SharedSimState&) = delete;

  void run_locked(const std::function<void(SimMachine&)>& fn) override;

  // Replaces the machine with `machine` and empties the action log.
  void reset(const SimMachine& machine);
  // Appends `action` to the action log, as one line in one write.
  void append_action(const SimAction& action, const std::string& local_time);
  // Every action in the log, in order, from every program on this PC.
  std::vector<SimAction> actions();

  // How many times this state has parsed machine.json, for the tests and
  // benchmarks of the kept machine.
  std::uint64_t machine_reads() const { return machine_reads_.load(); }

  const std::string& folder() const { return folder_; }
  std::string machine_path() const { return folder_ + "/machine.json"; }
  std::string actions_path() const { return folder_ + "/actions.jsonl"; }

  // A new machine whose clock runs at rate 1 from the real current time, at
  // UTC offset 0.
  static SimMachine new_running_machine();

 private:
  class FolderLock;

  // What tells one version of machine.json from another.
  struct FileStamp {
    std::uint64_t generation = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
  };

  // The remaining members are used only under the folder's lock.

  // Makes kept_ the machine that machine.json holds now, reading it when
  // kept_ is not known to be that; false when there is no machine.json.
  bool load_machine();
  // Replaces machine.json with `machine` and keeps it as the file's machine.
  void write_machine(const SimMachine& machine);
  std::uint64_t read_generation();

  std::string folder_;
  int lock_fd_ = -1;
  std::mutex mutex_;  // flock does not exclude threads sharing lock_fd_
  // The machine as machine.json held it when stamp_ was taken; nullopt when
  // it must be read again.
  std::optional<SimMachine> kept_;
  FileStamp stamp_;
  // What run_locked() hands to its function, a copy of kept_ between calls,
  // so that an unchanged machine costs a comparison and no copy.
  SimMachine working_;
  std::atomic<std::uint64_t> machine_reads_ = 0;
};

}  // namespace platform::sim

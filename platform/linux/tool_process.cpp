#include "platform/linux/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/linux/fd.h"

extern char** environ;

namespace platform::linux_backend {
namespace {

struct Pipe {
  Fd read;
  Fd write;
};

// A file in memory holding `input`, positioned at its start. A tool that
// leaves without reading it can neither block nor signal this process, as it
// could through a pipe.
Status input_file(std::string_view input, Fd& file) {
  file = Fd(::memfd_create("rules", MFD_CLOEXEC));
  if (file.get() < 0) return errno_failure("memfd_create", errno);
  for (std::size_t written = 0; written < input.size();) {
    const ssize_t n = ::write(file.get(), input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure("write", errno);
    written += static_cast<std::size_t>(n);
  }
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return errno_failure("lseek", errno);
  return Status::ok();
}

Status open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno_failure("pipe2", errno);
  pipe.read = Fd(ends[0]);
  pipe.write = Fd(ends[1]);
  return Status::ok();
}

// Starts `argv` with `in`, `out` and `err` as its standard streams. The tool
// starts with no signal blocked and the usual dispositions, whatever the
// calling thread set for itself.
Status spawn(const std::vector<std::string>& argv, int in, int out, int err, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return errno_failure(argv[0], spawned);
  return Status::ok();
}

// Reads the tool's standard output and error as they come, until both close.
void collect(int out, int err, ToolOutput& output) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
}

Status wait_for_exit(pid_t pid, int& wait_status) {
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return errno_failure("waitpid", errno);
  }
  return Status::ok();
}

// Why a tool that ended with `wait_status` failed: what it said on standard
// error, on one line and without its usage hint, or else how it ended.
std::string failure_message(const std::string& program, std::string said, int wait_status) {
  std::string message = program + ": ";
  if (const auto cut = said.find("\nTry `"); cut != std::string::npos) said.resize(cut);
  while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
  std::replace(said.begin(), said.end(), '\n', ' ');
  if (!said.empty()) {
    message += said;
  } else if (WIFEXITED(wait_status)) {
    message += "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  } else {
    message += "ended by signal " + std::to_string(WTERMSIG(wait_status));
  }
  return message;
}

}  // namespace

Status run_tool(const std::vector<std::string>& argv, std::string_view input, ToolOutput& output) {
  Fd in;
  if (Status s = input_file(input, in); !s.is_ok()) return s;
  Pipe out, err;
  if (Status s = open_pipe(out); !s.is_ok()) return s;
  if (Status s = open_pipe(err); !s.is_ok()) return s;
  pid_t pid = 0;
  if (Status s = spawn(argv, in.get(), out.write.get(), err.write.get(), pid); !s.is_ok()) {
    return s;
  }
  // The tool holds its own copies; the streams end when it closes them.
  in.reset();
  out.write.reset();
  err.write.reset();

  collect(out.read.get(), err.read.get(), output);
  int wait_status = 0;
  if (Status s = wait_for_exit(pid, wait_status); !s.is_ok()) return s;
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return Status::ok();
  return Status::failure(failure_message(argv[0], output.err, wait_status));
}

}  // namespace platform::linux_backend

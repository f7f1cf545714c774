// The QR window's thread and its command queue. The window lives on a thread
// of its own ("QrWindow"), since the icon's message loop holds the main
// thread; the icon's thread only queues "show" and "quit", and the window
// thread alone makes toolkit calls.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/tray_desktop.h"

namespace tray {

// A first-in first-out queue of commands, safe between threads.
class CommandQueue {
 public:
  void push(std::string command);
  std::optional<std::string> try_pop();
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> commands_;
};

class QrWindow {
 public:
  // Each window thread builds its window from `describe`, called on that
  // thread. `log_line` receives "[Tray] Erro na janela do QR: ..." when the
  // window fails; it is called on the window thread.
  QrWindow(platform::QrWindowToolkit& toolkit,
           std::function<platform::QrWindowContent(double dpi)> describe,
           std::function<void(std::string_view)> log_line);
  // A thread that is still running is let go, as a background thread that
  // does not hold the process open; one that ended is joined.
  ~QrWindow();
  QrWindow(const QrWindow&) = delete;
  QrWindow& operator=(const QrWindow&) = delete;

  // Any thread: starts the window thread when there is none or it ended
  // (checked and started under one lock, so two quick calls start one
  // thread), then queues "show".
  void show();
  // Any thread: queues "quit".
  void close();

  // Window thread: takes the queued commands until none is left. "show"
  // presents the window; "quit" destroys it and returns false at once,
  // leaving the commands behind it queued; others are ignored. True when
  // the next poll is to be scheduled.
  bool poll();

  // The commands not taken yet, oldest first.
  std::vector<std::string> queued_commands() const { return commands_.snapshot(); }
  // How many window threads were started so far.
  int threads_started() const;
  // True while a window thread runs.
  bool thread_running() const;
  // Waits until the current window thread, if any, has ended.
  void wait_for_thread_end();

 private:
  void run_(const std::shared_ptr<std::atomic<bool>>& ended);

  platform::QrWindowToolkit& toolkit_;
  std::function<platform::QrWindowContent(double dpi)> describe_;
  std::function<void(std::string_view)> log_line_;
  CommandQueue commands_;
  mutable std::mutex lock_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> thread_ended_;
  int threads_started_ = 0;
};

}  // namespace tray

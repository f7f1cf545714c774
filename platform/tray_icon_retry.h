// When a notification-area icon that the shell refused is tried again. At
// logon the shell often refuses icons while the desktop still starts, and a
// restarted taskbar (also after a change of DPI) needs every icon added
// anew: each refusal begins a run of attempts, at each "TaskbarCreated" and
// every few seconds, and a run that has not shown the icon after two
// minutes ends in the last refusal. Both backends' icons follow
// it. Not thread-safe: the icon's loop alone uses it.
#pragma once

#include <algorithm>
#include <optional>

namespace platform {

class TrayIconRetry {
 public:
  static constexpr double kGiveUpAfterSeconds = 120;
  static constexpr double kRetryEverySeconds = 5;

  // A test of a real desktop may shorten the two minutes.
  explicit TrayIconRetry(double give_up_after = kGiveUpAfterSeconds,
                         double retry_every = kRetryEverySeconds)
      : give_up_after_(give_up_after), retry_every_(retry_every) {}

  enum class Next {
    kShown,   // the icon is in the notification area
    kWait,    // try again at "TaskbarCreated" or at next_attempt_at()
    kGiveUp,  // report the refusal: the run lasted its two minutes
  };

  // After an attempt to add the icon at `now`, seconds on a steady clock.
  Next after_attempt(bool added, double now) {
    if (added) {
      refused_since_.reset();
      return Next::kShown;
    }
    began_run_ = !refused_since_;
    if (began_run_) refused_since_ = now;
    const double give_up_at = *refused_since_ + give_up_after_;
    if (now >= give_up_at) return Next::kGiveUp;
    next_attempt_at_ = std::min(now + retry_every_, give_up_at);
    return Next::kWait;
  }

  // While waiting: when the next attempt is due, the last one at the end of
  // the run.
  double next_attempt_at() const { return next_attempt_at_; }
  // True after the refusal that began the current run.
  bool began_run() const { return began_run_; }

 private:
  double give_up_after_;
  double retry_every_;
  std::optional<double> refused_since_;
  double next_attempt_at_ = 0;
  bool began_run_ = false;
};

}  // namespace platform

// Session notifications of terminal services, as a window receives them: a
// message-only window of class and name "ParentalControlSessionWatcher",
// registered with WTSRegisterSessionNotification for every session, and the
// message loop of the thread that owns it. The window procedure hands each
// WM_WTSSESSION_CHANGE to the caller with its event code and passes every
// message, that one included, to DefWindowProcW.
//
// Thread-safety: a window belongs to the thread that created it, which runs
// its loop and destroys it; only end_message_loop() may be called from any
// other thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/status.h"

namespace platform {

// The event codes of WM_WTSSESSION_CHANGE (its wParam).
enum class SessionEvent : std::uint32_t {
  kConsoleConnect = 1,
  kConsoleDisconnect = 2,
  kRemoteConnect = 3,
  kRemoteDisconnect = 4,
  kSessionLogon = 5,
  kSessionLogoff = 6,
  kSessionLock = 7,
  kSessionUnlock = 8,
  kSessionRemoteControl = 9,
  kSessionCreate = 10,
  kSessionTerminate = 11,
};

class SessionNotificationWindow {
 public:
  // Unregisters the window when it was registered, destroys it and
  // unregisters its class, on the thread that created it.
  virtual ~SessionNotificationWindow() = default;

  // Waits until the event Global\TermSrvReadyEvent is set, which the system
  // does once the services that registration needs have started; until
  // then registration may fail (RPC_S_INVALID_BINDING). True when it is set;
  // false at once when the event cannot be opened (no such event), after
  // `seconds`, or once end_message_loop() was called (before or meanwhile).
  virtual bool wait_for_session_services(double seconds) = 0;

  // WTSRegisterSessionNotification(window, NOTIFY_FOR_ALL_SESSIONS); false
  // when it fails. Notifications reach the window only after it succeeded.
  virtual bool register_for_all_sessions() = 0;

  // Sleeps `seconds` of real time on the window's thread, between two
  // attempts at registration; false, and at once, when end_message_loop()
  // was called (before or meanwhile).
  virtual bool pause(double seconds) = 0;

  // GetMessageW, TranslateMessage and DispatchMessageW until WM_QUIT, on
  // the window's thread; the handler runs inside it. OK when the loop ended
  // on WM_QUIT; a failure with its text when the loop itself failed.
  virtual Status run_message_loop() = 0;

  // Ends the loop, as WM_QUIT posted to the window's thread does, and every
  // wait of the two above. From any thread, before or while the loop runs:
  // a loop or wait begun afterwards returns at once.
  virtual void end_message_loop() = 0;
};

class SessionNotifications {
 public:
  // An event code (SessionEvent, or any other the system sends) and the
  // session it concerns.
  using Handler = std::function<void(std::uint32_t event, std::uint32_t session_id)>;

  virtual ~SessionNotifications() = default;

  // GetModuleHandleW(null), RegisterClassW and CreateWindowExW with parent
  // HWND_MESSAGE, on the calling thread. On success `*window` owns the new
  // window, whose procedure calls `on_change` for each WM_WTSSESSION_CHANGE;
  // on failure it stays empty and the status carries the failed call's text.
  virtual Status create_window(Handler on_change,
                               std::unique_ptr<SessionNotificationWindow>* window) = 0;
};

}  // namespace platform

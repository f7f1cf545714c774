#include "platform/win32/win32_session_notifications.h"

#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <utility>

#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_message_loop.h"

namespace platform::win32 {
namespace {

constexpr const wchar_t* kWindowName = L"ParentalControlSessionWatcher";
// Set by the system once the services that registration needs have started.
constexpr const wchar_t* kServicesReadyEvent = L"Global\\TermSrvReadyEvent";
// Posted by end_message_loop(); the window procedure answers it with
// PostQuitMessage on the window's own thread, as WM_QUIT must be made.
constexpr UINT kEndLoopMessage = WM_APP + 1;

// A wait's time-out, below INFINITE.
DWORD milliseconds(double seconds) {
  return seconds > 0 ? static_cast<DWORD>(std::min(seconds * 1000, 4e9)) : 0;
}

// The window class registered by RegisterClassW, unregistered when it goes.
class RegisteredClass {
 public:
  RegisteredClass(ATOM atom, HINSTANCE instance) : atom_(atom), instance_(instance) {}
  ~RegisteredClass() { ::UnregisterClassW(MAKEINTATOM(atom_), instance_); }
  RegisteredClass(const RegisteredClass&) = delete;
  RegisteredClass& operator=(const RegisteredClass&) = delete;

  ATOM atom() const { return atom_; }

 private:
  ATOM atom_;
  HINSTANCE instance_;
};

class Win32NotificationWindow final : public SessionNotificationWindow {
 public:
  Win32NotificationWindow(SessionNotifications::Handler on_change,
                          std::unique_ptr<RegisteredClass> window_class, UniqueWindow window,
                          UniqueHandle ended)
      : on_change_(std::move(on_change)),
        window_class_(std::move(window_class)),
        window_(std::move(window)),
        ended_(std::move(ended)) {
    ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Win32NotificationWindow() override {
    if (registered_) ::WTSUnRegisterSessionNotification(window_.get());
    ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  }
  Win32NotificationWindow(const Win32NotificationWindow&) = delete;
  Win32NotificationWindow& operator=(const Win32NotificationWindow&) = delete;

  bool wait_for_session_services(double seconds) override {
    const UniqueHandle ready(::OpenEventW(SYNCHRONIZE, FALSE, kServicesReadyEvent));
    if (!ready) return false;
    const HANDLE handles[] = {ready.get(), ended_.get()};
    return ::WaitForMultipleObjects(2, handles, FALSE, milliseconds(seconds)) == WAIT_OBJECT_0;
  }

  bool register_for_all_sessions() override {
    if (registered_) return true;
    registered_ = ::WTSRegisterSessionNotification(window_.get(), NOTIFY_FOR_ALL_SESSIONS) != FALSE;
    return registered_;
  }

  bool pause(double seconds) override {
    return ::WaitForSingleObject(ended_.get(), milliseconds(seconds)) == WAIT_TIMEOUT;
  }

  Status run_message_loop() override { return dispatch_messages_until_quit(); }

  void end_message_loop() override {
    ::SetEvent(ended_.get());
    ::PostMessageW(window_.get(), kEndLoopMessage, 0, 0);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    auto* self =
        reinterpret_cast<Win32NotificationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_WTSSESSION_CHANGE && self->on_change_) {
        self->on_change_(static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam));
      } else if (message == kEndLoopMessage) {
        ::PostQuitMessage(0);
      }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

 private:
  const SessionNotifications::Handler on_change_;
  // Declared before the window, so the window is destroyed first.
  const std::unique_ptr<RegisteredClass> window_class_;
  UniqueWindow window_;
  // Manual-reset, set by end_message_loop(): it ends every wait.
  const UniqueHandle ended_;
  bool registered_ = false;
};

}  // namespace

Status Win32SessionNotifications::create_window(
    Handler on_change, std::unique_ptr<SessionNotificationWindow>* window) {
  window->reset();
  UniqueHandle ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ended) return last_error_failure("CreateEventW");
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (instance == nullptr) return last_error_failure("GetModuleHandleW");
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &Win32NotificationWindow::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowName;
  const ATOM atom = ::RegisterClassW(&window_class);
  if (atom == 0) return last_error_failure("RegisterClassW");
  auto registered = std::make_unique<RegisteredClass>(atom, instance);
  UniqueWindow made(::CreateWindowExW(0, MAKEINTATOM(atom), kWindowName, 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, instance, nullptr));
  if (!made) return last_error_failure("CreateWindowExW");
  *window = std::make_unique<Win32NotificationWindow>(std::move(on_change), std::move(registered),
                                                      std::move(made), std::move(ended));
  return Status::ok();
}

}  // namespace platform::win32

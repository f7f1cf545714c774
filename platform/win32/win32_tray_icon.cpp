#include "platform/win32/win32_tray_icon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/tray_icon_retry.h"
#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_images.h"
#include "platform/win32/win32_message_loop.h"

namespace platform::win32 {
namespace {

constexpr const wchar_t* kClassName = L"ParentalControlTrayIcon";
constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kStopMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
constexpr std::size_t kTooltipUnits = 127;  // szTip holds 128 with its null

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A menu item's text with "&" doubled, so it shows as written rather than
// as a mnemonic.
std::u16string menu_text(std::string_view text) {
  std::u16string shown;
  for (const char16_t unit : utf8_to_utf16(text)) {
    if (unit == u'&') shown += u'&';
    shown += unit;
  }
  return shown;
}

std::runtime_error call_failure(const char* call) {
  return std::runtime_error(win32_error_text(call, GetLastError()));
}

// Shell_NotifyIconW documents no last error for a refusal: some shells leave
// none, some an HRESULT (Wine's E_FAIL), some a Win32 code.
std::runtime_error notify_failure(const char* what) {
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) {
    return std::runtime_error(std::string(what) + ": the notification area refused the icon");
  }
  if (FAILED(static_cast<HRESULT>(code))) {
    return std::runtime_error(hresult_error_text(what, static_cast<HRESULT>(code)));
  }
  return std::runtime_error(win32_error_text(what, code));
}

// What the window procedure serves while run() runs.
struct IconState {
  const TrayIconSpec& spec;
  HWND window;
  HICON icon;
  UINT taskbar_created;
  std::exception_ptr failure;
  TrayIconRetry retry;

  NOTIFYICONDATAW data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  void add() const {
    NOTIFYICONDATAW added = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    added.uCallbackMessage = kCallbackMessage;
    added.hIcon = icon;
    const std::u16string tip = tray_tooltip_text(spec.tooltip);
    tip.copy(reinterpret_cast<char16_t*>(added.szTip), tip.size());
    SetLastError(ERROR_SUCCESS);
    if (!Shell_NotifyIconW(NIM_ADD, &added)) throw notify_failure("Shell_NotifyIconW(NIM_ADD)");
    NOTIFYICONDATAW version = data(0);
    version.uVersion = NOTIFYICON_VERSION_4;
    SetLastError(ERROR_SUCCESS);
    if (!Shell_NotifyIconW(NIM_SETVERSION, &version)) {
      throw notify_failure("Shell_NotifyIconW(NIM_SETVERSION)");
    }
  }

  void remove() const {
    NOTIFYICONDATAW removed = data(0);
    Shell_NotifyIconW(NIM_DELETE, &removed);
  }

  // Adds the icon, or waits for the next try of the run of refusals; throws
  // the refusal when the run is over. An add whose answer timed out may
  // have left the icon there, and a second NIM_ADD of it would fail, so
  // each add follows a removal.
  void attempt() {
    KillTimer(window, kRetryTimer);
    remove();
    std::exception_ptr refused;
    std::string refusal;
    try {
      add();
    } catch (const std::runtime_error& e) {
      refused = std::current_exception();
      refusal = e.what();
    }
    const double now = static_cast<double>(GetTickCount64()) / 1000.0;
    switch (retry.after_attempt(refused == nullptr, now)) {
      case TrayIconRetry::Next::kShown:
        return;
      case TrayIconRetry::Next::kWait: {
        const auto delay = static_cast<UINT>((retry.next_attempt_at() - now) * 1000.0) + 1;
        if (SetTimer(window, kRetryTimer, delay, nullptr) == 0) throw call_failure("SetTimer");
        if (retry.began_run() && spec.on_refused) spec.on_refused(refusal);
        return;
      }
      case TrayIconRetry::Next::kGiveUp:
        std::rethrow_exception(refused);
    }
  }

  // The menu at the point the shell gives, with no default item; the chosen
  // item's action runs once the menu has closed.
  void show_menu(int x, int y) const {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) throw call_failure("CreatePopupMenu");
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
      const std::u16string text = menu_text(spec.menu[i].text);
      if (!AppendMenuW(menu.get(), MF_STRING, i + 1,
                       reinterpret_cast<const wchar_t*>(text.c_str()))) {
        throw call_failure("AppendMenuW");
      }
    }
    // The menu closes on a click elsewhere only when its window is in front.
    SetForegroundWindow(window);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    if (chosen >= 1 && chosen <= spec.menu.size() && spec.menu[chosen - 1].action) {
      spec.menu[chosen - 1].action();
    }
  }

  void on_notification(WPARAM wparam, LPARAM lparam) const {
    switch (LOWORD(lparam)) {
      case WM_LBUTTONDBLCLK:
        if (spec.on_double_click) spec.on_double_click();
        break;
      case WM_CONTEXTMENU:  // the right click, or the keyboard's menu key
        show_menu(GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
        break;
      default:  // WM_LBUTTONUP, NIN_SELECT and the rest: nothing
        break;
    }
  }
};

LRESULT CALLBACK icon_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<IconState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    if (message == kCallbackMessage) {
      state->on_notification(wparam, lparam);
      return 0;
    }
    if (message == state->taskbar_created || (message == WM_TIMER && wparam == kRetryTimer)) {
      state->attempt();
      return 0;
    }
    if (message == kStopMessage) {
      PostQuitMessage(0);
      return 0;
    }
  } catch (...) {
    // Nothing may unwind through the system's call of this procedure.
    if (!state->failure) state->failure = std::current_exception();
    PostQuitMessage(1);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::u16string tray_tooltip_text(std::string_view tooltip) {
  std::u16string text = utf8_to_utf16(tooltip);
  if (text.size() > kTooltipUnits) {
    std::size_t length = kTooltipUnits;
    if (is_high_surrogate(text[length - 1])) --length;
    text.resize(length);
  }
  return text;
}

void Win32TrayIcon::run(const TrayIconSpec& spec) {
  const UniqueIcon icon = make_icon(spec.image);  // outlives the icon's removal
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) throw call_failure("GetModuleHandleW");
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  if (taskbar_created == 0) throw call_failure("RegisterWindowMessageW");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &icon_window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = icon.get();
  window_class.lpszClassName = kClassName;
  const ATOM atom = RegisterClassExW(&window_class);
  if (atom == 0) throw call_failure("RegisterClassExW");
  const RegisteredWindowClass registered(atom, instance);
  const std::u16string title = utf8_to_utf16(spec.name);
  // Top-level and never shown: a message-only window hears no broadcast.
  UniqueWindow window(
      CreateWindowExW(0, MAKEINTATOM(atom), reinterpret_cast<const wchar_t*>(title.c_str()),
                      WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
  if (!window) throw call_failure("CreateWindowExW");

  IconState state{spec, window.get(), icon.get(), taskbar_created, nullptr, retry_};
  SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  window_ = window.get();
  std::exception_ptr failed;
  try {
    state.attempt();
    const Status looped = dispatch_messages_until_quit();
    if (!looped.is_ok()) throw std::runtime_error(looped.message());
  } catch (...) {
    failed = std::current_exception();
  }
  KillTimer(window.get(), kRetryTimer);
  state.remove();
  window_ = nullptr;
  SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
  window.reset();
  if (!failed) failed = state.failure;
  if (failed) std::rethrow_exception(failed);
}

void Win32TrayIcon::stop() {
  const HWND window = window_.load();
  if (window != nullptr) PostMessageW(window, kStopMessage, 0, 0);
}

}  // namespace platform::win32

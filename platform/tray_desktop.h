// What the tray program needs of its user's desktop: the notification-area
// icon with its menu, the QR window's toolkit, and the shell. These belong to
// a windowed program in a user's own session, never to `monitor`, so they
// form a set of their own (make_tray_platform()).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/image.h"
#include "platform/locale.h"
#include "platform/status.h"
#include "platform/std_streams.h"

namespace platform {

// The mouse messages a notification icon reports (the low word of the
// callback's lParam with NOTIFYICON_VERSION_4).
inline constexpr unsigned kWmLButtonUp = 0x0202;      // 514
inline constexpr unsigned kWmLButtonDblClk = 0x0203;  // 515

struct TrayMenuItem {
  std::string text;
  std::function<void()> action;
};

struct TrayIconSpec {
  std::string name;  // the icon's identity, such as "parental_control"
  Image image;       // RGBA
  std::string tooltip;
  // In this order; none is the default item.
  std::vector<TrayMenuItem> menu;
  // A double click with the left button (WM_LBUTTONDBLCLK). A single left
  // click, and the release after a double click (WM_LBUTTONUP), do nothing;
  // every other mouse message gets the system's handling, which opens the
  // menu on a right click.
  std::function<void()> on_double_click;
  // Called on the loop's thread, with the refusal's description, when the
  // notification area refuses the icon and a run of retries begins
  // (TrayIconRetry); run() throws only when that run ends refused.
  std::function<void(const std::string& error)> on_refused;
};

// A notification-area icon and the message loop that serves it.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the icon and runs the calling thread's message loop until stop();
  // the menu's actions and the double click run on this thread. The icon is
  // added again when the taskbar restarts, and removed before run() returns.
  // On Windows and the simulated PC a refused add is tried again at each
  // "TaskbarCreated" and every few seconds for up to two minutes
  // (TrayIconRetry), the first refusal of such a run told to
  // spec.on_refused; Qt waits for a notification area in its own way. Throws std::runtime_error
  // with the failure's description when the icon cannot be made, a run of refusals lasted two
  // minutes, or the loop fails.
  virtual void run(const TrayIconSpec& spec) = 0;
  // From an action on the loop's thread: ends run().
  virtual void stop() = 0;
};

// The QR window's look, in pixels already scaled for the screen; font sizes
// are points and never scaled.
struct LabelStyle {
  std::string_view colour;  // "#rrggbb"
  std::string_view family;
  int points;
  bool bold = false;
  bool underline = false;
};

// A grid cell: its row and column and how many columns it spans.
struct GridCell {
  int row;
  int column;
  int column_span = 1;
};

struct QrWindowLayout {
  double scale = 1.0;
  std::string_view background = "#ffffff";  // the window, every frame and label
  // The window's inner margin.
  int margin_left_right = 0;  // px(20)
  int margin_top_bottom = 0;  // px(14)

  GridCell title_cell{0, 0, 2};
  GridCell intro_cell{1, 0, 2};
  GridCell left_frame_cell{2, 0};   // aligned to the top
  GridCell right_frame_cell{2, 1};  // aligned to the top
  GridCell footer_cell{3, 0, 2};    // stretched across the width

  LabelStyle title{"#1f1f2e", "Segoe UI", 14, true};
  LabelStyle intro{"#444444", "Segoe UI", 10};
  LabelStyle address{"#6d4aff", "Segoe UI", 10, false, true};
  LabelStyle heading{"#1f1f2e", "Segoe UI", 10, true};
  LabelStyle steps{"#333333", "Segoe UI", 10};
  LabelStyle code{"#888888", "Segoe UI", 9};

  int intro_wrap = 0;          // px(640)
  int intro_above = 0;         // px(2)
  int intro_below = 0;         // px(10)
  int left_frame_right = 0;    // px(18), none to its left
  int qr_size = 0;             // px(210), inside a 1-pixel solid border
  int qr_border = 1;           // not scaled
  int address_above = 0;       // px(6)
  int steps_wrap = 0;          // px(350)
  int steps_above = 0;         // px(2)
  int steps_below = 0;         // px(12)
  int footer_above = 0;        // px(10)
  int button_gap = 0;          // px(6), between the two buttons
  int close_button_chars = 9;  // widths in average characters, not scaled
  int open_panel_button_chars = 12;
  // In the code line's place, the footer's left side, when the code is not
  // shown.
  int show_code_button_chars = 14;
};

struct WindowPosition {
  int x;
  int y;
};

// Everything the QR window shows, built for the screen's pixels per inch.
struct QrWindowContent {
  QrWindowLayout layout;
  std::string title;    // the window's title and its first label
  std::string intro;    // wraps at layout.intro_wrap
  Image qr;             // RGB, layout.qr_size square
  std::string address;  // the link under the QR code
  std::string android_heading;
  std::string android_steps;  // lines joined by "\n"; wraps at layout.steps_wrap
  std::string iphone_heading;
  std::string iphone_steps;
  // The footer's left side holds the PC code line when the user may read the
  // code; otherwise `code` is empty and the show-code button stands there,
  // its press starting the code's display for an administrator.
  std::string code;
  std::string show_code_button;  // empty while the code is shown
  std::function<void()> show_code;
  std::string close_button;
  std::string open_panel_button;
  Image icon;  // RGBA; also the default icon of any further window
  // The link and the open-panel button; the window stays.
  std::function<void()> open_panel;
  // Where present() puts the window's top-left corner, from the screen's
  // size and the size the layout asks for.
  std::function<WindowPosition(int screen_width, int screen_height, int window_width,
                               int window_height)>
      place;
};

// The toolkit of the QR window, driven from the window's own thread. A
// toolkit that allows widgets on one thread only (Qt's main thread) keeps
// them there and serves these calls through queued calls; the caller sees
// the same order and the same blocking.
class QrWindowToolkit {
 public:
  virtual ~QrWindowToolkit() = default;
  // Reads the screen's pixels per inch, builds the one root window from
  // describe(dpi) (not resizable; the close button and the title bar's
  // close box hide it, neither destroys it) and runs its event loop: poll()
  // at once and again 200 ms after each poll that returns true, until
  // destroy(). Every window object is released before run() returns.
  // Throws std::runtime_error with the failure's description when building
  // or running fails.
  virtual void run(const std::function<QrWindowContent(double dpi)>& describe,
                   const std::function<bool()>& poll) = 0;
  // From poll(): shows the window (a hidden or minimised one comes back),
  // settles its layout, moves it to content.place(...), raises it, makes it
  // topmost for 400 ms and gives it the keyboard focus.
  virtual void present() = 0;
  // From poll(): destroys the root window, which ends run()'s loop.
  virtual void destroy() = 0;
};

// The shell of the user's desktop.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Declares the process system-DPI aware (SetProcessDpiAwareness with 1),
  // before any window is made. Fails where the system lacks the call.
  virtual Status declare_system_dpi_aware() = 0;
  // The shell's open action on an address: the user's default browser.
  virtual Status open_address(std::string_view address) = 0;
  // Starts `program`, a program of the running program's own folder, with
  // `arguments`, elevated: the system first asks for an administrator's
  // consent. `program` is a bare name such as "monitor" (is_bare_program_name),
  // so nothing from outside can choose the file: the backend finds it beside
  // its own executable ("monitor.exe" on Windows). Returns once the program
  // started, without waiting for it; a refused consent, a missing program or
  // a name that is not bare is a failure with its text.
  virtual Status run_elevated(std::string_view program,
                              const std::vector<std::string>& arguments) = 0;
};

// True for a name of ASCII letters, digits, '_' and '-' that begins with a
// letter: no folder, no drive, no extension.
constexpr bool is_bare_program_name(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name.front())) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  }
  return true;
}

struct TrayPlatform {
  FileSystem& files;
  StdStreams& streams;
  Locale& locale;
  DesktopShell& shell;
  TrayIcon& icon;
  QrWindowToolkit& qr_window_toolkit;
  // The environment variable USERNAME as the program loaded, UTF-8; nullopt
  // when it is missing.
  std::optional<std::string> username_variable;
  // The folder of this account's own log files, which the account may
  // create and write: %LOCALAPPDATA%\Parental on Windows,
  // $XDG_STATE_HOME/parental or ~/.local/state/parental on Linux. nullopt
  // when the system names no such folder.
  std::optional<std::string> log_folder;
};

class SystemTrayPlatform {
 public:
  virtual ~SystemTrayPlatform() = default;
  virtual TrayPlatform& platform() = 0;
};

// Builds the tray's platform of this machine. `argc` and `argv` are the
// program's own (a toolkit may read its options there); they must outlive
// the platform. The display is reached only when the icon runs, so an
// account that ends at once never needs one.
std::unique_ptr<SystemTrayPlatform> make_tray_platform(int& argc, char** argv);

}  // namespace platform

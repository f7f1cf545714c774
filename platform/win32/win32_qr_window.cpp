#include "platform/win32/win32_qr_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_images.h"
#include "platform/win32/win32_message_loop.h"

namespace platform::win32 {
namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT kPollNowMessage = WM_APP + 1;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kTopmostTimer = 2;
constexpr UINT kPollMilliseconds = 200;
constexpr UINT kTopmostMilliseconds = 400;

std::runtime_error call_failure(const char* call) {
  return std::runtime_error(win32_error_text(call, GetLastError()));
}

const wchar_t* as_wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb".
COLORREF colour_of(std::string_view text) {
  int value[6];
  bool valid = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 0; valid && i < 6; ++i) {
    value[i] = hex_digit(text[i + 1]);
    valid = value[i] >= 0;
  }
  if (!valid) throw std::invalid_argument("not a #rrggbb colour: " + std::string(text));
  return RGB(value[0] * 16 + value[1], value[2] * 16 + value[3], value[4] * 16 + value[5]);
}

// A label the window draws itself: its text wraps at `wrap` pixels (none at
// 0) inside however wide the control is.
struct Label {
  HWND control = nullptr;
  std::u16string text;
  HFONT font = nullptr;
  COLORREF colour = 0;
  int wrap = 0;
};

UINT label_format(const Label& label) {
  return DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS | (label.wrap > 0 ? DT_WORDBREAK : 0);
}

}  // namespace

// Everything one run() made, released on its thread in reverse order: the
// window (with its controls) first, its class, then the GDI objects.
struct Win32QrWindowToolkit::Built {
  QrWindowContent content;
  const std::function<bool()>& poll;
  std::exception_ptr failure;

  UniqueIcon icon;
  COLORREF background_colour = RGB(255, 255, 255);
  UniqueBrush background;
  std::vector<UniqueFont> fonts;
  UniqueFont button_font;
  UniqueBitmap qr;
  std::optional<RegisteredWindowClass> window_class;
  std::vector<Label> labels;
  HWND address = nullptr;
  HWND qr_control = nullptr;
  // WM_QUIT is posted only to a running loop, never left for a later one.
  bool looping = false;
  UniqueWindow window;

  Built(QrWindowContent described, const std::function<bool()>& poll_call)
      : content(std::move(described)), poll(poll_call) {}
  ~Built() { close_window(); }
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;

  // Destroys the window, which posts WM_QUIT from WM_DESTROY. The QR control
  // gives its bitmap back first, so only this owner deletes it.
  void close_window() {
    if (!window) return;
    if (qr_control != nullptr) {
      const auto shown =
          reinterpret_cast<HBITMAP>(SendMessageW(qr_control, STM_SETIMAGE, IMAGE_BITMAP, 0));
      if (shown != nullptr && shown != qr.get()) DeleteObject(shown);
    }
    window.reset();
  }

  void hide() const { ShowWindow(window.get(), SW_HIDE); }

  void open_panel() const {
    if (content.open_panel) content.open_panel();
  }

  // Polls, then again 200 ms after each poll that asks for more.
  void run_poll() {
    KillTimer(window.get(), kPollTimer);
    const bool again = poll();
    if (!window) return;  // destroyed from the poll
    if (!again) {
      close_window();
      return;
    }
    if (SetTimer(window.get(), kPollTimer, kPollMilliseconds, nullptr) == 0) {
      throw call_failure("SetTimer");
    }
  }

  const Label* label_of(HWND control) const {
    for (const Label& label : labels) {
      if (label.control == control) return &label;
    }
    return nullptr;
  }

  void draw_label(const DRAWITEMSTRUCT& item) const {
    FillRect(item.hDC, &item.rcItem, background.get());
    const Label* label = label_of(item.hwndItem);
    if (label == nullptr) return;
    RECT area = item.rcItem;
    if (label->wrap > 0) area.right = std::min<LONG>(area.right, area.left + label->wrap);
    const HGDIOBJ previous = SelectObject(item.hDC, label->font);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, label->colour);
    DrawTextW(item.hDC, as_wide(label->text), -1, &area, label_format(*label));
    SelectObject(item.hDC, previous);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND self = window.get();
    switch (message) {
      case WM_CLOSE:
        hide();
        return 0;
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(self, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, background.get());
        return 1;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wparam), background_colour);
        return reinterpret_cast<LRESULT>(background.get());
      case WM_DRAWITEM:
        draw_label(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wparam) == address && address != nullptr) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
        break;
      case WM_COMMAND: {
        const auto control = static_cast<QrControl>(LOWORD(wparam));
        const WORD code = HIWORD(wparam);
        if (control == QrControl::kAddress && code == STN_CLICKED) open_panel();
        if (control == QrControl::kOpenPanelButton && code == BN_CLICKED) open_panel();
        if (control == QrControl::kCloseButton && code == BN_CLICKED) hide();
        if (control == QrControl::kShowCodeButton && code == BN_CLICKED && content.show_code) {
          content.show_code();
        }
        return 0;
      }
      case kPollNowMessage:
        run_poll();
        return 0;
      case WM_TIMER:
        if (wparam == kPollTimer) {
          run_poll();
        } else if (wparam == kTopmostTimer) {
          KillTimer(self, kTopmostTimer);
          SetWindowPos(self, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return 0;
      default:
        break;
    }
    return DefWindowProcW(self, message, wparam, lparam);
  }
};

namespace {

LRESULT CALLBACK qr_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* built =
      reinterpret_cast<Win32QrWindowToolkit::Built*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (built == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // close_window() has let go of the handle by the time WM_DESTROY arrives.
  if (message == WM_DESTROY) {
    if (built->looping) PostQuitMessage(0);
    return 0;
  }
  if (built->window.get() != window) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return built->handle(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the system's call of this procedure.
    if (!built->failure) built->failure = std::current_exception();
    built->close_window();
    return 0;
  }
}

// Measures and makes the controls, then sizes the window to hold them.
class Builder {
 public:
  Builder(Win32QrWindowToolkit::Built& built, int dpi, HINSTANCE instance)
      : built_(built), layout_(built.content.layout), dpi_(dpi), instance_(instance) {
    if (!measuring_) throw call_failure("CreateCompatibleDC");
  }

  void build() {
    const QrWindowContent& c = built_.content;
    const QrWindowLayout& l = layout_;
    const int mx = l.margin_left_right;
    const int my = l.margin_top_bottom;

    Label title = label(c.title, l.title, 0);
    Label intro = label(c.intro, l.intro, l.intro_wrap);
    Label address = label(c.address, l.address, 0);
    Label android_heading = label(c.android_heading, l.heading, 0);
    Label android_steps = label(c.android_steps, l.steps, l.steps_wrap);
    Label iphone_heading = label(c.iphone_heading, l.heading, 0);
    Label iphone_steps = label(c.iphone_steps, l.steps, l.steps_wrap);
    Label code = label(c.code, l.code, 0);
    const SIZE title_size = measure(title);
    const SIZE intro_size = measure(intro);
    const SIZE address_size = measure(address);
    const SIZE android_heading_size = measure(android_heading);
    const SIZE android_steps_size = measure(android_steps);
    const SIZE iphone_heading_size = measure(iphone_heading);
    const SIZE iphone_steps_size = measure(iphone_steps);
    const SIZE code_size = measure(code);

    // The buttons: the system's message font, widths in its average
    // characters with one more on each side for the frame.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      throw call_failure("SystemParametersInfoW");
    }
    built_.button_font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    if (!built_.button_font) throw call_failure("CreateFontIndirectW");
    TEXTMETRICW text_metrics{};
    const HGDIOBJ previous = SelectObject(measuring_.get(), built_.button_font.get());
    const BOOL measured = GetTextMetricsW(measuring_.get(), &text_metrics);
    SelectObject(measuring_.get(), previous);
    if (!measured) throw call_failure("GetTextMetricsW");
    const int average = text_metrics.tmAveCharWidth;
    const int button_height = MulDiv(text_metrics.tmHeight, 14, 8);  // 14 dialog units
    const int open_width = (l.open_panel_button_chars + 2) * average;
    const int close_width = (l.close_button_chars + 2) * average;
    // The footer's left side: the code line, or the show-code button there.
    const bool show_code_button = !c.show_code_button.empty();
    const SIZE footer_left = show_code_button
                                 ? SIZE{(l.show_code_button_chars + 2) * average, button_height}
                                 : code_size;

    const int qr_outer = l.qr_size + 2 * l.qr_border;
    const int left_width = std::max<int>(qr_outer, address_size.cx);
    const int left_height = qr_outer + l.address_above + address_size.cy;
    const int right_width = std::max({android_heading_size.cx, android_steps_size.cx,
                                      iphone_heading_size.cx, iphone_steps_size.cx});
    const int right_height = android_heading_size.cy + l.steps_above + android_steps_size.cy +
                             l.steps_below + iphone_heading_size.cy + l.steps_above +
                             iphone_steps_size.cy + l.steps_below;
    const int footer_width =
        footer_left.cx + l.button_gap + open_width + l.button_gap + close_width;
    const int footer_height = std::max<int>(footer_left.cy, button_height);
    const int left_column = left_width + l.left_frame_right;
    // Width beyond the two frames goes to the right column.
    const int content_width = std::max({left_column + right_width, static_cast<int>(title_size.cx),
                                        static_cast<int>(intro_size.cx), footer_width});
    const int right_column = content_width - left_column;

    int y = my;
    place(QrControl::kTitle, std::move(title), mx, y, title_size.cx, title_size.cy);
    y += title_size.cy + l.intro_above;
    place(QrControl::kIntro, std::move(intro), mx, y, intro_size.cx, intro_size.cy);
    y += intro_size.cy + l.intro_below;

    make_qr_image(mx, y, qr_outer);
    built_.address = place(QrControl::kAddress, std::move(address), mx,
                           y + qr_outer + l.address_above, address_size.cx, address_size.cy);
    const int right_x = mx + left_column;
    int right_y = y;
    const auto stack = [&](QrControl id, Label&& text, SIZE size, int above, int below) {
      right_y += above;
      place(id, std::move(text), right_x, right_y, right_column, size.cy);
      right_y += size.cy + below;
    };
    stack(QrControl::kAndroidHeading, std::move(android_heading), android_heading_size, 0, 0);
    stack(QrControl::kAndroidSteps, std::move(android_steps), android_steps_size, l.steps_above,
          l.steps_below);
    stack(QrControl::kIphoneHeading, std::move(iphone_heading), iphone_heading_size, 0, 0);
    stack(QrControl::kIphoneSteps, std::move(iphone_steps), iphone_steps_size, l.steps_above,
          l.steps_below);
    y += std::max(left_height, right_height) + l.footer_above;

    const int button_y = y + (footer_height - button_height) / 2;
    if (show_code_button) {
      button(QrControl::kShowCodeButton, c.show_code_button, mx, button_y, footer_left.cx,
             button_height);
    } else {
      place(QrControl::kCode, std::move(code), mx, y + (footer_height - code_size.cy) / 2,
            code_size.cx, code_size.cy);
    }
    const int close_x = mx + content_width - close_width;
    button(QrControl::kOpenPanelButton, c.open_panel_button, close_x - l.button_gap - open_width,
           button_y, open_width, button_height);
    button(QrControl::kCloseButton, c.close_button, close_x, button_y, close_width, button_height);
    y += footer_height + my;

    RECT outer{0, 0, content_width + 2 * mx, y};
    if (!AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0))
      throw call_failure("AdjustWindowRectEx");
    if (!SetWindowPos(built_.window.get(), nullptr, 0, 0, outer.right - outer.left,
                      outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      throw call_failure("SetWindowPos");
    }
  }

 private:
  HFONT font(const LabelStyle& style) {
    const std::u16string family = utf8_to_utf16(style.family);
    UniqueFont made(CreateFontW(-MulDiv(style.points, dpi_, 72), 0, 0, 0,
                                style.bold ? FW_BOLD : FW_NORMAL, FALSE, style.underline, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, as_wide(family)));
    if (!made) throw call_failure("CreateFontW");
    built_.fonts.push_back(std::move(made));
    return built_.fonts.back().get();
  }

  Label label(std::string_view text, const LabelStyle& style, int wrap) {
    return Label{nullptr, utf8_to_utf16(text), font(style), colour_of(style.colour), wrap};
  }

  // The text's extent as the label draws it.
  SIZE measure(const Label& label) {
    RECT area{0, 0, label.wrap > 0 ? label.wrap : 1 << 20, 0};
    const HGDIOBJ previous = SelectObject(measuring_.get(), label.font);
    const int height = DrawTextW(measuring_.get(), as_wide(label.text), -1, &area,
                                 label_format(label) | DT_CALCRECT);
    SelectObject(measuring_.get(), previous);
    if (height == 0 && !label.text.empty()) throw call_failure("DrawTextW");
    return SIZE{area.right - area.left, area.bottom - area.top};
  }

  HWND child(const wchar_t* control_class, const std::u16string& text, DWORD style, QrControl id,
             int x, int y, int width, int height) {
    const HWND made = CreateWindowExW(
        0, control_class, as_wide(text), WS_CHILD | WS_VISIBLE | style, x, y, width, height,
        built_.window.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (made == nullptr) throw call_failure("CreateWindowExW");
    return made;
  }

  HWND place(QrControl id, Label&& text, int x, int y, int width, int height) {
    const DWORD notify = id == QrControl::kAddress ? SS_NOTIFY : 0;
    text.control = child(WC_STATICW, text.text, SS_OWNERDRAW | notify, id, x, y, width, height);
    built_.labels.push_back(std::move(text));
    return built_.labels.back().control;
  }

  void button(QrControl id, const std::string& text, int x, int y, int width, int height) {
    const HWND made =
        child(WC_BUTTONW, utf8_to_utf16(text), WS_TABSTOP | BS_PUSHBUTTON, id, x, y, width, height);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(built_.button_font.get()), FALSE);
  }

  void make_qr_image(int x, int y, int outer) {
    built_.qr = make_opaque_bitmap(built_.content.qr);
    built_.qr_control =
        child(WC_STATICW, u"", SS_BITMAP | WS_BORDER, QrControl::kQrImage, x, y, outer, outer);
    SendMessageW(built_.qr_control, STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(built_.qr.get()));
    // The control fits itself to the bitmap; the border goes around it.
    SetWindowPos(built_.qr_control, nullptr, x, y, outer, outer, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  Win32QrWindowToolkit::Built& built_;
  const QrWindowLayout& layout_;
  const int dpi_;
  const HINSTANCE instance_;
  UniqueMemoryDc measuring_{CreateCompatibleDC(nullptr)};
};

int screen_dpi() {
  UniqueScreenDc screen(GetDC(nullptr));
  if (!screen) throw call_failure("GetDC");
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  if (dpi <= 0) throw call_failure("GetDeviceCaps");
  return dpi;
}

}  // namespace

void Win32QrWindowToolkit::run(const std::function<QrWindowContent(double dpi)>& describe,
                               const std::function<bool()>& poll) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES;
  if (!InitCommonControlsEx(&controls)) throw call_failure("InitCommonControlsEx");
  const int dpi = screen_dpi();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) throw call_failure("GetModuleHandleW");

  Built built(describe(dpi), poll);
  built.icon = make_icon(built.content.icon);
  built.background_colour = colour_of(built.content.layout.background);
  built.background.reset(CreateSolidBrush(built.background_colour));
  if (!built.background) throw call_failure("CreateSolidBrush");

  // The window's icon is also its class's, the default of further windows.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &qr_window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = built.icon.get();
  window_class.hIconSm = built.icon.get();
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kQrWindowClassName;
  const ATOM atom = RegisterClassExW(&window_class);
  if (atom == 0) throw call_failure("RegisterClassExW");
  built.window_class.emplace(atom, instance);

  const std::u16string title = utf8_to_utf16(built.content.title);
  built.window.reset(CreateWindowExW(0, MAKEINTATOM(atom), as_wide(title), kWindowStyle,
                                     CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance,
                                     nullptr));
  if (!built.window) throw call_failure("CreateWindowExW");
  SetWindowLongPtrW(built.window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&built));
  SendMessageW(built.window.get(), WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(built.icon.get()));
  SendMessageW(built.window.get(), WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(built.icon.get()));
  Builder(built, dpi, instance).build();

  built_ = &built;
  std::exception_ptr failed;
  try {
    if (!PostMessageW(built.window.get(), kPollNowMessage, 0, 0))
      throw call_failure("PostMessageW");
    built.looping = true;
    const Status looped = dispatch_messages_until_quit();
    if (!looped.is_ok()) throw std::runtime_error(looped.message());
  } catch (...) {
    failed = std::current_exception();
  }
  built.looping = false;
  built_ = nullptr;
  built.close_window();
  if (!failed) failed = built.failure;
  if (failed) std::rethrow_exception(failed);
}

void Win32QrWindowToolkit::present() {
  if (built_ == nullptr || !built_->window) return;
  const HWND window = built_->window.get();
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  RECT outer;
  if (!GetWindowRect(window, &outer)) throw call_failure("GetWindowRect");
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  const WindowPosition at = built_->content.place
                                ? built_->content.place(screen_width, screen_height, width, height)
                                : WindowPosition{outer.left, outer.top};
  if (!SetWindowPos(window, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW)) {
    throw call_failure("SetWindowPos");
  }
  if (SetTimer(window, kTopmostTimer, kTopmostMilliseconds, nullptr) == 0) {
    throw call_failure("SetTimer");
  }
  SetForegroundWindow(window);
  SetFocus(window);
}

void Win32QrWindowToolkit::destroy() {
  if (built_ != nullptr) built_->close_window();
}

}  // namespace platform::win32

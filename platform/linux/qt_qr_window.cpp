#include "platform/linux/qt_qr_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/linux/qt_button.h"
#include "platform/linux/qt_image.h"

namespace platform::linux_backend {
namespace {

// How long present() keeps the window above every other.
constexpr int kTopmostMs = 400;
constexpr std::chrono::milliseconds kPollPeriod{200};

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The close box hides the window; nothing but destroy() ends it.
class HidingWindow final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    hide();
  }
};

// A label whose left click runs an action.
class LinkLabel final : public QLabel {
 public:
  explicit LinkLabel(std::function<void()> on_click) : on_click_(std::move(on_click)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && on_click_) on_click_();
    QLabel::mousePressEvent(event);
  }

 private:
  std::function<void()> on_click_;
};

void style_label(QLabel& label, const LabelStyle& style, std::string_view background) {
  QFont font(qt_text(style.family), style.points);
  font.setBold(style.bold);
  font.setUnderline(style.underline);
  label.setFont(font);
  label.setStyleSheet(QString("QLabel { color: %1; background-color: %2; }")
                          .arg(qt_text(style.colour), qt_text(background)));
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// A label that keeps its text's own width up to `wrap` pixels and breaks
// longer lines at that width.
void wrap_label(QLabel& label, int wrap) {
  const QFontMetrics metrics(label.font());
  int widest = 0;
  for (const QString& line : label.text().split('\n')) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  if (widest > wrap) {
    label.setWordWrap(true);
    // A fixed-size layout asks the label's plain size hint, not its height
    // for a width: both are fixed here.
    label.setFixedWidth(wrap);
    label.setFixedHeight(label.heightForWidth(wrap));
  }
}

}  // namespace

struct QtQrWindowToolkit::Window {
  QrWindowContent content;
  std::unique_ptr<HidingWindow> widget;  // deleted on the main thread
};

namespace {

std::unique_ptr<HidingWindow> build_window(QrWindowContent& content) {
  const QrWindowLayout& layout = content.layout;
  auto window = std::make_unique<HidingWindow>();
  const QIcon icon = to_qicon(content.icon);
  window->setWindowTitle(qt_text(content.title));
  window->setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
  window->setStyleSheet(QString("background-color: %1;").arg(qt_text(layout.background)));

  auto* grid = new QGridLayout(window.get());
  grid->setContentsMargins(layout.margin_left_right, layout.margin_top_bottom,
                           layout.margin_left_right, layout.margin_top_bottom);
  grid->setSpacing(0);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  // Width the spanning rows ask beyond the two frames goes to the steps.
  grid->setColumnStretch(1, 1);
  const auto place = [grid](QWidget* widget, const GridCell& cell, Qt::Alignment alignment) {
    grid->addWidget(widget, cell.row, cell.column, 1, cell.column_span, alignment);
  };

  auto* title = new QLabel(qt_text(content.title));
  style_label(*title, layout.title, layout.background);
  place(title, layout.title_cell, Qt::AlignLeft);

  auto* intro = new QLabel(qt_text(content.intro));
  style_label(*intro, layout.intro, layout.background);
  intro->setContentsMargins(0, layout.intro_above, 0, layout.intro_below);
  wrap_label(*intro, layout.intro_wrap);
  place(intro, layout.intro_cell, Qt::AlignLeft);

  auto* left = new QWidget;
  auto* left_stack = new QVBoxLayout(left);
  left_stack->setContentsMargins(0, 0, layout.left_frame_right, 0);
  left_stack->setSpacing(0);
  auto* qr = new QLabel;
  qr->setPixmap(QPixmap::fromImage(to_qimage(content.qr)));
  qr->setFrameStyle(QFrame::Box | QFrame::Plain);
  qr->setLineWidth(layout.qr_border);
  qr->setStyleSheet(QString("QLabel { border: %1px solid black; background-color: %2; }")
                        .arg(layout.qr_border)
                        .arg(qt_text(layout.background)));
  qr->setFixedSize(content.qr.width + 2 * layout.qr_border,
                   content.qr.height + 2 * layout.qr_border);
  left_stack->addWidget(qr, 0, Qt::AlignLeft);
  auto* address = new LinkLabel([&content] {
    if (content.open_panel) content.open_panel();
  });
  address->setText(qt_text(content.address));
  style_label(*address, layout.address, layout.background);
  address->setContentsMargins(0, layout.address_above, 0, 0);
  address->setCursor(Qt::PointingHandCursor);
  left_stack->addWidget(address, 0, Qt::AlignLeft);
  place(left, layout.left_frame_cell, Qt::AlignTop);

  auto* right = new QWidget;
  auto* right_stack = new QVBoxLayout(right);
  right_stack->setContentsMargins(0, 0, 0, 0);
  right_stack->setSpacing(0);
  for (const auto& [heading_text, steps_text] :
       {std::pair{&content.android_heading, &content.android_steps},
        std::pair{&content.iphone_heading, &content.iphone_steps}}) {
    auto* heading = new QLabel(qt_text(*heading_text));
    style_label(*heading, layout.heading, layout.background);
    right_stack->addWidget(heading);
    auto* steps = new QLabel(qt_text(*steps_text));
    style_label(*steps, layout.steps, layout.background);
    steps->setContentsMargins(0, layout.steps_above, 0, layout.steps_below);
    wrap_label(*steps, layout.steps_wrap);
    right_stack->addWidget(steps);
  }
  place(right, layout.right_frame_cell, Qt::AlignTop);

  auto* footer = new QWidget;
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, layout.footer_above, 0, 0);
  row->setSpacing(0);
  if (content.show_code_button.empty()) {
    auto* code = new QLabel(qt_text(content.code));
    style_label(*code, layout.code, layout.background);
    row->addWidget(code);
  } else {
    auto* show_code = new QPushButton(qt_text(content.show_code_button));
    size_button(*show_code, layout.show_code_button_chars);
    QObject::connect(show_code, &QPushButton::clicked, show_code, [&content] {
      if (content.show_code) content.show_code();
    });
    row->addWidget(show_code);
  }
  row->addStretch(1);
  auto* open_panel = new QPushButton(qt_text(content.open_panel_button));
  size_button(*open_panel, layout.open_panel_button_chars);
  QObject::connect(open_panel, &QPushButton::clicked, open_panel, [&content] {
    if (content.open_panel) content.open_panel();
  });
  row->addWidget(open_panel);
  row->addSpacing(layout.button_gap);
  auto* close = new QPushButton(qt_text(content.close_button));
  size_button(*close, layout.close_button_chars);
  QObject::connect(close, &QPushButton::clicked, window.get(), &QWidget::hide);
  row->addWidget(close);
  place(footer, layout.footer_cell, {});
  return window;
}

void present_window(QtQrWindowToolkit::Window& state);

}  // namespace

QtQrWindowToolkit::QtQrWindowToolkit(std::shared_ptr<QtMainThread> main_thread)
    : main_thread_(std::move(main_thread)), window_(std::make_shared<std::unique_ptr<Window>>()) {
  main_thread_->at_loop_end([window = window_] { window->reset(); });
}

QtQrWindowToolkit::~QtQrWindowToolkit() = default;

void QtQrWindowToolkit::run(const std::function<QrWindowContent(double dpi)>& describe,
                            const std::function<bool()>& poll) {
  // What this call touches stays alive with it, even should the toolkit go
  // first as the program ends.
  const std::shared_ptr<QtMainThread> main_thread = main_thread_;
  const std::shared_ptr<std::unique_ptr<Window>> window = window_;
  struct Release {
    const std::shared_ptr<QtMainThread>& main_thread;
    const std::shared_ptr<std::unique_ptr<Window>>& window;
    ~Release() {
      try {
        if (!main_thread->ended()) main_thread->call([this] { window->reset(); });
      } catch (...) {
        // The loop ended meanwhile, and its end released the window.
      }
    }
  } release{main_thread, window};

  // The icon's loop may end (Quit) while this thread waits on it: that ends
  // the window with the program, and is no failure of the window.
  try {
    const double dpi = main_thread->call_for([] {
      const QScreen* screen = QGuiApplication::primaryScreen();
      if (screen == nullptr) throw std::runtime_error("the display has no screen");
      return screen->logicalDotsPerInch();
    });
    auto content = std::make_unique<QrWindowContent>(describe(dpi));
    main_thread->call([&] {
      auto built = std::make_unique<Window>();
      built->content = std::move(*content);
      built->widget = build_window(built->content);
      *window = std::move(built);
    });
    while (!main_thread->ended()) {
      if (!poll()) return;
      if (main_thread->call_for([&] { return *window == nullptr; })) return;
      if (main_thread->wait_for_end(kPollPeriod)) return;
    }
  } catch (...) {
    if (main_thread->ended()) return;
    throw;
  }
}

void QtQrWindowToolkit::present() {
  main_thread_->call([window = window_] {
    if (*window == nullptr) throw std::runtime_error("the QR window is not built");
    present_window(**window);
  });
}

void QtQrWindowToolkit::destroy() {
  if (main_thread_->ended()) return;
  try {
    main_thread_->call([window = window_] { window->reset(); });
  } catch (const std::runtime_error&) {
    if (!main_thread_->ended()) throw;
  }
}

namespace {

void present_window(QtQrWindowToolkit::Window& state) {
  HidingWindow& window = *state.widget;
  window.showNormal();
  window.layout()->activate();
  const QSize size = window.sizeHint();
  const QScreen* screen =
      window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  const WindowPosition position =
      state.content.place(area.width(), area.height(), size.width(), size.height());
  window.move(area.x() + position.x, area.y() + position.y);
  window.raise();
  // On the native window itself: the widget's own flags would hide it and
  // make a new one.
  QWindow* native = window.windowHandle();
  native->setFlag(Qt::WindowStaysOnTopHint, true);
  QTimer::singleShot(kTopmostMs, native,
                     [native] { native->setFlag(Qt::WindowStaysOnTopHint, false); });
  window.activateWindow();
  window.setFocus();
}

}  // namespace

}  // namespace platform::linux_backend

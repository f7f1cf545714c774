// Button widths in average characters, on Qt's display-less platform.
#include "platform/linux/qt_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>

namespace platform::linux_backend {
namespace {

TEST(QtButton, WidthsFollowTheirCharactersAndAWiderTextGetsItsOwn) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "qt_button_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QPushButton close("Fechar");
  QPushButton open_panel("Abrir painel");
  QPushButton long_text("Um texto bem mais comprido que doze");
  size_button(close, 9);
  size_button(open_panel, 12);
  size_button(long_text, 12);
  const QFontMetrics metrics(close.font());
  const int average = metrics.averageCharWidth();
  EXPECT_EQ(open_panel.width() - close.width(), 3 * average)
      << "close " << close.width() << ", open panel " << open_panel.width();
  EXPECT_GT(close.width(), 9 * average);
  EXPECT_LT(close.width(), 80) << "under the style's smallest button with text";
  EXPECT_EQ(long_text.width() - open_panel.width(),
            metrics.horizontalAdvance(long_text.text()) - 12 * average);
}

}  // namespace
}  // namespace platform::linux_backend

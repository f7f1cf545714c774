#include "platform/linux/qt_button.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace platform::linux_backend {

void size_button(QPushButton& button, int chars) {
  const QFontMetrics metrics(button.font());
  QStyleOptionButton option;
  // No text in the option, so the style adds its frame and padding alone:
  // Fusion widens any button with text to at least 80 pixels.
  option.initFrom(&button);
  const QSize text_area(
      std::max(chars * metrics.averageCharWidth(), metrics.horizontalAdvance(button.text())),
      metrics.height());
  button.setFixedWidth(
      button.style()->sizeFromContents(QStyle::CT_PushButton, &option, text_area, &button).width());
}

}  // namespace platform::linux_backend

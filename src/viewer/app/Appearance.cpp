/*
 * Sets the Fusion style and the first installed font of a list of Chinese families.
 */
#include "app/Appearance.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

namespace zrkview {

void ApplyAppearance(QApplication& app) {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(style);
  const QStringList families = QFontDatabase::families();
  // The order is the preference: with both WenQuanYi families installed, Micro Hei is taken. With
  // none installed, the application font stays as it was.
  for (const char* name : {"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                           "Source Han Sans SC", "WenQuanYi Zen Hei"}) {
    const QString family = QString::fromUtf8(name);
    if (families.contains(family)) {
      QFont font(family);
      font.setPointSize(9);
      app.setFont(font);
      return;
    }
  }
}

}  // namespace zrkview

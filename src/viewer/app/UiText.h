#pragma once

#include <QCoreApplication>
#include <QString>
#include <utility>

namespace zrkview {

/// The translation context of the window texts kept as constants.
inline constexpr char UI_TEXT_CONTEXT[] = "zrkview";

/// A window text kept as a constant in its source language (Chinese). It is translated each
/// time it becomes a QString, so that it reads in the interface language chosen at start-up,
/// not in the one in force when the constant was made. Declare each source with
/// QT_TRANSLATE_NOOP("zrkview", …) so that the translation tools find it. An argument, when
/// given, fills the text's %1 (a version number, say) and is never translated.
class UiText {
 public:
  constexpr UiText(const char* source, const char* argument = nullptr)
      : source_(source), argument_(argument) {}

  /// The text in the interface language.
  operator QString() const {
    const QString text = QCoreApplication::translate(UI_TEXT_CONTEXT, source_);
    return argument_ ? text.arg(QString::fromUtf8(argument_)) : text;
  }
  /// The same, spelled out where no conversion applies.
  [[nodiscard]] QString text() const { return *this; }
  /// QString::arg on the translated text.
  template <typename... Args>
  [[nodiscard]] QString arg(Args&&... args) const {
    return text().arg(std::forward<Args>(args)...);
  }

 private:
  const char* source_;
  const char* argument_;
};

}  // namespace zrkview

#pragma once

#include <QString>
#include <optional>

#include "app/UiText.h"

class QWidget;

namespace zrkview {

/// Caption of a message box whose code gives none.
inline constexpr UiText DEFAULT_MESSAGE_CAPTION = QT_TRANSLATE_NOOP("zrkview", "信息：");

/// Every modal question the program asks goes through this seam: the window gets real
/// dialogs (QtPrompts), tests get scripted answers. No handler opens a dialog another way.
class Prompts {
 public:
  virtual ~Prompts() = default;

  /// An application-modal message box with one OK button; an empty caption becomes "信息：".
  virtual void Message(QWidget* parent, const QString& text, const QString& caption = {}) = 0;

  /// An application-modal question with the buttons Yes and No. True for Yes; closing the
  /// box counts as No.
  virtual bool Confirm(QWidget* parent, const QString& text, const QString& caption) = 0;

  /// An open-file dialog. `filter` is "description|pattern|description|pattern…". It starts
  /// in `startDir`, or in the home folder when that is empty. Returns the chosen path, or
  /// empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& startDir = {}) = 0;

  /// A save-file dialog, with a suggested file name (or folder); a name typed without an
  /// extension gets the filter's first one, and replacing a file asks first. Returns the
  /// path, or empty.
  virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& suggestedName = {}) = 0;

  /// A folder browser with a prompt, showing `startDir` when it exists (else the desktop).
  /// Returns the chosen folder, or empty when cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& prompt,
                               const QString& startDir = {}) = 0;

  /// A text input box with a caption, a prompt and an initial text. Nothing when cancelled.
  virtual std::optional<QString> InputText(QWidget* parent, const QString& caption,
                                           const QString& prompt, const QString& initial) = 0;
};

/// Prompts that show nothing and answer "cancel": what the window asks with once shut-down has
/// begun, so that nothing a worker left queued can open a dialog after the window has gone.
class NoPrompts : public Prompts {
 public:
  void Message(QWidget*, const QString&, const QString&) override {}
  bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
  std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                   const QString&) override {
    return std::nullopt;
  }
};

}  // namespace zrkview

#pragma once

#include <memory>

#include "app/Prompts.h"

class QDialog;
class QFileDialog;
class QMessageBox;

namespace zrkview {

/// Prompts answered by the user through Qt's dialogs.
class QtPrompts : public Prompts {
 public:
  void Message(QWidget* parent, const QString& text, const QString& caption = {}) override;
  bool Confirm(QWidget* parent, const QString& text, const QString& caption) override;
  QString OpenFile(QWidget* parent, const QString& title, const QString& filter,
                   const QString& startDir = {}) override;
  QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                   const QString& suggestedName = {}) override;
  QString ChooseFolder(QWidget* parent, const QString& prompt,
                       const QString& startDir = {}) override;
  std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& initial) override;

  /// Turns "description|pattern|…" into Qt's "description (pattern);;…".
  static QString QtFilter(const QString& filter);

  // The dialogs, built but not shown, so that their texts can be checked.
  /// The message box with its one OK button.
  static std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text,
                                                     const QString& caption);
  /// The question box with Yes and No, No the default.
  static std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& text,
                                                      const QString& caption);
  /// The text input box: the prompt above a one-line field named after it, OK and Cancel. The
  /// field is the dialog's QLineEdit child "answer".
  static std::unique_ptr<QDialog> MakeInputDialog(QWidget* parent, const QString& caption,
                                                  const QString& prompt, const QString& initial);
  /// The open or save dialog. Descriptions name their patterns already ("…（*.zrk）"), so
  /// the dialog does not add them a second time.
  /// The folder browser: folders only, starting on the desktop (or in the home folder).
  static std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* parent, const QString& prompt,
                                                       const QString& startDir = {});
  static std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title,
                                                     const QString& filter, bool save,
                                                     const QString& suggestedName = {});
};

}  // namespace zrkview

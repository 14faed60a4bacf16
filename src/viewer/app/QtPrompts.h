#pragma once

#include "app/Prompts.h"

namespace zrkview {

/// Prompts answered by the user through Qt's dialogs.
class QtPrompts : public Prompts {
 public:
  void Message(QWidget* parent, const QString& text, const QString& caption = {}) override;
  QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override;
  QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                   const QString& suggestedName = {}) override;
  QString ChooseFolder(QWidget* parent, const QString& prompt) override;
  std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& initial) override;

  /// Turns "description|pattern|…" into Qt's "description (pattern);;…".
  static QString QtFilter(const QString& filter);
};

}  // namespace zrkview

#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "app/Prompts.h"

namespace zrkview::test {

/// Prompts for tests: every question takes the next queued answer (a question with no
/// answer queued counts as cancelled and is recorded in `unanswered`), and every message,
/// with its caption, is recorded.
class ScriptedPrompts : public Prompts {
 public:
  /// One message box that was shown.
  struct Shown {
    QString text;
    QString caption;  ///< as shown, so "信息：" when the code gave none
  };
  /// One question that was asked.
  struct Asked {
    QString kind;     ///< "confirm", "open", "save", "folder" or "input"
    QString title;    ///< dialog title, folder prompt or input caption
    QString detail;   ///< the filter, the input prompt or the question
    QString initial;  ///< suggested name or initial text
    QString start;    ///< the folder an open dialog or folder browser starts in
  };

  void QueueOpenFile(const QString& path) { openAnswers.push_back(path); }
  void QueueSaveFile(const QString& path) { saveAnswers.push_back(path); }
  void QueueFolder(const QString& path) { folderAnswers.push_back(path); }
  void QueueInput(std::optional<QString> text) { inputAnswers.push_back(std::move(text)); }
  void QueueConfirm(bool yes) { confirmAnswers.push_back(yes); }

  /// Texts of the messages shown so far.
  QStringList MessageTexts() const;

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

  std::deque<QString> openAnswers, saveAnswers, folderAnswers;
  std::deque<std::optional<QString>> inputAnswers;
  std::deque<bool> confirmAnswers;
  std::vector<Shown> messages;
  std::vector<Asked> asked;
  std::vector<Asked> unanswered;
};

}  // namespace zrkview::test

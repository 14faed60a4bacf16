/*
 * Answers the viewer's questions from queues filled beforehand, so tests run without a dialog or a
 * user. A question is first recorded in `asked`, then Take removes the front answer from the queue
 * for that kind. Messages need no answer and are just recorded.
 */
#include "support/ScriptedPrompts.h"

#include <QScopeGuard>

namespace zrkview::test {
namespace {

// `question` refers to the entry just added to `asked`, so callers must record before they call.
// With an empty queue it is copied to `unanswered`, a separate vector, which leaves that reference
// valid.
template <class T>
T Take(std::deque<T>& answers, const T& cancelled, const ScriptedPrompts::Asked& question,
       std::vector<ScriptedPrompts::Asked>& unanswered) {
  if (answers.empty()) {
    unanswered.push_back(question);
    return cancelled;
  }
  // The answer is moved straight into the result, then its slot goes: GCC 12 takes a local
  // std::optional<QString> moved out of the queue for one that may be uninitialised.
  const auto pop = qScopeGuard([&answers] { answers.pop_front(); });
  return std::move(answers.front());
}

}  // namespace

QStringList ScriptedPrompts::MessageTexts() const {
  QStringList texts;
  for (const Shown& m : messages) texts << m.text;
  return texts;
}

void ScriptedPrompts::Message(QWidget*, const QString& text, const QString& caption) {
  messages.push_back({text, caption.isEmpty() ? DEFAULT_MESSAGE_CAPTION : caption});
}

bool ScriptedPrompts::Confirm(QWidget*, const QString& text, const QString& caption) {
  asked.push_back({"confirm", caption, text, {}, {}});
  return Take(confirmAnswers, false, asked.back(), unanswered);
}

// A queued empty path looks like a cancel to the caller, but it isn't listed in `unanswered`.
QString ScriptedPrompts::OpenFile(QWidget*, const QString& title, const QString& filter,
                                  const QString& startDir) {
  asked.push_back({"open", title, filter, {}, startDir});
  return Take(openAnswers, QString(), asked.back(), unanswered);
}

QString ScriptedPrompts::SaveFile(QWidget*, const QString& title, const QString& filter,
                                  const QString& suggestedName) {
  asked.push_back({"save", title, filter, suggestedName, {}});
  return Take(saveAnswers, QString(), asked.back(), unanswered);
}

QString ScriptedPrompts::ChooseFolder(QWidget*, const QString& prompt, const QString& startDir) {
  asked.push_back({"folder", prompt, {}, {}, startDir});
  return Take(folderAnswers, QString(), asked.back(), unanswered);
}

// Cancelling and accepting an empty text differ here: a queued nullopt is a cancel, a queued empty
// string is an answer.
std::optional<QString> ScriptedPrompts::InputText(QWidget*, const QString& caption,
                                                  const QString& prompt, const QString& initial) {
  asked.push_back({"input", caption, prompt, initial, {}});
  return Take(inputAnswers, std::optional<QString>(), asked.back(), unanswered);
}

}  // namespace zrkview::test

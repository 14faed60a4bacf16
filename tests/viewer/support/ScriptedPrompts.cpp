#include "support/ScriptedPrompts.h"

namespace zrkview::test {
namespace {

template <class T>
T Take(std::deque<T>& answers, T cancelled, const ScriptedPrompts::Asked& question,
       std::vector<ScriptedPrompts::Asked>& unanswered) {
  if (answers.empty()) {
    unanswered.push_back(question);
    return cancelled;
  }
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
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
  asked.push_back({"confirm", caption, text, {}});
  return Take(confirmAnswers, false, asked.back(), unanswered);
}

QString ScriptedPrompts::OpenFile(QWidget*, const QString& title, const QString& filter) {
  asked.push_back({"open", title, filter, {}});
  return Take(openAnswers, QString(), asked.back(), unanswered);
}

QString ScriptedPrompts::SaveFile(QWidget*, const QString& title, const QString& filter,
                                  const QString& suggestedName) {
  asked.push_back({"save", title, filter, suggestedName});
  return Take(saveAnswers, QString(), asked.back(), unanswered);
}

QString ScriptedPrompts::ChooseFolder(QWidget*, const QString& prompt) {
  asked.push_back({"folder", prompt, {}, {}});
  return Take(folderAnswers, QString(), asked.back(), unanswered);
}

std::optional<QString> ScriptedPrompts::InputText(QWidget*, const QString& caption,
                                                  const QString& prompt, const QString& initial) {
  asked.push_back({"input", caption, prompt, initial});
  return Take(inputAnswers, std::optional<QString>(), asked.back(), unanswered);
}

}  // namespace zrkview::test

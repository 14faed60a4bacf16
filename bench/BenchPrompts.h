// Prompts for the viewer benchmarks: every question is answered with nothing, so that a run
// never waits for a person.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <optional>

#include "app/Prompts.h"

namespace zrkbench {

/// Answers nothing. Notes when "载入完成" is shown (`doneAt`, on `clock` when it was started);
/// other messages go to stderr unless `silent`.
class QuietPrompts : public zrkview::Prompts {
 public:
  QElapsedTimer clock;
  bool loaded = false;
  qint64 doneAt = -1;
  bool silent = false;

  void Message(QWidget*, const QString& text, const QString&) override {
    if (text == QStringLiteral("载入完成")) {
      loaded = true;
      doneAt = clock.isValid() ? clock.elapsed() : 0;
    } else if (!silent) {
      std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
  }
  bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return "/tmp"; }
  std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                   const QString&) override {
    return std::nullopt;
  }
};

}  // namespace zrkbench

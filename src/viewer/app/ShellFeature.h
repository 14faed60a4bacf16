#pragma once

#include <QObject>
#include <QStringList>

#include "app/Feature.h"
#include "app/UiText.h"

namespace zrkview {

/// The help message of "帮助", three lines.
inline constexpr UiText HELP_TEXT = QT_TRANSLATE_NOOP(
    "zrkview", "如遇到BUG,或者不懂的\r\n又或者，有什么好的建议\r\n请进Quillon教学群详谈");

/// The application shell's handlers: settings window, the two check boxes' settings, game
/// launch, help menu and exit.
class ShellFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;

  /// The command that starts the game's launcher: wine and the launcher's path, from the
  /// registry value; empty when there is nothing to start.
  static QStringList LaunchCommand(const QString& registryPath);

 public slots:
  void OpenSettings();
  void LaunchGame();
  void ShowHelp();
  void OpenGroupPage();
  void OpenAuthorPage();

 private:
  /// Opens a web page; says so when no browser took it, with the address to open by hand.
  void OpenPage(const char* address);

  MainWindow* window_ = nullptr;
};

}  // namespace zrkview

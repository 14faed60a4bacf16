#include "app/ShellFeature.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/SettingsWindow.h"
#include "app/SystemPaths.h"
#include "app/Texts.h"

namespace zrkview {

std::unique_ptr<Feature> MakeShellFeature() { return std::make_unique<ShellFeature>(); }

void ShellFeature::Attach(MainWindow& window) {
  window_ = &window;
  MainControls& c = window.controls();
  connect(c.settingsButton, &QPushButton::clicked, this, &ShellFeature::OpenSettings);
  connect(c.launchButton, &QPushButton::clicked, this, &ShellFeature::LaunchGame);
  connect(c.helpAction, &QAction::triggered, this, &ShellFeature::ShowHelp);
  connect(c.groupAction, &QAction::triggered, this, &ShellFeature::OpenGroupPage);
  connect(c.blogAction, &QAction::triggered, this, &ShellFeature::OpenAuthorPage);
  connect(c.exitAction, &QAction::triggered, &window, &QWidget::close);
  // Each check box stores its state when the user clicks it (not when set-up sets it).
  connect(c.previewImagesBox, &QCheckBox::clicked, this, [this](bool on) {
    window_->settings().Write(SECTION_OPTIONS, KEY_PREVIEW_IMAGES, on ? "1" : "0");
  });
  connect(c.playSoundsBox, &QCheckBox::clicked, this, [this](bool on) {
    window_->settings().Write(SECTION_OPTIONS, KEY_PLAY_SOUNDS, on ? "1" : "0");
  });
}

void ShellFeature::OpenSettings() {
  SettingsWindow dialog(*window_);
  dialog.exec();
}

QStringList ShellFeature::LaunchCommand(const QString& registryPath) {
  // The registry is read afresh each time: the settings' directory does not count here.
  const QString dir = ReadGameDirFromRegistry(registryPath);
  if (dir.isEmpty()) return {};
  const QString launcher =
      QDir(HostDir(dir, registryPath)).filePath(QStringLiteral("launcher.exe"));
  if (!QFileInfo(launcher).isFile()) return {};
  return {QStringLiteral("wine"), launcher};
}

void ShellFeature::LaunchGame() {
  const QStringList command = LaunchCommand(window_->options().registryPath);
  if (command.isEmpty()) return;
  const auto& start = window_->options().startDetached;
  if (start)
    start(command.front(), command.mid(1));
  else
    QProcess::startDetached(command.front(), command.mid(1));
}

void ShellFeature::ShowHelp() { window_->prompts().Message(window_, HELP_TEXT, tr("帮助")); }

void ShellFeature::OpenGroupPage() {
  const QUrl url(QString::fromLatin1(GROUP_PAGE_URL));
  if (window_->options().openUrl)
    window_->options().openUrl(url);
  else
    QDesktopServices::openUrl(url);
}

void ShellFeature::OpenAuthorPage() {
  const QUrl url(QString::fromLatin1(AUTHOR_PAGE_URL));
  if (window_->options().openUrl)
    window_->options().openUrl(url);
  else
    QDesktopServices::openUrl(url);
}

}  // namespace zrkview

/*
 * Connects the main window's buttons, menu actions and check boxes to their handlers, and starts
 * the game's launcher through wine. Attach has to run before any slot, because it sets the window_
 * pointer that the handlers use for options, settings and prompts. Launching goes from the
 * registry value to a host path to a command, and each step that fails ends in its own message.
 * The startDetached and openUrl options, when set, take the place of the real system calls.
 */
#include "app/ShellFeature.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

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
  // Exit closes the window like its own close button, so the same close handling runs.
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
  // The dialog lives on the stack: exec() returns only once it is closed, and its choices are
  // stored by then.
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
  const QString caption = tr("启动游戏");
  const QString registry = window_->options().registryPath;
  // LaunchCommand returns an empty list both for a missing registry value and for a missing
  // launcher. Reading the directory here first tells the two apart, so that each gets its own
  // message.
  const QString dir = ReadGameDirFromRegistry(registry);
  if (dir.isEmpty()) {
    window_->prompts().Message(window_,
                               tr("没有找到游戏：注册表里没有记录 Vellmar 的安装目录。\n"
                                  "请先在 wine 中安装并运行一次游戏，再点“启动游戏”。"),
                               caption);
    return;
  }
  const QStringList command = LaunchCommand(registry);
  if (command.isEmpty()) {
    // Put together the same way as in LaunchCommand, so the message names the very file that was
    // looked for.
    const QString launcher = QDir(HostDir(dir, registry)).filePath(QStringLiteral("launcher.exe"));
    window_->prompts().Message(window_,
                               tr("没有找到游戏的启动程序：\n%1\n"
                                  "请确认游戏完整地安装在注册表记录的目录 %2 里。")
                                   .arg(QDir::toNativeSeparators(launcher), dir),
                               caption);
    return;
  }
  // The first element is the program, the rest are its arguments. A detached process keeps running
  // after the viewer closes.
  const auto& start = window_->options().startDetached;
  const bool started = start ? start(command.front(), command.mid(1))
                             : QProcess::startDetached(command.front(), command.mid(1));
  // True only means that the process was started, not that wine could run the launcher.
  if (started) return;
  // The launcher is a Windows program: without wine nothing can start it.
  const bool noWine = !start && QStandardPaths::findExecutable(command.front()).isEmpty();
  // The search for wine is skipped when the startDetached option is set, so a failure there gets
  // the second message.
  window_->prompts().Message(
      window_,
      noWine ? tr("启动游戏需要 wine，但没有找到它。\n请先安装 wine，再点“启动游戏”。")
             : tr("无法启动 %1。\n请确认 wine 能够运行这个程序。")
                   .arg(QDir::toNativeSeparators(command.back())),
      caption);
}

void ShellFeature::ShowHelp() { window_->prompts().Message(window_, HELP_TEXT, tr("帮助")); }

void ShellFeature::OpenPage(const char* address) {
  const QUrl url(QString::fromLatin1(address));
  const auto& open = window_->options().openUrl;
  // Either way of opening reports success as true; only a refusal goes on to the message with the
  // address.
  if (open ? open(url) : QDesktopServices::openUrl(url)) return;
  window_->prompts().Message(
      window_, tr("没有找到可以打开网页的浏览器。\n请安装一个浏览器，或者在别处打开这个地址：\n%1")
                   .arg(url.toString()));
}

void ShellFeature::OpenGroupPage() { OpenPage(GROUP_PAGE_URL); }

void ShellFeature::OpenAuthorPage() { OpenPage(AUTHOR_PAGE_URL); }

}  // namespace zrkview

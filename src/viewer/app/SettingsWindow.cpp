#include "app/SettingsWindow.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/Texts.h"

namespace zrkview {

QString ChooseExportDir(MainWindow& window) {
  AppState& state = window.state();
  state.exportDir = window.prompts().ChooseFolder(&window, PROMPT_EXPORT_DIR);
  if (!state.exportDir.isEmpty())
    window.settings().Write(SECTION_DIRS, KEY_EXPORT_DIR, state.exportDir);
  return state.exportDir;
}

SettingsWindow::SettingsWindow(MainWindow& window) : QDialog(&window), window_(window) {
  setWindowTitle(tr("配置"));
  setFixedSize(370, 230);
  // On the screen, not relative to the main window: the window keeps its design place.
  move(50, 50);
  setModal(true);

  auto makeGroup = [this](const QString& title, int y, int boxY, QLineEdit*& box, auto handler) {
    auto* group = new QGroupBox(title, this);
    group->setGeometry(8, y, 350, 80);
    box = new QLineEdit(this);
    box->setGeometry(20, boxY, 250, 30);
    // The boxes only show the directories: typing in them changes nothing.
    box->setReadOnly(true);
    auto* button = new QPushButton(tr("选择"), this);
    button->setGeometry(280, boxY - 1, 60, 30);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
  };
  makeGroup(tr("Vellmar的安装目录"), 14, 40, installDirBox_, &SettingsWindow::ChooseInstallDir);
  makeGroup(tr("导出文件保存目录"), 110, 139, exportDirBox_, &SettingsWindow::ChooseExportDir);

  AppState& state = window_.state();
  if (state.exportDir.isEmpty())
    state.exportDir = window_.settings().Read(SECTION_DIRS, KEY_EXPORT_DIR);
  if (state.installDir.isEmpty())
    state.installDir = window_.settings().Read(SECTION_DIRS, KEY_INSTALL_DIR);
  installDirBox_->setText(state.installDir);
  exportDirBox_->setText(state.exportDir);
}

void SettingsWindow::ChooseInstallDir() {
  AppState& state = window_.state();
  state.installDir = window_.prompts().ChooseFolder(this, PROMPT_INSTALL_DIR);
  installDirBox_->setText(state.installDir);
  if (!state.installDir.isEmpty())
    window_.settings().Write(SECTION_DIRS, KEY_INSTALL_DIR, state.installDir);
}

void SettingsWindow::ChooseExportDir() {
  exportDirBox_->setText(zrkview::ChooseExportDir(window_));
}

}  // namespace zrkview

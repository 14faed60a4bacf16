#include "app/SettingsWindow.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/Texts.h"

namespace zrkview {

QString ChooseExportDir(MainWindow& window, QWidget* parent) {
  AppState& state = window.state();
  const QString chosen =
      window.prompts().ChooseFolder(parent ? parent : &window, PROMPT_EXPORT_DIR, state.exportDir);
  // A cancelled browser keeps the folder that was set: emptied, it would make the next
  // export ask again although Config.ini still names it.
  if (chosen.isEmpty()) return {};
  state.exportDir = chosen;
  window.settings().Write(SECTION_DIRS, KEY_EXPORT_DIR, state.exportDir);
  return chosen;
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
    // The boxes lie over their groups, not inside them: named after them for screen readers.
    box->setAccessibleName(title);
    auto* button = new QPushButton(tr("选择"), this);
    button->setAccessibleDescription(title);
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
  const QString chosen = window_.prompts().ChooseFolder(this, PROMPT_INSTALL_DIR, state.installDir);
  // Cancelled, the folder set before stays: emptied, the next "载入Data" would fail although
  // Config.ini still names it.
  if (chosen.isEmpty()) return;
  state.installDir = chosen;
  installDirBox_->setText(state.installDir);
  window_.settings().Write(SECTION_DIRS, KEY_INSTALL_DIR, state.installDir);
}

void SettingsWindow::ChooseExportDir() {
  zrkview::ChooseExportDir(window_, this);
  exportDirBox_->setText(window_.state().exportDir);
}

}  // namespace zrkview

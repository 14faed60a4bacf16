#pragma once

#include <QDialog>

class QLineEdit;

namespace zrkview {

class MainWindow;

/// The settings window "配置": shows the installation and export directories, each with a
/// "选择" button whose choice takes effect and is stored at once.
class SettingsWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SettingsWindow(MainWindow& window);

  QLineEdit* installDirBox() const { return installDirBox_; }
  QLineEdit* exportDirBox() const { return exportDirBox_; }

 public slots:
  /// The first "选择": picks the installation directory.
  void ChooseInstallDir();
  /// The second "选择": picks the export directory.
  void ChooseExportDir();

 private:
  MainWindow& window_;
  QLineEdit* installDirBox_ = nullptr;
  QLineEdit* exportDirBox_ = nullptr;
};

/// The export folder prompt: asks for a folder, starting at the one set, makes the choice the
/// export directory and stores it. Returns the choice; empty on cancel, which keeps the
/// directory that was set.
QString ChooseExportDir(MainWindow& window, QWidget* parent = nullptr);

}  // namespace zrkview

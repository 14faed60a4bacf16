#include "app/QtPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace zrkview {
namespace {

// One translation context for the texts of this file.
struct Words {
  Q_DECLARE_TR_FUNCTIONS(QtPrompts)
};

// The type column of the file dialogs names files in the window's language; Qt's own names
// ("Folder", "txt File") are not in its Chinese translation.
class FileTypeProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return Words::tr("驱动器");
    if (info.isDir()) return Words::tr("文件夹");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? Words::tr("文件") : Words::tr("%1 文件").arg(suffix.toUpper());
  }
};

QFileIconProvider& FileTypes() {
  static FileTypeProvider provider;
  return provider;
}

}  // namespace

std::unique_ptr<QMessageBox> QtPrompts::MakeMessageBox(QWidget* parent, const QString& text,
                                                       const QString& caption) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::NoIcon, caption.isEmpty() ? DEFAULT_MESSAGE_CAPTION : caption, shown,
      QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
  box->setWindowModality(Qt::ApplicationModal);
  // Read out whole when it opens: its caption as the name, the message as the description.
  box->setAccessibleName(box->windowTitle());
  box->setAccessibleDescription(shown);
  return box;
}

std::unique_ptr<QMessageBox> QtPrompts::MakeQuestionBox(QWidget* parent, const QString& text,
                                                        const QString& caption) {
  auto box = MakeMessageBox(parent, text, caption);
  box->setIcon(QMessageBox::Question);
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

void QtPrompts::Message(QWidget* parent, const QString& text, const QString& caption) {
  MakeMessageBox(parent, text, caption)->exec();
}

bool QtPrompts::Confirm(QWidget* parent, const QString& text, const QString& caption) {
  return MakeQuestionBox(parent, text, caption)->exec() == QMessageBox::Yes;
}

QString QtPrompts::QtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

std::unique_ptr<QFileDialog> QtPrompts::MakeFileDialog(QWidget* parent, const QString& title,
                                                       const QString& filter, bool save,
                                                       const QString& suggestedName) {
  auto dialog = std::make_unique<QFileDialog>(parent, title, suggestedName, QtFilter(filter));
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setIconProvider(&FileTypes());
  // Names only at first, like the system's own dialogs: the detail view's dates follow the
  // session's locale, not the window's language.
  dialog->setViewMode(QFileDialog::List);
  if (!save) {
    dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
  }
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension gets the first pattern's one, and gets it before the
  // dialog asks whether to replace an existing file of that name.
  const QStringList parts = filter.split(QLatin1Char('|'));
  static const QRegularExpression plainPattern(QStringLiteral("^\\*\\.([A-Za-z0-9]+)$"));
  if (parts.size() >= 2)
    if (const auto m = plainPattern.match(parts[1]); m.hasMatch())
      dialog->setDefaultSuffix(m.captured(1));
  return dialog;
}

QString QtPrompts::OpenFile(QWidget* parent, const QString& title, const QString& filter,
                            const QString& startDir) {
  auto dialog = MakeFileDialog(parent, title, filter, false);
  // Never the program's own folder (the process's current one): where the user last was.
  dialog->setDirectory(QDir(startDir).exists() && !startDir.isEmpty() ? startDir
                                                                      : QDir::homePath());
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

QString QtPrompts::SaveFile(QWidget* parent, const QString& title, const QString& filter,
                            const QString& suggestedName) {
  auto dialog = MakeFileDialog(parent, title, filter, true, suggestedName);
  // A suggestion whose folder is gone, or a bare name, would start in the process's current
  // folder: the home folder instead, with the name kept.
  const QFileInfo suggested(suggestedName);
  if (!suggestedName.isEmpty() && !suggested.isDir()) {
    if (!suggested.isAbsolute() || !suggested.absoluteDir().exists()) {
      dialog->setDirectory(QDir::homePath());
      dialog->selectFile(suggested.fileName());
    }
  } else if (suggestedName.isEmpty()) {
    dialog->setDirectory(QDir::homePath());
  }
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

std::unique_ptr<QFileDialog> QtPrompts::MakeFolderDialog(QWidget* parent, const QString& prompt,
                                                         const QString& startDir) {
  // Rooted at the desktop, with an edit field, like the system's folder browser; showing the
  // folder set before, when there is one.
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QString start = QDir(desktop).exists() ? desktop : QDir::homePath();
  if (!startDir.isEmpty() && QDir(startDir).exists()) start = startDir;
  auto dialog =
      std::make_unique<QFileDialog>(parent ? parent : QApplication::activeWindow(), prompt, start);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setIconProvider(&FileTypes());
  dialog->setViewMode(QFileDialog::List);
  return dialog;
}

QString QtPrompts::ChooseFolder(QWidget* parent, const QString& prompt, const QString& startDir) {
  auto dialog = MakeFolderDialog(parent, prompt, startDir);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList dirs = dialog->selectedFiles();
  return dirs.isEmpty() ? QString() : QDir::toNativeSeparators(dirs.first());
}

std::unique_ptr<QDialog> QtPrompts::MakeInputDialog(QWidget* parent, const QString& caption,
                                                    const QString& prompt, const QString& initial) {
  auto dialog = std::make_unique<QDialog>(parent ? parent : QApplication::activeWindow());
  dialog->setWindowTitle(caption);
  dialog->setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(dialog.get());
  QString shown = prompt;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  auto* label = new QLabel(shown, dialog.get());
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  // One line: the answers are names and remarks, where Enter means "done", never a line break
  // that would hide in a list.
  auto* edit = new QLineEdit(initial, dialog.get());
  edit->setObjectName(QStringLiteral("answer"));
  edit->setMinimumWidth(360);
  // A screen reader names the field by the question above it.
  edit->setAccessibleName(shown);
  label->setBuddy(edit);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(dialog.get());
  buttons->addButton(Words::tr("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Words::tr("取消"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  QObject::connect(edit, &QLineEdit::returnPressed, dialog.get(), &QDialog::accept);
  layout->addWidget(buttons);
  edit->setFocus();
  return dialog;
}

std::optional<QString> QtPrompts::InputText(QWidget* parent, const QString& caption,
                                            const QString& prompt, const QString& initial) {
  const auto dialog = MakeInputDialog(parent, caption, prompt, initial);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return dialog->findChild<QLineEdit*>(QStringLiteral("answer"))->text();
}

}  // namespace zrkview

#include "edit/OpenWith.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "core/export/ExportEngine.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/system/FileIo.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"

namespace zrkview {
namespace {

QString DisplayName(std::string_view gbk) {
  return QString::fromStdString(zrk::GbkNameForDisplay(gbk));
}

QByteArray Hash(const zrk::Bytes& content) {
  return QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(content.data()), qsizetype(content.size())),
      QCryptographicHash::Sha256);
}

}  // namespace

OpenWith::OpenWith(MainWindow& window, EditFeature& edit)
    : QObject(&window), window_(window), edit_(edit) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &OpenWith::Changed);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &OpenWith::Changed);
  // A file put out goes back to its entry under the entry's new name.
  connect(&window_, &MainWindow::EntryRenamed, this, [this](size_t index, const QByteArray& old) {
    const zrk::Pack* pack = window_.state().pack();
    if (!pack || !pack->Entries().Contains(index)) return;
    for (const auto& o : opened_) {
      if (o->pack != pack->Path() || o->name != old.toStdString()) continue;
      o->name = std::string(pack->Entries().Name(index));
      o->index = index;
    }
  });
}

OpenWith::~OpenWith() { Stop(); }

QStringList OpenWith::Files() const {
  QStringList files;
  for (const auto& o : opened_) files << o->file;
  return files;
}

void OpenWith::Stop() {
  const QStringList watched = watcher_.files() + watcher_.directories();
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  opened_.clear();
}

void OpenWith::Refuse(const QString& text) {
  window_.prompts().Message(&window_, text, EDIT_ERROR_CAPTION);
}

void OpenWith::OpenEntry() {
  if (RefuseWhileBusy(window_)) return;
  const size_t index = window_.FirstSelectedEntry();
  if (index == 0) return;
  const zrk::Pack* pack = window_.state().pack();
  if (!pack) {
    Refuse(EDIT_NO_PACK_TEXT);
    return;
  }
  const std::string name(pack->Entries().Name(index));
  //: %1 is the entry's name, %2 why it cannot be opened.
  const QString cannot = tr("无法打开“%1”：%2");

  QString error;
  const QString folder = window_.sessionFolder().NewFolder(QStringLiteral("open-"), &error);
  if (folder.isEmpty()) {
    Refuse(cannot.arg(DisplayName(name), error));
    return;
  }
  // Written as an export writes it, with the same refusals of names that would leave the
  // folder.
  zrk::ExportRequest request;
  request.pack = pack;
  request.entries = std::vector<size_t>{index};
  request.outputDir = QFile::encodeName(folder).toStdString();
  request.layout = zrk::ExportLayout::Flat;
  request.threads = 1;
  zrk::Result<zrk::ExportResult> result = [&]() -> zrk::Result<zrk::ExportResult> {
    auto lock = pack->LockBodiesForReading();
    if (!lock) return lock.failure();
    return zrk::ExportEntries(request);
  }();
  if (!result) {
    if (result.kind() == zrk::ErrorKind::Changed) window_.SetStatus(RELOAD_NEEDED_STATUS);
    Refuse(cannot.arg(DisplayName(name), FailureText(result.failure())));
    return;
  }
  if (!result->problems.empty()) {
    // A body that does not unpack is written as an empty file: saved back, that emptiness
    // would replace the entry. Such an entry is not opened at all.
    const zrk::ExportProblem& p = result->problems.front();
    QDir(folder).removeRecursively();
    Refuse(cannot.arg(DisplayName(name), FailureText(zrk::Error{p.reason, p.kind})));
    return;
  }
  const auto path = zrk::EntryOutputPath(request.outputDir, name, zrk::ExportLayout::Flat);
  auto written = path ? zrk::ReadWholeFile(*path) : zrk::Result<zrk::Bytes>(path.failure());
  if (!written) {
    Refuse(cannot.arg(DisplayName(name), FailureText(written.failure())));
    return;
  }

  auto opened = std::make_unique<Opened>();
  opened->file = QFile::decodeName(path->c_str());
  opened->folder = folder;
  opened->pack = pack->Path();
  opened->name = name;
  opened->index = index;
  opened->hash = opened->entry = Hash(*written);
  opened->quiet = new QTimer(this);
  opened->quiet->setSingleShot(true);
  Opened* o = opened.get();
  connect(opened->quiet, &QTimer::timeout, this, [this, o] { Check(*o); });
  watcher_.addPath(opened->folder);
  watcher_.addPath(opened->file);
  const QUrl url = QUrl::fromLocalFile(opened->file);
  opened_.push_back(std::move(opened));

  const auto& openFile = window_.options().openFile;
  const bool started = openFile ? openFile(url) : QDesktopServices::openUrl(url);
  if (!started)
    Refuse(tr("没有找到打开“%1”的程序。\n文件在：%2\n"
              "请在系统设置里为这种文件选一个默认程序，或者从上面的位置用别的程序打开它；"
              "在那里保存，它同样会被放回数据包。")
               .arg(DisplayName(name), QDir::toNativeSeparators(o->file)));
}

void OpenWith::Changed(const QString& path) {
  for (const auto& o : opened_)
    if (o->file == path || o->folder == path) o->quiet->start(quietMs_);
}

void OpenWith::Check(Opened& opened) {
  if (asking_) {
    opened.recheck = true;
    return;
  }
  // A save that writes a new file and renames it over the old one leaves the watch on a file
  // that is gone: the folder's change brings the new one here.
  if (!QFileInfo(opened.file).isFile()) return;
  // Watched afresh each time, so that the watch is on the file now there, not on one that a
  // rename replaced.
  watcher_.removePath(opened.file);
  watcher_.addPath(opened.file);
  // A file no pack can hold is not read: whole, it could exhaust memory.
  if (const qint64 size = QFileInfo(opened.file).size(); size > EditFeature::TooLargeForPack()) {
    Refuse(tr("“%1”有 %2 字节，数据包存放不下，不能放回。")
               .arg(DisplayName(opened.name), QString::number(size)));
    return;
  }
  auto content = zrk::ReadWholeFile(QFile::encodeName(opened.file).toStdString());
  if (!content) return;
  const QByteArray hash = Hash(*content);
  if (hash == opened.hash) return;
  // Recorded before asking: the rest of this save's writes, and a "no", ask nothing more
  // until the content changes again.
  opened.hash = hash;
  asking_ = true;
  const bool yes = window_.prompts().Confirm(
      &window_, tr("“%1”已在其他程序中保存。\n要把它放回数据包吗？").arg(DisplayName(opened.name)),
      NOTICE_CAPTION);
  asking_ = false;
  if (yes)
    PutBack(opened,
            QByteArray(reinterpret_cast<const char*>(content->data()), qsizetype(content->size())));
  for (const auto& o : opened_) {
    if (!o->recheck) continue;
    o->recheck = false;
    o->quiet->start(quietMs_);
  }
}

void OpenWith::PutBack(Opened& opened, const QByteArray& content) {
  const zrk::Pack* pack = window_.state().pack();
  const QString name = DisplayName(opened.name);
  if (!pack || pack->Path() != opened.pack) {
    Refuse(tr("“%1”所在的数据包已经关闭，没有放回。").arg(name));
    return;
  }
  const zrk::EntryTable& table = pack->Entries();
  size_t index = opened.index;
  if (!table.Contains(index) || table.Name(index) != opened.name) index = table.Find(opened.name);
  if (index == 0) {
    Refuse(tr("数据包里已没有“%1”，没有放回。").arg(name));
    return;
  }
  opened.index = index;
  // Never over a change made since the file was handed out, unasked.
  if (const auto now = pack->ReadContent(index); now && Hash(*now) != opened.entry) {
    if (!window_.prompts().Confirm(
            &window_,
            tr("“%1”在交给其他程序之后被其他程序改过。放回会覆盖那次修改。\n\n仍要放回吗？")
                .arg(name),
            EDIT_WARNING_CAPTION))
      return;
  }
  if (edit_.ReplaceEntryContent(index,
                                zrk::ByteView(reinterpret_cast<const uint8_t*>(content.constData()),
                                              size_t(content.size()))))
    opened.entry = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

}  // namespace zrkview

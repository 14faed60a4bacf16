#include "edit/ReshapeFeature.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QStringList>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <unordered_set>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/SizeText.h"
#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "core/names/CaseTwins.h"
#include "core/names/EntryNames.h"
#include "core/names/FolderIndex.h"
#include "core/names/Gbk.h"
#include "core/pack/CompactPlan.h"
#include "core/remarks/RemarksStore.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"

namespace zrkview {
namespace {

// A table larger than this has its entries removed on a worker: the write moves every record
// after the first one removed, through the journal, and the table is made anew, about a
// second's work for a million entries. A smaller one is done at once, in a few milliseconds.
constexpr size_t REMOVE_AT_ONCE_MAX = 32768;

// The same entries with the same records, in the same order.
bool SameTable(const zrk::EntryTable& a, const zrk::EntryTable& b) {
  if (a.Size() != b.Size()) return false;
  for (size_t i = 1; i <= a.Size(); ++i) {
    const zrk::PackEntry &x = a.At(i), &y = b.At(i);
    if (x.recordPos != y.recordPos || x.bodyOffset != y.bodyOffset ||
        x.storedSize != y.storedSize || x.unpackedSize != y.unpackedSize || a.Name(i) != b.Name(i))
      return false;
  }
  return true;
}

// Removes `entries` (ascending) from the pack that `open` reads, through an open of its own
// with the directory read anew: `open` and its table stay as they are for the window, which
// goes on showing them meanwhile. Refused as another program's change when the file no longer
// holds the table the window shows, whose indexes the entries are.
zrk::Result<std::unique_ptr<zrk::Pack>> RemoveThroughOwnOpen(const zrk::Pack& open,
                                                             const std::vector<size_t>& entries) {
  auto pack = zrk::Pack::Open(open.Path(), zrk::OpenMode::ReadWrite);
  if (!pack) return pack.failure();
  if (!SameTable((*pack)->Entries(), open.Entries()))
    return zrk::Error{
        "the pack " + open.Path() + " was changed by another program since it was read",
        zrk::ErrorKind::Changed};
  if (zrk::Status s = (*pack)->RemoveEntries(entries); !s) return s.failure();
  return pack;
}

}  // namespace

std::unique_ptr<Feature> MakeReshapeFeature() { return std::make_unique<ReshapeFeature>(); }

void ReshapeFeature::Attach(MainWindow& window) {
  window_ = &window;
  MainControls& c = window.controls();
  connect(c.deleteAction, &QAction::triggered, this, &ReshapeFeature::DeleteEntries);
  connect(c.renameAction, &QAction::triggered, this, &ReshapeFeature::RenameEntry);
  connect(c.compactAction, &QAction::triggered, this, &ReshapeFeature::CompactPack);
}

void ReshapeFeature::ShutDown() {
  if (remover_) {
    // A removal cannot stop half-way: it is waited for, and the window no longer follows it.
    removeStop_->store(true);
    remover_->wait();
    delete remover_;
    remover_ = nullptr;
    window_->state().busy = Busy::Idle;
  }
  if (!worker_) return;
  // A stopped compaction leaves the old pack as it was.
  stop_->store(true);
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  DropProgress();
  window_->state().busy = Busy::Idle;
}

// A window-modal QProgressDialog runs the event loop inside setValue(), and the slot that
// finishes the job may run right there: deleting the dialog at once would pull it from
// under its own setValue(). It is hidden now and deleted once control is back in the loop.
void ReshapeFeature::DropProgress() {
  QProgressDialog* dialog = progress_;
  progress_ = nullptr;
  if (!dialog) return;
  dialog->hide();
  dialog->deleteLater();
}

void ReshapeFeature::Fail(const QString& what, const zrk::Error& failure, const QString& caption) {
  TellFailure(*window_, window_, tr("%1：\n%2").arg(what, FailureText(failure)), caption,
              failure.kind);
}

void ReshapeFeature::DeleteEntries() {
  if (RefuseWhileBusy(*window_)) return;
  // A chosen folder stands for the entries below it in the table as it is now.
  if (auto* browse = window_->feature<BrowseFeature>()) browse->folderView()->CatchUp();
  std::vector<size_t> entries = window_->SelectedEntries();
  if (entries.empty() || !window_->RequireWritablePack()) return;
  const QString question = DeleteQuestion(entries);
  if (!window_->prompts().Confirm(window_, question, DELETE_CAPTION)) return;
  std::sort(entries.begin(), entries.end());
  zrk::Pack* pack = window_->state().pack();
  if (pack->Entries().Size() > REMOVE_AT_ONCE_MAX) return StartRemoving(std::move(entries));
  if (zrk::Status s = pack->RemoveEntries(entries); !s) {
    Fail(tr("删除失败，数据包没有改变"), s.failure(), DELETE_CAPTION);
    return;
  }
  ShowRemoved(entries);
}

void ReshapeFeature::ShowRemoved(const std::vector<size_t>& entries) {
  window_->NotifyEntriesRemoved(entries);
  window_->SetStatus(tr("已删除 %1 个文件，数据包现有 %2 个文件")
                         .arg(entries.size())
                         .arg(window_->state().entries().Size()));
}

void ReshapeFeature::StartRemoving(std::vector<size_t> entries) {
  AppState& state = window_->state();
  // The window goes on showing the table as it is, and answers; the table is replaced at the
  // end, as by a load, so whatever would read it on a worker or change it waits as for one.
  state.busy = Busy::Loading;
  const zrk::Pack* open = state.pack();
  removeStop_ = std::make_shared<std::atomic<bool>>(false);
  remover_ = QThread::create([this, open, entries, stop = removeStop_] {
    auto removed = std::make_shared<zrk::Result<std::unique_ptr<zrk::Pack>>>(
        RemoveThroughOwnOpen(*open, entries));
    QMetaObject::invokeMethod(
        this,
        [this, stop, removed, entries] {
          if (!stop->load()) FinishRemoving(entries, std::move(*removed));
        },
        Qt::QueuedConnection);
  });
  remover_->start();
}

void ReshapeFeature::FinishRemoving(const std::vector<size_t>& entries,
                                    zrk::Result<std::unique_ptr<zrk::Pack>> removed) {
  remover_->wait();
  remover_->deleteLater();
  remover_ = nullptr;
  AppState& state = window_->state();
  state.busy = Busy::Idle;
  // A failure left the window's own open of the pack as it was. (One that came after the
  // file was written is, to that open, another program's change: the watch on the file, or
  // the next write's check, finds it.)
  if (!removed) {
    Fail(tr("删除失败，数据包没有改变"), removed.failure(), DELETE_CAPTION);
    return;
  }
  std::unique_ptr<zrk::Pack> pack = std::move(*removed);
  // The remarks are the window's, looked up by name at the load: they move down with their
  // entries, as the table's own removal moves them.
  for (const auto& [index, remark] : state.entries().Remarks()) {
    const auto below = std::lower_bound(entries.begin(), entries.end(), index);
    if (below == entries.end() || *below != index)
      pack->Entries().SetRemark(index - size_t(below - entries.begin()), remark);
  }
  state.AdoptPack(std::move(pack));
  ShowRemoved(entries);
}

QString ReshapeFeature::DeleteQuestion(const std::vector<size_t>& entries) const {
  // Folder rows of the folder view are named: a count alone would not say what goes.
  QStringList folders;
  qsizetype rows = 0;
  auto* browse = window_->feature<BrowseFeature>();
  QTableView* list = window_->ActiveList();
  if (browse && list == window_->controls().folderList) {
    rows = list->selectionModel()->selectedRows().size();
    if (const zrk::FolderIndex* index = browse->folderView()->index())
      for (const uint32_t f : browse->folderView()->SelectedFolders())
        folders << QStringLiteral("..\\%1\\")
                       .arg(QString::fromStdString(zrk::GbkToUtf8Lossy(index->Path(f))));
  }
  if (folders.size() == 1 && rows == 1)
    return tr("确定要从数据包中删除文件夹“%1”吗？\n其中的 %2 个文件都会被删除。")
        .arg(folders.front())
        .arg(entries.size());
  if (!folders.isEmpty()) {
    // A long choice names its first folders only.
    constexpr qsizetype NAMED = 10;
    QString named = folders.mid(0, NAMED).join(QLatin1Char('\n'));
    if (folders.size() > NAMED) named += QStringLiteral("\n……");
    return tr("确定要从数据包中删除选中的 %1 个文件吗？\n其中有这些文件夹里的全部文件：\n%2")
        .arg(entries.size())
        .arg(named);
  }
  if (entries.size() == 1)
    return tr("确定要从数据包中删除“%1”吗？")
        .arg(QString::fromStdString(
            zrk::GbkToUtf8Lossy(window_->state().entries().Name(entries.front()))));
  return tr("确定要从数据包中删除选中的 %1 个文件吗？").arg(entries.size());
}

void ReshapeFeature::RenameEntry() {
  if (RefuseWhileBusy(*window_)) return;
  if (auto* browse = window_->feature<BrowseFeature>()) {
    browse->folderView()->CatchUp();
    const uint32_t folder = browse->folderView()->SelectedFolder();
    if (folder != zrk::FolderIndex::NONE) return RenameFolder(folder);
  }
  const size_t selected = window_->SelectedEntries().size();
  const size_t index = window_->FirstSelectedEntry();
  if (index == 0 || !window_->RequireWritablePack()) return;
  zrk::Pack* pack = window_->state().pack();
  const std::string oldName(pack->Entries().Name(index));
  const QString shownOld = QString::fromStdString(zrk::GbkToUtf8Lossy(oldName));
  QString prompt = RENAME_PROMPT;
  if (selected > 1)
    prompt = tr("选中了 %1 个文件，只重命名第一个：\n%2\n\n").arg(selected).arg(shownOld) + prompt;
  // A name refused for any reason asks again with the text as typed, so that one wrong
  // character costs no retyping.
  QString text = shownOld;
  std::optional<std::string> name;
  for (;;) {
    const auto entered = window_->prompts().InputText(window_, RENAME_CAPTION, prompt, text);
    if (!entered || entered->isEmpty()) return;
    text = *entered;
    name = EditFeature::NewEntryName(*window_, text, tr("请换一个文件名"));
    if (!name) continue;
    if (*name == oldName) return;
    if (!EditFeature::NameTaken(*window_, *name, index, tr("请换一个文件名"), RENAME_CAPTION))
      break;
  }
  if (zrk::Status s = pack->RenameEntry(index, *name); !s) {
    Fail(tr("重命名失败，数据包没有改变"), s.failure(), RENAME_CAPTION);
    return;
  }
  MoveRemarks({{index, oldName, *name}});
  emit window_->EntryRenamed(index, QByteArray::fromStdString(oldName));
  window_->NotifyEntryChanged(index);
  // The name as stored, which may differ from the one typed (A-Z are lower-cased).
  window_->SetStatus(tr("已重命名为 %1").arg(QString::fromStdString(zrk::GbkToUtf8Lossy(*name))));
}

void ReshapeFeature::MoveRemarks(const std::vector<Renamed>& renamed) {
  // Remarks are kept by name: each goes with its entry to the new name.
  zrk::RemarksStore* store = window_->state().remarks();
  if (!store) return;
  const zrk::EntryTable& table = window_->state().entries();
  for (const auto& [index, oldName, newName] : renamed) {
    const std::string remark(table.Remark(index));
    if (remark.empty()) continue;
    zrk::Status moved = store->SaveRemark(newName, remark);
    if (moved) moved = store->SaveRemark(oldName, "");
    if (!moved) {
      window_->prompts().Message(
          window_, tr("文件已重命名，但备注没能随它保存：\n%1").arg(FailureText(moved.failure())),
          RENAME_CAPTION);
      return;
    }
  }
}

void ReshapeFeature::RenameFolder(uint32_t folder) {
  if (!window_->RequireWritablePack()) return;
  auto* browse = window_->feature<BrowseFeature>();
  // Held across the prompt: the view may build a new index while the dialog is open.
  const std::shared_ptr<const zrk::FolderIndex> index = browse->folderView()->SharedIndex();
  if (!index || folder == zrk::FolderIndex::ROOT || folder >= index->FolderCount()) return;
  const QString notDone = tr("没有重命名");
  auto refuse = [&](const QString& text) {
    window_->prompts().Message(window_, text, RENAME_CAPTION);
  };
  const std::string oldFolder(index->Name(folder));
  const auto entered =
      window_->prompts().InputText(window_, RENAME_CAPTION, RENAME_FOLDER_PROMPT,
                                   QString::fromStdString(zrk::GbkToUtf8Lossy(oldFolder)));
  if (!entered || entered->trimmed().isEmpty()) return;
  const auto gbk = zrk::Utf8TextToGbk(entered->trimmed().toStdString());
  if (!gbk) return refuse(tr("文件夹名中有 GBK 编码无法表示的字符，%1。").arg(notDone));
  // Entry names are kept in lower case, as a new entry's name is.
  const std::string newFolder = zrk::AsciiLowerGbk(*gbk);
  if (newFolder.find_first_of("\\/") != std::string::npos || newFolder == "." ||
      newFolder == ".." || !zrk::CheckNewEntryName(newFolder))
    return refuse(tr("文件夹名不能含有 \\ 或 /、控制字符，也不能是 . 或 ..，%1。").arg(notDone));
  if (newFolder == oldFolder) return;

  zrk::Pack* pack = window_->state().pack();
  const zrk::EntryTable& table = pack->Entries();
  if (index->EntryCount() != table.Size()) return;  // the index is behind the table
  // A folder or a file of that name beside it would merge with the folder, or be one file
  // with it on the game's Windows.
  const uint32_t parent = index->Parent(folder);
  for (const uint32_t other : index->Children(parent))
    if (other != folder && zrk::SameNameIgnoringCase(index->Name(other), newFolder))
      return refuse(
          tr("这里已经有文件夹“%1”（名字不区分字母大小写），%2。")
              .arg(QString::fromStdString(zrk::GbkToUtf8Lossy(index->Name(other))), notDone));
  for (const uint32_t e : index->Entries(parent))
    if (zrk::SameNameIgnoringCase(index->LeafName(table, e), newFolder))
      return EditFeature::TellNameTaken(*window_, e, notDone, RENAME_CAPTION);

  std::vector<Renamed> renamed;
  const std::vector<size_t> indexes = index->EntriesUnder(folder);
  renamed.reserve(indexes.size());
  for (const size_t e : indexes) {
    std::string oldName(table.Name(e));
    std::string newName = zrk::RenameFolderInName(oldName, index->Depth(folder), newFolder);
    if (newName == oldName) return;  // the index does not describe this name
    if (newName.size() > zrk::PACK_NAME_SIZE)
      return refuse(tr("改名后“%1”有 %2 字节，数据包里的文件名最多 %3 字节，%4。")
                        .arg(QString::fromStdString(zrk::GbkToUtf8Lossy(newName)))
                        .arg(newName.size())
                        .arg(zrk::PACK_NAME_SIZE)
                        .arg(notDone));
    renamed.push_back({e, std::move(oldName), std::move(newName)});
  }
  if (renamed.empty()) return;
  // No entry outside the folder may have a new name, A-Z case aside. One inside it may: its
  // own name changes too (only a change of case finds one).
  {
    const zrk::NameIgnoringCaseIndex names(table);
    const std::unordered_set<size_t> moving(indexes.begin(), indexes.end());
    for (const Renamed& r : renamed)
      if (const size_t other = names.Find(r.newName, r.index); other && !moving.count(other))
        return EditFeature::TellNameTaken(*window_, other, notDone, RENAME_CAPTION);
  }
  // One locked, journalled write: every entry gets its new name, or none does.
  std::vector<std::pair<size_t, std::string>> pairs;
  pairs.reserve(renamed.size());
  for (const Renamed& r : renamed) pairs.emplace_back(r.index, r.newName);
  if (zrk::Status s = pack->RenameEntries(std::move(pairs)); !s) {
    Fail(tr("重命名失败，数据包没有改变"), s.failure(), RENAME_CAPTION);
    return;
  }
  MoveRemarks(renamed);
  // Files put out by "用默认程序打开" follow their entries to the new names.
  for (const Renamed& r : renamed)
    emit window_->EntryRenamed(r.index, QByteArray::fromStdString(r.oldName));
  window_->NotifyEntriesChanged(indexes);
  window_->SetStatus(tr("已重命名文件夹，%1 个文件").arg(indexes.size()));
}

void ReshapeFeature::CompactPack() {
  if (RefuseWhileBusy(*window_)) return;
  if (!window_->RequireWritablePack()) return;
  // First what it would gain: nothing is written for nothing, or without the user's word.
  const auto plan = zrk::PlanCompact(*window_->state().pack());
  if (!plan) {
    Fail(tr("无法整理，数据包没有改变"), plan.failure(), COMPACT_CAPTION);
    return;
  }
  const qint64 gain = plan->sizeBefore - plan->sizeAfter;
  if (gain <= 0) {
    window_->prompts().Message(
        window_, tr("数据包里没有不用的字节可以腾出，没有整理，数据包没有改变。"), COMPACT_CAPTION);
    return;
  }
  if (!window_->prompts().Confirm(
          window_,
          tr("整理可以腾出 %1：数据包将从 %2 变为 %3。\n"
             "整理会写出一个没有空隙的新数据包，放在原来的位置，然后重新载入。\n现在整理吗？")
              .arg(SizeText(gain), SizeText(plan->sizeBefore), SizeText(plan->sizeAfter)),
          COMPACT_CAPTION))
    return;
  window_->state().busy = Busy::Compacting;
  progress_ = new QProgressDialog(tr("正在整理数据包，写出没有空隙的新文件……"), tr("停止"), 0, 100,
                                  window_);
  progress_->setWindowTitle(COMPACT_CAPTION);
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(0);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  stop_ = std::make_shared<std::atomic<bool>>(false);
  connect(progress_, &QProgressDialog::canceled, this, [stop = stop_] { stop->store(true); });
  progress_->show();

  zrk::Pack* pack = window_->state().pack();
  worker_ = QThread::create([this, pack, stop = stop_] {
    int shown = -1;
    auto result = std::make_shared<zrk::Result<zrk::Pack::CompactSummary>>(
        pack->Compact([&](size_t done, size_t total) {
          const int percent = total ? int(done * 100 / total) : 100;
          if (percent != shown) {
            shown = percent;
            QMetaObject::invokeMethod(
                this,
                [this, stop, percent] {
                  if (!stop->load() && progress_) progress_->setValue(percent);
                },
                Qt::QueuedConnection);
          }
          return !stop->load();
        }));
    QMetaObject::invokeMethod(
        this,
        [this, stop, result] {
          if (worker_ && !window_->ShuttingDown()) FinishCompacting(result);
        },
        Qt::QueuedConnection);
  });
  worker_->start();
}

void ReshapeFeature::FinishCompacting(
    std::shared_ptr<zrk::Result<zrk::Pack::CompactSummary>> result) {
  worker_->wait();
  worker_->deleteLater();
  worker_ = nullptr;
  DropProgress();
  window_->state().busy = Busy::Idle;
  if (!*result) {
    if (result->kind() == zrk::ErrorKind::Cancelled)
      window_->prompts().Message(window_, tr("整理已停止，数据包没有改变。"), COMPACT_CAPTION);
    else
      Fail(tr("整理失败，数据包没有改变"), result->failure(), COMPACT_CAPTION);
    return;
  }
  const qint64 reclaimed = (*result)->sizeBefore - (*result)->sizeAfter;
  const QString done = tr("整理完成，腾出了 %1。").arg(SizeText(reclaimed));
  // The open pack is the old file now: the new one is loaded in its place, and one message
  // says both that the compaction and that the load are done.
  if (auto* browse = window_->feature<BrowseFeature>())
    browse->loader()->ReloadOpenPackThenSay(done, COMPACT_CAPTION);
  else
    window_->prompts().Message(window_, done, COMPACT_CAPTION);
}

}  // namespace zrkview

#include "browse/Selection.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/AppState.h"
#include "app/MainLayout.h"
#include "app/MainWindow.h"
#include "app/PreviewSink.h"
#include "browse/EntryPreviewText.h"
#include "browse/FolderModels.h"
#include "browse/PreviewKind.h"
#include "core/images/ImageInfo.h"
#include "core/names/FolderIndex.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"

namespace zrkview {

void CopyNameToClipboard(std::string_view gbkName) {
  QApplication::clipboard()->setText(QString::fromStdString(zrk::GbkToUtf8(gbkName)));
}

namespace {

// Sound entries whose sound is off get no preview at all, as before.
bool IsSound(std::string_view name) {
  return ChoosePreview(name, false, true).kind == PreviewKind::Sound;
}

// Whether a picture lies anywhere below `folder`. A very large folder is not searched to its
// end on every click: past the first 100,000 entries it is taken to hold one.
bool PictureBelow(const zrk::FolderIndex& index, const zrk::EntryTable& table, uint32_t folder) {
  size_t budget = 100000;
  std::vector<uint32_t> todo{folder};
  while (!todo.empty()) {
    const uint32_t f = todo.back();
    todo.pop_back();
    for (const uint32_t e : index.Entries(f)) {
      if (budget-- == 0) return true;
      if (table.Contains(e) && ChoosePreview(table.Name(e), true, false).kind == PreviewKind::Image)
        return true;
    }
    for (const uint32_t child : index.Children(f)) todo.push_back(child);
  }
  return false;
}

}  // namespace

Selection::Selection(MainWindow& window) : QObject(&window), window_(window) {
  MainControls& c = window.controls();
  Watch(c.mainList);
  Watch(c.resultList);
  Watch(c.folderList);
  connect(c.copyNameAction, &QAction::triggered, this, &Selection::CopyEntryName);
  connect(c.entryMenuAction, &QAction::triggered, this, &Selection::ShowContextMenuAtCurrentRow);
  connect(c.contextMenu, &QMenu::aboutToShow, this, &Selection::UpdateEntryActions);
  if (c.previewPlacement)
    connect(c.previewPlacement, &PreviewPlacement::Moved, this, &Selection::ViewMoved);
  unlockLabel_ = c.unlockLabel;
  unlockLabel_->installEventFilter(this);
  // Adding an entry can move another entry's body out of the way of the new record.
  connect(&window, &MainWindow::EntryAppended, this, &Selection::RefreshPanel);
  // A remark edited by double-click shows in the panel at once, not at the next choice.
  connect(&window, &MainWindow::EntryChanged, this, [this](size_t index) {
    if (index == shownIndex_) RefreshPanel();
  });
  connect(&window, &MainWindow::EntriesChanged, this, &Selection::RefreshPanel);
  // The rows are listed anew and nothing is selected: the panel and the picture no longer
  // show an entry, which may be gone (a delete) or belong to another pack (a load).
  connect(&window, &MainWindow::PackListed, this, &Selection::ForgetShownEntry);
  connect(&window, &MainWindow::EntriesRemoved, this, &Selection::ForgetShownEntry);
}

void Selection::ForgetShownEntry() {
  shownIndex_ = 0;
  shownKey_.clear();
  window_.ClearPropertyPanel();
  if (PreviewSink* preview = window_.previewSink(); preview && preview->ImageShown())
    preview->HidePreview();
}

void Selection::RefreshPanel() {
  // An emptied panel stays empty until the user chooses a row.
  if (!shownIndex_ || window_.controls().nameBox->text().isEmpty()) return;
  if (window_.state().entries().Contains(shownIndex_)) FillPanel(shownIndex_);
}

void Selection::FillPanel(size_t index) {
  const zrk::EntryTable& table = window_.state().entries();
  const zrk::PackEntry& entry = table.At(index);
  MainControls& c = window_.controls();
  c.nameBox->setText(QString::fromStdString(zrk::GbkNameForDisplay(table.Name(index))));
  c.remarkBox->setText(QString::fromStdString(zrk::GbkToUtf8Lossy(table.Remark(index))));
  c.recordPosBox->setText(QString::number(entry.recordPos));
  c.bodyOffsetBox->setText(QString::number(entry.bodyOffset));
  c.storedSizeBox->setText(QString::number(entry.storedSize));
  c.unpackedSizeBox->setText(QString::number(entry.unpackedSize));
  shownIndex_ = index;
}

void Selection::Watch(QTableView* list) {
  connect(list, &QWidget::customContextMenuRequested, this,
          [this, list] { ShowContextMenu(list); });
  if (list == window_.controls().folderList) {
    // The folder view chooses rows itself (a folder opened, a rebuild after a write) and lists
    // new rows without a signal of the selection: the panel follows all of it.
    QItemSelectionModel* choice = list->selectionModel();
    connect(choice, &QItemSelectionModel::currentRowChanged, this, &Selection::QueueFollow);
    connect(choice, &QItemSelectionModel::selectionChanged, this, &Selection::QueueFollow);
    connect(list->model(), &QAbstractItemModel::modelReset, this, &Selection::QueueFollow);
    connect(list->model(), &QAbstractItemModel::layoutChanged, this, &Selection::QueueFollow);
    return;
  }
  // A mouse press makes the row current before it updates the selection, so the panel is
  // filled once the event is over: it then follows the first selected row, as it should.
  connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, list] { QTimer::singleShot(0, this, [this, list] { ShowEntry(list); }); });
}

void Selection::QueueFollow() {
  if (followQueued_) return;
  followQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    followQueued_ = false;
    FollowFolderList();
  });
}

void Selection::FollowFolderList() {
  MainControls& c = window_.controls();
  QTableView* list = c.folderList;
  if (window_.ActiveList() != list) return;
  UpdateEntryActions();
  // The entry shown already, chosen again (the rows listed anew after a write): its fields
  // may have changed, but a sound does not start over nor a picture load again.
  const int row = MainWindow::FirstSelectedRow(list);
  const size_t entry = row < 0 ? 0 : window_.EntryOfRow(list, row);
  if (entry && shownKey_ == QStringLiteral("e%1").arg(entry) && !c.nameBox->text().isEmpty()) {
    FillPanel(entry);
    return;
  }
  ShowEntry(list);
}

void Selection::ViewMoved() {
  if (PreviewSink* preview = window_.previewSink()) preview->HidePreview();
  shownKey_.clear();
  UpdateEntryActions();
  // Once the view has been switched in full: its rows, its choice.
  QTimer::singleShot(0, this, [this] {
    QTableView* list = window_.ActiveList();
    if (list == window_.controls().folderList) return FollowFolderList();
    if (MainWindow::FirstSelectedRow(list) >= 0) return ShowEntry(list);
    shownIndex_ = 0;
    window_.ClearPropertyPanel();
  });
}

void Selection::ShowFolder(const zrk::FolderIndex& index, uint32_t folder) {
  MainControls& c = window_.controls();
  const std::string path = index.Path(folder);
  // Written as entry names begin with it, so that it reads as the place of their files.
  c.nameBox->setText(QStringLiteral("..\\") + QString::fromStdString(zrk::GbkNameForDisplay(path)) +
                     QLatin1Char('\\'));
  for (QLineEdit* box : {c.remarkBox, c.recordPosBox, c.bodyOffsetBox}) box->clear();
  c.storedSizeBox->setText(QString::number(index.TotalStored(folder)));
  c.unpackedSizeBox->setText(QString::number(index.TotalSize(folder)));
  shownIndex_ = 0;
  shownKey_ = QStringLiteral("f") + QString::fromStdString(zrk::GbkNameForDisplay(path));
  c.propertyGroup->setToolTip(QCoreApplication::translate("zrkview", "%1 个文件，%2")
                                  .arg(index.TotalEntries(folder))
                                  .arg(SizeText(index.TotalSize(folder))));
  c.previewBox->setToolTip(QString());
  // A folder has no preview; a sound playing goes on, as for any entry without one.
  if (PreviewSink* preview = window_.previewSink(); preview && preview->ImageShown())
    preview->HidePreview();
}

void Selection::UpdateEntryActions() {
  MainControls& c = window_.controls();
  QTableView* list = window_.ActiveList();
  bool folderRow = false;
  bool picture = true;
  auto* contents =
      list == c.folderList ? qobject_cast<FolderContentsModel*>(list->model()) : nullptr;
  if (contents && contents->Index()) {
    const auto* first = contents->ItemAt(MainWindow::FirstSelectedRow(list));
    folderRow = first && first->folder;
    // Pictures are what a PNG export converts: chosen entries, or folders that hold one.
    picture = false;
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) {
      const auto* item = contents->ItemAt(i.row());
      if (item && (!item->folder ||
                   PictureBelow(*contents->Index(), window_.state().entries(), item->id))) {
        picture = true;
        break;
      }
    }
  }
  for (QAction* action : {c.editAction, c.replaceAction, c.openWithAction})
    action->setEnabled(!folderRow);
  c.exportPngAction->setEnabled(picture);
}

bool Selection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == unlockLabel_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    UnlockPropertyPanel();
  return QObject::eventFilter(watched, event);
}

void Selection::ShowEntry(QTableView* list) {
  MainControls& c = window_.controls();
  if (list == c.folderList) {
    // The panel describes the chosen row whatever it is: a folder, or nothing at all.
    auto* contents = qobject_cast<FolderContentsModel*>(list->model());
    const int row = MainWindow::FirstSelectedRow(list);
    const auto* item = contents ? contents->ItemAt(row) : nullptr;
    if (item && item->folder && contents->Index()) return ShowFolder(*contents->Index(), item->id);
    if (!item || !window_.EntryOfRow(list, row)) return ForgetShownEntry();
  }
  // A row whose index lies outside the table (left from another pack) shows nothing.
  const size_t index = window_.FirstSelectedEntry(list);
  if (!index) return;

  AppState& state = window_.state();
  const zrk::EntryTable& table = state.entries();
  FillPanel(index);
  shownKey_ = list == c.folderList ? QStringLiteral("e%1").arg(index) : QString();

  const PreviewChoice choice = ChoosePreview(table.Name(index), c.previewImagesBox->isChecked(),
                                             c.playSoundsBox->isChecked());
  PreviewSink* preview = window_.previewSink();
  if (!preview) return;
  // No pack open, a body past the end or bytes that do not unpack: the preview gets nothing.
  auto content = [&] {
    return state.pack() ? ReadForPreview(*state.pack(), index, state.previewMaxBytes)
                        : zrk::Bytes();
  };
  // An entry that would unpack past the preview bound is not unpacked at all: a small entry
  // can claim a gigabyte. It shows nothing, as an entry without a preview does.
  const bool tooLarge = TooLargeToPreview(table.At(index), state.previewMaxBytes);
  QString format;
  // What a screen reader says the preview shows.
  const auto describe = [&](const QString& what) {
    return tr("%1，%2 字节，%3")
        .arg(QString::fromStdString(zrk::GbkNameForDisplay(table.Name(index))))
        .arg(table.At(index).unpackedSize)
        .arg(what);
  };
  switch (tooLarge ? PreviewKind::None : choice.kind) {
    case PreviewKind::Sound:
      preview->RestartAudio();
      preview->PlayFromCache(content(), choice.cacheFile);
      if (preview->ImageShown()) preview->HidePreview();
      break;
    case PreviewKind::Image: {
      const zrk::Bytes bytes = content();
      format = QString::fromStdString(zrk::DescribeImage(bytes));
      preview->ShowImage(bytes, choice.extension);
      c.previewBox->setAccessibleDescription(
          describe(format.isEmpty() ? choice.extension.toUpper() : format));
      break;
    }
    case PreviewKind::None:
      // Every other entry shows as text or hex where pictures show, while pictures are
      // previewed at all.
      if (c.previewImagesBox->isChecked() && state.pack() && !IsSound(table.Name(index))) {
        const EntryPreviewText shown = PreviewTextOf(*state.pack(), index, state.previewMaxBytes);
        preview->ShowText(shown.text, shown.hex);
        if (c.textPreview)
          c.textPreview->setAccessibleDescription(
              describe(shown.hex ? tr("十六进制") : tr("文本")));
      } else if (preview->ImageShown()) {
        preview->HidePreview();
      }
      break;
  }
  // The picture's format in the panel's tool tip: DDS kind and mip-maps, bits per pixel.
  c.propertyGroup->setToolTip(format);
  c.previewBox->setToolTip(format);
}

zrk::Bytes ReadForPreview(const zrk::Pack& pack, size_t index, size_t maxBytes) {
  if (!pack.Entries().Contains(index)) return {};
  zrk::Bytes out;
  const auto n = zrk::UnpackStoredBodyInto(pack.ReadStoredBody(index),
                                           pack.Entries().At(index).unpackedSize, out, maxBytes);
  if (!n) return {};
  out.resize(*n);
  return out;
}

void Selection::ShowContextMenu(QTableView* list) {
  if (MainWindow::FirstSelectedRow(list) < 0) return;
  window_.controls().contextMenu->popup(QCursor::pos());
}

void Selection::ShowContextMenuAtCurrentRow() {
  auto* list = qobject_cast<QTableView*>(QApplication::focusWidget());
  if (!list) list = window_.ActiveList();
  if (MainWindow::FirstSelectedRow(list) < 0) return;
  QRect row = list->visualRect(list->currentIndex());
  if (!row.isValid() || !list->viewport()->rect().intersects(row))
    row = QRect(list->viewport()->rect().center(), QSize(1, 1));
  window_.controls().contextMenu->popup(list->viewport()->mapToGlobal(row.bottomLeft()));
}

void Selection::CopyEntryName() {
  QTableView* list = window_.ActiveList();
  if (auto* contents = qobject_cast<FolderContentsModel*>(list->model());
      contents && contents->Index()) {
    const auto* item = contents->ItemAt(MainWindow::FirstSelectedRow(list));
    if (item && item->folder)
      return CopyNameToClipboard("..\\" + contents->Index()->Path(item->id) + "\\");
  }
  const size_t index = window_.FirstSelectedEntry(list);
  if (index) CopyNameToClipboard(window_.state().entries().Name(index));
}

void Selection::UnlockPropertyPanel() {
  MainControls& c = window_.controls();
  for (QLineEdit* box : {c.remarkBox, c.bodyOffsetBox, c.recordPosBox, c.unpackedSizeBox,
                         c.storedSizeBox, c.nameBox})
    box->setEnabled(true);
}

}  // namespace zrkview

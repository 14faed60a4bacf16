/*
 * Builds a patch file from a list of pack entries, which are added from the main window or found
 * by comparing the open pack with an older one. Each row keeps its entry's table index as text in
 * a hidden column, and the build goes by that index, not by the name shown. The rows are therefore
 * only valid for the current table: EntriesRemoved has to renumber them after a removal, and Clear
 * drops them. Comparing and building both run on the window thread, refuse to start during a load,
 * and hold a body read lock while they read.
 */
#include "patch/PatchWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <set>

#include "app/AppState.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/Texts.h"
#include "browse/PackLoader.h"
#include "core/compare/PackDiff.h"
#include "core/names/Gbk.h"
#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"
#include "core/text/IniFile.h"

namespace zrkview {
namespace {

constexpr UiText CAPTION = QT_TRANSLATE_NOOP("zrkview", "补丁生成");

// Used for the section and key names that KeyText looks up; text that cannot be converted gives an
// empty string instead of an error.
std::string ToGbk(const QString& s) {
  auto gbk = zrk::Utf8TextToGbk(s.toStdString());
  return gbk ? *gbk : std::string();
}

}  // namespace

// The main window is the parent, but Qt::Window makes this a separate top-level window. Closing it
// deletes it along with its rows and the remembered output path.
PatchWindow::PatchWindow(MainWindow& main) : QWidget(&main, Qt::Window), main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(CAPTION);
  // Below this the bottom row would overlap itself; above it everything follows the size.
  setMinimumSize(240, 160);

  list_ = new QTreeWidget(this);
  list_->setColumnCount(3);
  list_->setHeaderLabels({tr("更新类型"), tr("文件"), QStringLiteral("id")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(COLUMN_KIND, 60);
  list_->setColumnWidth(COLUMN_FILE, 285);
  list_->setColumnWidth(COLUMN_ID, 0);
  list_->setColumnHidden(COLUMN_ID, true);
  list_->setGeometry(8, 8, 360, 210);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // In a scroll area the signal's position is relative to the viewport, so the viewport has to map
  // it to the screen.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowPatchListMenu(list_->viewport()->mapToGlobal(pos)); });

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setGeometry(8, 226, 224, 16);

  format_ = new QComboBox(this);
  format_->addItems({QStringLiteral("*.patch2"), QStringLiteral("*.sfp")});
  format_->setGeometry(237, 226, 72, 20);
  // QComboBox emits activated only for a choice by the user, so the setCurrentIndex calls here and
  // in PatchFormatChosen do not trigger the slot.
  connect(format_, &QComboBox::activated, this, &PatchWindow::PatchFormatChosen);

  build_ = new QPushButton(tr("生成"), this);
  build_->setGeometry(315, 222, 50, 25);
  connect(build_, &QPushButton::clicked, this, &PatchWindow::WritePatch);

  menu_ = new QMenu(tr("菜单"), this);
  deleteAction_ = menu_->addAction(tr("删除"));
  authorAction_ = menu_->addAction(tr("设置作者信息"));
  connect(deleteAction_, &QAction::triggered, this, &PatchWindow::DeletePatchRow);
  connect(authorAction_, &QAction::triggered, this, &PatchWindow::SetAuthorInfo);
  menu_->addSeparator();
  compareAction_ = menu_->addAction(tr("与旧数据包比较…"));
  connect(compareAction_, &QAction::triggered, this, &PatchWindow::CompareWithOlderPack);

  // Every build unpacks the key afresh from this packed copy.
  const zrk::ByteView packed = zrk::PackedDefaultPatchIndexKey();
  // This QByteArray constructor copies the bytes. KeyText reads them back from the shared state,
  // so they must be stored before the first build.
  main_.state().packedIndexKey =
      QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()));
  format_->setCurrentIndex(0);

  resize(DESIGN_WIDTH, DESIGN_HEIGHT);
  // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
  // done by hand.
  LayOut();
}

void PatchWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// Places the children by fixed distances from the right and bottom edges. At the minimum width of
// 240 the bar spans x 8 to 85, the format box 97 to 169 and the button 175 to 225; at height 160
// the list ends at y 98 and the button starts at 102.
void PatchWindow::LayOut() {
  const int w = width();
  const int h = height();
  list_->resize(w - 20, h - 70);
  list_->setColumnWidth(COLUMN_FILE, w - 95);
  build_->move(w - 65, h - 58);
  format_->move(w - 143, h - 54);
  progress_->setGeometry(progress_->x(), h - 54, w - 163, progress_->height());
}

// Adds a row without looking for one with the same index; a caller that wants no duplicates checks
// first, as CompareWithOlderPack does.
void PatchWindow::AppendRow(const QString& name, size_t index) {
  auto* item = new QTreeWidgetItem(list_);
  item->setText(COLUMN_KIND, tr("新增"));
  item->setText(COLUMN_FILE, name);
  item->setText(COLUMN_ID, QString::number(index));
}

void PatchWindow::Clear() { list_->clear(); }

// Drops the rows of removed entries and moves the other indexes down by the number of removed
// entries before them. `removed` must be in ascending order and hold the indexes from before the
// removal, because it is searched by bisection. With removed = {3, 5}, row index 4 becomes 3, 5 is
// deleted, and 7 becomes 5.
void PatchWindow::EntriesRemoved(const std::vector<size_t>& removed) {
  // Going from the last row up, deleting a row shifts only rows that were already handled.
  for (int row = RowCount() - 1; row >= 0; --row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    bool ok = false;
    const size_t index = size_t(item->text(COLUMN_ID).toULongLong(&ok));
    if (!ok) continue;
    const auto below = std::lower_bound(removed.begin(), removed.end(), index);
    // takeTopLevelItem hands over ownership of the item, so it must be deleted here.
    if (below != removed.end() && *below == index)
      delete list_->takeTopLevelItem(row);
    else
      item->setText(COLUMN_ID, QString::number(index - size_t(below - removed.begin())));
  }
}

int PatchWindow::RowCount() const { return list_->topLevelItemCount(); }

// A row that does not exist gives an empty string, so callers need no range check.
QString PatchWindow::RowText(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->text(column) : QString();
}

// Returns the topmost selected row, or -1 without a selection. The minimum is searched for because
// selectedRows does not promise row order.
int PatchWindow::FirstSelectedRow() const {
  int first = -1;
  for (const QModelIndex& i : list_->selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

void PatchWindow::ShowPatchListMenu(const QPoint& globalPos) {
  // The comparison is wanted most on an empty list, so the menu opens without a selection
  // too; only "删除" needs a row.
  deleteAction_->setEnabled(FirstSelectedRow() >= 0);
  menu_->popup(globalPos);
}

// Diffs a chosen older pack against the open one, adds the new or changed entries that are not
// listed yet, and leaves exactly those entries selected. Rows collected earlier stay in the list.
void PatchWindow::CompareWithOlderPack() {
  AppState& state = main_.state();
  Prompts& prompts = main_.prompts();
  if (state.busy == Busy::Loading) {
    prompts.Message(this, tr("数据包正在载入，请载入完成后再比较"), CAPTION);
    return;
  }
  const zrk::Pack* pack = state.pack();
  if (!pack) {
    prompts.Message(this, tr("没有打开的数据包，请先载入Data"), CAPTION);
    return;
  }
  const QString path = prompts.OpenFile(this, tr("与旧数据包比较"), PACK_FILTER, StartFolder(true));
  if (path.isEmpty()) return;
  auto fail = [&](const zrk::Error& error) {
    // Changed gets a status line as well as the message, as it does in WritePatch.
    if (error.kind == zrk::ErrorKind::Changed) main_.SetStatus(RELOAD_NEEDED_STATUS);
    prompts.Message(this, tr("比较失败：\n%1").arg(FailureText(error)), CAPTION);
  };
  auto old = zrk::Pack::Open(QFile::encodeName(path).toStdString(), zrk::OpenMode::ReadBodies);
  if (!old) return fail(old.failure());
  // Other programs must not move a body of the open pack while it is read.
  auto bodies = pack->LockBodiesForReading();
  if (!bodies) return fail(bodies.failure());
  // Like a build, the comparison runs on the window thread with the bar repainted as it moves:
  // one thread, so that the progress callback, which touches the bar, runs on this one.
  zrk::DiffOptions options;
  options.threads = 1;
  options.progress = [this](size_t done, size_t total) {
    // An empty comparison counts as complete, which also avoids dividing by zero; otherwise the
    // value is rounded down, so 1 of 3 gives 33.
    const int percent = total ? int(done * 100 / total) : 100;
    if (progress_->value() != percent) {
      progress_->setValue(percent);
      // The event loop does not run during the comparison, so a plain update would not show until
      // the end.
      progress_->repaint();
    }
    return true;
  };
  auto diff = zrk::DiffPacks(**old, *pack, options);
  if (!diff) return fail(diff.failure());

  const std::vector<size_t> entries = zrk::AddedOrChanged(*diff);
  const std::set<size_t> wanted(entries.begin(), entries.end());
  // Indexes already in the list, collected before any row is added, so that a repeated comparison
  // does not list an entry twice.
  std::set<size_t> listed;
  for (int row = 0; row < RowCount(); ++row) listed.insert(RowText(row, COLUMN_ID).toULongLong());
  const zrk::EntryTable& table = pack->Entries();
  for (const size_t index : entries)
    if (!listed.count(index))
      AppendRow(QString::fromStdString(zrk::GbkNameForDisplay(table.Name(index))), index);
  list_->clearSelection();
  // Selects by index over the whole list, so wanted entries that were listed before the comparison
  // are selected too.
  for (int row = 0; row < RowCount(); ++row)
    if (wanted.count(RowText(row, COLUMN_ID).toULongLong()))
      list_->topLevelItem(row)->setSelected(true);
  size_t added = 0;
  // Adds one for each line whose status is Added. The message takes the rest of `entries` as
  // modified: 7 entries with 3 added are reported as 3 new and 4 modified.
  for (const zrk::DiffLine& line : diff->lines) added += line.status == zrk::DiffStatus::Added;
  QString text = entries.empty() ? tr("与旧数据包相比，没有新增或修改的条目")
                                 : tr("与旧数据包相比：新增 %1 个、修改 %2 个条目，已在列表中选中")
                                       .arg(added)
                                       .arg(entries.size() - added);
  // Entries that did not unpack were compared as empty files: the user is told which.
  if (!diff->notes.empty()) {
    constexpr size_t SHOWN_NOTES = 10;
    text +=
        QStringLiteral("\n\n") + tr("%1 个条目未能解包，按空文件比较：").arg(diff->notes.size());
    for (size_t i = 0; i < diff->notes.size() && i < SHOWN_NOTES; ++i)
      text += QLatin1Char('\n') +
              QString::fromStdString(diff->notes[i].text + ": " + diff->notes[i].reason);
    if (diff->notes.size() > SHOWN_NOTES) text += QStringLiteral("\n……");
  }
  prompts.Message(this, text, CAPTION);
}

// Removes only the topmost row of the selection, even when several rows are selected.
void PatchWindow::DeletePatchRow() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  delete list_->takeTopLevelItem(row);
}

void PatchWindow::SetAuthorInfo() {
  main_.prompts().Message(this, tr("仅适用于*.sfp格式"), tr("提示"));
}

// Index 1 is "*.sfp": choosing it shows a message and puts the box back to "*.patch2".
void PatchWindow::PatchFormatChosen(int index) {
  if (index != 1) return;
  main_.prompts().Message(this, tr("暂不支持新格式"));
  format_->setCurrentIndex(0);
}

// Returns the first candidate that is set and still exists, or the home folder if neither does.
// The comparison asks for the pack's folder first, saving a patch for the export folder.
QString PatchWindow::StartFolder(bool packFirst) const {
  // Where the user works, never the program's own folder (read-only once installed).
  const AppState& state = main_.state();
  const QString packDir =
      state.pack() ? QFileInfo(QFile::decodeName(state.pack()->Path().c_str())).absolutePath()
                   : QString();
  const QStringList candidates =
      packFirst ? QStringList{packDir, state.exportDir} : QStringList{state.exportDir, packDir};
  for (const QString& dir : candidates)
    if (!dir.isEmpty() && QDir(dir).exists()) return dir;
  return QDir::homePath();
}

QString PatchWindow::ChooseOutput() {
  // The previous build's file is proposed again; the first time, the folder exports go to.
  const QString proposed = lastOutput_.isEmpty() ? StartFolder(false) : lastOutput_;
  QString path = main_.prompts().SaveFile(this, tr("另存为"), PATCH_FILTER, proposed);
  if (path.isEmpty()) return path;
  // Only a name without any suffix gets the extension: "mine" is extended, while "v1.2" already
  // has the suffix "2" and stays as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + PATCH_EXTENSION;
  return path;
}

// Returns the key for the patch index: a non-empty value in the settings file wins, otherwise the
// packed built-in key is unpacked. On nullopt the user has already been told why.
std::optional<std::string> PatchWindow::KeyText() {
  // Read as raw GBK bytes: the key is used byte for byte, so no text conversion may touch it.
  std::string custom = zrk::IniFile::Read(
      std::filesystem::path(QFile::encodeName(main_.settings().path()).toStdString()),
      ToGbk(SECTION_OPTIONS), ToGbk(KEY_PATCH_INDEX_KEY));
  if (!custom.empty()) return custom;

  const QByteArray& packed = main_.state().packedIndexKey;
  std::string key = zrk::UnpackPatchIndexKey(
      zrk::ByteView(reinterpret_cast<const uint8_t*>(packed.data()), size_t(packed.size())));
  if (key.empty()) {
    main_.prompts().Message(this, tr("补丁生成失败：内置的补丁密钥无法解开"), CAPTION);
    return std::nullopt;
  }
  return key;
}

// Collects the rows' indexes in list order. The first row whose id is not a number, or is 0, is
// reported by its position counted from 1 and ends the build. An empty list gives an empty vector,
// not nullopt, so WritePatch carries on with it.
std::optional<std::vector<size_t>> PatchWindow::RowEntries() {
  std::vector<size_t> entries;
  entries.reserve(size_t(RowCount()));
  for (int row = 0; row < RowCount(); ++row) {
    bool ok = false;
    const qulonglong index = RowText(row, COLUMN_ID).toULongLong(&ok);
    if (!ok || index == 0) {
      main_.prompts().Message(this,
                              tr("补丁生成失败：第 %1 行（%2）不是数据包中的条目")
                                  .arg(row + 1)
                                  .arg(RowText(row, COLUMN_FILE)),
                              CAPTION);
      return std::nullopt;
    }
    entries.push_back(size_t(index));
  }
  return entries;
}

void PatchWindow::WritePatch() {
  AppState& state = main_.state();
  Prompts& prompts = main_.prompts();
  // A load replaces the table that the rows' indexes point into; the rows go when it ends.
  if (state.busy == Busy::Loading) {
    prompts.Message(this, tr("数据包正在载入，请载入完成后再生成补丁"), CAPTION);
    return;
  }
  const zrk::Pack* pack = state.pack();
  if (!pack) {
    prompts.Message(this, tr("没有打开的数据包，请先载入Data"), CAPTION);
    return;
  }

  // The button stays disabled while the file dialog and the build run; each way out from here on
  // has to enable it again.
  build_->setEnabled(false);
  const QString output = ChooseOutput();
  if (output.isEmpty()) {
    build_->setEnabled(true);
    return;
  }
  // Remembered before the build starts, so a failed attempt proposes the same file next time.
  lastOutput_ = output;

  const auto entries = RowEntries();
  // The key is only looked up once the rows are valid, so the user sees at most one of the two
  // error messages. Both helpers show their own, which is why nothing is reported here when either
  // fails.
  const auto key = entries ? KeyText() : std::nullopt;
  if (entries && key) {
    // The build runs on the window thread from start to end, so nothing can change the
    // list or the pack meanwhile; the bar is repainted as it moves.
    auto progress = [this](size_t, size_t, int percent) {
      if (progress_->value() != percent) {
        progress_->setValue(percent);
        progress_->repaint();
      }
      return true;
    };
    // Other programs must not move a body while it is copied.
    auto bodies = pack->LockBodiesForReading();
    // A failed lock is turned into a failed patch result, so both kinds of failure go through the
    // same error branch below.
    auto written = bodies ? zrk::WritePatch(*pack, *entries,
                                            QFile::encodeName(output).toStdString(), *key, progress)
                          : zrk::Result<zrk::PatchSummary>(bodies.failure());
    if (written) {
      prompts.Message(this, tr("成功"), CAPTION);
    } else {
      if (written.kind() == zrk::ErrorKind::Changed) main_.SetStatus(RELOAD_NEEDED_STATUS);
      prompts.Message(this, tr("补丁生成失败：\n%1").arg(FailureText(written.failure())), CAPTION);
    }
  }
  build_->setEnabled(true);
}

}  // namespace zrkview

#include "app/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>

#include "app/AppState.h"
#include "app/Feature.h"
#include "app/Keyboard.h"
#include "app/MainLayout.h"
#include "app/Places.h"
#include "app/Prompts.h"
#include "app/SystemPaths.h"
#include "app/Texts.h"
#include "browse/EntryListModel.h"
#include "browse/FolderModels.h"
#include "core/remarks/RemarksStore.h"

namespace zrkview {

MainWindow::MainWindow(AppState& state, Prompts& prompts, ViewerOptions options, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      prompts_(prompts),
      options_(std::move(options)),
      settings_(options_.configPath.isEmpty() ? DefaultPlaces().configPath : options_.configPath),
      sessionFolder_(options_.tempDir.isEmpty() ? DefaultTempDir() : options_.tempDir) {
  setWindowTitle(WINDOW_CAPTION);
  BuildMainControls(*this, controls_);

  mainModel_ = new EntryListModel(state_, this);
  resultModel_ = new ResultListModel(state_, this);
  controls_.mainList->setModel(mainModel_);
  controls_.resultList->setModel(resultModel_);
  for (QTableView* list : {controls_.mainList, controls_.resultList}) {
    list->setColumnWidth(0, 550);
    list->setColumnWidth(1, 100);
  }
  controls_.resultList->setColumnHidden(2, true);
  AssignKeys(*this, controls_);
  for (QTableView* list : {controls_.mainList, controls_.resultList})
    BindEntryView(list, controls_, 1);
  BindEntryView(controls_.folderList, controls_, FolderContentsModel::REMARK);

  // The status text is shortened to the room its label has: computed again whenever that
  // room or the label's font changes, not only when the window is resized (a dialog shown
  // before the window, at the first start, lays the status bar out after the last resize).
  controls_.statusText->installEventFilter(this);
  SetStatus(WELCOME_TEXT);
  // The design area keeps its design size; menu bar and status bar come on top of it.
  resize(layout()->minimumSize());
  move(50, 50);

  if (options_.withFeatures) features_ = MakeFeatures();
  for (auto& f : features_) f->Attach(*this);
}

MainWindow::~MainWindow() { ShutDown(); }

void MainWindow::ReadInstallDir() {
  state_.installDir = settings_.Read(SECTION_DIRS, KEY_INSTALL_DIR);
  if (QFileInfo(PackPathIn(state_.installDir, options_.registryPath)).isFile()) return;
  // For this run only: the value is not written back to the settings file.
  state_.installDir = ReadGameDirFromRegistry(options_.registryPath);
}

void MainWindow::SetUp() {
  SessionFolder::ClearStale(options_.tempDir.isEmpty() ? DefaultTempDir() : options_.tempDir);
  ReadInstallDir();

  state_.exportDir = settings_.Read(SECTION_DIRS, KEY_EXPORT_DIR);
  if (state_.exportDir.isEmpty()) {
    state_.exportDir = prompts_.ChooseFolder(this, PROMPT_EXPORT_DIR);
    if (!state_.exportDir.isEmpty())
      settings_.Write(SECTION_DIRS, KEY_EXPORT_DIR, state_.exportDir);
  }

  if (settings_.Read(SECTION_OPTIONS, KEY_PREVIEW_IMAGES) == QLatin1String("0"))
    controls_.previewImagesBox->setChecked(false);
  if (settings_.Read(SECTION_OPTIONS, KEY_PLAY_SOUNDS) == QLatin1String("1"))
    controls_.playSoundsBox->setChecked(true);

  for (auto& f : features_) f->SetUp();

  // An unusable database leaves the store closed and the file as it is: the user hears so
  // once, and remark editing is refused from then on, so that no remark seems kept that is not.
  QDir().mkpath(QFileInfo(options_.remarksPath).absolutePath());
  auto store = zrk::RemarksStore::Open(QFile::encodeName(options_.remarksPath).toStdString());
  if (store) {
    state_.SetRemarks(std::move(*store));
  } else {
    state_.remarksProblem = tr("备注数据库 %1 无法使用：%2")
                                .arg(options_.remarksPath, QString::fromStdString(store.error()));
    prompts_.Message(this, state_.remarksProblem + tr("\n备注不能保存，这个文件没有被改动。"));
  }

  controls_.creditText->setText(CREDIT_TEXT);
}

void MainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  for (auto& f : features_) f->ShutDown();
  state_.CloseRemarks();
  sessionFolder_.Remove();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ShowStatus();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == controls_.statusText &&
      (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
       event->type() == QEvent::Polish))
    ShowStatus();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::SetStatus(const QString& text) {
  status_ = text;
  ShowStatus();
}

void MainWindow::ShowStatus() {
  // The welcome text is longer than the status part: show what fits and the rest on hover.
  QLabel* label = controls_.statusText;
  const int room = std::max(label->width(), 700) - 8;
  label->setText(label->fontMetrics().elidedText(status_, Qt::ElideRight, room));
  label->setToolTip(status_);
}

QTableView* MainWindow::ActiveList() const {
  if (!controls_.resultList->isHidden()) return controls_.resultList;
  return controls_.folderView->isHidden() ? controls_.mainList : controls_.folderList;
}

int MainWindow::FirstSelectedRow(QTableView* list) {
  if (!list->selectionModel()) return -1;
  int first = -1;
  for (const QModelIndex& i : list->selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

size_t MainWindow::EntryOfRow(QTableView* list, int row) const {
  if (list == controls_.resultList) return resultModel_->EntryOfRow(row);
  if (auto* model = dynamic_cast<EntryDragModel*>(list->model())) return model->EntryOfRow(row);
  return mainModel_->EntryOfRow(row);
}

size_t MainWindow::FirstSelectedEntry(QTableView* list) const {
  const int row = FirstSelectedRow(list);
  return row < 0 ? 0 : EntryOfRow(list, row);
}

std::vector<size_t> MainWindow::SelectedEntries() const {
  QTableView* list = ActiveList();
  std::vector<int> rows;
  if (list->selectionModel())
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  std::vector<size_t> entries;
  // A folder row of the folder view stands for every entry under it.
  auto* model = dynamic_cast<EntryDragModel*>(list->model());
  for (int r : rows) {
    if (model)
      model->AppendEntriesOfRow(r, entries);
    else if (size_t e = EntryOfRow(list, r))
      entries.push_back(e);
  }
  return entries;
}

bool MainWindow::RequireWritablePack() {
  const zrk::Pack* pack = state_.pack();
  if (!pack) {
    prompts_.Message(this, tr("没有打开的数据包，请先载入Data"));
    return false;
  }
  if (pack->IsReadOnly()) {
    prompts_.Message(this, tr("数据包是只读的，不能修改：\n") +
                               QDir::toNativeSeparators(QFile::decodeName(pack->Path().c_str())));
    return false;
  }
  return true;
}

void MainWindow::ClearPropertyPanel() {
  for (QLineEdit* box :
       {controls_.nameBox, controls_.remarkBox, controls_.recordPosBox, controls_.bodyOffsetBox,
        controls_.storedSizeBox, controls_.unpackedSizeBox})
    box->clear();
}

void MainWindow::NotifyEntryChanged(size_t index) {
  mainModel_->EntryChanged(index);
  resultModel_->EntryChanged(index);
  emit EntryChanged(index);
}

void MainWindow::NotifyEntriesChanged(const std::vector<size_t>& indexes) {
  for (const size_t index : indexes) {
    mainModel_->EntryChanged(index);
    resultModel_->EntryChanged(index);
  }
  emit EntriesChanged(indexes);
}

void MainWindow::NotifyEntriesRemoved(const std::vector<size_t>& removed) {
  mainModel_->ShowAll();
  // Result rows name entries by index: the hits that are left follow their entries down.
  resultModel_->EntriesRemoved(removed);
  emit EntriesRemoved(removed);
}

void MainWindow::NotifyEntryAppended() {
  mainModel_->AppendRow();
  emit EntryAppended();
}

}  // namespace zrkview

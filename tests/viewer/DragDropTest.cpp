// Files dropped on the entry lists, and rows dragged out of them to a folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <numeric>

#include "app/BusyGuard.h"
#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FolderView.h"
#include "core/names/Gbk.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"
#include "export/DragOut.h"
#include "support/HostileNames.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    std::filesystem::create_directories(h.dir() / "in");
    entries = {
        {"..\\data\\a.txt", ToBytes("alpha")},
        {Gbk("..\\界面\\图标.png"), ToBytes("picture bytes")},
        {"..\\other\\a.txt", ToBytes("second alpha")},
        {"..\\empty.dat", {}},
    };
    zrk::test::WritePackFile(PackPath(), entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }

  std::filesystem::path PackPath() const { return gameDir / "Data.zrk"; }
  const zrk::EntryTable& table() { return h.state.entries(); }
  QString MakeFile(const std::string& name, const std::string& bytes) {
    zrk::test::WriteFile(h.dir() / "in" / name, bytes);
    return QString::fromStdString((h.dir() / "in" / name).string());
  }

  // Drags local files over a list and drops them; true when the list took the drop. What the
  // drop starts runs after it, from the event loop.
  bool Drop(QTableView* list, const QStringList& paths, QPoint at = QPoint(20, 20)) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return DropUrls(list, urls, at);
  }
  bool DropUrls(QTableView* list, const QList<QUrl>& urls, QPoint at = QPoint(20, 20)) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    QCoreApplication::processEvents();
    return enter.isAccepted() && drop.isAccepted();
  }

  // The data a drag of these rows of `list` carries, as the view asks its model for it.
  std::unique_ptr<QMimeData> DragRows(QTableView* list, const std::vector<int>& rows) {
    list->selectionModel()->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto* model = static_cast<EntryDragModel*>(list->model());
    for (int r : rows) EXPECT_TRUE(model->flags(model->index(r, 0)) & Qt::ItemIsDragEnabled);
    return std::unique_ptr<QMimeData>(model->mimeData(list->selectionModel()->selectedIndexes()));
  }
  // Copies the offered files into `folder`, as a file manager does with a drop; returns their
  // names in the order offered.
  QStringList CopyTo(const QMimeData& data, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    QStringList names;
    for (const QUrl& url : data.urls()) {
      EXPECT_TRUE(url.isLocalFile());
      const QString name = QFileInfo(url.toLocalFile()).fileName();
      EXPECT_TRUE(QFile::copy(url.toLocalFile(),
                              QString::fromStdString((folder).string()) + QLatin1Char('/') + name));
      names << name;
    }
    return names;
  }
  zrk::Bytes FileIn(const std::filesystem::path& folder, const QString& name) {
    return zrk::test::ReadFile(folder / name.toStdString());
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
};

// --- Files dropped on the lists ----------------------------------------------------------

TEST_F(DragDropTest, DroppedFilesGoIntoOneFolderAskedOnceWithOneSummary) {
  const QString first = MakeFile("新文件.TXT", "first");
  const QString taken = MakeFile("a.txt", "second");
  const QString emoji = MakeFile("smile\xF0\x9F\x98\x80.txt", "no GBK for this name");
  const QString third = MakeFile("third.bin", std::string("th\0rd", 5));
  const QString folder = h.Path("in/sub");
  QDir().mkpath(folder);

  // Dropped on the row of ..\界面\图标.png: its folder is proposed. The file whose name GBK
  // cannot hold is asked for again, with the name as it was.
  h.prompts.QueueInput(QStringLiteral("..\\data"));
  h.prompts.QueueInput(QStringLiteral("..\\data\\smile.txt"));
  ASSERT_TRUE(Drop(h.controls().mainList, {first, folder, taken, emoji, third}));

  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked[0].title, ADD_NAME_CAPTION);
  EXPECT_EQ(h.prompts.asked[0].initial, QStringLiteral("..\\界面\\"));
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("4 个文件")));
  EXPECT_EQ(h.prompts.asked[1].initial, QStringLiteral("..\\data\\smile\U0001F600.txt"));
  EXPECT_TRUE(h.prompts.asked[1].detail.contains(QStringLiteral("GBK")));

  ASSERT_EQ(h.prompts.messages.size(), 1u) << h.prompts.MessageTexts().join(" | ").toStdString();
  const QString summary = h.prompts.messages[0].text;
  EXPECT_EQ(h.prompts.messages[0].caption, ADDED_CAPTION);
  EXPECT_TRUE(
      summary.startsWith(QStringLiteral("已新增 3 个文件：\n..\\data\\新文件.txt\n"
                                        "..\\data\\smile.txt\n..\\data\\third.bin")))
      << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("没有添加")));
  EXPECT_TRUE(summary.contains(QDir::toNativeSeparators(folder)));
  EXPECT_TRUE(summary.contains(QStringLiteral("“..\\data\\a.txt”")));

  ASSERT_EQ(table().Size(), entries.size() + 3);
  EXPECT_EQ(zrk::test::ContentOf(*h.state.pack(), table().Find(Gbk("..\\data\\新文件.txt"))),
            ToBytes("first"));
  EXPECT_EQ(zrk::test::ContentOf(*h.state.pack(), table().Find("..\\data\\third.bin")),
            ToBytes(std::string("th\0rd", 5)));
  EXPECT_EQ(h.MainListNames().back(), QStringLiteral("..\\data\\third.bin"));
  zrk::test::ExpectTableMatchesFile(table(), PackPath());
}

TEST_F(DragDropTest, CancellingTheFolderPromptAddsNothingAndUnreadableFilesAreListed) {
  const QString unreadable = MakeFile("locked.txt", "x");
  const QString a = MakeFile("a1.txt", "a1");
  QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
  const bool canStillRead = QFile(unreadable).open(QIODevice::ReadOnly);  // as root
  const zrk::Bytes before = zrk::test::ReadFile(PackPath());
  // Larger than a pack can hold: refused before it is read.
  const QString huge = MakeFile("huge.bin", "");
  std::filesystem::resize_file(huge.toStdString(), uintmax_t(1) << 31);

  h.prompts.QueueInput(std::nullopt);
  ASSERT_TRUE(Drop(h.controls().mainList, {huge, unreadable, a}));
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), before);

  h.prompts.QueueInput(QStringLiteral("..\\"));
  ASSERT_TRUE(Drop(h.controls().mainList, {huge, unreadable, a}));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  const QString summary = h.prompts.messages[0].text;
  EXPECT_TRUE(summary.contains(QStringLiteral("2147483648"))) << summary.toStdString();
  EXPECT_EQ(summary.contains(QStringLiteral("locked.txt（无法读取")), !canStillRead);
  EXPECT_TRUE(summary.startsWith(QStringLiteral("已新增 %1 个文件").arg(canStillRead ? 2 : 1)));
  EXPECT_TRUE(h.prompts.unanswered.empty());
  EXPECT_EQ(table().Size(), entries.size() + (canStillRead ? 2 : 1));
}

// In the folder view the folder proposed is the one of the row dropped on: a folder's row
// is that folder, an entry's row its folder, the room below the rows the folder listed.
TEST_F(DragDropTest, InTheFolderViewTheFolderDroppedOnIsProposed) {
  const QString file = MakeFile("new.txt", "n");
  MainControls& c = h.controls();
  c.folderViewAction->trigger();
  FolderView& folders = *h.window().feature<BrowseFeature>()->folderView();
  QTableView* list = c.folderList;
  list->resize(400, 400);
  folders.Reveal(2);  // ..\界面\图标.png, the only row of its folder
  const QPoint below(20, list->viewport()->height() - 5);
  ASSERT_FALSE(list->indexAt(below).isValid());
  folders.OpenFolder(folders.index()->FolderOf(1));  // ..\data
  const uint32_t data = folders.OpenFolderId();
  folders.OpenFolder(folders.index()->Parent(data));  // "..": its folders, then empty.dat
  int dataRow = -1;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (list->model()->index(r, 0).data().toString() == QStringLiteral("data")) dataRow = r;
  ASSERT_GE(dataRow, 0);
  const QPoint onData = list->visualRect(list->model()->index(dataRow, 0)).center();

  const struct {
    const char* name;
    std::function<void()> open;
    QPoint at;
    QString proposed;
  } table[] = {
      {"a folder's row", [] {}, onData, QStringLiteral("..\\data\\")},
      {"below the rows", [&] { folders.Reveal(2); }, below, QStringLiteral("..\\界面\\")},
      {"an entry's row", [&] { folders.Reveal(2); }, QPoint(20, 5), QStringLiteral("..\\界面\\")},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    row.open();
    h.prompts.asked.clear();
    h.prompts.QueueInput(std::nullopt);
    ASSERT_TRUE(Drop(list, {file}, row.at));
    ASSERT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(h.prompts.asked[0].initial, row.proposed);
  }
}

// A file dropped on the preview is added as one dropped on the list, never taken for a pack to
// open: beside the folder view's list it goes into the folder listed.
TEST_F(DragDropTest, AFileDroppedOnThePreviewIsAdded) {
  const QString file = MakeFile("new.txt", "n");
  MainControls& c = h.controls();
  FolderView& folders = *h.window().feature<BrowseFeature>()->folderView();
  for (const bool inFolderView : {false, true}) {
    SCOPED_TRACE(inFolderView ? "folder view" : "main list");
    if (inFolderView) {
      c.folderViewAction->trigger();
      folders.Reveal(1);  // ..\data\a.txt
    } else {
      c.mainList->selectionModel()->setCurrentIndex(
          c.mainList->model()->index(0, 0),
          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.textPreview->isHidden(); }, 20000));
    // Where a drop on the text lands: the first widget from it up that takes drops.
    QWidget* target = c.textPreview->viewport();
    while (!target->acceptDrops() && !target->isWindow()) target = target->parentWidget();
    h.prompts.asked.clear();
    h.prompts.QueueInput(std::nullopt);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    ASSERT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(h.prompts.asked[0].title, ADD_NAME_CAPTION);
    if (inFolderView) {
      EXPECT_EQ(h.prompts.asked[0].initial, QStringLiteral("..\\data\\"));
    }
    EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
  }
}

TEST_F(DragDropTest, APackDroppedOnTheListLoadsAndNothingIsTakenWhileBusy) {
  WriteTextPack(h.dir() / "其他.ZRK", {"..\\x\\one.txt"});
  const QString other = h.Path("其他.ZRK");

  // Not taken: a web address, a missing file, anything while a job holds the window.
  EXPECT_FALSE(DropUrls(h.controls().mainList, {QUrl("https://example.org/a.txt")}));
  EXPECT_FALSE(Drop(h.controls().mainList, {h.Path("gone.txt")}));
  h.state.busy = Busy::Searching;
  EXPECT_FALSE(Drop(h.controls().mainList, {MakeFile("c.txt", "c")}));
  EXPECT_FALSE(Drop(h.controls().mainList, {other}));
  h.state.busy = Busy::Idle;
  EXPECT_TRUE(h.prompts.asked.empty());
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(table().Size(), entries.size());

  // A pack with other files is offered for adding like them; a pack on its own is opened.
  h.prompts.QueueInput(std::nullopt);
  ASSERT_TRUE(Drop(h.controls().mainList, {other, MakeFile("d.txt", "d")}));
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("2 个文件")));
  EXPECT_EQ(table().Size(), entries.size());
  h.prompts.asked.clear();
  ASSERT_TRUE(Drop(h.controls().resultList, {other}));
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), QStringList{QStringLiteral("..\\x\\one.txt")});
  EXPECT_EQ(h.window().windowTitle(), CHOSEN_PACK_CAPTION + other);
  EXPECT_TRUE(h.prompts.asked.empty());
}

// --- Rows dragged out ----------------------------------------------------------------------

TEST_F(DragDropTest, RowsDraggedToAFolderArriveUnpackedUnderTheirFileNames) {
  // From the main list: rows 0 and 2 have the same file name, so the later one arrives under
  // a name of its own, and the user hears so once the drag is over.
  auto data = DragRows(h.controls().mainList, {0, 1, 2, 3});
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasUrls());
  EXPECT_TRUE(h.prompts.messages.empty());
  const auto out = h.dir() / "desktop";
  EXPECT_EQ(CopyTo(*data, out),
            (QStringList{"a.txt", QStringLiteral("图标.png"), "a (2).txt", "empty.dat"}));
  EXPECT_EQ(FileIn(out, "a.txt"), ToBytes("alpha"));
  EXPECT_EQ(FileIn(out, "a (2).txt"), ToBytes("second alpha"));
  EXPECT_EQ(FileIn(out, QStringLiteral("图标.png")), ToBytes("picture bytes"));
  EXPECT_TRUE(FileIn(out, "empty.dat").empty());
  // The offered files lie in the session's private folder.
  const QString session = h.window().sessionFolder().Path();
  ASSERT_FALSE(session.isEmpty());
  for (const QUrl& url : data->urls()) EXPECT_TRUE(url.toLocalFile().startsWith(session + "/"));
  EXPECT_EQ(QFileInfo(session).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

  data.reset();  // the drag is over
  QCoreApplication::processEvents();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("..\\other\\a.txt")));
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("a (2).txt")));

  // From the result list: its rows name entries by their ID.
  h.prompts.messages.clear();
  h.window().resultModel()->Append({3, 1});
  h.controls().resultList->show();
  data = DragRows(h.controls().resultList, {1});
  ASSERT_TRUE(data);
  const auto out2 = h.dir() / "desktop2";
  EXPECT_EQ(CopyTo(*data, out2), QStringList{"a.txt"});
  EXPECT_EQ(FileIn(out2, "a.txt"), ToBytes("alpha"));
  data.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(h.prompts.messages.empty());

  // The files go when the viewer closes.
  h.window().ShutDown();
  EXPECT_FALSE(QFileInfo::exists(session));
}

TEST_F(DragDropTest, NamesThatWouldEscapeAreLeftOutOfTheDrag) {
  std::vector<std::pair<std::string, zrk::Bytes>> hostile;
  for (const auto& e : zrk::test::HostileEntries())
    hostile.emplace_back(e.name, ToBytes(e.content));
  zrk::test::WritePackFile(PackPath(), hostile);
  h.ClickLoadAndWait();
  h.prompts.messages.clear();

  std::vector<int> rows;
  for (size_t i = 0; i < hostile.size(); ++i) rows.push_back(int(i));
  auto data = DragRows(h.controls().mainList, rows);
  ASSERT_TRUE(data);
  const auto out = h.dir() / "desktop";
  const QStringList names = CopyTo(*data, out);
  size_t expected = 0;
  for (const auto& e : zrk::test::HostileEntries()) {
    if (!e.flat || !*e.flat) continue;
    ++expected;
    SCOPED_TRACE(e.flat);
    EXPECT_TRUE(names.contains(QString::fromUtf8(e.flat)));
    EXPECT_EQ(FileIn(out, QString::fromUtf8(e.flat)), ToBytes(e.content));
  }
  EXPECT_EQ(size_t(names.size()), expected);
  // Nothing was written outside the session folder.
  EXPECT_FALSE(std::filesystem::exists("/tmp/zrk-hostile-abs.txt"));
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "temp" / "up.txt"));

  data.reset();
  QCoreApplication::processEvents();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("没有拖出")));
}

TEST_F(DragDropTest, ADragThatCannotStartSaysWhyAfterwards) {
  std::vector<int> all = {0};
  struct Case {
    const char* what;
    std::function<void()> before;
    QString says;
  };
  const Case cases[] = {
      {"busy", [this] { h.state.busy = Busy::Searching; }, BusyText(Busy::Searching)},
      {"too many rows",
       [this, &all] {
         std::vector<std::string> names;
         for (size_t i = 0; i <= MAX_DRAG_ENTRIES; ++i)
           names.push_back("..\\n" + std::to_string(i));
         WriteTextPack(PackPath(), names);
         h.ClickLoadAndWait();
         h.prompts.messages.clear();
         all.resize(names.size());
         std::iota(all.begin(), all.end(), 0);
       },
       QStringLiteral("导出")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.prompts.messages.clear();
    c.before();
    EXPECT_EQ(DragRows(h.controls().mainList, all), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(c.says))
        << h.prompts.messages[0].text.toStdString();
    h.state.busy = Busy::Idle;
  }
}

}  // namespace
}  // namespace zrkview::test

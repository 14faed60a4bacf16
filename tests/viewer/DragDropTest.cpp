// Files dropped on the entry lists, and rows dragged out of them to a folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <functional>
#include <memory>
#include <numeric>

#include "app/BusyGuard.h"
#include "app/Texts.h"
#include "browse/EntryListModel.h"
#include "core/Gbk.h"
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
  bool Drop(QTableView* list, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return DropUrls(list, urls);
  }
  bool DropUrls(QTableView* list, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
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

TEST_F(DragDropTest, DroppedFilesAreAddedOneByOneWithTheAddFilePrompt) {
  const QString first = MakeFile("新文件.TXT", "first");
  const QString second = MakeFile("taken.txt", "second");
  const QString third = MakeFile("third.bin", std::string("th\0rd", 5));
  const QString folder = h.Path("in/sub");
  QDir().mkpath(folder);

  // The first name is taken as proposed (lower-cased as "添加新文件" does), the second is an
  // existing name in other letters and is refused with that name, the third is typed anew.
  h.prompts.QueueInput(QStringLiteral("..\\新文件.TXT"));
  h.prompts.QueueInput(QStringLiteral("..\\DATA\\A.txt"));
  h.prompts.QueueInput(QStringLiteral("..\\bin\\third.bin"));
  ASSERT_TRUE(Drop(h.controls().mainList, {first, folder, second, third}));

  ASSERT_EQ(h.prompts.asked.size(), 3u);
  const QStringList proposed = {QStringLiteral("..\\新文件.TXT"), QStringLiteral("..\\taken.txt"),
                                QStringLiteral("..\\third.bin")};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.prompts.asked[i].kind, QStringLiteral("input"));
    EXPECT_EQ(h.prompts.asked[i].title, ADD_NAME_CAPTION);
    EXPECT_EQ(h.prompts.asked[i].detail, ADD_NAME_PROMPT);
    EXPECT_EQ(h.prompts.asked[i].initial, proposed[int(i)]);
  }
  ASSERT_EQ(h.prompts.messages.size(), 4u) << h.prompts.MessageTexts().join(" | ").toStdString();
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QDir::toNativeSeparators(folder)));
  EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
  EXPECT_EQ(h.prompts.messages[1].text, ADDED_TEXT + QStringLiteral("..\\新文件.txt"));
  EXPECT_EQ(h.prompts.messages[1].caption, ADDED_CAPTION);
  EXPECT_TRUE(h.prompts.messages[2].text.contains(QStringLiteral("“..\\data\\a.txt”")));
  EXPECT_EQ(h.prompts.messages[2].caption, EDIT_ERROR_CAPTION);
  EXPECT_EQ(h.prompts.messages[3].text, ADDED_TEXT + QStringLiteral("..\\bin\\third.bin"));

  ASSERT_EQ(table().Size(), entries.size() + 2);
  EXPECT_EQ(zrk::test::ContentOf(*h.state.pack(), table().Find(Gbk("..\\新文件.txt"))),
            ToBytes("first"));
  EXPECT_EQ(zrk::test::ContentOf(*h.state.pack(), table().Find("..\\bin\\third.bin")),
            ToBytes(std::string("th\0rd", 5)));
  EXPECT_EQ(h.MainListNames().back(), QStringLiteral("..\\bin\\third.bin"));
  zrk::test::ExpectTableMatchesFile(table(), PackPath());
}

TEST_F(DragDropTest, CancellingANamePromptEndsTheDropAndAnUnreadableFileIsSkipped) {
  const QString unreadable = MakeFile("locked.txt", "x");
  const QString a = MakeFile("a1.txt", "a1");
  const QString b = MakeFile("b1.txt", "b1");
  QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
  const bool canStillRead = QFile(unreadable).open(QIODevice::ReadOnly);  // as root
  const zrk::Bytes before = zrk::test::ReadFile(PackPath());

  // Larger than a pack can hold: refused before it is read.
  const QString huge = MakeFile("huge.bin", "");
  std::filesystem::resize_file(huge.toStdString(), uintmax_t(1) << 31);

  h.prompts.QueueInput(std::nullopt);  // cancel on a1.txt: b1.txt is not offered
  ASSERT_TRUE(Drop(h.controls().mainList, {huge, unreadable, a, b}));
  ASSERT_EQ(h.prompts.messages.size(), canStillRead ? 1u : 2u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("2147483648")));
  for (const auto& m : h.prompts.messages)
    EXPECT_TRUE(m.text.contains(QStringLiteral("没有添加"))) << m.text.toStdString();
  EXPECT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.unanswered.empty());
  EXPECT_EQ(table().Size(), entries.size());
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), before);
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
  EXPECT_EQ(h.prompts.asked[0].initial, QStringLiteral("..\\其他.ZRK"));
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
  // From the main list: rows 0 and 2 have the same file name, so the later one is the file
  // (as "导出" writes them), and the user hears so once the drag is over.
  auto data = DragRows(h.controls().mainList, {0, 1, 2, 3});
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasUrls());
  EXPECT_TRUE(h.prompts.messages.empty());
  const auto out = h.dir() / "desktop";
  EXPECT_EQ(CopyTo(*data, out), (QStringList{QStringLiteral("图标.png"), "a.txt", "empty.dat"}));
  EXPECT_EQ(FileIn(out, "a.txt"), ToBytes("second alpha"));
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
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("..\\data\\a.txt")));
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("..\\other\\a.txt")));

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

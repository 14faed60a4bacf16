// The patch builder window: collecting rows, its layout, menu and format box, and the build.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "browse/EntryListModel.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"
#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"
#include "patch/PatchFeature.h"
#include "patch/PatchWindow.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ReadFile;
using zrk::test::ToBytes;

// Ids in the patch list count from 1, so names[4], the one name outside ASCII, appears there as id
// 5.
std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("..\\data\\f" + std::to_string(i) + ".txt");
  names[4] = "..\\数据\\图.txt";
  return names;
}

// The rows are added to the selection one by one in the order given, so a test can select them out
// of row order. An empty list just clears the selection.
void SelectRows(QAbstractItemView* list, std::initializer_list<int> rows) {
  list->clearSelection();
  for (int r : rows)
    list->selectionModel()->select(list->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// SetUp writes the pack and the config but starts nothing, so a test can still replace either of
// them before it calls StartAndLoad.
class PatchWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    WriteTextPack(gameDir / "Data.zrk", EntryNames());
    config = "[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() + "\r\n";
    h.WriteConfig(config);
  }

  void StartAndLoad() {
    // Another program's write is left behind in the table, to see what a command does
    // with it.
    h.options.watchPack = false;
    // The options are set before this call, and the messages of the load are dropped after it, so
    // that tests count messages from zero.
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }

  // Taken from the pack that is open now, so it must not be called when no pack is open.
  QString PackFolder() {
    return QFileInfo(QString::fromStdString(h.state.pack()->Path())).absolutePath();
  }

  // window() is null until rows have been added and again once a closed window has been deleted,
  // so tests fetch patch() anew after a close instead of keeping the pointer.
  PatchFeature& feature() { return *h.window().feature<PatchFeature>(); }
  PatchWindow* patch() { return feature().window(); }

  /// Selects main-list rows and chooses "直接生成补丁".
  void AddMainRows(std::initializer_list<int> rows) {
    SelectRows(h.controls().mainList, rows);
    h.controls().makePatchAction->trigger();
  }

  // Reads the hidden id column from top to bottom. A missing window gives an empty list, the same
  // as a window without rows, so tests that care check patch() first. The cast is needed because
  // patch() is not const.
  QStringList Ids() const {
    QStringList ids;
    PatchWindow* w = const_cast<PatchWindowTest*>(this)->patch();
    for (int r = 0; w && r < w->RowCount(); ++r) ids << w->RowText(r, PatchWindow::COLUMN_ID);
    return ids;
  }

  /// Clicks "生成" with `output` as the dialog's answer.
  void Build(const QString& output) {
    // The answer has to be queued before the click, since the dialog is asked for while the click
    // is handled. The build also ends within the click: callers look at messages and files right
    // after Build, without waiting.
    h.prompts.QueueSaveFile(output);
    QTest::mouseClick(patch()->buildButton(), Qt::LeftButton);
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  std::string config;
};

TEST_F(PatchWindowTest, AppendsTheSelectedEntriesInRowOrderToTheSameWindow) {
  StartAndLoad();
  // Selected as 9, 0, 4 but expected as ids 1, 5, 10: the order comes from the rows, not from the
  // order of selection.
  AddMainRows({9, 0, 4});
  ASSERT_NE(patch(), nullptr);
  PatchWindow* first = patch();
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->isWindow());
  EXPECT_EQ(first->windowTitle(), QStringLiteral("补丁生成"));
  EXPECT_EQ(Ids(), (QStringList{"1", "5", "10"}));
  EXPECT_EQ(first->RowText(1, PatchWindow::COLUMN_KIND), QStringLiteral("新增"));
  EXPECT_EQ(first->RowText(1, PatchWindow::COLUMN_FILE), QStringLiteral("..\\数据\\图.txt"));

  // Nothing checks for duplicates, and earlier rows stay.
  AddMainRows({4});
  EXPECT_EQ(patch(), first);
  EXPECT_EQ(Ids(), (QStringList{"1", "5", "10", "5"}));
  EXPECT_TRUE(h.prompts.messages.empty());
}

TEST_F(PatchWindowTest, NothingSelectedOpensNoWindow) {
  StartAndLoad();
  AddMainRows({});
  EXPECT_EQ(patch(), nullptr);
  // The key is filled in by the time rows have been added, as TheKeySettingReplacesTheBuiltInKey
  // checks. A command with nothing selected stops before that.
  EXPECT_TRUE(h.state.packedIndexKey.isEmpty());
}

TEST_F(PatchWindowTest, SearchResultRowsGiveTheirHiddenIdsAndStaleOnesAreSkipped) {
  StartAndLoad();
  // Hits 8 and 3 of this pack, and one left from a larger pack.
  h.window().resultModel()->Append({8, 99, 3});
  h.controls().resultList->show();
  SelectRows(h.controls().resultList, {0, 1, 2});
  h.controls().makePatchAction->trigger();
  ASSERT_NE(patch(), nullptr);
  // The pack has ten entries, so 99 is dropped without a message. The other two keep the order of
  // the results and are not sorted by id. Id 3 is names[2], hence f2.txt below.
  EXPECT_EQ(Ids(), (QStringList{"8", "3"}));
  EXPECT_EQ(patch()->RowText(1, PatchWindow::COLUMN_FILE), QStringLiteral("..\\data\\f2.txt"));
}

TEST_F(PatchWindowTest, ClosingEmptiesTheWindowAndReopeningStartsAfresh) {
  StartAndLoad();
  AddMainRows({1, 2});
  // This build leaves a full progress bar and a remembered output file behind, the two things the
  // next window must not inherit.
  Build(h.Path("first.patch2"));
  patch()->close();
  // Closing only schedules the deletion, and the test runs in no event loop that would carry it
  // out. Without this line patch() would still return the old window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(patch(), nullptr);

  AddMainRows({3});
  ASSERT_NE(patch(), nullptr);
  EXPECT_EQ(Ids(), (QStringList{"4"}));
  EXPECT_EQ(patch()->progressBar()->value(), 0);
  EXPECT_EQ(patch()->formatBox()->currentIndex(), 0);
  // The new window proposes no earlier file.
  Build(h.Path("second.patch2"));
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked[1].initial, h.state.exportDir);
}

TEST_F(PatchWindowTest, WithoutAnExportFolderTheFirstBuildStartsBesideThePack) {
  StartAndLoad();
  AddMainRows({1});
  // An export folder that is unset and one that does not exist must both fall back to the folder
  // of the pack.
  for (const QString& exports : {QString(), h.Path("gone")}) {
    h.state.exportDir = exports;
    patch()->close();  // a new window proposes no earlier file
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AddMainRows({1});
    h.prompts.asked.clear();
    Build(h.Path("first.patch2"));
    ASSERT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(h.prompts.asked[0].initial, PackFolder()) << exports.toStdString();
  }
}

TEST_F(PatchWindowTest, LoadingAPackEmptiesTheList) {
  StartAndLoad();
  AddMainRows({0, 1});
  // The file is replaced while the window has it loaded. Watching is off, so nothing happens until
  // the load below.
  WriteTextPack(gameDir / "Data.zrk", {"..\\other\\x.txt"});
  h.ClickLoadAndWait();
  ASSERT_NE(patch(), nullptr);
  // Rows refer to entries by id, and the new pack has a single entry, so the old id 2 would point
  // past its table. The window itself stays open.
  EXPECT_EQ(patch()->RowCount(), 0);
}

TEST_F(PatchWindowTest, ControlsFollowTheWindowSize) {
  struct Case {
    QSize size;
    QRect list;
    int fileColumn;
    QPoint button;
    QPoint combo;
    QRect progress;
  };
  // From the first size to the second the window grows by 120 both ways. The list and the progress
  // bar take the extra width (360 to 480, 217 to 337), the button and the combo box move by it
  // (315 to 435, 237 to 357), and the height goes to the list (210 to 330). The file column plus
  // the fixed 60 leaves 15 pixels of the list's width: 285 + 60 = 345 of 360, 405 + 60 = 465 of
  // 480.
  const Case cases[] = {
      // The design size: the design places, but for a progress bar 217 wide.
      {{380, 280}, {8, 8, 360, 210}, 285, {315, 222}, {237, 226}, {8, 226, 217, 16}},
      {{500, 400}, {8, 8, 480, 330}, 405, {435, 342}, {357, 346}, {8, 346, 337, 16}},
  };
  StartAndLoad();
  AddMainRows({0});
  PatchWindow* w = patch();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size(), QSize(380, 280));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    w->resize(c.size);
    QCoreApplication::processEvents();
    ASSERT_EQ(w->size(), c.size);
    EXPECT_EQ(w->patchList()->geometry(), c.list);
    EXPECT_EQ(w->patchList()->columnWidth(PatchWindow::COLUMN_FILE), c.fileColumn);
    EXPECT_EQ(w->patchList()->columnWidth(PatchWindow::COLUMN_KIND), 60);
    EXPECT_TRUE(w->patchList()->isColumnHidden(PatchWindow::COLUMN_ID));
    EXPECT_EQ(w->buildButton()->geometry(), QRect(c.button, QSize(50, 25)));
    EXPECT_EQ(w->formatBox()->geometry(), QRect(c.combo, QSize(72, 20)));
    EXPECT_EQ(w->progressBar()->geometry(), c.progress);
  }
}

TEST_F(PatchWindowTest, TheNewFormatIsRefusedAndThePatch2FormatStays) {
  StartAndLoad();
  AddMainRows({0});
  QComboBox* box = patch()->formatBox();
  EXPECT_EQ(box->currentText(), QStringLiteral("*.patch2"));
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), QStringLiteral("*.sfp"));

  // A key press makes the box emit activated, as a user's choice does. Setting the index from code
  // would not emit it.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);  // the user picks "*.sfp"
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, QStringLiteral("暂不支持新格式"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("信息："));
  EXPECT_EQ(box->currentText(), QStringLiteral("*.patch2"));

  // Choosing the format that is already current must add no second message. The signal is emitted
  // by hand because no move of the selection leads to it from here.
  emit box->activated(0);
  EXPECT_EQ(h.prompts.messages.size(), 1u);
}

TEST_F(PatchWindowTest, TheMenuDeletesOnlyTheFirstSelectedRow) {
  StartAndLoad();
  AddMainRows({0, 1, 2, 3});
  PatchWindow* w = patch();
  QTreeWidget* list = w->patchList();
  ASSERT_EQ(w->menu()->title(), QStringLiteral("菜单"));
  ASSERT_EQ(w->menu()->actions().size(), 4);
  EXPECT_EQ(w->menu()->actions()[0]->text(), QStringLiteral("删除"));
  EXPECT_EQ(w->menu()->actions()[1]->text(), QStringLiteral("设置作者信息"));
  EXPECT_TRUE(w->menu()->actions()[2]->isSeparator());
  EXPECT_EQ(w->menu()->actions()[3], w->compareAction());
  EXPECT_EQ(w->compareAction()->text(), QStringLiteral("与旧数据包比较…"));

  // Without a selection the menu still offers the comparison, but nothing to delete.
  list->clearSelection();
  // The call returns while the menu is still open, which is why the test can look at it and has to
  // hide it itself.
  w->ShowPatchListMenu(w->mapToGlobal(QPoint(50, 50)));
  EXPECT_TRUE(w->menu()->isVisible());
  EXPECT_FALSE(w->deleteAction()->isEnabled());
  w->menu()->hide();

  // Rows 3 and 1 selected, 3 last: row 1 goes, and only it.
  list->topLevelItem(3)->setSelected(true);
  list->topLevelItem(1)->setSelected(true);
  w->ShowPatchListMenu(w->mapToGlobal(QPoint(50, 50)));
  EXPECT_TRUE(w->menu()->isVisible());
  EXPECT_TRUE(w->deleteAction()->isEnabled());
  w->menu()->hide();
  w->deleteAction()->trigger();
  // Row 1 held id 2. The topmost selected row is deleted, whatever the order of selection, and row
  // 3 with id 4 stays although it was selected too.
  EXPECT_EQ(Ids(), (QStringList{"1", "3", "4"}));

  // Author information belongs to the other format, so the command explains that and leaves the
  // rows alone.
  w->authorAction()->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, QStringLiteral("仅适用于*.sfp格式"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(Ids(), (QStringList{"1", "3", "4"}));
}

TEST_F(PatchWindowTest, ComparingWithAnOlderPackSelectsTheAddedAndChangedEntries) {
  // The older pack lacks f2 and f7, holds f5 with other content, and an entry since removed.
  std::vector<std::pair<std::string, zrk::Bytes>> older;
  // Entries left as they are must match the current pack in both name and content, or they would
  // count as added or changed. The name is therefore converted to GBK, while the content keeps the
  // UTF-8 form of the name.
  for (const std::string& name : EntryNames()) {
    if (name.ends_with("f2.txt") || name.ends_with("f7.txt")) continue;
    const std::string gbk = *zrk::Utf8ToGbk(name);
    older.emplace_back(gbk, ToBytes(name.ends_with("f5.txt") ? "older" : "content of " + name));
  }
  older.emplace_back("..\\data\\removed.txt", ToBytes("gone"));
  const auto olderPath = h.dir() / "Older.zrk";
  zrk::test::WritePackFile(olderPath, older);

  StartAndLoad();
  // These are ids 1 and 3. Id 1 is the same in both packs and id 3 is f2, which the older pack
  // lacks, so one listed row should end up selected and the other not.
  AddMainRows({0, 2});
  PatchWindow* w = patch();
  h.prompts.QueueOpenFile(QString::fromStdString(olderPath.string()));
  w->compareAction()->trigger();
  EXPECT_EQ(h.prompts.asked.back().start, PackFolder());
  // f2, f5 and f7 are ids 3, 6 and 8. Id 3 is already listed and is not added again, unlike with
  // the command of the main list, which allows duplicates.
  EXPECT_EQ(Ids(), (QStringList{"1", "3", "6", "8"})) << "listed rows stay, the others follow";
  QStringList selected;
  for (int r = 0; r < w->RowCount(); ++r)
    if (w->patchList()->topLevelItem(r)->isSelected()) selected << Ids()[r];
  EXPECT_EQ(selected, (QStringList{"3", "6", "8"}));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  // Added are f2 and f7, changed is f5. The entry that exists only in the older pack is not
  // mentioned, as a patch built from this list has no body for it.
  EXPECT_EQ(h.prompts.messages[0].text,
            QStringLiteral("与旧数据包相比：新增 2 个、修改 1 个条目，已在列表中选中"));
  EXPECT_EQ(w->progressBar()->value(), 100);

  // The same pack again: nothing to select; a pack that does not open is reported.
  h.prompts.QueueOpenFile(QString::fromStdString((gameDir / "Data.zrk").string()));
  w->compareAction()->trigger();
  // A comparison replaces the selection, so the three rows selected by the first one are released
  // even though nothing new is found.
  EXPECT_TRUE(w->patchList()->selectedItems().isEmpty());
  EXPECT_EQ(h.prompts.messages.back().text, QStringLiteral("与旧数据包相比，没有新增或修改的条目"));
  h.prompts.QueueOpenFile(QString::fromStdString((h.dir() / "missing.zrk").string()));
  w->compareAction()->trigger();
  EXPECT_TRUE(h.prompts.messages.back().text.startsWith(QStringLiteral("比较失败：")))
      << h.prompts.messages.back().text.toStdString();
  // Neither the comparison without differences nor the failed one takes rows out of the list.
  EXPECT_EQ(Ids().size(), 4);
}

TEST_F(PatchWindowTest, AComparisonTellsWhichEntriesDidNotUnpack) {
  // The older pack is the same but for one body that no longer unpacks.
  const auto olderPath = h.dir() / "Older.zrk";
  zrk::Bytes older = ReadFile(gameDir / "Data.zrk");
  {
    auto pack = zrk::Pack::Open((gameDir / "Data.zrk").string(), zrk::OpenMode::ReadOnly);
    ASSERT_TRUE(pack.ok());
    // At takes an id counted from 1, so this is names[1], the f1.txt expected in the message.
    const zrk::PackEntry& e = (*pack)->Entries().At(2);
    // Only the stored bytes of the body are overwritten. The table still gives the old offset and
    // sizes, so the pack opens normally and the damage shows when the body is unpacked.
    std::fill_n(older.begin() + e.bodyOffset, e.storedSize, 0xAB);
  }
  zrk::test::WriteFile(olderPath, older);

  StartAndLoad();
  AddMainRows({0});
  ASSERT_TRUE(patch());
  h.prompts.QueueOpenFile(QString::fromStdString(olderPath.string()));
  patch()->compareAction()->trigger();
  ASSERT_FALSE(h.prompts.messages.empty());
  const QString text = h.prompts.messages.back().text;
  // A body that cannot be unpacked does not stop the comparison. It is counted and named in the
  // closing message.
  EXPECT_TRUE(text.contains(QStringLiteral("1 个条目未能解包"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("f1.txt"))) << text.toStdString();
}

TEST_F(PatchWindowTest, ABuildWritesTheListedBodiesWithPerRowProgress) {
  StartAndLoad();
  // With the next line the list holds ids 5, 8, 5, so the same entry is built twice.
  AddMainRows({4, 7});
  AddMainRows({4});
  QSignalSpy progress(patch()->progressBar(), &QProgressBar::valueChanged);
  const QString output = h.Path("out.patch2");
  Build(output);

  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, QStringLiteral("成功"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("补丁生成"));
  QList<int> steps;
  for (const auto& args : progress) steps << args.at(0).toInt();
  // One step per row, in whole percent rounded down: 100 / 3 = 33, 200 / 3 = 66, 300 / 3 = 100.
  EXPECT_EQ(steps, (QList<int>{33, 66, 100}));
  EXPECT_TRUE(patch()->buildButton()->isEnabled());
  EXPECT_EQ(patch()->RowCount(), 3);  // a build leaves the list as it is

  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_EQ(h.prompts.asked[0].kind, QStringLiteral("save"));
  EXPECT_EQ(h.prompts.asked[0].detail, QStringLiteral("patch二代（*.patch2）|*.patch2"));
  // The first build starts where the user works: the export folder (never the program's own
  // folder, read-only once installed).
  EXPECT_EQ(h.prompts.asked[0].initial, h.state.exportDir);
  EXPECT_NE(h.prompts.asked[0].initial, QCoreApplication::applicationDirPath());

  const zrk::Bytes file = ReadFile(output.toStdString());
  // The config of this test sets no key, so the patch must open with the built-in one.
  auto read = zrk::ReadPatch(file, zrk::DefaultPatchIndexKey());
  ASSERT_TRUE(read) << read.error();
  const std::vector<std::string> names = EntryNames();
  const std::string expected[] = {names[4], names[7], names[4]};
  ASSERT_EQ(read->lines.size(), 3u);
  // Offsets count from the start of the bodies, not of the file: the first is 0 although a header
  // comes before it. Each next one is the sum of the stored sizes so far, so the bodies follow
  // each other without gaps, and the repeated entry gets a body of its own.
  int32_t offset = 0;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read->lines[i].name, Gbk(expected[i]));
    EXPECT_EQ(read->lines[i].offset, offset);
    offset += read->lines[i].storedSize;
    EXPECT_EQ(zrk::UnpackStoredBody(read->bodies[i], read->lines[i].unpackedSize),
              ToBytes("content of " + expected[i]));
  }

  // The next build proposes this file again; a name typed without extension gets one.
  Build(h.Path("again"));
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  // The file of the last build takes precedence over the export folder for as long as this window
  // lives.
  EXPECT_EQ(h.prompts.asked[1].initial, output);
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "again.patch2"));
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "again"));
}

TEST_F(PatchWindowTest, AnEmptyListGivesTheBareHeader) {
  StartAndLoad();
  // A row is needed to open the window at all. Clear then empties the list but keeps the window.
  AddMainRows({0});
  patch()->Clear();
  Build(h.Path("empty.patch2"));
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{"成功"});
  // No rows is not an error: the build reports success and the file ends right after the header.
  EXPECT_EQ(ReadFile(h.dir() / "empty.patch2").size(), zrk::PATCH_HEADER_SIZE);
}

TEST_F(PatchWindowTest, CancellingTheDialogWritesNothing) {
  StartAndLoad();
  AddMainRows({0});
  zrk::test::WriteFile(h.dir() / "keep.patch2", "old");
  // This build makes the window remember the file as its next proposal. The line after it puts the
  // old text back, so that any write by the cancelled build would show.
  Build(h.Path("keep.patch2"));
  zrk::test::WriteFile(h.dir() / "keep.patch2", "old");
  QSignalSpy progress(patch()->progressBar(), &QProgressBar::valueChanged);
  h.prompts.messages.clear();
  QTest::mouseClick(patch()->buildButton(), Qt::LeftButton);  // no answer: cancelled

  EXPECT_EQ(h.prompts.unanswered.size(), 1u);
  EXPECT_EQ(h.prompts.asked.back().initial, h.Path("keep.patch2"));
  EXPECT_TRUE(h.prompts.messages.empty());
  // The bar is not even reset: it keeps the value of the earlier build, since a cancelled dialog
  // ends the command before any work starts.
  EXPECT_EQ(progress.count(), 0);
  EXPECT_EQ(zrk::test::ToText(ReadFile(h.dir() / "keep.patch2")), "old");
  EXPECT_TRUE(patch()->buildButton()->isEnabled());
}

TEST_F(PatchWindowTest, TheKeySettingReplacesTheBuiltInKey) {
  // Written before the start, because the window reads its settings from this file. The text of
  // the setting is used as GBK bytes, which is the form ReadPatch gets below.
  h.WriteConfig(config + "[配置]\r\n补丁密钥=我们自己的补丁密钥 2026\r\n");
  StartAndLoad();
  AddMainRows({2});
  // The key is kept in its packed form, which has the same size as the packed built-in key even
  // though the text of the setting differs.
  EXPECT_EQ(h.state.packedIndexKey.size(), qsizetype(zrk::PackedDefaultPatchIndexKey().size()));
  Build(h.Path("own.patch2"));
  ASSERT_EQ(h.prompts.MessageTexts(), QStringList{"成功"});

  const zrk::Bytes file = ReadFile(h.dir() / "own.patch2");
  auto own = zrk::ReadPatch(file, Gbk("我们自己的补丁密钥 2026"));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->lines[0].name, Gbk(EntryNames()[2]));
  // Reading with the built-in key has to fail. Otherwise the setting could have been ignored
  // without the test noticing.
  EXPECT_FALSE(zrk::ReadPatch(file, zrk::DefaultPatchIndexKey()));
}

// One way to make a build fail. spoil runs between adding the rows and clicking the build button,
// so the window already lists ids 1 and 10 when things go wrong.
struct FailureCase {
  const char* name;
  std::string output;                           // below the test folder
  std::function<void(PatchWindowTest&)> spoil;  // after rows 1 and 10 were added
  QString expected;                             // part of the message
};

// GoogleTest finds this overload through the namespace of the type and uses it to show the
// parameter. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PatchBuildFailureTest : public PatchWindowTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PatchBuildFailureTest, SaysWhyAndLeavesThePreviousFile) {
  StartAndLoad();
  AddMainRows({0, 9});
  GetParam().spoil(*this);
  // Written after spoil and just before the build, so the check at the end compares with a file
  // known to be there. In the case with the missing folder the output goes elsewhere, and this
  // file simply stays untouched.
  zrk::test::WriteFile(h.dir() / "out.patch2", "old");
  Build(h.Path(GetParam().output));

  ASSERT_EQ(h.prompts.messages.size(), 1u);
  const auto& shown = h.prompts.messages[0];
  EXPECT_TRUE(shown.text.startsWith(QStringLiteral("补丁生成失败"))) << shown.text.toStdString();
  EXPECT_TRUE(shown.text.contains(GetParam().expected)) << shown.text.toStdString();
  EXPECT_EQ(shown.caption, QStringLiteral("补丁生成"));
  EXPECT_EQ(zrk::test::ToText(ReadFile(h.dir() / "out.patch2")), "old");
  EXPECT_TRUE(patch()->buildButton()->isEnabled());
}

// The row numbers in the expected texts count the rows of the patch list from 1, not the entries
// of the pack. Row 3 is the one appended with id 11, one past the ten entries, and row 2 is id 10.
// The last argument makes the case name the test name, so it may hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchBuildFailureTest,
    ::testing::Values(
        FailureCase{"MissingFolder", "nowhere/out.patch2", [](PatchWindowTest&) {}, "nowhere"},
        FailureCase{"RowBeyondTheTable", "out.patch2",
                    [](PatchWindowTest& t) { t.patch()->AppendRow("..\\gone.txt", 11); }, "row 3"},
        FailureCase{"BodyCutShort", "out.patch2",
                    [](PatchWindowTest& t) {
                      const auto pack = t.gameDir / "Data.zrk";
                      // The cut falls into the body of the last entry, id 10, so row 1 can still
                      // be read and row 2 is the one that fails.
                      std::filesystem::resize_file(pack, std::filesystem::file_size(pack) - 4);
                      // Opened again as it now is, the same table has a body cut short.
                      auto reopened = zrk::Pack::Open(pack.string());
                      // A failed assertion here leaves the lambda only, and the test body would go
                      // on with the build.
                      ASSERT_TRUE(reopened.ok());
                      // Handing the pack straight to the state goes around the load command, which
                      // would empty the patch list and leave nothing to build.
                      t.h.state.AdoptPack(std::move(*reopened));
                    },
                    "row 2"},
        FailureCase{"ChangedByAnotherProgram", "out.patch2",
                    [](PatchWindowTest& t) {
                      const auto pack = t.gameDir / "Data.zrk";
                      // The same cut as in the case before, but the state keeps the pack it opened
                      // earlier. The difference between that pack and the file is reported as the
                      // work of another program, not as a short body.
                      std::filesystem::resize_file(pack, std::filesystem::file_size(pack) - 4);
                    },
                    QStringLiteral("其他程序")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchWindowTest, AFullOrReadOnlyDiskFailsTheBuildAndLeavesThePreviousFile) {
  zrk::test::SmallDisk disk(256);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  // Random bytes do not compress: 400 KiB of stored bytes cannot fit on a 256 KiB disk.
  zrk::Bytes noise(400 * 1024);
  // A fixed seed gives the same bytes in every run. The top 8 bits are taken because the low bits
  // of such a generator repeat after short periods. The multiplication wraps around in 32 bits, as
  // unsigned arithmetic is defined to do.
  uint32_t x = 11;
  for (auto& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  // Replaces the pack from SetUp before the window starts. It lies in the test folder, so the
  // small disk has to hold nothing but the output.
  zrk::test::WritePackFile(gameDir / "Data.zrk",
                           {{"..\\a.txt", ToBytes("a")}, {"..\\noise.bin", noise}});
  StartAndLoad();
  AddMainRows({0, 1});
  const zrk::Bytes pack = ReadFile(gameDir / "Data.zrk");
  zrk::test::WriteFile(disk / "out.patch2", "old");

  Build(QString::fromStdString((disk / "out.patch2").string()));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.startsWith(QStringLiteral("补丁生成失败")));
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("No space left")))
      << h.prompts.messages[0].text.toStdString();
  std::vector<std::string> files;
  // The old file must be the sole one left: whatever the build had written before the disk filled
  // up has to be gone again.
  for (const auto& f : std::filesystem::directory_iterator(disk.path()))
    files.push_back(f.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"out.patch2"}) << "no half file is left";
  EXPECT_EQ(zrk::test::ToText(ReadFile(disk / "out.patch2")), "old");

  // The second half fails for a different reason, with the old file still in place from the first.
  ASSERT_TRUE(disk.MakeReadOnly());
  h.prompts.messages.clear();
  Build(QString::fromStdString((disk / "out.patch2").string()));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("Read-only file system")))
      << h.prompts.messages[0].text.toStdString();
  EXPECT_EQ(zrk::test::ToText(ReadFile(disk / "out.patch2")), "old");
  // A build reads the pack and must leave every byte of it as it was, after both failures.
  EXPECT_EQ(ReadFile(gameDir / "Data.zrk"), pack);
  EXPECT_TRUE(patch()->buildButton()->isEnabled());
}

TEST_F(PatchWindowTest, NoOpenPackAsksForNoFile) {
  StartAndLoad();
  AddMainRows({0});
  // The state is changed directly, so the next load looks in a folder that does not exist.
  h.state.installDir = h.Path("nowhere");
  h.ClickLoadAndWait();  // fails: the old table stays listed, no pack is open
  h.prompts.messages.clear();
  // Rows can still be added from the old table, so the patch window offers a build although there
  // is no pack to read bodies from.
  AddMainRows({0});
  Build(h.Path("out.patch2"));
  // The check for an open pack comes before the dialog, so the user does not choose a file for a
  // build that cannot start.
  EXPECT_TRUE(h.prompts.asked.empty());
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{"没有打开的数据包，请先载入Data"});
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "out.patch2"));
}

}  // namespace
}  // namespace zrkview::test

// Choosing rows: the property panel, the preview dispatch, the context menu, copying a name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include "app/PreviewSink.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/PreviewKind.h"
#include "browse/Selection.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

// Each row is a stored name plus the state of the two check boxes. The extension is matched
// without regard to case and returned in lower case, so LOGO.PNG gives "png". Each box governs
// only its own kind: the same PNG with images off and sounds on is None. A None result leaves the
// extension and the cache name empty, even where the name has an extension, as with a.jpeg.
TEST(PreviewKind, FollowsTheExtensionTableAndTheCheckBoxes) {
  struct Case {
    const char* name;
    bool images, sounds;
    PreviewKind kind;
    const char* extension;
    // Filled for sounds only, as "Cache." plus the lower-case extension: a.WAV gives Cache.wav.
    // Images have no cache file.
    const char* cache;
  } cases[] = {
      {"..\\ui\\LOGO.PNG", true, false, PreviewKind::Image, "png", ""},
      {"..\\ui\\LOGO.PNG", false, true, PreviewKind::None, "", ""},
      {"..\\t\\a.tga", true, true, PreviewKind::Image, "tga", ""},
      {"..\\t\\a.Dds", true, false, PreviewKind::Image, "dds", ""},
      {"..\\t\\a.bmp", true, false, PreviewKind::Image, "bmp", ""},
      {"..\\t\\a.jpg", true, false, PreviewKind::Image, "jpg", ""},
      {"..\\t\\a.jpeg", true, true, PreviewKind::None, "", ""},
      {"..\\s\\a.ogg", true, true, PreviewKind::Sound, "ogg", "Cache.ogg"},
      {"..\\s\\a.ogg", true, false, PreviewKind::None, "", ""},
      {"..\\s\\a.WAV", false, true, PreviewKind::Sound, "wav", "Cache.wav"},
      {"..\\s\\a.mp3", false, true, PreviewKind::Sound, "mp3", "Cache.mp3"},
      // No dot in the last component: the extension is what follows the ".." prefix.
      {"..\\data\\readme", true, true, PreviewKind::None, "", ""},
      {"..\\a.png\\readme", true, true, PreviewKind::None, "", ""},
      {"..\\a.png.txt", true, true, PreviewKind::None, "", ""},
  };
  for (const Case& c : cases) {
    const PreviewChoice got = ChoosePreview(c.name, c.images, c.sounds);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.extension, QString(c.extension)) << c.name;
    EXPECT_EQ(got.cacheFile, QString(c.cache)) << c.name;
  }
}

/// Records what the selection hands to the preview.
class RecordingSink : public PreviewSink {
 public:
  // Extension and content go into one string, so a test compares kind, format and bytes in a
  // single list. Empty content leaves a trailing space, as in "image png ".
  void ShowImage(const zrk::Bytes& content, const QString& extension) override {
    calls << "image " + extension + " " + QString::fromLatin1(ToText(content));
    shown = true;
  }
  // The text itself is dropped and only the mode is kept. A text also counts as shown, because it
  // takes the same place as the picture, and a later entry without a preview must hide it.
  void ShowText(const QString&, bool hex) override {
    calls << (hex ? "hex" : "text");
    shown = true;
  }
  void HidePreview() override {
    calls << "hide";
    shown = false;
  }
  // True for a text as well as a picture. The selection code sees this answer, so it decides
  // whether a "hide" turns up in the recorded calls.
  bool ImageShown() const override { return shown; }
  void RestartAudio() override { calls << "restart"; }
  // Leaves the shown flag alone, so a "hide" recorded after a "play" is a separate decision of the
  // code under test.
  void PlayFromCache(const zrk::Bytes& content, const QString& cacheFile) override {
    calls << "play " + cacheFile + " " + QString::fromLatin1(ToText(content));
  }
  // The size is passed explicitly, so a zero byte in the content does not cut the text short.
  static QByteArray ToText(const zrk::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
  }
  QStringList calls;
  bool shown = false;
};

// Drives a real window over an eight-entry pack, with a recording sink in place of the preview.
// List rows count from 0 and entry ids from 1, so row r of the main list is entry r + 1. Rows 0
// and 4 are images, 1 and 3 are sounds, and the other four have no preview kind.
class SelectionTest : public ::testing::Test {
 protected:
  // The pack and the configuration must be on disk before the start and the load. The window has
  // to be shown before a test clicks, since the clicks aim at the on-screen place of a row.
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", {{"..\\ui\\LOGO.PNG", ToBytes("logo")},
                                                    {"..\\snd\\a.ogg", ToBytes("ogg1")},
                                                    {"..\\data\\readme", ToBytes("text")},
                                                    {"..\\snd\\b.wav", ToBytes("wav1")},
                                                    {"..\\t\\c.dds", ToBytes("dds1")},
                                                    {"..\\t\\d.txt", ToBytes("d")},
                                                    {"..\\t\\e.txt", ToBytes("e")},
                                                    {"..\\t\\f.txt", ToBytes("f")}});
    // The last key ticks the box for playing sounds. Pictures need no key here: the tests see them
    // previewed without one.
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n[配置]\r\n试听音效=1\r\n");
    h.Start();
    h.window().SetPreviewSink(&sink);
    h.window().show();
    h.ClickLoadAndWait();
    // A marker: a copy that must do nothing is proved by finding this text still there.
    QApplication::clipboard()->setText("before");
  }
  // The sink is declared after the harness and so is destroyed first. Without this reset the
  // window would be left holding a pointer to a dead object.
  void TearDown() override { h.window().SetPreviewSink(nullptr); }

  QTableView* mainList() { return h.controls().mainList; }
  QTableView* resultList() { return h.controls().resultList; }
  Selection& selection() { return *h.window().feature<BrowseFeature>()->selection(); }

  // Clicks a row as the user does, with keyboard modifiers, and waits until the window has
  // handled the click: the panel and the preview are filled from a queued call.
  void Click(QTableView* list, int row, Qt::KeyboardModifiers mods = {}) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, rect.center());
    // A failed ASSERT leaves only this helper, not the test that called it, so the expectations
    // after the click still run.
    ASSERT_TRUE(RunQueuedWork());
  }
  // Goes through the selection model, so no mouse event is sent, and it does not wait for queued
  // work. An empty list of rows just clears the selection.
  void Select(QTableView* list, std::initializer_list<int> rows) {
    list->selectionModel()->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QString PanelName() { return h.controls().nameBox->text(); }

  ViewerHarness h;
  RecordingSink sink;
  std::filesystem::path gameDir;
};

TEST_F(SelectionTest, ThePanelShowsTheEntrysFields) {
  Click(mainList(), 2);
  const MainControls& c = h.controls();
  EXPECT_EQ(c.nameBox->text(), QStringLiteral("..\\data\\readme"));
  EXPECT_EQ(c.remarkBox->text(), QString());
  // The factor 2 is the row: each record lies 304 bytes after the one before, so this row gives 54
  // + 608 + 260 = 922.
  EXPECT_EQ(c.recordPosBox->text(), QString::number(54 + 2 * 304 + 260));
  // Row 2 is entry 3, as ids count from 1.
  const zrk::PackEntry& e = h.state.entries().At(3);
  EXPECT_EQ(c.bodyOffsetBox->text(), QString::number(e.bodyOffset));
  EXPECT_EQ(c.storedSizeBox->text(), QString::number(e.storedSize));
  EXPECT_EQ(c.unpackedSizeBox->text(), QStringLiteral("4"));
}

TEST_F(SelectionTest, ThePreviewFollowsTheKindAndTheCheckBoxes) {
  Click(mainList(), 0);  // image, shown
  Click(mainList(), 1);  // sound: started, then the image goes
  Click(mainList(), 4);  // image again: the sound keeps playing
  Click(mainList(), 2);  // no kind: its text takes the image's place
  Click(mainList(), 2);  // the current row again: nothing runs
  // A "restart" comes before the "play", and the picture is hidden only after the sound has
  // started. The second image brings no "restart", which is how the running sound is left alone.
  EXPECT_EQ(sink.calls, QStringList({"image png logo", "restart", "play Cache.ogg ogg1", "hide",
                                     "image dds dds1", "text"}));

  // Only the record is cleared. The sink's shown flag carries over, and the boxes take effect at
  // the next click without a reload.
  sink.calls.clear();
  h.controls().playSoundsBox->setChecked(false);
  Click(mainList(), 0);
  Click(mainList(), 3);  // a sound with sounds off: no kind, so the image goes
  EXPECT_EQ(sink.calls, QStringList({"image png logo", "hide"}));

  sink.calls.clear();
  // The click before ended with "hide", so nothing is on show. With images off there is neither a
  // picture to show nor one to hide, hence no call at all.
  h.controls().previewImagesBox->setChecked(false);
  Click(mainList(), 0);
  EXPECT_TRUE(sink.calls.isEmpty());
  EXPECT_EQ(PanelName(), QStringLiteral("..\\ui\\LOGO.PNG"));  // the panel is filled anyway
}

TEST_F(SelectionTest, ControlCharactersOfNamesShowAsVisibleSymbols) {
  zrk::test::WritePackFile(gameDir / "Data.zrk",
                           {{"..\\h\\ctl\x01\x1b[2J\n\r\x7f.txt", ToBytes("x")}});
  h.ClickLoadAndWait();
  // A control byte below 0x20 appears as U+2400 plus its value, so 0x1b becomes U+241B, and 0x7f
  // becomes U+2421. The printable "[2J" after the escape stays as it is.
  const QString shown = QStringLiteral("..\\h\\ctl\u2401\u241b[2J\u240a\u240d\u2421.txt");
  EXPECT_EQ(h.MainListText(0, 0), shown);
  Click(mainList(), 0);
  EXPECT_EQ(PanelName(), shown);
}

// A preview unpacks only what its bound allows, declared and actual: past it the preview
// shows nothing, as for an entry without one.
TEST_F(SelectionTest, APreviewUnpacksOnlyWithinItsBound) {
  const std::string atBound(1000, 'x'), past(1001, 'x');
  zrk::Bytes pack = zrk::test::MakePack({{"..\\ui\\small.png", ToBytes(atBound)},
                                         {"..\\ui\\big.png", ToBytes(past)},
                                         {"..\\snd\\big.wav", ToBytes(past)},
                                         {"..\\ui\\liar.png", ToBytes(past)}});
  // Patches the fourth record, index 3, in memory before the file is written: 54 + 912 + 268 =
  // 1234 is where its declared unpacked size lies.
  zrk::WriteLE32(pack.data() + 54 + 3 * 304 + 268, 600);  // declares 600 bytes, unpacks to 1001
  zrk::test::WriteFile(gameDir / "Data.zrk", pack);
  h.ClickLoadAndWait();
  // Set after the load, because the bound matters when a row is previewed. It is inclusive: 1000
  // bytes pass, 1001 do not.
  h.state.previewMaxBytes = 1000;
  sink.calls.clear();
  Click(mainList(), 0);  // at the bound: shown
  Click(mainList(), 1);  // past it: the image goes, a line says why
  Click(mainList(), 2);  // a sound past it: nothing plays, and the line goes
  Click(mainList(), 3);  // declared within, but unpacks past it: nothing to show
  // The oversized sound causes neither "restart" nor "play". The last entry passes the check on
  // its declared 600 bytes, fails while unpacking, and reaches the sink with empty content.
  EXPECT_EQ(sink.calls, QStringList({"image png " + QString::fromStdString(atBound), "text", "hide",
                                     "image png "}));
}

TEST_F(SelectionTest, ThePanelFollowsTheFirstSelectedRowNotTheLastClicked) {
  Click(mainList(), 3);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\snd\\b.wav"));
  // Row 7 joins the selection, but row 3 is still the topmost selected one, so the panel stays.
  Click(mainList(), 7, Qt::ControlModifier);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\snd\\b.wav"));
  // Row 1 lies above row 3 and becomes the first selected row, so this time the panel changes.
  Click(mainList(), 1, Qt::ControlModifier);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\snd\\a.ogg"));
  // A plain click on another row moves the selection and the panel with it.
  Click(mainList(), 5);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\t\\d.txt"));
}

TEST_F(SelectionTest, KeyboardStepsShowEachRow) {
  Click(mainList(), 5);
  QTest::keyClick(mainList(), Qt::Key_Down);
  // A move by key also fills the panel through a queued call, so the test must let it run before
  // reading.
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(PanelName(), QStringLiteral("..\\t\\e.txt"));
}

TEST_F(SelectionTest, ResultRowsShowTheEntryOfTheirIdAndIgnoreOnesOutsideTheTable) {
  // The model takes entry ids, not rows: 5 is main list row 4, and 99 lies outside the eight
  // entries.
  h.window().resultModel()->Append({5, 99, 1});
  resultList()->show();
  Click(resultList(), 0);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\t\\c.dds"));
  EXPECT_EQ(sink.calls, QStringList({"image dds dds1"}));
  Click(resultList(), 1);  // index 99: no entry of this table
  EXPECT_EQ(PanelName(), QStringLiteral("..\\t\\c.dds"));
  // The selected row names no entry, so there is no name to copy and the clipboard must stay
  // untouched.
  selection().CopyEntryName();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  Click(resultList(), 2);
  EXPECT_EQ(PanelName(), QStringLiteral("..\\ui\\LOGO.PNG"));
}

TEST_F(SelectionTest, CopyEntryNameTakesTheActiveListsFirstSelectedRow) {
  selection().CopyEntryName();  // nothing selected
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  // Given out of order on purpose: the lowest row, 2, must win, not the one selected first.
  Select(mainList(), {6, 2, 4});
  h.controls().copyNameAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("..\\data\\readme"));

  // With the result list shown, its "ID" column names the entry, whatever the row.
  h.window().resultModel()->Append({8, 7});
  resultList()->show();
  // Result row 1 holds id 7, which is main list row 6, e.txt. Taking the row number for an id
  // would copy another name.
  Select(resultList(), {1});
  h.controls().copyNameAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("..\\t\\e.txt"));
  // The main list's selection does not count while the result list covers it.
  Select(resultList(), {});
  // Rows 2, 4 and 6 of the main list are still selected here, so a wrong fallback to that list
  // would overwrite this text.
  QApplication::clipboard()->setText("kept");
  h.controls().copyNameAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(SelectionTest, TheContextMenuOpensOnlyWithASelectedRow) {
  QMenu* menu = h.controls().contextMenu;
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text() + (a->isEnabled() ? "" : " (off)");
  EXPECT_EQ(items,
            QStringList({"编辑", "用默认程序打开", "替换", "导出", "按原目录导出", "导出为PNG",
                         "直接生成补丁", "复制文件名", "复制详细信息 (off)", "添加新文件", "重命名",
                         "删除", "", "打开", "编辑备注", "上一级文件夹"}));

  // The signal is emitted directly, because a real right click could select the row under the
  // pointer first.
  emit mainList()->customContextMenuRequested(QPoint(10, 10));
  EXPECT_FALSE(menu->isVisible());
  Select(mainList(), {2});
  emit mainList()->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(menu->isVisible());
  // Closed by hand, or the last check would find the menu still open from this request.
  menu->hide();

  // Row 2 of the main list stays selected, yet the menu must not open: the result list is now the
  // active one and has no selection.
  resultList()->show();
  emit resultList()->customContextMenuRequested(QPoint(10, 10));
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(SelectionTest, UnlockEnablesTheBoxesButNothingReadsThem) {
  const MainControls& c = h.controls();
  for (QLineEdit* box : {c.nameBox, c.remarkBox, c.recordPosBox, c.bodyOffsetBox, c.storedSizeBox,
                         c.unpackedSizeBox})
    EXPECT_FALSE(box->isEnabled());
  QTest::mouseClick(c.unlockLabel, Qt::LeftButton);
  for (QLineEdit* box : {c.nameBox, c.remarkBox, c.recordPosBox, c.bodyOffsetBox, c.storedSizeBox,
                         c.unpackedSizeBox})
    EXPECT_TRUE(box->isEnabled());

  Click(mainList(), 5);
  // Stands for a user's edit. Choosing another row overwrites it with that row's size, 1 for the
  // one-byte "e".
  c.unpackedSizeBox->setText("999");
  Click(mainList(), 6);
  EXPECT_EQ(c.unpackedSizeBox->text(), QStringLiteral("1"));
  // Entry 6 is row 5, whose box was edited. Its size is still 1, so the 999 never reached the
  // table.
  EXPECT_EQ(h.state.entries().At(6).unpackedSize, 1);
}

TEST_F(SelectionTest, ALoadEmptiesAndHidesTheResultList) {
  // Ids belong to the table they were found in, so results from before a load must not outlive it.
  h.window().resultModel()->Append({1, 2});
  resultList()->show();
  h.ClickLoadAndWait();
  EXPECT_TRUE(resultList()->isHidden());
  EXPECT_EQ(resultList()->model()->rowCount(), 0);
}

}  // namespace
}  // namespace zrkview::test

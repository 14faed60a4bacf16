// The window beside other programs that write the same pack (zrk sync, the mount): their
// changes are followed as they happen, and nothing the window showed before such a change is
// written over it unasked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "browse/EntryListModel.h"
#include "browse/PackLoader.h"
#include "core/pack/Pack.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

// A window on a pack of 60 entries, the first of them ..\cfg\game.ini.
class Scene {
 public:
  void Start(bool watch) {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    for (int k = 0; k < 60; ++k)
      entries.push_back(
          {"..\\data\\f" + std::to_string(k) + ".txt", ToBytes("file " + std::to_string(k))});
    entries[0] = {"..\\cfg\\game.ini", ToBytes("[a]\r\nx=1\r\n")};
    zrk::test::WritePackFile(PackPath(), entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.options.watchPack = watch;
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }

  std::filesystem::path PackPath() const { return gameDir / "Data.zrk"; }
  EditFeature& edit() { return *h.window().feature<EditFeature>(); }

  // Another program changes the pack, through its own open of the file.
  template <typename Change>
  void OtherProgram(Change&& change) {
    auto other = zrk::Pack::Open(PackPath().string());
    ASSERT_TRUE(other.ok()) << other.error();
    change(**other);
  }
  zrk::Bytes PackContent(const std::string& name) {
    auto p = zrk::Pack::Open(PackPath().string(), zrk::OpenMode::ReadOnly);
    EXPECT_TRUE(p.ok());
    if (!p) return {};
    const size_t index = (*p)->Entries().Find(name);
    return index ? zrk::test::ContentOf(**p, index) : zrk::Bytes();
  }
  TextEditorWindow* EditGameIni() {
    QTableView* list = h.controls().mainList;
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    h.controls().editAction->trigger();
    return edit().editor();
  }
  size_t SelectedEntry() { return h.window().FirstSelectedEntry(h.controls().mainList); }

  ViewerHarness h;
  std::filesystem::path gameDir;
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
};

class OutsideChangeTest : public ::testing::Test, public Scene {};

// The editor holds game.ini while another program writes it. Saving asks; whatever the
// answer, neither text is lost without a word.
TEST(OutsideChangeSaveTest, ASaveOverAnotherProgramsChangeAsksAndLosesNeitherText) {
  struct Case {
    const char* what;
    std::vector<bool> answers;  // save over it?  then: open the new text?
    std::string packAfter;      // game.ini in the pack afterwards
    QString editorAfter;        // the editor's text afterwards
    bool clipboardHoldsMine;
  };
  const QString mine = QStringLiteral("[a]\nx=mine");
  const Case cases[] = {
      {"save over it", {true}, "[a]\r\nx=mine", mine, false},
      {"open the new text",
       {false, true},
       "[a]\r\nx=theirs\r\n",
       QStringLiteral("[a]\nx=theirs\n"),
       true},
      {"cancel", {false, false}, "[a]\r\nx=theirs\r\n", mine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    auto& h = scene.h;
    scene.Start(false);
    TextEditorWindow* editor = scene.EditGameIni();
    ASSERT_TRUE(editor);
    scene.OtherProgram([](zrk::Pack& p) {
      ASSERT_TRUE(
          p.RewriteEntryBody(p.Entries().Find("..\\cfg\\game.ini"), ToBytes("[a]\r\nx=theirs\r\n"))
              .ok());
    });
    editor->box()->setPlainText(mine);
    QApplication::clipboard()->clear();
    for (const bool a : c.answers) h.prompts.QueueConfirm(a);
    editor->saveAction()->trigger();
    // The save reads the pack anew first, then asks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.prompts.confirmAnswers.empty(); }, 20000));
    ASSERT_TRUE(RunQueuedWork());
    EXPECT_EQ(scene.PackContent("..\\cfg\\game.ini"), ToBytes(c.packAfter));
    EXPECT_EQ(editor->box()->toPlainText(), c.editorAfter);
    EXPECT_EQ(QApplication::clipboard()->text() == mine, c.clipboardHoldsMine);
    EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("其他程序")));
    EXPECT_EQ(h.prompts.asked.size(), c.answers.size());
  }
}

// A save after another program wrote OTHER entries goes through, on the pack as it is now:
// the other program's entry stays.
TEST_F(OutsideChangeTest, ASaveAfterOtherEntriesChangedKeepsThem) {
  Start(false);
  TextEditorWindow* editor = EditGameIni();
  ASSERT_TRUE(editor);
  OtherProgram(
      [](zrk::Pack& p) { ASSERT_TRUE(p.AppendEntry("..\\cli\\one", ToBytes("one")).ok()); });
  editor->box()->setPlainText(QStringLiteral("[a]\nx=2"));
  editor->saveAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !h.prompts.messages.empty(); }, 20000));
  EXPECT_EQ(h.prompts.messages.back().text, SAVED_TEXT);
  EXPECT_TRUE(h.prompts.asked.empty());
  EXPECT_EQ(PackContent("..\\cfg\\game.ini"), ToBytes("[a]\r\nx=2"));
  EXPECT_EQ(PackContent("..\\cli\\one"), ToBytes("one"));
}

// Another program adds and removes entries while the window shows the pack: the window
// follows within a second, by itself, keeping the selection and saying nothing in a box. An
// editor without edits shows its entry's new text.
TEST_F(OutsideChangeTest, TheWindowFollowsAnotherProgramsWrites) {
  Start(true);
  TextEditorWindow* editor = EditGameIni();
  ASSERT_TRUE(editor);
  QTableView* list = h.controls().mainList;
  const int kept = 40;  // ..\data\f40.txt
  list->selectionModel()->select(list->model()->index(kept, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  OtherProgram([](zrk::Pack& p) {
    ASSERT_TRUE(p.AppendEntry("..\\cli\\added.txt", ToBytes("added")).ok());
    ASSERT_TRUE(p.RemoveEntries({3, 4}).ok());
    ASSERT_TRUE(
        p.RewriteEntryBody(p.Entries().Find("..\\cfg\\game.ini"), ToBytes("[a]\r\nx=9\r\n")).ok());
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return h.state.entries().Size() == entries.size() - 1 && h.state.busy == Busy::Idle; },
      20000))
      << "the window did not follow";
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(h.state.entries().Name(SelectedEntry()), "..\\data\\f40.txt");
  EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
  EXPECT_EQ(editor->box()->toPlainText(), QStringLiteral("[a]\nx=9\n"));
  EXPECT_FALSE(editor->IsModified());
}

// With unsaved edits in the editor the window does not load the pack by itself: a bar says
// the pack changed, and its reload keeps the edits.
TEST_F(OutsideChangeTest, UnsavedEditsWaitForTheUserToReload) {
  Start(true);
  TextEditorWindow* editor = EditGameIni();
  ASSERT_TRUE(editor);
  editor->box()->appendPlainText(QStringLiteral("y=mine"));
  ASSERT_TRUE(editor->IsModified());
  const QString mine = editor->box()->toPlainText();
  OtherProgram(
      [](zrk::Pack& p) { ASSERT_TRUE(p.AppendEntry("..\\cli\\one", ToBytes("one")).ok()); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* w : h.window().findChildren<QWidget*>())
          if (w->isVisibleTo(&h.window()) &&
              w->accessibleName().contains(QStringLiteral("其他程序")))
            return true;
        return false;
      },
      20000))
      << "no bar offers the reload";
  EXPECT_EQ(h.state.entries().Size(), entries.size()) << "loaded without the user";
  EXPECT_EQ(editor->box()->toPlainText(), mine);
  // The bar's reload keeps the edits, and says that the entry's text may be older now only
  // when it is.
  for (QPushButton* b : h.window().findChildren<QPushButton*>())
    if (b->isVisibleTo(&h.window()) && b->accessibleName().contains(QStringLiteral("其他程序")))
      b->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return h.state.entries().Size() == entries.size() + 1 && h.state.busy == Busy::Idle; },
      20000));
  EXPECT_EQ(editor->box()->toPlainText(), mine);
  EXPECT_TRUE(editor->IsModified());
  EXPECT_TRUE(h.prompts.messages.empty()) << "game.ini itself did not change";
}

}  // namespace
}  // namespace zrkview::test

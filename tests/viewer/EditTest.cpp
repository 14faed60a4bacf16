// Editing the pack from the window: the text editor, replace and add. After every write the
// pack is read again from disk and compared with the table the window holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "app/BusyGuard.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/PackLoader.h"
#include "core/names/Gbk.h"
#include "edit/EditFeature.h"
#include "edit/ReshapeFeature.h"
#include "edit/TextEditorWindow.h"
#include "support/Needs.h"
#include "support/QueuedWork.h"
#include "support/SmallDisk.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

constexpr int INI = 0, README = 1, ZERO_TXT = 2, XML = 3, PNG = 4;

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    // Bodies lie right after the directory, as in a pack fresh from the game: adding an entry
    // must move the first body out of the way of the new record.
    entries = {
        {"..\\cfg\\a.INI", ToBytes(Gbk("[窗口]\r\n宽=800\r\n"))},
        {"..\\data\\readme", ToBytes("plain")},
        {"..\\data\\z.txt", ToBytes(std::string("before\0after", 12))},
        {"..\\data\\c.xml", ToBytes("<a/>\n<b/>\n")},
        {"..\\data\\pic.png", ToBytes("png bytes")},
    };
    zrk::test::WritePackFile(PackPath(), entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    // These tests keep the table another program's write left behind, to see what each
    // command does with it.
    h.options.watchPack = false;
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }

  std::filesystem::path PackPath() const { return gameDir / "Data.zrk"; }
  EditFeature& edit() { return *h.window().feature<EditFeature>(); }
  const zrk::EntryTable& table() { return h.state.entries(); }
  zrk::Bytes Content(size_t index) { return zrk::test::ContentOf(*h.state.pack(), index); }

  void SelectMainRow(int row) {
    QTableView* list = h.controls().mainList;
    list->selectionModel()->clearSelection();
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Shows the result list with these entries and selects its row `row`.
  void ShowResults(const std::vector<size_t>& indexes, int row) {
    h.window().resultModel()->Append(indexes);
    QTableView* list = h.controls().resultList;
    list->show();
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Writes a file into the test folder and returns its path.
  QString MakeFile(const std::string& name, const std::string& bytes) {
    zrk::test::WriteFile(h.dir() / name, bytes);
    return h.Path(name);
  }
  // Opens entry row `row` of the main list in the editor.
  TextEditorWindow* OpenInEditor(int row) {
    SelectMainRow(row);
    h.controls().editAction->trigger();
    return edit().editor();
  }
  // Saves the open editor, replaces the selected entry and adds a file: each must be refused
  // with a message that holds `reason`, and the pack file must stay as `before`.
  void ExpectEveryWriteRefused(TextEditorWindow* editor, const zrk::Bytes& before,
                               const QString& reason, size_t entryCount) {
    const QString source = MakeFile("new.txt", "new");
    if (editor) editor->saveAction()->trigger();
    h.prompts.QueueOpenFile(source);
    h.controls().replaceAction->trigger();
    h.prompts.QueueOpenFile(source);
    h.prompts.QueueInput(QStringLiteral("..\\new.txt"));
    h.controls().addFileAction->trigger();

    // A refusal is a message, or a question when it offers to load the pack again.
    QStringList told = h.prompts.MessageTexts();
    for (const auto& a : h.prompts.asked)
      if (a.kind == QStringLiteral("confirm")) told << a.detail;
    ASSERT_EQ(told.size(), editor ? 3 : 2);
    for (const QString& t : told) {
      EXPECT_TRUE(t.contains(reason)) << t.toStdString();
      EXPECT_FALSE(t.contains(QStringLiteral("成功")));
    }
    EXPECT_EQ(zrk::test::ReadFile(PackPath()), before);
    EXPECT_EQ(table().Size(), entryCount);
  }
  void ExpectEveryWriteRefusedAsReadOnly(TextEditorWindow* editor, const zrk::Bytes& before) {
    ExpectEveryWriteRefused(editor, before, QStringLiteral("只读"), entries.size());
  }
  void ExpectPackMatchesTable() { zrk::test::ExpectTableMatchesFile(table(), PackPath()); }
  void ExpectOneMessage(const QString& text, const QString& caption) {
    ASSERT_EQ(h.prompts.messages.size(), 1u) << h.prompts.MessageTexts().join(" | ").toStdString();
    EXPECT_EQ(h.prompts.messages[0].text, text);
    EXPECT_EQ(h.prompts.messages[0].caption, caption);
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
};

// --- The text editor ---------------------------------------------------------------------

TEST_F(EditTest, EditorOpensOnlyTextExtensionsAndWarnsOnlyFromTheMainList) {
  struct Case {
    int row;
    bool fromResults;
    bool opens;
    bool warns;
  };
  const Case cases[] = {
      {INI, false, true, false},     // upper-case extension, compared in lower case
      {XML, true, true, false},      // from the result list
      {README, false, false, true},  // no dot in the last component: extension \data\readme
      {PNG, false, false, true},
      {README, true, false, false},  // from the result list the refusal is silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row * 10 + c.fromResults);
    h.prompts.messages.clear();
    if (auto* e = edit().editor()) delete e;
    h.window().resultModel()->Clear();
    h.controls().resultList->hide();
    if (c.fromResults)
      ShowResults({size_t(c.row) + 1}, 0);
    else
      SelectMainRow(c.row);
    h.controls().editAction->trigger();
    EXPECT_EQ(edit().editor() != nullptr, c.opens);
    if (c.warns)
      ExpectOneMessage(EDIT_ONLY_TEXT_WARNING, EDIT_WARNING_CAPTION);
    else
      EXPECT_TRUE(h.prompts.messages.empty());
  }
}

TEST_F(EditTest, EditorShowsTheEntryWithItsNameAndIndex) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("..\\cfg\\a.INI"));
  EXPECT_EQ(editor->Text(), QStringLiteral("[窗口]\n宽=800\n"));
  EXPECT_EQ(editor->box()->property("tag").toString(), QStringLiteral("1"));
  EXPECT_EQ(editor->size(), QSize(450, 450));

  // A second entry reuses the window and replaces caption, text and tag.
  editor->box()->setPlainText("unsaved");
  EXPECT_EQ(OpenInEditor(XML), editor);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("..\\data\\c.xml"));
  EXPECT_EQ(editor->Text(), QStringLiteral("<a/>\n<b/>\n"));
  EXPECT_EQ(editor->box()->property("tag").toString(), QStringLiteral("4"));

  // Closed, it is made anew on the next open.
  editor->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(edit().editor(), nullptr);
  EXPECT_NE(OpenInEditor(INI), nullptr);
}

TEST_F(EditTest, EditBoxFillsTheWindowBelowItsMenu) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  for (QSize size : {QSize(600, 500), QSize(450, 450), QSize(300, 700)}) {
    editor->resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->box()->mapTo(editor, QPoint(0, 0)), QPoint(0, editor->centralWidget()->y()));
    EXPECT_EQ(editor->box()->size(), editor->centralWidget()->size()) << size.width();
    EXPECT_EQ(editor->centralWidget()->width(), size.width());
  }
}

// Unsaved changes are never lost without a word: closing the window or opening another entry
// asks first, and "no" keeps the text. The caption marks a changed text.
TEST_F(EditTest, UnsavedChangesAreAskedAboutAndMarkedInTheCaption) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  const QString caption = editor->windowTitle();
  editor->box()->appendPlainText(QStringLiteral("y=2"));
  EXPECT_NE(editor->windowTitle(), caption);
  EXPECT_TRUE(editor->windowTitle().contains(caption));

  h.prompts.QueueConfirm(false);
  EXPECT_FALSE(editor->close());
  EXPECT_EQ(OpenInEditor(XML), editor);
  EXPECT_EQ(editor->EntryName(), "..\\cfg\\a.INI") << "no: the changed text stays";
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("..\\cfg\\a.INI")));

  // Saved, it closes without a question.
  editor->saveAction()->trigger();
  EXPECT_EQ(editor->windowTitle(), caption);
  EXPECT_TRUE(editor->close());
  EXPECT_EQ(h.prompts.asked.size(), 2u);
}

TEST_F(EditTest, SavingWritesTheTextAndConfirms) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  h.controls().bodyOffsetBox->setText("1234");
  const auto before = std::filesystem::file_size(PackPath());

  // Unchanged text saves the same bytes, Chinese text and CR LF breaks included.
  editor->saveAction()->trigger();
  ExpectOneMessage(SAVED_TEXT, NOTICE_CAPTION);
  EXPECT_EQ(Content(1), entries[0].second);
  EXPECT_EQ(table().At(1).bodyOffset, int32_t(before));
  EXPECT_TRUE(h.controls().bodyOffsetBox->text().isEmpty());
  ExpectPackMatchesTable();

  // New lines typed in the box get the entry's own break; the window stays open, same tag.
  editor->box()->setPlainText(QStringLiteral("[窗口]\n宽=1024\n高=768"));
  editor->saveAction()->trigger();
  EXPECT_EQ(Content(1), ToBytes(Gbk("[窗口]\r\n宽=1024\r\n高=768")));
  EXPECT_EQ(editor->box()->property("tag").toString(), QStringLiteral("1"));
  ExpectPackMatchesTable();
}

TEST_F(EditTest, TextStopsAtTheFirstZeroByteAndAnEmptyBoxSavesEmptyContent) {
  TextEditorWindow* editor = OpenInEditor(ZERO_TXT);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->Text(), QStringLiteral("before"));
  editor->saveAction()->trigger();
  EXPECT_EQ(Content(3), ToBytes("before"));

  editor->box()->clear();
  editor->saveAction()->trigger();
  EXPECT_EQ(table().At(3).storedSize, 0);
  EXPECT_EQ(table().At(3).unpackedSize, 0);
  EXPECT_TRUE(Content(3).empty());
  ExpectPackMatchesTable();
}

TEST_F(EditTest, MixedLineBreaksOpenAndTheFirstSaveAsksToWriteCrLf) {
  const std::string mixed = "a=1\r\nb=2\nc=3\rd=4";
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    h.prompts.messages.clear();
    h.prompts.asked.clear();
    ASSERT_TRUE(h.state.pack()->RewriteEntryBody(1, ToBytes(mixed)));
    if (auto* e = edit().editor()) delete e;
    TextEditorWindow* editor = OpenInEditor(INI);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(h.prompts.messages.empty());
    EXPECT_EQ(editor->Text(), QStringLiteral("a=1\nb=2\nc=3\nd=4"));
    EXPECT_FALSE(editor->box()->isReadOnly());

    const zrk::Bytes file = zrk::test::ReadFile(PackPath());
    h.prompts.QueueConfirm(yes);
    editor->saveAction()->trigger();
    ASSERT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(h.prompts.asked[0].kind, QStringLiteral("confirm"));
    EXPECT_EQ(h.prompts.asked[0].detail, MIXED_BREAKS_QUESTION);
    if (!yes) {
      EXPECT_TRUE(h.prompts.messages.empty()) << "No saves nothing, and says nothing";
      EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
      continue;
    }
    ExpectOneMessage(SAVED_TEXT, NOTICE_CAPTION);
    EXPECT_EQ(Content(1), ToBytes("a=1\r\nb=2\r\nc=3\r\nd=4"));
    // Asked once: the next save keeps CR LF without a question.
    editor->box()->setPlainText(QStringLiteral("a=1\nb=5"));
    editor->saveAction()->trigger();
    EXPECT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(Content(1), ToBytes("a=1\r\nb=5"));
    ExpectPackMatchesTable();
  }
}

TEST_F(EditTest, BytesThatAreNotGbkOpenReadOnlyAndShowWhere) {
  // 0xFF is never GBK; 0x81 is a lead byte with nothing after it.
  const std::string bytes = "a=\xff\r\n" + Gbk("名=") + "\x81";
  ASSERT_TRUE(h.state.pack()->RewriteEntryBody(1, ToBytes(bytes)));
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_TRUE(editor->box()->isReadOnly());
  EXPECT_TRUE(editor->IsReadOnly());
  EXPECT_EQ(editor->Text(), QStringLiteral("a=<FF>\n名=<81>"));
  // Each undecodable byte is marked in the box, and the window says why it cannot save.
  ASSERT_EQ(editor->box()->extraSelections().size(), 2);
  EXPECT_EQ(editor->box()->extraSelections()[1].cursor.selectedText(), QStringLiteral("<81>"));
  ASSERT_TRUE(editor->reasonLine());
  EXPECT_EQ(editor->reasonLine()->text(), NOT_GBK_REASON);
  EXPECT_TRUE(editor->reasonLine()->isVisibleTo(editor));
  QCoreApplication::processEvents();
  EXPECT_LE(editor->box()->mapTo(editor, QPoint(0, editor->box()->height())).y(),
            editor->statusBar()->y());

  // 保存 is off and the caption says why.
  EXPECT_FALSE(editor->saveAction()->isEnabled());
  EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" [只读]")));
  editor->saveAction()->trigger();
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);

  // The next entry opens for editing again, without the reason line.
  h.prompts.messages.clear();
  EXPECT_EQ(OpenInEditor(XML), editor);
  EXPECT_FALSE(editor->box()->isReadOnly());
  EXPECT_TRUE(editor->saveAction()->isEnabled());
  EXPECT_TRUE(editor->box()->extraSelections().isEmpty());
  EXPECT_FALSE(editor->reasonLine()->isVisibleTo(editor));
}

TEST_F(EditTest, ABodyThatDoesNotUnpackIsRefusedNotShownEmpty) {
  // Junk over the entry's stored bytes: the record is sound, the body is not.
  {
    const zrk::PackEntry& e = table().At(1);
    std::fstream f(PackPath(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(e.bodyOffset);
    f << std::string(size_t(e.storedSize), '\xAB');
  }
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  EXPECT_EQ(OpenInEditor(INI), nullptr);
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
  EXPECT_TRUE(h.prompts.messages[0].text.startsWith(EDIT_UNREADABLE_TEXT));
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("文件格式不正确或已损坏")))
      << h.prompts.messages[0].text.toStdString();
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
}

TEST_F(EditTest, TextWithoutAGbkFormIsNotSaved) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  editor->box()->setPlainText(QStringLiteral("名字=😀"));
  editor->saveAction()->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("😀")));
  EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
  EXPECT_EQ(Content(1), entries[0].second);
}

TEST_F(EditTest, SavingAfterAReloadThatMovedTheEntryIsRefused) {
  TextEditorWindow* editor = OpenInEditor(XML);
  ASSERT_TRUE(editor);
  // The same pack again: entry 4 is still c.xml, so saving goes on.
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  editor->saveAction()->trigger();
  ExpectOneMessage(SAVED_TEXT, NOTICE_CAPTION);

  // Another pack whose entry 4 is something else: the tag alone would write the wrong entry.
  zrk::test::WritePackFile(PackPath(), {{"..\\x.txt", ToBytes("1")},
                                        {"..\\y.txt", ToBytes("2")},
                                        {"..\\z.txt", ToBytes("3")},
                                        {"..\\w.txt", ToBytes("4")}});
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  editor->saveAction()->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
}

// --- Write failures ------------------------------------------------------------------------

TEST_F(EditTest, AReadOnlyPackIsRefusedByEveryWritingCommand) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  // Reopen the pack as it would open from a read-only medium.
  auto readOnly = zrk::Pack::Open(PackPath().string(), zrk::OpenMode::ReadOnly);
  ASSERT_TRUE(readOnly.ok());
  h.state.AdoptPack(std::move(*readOnly));
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());

  SelectMainRow(INI);
  ExpectEveryWriteRefusedAsReadOnly(editor, file);
}

TEST_F(EditTest, APackChangedByAnotherProgramIsNotWrittenUntilItIsLoadedAgain) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  // Another program (its own open of the file, as `zrk add` has) adds an entry behind the list.
  {
    auto other = zrk::Pack::Open(PackPath().string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->AppendEntry("..\\cli\\one", ToBytes("one")).ok());
  }
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  SelectMainRow(INI);
  // (The editor's save looks at its entry as the pack holds it now: see OutsideChangeTest.)
  ExpectEveryWriteRefused(nullptr, file, QStringLiteral("其他程序"), entries.size());
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("重新载入")));

  // Export reads bodies through the same stale list: refused the same way.
  h.prompts.messages.clear();
  h.prompts.asked.clear();
  SelectMainRow(README);
  h.controls().exportAction->trigger();
  EXPECT_TRUE(h.prompts.messages.empty());
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("其他程序")));

  // Loaded again, the list shows the other program's entry and writes go through.
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  ASSERT_EQ(table().Size(), entries.size() + 1);
  h.prompts.QueueOpenFile(MakeFile("two.txt", "two"));
  h.prompts.QueueInput(QStringLiteral("..\\gui\\two"));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(table().Size(), entries.size() + 2);
  ExpectPackMatchesTable();
  auto reread = zrk::Pack::Open(PackPath().string(), zrk::OpenMode::ReadOnly);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(zrk::test::ContentOf(**reread, (*reread)->Entries().Find("..\\cli\\one")),
            ToBytes("one"));
  EXPECT_EQ(zrk::test::ContentOf(**reread, (*reread)->Entries().Find("..\\gui\\two")),
            ToBytes("two"));
}

// A named pipe opened for reading waits for a writer: chosen as the file to add or to put in
// place, it must be refused at once, not hang the window.
TEST_F(EditTest, ANamedPipeChosenAsTheFileIsRefusedWithoutWaiting) {
  const std::filesystem::path pipe = h.dir() / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  struct Case {
    QAction* action;
    QString notDone;
  };
  for (const Case& c : {Case{h.controls().addFileAction, QStringLiteral("没有添加")},
                        Case{h.controls().replaceAction, QStringLiteral("没有替换")}}) {
    SCOPED_TRACE(c.notDone.toStdString());
    h.prompts.messages.clear();
    SelectMainRow(INI);
    h.prompts.QueueOpenFile(QString::fromStdString(pipe.string()));
    c.action->trigger();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(c.notDone))
        << h.prompts.messages[0].text.toStdString();
    EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
    EXPECT_EQ(table().Size(), entries.size());
  }
}

// "载入Data" loads the installation folder's pack, not one chosen with "管理Data", dropped or
// given at start: a write refused on such a pack offers to load that same file again.
TEST_F(EditTest, AWriteRefusedOnAChosenPackOffersToLoadThatPackAgain) {
  const std::filesystem::path chosen = h.dir() / "mod.zrk";
  std::filesystem::copy_file(PackPath(), chosen);
  auto* browse = h.window().feature<BrowseFeature>();
  ASSERT_TRUE(browse);
  browse->loader()->LoadChosen(QString::fromStdString(chosen.string()));
  ASSERT_TRUE(h.WaitForListing());
  const QString caption = h.window().windowTitle();
  {
    auto other = zrk::Pack::Open(chosen.string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->AppendEntry("..\\cli\\one", ToBytes("one")).ok());
  }
  const zrk::Bytes file = zrk::test::ReadFile(chosen);
  const QString source = MakeFile("new.txt", "new");

  // No: nothing is written or loaded. Yes: the chosen file is loaded again, not the other one.
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload);
    h.prompts.messages.clear();
    h.prompts.asked.clear();
    SelectMainRow(INI);
    h.prompts.QueueOpenFile(source);
    h.prompts.QueueConfirm(reload);
    h.controls().replaceAction->trigger();
    ASSERT_TRUE(h.WaitForListing());
    EXPECT_EQ(zrk::test::ReadFile(chosen), file);
    ASSERT_EQ(h.prompts.asked.size(), 2u);
    EXPECT_EQ(h.prompts.asked[1].kind, QStringLiteral("confirm"));
    EXPECT_TRUE(h.prompts.asked[1].detail.contains(QStringLiteral("其他程序")));
    EXPECT_TRUE(h.prompts.asked[1].detail.contains(QString::fromStdString(chosen.string())));
    EXPECT_EQ(table().Size(), entries.size() + (reload ? 1 : 0));
    EXPECT_EQ(h.window().windowTitle(), caption);
  }

  h.prompts.messages.clear();
  SelectMainRow(INI);
  h.prompts.QueueOpenFile(source);
  h.controls().replaceAction->trigger();
  ExpectOneMessage(REPLACED_TEXT, NOTICE_CAPTION);
  auto reread = zrk::Pack::Open(chosen.string(), zrk::OpenMode::ReadOnly);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(zrk::test::ContentOf(**reread, size_t(INI) + 1), ToBytes("new"));
  EXPECT_EQ(zrk::test::ContentOf(**reread, (*reread)->Entries().Find("..\\cli\\one")),
            ToBytes("one"));
}

TEST_F(EditTest, AnUnwritablePackFileLoadsForReadingAndEveryWriteSaysItIsReadOnly) {
  zrk::test::UnwritableFile lock(PackPath());
  if (!lock.ok()) ZRK_SKIP_WITHOUT("unwritable", "cannot make a file read-only here");
  h.ClickLoadAndWait();
  ASSERT_TRUE(h.state.PackIsReadOnly());
  ASSERT_EQ(h.MainListNames().size(), qsizetype(entries.size()));
  h.prompts.messages.clear();
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());

  // Reading goes on as usual: the editor opens with the entry's text.
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->box()->toPlainText().contains(QStringLiteral("宽=800")));
  ASSERT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
  editor->box()->setPlainText(QStringLiteral("changed"));
  SelectMainRow(README);
  ExpectEveryWriteRefusedAsReadOnly(editor, file);
  EXPECT_EQ(Content(2), entries[1].second);
}

TEST_F(EditTest, AFullDiskIsAnErrorAndLeavesThePackAsItWas) {
  zrk::test::SmallDisk disk(256);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  const auto packOnDisk = disk / "Data.zrk";
  std::filesystem::copy_file(PackPath(), packOnDisk);
  h.prompts.QueueOpenFile(QString::fromStdString(packOnDisk.string()));
  h.controls().openZrkAction->trigger();
  ASSERT_TRUE(h.WaitForListing());
  h.prompts.messages.clear();

  // Random bytes do not compress: 400 KiB cannot fit on a 256 KiB disk.
  std::string noise(400 * 1024, '\0');
  uint32_t x = 1;
  for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
  const QString big = MakeFile("big.bin", noise);
  const zrk::Bytes file = zrk::test::ReadFile(packOnDisk);

  SelectMainRow(INI);
  h.prompts.QueueOpenFile(big);
  h.controls().replaceAction->trigger();
  EXPECT_EQ(zrk::test::ReadFile(packOnDisk), file);

  // Adding may first move the body that lies where the new record goes: a change of its own
  // that keeps every entry readable.
  h.prompts.QueueOpenFile(big);
  h.prompts.QueueInput(QStringLiteral("..\\big.bin"));
  h.controls().addFileAction->trigger();

  // Saving from the editor: random printable text packs to more than the disk holds.
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  QString text;
  for (int i = 0; i < 400 * 1024; ++i)
    text += QChar(' ' + int((x = x * 1664525u + 1013904223u) >> 24) % 95);
  editor->box()->setPlainText(text);
  editor->saveAction()->trigger();

  ASSERT_EQ(h.prompts.messages.size(), 3u);
  for (const auto& m : h.prompts.messages) {
    EXPECT_EQ(m.caption, EDIT_ERROR_CAPTION);
    EXPECT_TRUE(m.text.contains("No space left")) << m.text.toStdString();
  }
  EXPECT_EQ(h.MainListNames().size(), qsizetype(entries.size()));
  ASSERT_EQ(table().Size(), entries.size());
  for (size_t i = 1; i <= entries.size(); ++i) EXPECT_EQ(Content(i), entries[i - 1].second);
  zrk::test::ExpectTableMatchesFile(table(), packOnDisk);
}

// --- Replace -------------------------------------------------------------------------------

TEST_F(EditTest, ReplaceGivesTheCurrentEntryTheFilesContent) {
  const QString empty = MakeFile("empty.bin", "");
  const QString text = MakeFile("text.txt", "replacement");

  // An empty file gives empty content.
  SelectMainRow(README);
  h.controls().nameBox->setText("shown");
  h.prompts.QueueOpenFile(empty);
  h.controls().replaceAction->trigger();
  ExpectOneMessage(REPLACED_TEXT, NOTICE_CAPTION);
  EXPECT_EQ(table().At(2).storedSize, 0);
  EXPECT_EQ(table().At(2).unpackedSize, 0);
  EXPECT_TRUE(h.controls().nameBox->text().isEmpty());
  ExpectPackMatchesTable();

  // With the result list shown, its row wins over the main list's selection. Twice: the
  // pack grows by both bodies and the record holds the second.
  SelectMainRow(INI);
  ShowResults({5}, 0);
  for (int i = 0; i < 2; ++i) {
    const auto before = std::filesystem::file_size(PackPath());
    h.prompts.QueueOpenFile(text);
    h.controls().replaceAction->trigger();
    EXPECT_EQ(table().At(5).bodyOffset, int32_t(before));
    EXPECT_EQ(std::filesystem::file_size(PackPath()), before + size_t(table().At(5).storedSize));
  }
  EXPECT_EQ(Content(5), ToBytes("replacement"));
  EXPECT_EQ(Content(1), entries[0].second);
  EXPECT_EQ(h.prompts.messages.size(), 3u);
  ExpectPackMatchesTable();
}

TEST_F(EditTest, ReplaceWithAnUnreadableFileIsAnErrorAndChangesNothing) {
  std::filesystem::create_directories(h.dir() / "folder");
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  for (const QString& path : {h.Path("missing.bin"), h.Path("folder")}) {
    h.prompts.messages.clear();
    SelectMainRow(INI);
    h.prompts.QueueOpenFile(path);
    h.controls().replaceAction->trigger();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(path))
        << h.prompts.messages[0].text.toStdString();
  }
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
  EXPECT_EQ(Content(1), entries[0].second);
}

TEST_F(EditTest, ReplaceOpensTheFileReadOnly) {
  const QString path = MakeFile("locked.txt", "from a read-only file");
  std::filesystem::permissions(path.toStdString(), std::filesystem::perms::owner_read);
  SelectMainRow(README);
  h.prompts.QueueOpenFile(path);
  h.controls().replaceAction->trigger();
  ExpectOneMessage(REPLACED_TEXT, NOTICE_CAPTION);
  EXPECT_EQ(Content(2), ToBytes("from a read-only file"));
}

// --- Add -----------------------------------------------------------------------------------

TEST_F(EditTest, AddLowerCasesTheNameAndAppendsARow) {
  const QString path = MakeFile("new.txt", "new content");
  const auto firstBodyBefore = table().At(1).bodyOffset;
  // The property panel shows the entry whose body is about to move.
  QTableView* list = h.controls().mainList;
  list->setCurrentIndex(list->model()->index(0, 0));
  ASSERT_TRUE(RunQueuedWork());  // the panel is filled from a queued call
  ASSERT_EQ(h.controls().bodyOffsetBox->text(), QString::number(firstBodyBefore));
  h.prompts.QueueOpenFile(path);
  h.prompts.QueueInput(QStringLiteral("..\\Data\\New.TXT"));
  h.controls().addNewFileAction->trigger();

  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked[1].title, ADD_NAME_CAPTION);
  EXPECT_EQ(h.prompts.asked[1].detail, ADD_NAME_PROMPT);
  EXPECT_EQ(h.prompts.asked[1].initial, QStringLiteral("..\\"));
  ExpectOneMessage(QStringLiteral("已新增文件\r\n..\\data\\new.txt"), ADDED_CAPTION);

  ASSERT_EQ(table().Size(), 6u);
  EXPECT_EQ(table().Name(6), "..\\data\\new.txt");
  EXPECT_EQ(Content(6), ToBytes("new content"));
  // The first body lay where the new record goes; it was moved and still reads the same.
  EXPECT_NE(table().At(1).bodyOffset, firstBodyBefore);
  EXPECT_EQ(Content(1), entries[0].second);
  EXPECT_EQ(h.controls().bodyOffsetBox->text(), QString::number(table().At(1).bodyOffset));
  // The new row is the last one, and its row position + 1 is the new index.
  EXPECT_EQ(h.MainListNames().size(), 6);
  EXPECT_EQ(h.MainListText(5, 0), QStringLiteral("..\\data\\new.txt"));
  EXPECT_EQ(h.window().EntryOfRow(h.controls().mainList, 5), 6u);
  ExpectPackMatchesTable();

  // A reload lists it with its content.
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListText(5, 0), QStringLiteral("..\\data\\new.txt"));
  EXPECT_EQ(Content(6), ToBytes("new content"));
}

// The new name is lower-cased, then compared with every name without regard to the case of
// A-Z: two names that differ only in case would be one file on the game's Windows. The
// refusal names the entry in the way.
TEST_F(EditTest, AddAndRenameRefuseANameThatDiffersFromAnotherOnlyInCase) {
  const QString path = MakeFile("new.txt", "x");
  struct Case {
    bool rename;  // rename the entry at `row` instead of adding a file
    int row;
    const char* entered;
    const char* inTheWay;  // the entry the refusal names; null when the name is free
  };
  const Case cases[] = {
      {false, 0, "..\\DATA\\Z.TXT", "..\\data\\z.txt"},
      {false, 0, "..\\cfg\\a.ini", "..\\cfg\\a.INI"},
      {false, 0, "NoPrefix.Txt", nullptr},  // taken as entered, without the ..\ prefix
      {true, README, "..\\CFG\\A.ini", "..\\cfg\\a.INI"},
      {true, README, "NOPREFIX.txt", "noprefix.txt"},
      {true, INI, "..\\cfg\\A.ini", nullptr},  // its own name in other letters
      {false, 0, "..\\CFG\\A.INI", "..\\cfg\\a.ini"},
  };
  size_t size = table().Size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entered);
    h.prompts.messages.clear();
    h.prompts.QueueInput(QString::fromUtf8(c.entered));
    if (c.rename) {
      SelectMainRow(c.row);
      h.controls().renameAction->trigger();
    } else {
      h.prompts.QueueOpenFile(path);
      h.controls().addFileAction->trigger();
    }
    if (!c.rename && !c.inTheWay) ++size;
    EXPECT_EQ(table().Size(), size);
    if (c.inTheWay) {
      ASSERT_EQ(h.prompts.messages.size(), 1u);
      EXPECT_EQ(h.prompts.messages[0].caption, c.rename ? RENAME_CAPTION : EDIT_ERROR_CAPTION);
      EXPECT_TRUE(h.prompts.messages[0].text.contains(
          QStringLiteral("“%1”").arg(QString::fromUtf8(c.inTheWay))))
          << h.prompts.messages[0].text.toStdString();
    } else {
      EXPECT_EQ(h.prompts.messages.size(), c.rename ? 0u : 1u);  // "新增成功"
    }
  }
  EXPECT_EQ(table().Name(1), "..\\cfg\\a.ini");
  EXPECT_EQ(table().Name(2), "..\\data\\readme");
  EXPECT_EQ(table().Name(6), "noprefix.txt");
  EXPECT_EQ(table().Size(), 6u);
  ExpectPackMatchesTable();

  // An empty name stops without a word.
  h.prompts.messages.clear();
  h.prompts.QueueOpenFile(path);
  h.prompts.QueueInput(QString());
  h.controls().addFileAction->trigger();
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(table().Size(), 6u);
}

TEST_F(EditTest, AddRefusesLongNamesAndUnreadableFiles) {
  const QString path = MakeFile("new.txt", "x");
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());

  // 261 bytes: one too many for the name field. Each Chinese character is two GBK bytes.
  h.prompts.QueueOpenFile(path);
  h.prompts.QueueInput(QStringLiteral("..\\") + QString(129, QChar(0x56FE)));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("261")))
      << h.prompts.messages[0].text.toStdString();

  // An unreadable file is an error before any name is asked for.
  h.prompts.messages.clear();
  h.prompts.asked.clear();
  h.prompts.QueueOpenFile(h.Path("missing.bin"));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
  EXPECT_EQ(h.prompts.asked.size(), 1u);

  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
  EXPECT_EQ(table().Size(), entries.size());

  // Exactly 260 bytes fit.
  h.prompts.messages.clear();
  h.prompts.QueueOpenFile(path);
  h.prompts.QueueInput(QStringLiteral("..\\") + QString(257, QChar('a')));
  h.controls().addFileAction->trigger();
  ExpectOneMessage(ADDED_TEXT + QStringLiteral("..\\") + QString(257, QChar('a')), ADDED_CAPTION);
  ExpectPackMatchesTable();
}

// A line break or another control character in a new name would hide in the list and act on
// a terminal that prints it; the name box is one line, but a pasted or scripted name can
// still carry one.
TEST_F(EditTest, AddRefusesNamesWithControlCharacters) {
  const QString path = MakeFile("new.txt", "x");
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  for (const QString& name :
       {QStringLiteral("..\\ret.txt\n"), QStringLiteral("..\\a\tb.txt"),
        QStringLiteral("..\\esc\x1b[2J.txt"), QStringLiteral("..\\del\x7f")}) {
    SCOPED_TRACE(name.toStdString());
    h.prompts.messages.clear();
    h.prompts.QueueOpenFile(path);
    h.prompts.QueueInput(name);
    h.controls().addFileAction->trigger();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("控制字符")));
  }
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
  EXPECT_EQ(table().Size(), entries.size());
}

// Add follows the one rule for new names: whatever unpack would refuse is refused.
TEST_F(EditTest, AddRefusesNamesThatUnpackRefuses) {
  const QString path = MakeFile("new.txt", "x");
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  for (const QString& name :
       {QStringLiteral("..\\..\\evil.png"), QStringLiteral("..\\data\\ui\\"),
        QStringLiteral("..\\data\\\\y.png"), QStringLiteral("..\\c:\\windows\\x.png")}) {
    SCOPED_TRACE(name.toStdString());
    h.prompts.messages.clear();
    h.prompts.QueueOpenFile(path);
    h.prompts.QueueInput(name);
    h.controls().addFileAction->trigger();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_EQ(h.prompts.messages[0].caption, EDIT_ERROR_CAPTION);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("解压时会拒绝")))
        << h.prompts.messages[0].text.toStdString();
  }
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
  EXPECT_EQ(table().Size(), entries.size());
}

TEST_F(EditTest, AnEmptyFileAddedThenEditedAndReplacedKeepsToItsOwnRecord) {
  const QString empty = MakeFile("empty.txt", "");
  h.prompts.QueueOpenFile(empty);
  h.prompts.QueueInput(QStringLiteral("..\\new.txt"));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(table().Size(), 6u);
  EXPECT_EQ(table().At(6).storedSize, 0);
  EXPECT_EQ(table().At(6).unpackedSize, 0);
  EXPECT_EQ(table().At(6).recordPos, zrk::RecordPosOf(6));

  TextEditorWindow* editor = OpenInEditor(5);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->Text(), QString());
  editor->box()->setPlainText("edited");
  editor->saveAction()->trigger();
  EXPECT_EQ(Content(6), ToBytes("edited"));
  ExpectPackMatchesTable();

  h.prompts.QueueOpenFile(MakeFile("r.txt", "replaced"));
  h.controls().replaceAction->trigger();
  EXPECT_EQ(Content(6), ToBytes("replaced"));
  for (size_t i = 1; i <= entries.size(); ++i) EXPECT_EQ(Content(i), entries[i - 1].second);
  ExpectPackMatchesTable();
}

// --- Held off while other work runs --------------------------------------------------------

TEST_F(EditTest, EveryEditingCommandWaitsForOtherWork) {
  TextEditorWindow* editor = OpenInEditor(INI);
  ASSERT_TRUE(editor);
  const zrk::Bytes file = zrk::test::ReadFile(PackPath());
  const QString path = MakeFile("new.txt", "x");
  for (Busy busy : {Busy::Loading, Busy::Searching, Busy::Unpacking, Busy::Exporting}) {
    h.prompts.messages.clear();
    h.prompts.asked.clear();
    h.state.busy = busy;
    SelectMainRow(XML);
    h.controls().editAction->trigger();
    editor->saveAction()->trigger();
    h.prompts.QueueOpenFile(path);
    h.controls().replaceAction->trigger();
    h.controls().addFileAction->trigger();
    h.controls().addNewFileAction->trigger();
    h.prompts.openAnswers.clear();
    EXPECT_TRUE(h.prompts.asked.empty());
    ASSERT_EQ(h.prompts.messages.size(), 5u);
    for (const auto& m : h.prompts.messages) EXPECT_EQ(m.text, BusyText(busy));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("..\\cfg\\a.INI"));
  }
  h.state.busy = Busy::Idle;
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), file);
}

}  // namespace
}  // namespace zrkview::test

// Export of selected entries and unpack all, from the window: the prompts, the closing
// messages, the progress bar, cancel, and the commands held off while a run goes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <atomic>

#include "app/BusyGuard.h"
#include "app/Texts.h"
#include "browse/EntryListModel.h"
#include "core/names/Gbk.h"
#include "export/ExportFeature.h"
#include "export/ExportReport.h"
#include "support/HostileNames.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

namespace fs = std::filesystem;
using zrk::test::ToBytes;

const QString PLACE = EXPORT_PLACE_TEXT;

class ExportTest : public ::testing::Test {
 protected:
  // A pack of `entries` in the game folder; the export folder is h.dir()/out unless
  // `exportDir` is false, when set-up asks for one and gets no answer.
  void Open(const std::vector<std::pair<std::string, zrk::Bytes>>& entries, bool exportDir = true) {
    gameDir = h.dir() / "game";
    fs::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", entries);
    std::string config = "[目录]\r\n安装目录=" + gameDir.string() + "\r\n";
    if (exportDir) config += "保存目录=" + Out().string() + "\r\n";
    h.WriteConfig(config);
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
    h.prompts.asked.clear();
    h.prompts.unanswered.clear();
  }
  void OpenSample() {
    Open({
        {"..\\data\\ui\\icon.png", ToBytes("icon")},
        {"..\\data\\a.txt", ToBytes("data a")},
        {"..\\other\\a.txt", ToBytes("other a")},
        {"readme.txt", ToBytes("readme")},
        {"..\\..\\evil.txt", ToBytes("evil")},
    });
  }

  // The export folder: h.dir()/out unless a test chose another before opening.
  fs::path Out() const { return out.empty() ? h.dir() / "out" : out; }
  ExportFeature& exporter() { return *h.window().feature<ExportFeature>(); }
  std::string Read(const fs::path& p) { return zrk::test::ToText(zrk::test::ReadFile(p)); }

  void SelectRows(QTableView* list, std::initializer_list<int> rows) {
    list->selectionModel()->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Triggers a command and waits until its run has ended.
  void RunAndWait(const std::function<void()>& start) {
    QSignalSpy finished(&exporter(), &ExportFeature::RunFinished);
    start();
    if (exporter().Running()) {
      ASSERT_TRUE(finished.wait(30000));
    }
  }
  // Every regular file below the output folder, relative, with its content.
  std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> files;
    if (!fs::exists(Out())) return files;
    for (const auto& e : fs::recursive_directory_iterator(Out()))
      if (e.is_regular_file()) files[fs::relative(e.path(), Out()).string()] = Read(e.path());
    return files;
  }
  void ExpectPackUnchanged() {
    zrk::test::ExpectTableMatchesFile(h.state.entries(), gameDir / "Data.zrk");
  }

  ViewerHarness h;
  fs::path gameDir;
  fs::path out;
};

// --- Export of selected entries ----------------------------------------------------------

TEST_F(ExportTest, FlatExportWritesFileNamesAloneAndReportsWhatWasNotWritten) {
  OpenSample();
  SelectRows(h.controls().mainList, {0, 1, 2, 3, 4});
  RunAndWait([&] { h.controls().exportAction->trigger(); });

  // The later of two entries with one file name wins; a name without a backslash is kept
  // whole; the traversal name is written nowhere.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{
                        {"icon.png", "icon"}, {"a.txt", "other a"}, {"readme.txt", "readme"}}));
  EXPECT_FALSE(fs::exists(h.dir() / "evil.txt"));

  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].caption, EXPORTED_CAPTION);
  const QString text = h.prompts.messages[0].text;
  const QString exported = QStringLiteral(
      "..\\data\\ui\\icon.png\r\n..\\data\\a.txt\r\n..\\other\\a.txt\r\nreadme.txt\r\n");
  EXPECT_TRUE(
      text.startsWith(exported + PLACE + "\r\n\r\n以下 1 个文件没有导出：\r\n..\\..\\evil.txt："))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(
      "以下 1 个文件已导出，但请注意：\r\n..\\data\\a.txt：与后面的 ..\\other\\a.txt "
      "是同一个文件，被它覆盖")))
      << text.toStdString();
  ExpectPackUnchanged();
}

TEST_F(ExportTest, TreeExportFromTheResultListIgnoresTheMainListAndRepeatsTheSame) {
  OpenSample();
  SelectRows(h.controls().mainList, {1, 3});
  h.window().resultModel()->Append({3, 1});
  h.controls().resultList->show();
  SelectRows(h.controls().resultList, {0, 1});

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    h.prompts.messages.clear();
    RunAndWait([&] { h.controls().exportTreeAction->trigger(); });
    EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"other/a.txt", "other a"},
                                                          {"data/ui/icon.png", "icon"}}));
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    // Rows in row order: the result list's, which lists entry 3 first.
    EXPECT_EQ(h.prompts.messages[0].text,
              QStringLiteral("..\\other\\a.txt\r\n..\\data\\ui\\icon.png\r\n") + PLACE);
    EXPECT_EQ(h.prompts.messages[0].caption, EXPORTED_CAPTION);
  }
  EXPECT_EQ(h.state.busy, Busy::Idle);
  ExpectPackUnchanged();
}

TEST_F(ExportTest, NothingSelectedShowsThePlaceAlone) {
  OpenSample();
  h.controls().exportAction->trigger();
  EXPECT_FALSE(exporter().Running());
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, PLACE);
  EXPECT_EQ(h.prompts.messages[0].caption, EXPORTED_CAPTION);
  EXPECT_TRUE(Tree().empty());
}

TEST_F(ExportTest, WithoutAnExportFolderTheCommandsAskForOne) {
  Open({{"..\\a.txt", ToBytes("a")}}, /*exportDir=*/false);
  ASSERT_TRUE(h.state.exportDir.isEmpty());

  // Cancelled: nothing is written, and no closing message.
  SelectRows(h.controls().mainList, {0});
  h.controls().exportAction->trigger();
  h.controls().unpackAllButton->click();
  EXPECT_FALSE(exporter().Running());
  ASSERT_EQ(h.prompts.unanswered.size(), 2u);
  for (const auto& q : h.prompts.unanswered) EXPECT_EQ(q.title, PROMPT_EXPORT_DIR);
  EXPECT_TRUE(h.prompts.messages.empty());

  // Answered: the folder is used and kept in the settings.
  h.prompts.QueueFolder(QString::fromStdString(Out().string()));
  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"a.txt", "a"}}));
  EXPECT_EQ(h.ReadConfig(SECTION_DIRS, KEY_EXPORT_DIR), QString::fromStdString(Out().string()));
}

// --- Hostile names and failing disks ------------------------------------------------------

// Which names the engine refuses is its own tests' business; a few of them show that each
// command lists every entry it did not write with the phrase for why, a refused name as one
// that cannot be written, and writes nothing outside the folder.
TEST_F(ExportTest, HostileNamesWriteNothingOutsideTheFolderAndAreEachReported) {
  const auto hostile = zrk::test::HostileSample();
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  for (const auto& e : hostile) entries.push_back({e.name, ToBytes(e.content)});
  // Nested, so that a file one or two levels up would be seen.
  out = h.dir() / "o1" / "o2";
  Open(entries);
  const int rows = int(hostile.size());
  struct Run {
    const char* what;
    std::function<void()> start;
    bool flat;
  };
  const Run runs[] = {
      {"flat", [&] { h.controls().exportAction->trigger(); }, true},
      {"tree", [&] { h.controls().exportTreeAction->trigger(); }, false},
      {"unpack all", [&] { h.controls().unpackAllButton->click(); }, false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove_all(h.dir() / "o1");
    h.prompts.messages.clear();
    h.controls().mainList->selectAll();
    ASSERT_EQ(h.controls().mainList->selectionModel()->selectedRows().size(), rows);
    RunAndWait(run.start);

    std::map<std::string, std::string> expected;
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    const QString text = h.prompts.messages[0].text;
    for (const auto& e : hostile) {
      const char* at = run.flat ? e.flat : e.tree;
      if (at && *at) {
        expected[at] = e.content;
        continue;
      }
      // The name, the phrase for the kind of failure, then the detail in parentheses.
      const QString name = QString::fromStdString(zrk::GbkToUtf8(e.name)) + QStringLiteral("：");
      const QString said =
          at ? QStringLiteral("（cannot write") : QStringLiteral("这个文件名不能写入（refused: ");
      const QRegularExpression line(QRegularExpression::escape(name) +
                                    QStringLiteral("[^（\r\n]*") +
                                    QRegularExpression::escape(said));
      EXPECT_TRUE(line.match(text).hasMatch()) << (name + said).toStdString() << "\n"
                                               << text.toStdString();
    }
    EXPECT_EQ(Tree(), expected);
    for (const auto& e : fs::recursive_directory_iterator(h.dir()))
      if (e.is_regular_file() && e.path().string().rfind(gameDir.string() + "/", 0) != 0 &&
          e.path().filename() != "Config.ini" && e.path().filename() != "note") {
        EXPECT_EQ(e.path().string().rfind(Out().string() + "/", 0), 0u) << e.path();
      }
  }
  ExpectPackUnchanged();
}

TEST_F(ExportTest, AFullDiskLeavesWholeFilesOnlyAndSaysWhy) {
  zrk::test::SmallDisk disk(256);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  // Random bytes do not compress: 400 KiB cannot fit on a 256 KiB disk.
  std::string noise(400 * 1024, '\0');
  uint32_t x = 3;
  for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
  out = disk / "out";
  Open({{"..\\a.txt", ToBytes("a")}, {"..\\big\\noise.bin", ToBytes(noise)}});
  const zrk::Bytes pack = zrk::test::ReadFile(gameDir / "Data.zrk");

  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "unpack all" : "export");
    fs::remove_all(Out());
    h.prompts.messages.clear();
    SelectRows(h.controls().mainList, {0, 1});
    RunAndWait([&] {
      if (all)
        h.controls().unpackAllButton->click();
      else
        h.controls().exportTreeAction->trigger();
    });
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    const QString text = h.prompts.messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("..\\big\\noise.bin：磁盘空间不足（cannot write")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No space left"))) << text.toStdString();
    // Whole files only: a.txt may have met the disk while the big file filled it.
    const auto tree = Tree();
    EXPECT_FALSE(tree.count("big/noise.bin"));
    for (const auto& [name, content] : tree) EXPECT_EQ(name + content, "a.txta");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(Out()))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    EXPECT_LE(left.size(), 1u) << "no temporary file is left";
    EXPECT_EQ(h.state.busy, Busy::Idle);
  }
  EXPECT_EQ(zrk::test::ReadFile(gameDir / "Data.zrk"), pack);
  ExpectPackUnchanged();
}

// A link that someone placed below the export folder never carries a file outside it: the
// entry is listed as not written, with the reason, by export and unpack-all alike.
TEST_F(ExportTest, ALinkBelowTheExportFolderIsReportedAndNeverFollowed) {
  Open({{"..\\data\\a.txt", ToBytes("a")}, {"..\\b.txt", ToBytes("b")}});
  const fs::path outside = h.dir() / "outside";
  fs::create_directories(outside);
  zrk::test::WriteFile(outside / "victim.txt", "keep");
  fs::create_directories(Out());
  fs::create_symlink(outside, Out() / "data");
  fs::create_symlink(outside / "victim.txt", Out() / "b.txt");

  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  QString text = h.prompts.messages[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("其中 2 个文件没有解压：")));
  for (const char* link : {"data", "b.txt"})
    EXPECT_TRUE(text.contains(QStringLiteral("a symbolic link is in the way: ") +
                              QString::fromStdString((Out() / link).string())))
        << text.toStdString();

  h.prompts.messages.clear();
  SelectRows(h.controls().mainList, {1});
  RunAndWait([&] { h.controls().exportAction->trigger(); });
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  text = h.prompts.messages[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("以下 1 个文件没有导出：\r\n..\\b.txt：")) &&
              text.contains(QStringLiteral("a symbolic link is in the way: ") +
                            QString::fromStdString((Out() / "b.txt").string())))
      << text.toStdString();

  EXPECT_EQ(Read(outside / "victim.txt"), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  ExpectPackUnchanged();
}

TEST_F(ExportTest, AReadOnlyExportFolderIsAnError) {
  zrk::test::SmallDisk disk(64);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  ASSERT_TRUE(disk.MakeReadOnly());
  out = disk / "out";
  Open({{"..\\a.txt", ToBytes("a")}});
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "unpack all" : "export");
    h.prompts.messages.clear();
    SelectRows(h.controls().mainList, {0});
    RunAndWait([&] {
      if (all)
        h.controls().unpackAllButton->click();
      else
        h.controls().exportAction->trigger();
    });
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("Read-only file system")))
        << h.prompts.messages[0].text.toStdString();
    EXPECT_TRUE(
        h.prompts.messages[0].text.contains(QStringLiteral("文件或磁盘只能读取，不能写入（")))
        << h.prompts.messages[0].text.toStdString();
    EXPECT_FALSE(fs::exists(Out()));
    EXPECT_EQ(h.state.busy, Busy::Idle);
  }
  ExpectPackUnchanged();
}

// --- Unpack all ----------------------------------------------------------------------------

TEST_F(ExportTest, UnpackAllWritesTheTreeWithProgressAndTheSameTreeTwice) {
  Open({{"..\\a.txt", ToBytes("a")},
        {"..\\data\\b.ini", ToBytes("b")},
        {"..\\data\\c.xml", ToBytes("c")}});
  QSignalSpy progress(h.controls().progress, &QProgressBar::valueChanged);
  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  QList<int> steps;
  for (const auto& args : progress) steps << args.at(0).toInt();
  // Two workers may settle two entries before the bar hears of either, so a step can be
  // skipped; the bar never goes back and ends full.
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.back(), 100);
  for (qsizetype i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(steps[i] == 33 || steps[i] == 66 || steps[i] == 100) << steps[i];
    if (i > 0) {
      EXPECT_GT(steps[i], steps[i - 1]);
    }
  }
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, UNPACK_DONE_TEXT);
  EXPECT_EQ(h.prompts.messages[0].caption, DEFAULT_MESSAGE_CAPTION);

  const auto first = Tree();
  EXPECT_EQ(first, (std::map<std::string, std::string>{
                       {"a.txt", "a"}, {"data/b.ini", "b"}, {"data/c.xml", "c"}}));
  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  EXPECT_EQ(Tree(), first);
  EXPECT_EQ(h.controls().unpackAllButton->text(), QStringLiteral("全部解压"));
  ExpectPackUnchanged();
}

TEST_F(ExportTest, UnpackAllOfAnEmptyTableDoesNothing) {
  Open({});
  QSignalSpy progress(h.controls().progress, &QProgressBar::valueChanged);
  h.controls().unpackAllButton->click();
  EXPECT_FALSE(exporter().Running());
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_TRUE(h.prompts.asked.empty());
  EXPECT_EQ(progress.count(), 0);
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(ExportTest, UnpackAllCountsEntriesItCouldNotWrite) {
  // Entry 2's stored bytes are spoilt so that they do not unpack; entry 3 would leave the
  // output folder.
  const fs::path packPath = h.dir() / "game" / "Data.zrk";
  fs::create_directories(packPath.parent_path());
  zrk::test::WritePackFile(packPath, {{"..\\ok.txt", ToBytes("ok")},
                                      {"..\\bad.txt", ToBytes("bad")},
                                      {"..\\..\\up.txt", ToBytes("up")}});
  {
    auto pack = zrk::Pack::Open(packPath.string(), zrk::OpenMode::ReadOnly);
    ASSERT_TRUE(pack.ok());
    zrk::Bytes bytes = zrk::test::ReadFile(packPath);
    const zrk::PackEntry& bad = (*pack)->Entries().At(2);
    for (int i = 0; i < bad.storedSize; ++i) bytes[size_t(bad.bodyOffset + i)] = 0xFF;
    zrk::test::WriteFile(packPath, bytes);
  }
  gameDir = packPath.parent_path();
  h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + Out().string() +
                "\r\n");
  h.Start();
  h.ClickLoadAndWait();
  h.prompts.messages.clear();

  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"ok.txt", "ok"}, {"bad.txt", ""}}));
  EXPECT_FALSE(fs::exists(h.dir() / "up.txt"));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  const QString text = h.prompts.messages[0].text;
  EXPECT_TRUE(
      text.startsWith(UNPACK_DONE_TEXT + "\r\n\r\n其中 1 个文件没有解压：\r\n..\\..\\up.txt："))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("其中 1 个文件已写出，但请注意：\r\n..\\bad.txt：")))
      << text.toStdString();
}

TEST_F(ExportTest, CancelStopsTheRunAndSaysSo) {
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  for (int i = 0; i < 200; ++i)
    entries.emplace_back("..\\d\\" + std::to_string(i) + ".txt", ToBytes(std::to_string(i)));
  Open(entries);
  // Stop as soon as the first entry is settled, with the stop button.
  std::atomic<bool> stopped{false};
  exporter().SetProgressHook([&](size_t done, size_t) {
    if (done >= 1 && !stopped.exchange(true))
      QMetaObject::invokeMethod(h.controls().unpackAllButton, &QPushButton::click,
                                Qt::BlockingQueuedConnection);
  });
  RunAndWait([&] { h.controls().unpackAllButton->click(); });
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  const QString text = h.prompts.messages[0].text;
  EXPECT_TRUE(text.startsWith(UNPACK_CANCELLED_TEXT)) << text.toStdString();
  EXPECT_LT(Tree().size(), entries.size());
  EXPECT_EQ(h.state.busy, Busy::Idle);
  EXPECT_EQ(h.controls().unpackAllButton->text(), QStringLiteral("全部解压"));
}

TEST_F(ExportTest, CommandsThatChangeTheTableWaitForTheRun) {
  Open({{"..\\a.txt", ToBytes("a")}, {"..\\b.txt", ToBytes("b")}});
  // Hold the run at its first report until the other commands have been tried.
  std::atomic<bool> release{false};
  // Released on every way out, so that a failed check does not leave the run hanging.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } releaseOnExit{release};
  exporter().SetProgressHook([&](size_t, size_t) {
    while (!release.load()) QThread::msleep(1);
  });
  QSignalSpy finished(&exporter(), &ExportFeature::RunFinished);
  h.controls().unpackAllButton->click();
  ASSERT_TRUE(exporter().Running());
  EXPECT_EQ(h.state.busy, Busy::Unpacking);
  EXPECT_EQ(h.controls().unpackAllButton->text(), STOP_RUN_TEXT);

  h.prompts.QueueOpenFile(h.Path("x"));
  h.controls().addFileAction->trigger();
  SelectRows(h.controls().mainList, {0});
  h.controls().exportAction->trigger();
  h.controls().loadButton->click();
  EXPECT_EQ(h.prompts.MessageTexts(),
            (QStringList{BusyText(Busy::Unpacking), BusyText(Busy::Unpacking)}));
  EXPECT_EQ(h.prompts.asked.size(), 0u);

  release = true;
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(h.prompts.messages.back().text, UNPACK_DONE_TEXT);
  EXPECT_EQ(h.state.entries().Size(), 2u);
  ExpectPackUnchanged();
}

}  // namespace
}  // namespace zrkview::test

// Loading a pack: the three triggers, captions, failures, progress, status line and remarks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"
#include "core/pack/Pack.h"
#include "core/remarks/RemarksStore.h"
#include "support/Needs.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    WriteTextPack(gameDir / "Data.zrk", {"..\\data\\a.txt", "..\\data\\图.png", "..\\data\\c.ini"});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
  }
  ViewerHarness h;
  std::filesystem::path gameDir;
};

TEST_F(LoadTest, LoadsTheInstallDirectorysPackAndReportsIt) {
  h.Start();
  QSignalSpy progress(h.controls().progress, &QProgressBar::valueChanged);
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames(),
            (QStringList{"..\\data\\a.txt", "..\\data\\图.png", "..\\data\\c.ini"}));
  QList<int> steps;
  for (const auto& args : progress) steps << args.at(0).toInt();
  EXPECT_EQ(steps, (QList<int>{33, 66, 100}));
  const QRegularExpression line(
      QStringLiteral("^用时 \\d+ 毫秒  共载入 3 个文件 累死鸟 \\(～﹃～\\)~zZ $"));
  EXPECT_TRUE(line.match(h.window().Status()).hasMatch()) << h.window().Status().toStdString();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, QStringLiteral("载入完成"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("信息："));
  EXPECT_TRUE(h.controls().loadButton->isEnabled());
  EXPECT_TRUE(h.controls().mainList->isEnabled());
  EXPECT_EQ(h.window().windowTitle(), WINDOW_CAPTION);
}

TEST_F(LoadTest, AFailedOpenKeepsTheOldListButClosesThePack) {
  h.Start();
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  h.state.installDir = h.Path("nowhere");
  h.ClickLoadAndWait();
  ASSERT_EQ(h.prompts.messages.size(), 2u);
  // The prescribed line, then the file that failed and why, in words for its kind.
  const QStringList lines = h.prompts.messages[0].text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << h.prompts.messages[0].text.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("未能打开Data.zrk，请查看安装目录是否正确"));
  EXPECT_EQ(lines[1], h.Path("nowhere/Data.zrk") + QStringLiteral("：找不到文件（") +
                          QString::fromUtf8(std::strerror(ENOENT)) + QStringLiteral("）"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("c错误"));
  EXPECT_EQ(h.prompts.messages[1].text, QStringLiteral("载入完成"));
  EXPECT_EQ(h.MainListNames().size(), 3);
  EXPECT_EQ(h.state.pack(), nullptr);
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("共载入 3 个文件")));
  EXPECT_TRUE(h.controls().loadButton->isEnabled());
}

TEST_F(LoadTest, NoInstallDirectoryFailsToOpen) {
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  h.ClickLoadAndWait();
  EXPECT_EQ(
      h.prompts.MessageTexts(),
      (QStringList{"未能打开Data.zrk，请查看安装目录是否正确\n没有设置安装目录", "载入完成"}));
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("共载入 0 个文件")));
}

TEST_F(LoadTest, AMalformedPackIsRefusedAndReplacesNothing) {
  struct Case {
    const char* name;
    zrk::Bytes bytes;
    uintmax_t sparseSize = 0;  // when set, the file is stretched to this size without data
  } cases[] = {
      {"negative count", zrk::test::LayOutPack(-1, {})},
      {"directory past the end", zrk::test::LayOutPack(1000, {{"..\\a", 0, 0, 0, {}, ""}})},
      {"too short for a count", zrk::test::ToBytes("short")},
      {"huge count in a sparse file", zrk::test::LayOutPack(0x7FFFFFFF, {}),
       uintmax_t(54) + uintmax_t(0x7FFFFFFF) * 304},
  };
  h.Start();
  h.ClickLoadAndWait();
  const zrk::Pack* loaded = h.state.pack();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.prompts.messages.clear();
    zrk::test::WriteFile(h.dir() / "bad.zrk", c.bytes);
    if (c.sparseSize) std::filesystem::resize_file(h.dir() / "bad.zrk", c.sparseSize);
    h.prompts.QueueOpenFile(h.Path("bad.zrk"));
    h.controls().manageButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.startsWith(QStringLiteral("无法载入这个数据包")));
    EXPECT_TRUE(h.prompts.messages[0].text.contains(h.Path("bad.zrk") +
                                                    QStringLiteral("：文件格式不正确或已损坏（")))
        << h.prompts.messages[0].text.toStdString();
    EXPECT_EQ(h.state.pack(), loaded);
    EXPECT_EQ(h.MainListNames().size(), 3);
    EXPECT_EQ(h.window().windowTitle(), WINDOW_CAPTION);
    EXPECT_EQ(h.state.busy, Busy::Idle);
    EXPECT_TRUE(h.state.chosenPackPath.isEmpty());
    EXPECT_TRUE(h.controls().loadButton->isEnabled());
    EXPECT_TRUE(h.controls().manageButton->isEnabled());
    EXPECT_TRUE(h.controls().mainList->isEnabled());
  }
}

// Bytes this process has read from files so far; nothing when the kernel does not count them.
std::optional<uint64_t> BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

// A directory of millions of records takes seconds to read: the window answers meanwhile with
// the old pack whole, and quitting stops the read where it is instead of waiting for its end.
TEST_F(LoadTest, TheWindowAnswersWhileADirectoryIsReadAndQuittingStopsTheRead) {
  if (!BytesRead())
    ZRK_SKIP_WITHOUT("proc-io", "/proc/self/io does not count the bytes this process reads");
  // Empty records in a sparse file: made at once, yet a long read. A machine that reads them
  // all before the window can close gets more of them, so that the close always comes when
  // much of the read is still to go.
  for (int64_t count = 7'000'000;; count *= 2) {
    SCOPED_TRACE(count);
    const int64_t directoryBytes = count * zrk::PACK_RECORD_SIZE;
    zrk::test::WriteFile(h.dir() / "big.zrk", zrk::test::LayOutPack(int32_t(count), {}));
    std::filesystem::resize_file(h.dir() / "big.zrk",
                                 uintmax_t(zrk::PACK_DIRECTORY_OFFSET + directoryBytes));
    h.Restart();
    h.ClickLoadAndWait();
    const zrk::Pack* loaded = h.state.pack();
    h.prompts.messages.clear();
    PackLoader* loader = h.window().feature<BrowseFeature>()->loader();
    const uint64_t before = *BytesRead();

    loader->LoadChosen(h.Path("big.zrk"));
    // The read's progress reaches the window while the read goes on.
    QProgressBar* bar = h.controls().progress;
    const auto midway = [&] { return bar->value() > 0 && bar->value() < 100; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return midway() || h.state.busy != Busy::Loading; }, 60000));
    const uint64_t atClose = *BytesRead() - before;
    const bool muchToGo = midway() && atClose < uint64_t(directoryBytes) / 2;
    if (muchToGo) {
      EXPECT_EQ(h.state.busy, Busy::Loading);
      EXPECT_EQ(h.state.pack(), loaded);
      EXPECT_EQ(h.MainListNames().size(), 3);
      EXPECT_FALSE(h.controls().mainList->isEnabled());
      EXPECT_FALSE(h.controls().loadButton->isEnabled());
    }

    const bool stillLoading = h.state.busy == Busy::Loading;
    h.window().close();  // what 文件 › 退出 does
    const uint64_t afterClose = *BytesRead() - before;
    EXPECT_FALSE(loader->Running());
    // Nothing the stopped load may still have queued for the window shows.
    ASSERT_TRUE(RunQueuedWork());
    if (stillLoading) {
      EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
    }
    if (!muchToGo) {
      // Too fast for this size to tell where the read stopped: twice the records.
      ASSERT_LT(count, int64_t(1) << 26) << "the read always ended before the window closed";
      continue;
    }
    // Stopped within a block or so of where it was: had the close waited for the read's end,
    // it would have read at least the half of the directory still to go.
    EXPECT_LT(afterClose - atClose, uint64_t(directoryBytes) / 4)
        << "the read went on after the window closed";
    break;
  }
}

TEST_F(LoadTest, QuittingWhileAnotherProgramHoldsThePacksLockEndsTheWaitAtOnce) {
  h.Start();
  // Another program is writing the pack: it holds the write lock until it is done.
  auto other = zrk::Pack::Open((gameDir / "Data.zrk").string(), zrk::OpenMode::Exclusive);
  ASSERT_TRUE(other.ok()) << other.error();
  const auto savedWait = zrk::PackLockWait();
  zrk::SetPackLockWait(std::chrono::minutes(1));
  PackLoader* loader = h.window().feature<BrowseFeature>()->loader();
  h.controls().loadButton->click();
  ASSERT_TRUE(loader->Running());

  QElapsedTimer clock;
  clock.start();
  h.window().close();  // what 文件 › 退出 does
  // Well within the minute the load would otherwise have waited.
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_FALSE(loader->Running());
  EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
  // The other program finishes; the window left nothing locked behind it.
  other->reset();
  zrk::SetPackLockWait(std::chrono::milliseconds(0));
  EXPECT_TRUE(zrk::Pack::Open((gameDir / "Data.zrk").string(), zrk::OpenMode::Exclusive).ok());
  zrk::SetPackLockWait(savedWait);
}

TEST_F(LoadTest, APackOfMillionsIsListedInSlicesThatLetTheWindowAnswerInBetween) {
  // More records than one slice of the listing (about a million rows).
  const int64_t count = 1'100'000;
  zrk::test::WriteFile(h.dir() / "big.zrk", zrk::test::LayOutPack(int32_t(count), {}));
  std::filesystem::resize_file(
      h.dir() / "big.zrk", uintmax_t(zrk::PACK_DIRECTORY_OFFSET + count * zrk::PACK_RECORD_SIZE));
  h.Start();
  for (const bool closeMidway : {false, true}) {
    QAbstractItemModel* model = h.controls().mainList->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // Queued calls made as rows come: one runs before the next slice only if the window gets
    // back to its event loop in between. Counted where no later call can outlive the count.
    auto answered = std::make_shared<int>(0);
    int answeredBeforeSecond = -1;
    const auto watch =
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &h.window(), [&, answered] {
          if (inserted.size() == 2) answeredBeforeSecond = *answered;
          QMetaObject::invokeMethod(
              &h.window(), [answered] { ++*answered; }, Qt::QueuedConnection);
        });
    h.prompts.messages.clear();
    h.window().feature<BrowseFeature>()->loader()->LoadChosen(h.Path("big.zrk"));
    if (closeMidway) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.size() >= 1; }, 60000));
      h.window().close();            // what 文件 › 退出 does
      ASSERT_TRUE(RunQueuedWork());  // a next slice already queued would be listed by now
      QObject::disconnect(watch);
      EXPECT_LT(model->rowCount(), count) << "the listing went on after the window closed";
      EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
      break;
    }
    ASSERT_TRUE(h.WaitForListing(60000));
    QObject::disconnect(watch);
    EXPECT_EQ(model->rowCount(), count);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_GE(answeredBeforeSecond, 1) << "the window did not answer between the slices";
    EXPECT_EQ(h.state.busy, Busy::Idle);
    EXPECT_TRUE(h.controls().mainList->isEnabled());
    EXPECT_TRUE(h.window().Status().contains(QStringLiteral("共载入 1100000 个文件")))
        << h.window().Status().toStdString();
  }
}

TEST_F(LoadTest, ChosenPackSetsItsCaptionAndTheNextLoadReturnsToTheGame) {
  WriteTextPack(h.dir() / "other.zrk", {"..\\other.txt"});
  h.Start();
  h.prompts.QueueOpenFile(h.Path("other.zrk"));
  h.controls().manageButton->click();
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_EQ(h.prompts.asked[0].detail, QStringLiteral("Vellmar数据包（*.zrk）|*.zrk"));
  EXPECT_EQ(h.window().windowTitle(),
            QStringLiteral("《Vellmar》资源查看器 V1.15.2   ") + h.Path("other.zrk"));
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), QStringList{"..\\other.txt"});
  EXPECT_TRUE(h.state.chosenPackPath.isEmpty());

  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames().size(), 3);
  EXPECT_EQ(h.window().windowTitle(), QStringLiteral("《Vellmar》资源查看器 V" ZRK_VERSION));
}

TEST_F(LoadTest, TheMenuItemChoosesLikeTheButtonAndCancelChangesNothing) {
  WriteTextPack(h.dir() / "other.zrk", {"..\\x", "..\\y"});
  h.Start();
  h.prompts.QueueOpenFile(QString());
  h.controls().openZrkAction->trigger();
  EXPECT_EQ(h.window().windowTitle(), WINDOW_CAPTION);
  EXPECT_EQ(h.state.busy, Busy::Idle);
  EXPECT_TRUE(h.prompts.messages.empty());
  h.prompts.QueueOpenFile(h.Path("other.zrk"));
  h.controls().openZrkAction->trigger();
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), (QStringList{"..\\x", "..\\y"}));
}

TEST_F(LoadTest, AllThreeTriggersAreHeldOffWhileTheLoaderRuns) {
  h.Start();
  QTest::mouseClick(h.controls().loadButton, Qt::LeftButton);
  // The worker reports through queued calls, so nothing of it has arrived yet.
  EXPECT_EQ(h.state.busy, Busy::Loading);
  EXPECT_FALSE(h.controls().loadButton->isEnabled());
  EXPECT_FALSE(h.controls().manageButton->isEnabled());
  EXPECT_FALSE(h.controls().openZrkAction->isEnabled());
  EXPECT_FALSE(h.controls().mainList->isEnabled());
  h.controls().openZrkAction->trigger();  // a disabled action does nothing
  EXPECT_TRUE(h.prompts.asked.empty());
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_TRUE(h.controls().manageButton->isEnabled());
  EXPECT_TRUE(h.controls().openZrkAction->isEnabled());
}

TEST_F(LoadTest, AnEmptyPackListsNothingAndLeavesTheProgressBar) {
  zrk::test::WriteFile(gameDir / "Data.zrk", zrk::test::LayOutPack(0, {}));
  h.Start();
  h.controls().progress->setValue(42);
  h.ClickLoadAndWait();
  EXPECT_TRUE(h.MainListNames().isEmpty());
  EXPECT_EQ(h.controls().progress->value(), 42);
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("共载入 0 个文件")));
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{"载入完成"});
}

TEST_F(LoadTest, RemarksAreAttachedAfterTheLoad) {
  WriteTextPack(gameDir / "Data.zrk",
                {"..\\data\\a.txt", "..\\it's.txt", "..\\图标.png", "..\\none", "..\\A.TXT"});
  {
    auto store = zrk::RemarksStore::Open(h.dir() / "note");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->SaveRemark(Gbk("..\\it's.txt"), "apostrophe").ok());
    ASSERT_TRUE((*store)->SaveRemark(Gbk("..\\图标.png"), Gbk("主菜单")).ok());
  }
  // Two rows of one name: the earlier one wins. A name of other case does not match.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((h.dir() / "note").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO main VALUES ('..\\data\\a.txt', '第一');"
                         "INSERT INTO main VALUES ('..\\data\\a.txt', '第二');"
                         "INSERT INTO main VALUES ('..\\data\\A.txt', 'case');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  h.Start();
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListText(0, 1), QStringLiteral("第一"));
  EXPECT_EQ(h.MainListText(1, 1), QStringLiteral("apostrophe"));
  EXPECT_EQ(h.MainListText(2, 1), QStringLiteral("主菜单"));
  EXPECT_EQ(h.MainListText(3, 1), QString());
  EXPECT_EQ(h.MainListText(4, 1), QString());
  EXPECT_EQ(h.state.entries().Remark(3), Gbk("主菜单"));
}

TEST_F(LoadTest, AReadOnlyPackIsListedAndWritesAreRefusedWithAReason) {
  zrk::test::UnwritableFile lock(gameDir / "Data.zrk");
  if (!lock.ok()) ZRK_SKIP_WITHOUT("unwritable", "cannot make a file read-only here");
  h.Start();
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames().size(), 3);
  ASSERT_NE(h.state.pack(), nullptr);
  EXPECT_TRUE(h.state.PackIsReadOnly());
  h.prompts.messages.clear();
  EXPECT_FALSE(h.window().RequireWritablePack());
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("只读")));
}

TEST_F(LoadTest, ACommandLinePackLoadsAsIfChosen) {
  WriteTextPack(h.dir() / "arg.zrk", {"..\\from\\argument"});
  h.Start();
  h.window().feature<BrowseFeature>()->loader()->LoadChosen(h.Path("arg.zrk"));
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), QStringList{"..\\from\\argument"});
  EXPECT_TRUE(h.window().windowTitle().endsWith(h.Path("arg.zrk")));
}

// A pack named by its path is not the installation folder's: the message names that file and
// why, and does not send the user to check the installation folder.
TEST_F(LoadTest, ACommandLinePackThatCannotBeOpenedIsNamedWithTheReason) {
  h.Start();
  const QString missing = h.Path("nowhere/Other.zrk");
  h.window().feature<BrowseFeature>()->loader()->LoadChosen(missing);
  ASSERT_TRUE(h.WaitForListing());
  ASSERT_FALSE(h.prompts.messages.empty());
  const QStringList lines = h.prompts.messages[0].text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << h.prompts.messages[0].text.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("无法打开这个数据包"));
  EXPECT_EQ(lines[1], missing + QStringLiteral("：找不到文件（") +
                          QString::fromUtf8(std::strerror(ENOENT)) + QStringLiteral("）"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("c错误"));
}

TEST(LoadStatusLine, IsExact) {
  EXPECT_EQ(PackLoader::StatusLine(125, 3),
            QStringLiteral("用时 125 毫秒  共载入 3 个文件 累死鸟 (～﹃～)~zZ "));
  EXPECT_EQ(PackLoader::StatusLine(0, 0),
            QStringLiteral("用时 0 毫秒  共载入 0 个文件 累死鸟 (～﹃～)~zZ "));
}

}  // namespace
}  // namespace zrkview::test

// 文件 › 最近打开: the recent packs, kept in Config.ini across runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/AppState.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"
#include "browse/RecentPacks.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// Lines the list must never touch: other sections, a comment, a blank line.
const std::string OTHER_LINES =
    "; 我的设置\r\n[目录]\r\n保存目录=/tmp\r\n\r\n[配置]\r\n预览图片=0\r\n试听音效=1\r\n";

class RecentPacksTest : public ::testing::Test {
 protected:
  void SetUp() override { h.WriteConfig(OTHER_LINES); }

  QString MakePack(int n) {
    const std::string name = "包" + std::to_string(n) + ".zrk";
    WriteTextPack(h.dir() / name, {"..\\data\\" + std::to_string(n) + ".txt"});
    return h.Path(name);
  }
  void Load(const QString& path) {
    h.window().feature<BrowseFeature>()->loader()->LoadChosen(path);
    ASSERT_TRUE(h.WaitForListing());
  }
  QStringList MenuTexts() {
    QStringList texts;
    for (QAction* a : h.controls().recentMenu->actions()) texts << a->text();
    return texts;
  }
  QAction* MenuAction(int i) { return h.controls().recentMenu->actions().at(i); }

  ViewerHarness h;
};

TEST_F(RecentPacksTest, KeepsTheLastEightAcrossRestartsAndLeavesOtherLinesAlone) {
  h.Start();
  EXPECT_EQ(MenuTexts(), QStringList{QStringLiteral("（无）")});
  EXPECT_FALSE(MenuAction(0)->isEnabled());

  QStringList packs;
  for (int n = 1; n <= 10; ++n) packs << MakePack(n);
  for (int n = 0; n < 9; ++n) Load(packs[n]);
  Load(packs[3]);  // opened again: moves to the top, listed once
  // A file that is not a pack opens nothing and is not listed.
  zrk::test::WriteFile(h.dir() / "broken.zrk", std::string("not a pack"));
  h.window().feature<BrowseFeature>()->loader()->LoadChosen(h.Path("broken.zrk"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));

  const QStringList expected{packs[3], packs[8], packs[7], packs[6],
                             packs[5], packs[4], packs[2], packs[1]};
  EXPECT_EQ(h.window().feature<BrowseFeature>()->recentPacks()->paths(), expected);
  QStringList labels;
  for (int i = 0; i < 8; ++i) labels << QStringLiteral("&%1 %2").arg(i + 1).arg(expected[i]);
  EXPECT_EQ(MenuTexts(), labels);

  // The list lies in its own section behind the untouched lines.
  std::string file = zrk::test::ToText(zrk::test::ReadFile(h.dir() / "Config.ini"));
  std::string recent = "[最近打开]\r\n";
  for (int i = 0; i < 8; ++i)
    recent += std::to_string(i + 1) + "=" + expected[i].toStdString() + "\r\n";
  EXPECT_EQ(file, Gbk(OTHER_LINES + recent));

  // A new run lists the same packs, and choosing one loads it.
  h.Restart();
  EXPECT_EQ(MenuTexts(), labels);
  h.prompts.messages.clear();
  MenuAction(7)->trigger();
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), QStringList{"..\\data\\2.txt"});
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{QStringLiteral("载入完成")});
  EXPECT_EQ(h.window().feature<BrowseFeature>()->recentPacks()->paths().first(), packs[1]);
}

TEST_F(RecentPacksTest, AMissingPackIsDroppedWithAMessage) {
  h.Start();
  const QString kept = MakePack(1), gone = MakePack(2);
  Load(kept);
  Load(gone);
  std::filesystem::remove(h.dir() / "包2.zrk");
  h.prompts.messages.clear();

  MenuAction(0)->trigger();
  EXPECT_EQ(h.state.busy, Busy::Idle);  // nothing was loaded
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, RECENT_MISSING_TEXT + "\n" + gone);
  EXPECT_EQ(h.MainListNames(), QStringList{"..\\data\\2.txt"});  // the open pack stays listed
  EXPECT_EQ(MenuTexts(), QStringList{"&1 " + kept});

  h.Restart();
  EXPECT_EQ(MenuTexts(), QStringList{"&1 " + kept});
  EXPECT_EQ(h.ReadConfig(SECTION_RECENT, "2"), QString());
  EXPECT_EQ(h.ReadConfig(QStringLiteral("配置"), QStringLiteral("预览图片")), "0");
}

}  // namespace
}  // namespace zrkview::test

// After the table changes under the window (a delete, a compact, a reload, another pack), the
// preview, the property panel, the status line's count and the search results show the new
// table: nothing keeps showing an entry that is gone or belongs to the pack before.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/PreviewSink.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/PackLoader.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

enum class Change { Delete, Compact, Reload, OtherPack };

TEST(StaleState, TheWindowShowsTheNewTableAfterEveryChange) {
  const struct {
    const char* name;
    Change change;
    size_t entriesAfter;       // the count the status line must show
    QStringList resultsAfter;  // the names the search results show, in order
  } table[] = {
      // The picture shown is deleted; the other hit stays a hit, at its new index.
      {"delete", Change::Delete, 2, {"..\\ui\\c.png"}},
      {"compact", Change::Compact, 3, {}},
      {"reload", Change::Reload, 3, {}},
      {"other pack", Change::OtherPack, 1, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    ViewerHarness h;
    const auto gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    const auto pack = gameDir / "Data.zrk";
    zrk::test::WritePackFile(pack, {{"..\\ui\\a.png", ToBytes("first picture")},
                                    {"..\\data\\b.txt", ToBytes("text")},
                                    {"..\\ui\\c.png", ToBytes("second picture")}});
    {
      // A body replaced once leaves bytes for the compaction to free.
      auto open = zrk::Pack::Open(pack.string());
      ASSERT_TRUE(open.ok());
      ASSERT_TRUE((*open)->RewriteEntryBody(2, ToBytes("text, longer now")).ok());
    }
    const auto other = h.dir() / "other.zrk";
    zrk::test::WritePackFile(other, {{"..\\else\\only.txt", ToBytes("x")}});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    MainWindow& w = h.Start();
    h.ClickLoadAndWait();
    MainControls& c = h.controls();

    // The hits for "png", the first of them shown in the panel and the preview.
    c.searchBox->setText(QStringLiteral("png"));
    c.findAllButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 10000));
    ASSERT_EQ(w.resultModel()->rowCount(), 2);
    c.resultList->selectionModel()->setCurrentIndex(
        w.resultModel()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_EQ(c.nameBox->text(), QStringLiteral("..\\ui\\a.png"));
    ASSERT_TRUE(w.previewSink()->ImageShown());
    h.prompts.messages.clear();

    switch (row.change) {
      case Change::Delete:
        h.prompts.QueueConfirm(true);
        c.deleteAction->trigger();
        break;
      case Change::Compact:
        h.prompts.QueueConfirm(true);
        c.compactAction->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !h.prompts.messages.empty() && h.state.busy == Busy::Idle; }, 20000));
        // One box says both that the compaction and that the load are done.
        ASSERT_EQ(h.prompts.messages.size(), 1u);
        EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("整理完成")));
        EXPECT_TRUE(h.prompts.messages[0].text.endsWith(QStringLiteral("载入完成")));
        break;
      case Change::Reload:
        c.reloadAction->trigger();
        ASSERT_TRUE(h.WaitForListing());
        break;
      case Change::OtherPack:
        w.feature<BrowseFeature>()->loader()->LoadChosen(QString::fromStdString(other.string()));
        ASSERT_TRUE(h.WaitForListing());
        break;
    }
    QCoreApplication::processEvents();

    EXPECT_FALSE(w.previewSink()->ImageShown());
    EXPECT_EQ(c.nameBox->text(), QString());
    EXPECT_EQ(c.bodyOffsetBox->text(), QString());
    EXPECT_EQ(h.state.entries().Size(), row.entriesAfter);
    EXPECT_TRUE(w.Status().contains(QStringLiteral(" %1 个文件").arg(row.entriesAfter)))
        << w.Status().toStdString();
    QStringList results;
    if (!c.resultList->isHidden())
      for (int r = 0; r < w.resultModel()->rowCount(); ++r) {
        const size_t entry = w.resultModel()->EntryOfRow(r);
        ASSERT_NE(entry, 0u) << "a result row names no entry of the table";
        results << QString::fromStdString(std::string(h.state.entries().Name(entry)));
      }
    EXPECT_EQ(results, row.resultsAfter);
  }
}

}  // namespace
}  // namespace zrkview::test

// A pack dropped on the window loads as one chosen through "管理Data".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/Texts.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// Drags `urls` over the window and drops them; true when the window took the drag.
bool DragAndDrop(MainWindow& window, const QList<QUrl>& urls) {
  // Both events carry a pointer to this object, so it has to outlive the two sends. sendEvent runs
  // the handlers before it returns, which a local satisfies.
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The flag starts cleared, so a true result needs a handler that accepted the drop itself. The
  // drop is sent even when the enter was refused, so the refused cases reach the drop handling
  // too.
  drop.setAccepted(false);
  QCoreApplication::sendEvent(&window, &drop);
  QCoreApplication::processEvents();
  return enter.isAccepted() && drop.isAccepted();
}

TEST(PackDrop, ADroppedPackLoadsAndAnythingElseIsRefused) {
  ViewerHarness h;
  // No install folder is configured, so a listing can come only from the dropped path.
  h.WriteConfig("[目录]\r\n保存目录=" + h.dir().string() + "\r\n");
  WriteTextPack(h.dir() / "其他.zrk", {"..\\data\\a.txt", "..\\data\\b.txt"});
  WriteTextPack(h.dir() / "second.zrk", {"..\\x.txt"});
  h.Start();
  const QString pack = h.Path("其他.zrk");

  struct Case {
    const char* name;
    QList<QUrl> urls;
  } refused[] = {
      {"two files", {QUrl::fromLocalFile(pack), QUrl::fromLocalFile(h.Path("second.zrk"))}},
      {"a folder", {QUrl::fromLocalFile(h.Path(""))}},
      {"a missing file", {QUrl::fromLocalFile(h.Path("gone.zrk"))}},
      {"a web address", {QUrl("https://example.org/Data.zrk")}},
  };
  // Both files of the first case exist, so their number is what refuses them, and the web address
  // ends in .zrk, so a matching name is not enough.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DragAndDrop(h.window(), c.urls));
    EXPECT_EQ(h.state.busy, Busy::Idle);
    EXPECT_TRUE(h.MainListNames().isEmpty());
  }
  EXPECT_TRUE(h.prompts.messages.empty());

  ASSERT_TRUE(DragAndDrop(h.window(), {QUrl::fromLocalFile(pack)}));
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_EQ(h.MainListNames(), (QStringList{"..\\data\\a.txt", "..\\data\\b.txt"}));
  EXPECT_EQ(h.window().windowTitle(), CHOSEN_PACK_CAPTION + pack);
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{QStringLiteral("载入完成")});

  // While a job holds the window, a drop is not taken.
  h.state.busy = Busy::Searching;
  // This pack has one entry against the two listed, so the count of 2 below shows that nothing was
  // loaded.
  EXPECT_FALSE(DragAndDrop(h.window(), {QUrl::fromLocalFile(h.Path("second.zrk"))}));
  h.state.busy = Busy::Idle;
  EXPECT_EQ(h.MainListNames().size(), 2);
}

}  // namespace
}  // namespace zrkview::test

// Without a display the window cannot open: the program says so in one line, in the terminal's
// language, and points at the command-line tool, instead of Qt's abort that suggests
// reinstalling.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

TEST(NoDisplay, SaysWhatIsMissingAndEndsWithOne) {
  ViewerHarness h;  // only for its temporary folder
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), h.Path("config"));
  const QString english = QStringLiteral(
      "zrkview: no display (DISPLAY/WAYLAND_DISPLAY not set); the command-line tool zrk works "
      "without one\n");
  const QString chinese = QStringLiteral(
      "zrkview：没有显示器（未设置 DISPLAY 或 WAYLAND_DISPLAY）；命令行工具 zrk 不需要显示器\n");
  const struct {
    const char* lang;
    QString platform;  // QT_QPA_PLATFORM; empty: unset
    QStringList args;
    QString says;
  } table[] = {
      {"C", {}, {}, english},
      {"C", {}, {h.Path("game/Data.zrk")}, english},
      {"zh_CN.UTF-8", {}, {h.Path("game/Data.zrk")}, chinese},
      // The X11 platform chosen by name needs DISPLAY all the same.
      {"C", QStringLiteral("xcb"), {}, english},
  };
  for (const auto& row : table) {
    const std::string what = std::string(row.lang) + " " + row.platform.toStdString() + " " +
                             row.args.join(' ').toStdString();
    QProcessEnvironment rowEnv = env;
    rowEnv.insert(QStringLiteral("LANG"), QString::fromLatin1(row.lang));
    if (!row.platform.isEmpty()) rowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), row.platform);
    QProcess viewer;
    viewer.setProcessEnvironment(rowEnv);
    viewer.start(QStringLiteral(ZRKVIEW_BINARY), row.args);
    ASSERT_TRUE(viewer.waitForFinished(30000)) << what;
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(viewer.exitCode(), 1) << what;
    // Its last line; Qt may warn of other things before it.
    const QString said = QString::fromUtf8(viewer.readAllStandardError());
    EXPECT_TRUE(said == row.says || said.endsWith(QLatin1Char('\n') + row.says))
        << what << ": " << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Reinstalling"))) << what;
    EXPECT_TRUE(viewer.readAllStandardOutput().isEmpty()) << what;
  }
}

}  // namespace
}  // namespace zrkview::test

// Where an installed and a portable viewer keep their settings, remarks and sound cache.
#include <gtest/gtest.h>

#include <QDir>

#include "app/Places.h"
#include "preview/PreviewFeature.h"
#include "support/Fixtures.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

TEST(Places, InstalledAndPortable) {
  zrk::test::TempDir tmp;
  // The home path is never created, only named. That lets the last check tell whether choosing
  // places made a folder there.
  const QString home = Q(tmp.path() / "home");
  const QString program = Q(tmp.path() / "bin");        // writable, and without Config.ini
  const QString portable = Q(tmp.path() / "portable");  // a Windows-style copy with its ini
  QDir().mkpath(program);
  QDir().mkpath(portable);
  // The Config.ini beside the program is what sets this folder apart from `program`. With the same
  // XDG variables as an installed case, the portable case must keep its settings here and ignore
  // /x entirely.
  zrk::test::WriteFile(tmp.path() / "portable" / "Config.ini", "[目录]\r\n");

  // A default-constructed environment is empty and does not inherit from the test process, so XDG
  // variables on the machine running the test cannot change the outcome.
  QProcessEnvironment none;
  QProcessEnvironment xdg;
  xdg.insert("XDG_CONFIG_HOME", "/x/config");
  xdg.insert("XDG_DATA_HOME", "/x/data");
  xdg.insert("XDG_CACHE_HOME", "/x/cache");
  QProcessEnvironment relative;  // relative XDG values are to be ignored
  relative.insert("XDG_CONFIG_HOME", "config");
  relative.insert("XDG_DATA_HOME", "data");
  relative.insert("XDG_CACHE_HOME", "");

  struct Case {
    const char* what;
    QString programDir;
    QProcessEnvironment env;
    Places want;
  };
  const Case cases[] = {
      {"installed, XDG unset",
       program,
       none,
       {home + "/.config/zrkview/Config.ini", home + "/.local/share/zrkview/note",
        home + "/.cache/zrkview"}},
      {"installed, XDG set",
       program,
       xdg,
       {"/x/config/zrkview/Config.ini", "/x/data/zrkview/note", "/x/cache/zrkview"}},
      {"installed, XDG relative",
       program,
       relative,
       {home + "/.config/zrkview/Config.ini", home + "/.local/share/zrkview/note",
        home + "/.cache/zrkview"}},
      {"unknown program folder",
       QString(),
       xdg,
       {"/x/config/zrkview/Config.ini", "/x/data/zrkview/note", "/x/cache/zrkview"}},
      {"portable", portable, xdg, {portable + "/Config.ini", "note", QString()}},
  };
  for (const Case& c : cases) {
    const Places got = ChoosePlaces(c.programDir, c.env, home);
    // The checks do not stop at the first mismatch, and `what` names the failing row. QString
    // treats null and empty as equal, so an empty cacheDir would also satisfy the portable row.
    EXPECT_EQ(got.configPath, c.want.configPath) << c.what;
    EXPECT_EQ(got.remarksPath, c.want.remarksPath) << c.what;
    EXPECT_EQ(got.cacheDir, c.want.cacheDir) << c.what;
  }
  // Choosing places writes nothing, least of all into the program's folder.
  EXPECT_TRUE(QDir(program).isEmpty());
  EXPECT_FALSE(QDir(home).exists());
}

TEST(Places, TheWindowMakesTheRemarksFolderWhenItStarts) {
  ViewerHarness h;
  // The path has to be in the options before Start, because the folder is expected as a result of
  // starting. It lies several levels deep and the test makes none of them.
  h.options.remarksPath = h.Path("data/zrkview/note");
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  ASSERT_NE(h.state.remarks(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "data/zrkview/note"));
}

TEST(Places, SoundsAreCachedInTheCacheFolder) {
  ViewerHarness h;
  h.options.cacheDir = h.Path("cache/zrkview");
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  auto* preview = h.window().feature<PreviewFeature>();
  ASSERT_NE(preview, nullptr);
  // Four bytes are no playable sound, but only the cache file matters here. PlayFromCache is
  // called directly, so no pack or row selection is needed.
  preview->PlayFromCache(zrk::test::ToBytes("RIFF"), QStringLiteral("Cache.wav"));
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "cache/zrkview/Cache.wav"));
}

}  // namespace
}  // namespace zrkview::test

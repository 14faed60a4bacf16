/*
 * Checks how a string value is read out of a Wine registry file and how a Windows path becomes a
 * path below a Wine prefix. RegWith wraps one value line in a small registry text, which goes
 * either straight to the parser or through a file in a temporary folder. Text that holds no usable
 * value gives std::nullopt, kept apart from the empty string of a value that is set but empty.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/text/RegistryFile.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

// In memory this has single backslashes, while the section names in the file text double them, so
// a match needs the section name unescaped first.
const char KEY[] = "Software\\Kestrix\\VellmarClient";

std::string RegWith(const std::string& valueLine,
                    const std::string& key = "Software\\\\Kestrix\\\\VellmarClient") {
  // The section before the wanted one holds the same value name with "wrong", so a reader that
  // ignores section names would return that. The #time line must be skipped on the way to the
  // value.
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
         "#arch=win32\n\n"
         "[Software\\\\Kestrix\\\\Other] 1700000000\n\"VellmarPath\"=\"wrong\"\n\n"
         "[" +
         key + "] 1700000001\n#time=1da0c8d3a1b2c3d\n" + valueLine +
         "\n\n"
         "[Software\\\\Wine] 1700000002\n\"Version\"=\"win10\"\n";
}

TEST(RegistryFile, ReadsTheGameDirectoryValue) {
  setenv("ZRK_TEST_GAMES", "D:\\Games", 1);
  // In the unterminated case the next quote stands in a later section, so a string must not run on
  // past its line.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> value;
  } cases[] = {
      {"plain string", RegWith("\"VellmarPath\"=\"C:\\\\Games\\\\Vellmar\""), "C:\\Games\\Vellmar"},
      {"value name without case", RegWith("\"vellmarpath\"=\"C:\\\\V\""), "C:\\V"},
      {"key without case",
       RegWith("\"VellmarPath\"=\"C:\\\\V\"", "software\\\\KESTRIX\\\\vellmarclient"), "C:\\V"},
      {"spaces in the directory", RegWith("\"VellmarPath\"=\"C:\\\\Program Files\\\\Vell mar\""),
       "C:\\Program Files\\Vell mar"},
      {"Chinese as \\x escapes", RegWith("\"VellmarPath\"=\"C:\\\\\\x6e38\\x620f\""), "C:\\游戏"},
      {"Chinese as UTF-8", RegWith("\"VellmarPath\"=\"C:\\\\游戏\""), "C:\\游戏"},
      {"quote inside", RegWith("\"VellmarPath\"=\"a\\\"b\""), "a\"b"},
      {"expandable", RegWith("\"VellmarPath\"=str(2):\"%ZRK_TEST_GAMES%\\\\Vellmar\""),
       "D:\\Games\\Vellmar"},
      {"expandable, unknown variable kept",
       RegWith("\"VellmarPath\"=str(2):\"%ZRK_NO_SUCH_VAR%\\\\V\""), "%ZRK_NO_SUCH_VAR%\\V"},
      {"empty", RegWith("\"VellmarPath\"=\"\""), ""},
      {"not a string", RegWith("\"VellmarPath\"=dword:00000001"), std::nullopt},
      {"value missing", RegWith("\"OtherValue\"=\"x\""), std::nullopt},
      {"key missing", RegWith("\"VellmarPath\"=\"x\"", "Software\\\\Elsewhere"), std::nullopt},
      {"unterminated", RegWith("\"VellmarPath\"=\"C:\\\\V"), std::nullopt},
      {"not a registry file", "\x01\x02garbage\n[", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegistryFile::ReadStringFromText(c.text, KEY, "VellmarPath"), c.value);
  }
}

TEST(RegistryFile, MissingFileHasNoValue) {
  test::TempDir dir;
  // Reading the same path before and after the write ties the missing value to the missing file.
  EXPECT_EQ(RegistryFile::ReadString(dir / "user.reg", KEY, "VellmarPath"), std::nullopt);
  test::WriteFile(dir / "user.reg", RegWith("\"VellmarPath\"=\"C:\\\\V\""));
  EXPECT_EQ(RegistryFile::ReadString(dir / "user.reg", KEY, "VellmarPath"), "C:\\V");
}

TEST(RegistryFile, MapsDrivePathsIntoThePrefix) {
  EXPECT_EQ(RegistryFile::WindowsPathToUnix("/p", "C:\\Games\\Vellmar"),
            "/p/dosdevices/c:/Games/Vellmar");
  // The drive letter is lower-cased and the closing backslash leaves no slash behind.
  EXPECT_EQ(RegistryFile::WindowsPathToUnix("/p", "d:\\"), "/p/dosdevices/d:");
  EXPECT_EQ(RegistryFile::WindowsPathToUnix("/p", "Z:\\home\\u\\game dir"),
            "/p/dosdevices/z:/home/u/game dir");
  // Without a drive nothing is put in front; only the backslashes turn.
  EXPECT_EQ(RegistryFile::WindowsPathToUnix("/p", "relative\\dir"), "relative/dir");
}

}  // namespace
}  // namespace zrk

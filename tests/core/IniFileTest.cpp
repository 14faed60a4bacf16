#include <gtest/gtest.h>

#include "core/names/Gbk.h"
#include "core/text/IniFile.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

std::string G(const std::string& utf8) { return *Utf8TextToGbk(utf8); }

// A file as Notepad on a Chinese Windows saves it: GBK, CRLF, Chinese names.
const std::string WINDOWS_FILE =
    G("; 配置文件\r\n"
      "[目录]\r\n"
      "安装目录=D:\\游戏\\Vellmar\r\n"
      "保存目录 = E:\\导出 \r\n"
      "\r\n"
      "[配置]\r\n"
      "预览图片=0\r\n"
      "试听音效=\"1\"\r\n"
      "[Other]\r\n"
      "Key=x=y\r\n");

TEST(IniFile, ReadsAFileWrittenOnWindows) {
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"目录", "安装目录", "D:\\游戏\\Vellmar"},
      {"目录", "保存目录", "E:\\导出"},  // blanks around key and value go
      {"配置", "预览图片", "0"},
      {"配置", "试听音效", "1"},  // one pair of quotes goes
      {"other", "KEY", "x=y"},    // ASCII case does not matter; the first '=' splits
      {"配置", "安装目录", ""},   // a key of another section
      {"无此节", "预览图片", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(IniFile::ReadFromText(WINDOWS_FILE, G(c.section), G(c.key)), G(c.value));
  }
}

TEST(IniFile, MissingFileReadsEmptyAndAWriteCreatesIt) {
  test::TempDir dir;
  const auto file = dir / "Config.ini";
  EXPECT_EQ(IniFile::Read(file, G("目录"), G("安装目录")), "");
  ASSERT_TRUE(IniFile::Write(file, G("目录"), G("保存目录"), G("/home/用户/导出")).ok());
  EXPECT_EQ(test::ToText(test::ReadFile(file)), G("[目录]\r\n保存目录=/home/用户/导出\r\n"));
  EXPECT_EQ(IniFile::Read(file, G("目录"), G("保存目录")), G("/home/用户/导出"));
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
  struct Case {
    const char* name;
    std::string before, section, key, value, after;
  } cases[] = {
      {"replace a value", WINDOWS_FILE, "目录", "保存目录", "F:\\新",
       G("; 配置文件\r\n[目录]\r\n安装目录=D:\\游戏\\Vellmar\r\n保存目录=F:\\新\r\n\r\n[配置]\r\n"
         "预览图片=0\r\n试听音效=\"1\"\r\n[Other]\r\nKey=x=y\r\n")},
      {"new key goes after the section's last line", WINDOWS_FILE, "配置", "新键", "v",
       G("; 配置文件\r\n[目录]\r\n安装目录=D:\\游戏\\Vellmar\r\n保存目录 = E:\\导出 \r\n\r\n"
         "[配置]\r\n预览图片=0\r\n试听音效=\"1\"\r\n新键=v\r\n[Other]\r\nKey=x=y\r\n")},
      {"new section at the end", G("[a]\r\nk=1"), "配置", "预览图片", "1",
       G("[a]\r\nk=1\r\n[配置]\r\n预览图片=1\r\n")},
      {"LF file stays LF", "[a]\nk=1\n", "a", "j", "2", "[a]\nk=1\nj=2\n"},
      {"key matched without case", "[A]\r\nKEY=1\r\n", "a", "key", "2", "[A]\r\nKEY=2\r\n"},
      {"section header last in file", "[a]", "a", "k", "v", "[a]\r\nk=v\r\n"},
      // The reader skips a byte-order mark, so a write must find the section behind it and
      // not add a second one that reads never reach (found by fuzzing).
      {"replace behind a byte-order mark", "\xEF\xBB\xBF[a]\r\nk=1\r\n", "a", "k", "2",
       "\xEF\xBB\xBF[a]\r\nk=2\r\n"},
      {"new key behind a byte-order mark", "\xEF\xBB\xBF[a]\r\nk=1\r\n", "a", "j", "2",
       "\xEF\xBB\xBF[a]\r\nk=1\r\nj=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = IniFile::WriteToText(c.before, G(c.section), G(c.key), G(c.value));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, c.after);
    EXPECT_EQ(IniFile::ReadFromText(*out, G(c.section), G(c.key)), G(c.value));
  }
}

TEST(IniFile, RefusesValuesThatWouldBreakTheFile) {
  EXPECT_FALSE(IniFile::WriteToText("", "a", "k", "line\r\n[evil]").ok());
  EXPECT_FALSE(IniFile::WriteToText("", "a", "k=x", "v").ok());
  EXPECT_FALSE(IniFile::WriteToText("", "a]", "k", "v").ok());
}

TEST(IniFile, AFailedWriteLeavesTheOldFile) {
  test::TempDir dir;
  const auto file = dir / "Config.ini";
  test::WriteFile(file, std::string_view("[a]\r\nk=1\r\n"));
  EXPECT_FALSE(IniFile::Write(file, "a", "k", "x\ny").ok());
  EXPECT_EQ(test::ToText(test::ReadFile(file)), "[a]\r\nk=1\r\n");
}

TEST(IniFile, SeveralKeysAreWrittenAtOnceOrNotAtAll) {
  test::TempDir dir;
  const auto file = dir / "Config.ini";
  test::WriteFile(file, WINDOWS_FILE);
  ASSERT_TRUE(IniFile::Write(file, G("最近打开"), {{"1", G("/游戏/a.zrk")}, {"2", "/b.zrk"}}).ok());
  EXPECT_EQ(test::ToText(test::ReadFile(file)),
            WINDOWS_FILE + G("[最近打开]\r\n1=/游戏/a.zrk\r\n2=/b.zrk\r\n"));
  // One bad value refuses the whole list: the first key is not written alone.
  EXPECT_FALSE(IniFile::Write(file, G("最近打开"), {{"1", "/c.zrk"}, {"2", "x\ny"}}).ok());
  EXPECT_EQ(IniFile::Read(file, G("最近打开"), "1"), G("/游戏/a.zrk"));
}

}  // namespace
}  // namespace zrk

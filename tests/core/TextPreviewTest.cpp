/*
 * Checks the preview of an entry's bytes: telling text from binary, decoding GBK or UTF-8 for
 * display, cutting at a byte limit and dumping as hex.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/names/Gbk.h"
#include "core/text/TextPreview.h"

namespace zrk {
namespace {

std::string Gbk(const std::string& utf8) { return Utf8TextToGbk(utf8).value(); }

TEST(TextPreview, TellsTextFromBinary) {
  struct Case {
    const char* what;
    std::string content;
    bool text;
  };
  // Only the first 4096 bytes decide. After 4095 letters just one of the two GBK bytes fits, and
  // after 4094 only two of the three UTF-8 bytes, so half a character at the edge must not count
  // as binary.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "a = 1\r\nb = 2\r\n", true},
      {"UTF-8", "名字 = 值\n", true},
      {"GBK", Gbk("名字 = 值\r\n"), true},
      {"a zero byte", std::string("abc\0def", 7), false},
      {"bytes neither GBK nor UTF-8", "\x80\xff\x01\x02", false},
      {"GBK cut by the 4 KiB mark", std::string(4095, 'a') + Gbk("名字"), true},
      {"UTF-8 cut by the 4 KiB mark", std::string(4094, 'a') + "名字", true},
      {"a zero past 4 KiB", std::string(4096, 'a') + std::string(1, '\0'), true},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeText(AsBytes(c.content)), c.text) << c.what;
  EXPECT_TRUE(IsTextExtension("lua"));
  EXPECT_FALSE(IsTextExtension("png"));
}

TEST(TextPreview, DecodesAsTheEditorDoes) {
  struct Case {
    const char* what;
    std::string content;
    std::string shown;
  };
  // A lone CR ends a line just as CR LF does, and decoding goes on after a byte it could not read.
  const Case cases[] = {
      {"GBK with CR LF", Gbk("第一行\r\n第二行"), "第一行\n第二行"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF名字\r值", "名字\n值"},
      {"up to the first zero byte", std::string("ab\0cd", 5), "ab"},
      {"a byte that is not GBK", Gbk("名") + "\xff" + Gbk("字"), "名<FF>字"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePreviewText(AsBytes(c.content)), c.shown) << c.what;
}

TEST(TextPreview, ShowsOnlyTheFirstPartCutOnACharacter) {
  bool truncated = false;
  const std::string gbk = Gbk("名字名字");  // 8 bytes
  // Byte 5 is the first half of the third character, so the cut falls back to 4 bytes.
  EXPECT_EQ(DecodePreviewText(AsBytes(gbk), 5, &truncated), "名字");
  EXPECT_TRUE(truncated);
  EXPECT_EQ(DecodePreviewText(AsBytes(std::string("名字")), 4, &truncated), "名");
  EXPECT_TRUE(truncated);
  // A limit equal to the length cuts nothing, and the flag left true above must be reset.
  EXPECT_EQ(DecodePreviewText(AsBytes(gbk), 8, &truncated), "名字名字");
  EXPECT_FALSE(truncated);
}

TEST(TextPreview, HexLinesOfSixteen) {
  std::string bytes;
  for (int i = 0; i < 20; ++i) bytes += char(0x3E + i);
  EXPECT_EQ(HexDump(AsBytes(bytes)),
            "00000000  3e 3f 40 41 42 43 44 45  46 47 48 49 4a 4b 4c 4d  |>?@ABCDEFGHIJKLM|\n"
            "00000010  4e 4f 50 51                                       |NOPQ|\n");
  // The limit of 32 bytes gives two lines, each 78 characters and a line break.
  EXPECT_EQ(HexDump(AsBytes(std::string(100, '\0')), 32).size(), 2 * 79u);
  EXPECT_EQ(HexDump({}), "");
}

}  // namespace
}  // namespace zrk

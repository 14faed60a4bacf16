#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>

#include "core/names/Gbk.h"
#include "core/names/Match.h"

namespace zrk {
namespace {

TEST(Gbk, ConvertsBothWays) {
  const std::string gbk = "\xca\xfd\xbe\xdd\\\xcd\xbc\xb1\xea.png";  // 数据\图标.png
  EXPECT_EQ(GbkToUtf8(gbk), "数据\\图标.png");
  auto back = Utf8ToGbk("数据\\图标.png");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, gbk);
  EXPECT_TRUE(IsValidGbk(gbk));
}

// Names as text: control bytes become escapes that read back, so one name stays one line
// that cannot act on a terminal; the window shows them as visible symbols instead.
TEST(Gbk, ControlBytesOfNamesAreEscapedForTextAndShownAsSymbols) {
  struct Case {
    std::string name, text, display;
  };
  const Case cases[] = {
      {"..\\h\\ctl\x01\x07\x1b[2J\n\r.txt", "..\\h\\ctl%01%07%1B[2J%0A%0D.txt",
       "..\\h\\ctl\u2401\u2407\u241b[2J\u240a\u240d.txt"},
      {std::string("a\0b\x7f", 4), "a%00b%7F", "a\u2400b\u2421"},
      {"100%\t\xca\xfd", "100%25%09\xe6\x95\xb0", "100%\u2409\xe6\x95\xb0"},
      {"bad\xff\x1f", "bad%FF%1F", "bad\ufffd\u241f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GbkNameToText(c.name), c.text);
    EXPECT_EQ(GbkNameForDisplay(c.name), c.display);
    auto back = Utf8ToGbk(c.text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.name);
  }
  EXPECT_EQ(EscapeControlBytes("cannot write /out/a\nb: \x1b[2J"),
            "cannot write /out/a%0Ab: %1B[2J");
  EXPECT_EQ(FindControlByte("abc"), std::string_view::npos);
  EXPECT_EQ(FindControlByte("ab\x7f"), 2u);
}

// Plain ASCII is copied eight bytes at a time: a byte that needs care must be caught at any
// place of a word, and in the bytes after the last whole word.
TEST(Gbk, EveryPlaceOfASpecialByteIsSeen) {
  struct Special {
    std::string bytes, text;
  };
  const Special specials[] = {{"%", "%25"},  {"\x1f", "%1F"}, {"\x7f", "%7F"},   {"\xff", "%FF"},
                              {"\x20", " "}, {"\x7e", "~"},   {"\xca\xfd", "数"}};
  for (const Special& sp : specials) {
    for (size_t at = 0; at <= 19; ++at) {
      std::string name(20, 'a'), text(20, 'a');
      name.replace(at, 1, sp.bytes);
      text.replace(at, 1, sp.text);
      SCOPED_TRACE(text);
      EXPECT_EQ(GbkNameToText(name), text);
      std::string written(GBK_TO_UTF8_GROWTH * name.size(), '\0');
      written.resize(size_t(WriteGbkNameText(written.data(), name) - written.data()));
      EXPECT_EQ(written, text);
    }
  }
}

// The pair table is read from the system's converter many pairs per call; every pair must
// come out as the converter gives it alone.
TEST(Gbk, EveryPairConvertsAsTheSystemConverterSaysAlone) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  size_t characters = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      char pair[2] = {char(lead), char(trail)};
      char out[8];
      char* inp = pair;
      char* outp = out;
      size_t inLeft = 2, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && inLeft == 0;
      const std::string gbk(pair, 2);
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "%%%02X", lead);
      // A refused pair shows its lead byte escaped and its trail byte on its own.
      if (ok) {
        ++characters;
        EXPECT_EQ(GbkToUtf8(gbk), std::string(out, outp)) << lead << " " << trail;
      } else {
        EXPECT_EQ(GbkToUtf8(gbk).substr(0, 3), escaped) << lead << " " << trail;
      }
    }
  }
  iconv_close(cd);
  EXPECT_GT(characters, 21000u);
}

TEST(Gbk, InvalidBytesBecomeEscapesThatRoundTrip) {
  const std::string names[] = {
      "a\xff"
      "b",
      "100%", "\x81", "%41"};
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string shown = GbkToUtf8(n);
    auto back = Utf8ToGbk(shown);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, n);
  }
  EXPECT_EQ(GbkToUtf8("a\xff"), "a%FF");
  EXPECT_FALSE(IsValidGbk("a\xff"));
}

TEST(Gbk, TextWithoutGbkFormIsRefused) {
  EXPECT_FALSE(Utf8ToGbk("😀").ok());
  EXPECT_FALSE(Utf8ToGbk("\xc3").ok());  // cut UTF-8
}

TEST(Gbk, LowerCasesAsciiOnlyAndNeverASecondByte) {
  // C5 41 is a character whose second byte is 'A'.
  EXPECT_EQ(AsciiLowerGbk("..\\Data\\New.TXT"), "..\\data\\new.txt");
  EXPECT_EQ(AsciiLowerGbk("\xc5\x41"
                          "AB"),
            "\xc5\x41"
            "ab");
}

TEST(Match, Rules) {
  struct Case {
    std::string text, needle;
    bool fold, expected;
  };
  const Case cases[] = {
      {"..\\ui\\logo.png", "png", false, true},
      {"..\\ui\\logo.png", "PNG", false, false},
      {"..\\ui\\logo.png", "PNG", true, true},
      {"..\\ui\\LOGO.PNG", "logo", true, true},
      {"anything", "", false, true},
      {"", "", false, false},
      {"", "a", true, false},
      {"ab", "abc", false, false},
      // "A" is the second byte of C5 41 here, not a character of its own.
      {"\xc5\x41", "A", false, false},
      {"x\xc5\x41", "A", true, false},
      {"\xc5\x41"
       "A",
       "A", false, true},
      // Non-letters are compared exactly even when folding.
      {"[a]", "{a}", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle);
    EXPECT_EQ(GbkContains(c.text, c.needle, c.fold), c.expected);
  }
  EXPECT_TRUE(FindAllMatches("..\\a.txt", "my note", "note"));
  EXPECT_FALSE(FindAllMatches("..\\a.txt", "", "note"));
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

TEST(Gbk, FreeTextConvertsExactlyOrNotAtAll) {
  const std::string gbk = "100% \xd5\x5c\r\n";  // a literal percent stays literal in free text
  auto utf8 = GbkTextToUtf8(gbk);
  ASSERT_TRUE(utf8.ok());
  EXPECT_EQ(*utf8, "100% 誠\r\n");
  auto back = Utf8TextToGbk(*utf8);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, gbk);
  EXPECT_EQ(*Utf8TextToGbk("%41"), "%41") << "no escapes in free text";
  EXPECT_FALSE(GbkTextToUtf8("a\xff").ok());
  EXPECT_FALSE(Utf8TextToGbk("😀").ok());
  EXPECT_EQ(GbkToUtf8Lossy("a\xff%"), "a\xef\xbf\xbd%");
}

}  // namespace
}  // namespace zrk

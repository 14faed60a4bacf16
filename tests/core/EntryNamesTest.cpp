/*
 * Checks how an entry's stored name, a byte string with backslashes, becomes a file name, an
 * extension and a path on disk, and how the folders for that path are made. Tables of names go
 * through the pure name functions first; the folder functions then work in temporary folders.
 * Characters of two bytes run through the tables, because a separator must be found by character
 * and not by byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/names/EntryNames.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

// The file name is what follows the last backslash, and is empty when the name ends with one. The
// extension is what follows the last dot of the whole name, not of the file name: in
// "..\data\readme" that is the second leading dot, which gives "\data\readme". Without a dot it is
// the whole name.
TEST(EntryNames, FileNameAndExtension) {
  struct Case {
    std::string name, file, ext;
  };
  const Case cases[] = {
      {"..\\data\\ui\\icon.png", "icon.png", "png"},
      {"..\\a\\b.TXT", "b.TXT", "TXT"},
      {"..\\data\\readme", "readme", "\\data\\readme"},
      {"..\\data\\", "", "\\data\\"},
      {"plain", "plain", "plain"},
      // D5 5C is one character whose second byte is a backslash: not a separator.
      {"..\\x\\\xd5\x5c.ini", "\xd5\x5c.ini", "ini"},
      {"..\\\xd5\x5c", "\xd5\x5c", "\\\xd5\x5c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntryFileName(c.name), c.file);
    EXPECT_EQ(EntryExtension(c.name), c.ext);
  }
}

// The tree layout drops the first two bytes whatever they are, so "plain" becomes "ain", while the
// flat layout keeps just the last part. A byte that forms no character is written as a percent
// sign and two hex digits.
TEST(EntryNames, OutputPaths) {
  const std::filesystem::path base = "/out";
  struct Case {
    std::string name;
    const char* tree;  // nullptr: refused
    const char* flat;
  };
  const Case cases[] = {
      {"..\\data\\ui\\icon.png", "/out/data/ui/icon.png", "/out/icon.png"},
      {"..\\readme.txt", "/out/readme.txt", "/out/readme.txt"},
      {"..readme", "/out/readme", "/out/..readme"},
      {"plain", "/out/ain", "/out/plain"},
      {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.png", "/out/数据/图.png", "/out/图.png"},
      {"..\\x\\\xd5\x5c.ini", "/out/x/誠.ini", "/out/誠.ini"},
      {"..\\bad\xff.txt", "/out/bad%FF.txt", "/out/bad%FF.txt"},
      {"..\\..\\etc\\passwd", nullptr, nullptr},
      {"..\\a\\..\\..\\x", nullptr, nullptr},
      {"..\\a/../../x", nullptr, nullptr},
      // A lead byte followed by '/' must not swallow the separator (found by fuzzing).
      {"..\\a\x97/../../x", nullptr, nullptr},
      {"..\\\x97/x.txt", "/out/%97/x.txt", "/out/x.txt"},
      {"..\\a\\.\\x", nullptr, nullptr},
      {"\\etc\\passwd", nullptr, nullptr},
      {"/etc/passwd", nullptr, nullptr},
      {"C:\\Windows\\x.dll", nullptr, nullptr},
      {"..\\c:\\Windows\\x.dll", nullptr, nullptr},  // a drive to Windows, wherever it stands
      {"..\\data\\c:", nullptr, nullptr},
      {"..\\a\\\\b.txt", nullptr, nullptr},
      {"..\\dir\\", nullptr, nullptr},
      {"..", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = EntryOutputPath(base, c.name, ExportLayout::Tree);
    // A name refused for the tree is refused for the flat layout too, even where its last part
    // alone, such as "passwd", would make a usable file name.
    const auto flat = EntryOutputPath(base, c.name, ExportLayout::Flat);
    if (c.tree) {
      ASSERT_TRUE(tree.ok()) << tree.error();
      EXPECT_EQ(tree->string(), c.tree);
      ASSERT_TRUE(flat.ok()) << flat.error();
      EXPECT_EQ(flat->string(), c.flat);
    } else {
      EXPECT_FALSE(tree.ok());
      EXPECT_FALSE(flat.ok());
    }
  }
}

TEST(EntryNames, OutputPathForEntryCreatesTheFolders) {
  TempDir dir;
  const auto path = OutputPathForEntry(dir.path(), "..\\data\\ui\\icon.png");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, dir.path() / "data" / "ui" / "icon.png");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data" / "ui"));
  // Only the folders are made; the file is left for the caller to write.
  EXPECT_FALSE(std::filesystem::exists(*path));
}

// The result is 1 when something was created, 0 when the folder was already there and -1 on
// failure. It is no count: a/b/c makes three levels and still gives 1. A slash at the end changes
// nothing.
TEST(EntryNames, CreateDirectoryChain) {
  TempDir dir;
  EXPECT_EQ(CreateDirectoryChain(""), -1);
  EXPECT_EQ(CreateDirectoryChain("   "), -1);
  EXPECT_EQ(CreateDirectoryChain(dir.path()), 0);
  EXPECT_EQ(CreateDirectoryChain(dir.path().string() + "/"), 0);
  EXPECT_EQ(CreateDirectoryChain(dir / "a/b/c"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  EXPECT_EQ(CreateDirectoryChain(dir / "a/b/c/"), 0);
}

TEST(EntryNames, FailedChainRemovesOnlyWhatItCreated) {
  TempDir dir;
  std::filesystem::create_directories(dir / "old");
  test::WriteFile(dir / "old/keep.txt", "keep");
  test::WriteFile(dir / "old/blocker", "a plain file in the way");
  // The chain meets a plain file halfway. It must fail without replacing that file or touching its
  // neighbours.
  EXPECT_EQ(CreateDirectoryChain(dir / "old/blocker/x"), -1);
  EXPECT_TRUE(std::filesystem::exists(dir / "old/keep.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "old/blocker"));

  // Levels made by the call go again when a deeper one fails (a name too long to exist).
  std::filesystem::create_directories(dir / "new");
  // 300 bytes are more than the 255 that common Linux file systems allow for one name, so the last
  // level fails after "fresh" and "deeper" could be made. "new" was there before the call and has
  // to stay.
  EXPECT_EQ(CreateDirectoryChain(dir / "new/fresh/deeper" / std::string(300, 'x')), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "new/fresh"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
}

}  // namespace
}  // namespace zrk

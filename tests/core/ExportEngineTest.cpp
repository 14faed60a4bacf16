// The export engine: layouts, the one-by-one outcome under threads, bad bodies, refused
// names, cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "core/export/ExportEngine.h"
#include "core/images/ImageConvert.h"
#include "core/names/Gbk.h"
#include "core/names/NameLookup.h"
#include "support/Fixtures.h"
#include "support/HostileNames.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ToBytes;

using Tree = std::map<std::string, Bytes>;

// Every file below `dir`, by its path relative to `dir`, with its content.
Tree ReadTree(const fs::path& dir) {
  Tree tree;
  if (!fs::exists(dir)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) tree[fs::relative(e.path(), dir).string()] = test::ReadFile(e.path());
  return tree;
}

// Overwrites the stored bytes of entry `index` (1-based) of a laid-out pack with junk.
void SpoilBody(Bytes& pack, size_t index) {
  const uint8_t* rec = pack.data() + 54 + (index - 1) * 304;
  const int32_t offset = ReadLE32(rec + RECORD_BODY_OFFSET),
                size = ReadLE32(rec + RECORD_STORED_SIZE);
  std::fill(pack.begin() + offset, pack.begin() + offset + size, 0xA5);
}

class ExportEngine : public ::testing::Test {
 protected:
  // Writes the pack and opens it.
  void Use(const Bytes& bytes) {
    test::WriteFile(dir_ / "Data.zrk", bytes);
    auto p = Pack::Open((dir_ / "Data.zrk").string(), OpenMode::ReadOnly);
    ASSERT_TRUE(p.ok()) << p.error();
    pack_ = std::move(*p);
  }
  void Use(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Use(test::MakePack(entries));
  }
  ExportResult Export(std::optional<std::vector<size_t>> entries = std::nullopt,
                      ExportLayout layout = ExportLayout::Tree, unsigned threads = 2,
                      fs::path out = {}) {
    ExportRequest r;
    r.pack = pack_.get();
    r.entries = std::move(entries);
    r.outputDir = out.empty() ? this->out() : out;
    r.layout = layout;
    r.threads = threads;
    auto result = ExportEntries(r);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : ExportResult{};
  }
  fs::path out() const { return dir_ / "out"; }

  TempDir dir_;
  std::unique_ptr<Pack> pack_;
};

TEST_F(ExportEngine, TreeAndFlatLayouts) {
  Use({{"..\\data\\ui\\icon.png", Bytes(5000, 3)},
       {"..\\readme.txt", ToBytes("read me")},
       {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")},
       {"..\\data\\empty.ini", {}},
       {"plain", ToBytes("no backslash")}});
  struct Case {
    ExportLayout layout;
    Tree expected;
  };
  const Case cases[] = {
      {ExportLayout::Tree,
       {{"data/ui/icon.png", Bytes(5000, 3)},
        {"readme.txt", ToBytes("read me")},
        {"数据/图.txt", ToBytes("gbk")},
        {"data/empty.ini", {}},
        {"ain", ToBytes("no backslash")}}},
      {ExportLayout::Flat,
       {{"icon.png", Bytes(5000, 3)},
        {"readme.txt", ToBytes("read me")},
        {"图.txt", ToBytes("gbk")},
        {"empty.ini", {}},
        {"plain", ToBytes("no backslash")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout == ExportLayout::Tree ? "tree" : "flat");
    fs::remove_all(out());
    const ExportResult r = Export(std::nullopt, c.layout);
    EXPECT_EQ(r.total, 5u);
    EXPECT_EQ(r.written, (std::vector<size_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(r.problems.empty());
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(ReadTree(out()), c.expected);
  }
}

TEST_F(ExportEngine, ChosenEntriesOnlyAndUnknownIndexes) {
  Use({{"..\\a.txt", ToBytes("a")}, {"..\\b.txt", ToBytes("b")}, {"..\\c.txt", ToBytes("c")}});
  const ExportResult r = Export(std::vector<size_t>{3, 0, 1, 9});
  EXPECT_EQ(r.total, 4u);
  EXPECT_EQ(r.written, (std::vector<size_t>{3, 1}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].index, 0u);
  EXPECT_EQ(r.problems[1].index, 9u);
  EXPECT_NE(r.problems[1].reason.find("no entry 9"), std::string::npos);
  EXPECT_EQ(r.problems[1].kind, ErrorKind::NotFound);
  EXPECT_EQ(ReadTree(out()), (Tree{{"a.txt", ToBytes("a")}, {"c.txt", ToBytes("c")}}));
}

// Many pairs of entries that go to the same file, so that with two threads the earlier one
// would often finish last if nothing kept the order.
TEST_F(ExportEngine, LaterEntryWinsWhereTwoShareAFile) {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 60; ++i) {
    // The earlier twin is large, so it takes longer than the later, small one.
    entries.push_back({"..\\a\\f" + std::to_string(i) + ".bin", Bytes(200000 + i, uint8_t(i))});
    entries.push_back(
        {"..\\b\\f" + std::to_string(i) + ".bin", ToBytes("late " + std::to_string(i))});
  }
  Use(entries);
  for (const auto layout : {ExportLayout::Flat, ExportLayout::Tree}) {
    fs::remove_all(out());
    const ExportResult r = Export(std::nullopt, layout, 2);
    const Tree tree = ReadTree(out());
    if (layout == ExportLayout::Tree) {
      EXPECT_EQ(tree.size(), 120u);
      EXPECT_TRUE(r.replaced.empty());
      continue;
    }
    ASSERT_EQ(tree.size(), 60u);
    for (int i = 0; i < 60; ++i)
      EXPECT_EQ(tree.at("f" + std::to_string(i) + ".bin"), ToBytes("late " + std::to_string(i)));
    ASSERT_EQ(r.replaced.size(), 60u);
    EXPECT_EQ(r.replaced[0], (std::pair<size_t, size_t>{1, 2}));
    EXPECT_EQ(r.written.size(), 60u);
    EXPECT_TRUE(r.problems.empty());
  }
  // The same entry asked for twice is written once.
  fs::remove_all(out());
  const ExportResult r = Export(std::vector<size_t>{4, 4}, ExportLayout::Tree);
  EXPECT_EQ(r.written, (std::vector<size_t>{4}));
}

// With distinct names, a later file of a taken name gets the first free "name (N).ext" in
// the same folder, even where an entry's own name looks like one; an entry asked for twice
// is still one file.
TEST_F(ExportEngine, DistinctNamesKeepEveryFileOfATakenName) {
  Use({{"..\\a\\dup.txt", ToBytes("a")},
       {"..\\b\\dup.txt", ToBytes("b")},
       {"..\\c\\dup.txt", ToBytes("c")},
       {"..\\d\\dup (2).txt", ToBytes("d")},
       {"..\\e\\noext", ToBytes("e1")},
       {"..\\f\\noext", ToBytes("e2")}});
  ExportRequest r;
  r.pack = pack_.get();
  r.entries = std::vector<size_t>{1, 2, 3, 4, 5, 6, 6};
  r.outputDir = out();
  r.layout = ExportLayout::Flat;
  r.distinctNames = true;
  auto result = ExportEntries(r);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(ReadTree(out()), (Tree{{"dup.txt", ToBytes("a")},
                                   {"dup (2).txt", ToBytes("b")},
                                   {"dup (3).txt", ToBytes("c")},
                                   {"dup (2) (2).txt", ToBytes("d")},
                                   {"noext", ToBytes("e1")},
                                   {"noext (2)", ToBytes("e2")}}));
  std::vector<std::pair<size_t, std::string>> renamed;
  for (const auto& [entry, path] : result->renamed)
    renamed.emplace_back(entry, path.filename().string());
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(renamed,
            (std::vector<std::pair<size_t, std::string>>{
                {2, "dup (2).txt"}, {3, "dup (3).txt"}, {4, "dup (2) (2).txt"}, {6, "noext (2)"}}));
  EXPECT_TRUE(result->problems.empty());
}

TEST_F(ExportEngine, BadBodiesBecomeEmptyFilesAndAreReported) {
  Bytes bytes = test::MakePack(
      {{"..\\good.txt", ToBytes("fine")}, {"..\\bad.txt", Bytes(3000, 'x')}, {"..\\zero.txt", {}}});
  SpoilBody(bytes, 2);
  // A fourth entry whose body lies past the end of the file.
  std::vector<test::RawRecord> records;
  for (size_t i = 1; i <= 3; ++i) {
    const uint8_t* rec = bytes.data() + 54 + (i - 1) * 304;
    test::RawRecord r;
    r.name = reinterpret_cast<const char*>(rec);
    r.bodyOffset = ReadLE32(rec + RECORD_BODY_OFFSET) + 304;
    r.storedSize = ReadLE32(rec + RECORD_STORED_SIZE);
    r.unpackedSize = ReadLE32(rec + RECORD_UNPACKED_SIZE);
    records.push_back(r);
  }
  records.push_back({"..\\gone.txt", 1 << 30, 100, 500, {}, {}});
  Use(test::LayOutPack(4, records, Bytes(bytes.begin() + 54 + 3 * 304, bytes.end())));

  const ExportResult r = Export();
  EXPECT_EQ(r.written, (std::vector<size_t>{1, 3}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].index, 2u);
  EXPECT_TRUE(r.problems[0].writtenEmpty);
  EXPECT_EQ(r.problems[0].reason, "the body does not unpack; written as an empty file");
  EXPECT_EQ(r.problems[0].kind, ErrorKind::Malformed);
  EXPECT_EQ(r.problems[1].index, 4u);
  EXPECT_TRUE(r.problems[1].writtenEmpty);
  EXPECT_EQ(r.problems[1].reason,
            "its stored bytes lie outside the pack; written as an empty file");
  EXPECT_EQ(
      ReadTree(out()),
      (Tree{{"good.txt", ToBytes("fine")}, {"bad.txt", {}}, {"zero.txt", {}}, {"gone.txt", {}}}));
}

// Every hostile name of the shared table, in both layouts and chosen by the names a user
// types (as `zrk extract` does): whatever is written lands below the folder where the table
// says, and each entry that is not is reported on its own, a name that would leave the folder
// as refused.
TEST_F(ExportEngine, HostileNamesStayInsideTheFolderAndEachRefusalIsReported) {
  const auto hostile = test::HostileEntries();
  std::vector<std::pair<std::string, Bytes>> entries;
  for (const auto& e : hostile) entries.push_back({e.name, ToBytes(e.content)});
  Use(entries);
  NameLookup lookup(pack_->Entries());
  std::vector<size_t> typed;
  for (size_t i = 0; i < hostile.size(); ++i) {
    if (hostile[i].content == "deep") {
      ASSERT_EQ(pack_->Entries().Name(i + 1).size(), 260u)
          << "the name without a terminator is whole";
    }
    const std::string name = GbkToUtf8(hostile[i].name);
    EXPECT_EQ(lookup.FindAll(name), std::vector<size_t>{i + 1}) << name;
    typed.push_back(i + 1);
  }
  struct Run {
    const char* what;
    ExportLayout layout;
    std::optional<std::vector<size_t>> chosen;
  };
  const Run runs[] = {{"tree", ExportLayout::Tree, std::nullopt},
                      {"flat", ExportLayout::Flat, std::nullopt},
                      {"chosen by name", ExportLayout::Tree, typed}};
  // Nested, so that a file one or two levels up would be seen.
  const fs::path nested = dir_ / "o1" / "o2";
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove_all(dir_ / "o1");
    const ExportResult r = Export(run.chosen, run.layout, 2, nested);
    Tree expected;
    std::vector<size_t> written;
    std::map<size_t, const char*> refused;  // entry: whether its name was refused
    for (size_t i = 0; i < hostile.size(); ++i) {
      const char* at = run.layout == ExportLayout::Tree ? hostile[i].tree : hostile[i].flat;
      if (at && *at) {
        expected[at] = ToBytes(hostile[i].content);
        written.push_back(i + 1);
      } else {
        refused[i + 1] = at ? nullptr : "refused: ";
      }
    }
    EXPECT_EQ(ReadTree(nested), expected);
    EXPECT_EQ(r.written, written);
    ASSERT_EQ(r.problems.size(), refused.size());
    for (const ExportProblem& p : r.problems) {
      SCOPED_TRACE(p.reason);
      ASSERT_TRUE(refused.count(p.index)) << p.index;
      EXPECT_FALSE(p.writtenEmpty);
      if (refused[p.index]) {
        EXPECT_EQ(p.reason.rfind("refused: ", 0), 0u);
        EXPECT_EQ(p.kind, ErrorKind::RefusedName);
      } else {
        EXPECT_NE(p.reason.find("cannot write"), std::string::npos);
        EXPECT_NE(p.kind, ErrorKind::RefusedName);
      }
    }
    // Nothing anywhere else: not beside the folder, not in the system's temporary folder.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path().filename() != "Data.zrk") {
        EXPECT_EQ(e.path().string().rfind(nested.string() + "/", 0), 0u) << e.path();
      }
    EXPECT_FALSE(fs::exists("/tmp/zrk-hostile-abs.txt"));
  }
}

TEST_F(ExportEngine, AFullOrReadOnlyDiskFailsEntriesCleanly) {
  test::SmallDisk disk(256);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  // Random bytes do not compress: 400 KiB cannot fit on a 256 KiB disk, the small files can.
  Bytes noise(400 * 1024);
  uint32_t x = 7;
  for (auto& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  Use({{"..\\a.txt", ToBytes("small a")},
       {"..\\big\\noise.bin", noise},
       {"..\\b.txt", ToBytes("small b")}});
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    fs::remove_all(disk / "out");
    const ExportResult r = Export(std::nullopt, ExportLayout::Tree, threads, disk / "out");
    // The big file fails; while its bytes hold the disk, a small one beside it may fail too.
    ASSERT_FALSE(r.problems.empty());
    EXPECT_EQ(r.problems.size() + r.written.size(), 3u);
    EXPECT_TRUE(std::find(r.written.begin(), r.written.end(), 2u) == r.written.end());
    for (const ExportProblem& p : r.problems) {
      EXPECT_NE(p.reason.find("No space left"), std::string::npos) << p.reason;
      EXPECT_EQ(p.kind, ErrorKind::NoSpace) << p.reason;
      EXPECT_FALSE(p.writtenEmpty);
    }
    // Whole files of the written entries only, and no temporary file left behind.
    Tree expected;
    for (const size_t i : r.written)
      expected[i == 1 ? "a.txt" : "b.txt"] = test::ContentOf(*pack_, i);
    EXPECT_EQ(ReadTree(disk / "out"), expected);
    if (threads == 1) {
      EXPECT_EQ(r.written, (std::vector<size_t>{1, 3}));
    }
  }

  ASSERT_TRUE(disk.MakeReadOnly());
  const ExportResult r = Export(std::nullopt, ExportLayout::Tree, 2, disk / "out");
  EXPECT_TRUE(r.written.empty());
  ASSERT_EQ(r.problems.size(), 3u);
  for (const ExportProblem& p : r.problems) {
    EXPECT_NE(p.reason.find("Read-only file system"), std::string::npos) << p.reason;
    EXPECT_EQ(p.kind, ErrorKind::ReadOnly) << p.reason;
  }
  ExportRequest req;
  req.pack = pack_.get();
  req.outputDir = disk / "new";
  const auto refused = ExportEntries(req);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("Read-only file system"), std::string::npos) << refused.error();
}

TEST_F(ExportEngine, FileAndFolderOfTheSamePathKeepTheOneByOneOutcome) {
  // One by one, the first entry takes the path and the second one fails, in either order.
  Use({{"..\\x", ToBytes("file x")},
       {"..\\x\\in.txt", ToBytes("in x")},
       {"..\\y\\in.txt", ToBytes("in y")},
       {"..\\y", ToBytes("file y")}});
  const ExportResult r = Export();
  EXPECT_EQ(r.written, (std::vector<size_t>{1, 3}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].index, 2u);
  EXPECT_NE(r.problems[0].reason.find("the earlier entry ..\\x is written there as a file"),
            std::string::npos)
      << r.problems[0].reason;
  EXPECT_EQ(r.problems[1].index, 4u);
  EXPECT_NE(r.problems[1].reason.find("needs a folder there"), std::string::npos);
  EXPECT_EQ(ReadTree(out()), (Tree{{"x", ToBytes("file x")}, {"y/in.txt", ToBytes("in y")}}));
}

TEST_F(ExportEngine, ReplacesOldFilesAndReportsWhatIsInTheWay) {
  Use({{"..\\keep\\a.txt", ToBytes("new a")},
       {"..\\dir.txt", ToBytes("cannot land")},
       {"..\\blocked\\b.txt", ToBytes("no folder")}});
  fs::create_directories(out() / "keep");
  test::WriteFile(out() / "keep" / "a.txt", "old content that is longer");
  fs::create_directories(out() / "dir.txt");
  test::WriteFile(out() / "blocked", "a plain file");
  const ExportResult r = Export();
  EXPECT_EQ(r.written, (std::vector<size_t>{1}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_NE(r.problems[0].reason.find("cannot write"), std::string::npos);
  EXPECT_NE(r.problems[1].reason.find("cannot create the folder"), std::string::npos);
  EXPECT_EQ(test::ReadFile(out() / "keep" / "a.txt"), ToBytes("new a"));
  EXPECT_EQ(ReadTree(out()).size(), 2u) << "no temporary file is left behind";

  // An output folder that cannot be made fails the whole export.
  ExportRequest req;
  req.pack = pack_.get();
  req.outputDir = dir_ / "Data.zrk" / "sub";
  EXPECT_FALSE(ExportEntries(req).ok());
}

TEST_F(ExportEngine, CancelStopsWithWholeFilesOnly) {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({"..\\d\\f" + std::to_string(i), Bytes(300000, uint8_t(i))});
  Use(entries);
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    fs::remove_all(out());
    std::vector<size_t> seen;
    ExportRequest req;
    req.pack = pack_.get();
    req.outputDir = out();
    req.threads = threads;
    req.progress = [&](size_t done, size_t total) {
      EXPECT_EQ(total, 40u);
      if (!seen.empty()) {
        EXPECT_GT(done, seen.back());
      }
      seen.push_back(done);
      return done < 10;
    };
    auto r = ExportEntries(req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_GE(r->written.size(), 10u);
    EXPECT_LE(r->written.size(), 10u + threads);
    const Tree tree = ReadTree(out());
    EXPECT_EQ(tree.size(), r->written.size()) << "only the written entries are on disk";
    for (const size_t i : r->written)
      EXPECT_EQ(tree.at("d/f" + std::to_string(i - 1)), Bytes(300000, uint8_t(i - 1)));
  }
}

// Symbolic links below the output folder, placed by someone else, must never carry a write
// outside it: the entry is refused and reported, the rest is written, the outside untouched.
TEST_F(ExportEngine, SymbolicLinksBelowTheOutputFolderAreNeverFollowed) {
  Use({{"..\\data\\text\\a.txt", ToBytes("entry a")}, {"..\\ok.txt", ToBytes("fine")}});
  struct Case {
    const char* what;
    ExportLayout layout;
    const char* link;    // below the output folder
    const char* target;  // below the outside folder
    const char* shown;   // the path the refusal names, below the output folder
  };
  const Case cases[] = {
      {"link where a folder goes", ExportLayout::Tree, "data", "", "data"},
      {"link where a deeper folder goes", ExportLayout::Tree, "data/text", "", "data/text"},
      {"link to a file outside where a file goes", ExportLayout::Tree, "data/text/a.txt",
       "victim.txt", "data/text/a.txt"},
      {"dangling link where a file goes", ExportLayout::Tree, "data/text/a.txt", "new.txt",
       "data/text/a.txt"},
      {"link to a folder where a file goes", ExportLayout::Tree, "data/text/a.txt", "",
       "data/text/a.txt"},
      {"flat: link to a file outside", ExportLayout::Flat, "a.txt", "victim.txt", "a.txt"},
      {"flat: dangling link", ExportLayout::Flat, "a.txt", "new.txt", "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir_ / "out", outside = dir_ / "outside";
    fs::remove_all(out);
    fs::remove_all(outside);
    fs::create_directories(outside);
    test::WriteFile(outside / "victim.txt", "keep me");
    fs::create_directories((out / c.link).parent_path());
    fs::create_symlink(outside / c.target, out / c.link);

    const ExportResult r = Export(std::nullopt, c.layout);
    EXPECT_EQ(r.written, std::vector<size_t>{2});
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].index, 1u);
    EXPECT_EQ(r.problems[0].kind, ErrorKind::RefusedName);
    EXPECT_EQ(r.problems[0].reason, "a symbolic link is in the way: " + (out / c.shown).string());
    EXPECT_EQ(ReadTree(outside), (Tree{{"victim.txt", ToBytes("keep me")}}));
    EXPECT_TRUE(fs::is_symlink(out / c.link)) << "the link itself stays as it was";
    EXPECT_EQ(test::ReadFile(out / "ok.txt"), ToBytes("fine"));
  }
}

TEST_F(ExportEngine, TheOutputFolderItselfMayBeALink) {
  Use({{"..\\data\\a.txt", ToBytes("entry a")}});
  fs::create_directories(dir_ / "real");
  fs::create_symlink(dir_ / "real", dir_ / "chosen");
  const ExportResult r = Export(std::nullopt, ExportLayout::Tree, 2, dir_ / "chosen");
  EXPECT_EQ(r.written, std::vector<size_t>{1});
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(ReadTree(dir_ / "real"), (Tree{{"data/a.txt", ToBytes("entry a")}}));
}

// More folders than the engine keeps open: the rest are opened again for each file, still
// without following links.
TEST_F(ExportEngine, FoldersBeyondTheOnesKeptOpenAreWalkedSafelyToo) {
  std::vector<std::pair<std::string, Bytes>> entries;
  Tree expected;
  for (int i = 0; i < 300; ++i) {
    entries.push_back({"..\\d" + std::to_string(i) + "\\f.txt", ToBytes(std::to_string(i))});
    expected["d" + std::to_string(i) + "/f.txt"] = ToBytes(std::to_string(i));
  }
  Use(entries);
  const ExportResult r = Export();
  EXPECT_EQ(r.written.size(), 300u);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(ReadTree(out()), expected);
}

TEST_F(ExportEngine, OneAndTwoThreadsGiveTheSameTree) {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "..\\d" + std::to_string(i % 7) + "\\s" + std::to_string(i % 3);
    Bytes content(size_t(i * 37 % 5000), uint8_t(i));
    for (size_t k = 0; k < content.size(); k += 7) content[k] = uint8_t(k * i);
    // Every tenth entry reuses an earlier path.
    const int id = i % 10 == 9 ? i - 5 : i;
    entries.push_back({folder + "\\f" + std::to_string(id) + ".dat", content});
  }
  entries.push_back({"..\\..\\out.txt", ToBytes("refused")});
  Bytes bytes = test::MakePack(entries);
  SpoilBody(bytes, 17);
  Use(bytes);
  const ExportResult one = Export(std::nullopt, ExportLayout::Tree, 1, dir_ / "one");
  const ExportResult two = Export(std::nullopt, ExportLayout::Tree, 2, dir_ / "two");
  EXPECT_EQ(ReadTree(dir_ / "one"), ReadTree(dir_ / "two"));
  EXPECT_EQ(one.written, two.written);
  EXPECT_EQ(one.replaced, two.replaced);
  ASSERT_EQ(one.problems.size(), two.problems.size());
  for (size_t k = 0; k < one.problems.size(); ++k) {
    EXPECT_EQ(one.problems[k].index, two.problems[k].index);
    EXPECT_EQ(one.problems[k].reason, two.problems[k].reason);
  }
  EXPECT_EQ(one.problems.size(), 2u);
}

// A 32-bit TGA of `w` x `h` pixels, each a shade of `seed`.
Bytes Tga(int w, int h, int seed) {
  Bytes b(18, 0);
  b[2] = 2, b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h),
  b[15] = uint8_t(h >> 8);
  b[16] = 32, b[17] = 0x28;
  for (int i = 0; i < w * h; ++i)
    b.insert(b.end(), {uint8_t(i * seed), uint8_t(i >> 3), uint8_t(seed), 255});
  return b;
}

// Converting a picture to PNG takes many times its file's bytes: the workers convert no more
// pictures at once than the memory budget holds, and one larger than the whole budget alone.
TEST_F(ExportEngine, PicturesAreConvertedWithinTheMemoryBudget) {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 12; ++i)
    entries.push_back({"..\\p\\" + std::to_string(i) + ".tga", Tga(64, 64, i)});
  Use(entries);
  // Each needs its stored and unpacked bytes (at most 2 x 16,403) and 14 bytes a pixel: about
  // 90,000 bytes. 200,000 hold two of them, never three.
  struct Case {
    uint64_t budget;
    int most;
  };
  for (const Case c : {Case{1, 1}, Case{200000, 2}}) {
    SCOPED_TRACE(c.budget);
    std::atomic<int> now{0}, most{0};
    ExportRequest r;
    r.pack = pack_.get();
    r.outputDir = dir_ / ("out" + std::to_string(c.budget));
    r.threads = 4;
    r.imagesAsPng = true;
    r.memoryBudget = c.budget;
    r.decodeImage = [&](std::string_view name, ByteView content) {
      const int n = ++now;
      for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
      }
      auto image = DecodeImageEntry(name, content);
      --now;
      return image;
    };
    auto result = ExportEntries(r);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->written.size(), entries.size());
    EXPECT_TRUE(result->problems.empty());
    EXPECT_LE(most.load(), c.most);
    EXPECT_EQ(ReadTree(r.outputDir).size(), entries.size());
  }
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

TEST(ExportEngineKeep, ExistingFilesAndEarlierDuplicatesAreKept) {
  TempDir dir;
  test::WriteFile(dir / "Data.zrk", test::MakePack({{"..\\data\\a.ini", ToBytes("new a")},
                                                    {"..\\data\\b.ini", ToBytes("new b")},
                                                    {"..\\data\\c.ini", ToBytes("first c")},
                                                    {"..\\data\\c.ini", ToBytes("second c")}}));
  auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok()) << pack.error();
  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directories(out / "data");
  test::WriteFile(out / "data" / "a.ini", ToBytes("old a"));
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove(out / "data" / "b.ini");
    std::filesystem::remove(out / "data" / "c.ini");
    ExportRequest r;
    r.pack = pack->get();
    r.outputDir = out;
    r.threads = threads;
    r.keepExisting = true;
    auto result = ExportEntries(r);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->written, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(result->kept, (std::vector<size_t>{1, 4}));
    EXPECT_TRUE(result->problems.empty());
    EXPECT_TRUE(result->replaced.empty());
    EXPECT_EQ(test::ReadFile(out / "data" / "a.ini"), ToBytes("old a"));
    EXPECT_EQ(test::ReadFile(out / "data" / "b.ini"), ToBytes("new b"));
    EXPECT_EQ(test::ReadFile(out / "data" / "c.ini"), ToBytes("first c"));
  }
}

}  // namespace
}  // namespace zrk

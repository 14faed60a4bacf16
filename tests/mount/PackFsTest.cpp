// The pack as a file system, driven call by call without FUSE: what each call leaves in the
// pack file, read back with a Pack of its own, and how another program's change between two
// calls is met. The clock is the test's, so that the window in which a look at the pack's
// size and time stands in for a full check is reached for sure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/pack/Pack.h"
#include "mount/PackFs.h"
#include "support/Fixtures.h"

namespace zrk::mount {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the model told its listener.
struct Told : PackFsListener {
  void DropInode(uint64_t ino) override { inodes.insert(ino); }
  void DropName(uint64_t parent, std::string_view name) override {
    names.emplace(parent, std::string(name));
  }
  std::set<uint64_t> inodes;
  std::set<std::pair<uint64_t, std::string>> names;
};

class PackFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports_.clear();
    told_ = {};
    test::WritePackFile(pack(), {{"..\\data\\ui\\a.png", test::ToBytes("png bytes")},
                                 {"..\\data\\b.txt", test::ToBytes("bee")},
                                 {"..\\data\\empty.txt", {}},
                                 {"..\\readme.txt", test::ToBytes("read me")},
                                 {"..\\data\\Upper.txt", test::ToBytes("old name")}});
    auto opened = Pack::Open(pack().string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    PackFs::Options options;
    options.report = [this](const std::string& line) { reports_.push_back(line); };
    options.clock = [this] { return now_; };
    options.wallClock = [this] { return wall_; };
    options.scratchBytes = scratchBytes_;
    fs_ = std::make_unique<PackFs>(std::move(*opened), pack().string(), std::move(options));
    fs_->SetListener(&told_);
  }

  fs::path pack() const { return tmp_ / "Data.zrk"; }

  // The pack as another program reads it: entry name -> content.
  std::map<std::string, std::string> PackContents() const {
    std::map<std::string, std::string> got;
    auto p = Pack::Open(pack().string(), OpenMode::ReadOnly);
    EXPECT_TRUE(p.ok());
    if (!p) return got;
    for (size_t i = 1; i <= (*p)->Entries().Size(); ++i)
      got[std::string((*p)->Entries().Name(i))] = test::ToText(test::ContentOf(**p, i));
    return got;
  }

  // The content a reader of `path` gets, or "error N".
  std::string ReadThrough(const std::string& path) {
    uint64_t h = 0;
    if (int err = fs_->Open(path, {}, h)) return "error " + std::to_string(-err);
    std::string got;
    std::string_view piece;
    for (int err; (err = fs_->Read(h, 4, int64_t(got.size()), piece)) == 0 && !piece.empty();)
      got += piece;
    EXPECT_EQ(fs_->Release(h), 0);
    return got;
  }

  // Every name that listing `path` gives, "." and ".." aside, with a "/" after folders.
  std::set<std::string> Names(const std::string& path) {
    std::set<std::string> names;
    const int err = fs_->List(path, 0, [&](const std::string& name, bool folder, int64_t) {
      if (name != "." && name != "..") names.insert(name + (folder ? "/" : ""));
      return true;
    });
    EXPECT_EQ(err, 0) << path;
    return names;
  }

  bool IsFolder(const std::string& path) {
    Attr attr;
    return fs_->Getattr(path, attr) == 0 && attr.folder;
  }

  int GetattrError(const std::string& path) {
    Attr attr;
    return fs_->Getattr(path, attr);
  }

  // Writes `text` to a new file `path` and closes it.
  int MakeFile(const std::string& path, const std::string& text) {
    uint64_t h = 0;
    if (int err = fs_->Create(path, h)) return err;
    EXPECT_EQ(fs_->Write(h, text.data(), text.size(), 0), int(text.size()));
    return fs_->Release(h);
  }

  // The file's modification time, in seconds.
  time_t TimeOf(const std::string& path) {
    Attr attr;
    EXPECT_EQ(fs_->Getattr(path, attr), 0) << path;
    return attr.time.tv_sec;
  }

  std::uintmax_t PackSize() const { return fs::file_size(pack()); }

  // Another program changes the pack.
  template <typename Change>
  void OtherProgram(Change&& change) {
    auto other = Pack::Open(pack().string());
    ASSERT_TRUE(other.ok()) << other.error();
    change(**other);
  }

  test::TempDir tmp_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(1000h);
  timespec wall_{2'000'000'000, 0};
  size_t scratchBytes_ = 1 << 20;
  std::vector<std::string> reports_;
  Told told_;
  std::unique_ptr<PackFs> fs_;
};

// A write reaches the pack only when the file is flushed or closed, as one add or replace.
TEST_F(PackFsTest, WritesReachThePackWhenTheFileIsFlushedOrClosed) {
  struct Case {
    const char* what;
    std::string path;
    bool create;
    OpenFlags flags;
    int64_t offset;
    std::string text;
    bool flushFirst;
    std::string entry, expected;
  };
  const Case cases[] = {
      {"a new file", "data/new.txt", true, {}, 0, "fresh", false, "..\\data\\new.txt", "fresh"},
      {"a new file, flushed", "new.txt", true, {}, 0, "top", true, "..\\new.txt", "top"},
      {"a file emptied by its open",
       "data/b.txt",
       false,
       {true, true},
       0,
       "sea",
       false,
       "..\\data\\b.txt",
       "sea"},
      {"a file written in its middle",
       "readme.txt",
       false,
       {true, false},
       5,
       "ME!",
       true,
       "..\\readme.txt",
       "read ME!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t h = 0;
    ASSERT_EQ(c.create ? fs_->Create(c.path, h) : fs_->Open(c.path, c.flags, h), 0);
    ASSERT_EQ(fs_->Write(h, c.text.data(), c.text.size(), c.offset), int(c.text.size()));
    EXPECT_NE(PackContents()[c.entry], c.expected) << "written before the file was closed";
    Attr attr;
    ASSERT_EQ(fs_->Getattr(c.path, attr), 0);
    EXPECT_EQ(attr.size, c.expected.size());
    EXPECT_TRUE(attr.changing);
    if (c.flushFirst) {
      ASSERT_EQ(fs_->Flush(h), 0);
      EXPECT_EQ(PackContents()[c.entry], c.expected);
    }
    ASSERT_EQ(fs_->Release(h), 0);
    EXPECT_EQ(PackContents()[c.entry], c.expected);
    EXPECT_EQ(ReadThrough(c.path), c.expected);
  }
  EXPECT_TRUE(reports_.empty()) << reports_.front();
}

TEST_F(PackFsTest, ARenameOverAFileReplacesItsContentAndRemovesTheSource) {
  uint64_t reader = 0;
  ASSERT_EQ(fs_->Open("data/b.txt", {}, reader), 0);
  uint64_t h = 0;
  ASSERT_EQ(fs_->Create("data/b.txt.new", h), 0);
  ASSERT_EQ(fs_->Write(h, "saved", 5, 0), 5);
  ASSERT_EQ(fs_->Release(h), 0);
  ASSERT_EQ(fs_->Rename("data/b.txt.new", "data/b.txt"), 0);
  const auto got = PackContents();
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(got.count("..\\data\\b.txt.new"), 0u);
  EXPECT_EQ(got.at("..\\data\\b.txt"), "saved");
  EXPECT_EQ(ReadThrough("data/b.txt"), "saved");
  EXPECT_EQ(GetattrError("data/b.txt.new"), -ENOENT);
  // A reader of the file renamed over goes on reading what it read.
  std::string_view piece;
  ASSERT_EQ(fs_->Read(reader, 16, 0, piece), 0);
  EXPECT_EQ(piece, "bee");
  EXPECT_EQ(fs_->Release(reader), 0);
}

TEST_F(PackFsTest, UnlinkRemovesTheEntry) {
  ASSERT_EQ(fs_->Unlink("readme.txt"), 0);
  EXPECT_EQ(PackContents().count("..\\readme.txt"), 0u);
  EXPECT_EQ(PackContents().size(), 4u);
  EXPECT_EQ(GetattrError("readme.txt"), -ENOENT);
  EXPECT_EQ(Names(""), (std::set<std::string>{"data/"}));
  EXPECT_EQ(fs_->Unlink("readme.txt"), -ENOENT);
}

TEST_F(PackFsTest, AFolderMadeByMkdirStaysUntilRmdirAndNeverReachesThePack) {
  ASSERT_EQ(fs_->Mkdir("data/new"), 0);
  EXPECT_TRUE(IsFolder("data/new"));
  EXPECT_TRUE(Names("data").count("new/"));
  EXPECT_TRUE(Names("data/new").empty());
  EXPECT_EQ(PackContents().size(), 5u);
  // Another program's change builds the tree anew: the empty folder stays.
  OtherProgram([](Pack& p) { ASSERT_TRUE(p.RewriteEntryBody(4, test::ToBytes("other")).ok()); });
  now_ += 1s;
  EXPECT_TRUE(IsFolder("data/new"));
  ASSERT_EQ(fs_->Rmdir("data/new"), 0);
  EXPECT_EQ(GetattrError("data/new"), -ENOENT);
  EXPECT_FALSE(Names("data").count("new/"));
  EXPECT_EQ(PackContents().size(), 5u);
}

TEST_F(PackFsTest, AFolderEmptiedThroughTheMountStaysUntilRemoved) {
  struct Case {
    const char* what;
    std::function<int(PackFs&)> empty;
  };
  const Case cases[] = {
      {"its last file removed", [](PackFs& f) { return f.Unlink("data/ui/a.png"); }},
      {"its last file moved out", [](PackFs& f) { return f.Rename("data/ui/a.png", "a.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(c.empty(*fs_), 0);
    EXPECT_TRUE(IsFolder("data/ui"));
    EXPECT_TRUE(Names("data").count("ui/"));
    EXPECT_TRUE(Names("data/ui").empty());
    for (const auto& [name, content] : PackContents())
      EXPECT_EQ(name.find("\\ui\\"), std::string::npos) << name;
    ASSERT_EQ(fs_->Rmdir("data/ui"), 0);
    EXPECT_EQ(GetattrError("data/ui"), -ENOENT);
  }
}

// Calls refused with the errno that a file system gives, leaving the pack as it was.
TEST_F(PackFsTest, RefusesWithTheErrnoOfAFileSystem) {
  struct Case {
    const char* what;
    std::function<int(PackFs&)> call;
    int err;
  };
  const Case cases[] = {
      {"unlink of a folder", [](PackFs& f) { return f.Unlink("data"); }, EISDIR},
      {"unlink of nothing", [](PackFs& f) { return f.Unlink("nothing"); }, ENOENT},
      {"rmdir of a full folder", [](PackFs& f) { return f.Rmdir("data"); }, ENOTEMPTY},
      {"rmdir of a file", [](PackFs& f) { return f.Rmdir("readme.txt"); }, ENOTDIR},
      {"rmdir of the top", [](PackFs& f) { return f.Rmdir(""); }, EBUSY},
      {"mkdir of a taken name", [](PackFs& f) { return f.Mkdir("data/b.txt"); }, EEXIST},
      {"mkdir in no folder", [](PackFs& f) { return f.Mkdir("no/such"); }, ENOENT},
      {"mkdir in a file", [](PackFs& f) { return f.Mkdir("readme.txt/x"); }, ENOTDIR},
      {"rename over a folder", [](PackFs& f) { return f.Rename("readme.txt", "data"); }, EISDIR},
      {"rename into itself", [](PackFs& f) { return f.Rename("data", "data/ui/x"); }, EINVAL},
      {"rename that swaps",
       [](PackFs& f) { return f.Rename("readme.txt", "data/b.txt", {.exchange = true}); }, EINVAL},
      {"rename over with no-replace",
       [](PackFs& f) { return f.Rename("readme.txt", "data/b.txt", {.noReplace = true}); }, EEXIST},
      {"open of a folder",
       [](PackFs& f) {
         uint64_t h;
         return f.Open("data", {}, h);
       },
       EISDIR},
  };
  const auto before = PackContents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(*fs_), -c.err);
    EXPECT_EQ(PackContents(), before);
  }
}

// A save goes ahead only while the pack holds the file as it was opened: another program's
// change to that file is kept, while a change to another file does not stand in the way.
TEST_F(PackFsTest, ASaveFailsAsStaleOnlyWhenItsOwnEntryChanged) {
  struct Case {
    const char* what;
    size_t otherIndex;
    int err;
    std::string expected;
  };
  const Case cases[] = {
      {"another program wrote this file", 2, ESTALE, "theirs"},
      {"another program wrote another file", 4, 0, "mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    uint64_t h = 0;
    ASSERT_EQ(fs_->Open("data/b.txt", {.write = true, .truncate = true}, h), 0);
    ASSERT_EQ(fs_->Write(h, "mine", 4, 0), 4);
    OtherProgram([&](Pack& p) {
      ASSERT_TRUE(p.RewriteEntryBody(c.otherIndex, test::ToBytes("theirs")).ok());
    });
    EXPECT_EQ(fs_->Flush(h), -c.err);
    EXPECT_EQ(PackContents()["..\\data\\b.txt"], c.expected);
    EXPECT_EQ(fs_->Release(h), 0);
    EXPECT_EQ(c.err != 0, !reports_.empty());
  }
}

// Another program removes an entry, and the pack keeps its size and time: only its table
// tells. Within the window after a full check, a look at the pack's size and time stands in
// for the check, so the table is stale until the next full one: an open through it must still
// give the right content, and once the window has passed a look-up sees the change.
TEST_F(PackFsTest, AnOpenThroughAStaleTableGivesTheRightContent) {
  struct Case {
    const char* what;
    size_t removed;
    std::string removedPath;
  };
  const Case cases[] = {
      {"an entry before the one opened (later entries move up)", 1, "data/ui/a.png"},
      {"an entry after the one opened", 4, "readme.txt"},
  };
  for (const Case& c : cases) {
    for (const bool windowPassed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (windowPassed ? ", window passed" : ", within window"));
      SetUp();
      ASSERT_EQ(GetattrError("data/b.txt"), 0);  // the full check that opens the window
      struct stat seen;
      ASSERT_EQ(::stat(pack().c_str(), &seen), 0);
      OtherProgram([&](Pack& p) { ASSERT_TRUE(p.RemoveEntries({c.removed}).ok()); });
      const timespec times[2] = {seen.st_atim, seen.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, pack().c_str(), times, 0), 0);
      struct stat now;
      ASSERT_EQ(::stat(pack().c_str(), &now), 0);
      ASSERT_EQ(now.st_size, seen.st_size) << "the change must not show in the pack's size";
      ASSERT_EQ(now.st_ino, seen.st_ino);
      if (windowPassed) {
        now_ += 20ms;
        EXPECT_EQ(GetattrError(c.removedPath), -ENOENT);
      } else {
        now_ += 19ms;
        // Still within the window: the table has not been read again, which is the case the
        // open has to meet.
        ASSERT_EQ(GetattrError(c.removedPath), 0);
      }
      EXPECT_EQ(ReadThrough("data/b.txt"), "bee");
      EXPECT_EQ(ReadThrough("readme.txt"), c.removed == 4 ? "error 2" : "read me");
      EXPECT_EQ(GetattrError(c.removedPath), -ENOENT);
    }
  }
}

// What the kernel keeps of a path that another program removed is taken back from it.
TEST_F(PackFsTest, AnotherProgramsChangeIsToldToTheListener) {
  const uint64_t data = fs_->Intern("data");
  const uint64_t b = fs_->Intern("data/b.txt");
  const uint64_t readme = fs_->Intern("readme.txt");
  EXPECT_EQ(*fs_->PathOfInode(b), "data/b.txt");
  OtherProgram([](Pack& p) {
    ASSERT_TRUE(p.RemoveEntries({4}).ok());
    ASSERT_TRUE(p.RewriteEntryBody(2, test::ToBytes("changed")).ok());
  });
  fs_->Recheck();
  EXPECT_TRUE(told_.names.count({PackFs::ROOT_INODE, "readme.txt"}));
  EXPECT_TRUE(told_.inodes.count(readme));
  EXPECT_TRUE(told_.inodes.count(b)) << "its size and pages changed";
  EXPECT_TRUE(told_.inodes.count(data)) << "a folder's listing is dropped";
  EXPECT_EQ(fs_->PathOfInode(readme), nullptr);
  EXPECT_EQ(*fs_->PathOfInode(b), "data/b.txt");
  // A removal through the mount is told once the answer has gone out.
  told_ = {};
  fs_->Intern("data/empty.txt");
  ASSERT_EQ(fs_->Unlink("data/b.txt"), 0);
  EXPECT_EQ(fs_->PathOfInode(b), nullptr);
  fs_->AfterRequest();
  EXPECT_FALSE(told_.names.count({data, "b.txt"})) << "the kernel drops its own name";
}

// A listing handed out a piece at a time goes on after the last name it gave, even when the
// folder changes between two pieces.
TEST_F(PackFsTest, AListingResumesAfterItsLastName) {
  for (int k = 0; k < 20; ++k) {
    uint64_t h = 0;
    ASSERT_EQ(fs_->Create("data/f" + std::to_string(k), h), 0);
    ASSERT_EQ(fs_->Release(h), 0);
  }
  std::set<std::string> all = Names("data");
  ASSERT_EQ(all.size(), 24u);
  std::multiset<std::string> got;
  int64_t position = 0;
  for (bool more = true; more;) {
    int taken = 0;
    more = false;
    ASSERT_EQ(fs_->List("data", position,
                        [&](const std::string& name, bool, int64_t at) {
                          if (taken == 3) {
                            more = true;  // full: the next piece starts after `position`
                            return false;
                          }
                          ++taken;
                          position = at;
                          if (name != "." && name != "..") got.insert(name);
                          return true;
                        }),
              0);
    // Between two pieces a name that was listed goes, as rm -r removes while it lists.
    if (!got.empty() && got.count("f3") && all.count("f3")) {
      ASSERT_EQ(fs_->Unlink("data/f3"), 0);
      all.erase("f3");
    }
  }
  for (std::string name : all) {
    if (name.ends_with('/')) name.pop_back();
    EXPECT_EQ(got.count(name), 1u) << name;
  }
}

// Names are found as the game's Windows finds them, letter case aside, and new ones are
// stored lower-cased; a name that differs from a file's only in case is that file.
TEST_F(PackFsTest, NamesIgnoreLetterCaseAndNewOnesAreStoredLowerCased) {
  struct Case {
    const char* what;
    std::function<int(PackFs&)> call;
    std::string entry, content;  // what the pack then holds ("" for no such entry)
  };
  const Case cases[] = {
      {"a file read in another case",
       [](PackFs& f) {
         uint64_t h;
         int err = f.Open("DATA/B.TXT", {}, h);
         return err ? err : f.Release(h);
       },
       "..\\data\\b.txt", "bee"},
      {"a new file with capitals", [this](PackFs&) { return MakeFile("data/NewMod.TXT", "new"); },
       "..\\data\\newmod.txt", "new"},
      {"a new file in a new folder with capitals",
       [this](PackFs& f) {
         int err = f.Mkdir("data/Mods");
         return err ? err : MakeFile("data/Mods/Credits.TXT", "thanks");
       },
       "..\\data\\mods\\credits.txt", "thanks"},
      {"made over a file that differs only in case",
       [this](PackFs&) { return MakeFile("data/UPPER.TXT", "mine"); }, "..\\data\\Upper.txt",
       "mine"},
      {"a rename that changes only case",
       [](PackFs& f) { return f.Rename("data/b.txt", "data/B.TXT"); }, "..\\data\\b.txt", "bee"},
      {"a literal percent sign", [this](PackFs&) { return MakeFile("data/50%.txt", "half"); },
       "..\\data\\50%.txt", "half"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const size_t before = PackContents().size();
    ASSERT_EQ(c.call(*fs_), 0);
    const auto got = PackContents();
    ASSERT_TRUE(got.count(c.entry));
    EXPECT_EQ(got.at(c.entry), c.content);
    EXPECT_LE(got.size(), before + 1);
    EXPECT_TRUE(reports_.empty()) << reports_.front();
  }
  // Made in one spelling, found in every other: sed makes sedkBPexv and renames it.
  SetUp();
  ASSERT_EQ(MakeFile("data/KeepMe", "x"), 0);
  EXPECT_EQ(ReadThrough("data/keepme"), "x");
  EXPECT_EQ(ReadThrough("Data/KEEPME"), "x");
  EXPECT_EQ(fs_->Rename("data/KeepMe", "data/Kept"), 0);
  EXPECT_EQ(fs_->Unlink("DATA/KEPT"), 0);
  EXPECT_EQ(PackContents().count("..\\data\\kept"), 0u);
  // A literal percent sign that cannot start an escape is shown as typed; typed as its escape
  // it is the same file.
  ASSERT_EQ(MakeFile("50%.txt", "half"), 0);
  EXPECT_EQ(ReadThrough("50%25.txt"), "half");
  EXPECT_TRUE(Names("").count("50%.txt"));
  ASSERT_EQ(MakeFile("100%41.txt", "escaped"), 0);  // %41 is the escape of "A": 100a.txt
  EXPECT_EQ(PackContents()["..\\100a.txt"], "escaped");
}

// Files that editors and tools make for their own bookkeeping stay in memory: the pack never
// sees them, unless one is renamed to an ordinary name, which is then one replace or one add.
TEST_F(PackFsTest, ScratchFilesStayInMemoryUntilRenamedToAnOrdinaryName) {
  struct Case {
    const char* what;
    std::string scratch, target;  // target "" when the scratch file is removed instead
    std::string entry;            // the entry the rename saves
  };
  const Case cases[] = {
      {"sed -i", "data/sedkBPexv", "data/b.txt", "..\\data\\b.txt"},
      {"rsync's temporary name, a new file", "data/.Credits.TXT.x1Y2z3", "data/Credits.TXT",
       "..\\data\\credits.txt"},
      {"Python's temporary file", "tmpab_cd123", "readme.txt", "..\\readme.txt"},
      {"perl -pi", "data/XXdr6sIS", "data/b.txt", "..\\data\\b.txt"},
      {"vim's swap file", "data/.b.txt.swp", "", ""},
      {"vim's probe", "data/4913", "", ""},
      {"a backup", "data/b.txt~", "", ""},
      {"inside a hidden folder", "data/.git/index", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.scratch.find("/.git/") != std::string::npos) {
      ASSERT_EQ(fs_->Mkdir("data/.git"), 0);
    }
    const auto before = PackContents();
    const auto sizeBefore = PackSize();
    ASSERT_EQ(MakeFile(c.scratch, "scratch text"), 0);
    Attr attr;
    ASSERT_EQ(fs_->Getattr(c.scratch, attr), 0);
    EXPECT_TRUE(attr.scratch);
    EXPECT_EQ(attr.size, 12u);
    EXPECT_EQ(ReadThrough(c.scratch), "scratch text");
    EXPECT_TRUE(Names(std::string(ParentOf(fs_->Canonical(c.scratch))))
                    .count(std::string(LeafOf(fs_->Canonical(c.scratch)))));
    EXPECT_EQ(PackContents(), before);
    EXPECT_EQ(PackSize(), sizeBefore) << "not a byte written";
    if (c.target.empty()) {
      ASSERT_EQ(fs_->Unlink(c.scratch), 0);
      EXPECT_EQ(GetattrError(c.scratch), -ENOENT);
      EXPECT_EQ(PackContents(), before);
      EXPECT_EQ(PackSize(), sizeBefore);
      continue;
    }
    ASSERT_EQ(fs_->Rename(c.scratch, c.target), 0);
    auto after = PackContents();
    EXPECT_EQ(after.at(c.entry), "scratch text");
    after.erase(c.entry);
    auto expected = before;
    expected.erase(c.entry);
    EXPECT_EQ(after, expected) << "one replace or one add, and nothing else";
    EXPECT_EQ(GetattrError(c.scratch), -ENOENT);
  }
}

TEST_F(PackFsTest, ScratchFilesAreBoundedAndNamedAtTheEnd) {
  scratchBytes_ = 100;
  SetUp();
  uint64_t h = 0;
  ASSERT_EQ(fs_->Create(".big.swp", h), 0);
  const std::string block(60, 'x');
  EXPECT_EQ(fs_->Write(h, block.data(), block.size(), 0), 60);
  EXPECT_EQ(fs_->Write(h, block.data(), block.size(), 60), -ENOSPC);
  EXPECT_EQ(fs_->Release(h), 0);
  ASSERT_FALSE(reports_.empty());
  EXPECT_NE(reports_.back().find("scratch=SIZE"), std::string::npos) << reports_.back();
  // Removing it gives the room back.
  ASSERT_EQ(fs_->Unlink(".big.swp"), 0);
  EXPECT_EQ(MakeFile("data/.kept~", std::string(90, 'y')), 0);
  reports_.clear();
  const auto before = PackContents();
  EXPECT_TRUE(fs_->SaveOpenFiles());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("not stored: data/.kept~"), std::string::npos) << reports_[0];
  EXPECT_EQ(PackContents(), before);
}

// An entry's time is its last change as the mount knows it: other entries' changes, by the
// mount or by another program, move no other file's time, and a time set is kept.
TEST_F(PackFsTest, EachFileKeepsTheTimeOfItsOwnLastChange) {
  const time_t mounted = TimeOf("readme.txt");
  wall_.tv_sec += 100;
  ASSERT_EQ(MakeFile("data/b.txt", "saved"), 0);
  EXPECT_EQ(TimeOf("data/b.txt"), wall_.tv_sec);
  EXPECT_EQ(TimeOf("readme.txt"), mounted);
  struct Case {
    const char* what;
    std::function<void(Pack&)> change;
    std::string changed;  // the one path whose time moves ("" for none)
  };
  const Case cases[] = {
      {"another program replaces readme.txt",
       [](Pack& p) { ASSERT_TRUE(p.RewriteEntryBody(4, test::ToBytes("new")).ok()); },
       "readme.txt"},
      {"another program adds an entry",
       [](Pack& p) { ASSERT_TRUE(p.AppendEntry("..\\added.txt", test::ToBytes("a")).ok()); },
       "added.txt"},
      {"another program removes an entry", [](Pack& p) { ASSERT_TRUE(p.RemoveEntries({1}).ok()); },
       ""},
      {"another program compacts the pack", [](Pack& p) { ASSERT_TRUE(p.Compact().ok()); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, time_t> times;
    for (const char* path : {"data/b.txt", "data/empty.txt", "readme.txt", "data/Upper.txt"})
      if (GetattrError(path) == 0) times[path] = TimeOf(path);
    wall_.tv_sec += 100;
    OtherProgram(c.change);
    now_ += 1s;
    fs_->Recheck();
    for (const auto& [path, time] : times)
      EXPECT_EQ(TimeOf(path), path == c.changed ? wall_.tv_sec : time) << path;
    if (!c.changed.empty()) {
      EXPECT_EQ(TimeOf(c.changed), wall_.tv_sec);
    }
  }
  // A time set (touch, rsync, tar) is what the file shows, and follows a rename.
  const timespec set{1'500'000'000, 0};
  ASSERT_EQ(fs_->SetTime("data/b.txt", &set), 0);
  EXPECT_EQ(TimeOf("data/b.txt"), set.tv_sec);
  ASSERT_EQ(fs_->Rename("data/b.txt", "data/c.txt"), 0);
  EXPECT_EQ(TimeOf("data/c.txt"), set.tv_sec);
  // Set on a scratch file before the rename that saves it, as rsync does.
  ASSERT_EQ(MakeFile("data/.d.txt.XyZ", "d"), 0);
  ASSERT_EQ(fs_->SetTime("data/.d.txt.XyZ", &set), 0);
  ASSERT_EQ(fs_->Rename("data/.d.txt.XyZ", "data/d.txt"), 0);
  EXPECT_EQ(TimeOf("data/d.txt"), set.tv_sec);
}

// A save fails as stale only when another program changed that very file since it was
// opened: a compaction, which moves every body as it is, or a change to another entry does
// not stand in the way.
TEST_F(PackFsTest, ACompactionOrAnotherFilesChangeDoesNotMakeASaveStale) {
  struct Case {
    const char* what;
    std::function<void(Pack&)> change;
  };
  const Case cases[] = {
      {"compact", [](Pack& p) { ASSERT_TRUE(p.Compact().ok()); }},
      {"remove an earlier entry", [](Pack& p) { ASSERT_TRUE(p.RemoveEntries({1}).ok()); }},
      {"rename another entry",
       [](Pack& p) { ASSERT_TRUE(p.RenameEntry(4, "..\\moved.txt").ok()); }},
      {"add an entry",
       [](Pack& p) { ASSERT_TRUE(p.AppendEntry("..\\z.txt", test::ToBytes("z")).ok()); }},
  };
  for (const Case& c : cases) {
    for (const bool truncate : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (truncate ? ", opened emptied" : ""));
      SetUp();
      uint64_t h = 0;
      ASSERT_EQ(fs_->Open("data/b.txt", {.write = true, .truncate = truncate}, h), 0);
      ASSERT_EQ(fs_->Write(h, "mine", 4, 0), 4);
      OtherProgram(c.change);
      now_ += 1s;
      EXPECT_EQ(fs_->Flush(h), 0);
      EXPECT_EQ(fs_->Release(h), 0);
      EXPECT_EQ(PackContents()["..\\data\\b.txt"], "mine");
      EXPECT_TRUE(reports_.empty()) << reports_.front();
    }
  }
}

// A child that closes the copy of a file it inherited mid-write saves nothing: the pack keeps
// the old content until the process that opened the file closes it.
TEST_F(PackFsTest, OnlyTheProcessThatOpenedAFileSavesIt) {
  uint64_t h = 0;
  ASSERT_EQ(fs_->Open("data/b.txt", {.write = true, .truncate = true, .owner = 100}, h), 0);
  ASSERT_EQ(fs_->Write(h, "half", 4, 0), 4);
  EXPECT_EQ(fs_->Flush(h, 200), 0);
  EXPECT_EQ(PackContents()["..\\data\\b.txt"], "bee") << "the child's close saved half a file";
  ASSERT_EQ(fs_->Write(h, " and the rest", 13, 4), 13);
  EXPECT_EQ(fs_->Flush(h, 100), 0);
  EXPECT_EQ(PackContents()["..\\data\\b.txt"], "half and the rest");
  EXPECT_EQ(fs_->Release(h), 0);
  // A file made anew is no different.
  ASSERT_EQ(fs_->Create("data/new.txt", h, 100), 0);
  ASSERT_EQ(fs_->Write(h, "part", 4, 0), 4);
  EXPECT_EQ(fs_->Flush(h, 300), 0);
  EXPECT_EQ(PackContents().count("..\\data\\new.txt"), 0u);
  EXPECT_EQ(fs_->Flush(h, 100), 0);
  EXPECT_EQ(PackContents()["..\\data\\new.txt"], "part");
  EXPECT_EQ(fs_->Release(h), 0);
  // Killed mid-write, the opener's files are closed by the system: nothing of them is saved.
  ASSERT_EQ(fs_->Open("readme.txt", {.write = true, .truncate = true, .owner = 100}, h), 0);
  ASSERT_EQ(fs_->Write(h, "cut sh", 6, 0), 6);
  EXPECT_EQ(fs_->Flush(h, 100, true), 0);
  EXPECT_EQ(fs_->Release(h), 0);
  EXPECT_EQ(PackContents()["..\\readme.txt"], "read me");
  ASSERT_EQ(fs_->Create("data/cut.txt", h, 100), 0);
  ASSERT_EQ(fs_->Write(h, "cut", 3, 0), 3);
  EXPECT_EQ(fs_->Flush(h, 100, true), 0);
  EXPECT_EQ(fs_->Release(h), 0);
  EXPECT_EQ(PackContents().count("..\\data\\cut.txt"), 0u);
  EXPECT_EQ(GetattrError("data/cut.txt"), -ENOENT);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_NE(reports_[0].find("was killed"), std::string::npos) << reports_[0];
}

}  // namespace
}  // namespace zrk::mount

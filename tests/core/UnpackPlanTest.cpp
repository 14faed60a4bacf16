// Which entry gets a path when entries are written one after another: the claims that unpack,
// export and the comparison of a folder with its pack all decide with.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/export/UnpackPlan.h"

namespace zrk {
namespace {

// Entries are numbered from 1 in the order given, so names[0] is entry 1 in the expectations
// below. Their contents are left empty, since these tests turn on names alone.
EntryTable TableOf(const std::vector<std::string>& names) {
  EntryTable table;
  for (const std::string& name : names) table.Add(name, PackEntry{});
  return table;
}

TEST(UnpackPlan, EachPathGoesToOneEntryAndEveryOtherIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    // Each output path with the number of the entry that ends up written there.
    std::map<std::string, size_t> files;
    // Entry number and reason, in the order of the entries.
    std::vector<std::pair<size_t, std::string>> refused;
  };
  // The leading "..\" or "zz\" is not part of the output path, which is how two different names
  // meet at dup.txt. A second ".." does climb out and is refused. In the fourth case the reason
  // for folder a names entry 1 and not entry 2, although both need it. The last case gives the
  // names in GBK, where BD E7 is the character whose UTF-8 form is E7 95 8C.
  const Case cases[] = {
      {"of two entries of one path the later is written, and the earlier is not refused",
       {"..\\dup.txt", "zz\\dup.txt"},
       {{"dup.txt", 2}},
       {}},
      {"a file where a later entry needs a folder",
       {"..\\x", "..\\x\\in.txt"},
       {{"x", 1}},
       {{2, "cannot create the folder x: the earlier entry ..\\x is written there as a file"}}},
      {"a folder where a later entry would be a file",
       {"..\\y\\in.txt", "..\\y"},
       {{"y/in.txt", 1}},
       {{2, "cannot write y: the earlier entry ..\\y\\in.txt needs a folder there"}}},
      {"a folder at any depth names the entry that needed it first",
       {"..\\a\\b\\c.txt", "..\\a\\d.txt", "..\\a\\b", "..\\a"},
       {{"a/b/c.txt", 1}, {"a/d.txt", 2}},
       {{3, "cannot write a/b: the earlier entry ..\\a\\b\\c.txt needs a folder there"},
        {4, "cannot write a: the earlier entry ..\\a\\b\\c.txt needs a folder there"}}},
      {"a replaced file still stands in the way, named by the entry that took it first",
       {"..\\d", "zz\\d", "..\\d\\e.txt"},
       {{"d", 2}},
       {{3, "cannot create the folder d: the earlier entry ..\\d is written there as a file"}}},
      {"names that would leave the folder are refused with the name's fault",
       {"..\\..\\escape.txt", "", "..\\ok.txt"},
       {{"ok.txt", 3}},
       {{1, "refused: the name climbs out of the output folder (\"..\")"},
        {2, "refused: the entry has no name"}}},
      {"paths and names in the reasons are UTF-8",
       {"..\\\xBD\xE7", "..\\\xBD\xE7\\x.txt"},
       {{"\xE7\x95\x8C", 1}},
       {{2,
         "cannot create the folder \xE7\x95\x8C: the earlier entry ..\\\xE7\x95\x8C is "
         "written there as a file"}}},
  };
  for (const Case& c : cases) {
    const UnpackPlan plan = PlanUnpack(TableOf(c.names));
    // Copied into a sorted map so that it can be compared with the expected one as a whole.
    const std::map<std::string, size_t> files(plan.fileOf.begin(), plan.fileOf.end());
    EXPECT_EQ(files, c.files) << c.what;
    // Compared as a list, so order, numbers and wording must all match, and an unexpected refusal
    // fails too.
    EXPECT_EQ(plan.refused, c.refused) << c.what;
  }
}

// The outcome of one claim in a few words: the path written, with "renamed" and the tag of the
// claim it replaces, or "kept", or the reason of a refusal.
std::string Told(const PathClaims::Outcome& o) {
  // Refusals and kept entries come first, because the path is dereferenced below and is needed
  // only when something is written.
  if (o.refused) return "refused: " + o.reason;
  if (o.keptOut) return "kept";
  std::string told = (o.renamed ? "renamed " : "") + *o.path;
  // This number is the tag passed to Claim, not the number of an entry.
  if (o.replaces) told += " replaces " + std::to_string(*o.replaces);
  return told;
}

TEST(PathClaims, ALaterEntryOfATakenFileReplacesItIsKeptOutOrIsRenamed) {
  struct Step {
    std::string path;
    // The entry that makes the claim, numbered from 1.
    size_t index;
    std::string told;
  };
  struct Case {
    const char* what;
    PathClaims::Twins twins;
    // An offset into the path: with 4, "out/a/b" claims folders from "a" on, and "out/" counts as
    // given.
    size_t from;  // where the folders that are claimed begin
    std::vector<Step> steps;
  };
  // "replaces" counts steps from 0, so "x replaces 1" means the claim of step 1, made by entry 2.
  // In the renaming case step 1 turns "dup (2).txt" into a folder, so entry 3 gets number 3;
  // claimed again, it gets the same name and replaces its own step 2. The number goes before the
  // extension, or at the end of a name without one. In the last case "out" can be claimed as a
  // file because folders before the offset are not recorded.
  const Case cases[] = {
      {"the last of several entries of one file replaces the one before it",
       {},
       0,
       {{"x", 1, "x"},
        {"x", 2, "x replaces 0"},
        {"x", 3, "x replaces 1"},
        {"x/y", 4,
         "refused: cannot create the folder x: the earlier entry ..\\e1 is written there as a "
         "file"}}},
      {"kept out: the earlier file stays, also for the same entry claimed again",
       {.keep = true},
       0,
       {{"x", 1, "x"},
        {"x", 2, "kept"},
        {"x", 1, "kept"},
        {"x/y", 3,
         "refused: cannot create "
         "the folder x: the earlier "
         "entry ..\\e1 is written "
         "there as a file"}}},
      {"renamed: the first free number in the folder, past a folder of that name; the same "
       "entry claimed again writes its one file",
       {.rename = true},
       0,
       {{"d/dup.txt", 1, "d/dup.txt"},
        {"d/dup (2).txt/z", 2, "d/dup (2).txt/z"},
        {"d/dup.txt", 3, "renamed d/dup (3).txt"},
        {"d/dup.txt", 3, "renamed d/dup (3).txt replaces 2"},
        {"d/dup.txt", 1, "d/dup.txt replaces 0"},
        {"noext", 4, "noext"},
        {"noext", 5, "renamed noext (2)"}}},
      {"renamed and kept: a later entry gets a name of its own, an entry claimed again is kept",
       {.rename = true, .keep = true},
       0,
       {{"dup.txt", 1, "dup.txt"},
        {"dup.txt", 2, "renamed dup (2).txt"},
        {"dup.txt", 2, "kept"},
        {"dup.txt", 1, "kept"}}},
      {"below an output folder: reasons show the whole path, the output folder is no claim",
       {},
       4,
       {{"out/a/b", 1, "out/a/b"},
        {"out/a", 2, "refused: cannot write out/a: the earlier entry ..\\e1 needs a folder there"},
        {"out", 3, "out"}}},
  };
  // Reasons quote names from this table by entry number, which is why they say "..\e1" whatever
  // path was claimed. The table must reach the highest number used in the steps.
  const EntryTable table =
      TableOf({"..\\e1", "..\\e2", "..\\e3", "..\\e4", "..\\e5", "..\\e6", "..\\e7"});
  for (const Case& c : cases) {
    // Each case starts with no claims, since a claim affects all that follow it.
    PathClaims claims(table, c.twins);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      // The step number serves as the tag, which ties every "replaces" to a line of the case. The
      // steps must run in order, as each outcome depends on the claims before it.
      EXPECT_EQ(Told(claims.Claim(s.path, c.from, s.index, k)), s.told) << c.what << ", step " << k;
    }
  }
}

}  // namespace
}  // namespace zrk

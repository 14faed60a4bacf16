#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/base/Result.h"
#include "core/compare/PackDiff.h"
#include "core/names/EntryNames.h"
#include "core/pack/Pack.h"

namespace zrk {

/// What a sync of a pack from its folder does, worked out from their comparison.
struct SyncPlan {
  /// The changes, in the order they are made: replaced entries (Changed), then added files
  /// (Added), then removed entries (Removed), each group in the comparison's order.
  std::vector<DiffLine> changes;
  /// Files that no entry maps to and that are not added (adding was not asked for).
  std::vector<DiffLine> newFiles;
  /// Entries whose file is missing and that stay (removing was not asked for).
  std::vector<DiffLine> missingFiles;
  /// With adding: new files that cannot be added under their name, each with the reason in
  /// `nameError`. A sync must not start while there are any.
  std::vector<DiffLine> refused;
};

/// Plans the sync of `pack` from the comparison `diff` of the pack with its folder: every
/// changed file replaces its entry's content; with `add`, new files become entries, named by
/// the rule of every new name (MakeNewEntryName): A-Z lower-cased unless `letters` is Keep;
/// with `remove`, entries whose file is missing go.
SyncPlan PlanSync(const Pack& pack, const DiffResult& diff, bool add, bool remove,
                  LetterCase letters = LetterCase::Lower);

/// What a sync did.
struct SyncReport {
  std::vector<DiffLine> done;     ///< changes made, in the order made
  std::vector<DiffLine> notDone;  ///< changes not made, after a failure or a stop
  Status failure;                 ///< why it stopped at a change; ok when none failed
  bool stopped = false;           ///< `keepGoing` asked to stop
};

/// Makes the planned changes in `pack` from the files below `folder`, through the pack's
/// crash-safe writers: each entry holds its old content or its new one, never a mix, whenever
/// the process stops. Replaced bodies are written in batches with one flush to disk each.
/// `keepGoing` is asked before each file; when it says no, or a change fails, what was read
/// before that file is written and nothing after it.
SyncReport ApplySync(Pack& pack, const std::filesystem::path& folder,
                     const std::vector<DiffLine>& changes,
                     const std::function<bool()>& keepGoing = {});

}  // namespace zrk

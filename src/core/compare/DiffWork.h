#pragma once
// Pieces that the comparisons of packs and of a pack with a folder share. Not for use
// outside the library's comparison code.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/Bytes.h"
#include "core/compare/PackDiff.h"
#include "core/pack/Pack.h"

namespace zrk::diff {

/// The content that unpack writes for entry `index` of `pack` (a file of `fileSize` bytes), as
/// ContentAsWritten gives it; for a body outside the file or one that does not unpack,
/// `problem` says why in a comparison's words. `stored` and `unpacked` are the calling
/// thread's buffers; the view points into them.
ByteView UnpackedAsWritten(const Pack& pack, size_t index, int64_t fileSize, Bytes& stored,
                           Bytes& unpacked, std::string& problem);

/// Runs `work(job, worker)` for jobs 0 .. jobs - 1 on `threads` threads, reporting through
/// `progress` about once per thousandth. Returns false when progress asked to stop.
bool RunJobs(size_t jobs, unsigned threads,
             const std::function<bool(size_t done, size_t total)>& progress,
             const std::function<void(size_t job, unsigned worker)>& work);

/// Sorts the lines by text, then status, and the notes by text.
void SortResult(DiffResult& result);

/// The error of a comparison that progress stopped.
Error Stopped();

}  // namespace zrk::diff

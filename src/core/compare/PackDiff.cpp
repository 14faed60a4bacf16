// Comparing two packs entry by entry: stored bytes first, unpacking only where they differ.
#include "core/compare/PackDiff.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/compare/DiffWork.h"
#include "core/export/ExportEngine.h"
#include "core/names/Gbk.h"
#include "core/pack/PayloadCodec.h"

namespace zrk {
namespace diff {

// Passes the work to ContentAsWritten and puts its fault into words. `problem` is not touched when
// there is no fault, so callers hand in an empty string and test it for emptiness afterwards.
ByteView UnpackedAsWritten(const Pack& pack, size_t index, int64_t fileSize, Bytes& stored,
                           Bytes& unpacked, std::string& problem) {
  BodyFault fault = BodyFault::None;
  const ByteView content = ContentAsWritten(pack, index, fileSize, stored, unpacked, fault);
  if (fault != BodyFault::None)
    problem = fault == BodyFault::OutsideThePack ? "its stored bytes lie outside the pack"
                                                 : "its body does not unpack";
  return content;
}

// Threads claim job numbers from one shared counter, so no job runs twice. After a stop, jobs
// already claimed still finish and the rest never start. `work` runs on several threads at once
// and must write only to slots of its own job or worker.
bool RunJobs(size_t jobs, unsigned threads,
             const std::function<bool(size_t done, size_t total)>& progress,
             const std::function<void(size_t job, unsigned worker)>& work) {
  std::atomic<size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::mutex progressMutex;
  size_t reported = 0;
  // Asked before any work, so a refusal here runs no job.
  if (progress && !progress(0, jobs)) return false;
  auto run = [&](unsigned worker) {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t job = next.fetch_add(1);
      if (job >= jobs) break;
      work(job, worker);
      const size_t d = done.fetch_add(1) + 1;
      if (!progress) continue;
      // With 5000 jobs, the 5th completion moves the thousandth from 0 to 1 and is reported, while
      // the 6th stays at 1 and is skipped. Runs of up to 1000 jobs try to report each completion,
      // and the last job is never skipped here.
      if (d != jobs && jobs > 1000 && d * 1000 / jobs == (d - 1) * 1000 / jobs) continue;
      std::lock_guard<std::mutex> hold(progressMutex);
      // Read again under the lock, because other threads may have finished jobs while this one
      // waited. With the check against `reported`, the counts given to progress only grow.
      const size_t now = done.load();
      if (now <= reported || stop.load()) continue;
      reported = now;
      // A refusal at the final report also makes RunJobs return false, although all jobs have run.
      if (!progress(now, jobs)) stop.store(true);
    }
  };
  // No more threads than jobs, and at most 64: 8 threads for 3 jobs become 3. The inner clamp
  // keeps the upper bound at 1 when there are no jobs, as std::clamp needs bounds in order.
  const unsigned n = unsigned(std::clamp<size_t>(threads, 1, std::clamp<size_t>(jobs, 1, 64)));
  if (n == 1) {
    run(0);
  } else {
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < n; ++w) workers.emplace_back(run, w);
    // `run` uses this function's locals by reference, so all threads must end before it returns.
    for (auto& t : workers) t.join();
  }
  return !stop.load();
}

// Stable sorting keeps the two notes of one pair, old pack before new, in the order its worker
// pushed them.
void SortResult(DiffResult& result) {
  std::stable_sort(result.lines.begin(), result.lines.end(),
                   [](const DiffLine& a, const DiffLine& b) {
                     if (a.text != b.text) return a.text < b.text;
                     return a.status < b.status;
                   });
  std::stable_sort(result.notes.begin(), result.notes.end(),
                   [](const DiffNote& a, const DiffNote& b) { return a.text < b.text; });
}

Error Stopped() { return Error{"the comparison was stopped", ErrorKind::Cancelled}; }

}  // namespace diff

namespace {

// Stored bytes are compared in pieces of this size, so that a difference near the start of
// a large body is found without reading the rest.
constexpr size_t PIECE = 512 * 1024;

// Each thread keeps its buffers for the whole run.
struct Buffers {
  Bytes oldPiece, newPiece;
  // Separate sets for old and new, since the views into both are alive together when the contents
  // are compared.
  Bytes oldStored, newStored, oldUnpacked, newUnpacked;
};

// True when both records are the same numbers of the same stored bytes: then they unpack to
// the same content, whatever it is, and nothing needs unpacking.
bool SameStoredBytes(const Pack& a, const PackEntry& ea, int64_t sizeA, const Pack& b,
                     const PackEntry& eb, int64_t sizeB, Buffers& buf) {
  // False means only "not shown to be the same"; the caller then unpacks both sides to decide.
  if (ea.storedSize != eb.storedSize || ea.unpackedSize != eb.unpackedSize || ea.storedSize < 0)
    return false;
  const int64_t length = ea.storedSize;
  // A body reaching outside its pack goes the slow way too, where the problem gets its note.
  if (ea.bodyOffset < 0 || eb.bodyOffset < 0 || ea.bodyOffset + length > sizeA ||
      eb.bodyOffset + length > sizeB)
    return false;
  if (buf.oldPiece.size() < PIECE) {
    buf.oldPiece.resize(PIECE);
    buf.newPiece.resize(PIECE);
  }
  // 1,200,000 bytes are read as 524,288, 524,288 and 151,424. An empty body skips the loop and
  // counts as the same.
  for (int64_t at = 0; at < length;) {
    const size_t n = size_t(std::min<int64_t>(int64_t(PIECE), length - at));
    if (a.ReadAt(ea.bodyOffset + at, buf.oldPiece.data(), n) != n ||
        b.ReadAt(eb.bodyOffset + at, buf.newPiece.data(), n) != n ||
        std::memcmp(buf.oldPiece.data(), buf.newPiece.data(), n) != 0)
      return false;
    at += int64_t(n);
  }
  return true;
}

}  // namespace

Result<DiffResult> DiffPacks(const Pack& oldPack, const Pack& newPack, const DiffOptions& options) {
  const EntryTable& oldTable = oldPack.Entries();
  const EntryTable& newTable = newPack.Entries();
  const auto oldSize = oldPack.FileSize();
  if (!oldSize) return oldSize.failure();
  const auto newSize = newPack.FileSize();
  if (!newSize) return newSize.failure();

  // Both tables in name order, each name's entries in table order: a merge of the two pairs
  // the k-th entry of a name on one side with the k-th on the other.
  auto byName = [&options](const EntryTable& t) {
    std::vector<size_t> order;
    order.reserve(t.Size());
    // Entries count from 1, which leaves 0 free to mean "no entry on this side" in the lines
    // below.
    for (size_t i = 1; i <= t.Size(); ++i)
      if (!options.exclude || !options.exclude->MatchesEntry(t.Name(i))) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return t.Name(a) < t.Name(b); });
    return order;
  };
  const std::vector<size_t> olds = byName(oldTable), news = byName(newTable);
  DiffResult result;
  auto line = [&](DiffStatus status, size_t oldIndex, size_t newIndex) {
    DiffLine l;
    l.status = status;
    l.name = std::string(oldIndex ? oldTable.Name(oldIndex) : newTable.Name(newIndex));
    l.text = GbkNameToText(l.name);
    l.oldIndex = oldIndex;
    l.newIndex = newIndex;
    if (oldIndex) l.oldSize = oldTable.At(oldIndex).unpackedSize;
    if (newIndex) l.newSize = newTable.At(newIndex).unpackedSize;
    return l;
  };
  std::vector<std::pair<size_t, size_t>> pairs;
  // Relies on both lists being sorted by the same byte order. Old a, a, b against new a, c gives
  // one pair of a, then the second a and b as removed, and c as added.
  for (size_t o = 0, n = 0; o < olds.size() || n < news.size();) {
    const int order = o == olds.size()   ? 1
                      : n == news.size() ? -1
                                         : oldTable.Name(olds[o]).compare(newTable.Name(news[n]));
    if (order < 0) {
      result.lines.push_back(line(DiffStatus::Removed, olds[o++], 0));
    } else if (order > 0) {
      result.lines.push_back(line(DiffStatus::Added, 0, news[n++]));
    } else {
      pairs.emplace_back(olds[o++], news[n++]);
    }
  }
  // Read in the order the new pack holds its bodies: on a cold disk that is one sweep.
  std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    return newTable.At(a.second).bodyOffset < newTable.At(b.second).bodyOffset;
  });

  const unsigned threads = std::max(1u, options.threads);
  std::vector<Buffers> buffers(threads);
  // Bytes rather than vector<bool>, whose neighbouring elements share storage and could not be
  // written from several threads at once.
  std::vector<uint8_t> differs(pairs.size(), 0);
  std::vector<std::vector<DiffNote>> notes(threads);
  const bool finished =
      diff::RunJobs(pairs.size(), threads, options.progress, [&](size_t job, unsigned worker) {
        const auto [o, n] = pairs[job];
        Buffers& buf = buffers[worker];
        const PackEntry& eo = oldTable.At(o);
        const PackEntry& en = newTable.At(n);
        // Leaves `differs` at 0 and adds no note, even if the shared body would not unpack.
        if (SameStoredBytes(oldPack, eo, *oldSize, newPack, en, *newSize, buf)) return;
        std::string oldProblem, newProblem;
        const ByteView a = diff::UnpackedAsWritten(oldPack, o, *oldSize, buf.oldStored,
                                                   buf.oldUnpacked, oldProblem);
        const ByteView b = diff::UnpackedAsWritten(newPack, n, *newSize, buf.newStored,
                                                   buf.newUnpacked, newProblem);
        // Bodies stored differently but unpacking to the same bytes are not a change. Sizes go
        // first because this std::equal takes the second range to be as long as the first.
        differs[job] = a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin());
        const std::string text = GbkNameToText(oldTable.Name(o));
        const char* const counted = "; compared as the empty file unpack writes for it";
        if (!oldProblem.empty())
          notes[worker].push_back({text, "in " + oldPack.Path() + ": " + oldProblem + counted});
        if (!newProblem.empty())
          notes[worker].push_back({text, "in " + newPack.Path() + ": " + newProblem + counted});
      });
  if (!finished) return diff::Stopped();
  result.compared = pairs.size();
  for (size_t k = 0; k < pairs.size(); ++k)
    if (differs[k])
      result.lines.push_back(line(DiffStatus::Changed, pairs[k].first, pairs[k].second));
  for (auto& list : notes)
    for (auto& note : list) result.notes.push_back(std::move(note));
  diff::SortResult(result);
  return result;
}

// Gives entry numbers of the new pack in table order; the lines themselves are sorted by text.
std::vector<size_t> AddedOrChanged(const DiffResult& diff) {
  std::vector<size_t> entries;
  for (const DiffLine& l : diff.lines)
    if (l.newIndex != 0 && l.status != DiffStatus::Removed) entries.push_back(l.newIndex);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace zrk

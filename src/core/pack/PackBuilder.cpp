#include "core/pack/PackBuilder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/base/EntryTable.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileIo.h"
#include "core/system/MemoryBudget.h"

namespace zrk {
namespace {

// One entry ready to be written: its name and stored body, or why it cannot be.
struct Prepared {
  std::string name;
  StoredBody body;
  MemoryBudget::Claim memory;  // the body's bytes, until the writer has written them
};

// What preparing an entry of `size` bytes holds at its peak: the content, the compressor's
// output area and the stored body copied out of it.
uint64_t PrepareCost(uint64_t size) { return 3 * size + size / 1000 + 64 * 1024; }

Result<Prepared> Prepare(const std::function<Result<NewEntry>(size_t)>& next, size_t i, int level) {
  auto entry = next(i);
  if (!entry) return entry.failure();
  if (entry->name.empty() || entry->name.size() > PACK_NAME_SIZE)
    return Error{"the name \"" + GbkToUtf8(entry->name) + "\" is " +
                     std::to_string(entry->name.size()) + " bytes long; a pack name holds 1 to 260",
                 ErrorKind::RefusedName};
  if (Status s = CheckEntrySize(GbkNameToText(entry->name), entry->content.size()); !s)
    return s.failure();
  auto body = MakeStoredBody(entry->content, level);
  if (!body) return Error{"cannot compress " + GbkToUtf8(entry->name)};
  return Prepared{std::move(entry->name), std::move(*body), {}};
}

// Hands out entries prepared (read and compressed) by several threads, in entry order. The
// workers run ahead of the writer as far as the memory budget lets them, so that one large
// entry does not leave the other threads idle until the writer has it. Prepared bodies are
// the same whatever the thread, so the pack is the same byte for byte for any number of
// threads.
class PreparedQueue {
 public:
  PreparedQueue(const std::function<Result<NewEntry>(size_t)>& next,
                const std::function<uint64_t(size_t)>& sizeOf, size_t count, unsigned threads,
                int level, MemoryBudget& budget)
      : next_(next),
        sizeOf_(sizeOf),
        count_(count),
        level_(level),
        ahead_(size_t(threads) * 1024),
        budget_(budget) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  ~PreparedQueue() {
    {
      std::lock_guard hold(mutex_);
      stop_ = true;
    }
    budget_.Stop();
    changed_.notify_all();
    for (auto& w : workers_) w.join();
  }
  /// Entry i, once it is ready; entries must be taken in order.
  Result<Prepared> Take(size_t i) {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [&] { return ready_.count(i) != 0; });
    auto node = ready_.extract(i);
    taken_ = i + 1;
    changed_.notify_all();
    return std::move(node.mapped());
  }

 private:
  void Work() {
    for (;;) {
      size_t i;
      MemoryBudget::Claim memory;
      {
        std::unique_lock hold(mutex_);
        changed_.wait(hold,
                      [&] { return stop_ || claimed_ >= count_ || claimed_ < taken_ + ahead_; });
        if (stop_ || claimed_ >= count_) return;
        i = claimed_++;
        // Claims queue in entry order: what entry i waits for is held only by entries before
        // it, which the writer takes in turn, so the budget cannot stall the writer.
        memory = budget_.Queue(PrepareCost(sizeOf_(i)));
      }
      if (!memory.Wait()) return;  // stopped
      auto prepared = Prepare(next_, i, level_);
      if (prepared) {
        memory.Shrink(prepared->body.stored.size());
        prepared->memory = std::move(memory);
      }
      {
        std::lock_guard hold(mutex_);
        ready_.emplace(i, std::move(prepared));
      }
      changed_.notify_all();
    }
  }

  const std::function<Result<NewEntry>(size_t)>& next_;
  const std::function<uint64_t(size_t)>& sizeOf_;
  const size_t count_;
  const int level_;
  const size_t ahead_;  // entries at most, whatever their size: bounds the bookkeeping
  MemoryBudget& budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Result<Prepared>> ready_;
  size_t claimed_ = 0, taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Lays out a pack whose contents come one entry at a time from `next`; `sizeOf` tells the
// size of an entry's content before it is read.
Status WritePackStreamed(const std::filesystem::path& path, size_t count,
                         const std::function<Result<NewEntry>(size_t)>& next,
                         const std::function<uint64_t(size_t)>& sizeOf, const ProgressFn& progress,
                         const CreateOptions& options) {
  if (count > size_t(std::numeric_limits<int32_t>::max() / PACK_RECORD_SIZE))
    return Error{"too many entries for one pack"};
  if (options.level < 0 || options.level > MAX_LEVEL)
    return Error{"the compression level must lie between 0 and " + std::to_string(MAX_LEVEL)};
  AtomicFile file(path);
  if (Status s = file.Open(); !s) return s;
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(count) * PACK_RECORD_SIZE;
  Bytes directory(size_t(directoryEnd), 0);
  WriteLE32(directory.data() + PACK_COUNT_OFFSET, int32_t(count));
  int64_t offset = directoryEnd;
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = std::clamp(threads, 1u, 64u);
  MemoryBudget budget(options.memoryBudget ? options.memoryBudget : DefaultMemoryBudget());
  std::optional<PreparedQueue> queue;
  if (threads > 1 && count > 1) queue.emplace(next, sizeOf, count, threads, options.level, budget);
  for (size_t i = 0; i < count; ++i) {
    auto entry = queue ? queue->Take(i) : Prepare(next, i, options.level);
    if (!entry) return entry.failure();
    const StoredBody& body = entry->body;
    if (offset + int64_t(body.stored.size()) > std::numeric_limits<int32_t>::max())
      return Error{
          "the pack would grow past 2 GiB (2^31 - 1 bytes), which its directory cannot address"};
    uint8_t* rec = directory.data() + PACK_DIRECTORY_OFFSET + int64_t(i) * PACK_RECORD_SIZE;
    std::memcpy(rec, entry->name.data(), entry->name.size());
    WriteLE32(rec + RECORD_BODY_OFFSET, int32_t(offset));
    WriteLE32(rec + RECORD_STORED_SIZE, int32_t(body.stored.size()));
    WriteLE32(rec + RECORD_UNPACKED_SIZE, body.unpackedSize);
    if (Status s = file.WriteAt(offset, body.stored); !s) return s;
    offset += int64_t(body.stored.size());
    if (progress && !progress(i + 1, count)) return Error{"cancelled", ErrorKind::Cancelled};
  }
  if (Status s = file.WriteAt(0, directory); !s) return s;
  // A pack already there is replaced under its write lock, never while a writer is half-way.
  auto replacing = PackReplaceLock::Take(path.string());
  if (!replacing) return replacing.failure();
  return file.Commit(true, [&] { return replacing->CheckStillNamed(); });
}

}  // namespace

Status WritePack(const std::filesystem::path& path, const std::vector<NewEntry>& entries) {
  CreateOptions one;
  one.threads = 1;
  return WritePackStreamed(
      path, entries.size(), [&](size_t i) -> Result<NewEntry> { return entries[i]; },
      [&](size_t i) { return uint64_t(entries[i].content.size()); }, {}, one);
}

Result<std::string> EntryNameForFile(const std::filesystem::path& relative, bool keepCase) {
  const std::string rel = relative.generic_string();
  if (rel.find('\\') != std::string::npos)
    return Error{"its name holds a backslash, which a pack reads as a folder separator",
                 ErrorKind::RefusedName};
  std::string utf8 = "..\\" + rel;
  std::replace(utf8.begin(), utf8.end(), '/', '\\');
  // The name exactly as it is: "%41" in a file name is three characters, not an escape.
  auto gbk = Utf8TextToGbk(utf8);
  if (!gbk) return Error{"its name has no GBK form: " + gbk.error(), ErrorKind::RefusedName};
  return MakeNewEntryName(*gbk, keepCase ? LetterCase::Keep : LetterCase::Lower);
}

Result<FolderPlan> PlanPackFromFolder(const std::filesystem::path& folder,
                                      const CreateOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return Error{"not a folder: " + folder.string()};
  std::vector<std::pair<std::filesystem::path, uint64_t>> found;  // path, size
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::error_code sizeError;
    const uint64_t size = it->file_size(sizeError);
    found.emplace_back(it->path(), sizeError ? 0 : size);
  }
  if (ec) return Error{"cannot read the folder " + folder.string() + ": " + ec.message()};
  std::sort(found.begin(), found.end());

  FolderPlan plan;
  std::unordered_map<std::string, size_t> folded;  // name with A-Z folded -> file taking it
  for (const auto& [f, size] : found) {
    const std::filesystem::path relative = f.lexically_relative(folder);
    // A file left out by the user takes no name and is never read, however large.
    if (options.leaveOut && options.leaveOut(relative)) continue;
    auto name = EntryNameForFile(relative, options.keepCase);
    std::string why;
    if (!name) {
      why = name.error();
    } else if (auto [it, fresh] = folded.emplace(AsciiLowerGbk(*name), plan.files.size()); !fresh) {
      why = "its name differs from that of " + plan.files[it->second].path.string() +
            " only in letter case, and one pack cannot hold both";
    }
    if (!why.empty()) {
      if (options.strict) return Error{f.string() + ": " + why, ErrorKind::RefusedName};
      plan.skipped.push_back({f, std::move(why)});
      continue;
    }
    // Refused before anything is read or packed, so that a large folder is not compressed
    // for nothing; a file that grows past the limit later is refused when it is read.
    if (Status fits = CheckEntrySize(f.string(), size); !fits) return fits.failure();
    plan.files.push_back({f, size, std::move(*name)});
  }
  return plan;
}

Result<CreateSummary> CreatePackFromFolder(const std::filesystem::path& packPath,
                                           const std::filesystem::path& folder,
                                           const ProgressFn& progress,
                                           const CreateOptions& options) {
  auto plan = PlanPackFromFolder(folder, options);
  if (!plan) return plan.failure();
  const std::vector<PlannedFile>& files = plan->files;
  Status s = WritePackStreamed(
      packPath, files.size(),
      [&](size_t i) -> Result<NewEntry> {
        auto content = ReadWholeFile(files[i].path);
        if (!content) return content.failure();
        return NewEntry{files[i].name, std::move(*content)};
      },
      [&](size_t i) { return files[i].size; }, progress, options);
  if (!s) return s.failure();
  CreateSummary summary;
  summary.entries = files.size();
  summary.skipped = std::move(plan->skipped);
  return summary;
}

}  // namespace zrk

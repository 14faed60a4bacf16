/*
 * Builds a pack file from a list of entries or from a folder. A folder is first scanned and
 * sorted, and its file names are turned into entry names, before any content is read. One writer
 * loop then takes the entries in order, places their bodies one after another behind the space
 * kept for the directory, and fills in the records in memory. With more than one thread, workers
 * read and compress ahead of that loop through a bounded queue. The directory is written last, and
 * a commit then puts the finished file in place.
 */
#include "core/PackBuilder.h"

#include <fcntl.h>
#include <unistd.h>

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

#include "core/EntryNames.h"
#include "core/EntryTable.h"
#include "core/FileIo.h"
#include "core/Gbk.h"
#include "core/Pack.h"
#include "core/PayloadCodec.h"

namespace zrk {
namespace {

// One entry ready to be written: its name and stored body, or why it cannot be.
struct Prepared {
  std::string name;
  StoredBody body;
};

// Runs on worker threads when there is a queue, so `next` must bear being called from several
// threads at once and in no fixed order.
Result<Prepared> Prepare(const std::function<Result<NewEntry>(size_t)>& next, size_t i, int level) {
  auto entry = next(i);
  if (!entry) return entry.failure();
  if (entry->name.empty() || entry->name.size() > PACK_NAME_SIZE)
    return Error{"the name \"" + GbkToUtf8(entry->name) + "\" is " +
                     std::to_string(entry->name.size()) + " bytes long; a pack name holds 1 to 260",
                 ErrorKind::RefusedName};
  auto body = MakeStoredBody(entry->content, level);
  if (!body) return Error{"cannot compress " + GbkToUtf8(entry->name)};
  // The name is moved out last, because the error messages above still need it.
  return Prepared{std::move(entry->name), std::move(*body)};
}

// Hands out entries prepared (read and compressed) by several threads, in entry order, with a
// bounded number ahead of the one being written. Prepared bodies are the same whatever the
// thread, so the pack is the same byte for byte for any number of threads.
class PreparedQueue {
 public:
  PreparedQueue(const std::function<Result<NewEntry>(size_t)>& next, size_t count, unsigned threads,
                int level)
      : next_(next), count_(count), level_(level), ahead_(size_t(threads) * 4) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }
  // Also runs when the writer gives up early. Each worker finishes the entry it is on, then sees
  // stop_ and returns; joining them keeps the members and `next` alive for as long as they are
  // used.
  ~PreparedQueue() {
    {
      std::lock_guard hold(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_) w.join();
  }
  /// Entry i, once it is ready; entries must be taken in order.
  Result<Prepared> Take(size_t i) {
    std::unique_lock hold(mutex_);
    // Worker threads finish in any order, so this waits for entry i itself, whichever others are
    // ready. A failed entry arrives here too, as a Result holding its error.
    changed_.wait(hold, [&] { return ready_.count(i) != 0; });
    auto node = ready_.extract(i);
    taken_ = i + 1;
    // Raising taken_ opens room for one more claim, so workers held back by the limit must be
    // woken.
    changed_.notify_all();
    return std::move(node.mapped());
  }

 private:
  void Work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock hold(mutex_);
        changed_.wait(hold,
                      [&] { return stop_ || claimed_ >= count_ || claimed_ < taken_ + ahead_; });
        if (stop_ || claimed_ >= count_) return;
        // Claiming under the lock gives each entry to one worker; the slow preparation below runs
        // unlocked.
        i = claimed_++;
      }
      auto prepared = Prepare(next_, i, level_);
      {
        std::lock_guard hold(mutex_);
        ready_.emplace(i, std::move(prepared));
      }
      changed_.notify_all();
    }
  }

  // A reference, not a copy: the function must outlive the queue.
  const std::function<Result<NewEntry>(size_t)>& next_;
  const size_t count_;
  const int level_;
  const size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Result<Prepared>> ready_;
  size_t claimed_ = 0, taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Lays out a pack whose contents come one entry at a time from `next`.
Status WritePackStreamed(const std::filesystem::path& path, size_t count,
                         const std::function<Result<NewEntry>(size_t)>& next,
                         const ProgressFn& progress, const CreateOptions& options) {
  // The bound is 7,064,090 entries, whose directory ends at byte 2,147,483,414, so the first
  // body's offset still fits in a signed 32-bit field.
  if (count > size_t(std::numeric_limits<int32_t>::max() / PACK_RECORD_SIZE))
    return Error{"too many entries for one pack"};
  if (options.level < 0 || options.level > MAX_LEVEL)
    return Error{"the compression level must lie between 0 and " + std::to_string(MAX_LEVEL)};
  AtomicFile file(path);
  if (Status s = file.Open(); !s) return s;
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(count) * PACK_RECORD_SIZE;
  // Zero filled, so the header, the reserved bytes and the rest of each name field need no
  // writing. For two entries it has 54 + 2 * 304 = 662 bytes, and the first body starts at 662.
  Bytes directory(size_t(directoryEnd), 0);
  WriteLE32(directory.data() + PACK_COUNT_OFFSET, int32_t(count));
  int64_t offset = directoryEnd;
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell; the clamp makes that one thread.
  threads = std::clamp(threads, 1u, 64u);
  // Declared after `file`, so on every return the workers are joined before the file object goes
  // away.
  std::optional<PreparedQueue> queue;
  if (threads > 1 && count > 1) queue.emplace(next, count, threads, options.level);
  for (size_t i = 0; i < count; ++i) {
    auto entry = queue ? queue->Take(i) : Prepare(next, i, options.level);
    if (!entry) return entry.failure();
    const StoredBody& body = entry->body;
    // Added in 64 bits, so the sum cannot wrap before it is compared. A pack of exactly 2^31 - 1
    // bytes is still accepted.
    if (offset + int64_t(body.stored.size()) > std::numeric_limits<int32_t>::max())
      return Error{
          "the pack would grow past 2 GiB (2^31 - 1 bytes), which its directory cannot address"};
    uint8_t* rec = directory.data() + PACK_DIRECTORY_OFFSET + int64_t(i) * PACK_RECORD_SIZE;
    // Prepare has limited the name to 260 bytes, so it cannot run into the numbers after it. A
    // name of full length has no terminating zero.
    std::memcpy(rec, entry->name.data(), entry->name.size());
    WriteLE32(rec + RECORD_BODY_OFFSET, int32_t(offset));
    WriteLE32(rec + RECORD_STORED_SIZE, int32_t(body.stored.size()));
    WriteLE32(rec + RECORD_UNPACKED_SIZE, body.unpackedSize);
    if (Status s = file.WriteAt(offset, body.stored); !s) return s;
    offset += int64_t(body.stored.size());
    // Called on the writer's own thread, after the body is written. Cancelling returns before the
    // commit, so a pack already at `path` is not replaced.
    if (progress && !progress(i + 1, count)) return Error{"cancelled", ErrorKind::Cancelled};
  }
  if (Status s = file.WriteAt(0, directory); !s) return s;
  // A pack already there is replaced under its write lock, never while a writer is half-way.
  auto replacing = PackReplaceLock::Take(path.string());
  if (!replacing) return replacing.failure();
  // `replacing` has to live until Commit returns, because the callback uses it.
  return file.Commit(true, [&] { return replacing->CheckStillNamed(); });
}

}  // namespace

Status WritePack(const std::filesystem::path& path, const std::vector<NewEntry>& entries) {
  CreateOptions one;
  // One thread means no queue: entries are prepared one by one on the calling thread.
  one.threads = 1;
  return WritePackStreamed(
      path, entries.size(), [&](size_t i) -> Result<NewEntry> { return entries[i]; }, {}, one);
}

// Turns "Data/A.txt" into "..\data\a.txt", or keeps the case when asked.
Result<std::string> EntryNameForFile(const std::filesystem::path& relative, bool keepCase) {
  const std::string rel = relative.generic_string();
  // Must come before the slashes are replaced; afterwards the file "a\b" could not be told from a
  // file b in folder a.
  if (rel.find('\\') != std::string::npos)
    return Error{"its name holds a backslash, which a pack reads as a folder separator",
                 ErrorKind::RefusedName};
  std::string utf8 = "..\\" + rel;
  std::replace(utf8.begin(), utf8.end(), '/', '\\');
  // The name exactly as it is: "%41" in a file name is three characters, not an escape.
  auto gbk = Utf8TextToGbk(utf8);
  if (!gbk) return Error{"its name has no GBK form: " + gbk.error(), ErrorKind::RefusedName};
  std::string name = keepCase ? std::move(*gbk) : AsciiLowerGbk(*gbk);
  if (Status s = CheckNewEntryName(name); !s) return s.failure();
  // Counts GBK bytes including the "..\" prefix, so a Chinese character costs 2 here and not the 3
  // it takes in UTF-8.
  if (name.size() > PACK_NAME_SIZE)
    return Error{"its entry name is " + std::to_string(name.size()) +
                     " bytes long; a pack name holds at most 260",
                 ErrorKind::RefusedName};
  // Only success matters, the path itself is dropped: it ensures that a pack made here can be
  // unpacked with its folders again.
  if (auto path = EntryOutputPath({}, name, ExportLayout::Tree); !path)
    return Error{"unpack would refuse its entry name: " + path.error(), ErrorKind::RefusedName};
  return name;
}

Result<CreateSummary> CreatePackFromFolder(const std::filesystem::path& packPath,
                                           const std::filesystem::path& folder,
                                           const ProgressFn& progress,
                                           const CreateOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return Error{"not a folder: " + folder.string()};
  std::vector<std::filesystem::path> found;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  if (ec) return Error{"cannot read the folder " + folder.string() + ": " + ec.message()};
  // Directory iteration has no defined order; sorting fixes the order of entries and decides which
  // of two clashing names wins.
  std::sort(found.begin(), found.end());

  CreateSummary summary;
  std::vector<std::filesystem::path> files;
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> folded;  // name with A-Z folded -> file taking it
  for (const auto& f : found) {
    auto name = EntryNameForFile(f.lexically_relative(folder), options.keepCase);
    std::string why;
    if (!name) {
      why = name.error();
    } else if (auto [it, fresh] = folded.emplace(AsciiLowerGbk(*name), files.size()); !fresh) {
      why = "its name differs from that of " + files[it->second].string() +
            " only in letter case, and one pack cannot hold both";
    }
    if (!why.empty()) {
      if (options.strict) return Error{f.string() + ": " + why, ErrorKind::RefusedName};
      summary.skipped.push_back({f, std::move(why)});
      continue;
    }
    // The two lists grow together, so index i means the same file in both; the lambda below
    // depends on it.
    files.push_back(f);
    names.push_back(std::move(*name));
  }
  Status s = WritePackStreamed(
      packPath, files.size(),
      [&](size_t i) -> Result<NewEntry> {
        // Files are read when their turn comes, not up front, so the contents in memory stay
        // bounded. Several workers may be here at once, which works because `files` and `names` no
        // longer change.
        auto content = ReadWholeFile(files[i]);
        if (!content) return content.failure();
        return NewEntry{names[i], std::move(*content)};
      },
      progress, options);
  if (!s) return s.failure();
  summary.entries = files.size();
  return summary;
}

}  // namespace zrk

#include "core/ExportEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/Gbk.h"
#include "core/PayloadCodec.h"

namespace zrk {
namespace {

// Buffers larger than this are given back after the entry that needed them, so that one
// huge entry does not hold its memory for the rest of the run.
constexpr size_t KEEP_BUFFER_BYTES = size_t(64) << 20;

enum class Outcome : uint8_t { NotReached, Written, Problem };

// One entry that the workers write.
struct Job {
  size_t index = 0;
  size_t order = 0;  // position in the request
  const std::string* path = nullptr;
  size_t parentLength = 0;  // the folder is path->substr(0, parentLength)
  Outcome outcome = Outcome::NotReached;
  bool writtenEmpty = false;
  std::string reason;
};

// A path taken by an earlier entry of the request, as a file or as a folder on the way.
struct Claim {
  bool isFile = false;
  size_t job = 0;    // for a file: the job that writes it
  size_t index = 0;  // the entry that took it first
};

std::string Display(const EntryTable& table, size_t index) { return GbkToUtf8(table.Name(index)); }

std::string SysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes `data` to `target` through a temporary file in the same folder and a rename. The
// temporary name is short, so that a target whose name is near the file system's limit
// still works.
Status WriteThroughTemp(const std::string& target, std::string_view folder, ByteView data,
                        unsigned worker, uint64_t& serial) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp.assign(folder);
    temp += "/.zrk-" + std::to_string(::getpid()) + "-" + std::to_string(worker) + "-" +
            std::to_string(serial++) + ".part";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Error{SysError("cannot write " + target)};
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string msg = SysError("cannot write " + target);
      ::close(fd);
      ::unlink(temp.c_str());
      return Error{msg};
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string msg = SysError("cannot write " + target);
    ::unlink(temp.c_str());
    return Error{msg};
  }
  return Status::Ok();
}

class Exporter {
 public:
  Exporter(const ExportRequest& request, ExportResult& result)
      : req_(request), table_(request.pack->Entries()), result_(result) {}

  Status Plan();
  void Run();
  void Collect();

 private:
  void Refuse(size_t order, size_t index, std::string reason) {
    planned_.push_back({order, ExportProblem{index, std::move(reason), false}});
  }
  void AddEntry(size_t order, size_t index);
  Status MakeFolders();
  void Work(unsigned worker);
  void Settled();
  void WriteEntry(Job& job, Bytes& stored, Bytes& unpacked, unsigned worker, uint64_t& serial);

  const ExportRequest& req_;
  const EntryTable& table_;
  ExportResult& result_;
  std::string base_;  // the output folder with a trailing slash
  int64_t fileSize_ = 0;

  std::deque<std::string> paths_;  // stable storage: claims and jobs point into it
  std::unordered_map<std::string_view, Claim> claims_;
  std::vector<Job> jobs_;
  std::vector<bool> dropped_;  // per job: replaced by a later entry or its folder failed
  std::vector<std::pair<size_t, ExportProblem>> planned_;  // (order, problem) found up front
  std::vector<std::pair<size_t, size_t>> replaced_;        // (job, replacing job)

  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  std::atomic<bool> cancel_{false};
  std::mutex progressMutex_;
  size_t reported_ = 0;
};

void Exporter::AddEntry(size_t order, size_t index) {
  if (!table_.Contains(index)) {
    Refuse(order, index, "there is no entry " + std::to_string(index) + " in the pack");
    return;
  }
  auto out = EntryOutputPath(req_.outputDir, table_.Name(index), req_.layout);
  if (!out) {
    Refuse(order, index, "refused: " + out.error());
    return;
  }
  std::string path = out->string();
  // Folders on the way: each one must not be a file that an earlier entry writes.
  std::vector<std::string_view> folders;
  for (size_t slash = path.find('/', base_.size()); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string_view folder = std::string_view(path).substr(0, slash);
    auto it = claims_.find(folder);
    if (it != claims_.end() && it->second.isFile) {
      Refuse(order, index,
             "cannot create the folder " + std::string(folder) + ": the earlier entry " +
                 Display(table_, it->second.index) + " is written there as a file");
      return;
    }
    if (it == claims_.end()) folders.push_back(folder);
  }
  auto it = claims_.find(path);
  if (it != claims_.end() && !it->second.isFile) {
    Refuse(order, index,
           "cannot write " + path + ": the earlier entry " + Display(table_, it->second.index) +
               " needs a folder there");
    return;
  }

  const std::string& stored = paths_.emplace_back(std::move(path));
  const size_t jobId = jobs_.size();
  Job job;
  job.index = index;
  job.order = order;
  job.path = &stored;
  job.parentLength = stored.rfind('/');
  jobs_.push_back(std::move(job));
  dropped_.push_back(false);
  for (const std::string_view folder : folders) {
    // Re-point the view into the stored copy, which never moves.
    const std::string_view kept = std::string_view(stored).substr(0, folder.size());
    claims_.emplace(kept, Claim{false, 0, index});
  }
  if (it != claims_.end()) {
    // Written one after another, the earlier file would be overwritten by this one.
    dropped_[it->second.job] = true;
    replaced_.emplace_back(it->second.job, jobId);
    it->second.job = jobId;
  } else {
    claims_.emplace(std::string_view(stored), Claim{true, jobId, index});
  }
}

Status Exporter::Plan() {
  if (req_.outputDir.empty()) return Error{"no output folder was given"};
  base_ = (req_.outputDir / "").string();
  const auto fileSize = req_.pack->FileSize();
  if (!fileSize) return Error{fileSize.error()};
  fileSize_ = *fileSize;

  if (req_.entries) {
    result_.total = req_.entries->size();
    for (size_t k = 0; k < req_.entries->size(); ++k) AddEntry(k, (*req_.entries)[k]);
  } else {
    result_.total = table_.Size();
    for (size_t i = 1; i <= table_.Size(); ++i) AddEntry(i - 1, i);
  }
  return MakeFolders();
}

// Folders are made here, on one thread and in request order, before any file is written:
// made by several threads at once, a level that one thread removes after a failure could
// take away a folder that another thread is about to fill.
Status Exporter::MakeFolders() {
  const std::string base = req_.outputDir.string();
  if (CreateDirectoryChain(req_.outputDir) < 0)
    return Error{SysError("cannot create the output folder " + base)};
  std::unordered_map<std::string_view, std::string> made;  // folder -> error, empty when made
  for (size_t j = 0; j < jobs_.size(); ++j) {
    if (dropped_[j]) continue;
    Job& job = jobs_[j];
    const std::string_view folder = std::string_view(*job.path).substr(0, job.parentLength);
    auto it = made.find(folder);
    if (it == made.end()) {
      std::string error;
      if (folder.size() >= base_.size() &&
          CreateDirectoryChain(std::filesystem::path(std::string(folder))) < 0)
        error = SysError("cannot create the folder " + std::string(folder));
      it = made.emplace(folder, std::move(error)).first;
    }
    if (!it->second.empty()) {
      dropped_[j] = true;
      Refuse(job.order, job.index, it->second);
    }
  }
  return Status::Ok();
}

void Exporter::WriteEntry(Job& job, Bytes& stored, Bytes& unpacked, unsigned worker,
                          uint64_t& serial) {
  const PackEntry& e = table_.At(job.index);
  ByteView content;
  if (e.unpackedSize != 0) {
    size_t got = 0;
    const bool inFile = e.storedSize > 0 && e.bodyOffset >= 0 && e.bodyOffset < fileSize_;
    if (inFile) {
      // Never more than the file holds: a forged size must not claim memory.
      const size_t want = size_t(std::min<int64_t>(e.storedSize, fileSize_ - e.bodyOffset));
      if (stored.size() < want) stored.resize(want);
      got = req_.pack->ReadAt(e.bodyOffset, stored.data(), want);
    }
    const auto n = UnpackStoredBodyInto(ByteView(stored.data(), got), e.unpackedSize, unpacked);
    if (n) {
      content = ByteView(unpacked.data(), *n);
    } else {
      job.writtenEmpty = true;
      job.reason = (!inFile || got < size_t(e.storedSize)) ? "its stored bytes lie outside the pack"
                                                           : "the body does not unpack";
    }
  }
  const std::string_view folder = std::string_view(*job.path).substr(0, job.parentLength);
  const Status s = WriteThroughTemp(*job.path, folder, content, worker, serial);
  if (!s) {
    job.outcome = Outcome::Problem;
    job.writtenEmpty = false;
    job.reason = job.reason.empty() ? s.error() : job.reason + "; " + s.error();
  } else if (job.writtenEmpty) {
    job.outcome = Outcome::Problem;
    job.reason += "; written as an empty file";
  } else {
    job.outcome = Outcome::Written;
  }
  if (stored.capacity() > KEEP_BUFFER_BYTES) Bytes().swap(stored);
  if (unpacked.capacity() > KEEP_BUFFER_BYTES) Bytes().swap(unpacked);
}

void Exporter::Settled() {
  const size_t total = result_.total;
  const size_t d = done_.fetch_add(1) + 1;
  if (!req_.progress) return;
  // A large export reports about once per thousandth, a small one after every entry.
  if (d != total && total > 1000 && d * 1000 / total == (d - 1) * 1000 / total) return;
  std::lock_guard<std::mutex> lock(progressMutex_);
  const size_t now = done_.load();
  if (now <= reported_ || cancel_.load()) return;
  reported_ = now;
  if (!req_.progress(now, total)) cancel_.store(true);
}

void Exporter::Work(unsigned worker) {
  // Each worker keeps its buffers for the whole run: fresh memory is slow to touch the
  // first time, so a buffer per entry would cost more than the unpacking.
  Bytes stored, unpacked;
  uint64_t serial = 0;
  while (!cancel_.load(std::memory_order_relaxed)) {
    const size_t j = next_.fetch_add(1);
    if (j >= jobs_.size()) break;
    if (dropped_[j]) continue;
    WriteEntry(jobs_[j], stored, unpacked, worker, serial);
    Settled();
  }
}

void Exporter::Run() {
  // Entries settled up front: refused ones, and those replaced by a later entry.
  const size_t settled = planned_.size() + replaced_.size();
  done_.store(settled);
  if (req_.progress) {
    reported_ = settled;
    if (!req_.progress(settled, result_.total)) cancel_.store(true);
  }
  size_t work = 0;
  for (size_t j = 0; j < jobs_.size(); ++j) work += dropped_[j] ? 0 : 1;
  const unsigned threads =
      unsigned(std::clamp<size_t>(req_.threads, 1, std::clamp<size_t>(work, 1, 64)));
  if (threads == 1) {
    Work(0);
  } else {
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w) workers.emplace_back([this, w] { Work(w); });
    for (auto& t : workers) t.join();
  }
  result_.cancelled = cancel_.load();
}

void Exporter::Collect() {
  std::vector<std::pair<size_t, ExportProblem>> problems = std::move(planned_);
  for (Job& job : jobs_) {
    if (job.outcome == Outcome::Written) result_.written.push_back(job.index);
    if (job.outcome == Outcome::Problem)
      problems.push_back(
          {job.order, ExportProblem{job.index, std::move(job.reason), job.writtenEmpty}});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : problems) result_.problems.push_back(std::move(p.second));
  for (const auto& [earlier, later] : replaced_)
    if (jobs_[later].outcome != Outcome::NotReached || !result_.cancelled)
      result_.replaced.emplace_back(jobs_[earlier].index, jobs_[later].index);
}

}  // namespace

Result<ExportResult> ExportEntries(const ExportRequest& request) {
  if (!request.pack) return Error{"no pack is open"};
  ExportResult result;
  Exporter exporter(request, result);
  if (Status s = exporter.Plan(); !s) return Error{s.error()};
  exporter.Run();
  exporter.Collect();
  return result;
}

}  // namespace zrk

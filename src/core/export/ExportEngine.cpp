#include "core/export/ExportEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/export/UnpackPlan.h"
#include "core/images/ImageMemory.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileIo.h"
#include "core/system/FolderBelow.h"
#include "core/system/MemoryBudget.h"

namespace zrk {
namespace {

// Buffers larger than this are given back after the entry that needed them, so that one
// huge entry does not hold its memory for the rest of the run.
constexpr size_t KEEP_BUFFER_BYTES = size_t(64) << 20;
// Folders kept open for writing into them by name; beyond this, a folder is opened again
// for each file that goes there, so that a pack of many folders does not run the process
// out of descriptors.
constexpr size_t MAX_FOLDER_FDS = 256;
// A file already at an entry's path is compared in pieces of this size, so that a difference
// near its start is found without reading the rest.
constexpr size_t COMPARE_PIECE = 512 * 1024;

enum class Outcome : uint8_t { NotReached, Written, Problem, Kept, Unchanged };

// One entry that the workers write.
struct Job {
  size_t index = 0;
  size_t order = 0;  // position in the request
  const std::string* path = nullptr;
  size_t parentLength = 0;   // the folder is path->substr(0, parentLength)
  NativeFile folderFd = -1;  // the folder, opened, or -1 when it is opened for each file
  Outcome outcome = Outcome::NotReached;
  bool writtenEmpty = false;
  bool toPng = false;    // the content is converted to a PNG picture
  bool renamed = false;  // written under a distinct name: its own would take an earlier file's
  bool differs = false;  // a file at its path holds other content, or cannot be read to tell
  std::string reason;
  ErrorKind kind = ErrorKind::Other;
};

// The same as an error whose kind follows errno (no space, read-only medium...).
Error SysFailure(const std::string& what) {
  const int err = errno;
  return Error{what + ": " + std::strerror(err), KindOfErrno(err)};
}

// A worker's buffers, kept for the whole run: fresh memory is slow to touch the first time,
// so a buffer per entry would cost more than the unpacking.
struct Buffers {
  Bytes stored, unpacked;
  Bytes piece;  // a piece of a file already there, compared with the content
};

// Runs `work(worker)` on `threads` threads, or on this one when there is one, and waits.
void OnThreads(unsigned threads, const std::function<void(unsigned)>& work) {
  if (threads <= 1) {
    work(0);
    return;
  }
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) workers.emplace_back(work, w);
  for (auto& t : workers) t.join();
}

class Exporter {
 public:
  Exporter(const ExportRequest& request, ExportResult& result)
      : req_(request),
        table_(request.pack->Entries()),
        result_(result),
        claims_(table_, {.rename = request.distinctNames, .keep = request.keepExisting}) {}

  Status Plan();
  void CompareExisting();
  /// False once nothing more is to be written: cancelled, out of room, or files in the way.
  bool Proceeds() const { return !Stopping() && result_.inTheWay.empty(); }
  Status MakeFolders();
  void Run();
  void Collect();

 private:
  void Refuse(size_t order, size_t index, std::string reason, ErrorKind kind = ErrorKind::Other) {
    planned_.push_back({order, ExportProblem{index, std::move(reason), false, kind}});
  }
  void AddEntry(size_t order, size_t index);
  bool Stopping() const { return cancel_.load(std::memory_order_relaxed) || full_.load(); }
  unsigned ThreadsFor(size_t work) const {
    return unsigned(std::clamp<size_t>(req_.threads, 1, std::clamp<size_t>(work, 1, 64)));
  }
  void ReportStart();
  void Work(unsigned worker);
  void Settled();
  void Poll();
  bool Produce(Job& job, Buffers& buf, MemoryBudget::Claim& memory, Bytes& png, ByteView& content);
  void CompareEntry(Job& job, Buffers& buf);
  void WriteEntry(Job& job, Buffers& buf, const std::string& tempPrefix, uint64_t& serial);

  const ExportRequest& req_;
  const EntryTable& table_;
  ExportResult& result_;
  std::string base_;       // the output folder with a trailing slash
  FileHandle baseFolder_;  // the output folder, opened
  int64_t fileSize_ = 0;
  NameBelow packId_;                    // never replaced by an entry's file
  std::optional<MemoryBudget> budget_;  // what the workers may hold at once

  PathClaims claims_;  // which entry gets each path; jobs point into its paths
  std::vector<Job> jobs_;
  std::vector<bool> dropped_;  // per job: replaced by a later entry or its folder failed
  std::vector<std::pair<size_t, ExportProblem>> planned_;  // (order, problem) found up front
  std::vector<std::pair<size_t, size_t>> replaced_;        // (job, replacing job)
  std::vector<std::pair<size_t, size_t>> keptUpFront_;     // (order, entry) kept

  std::vector<FileHandle> folderFds_;  // folders kept open
  FileHandle compareBase_;             // the output folder, while its files are compared

  bool started_ = false;  // the budget is made and the first progress report went out
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  std::atomic<size_t> polls_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> full_{false};  // a write failed for want of room, with stopWhenFull
  std::mutex progressMutex_;
  size_t reported_ = 0;
};

void Exporter::AddEntry(size_t order, size_t index) {
  if (!table_.Contains(index)) {
    Refuse(order, index, "there is no entry " + std::to_string(index) + " in the pack",
           ErrorKind::NotFound);
    return;
  }
  auto out = EntryOutputPath(req_.outputDir, table_.Name(index), req_.layout);
  if (!out) {
    Refuse(order, index, "refused: " + out.error(), out.kind());
    return;
  }
  const bool toPng = req_.imagesAsPng && IsPngConvertibleName(table_.Name(index));
  if (toPng) out->replace_extension(".png");
  const size_t jobId = jobs_.size();
  PathClaims::Outcome claim = claims_.Claim(out->string(), base_.size(), index, jobId);
  if (claim.refused) {
    Refuse(order, index, std::move(claim.reason));
    return;
  }
  if (claim.keptOut) {
    keptUpFront_.emplace_back(order, index);
    return;
  }
  Job job;
  job.index = index;
  job.order = order;
  job.path = claim.path;
  job.toPng = toPng;
  job.renamed = claim.renamed;
  job.parentLength = claim.path->rfind('/');
  jobs_.push_back(std::move(job));
  dropped_.push_back(false);
  if (claim.replaces) {
    dropped_[*claim.replaces] = true;
    replaced_.emplace_back(*claim.replaces, jobId);
  }
}

Status Exporter::Plan() {
  if (req_.outputDir.empty()) return Error{"no output folder was given", ErrorKind::NotFound};
  base_ = (req_.outputDir / "").string();
  const auto fileSize = req_.pack->FileSize();
  if (!fileSize) return fileSize.failure();
  fileSize_ = *fileSize;
  // The file that the pack's name leads to, links followed: the one the export reads, since
  // a job that reads bodies refuses a pack replaced after its table was read.
  if (const auto packFile = IdentityOfPath(req_.pack->Path()))
    packId_ = {true, false, packFile->device, packFile->inode};

  if (req_.entries) {
    result_.total = req_.entries->size();
    for (size_t k = 0; k < req_.entries->size(); ++k) AddEntry(k, (*req_.entries)[k]);
  } else {
    result_.total = table_.Size();
    for (size_t i = 1; i <= table_.Size(); ++i) AddEntry(i - 1, i);
  }
  return Status::Ok();
}

// Folders are made here, on one thread and in request order, before any file is written:
// made by several threads at once, a level that one thread removes after a failure could
// take away a folder that another thread is about to fill. Below the output folder (which
// may itself be a link: the user chose it), every level is opened without following links.
Status Exporter::MakeFolders() {
  const std::string base = req_.outputDir.string();
  if (CreateDirectoryChain(req_.outputDir) < 0)
    return SysFailure("cannot create the output folder " + base);
  auto opened = OpenFolderToWalk(base, "cannot open the output folder " + base);
  if (!opened) return opened.failure();
  baseFolder_ = std::move(*opened);
  const NativeFile baseFd = baseFolder_.Native();
  // Folders made so far: an open descriptor, or -1 when it is opened again for each file,
  // and the error when it failed.
  struct Folder {
    int fd = -1;
    std::string error;
    ErrorKind kind = ErrorKind::Other;
  };
  std::unordered_map<std::string_view, Folder> made;
  for (size_t j = 0; j < jobs_.size(); ++j) {
    if (dropped_[j]) continue;
    Job& job = jobs_[j];
    const std::string_view folder = std::string_view(*job.path).substr(0, job.parentLength);
    auto it = made.find(folder);
    if (it == made.end()) {
      Folder f;
      if (folder.size() < base_.size()) {
        f.fd = baseFd;  // the output folder itself
      } else {
        const std::string shown(folder);
        auto opened = OpenFolderBelow(baseFd, folder.substr(base_.size()), shown, true);
        if (!opened) {
          f.error = opened.error();
          f.kind = opened.kind();
        } else if (folderFds_.size() < MAX_FOLDER_FDS) {
          f.fd = opened->Native();
          folderFds_.push_back(std::move(*opened));
        }
      }
      it = made.emplace(folder, std::move(f)).first;
    }
    if (!it->second.error.empty()) {
      dropped_[j] = true;
      Refuse(job.order, job.index, it->second.error, it->second.kind);
      if (started_) Settled();
      // A disk with no room for a folder has none for the files either.
      if (req_.stopWhenFull && it->second.kind == ErrorKind::NoSpace) {
        full_.store(true);
        break;
      }
    }
    job.folderFd = it->second.fd;
  }
  return Status::Ok();
}

// Reads, unpacks and, for a picture written as PNG, converts the content of `job`'s file,
// within the memory budget that `memory` then holds; `png` holds a converted picture. False
// when a picture does not convert: the job's outcome says why, and no file is written for it.
bool Exporter::Produce(Job& job, Buffers& buf, MemoryBudget::Claim& memory, Bytes& png,
                       ByteView& content) {
  const PackEntry& e = table_.At(job.index);
  const size_t want = StoredBytesInFile(e, fileSize_);
  // The stored bytes and the unpacked ones, which a stream of `want` bytes cannot make larger
  // than deflate's 1032:1.
  const uint64_t readCost =
      e.unpackedSize > 0
          ? want + std::min<uint64_t>(uint64_t(e.unpackedSize) + 1, uint64_t(want) * 1032 + 1024)
          : 0;
  memory = budget_->Take(readCost);
  auto readContent = [&] {
    job.writtenEmpty = false;
    job.reason.clear();
    BodyFault fault = BodyFault::None;
    content = ContentAsWritten(*req_.pack, job.index, fileSize_, buf.stored, buf.unpacked, fault);
    if (fault == BodyFault::None) return;
    job.writtenEmpty = true;
    job.kind = ErrorKind::Malformed;
    job.reason = fault == BodyFault::OutsideThePack ? "its stored bytes lie outside the pack"
                                                    : "the body does not unpack";
  };
  readContent();
  if (!job.toPng || job.writtenEmpty) return true;
  // Decoding takes many times the picture's file: its header says how much.
  const uint64_t whole = readCost + PictureMemoryEstimate(table_.Name(job.index), content);
  if (!memory.TryGrow(whole)) {
    // Waiting for room while holding the picture could wait for ever on another worker that
    // does the same: everything goes back, the whole is queued for, and the body is read
    // again once it is granted.
    memory.Release();
    Bytes().swap(buf.stored);
    Bytes().swap(buf.unpacked);
    memory = budget_->Take(whole);
    readContent();
    if (job.writtenEmpty) return true;
  }
  auto converted = ConvertImageToPng(table_.Name(job.index), content, req_.decodeImage);
  if (!converted) {
    job.outcome = Outcome::Problem;
    job.kind = converted.kind();
    job.reason = "cannot be converted to PNG: " + converted.error() + "; not written";
    return false;
  }
  png = std::move(*converted);
  content = ByteView(png);
  return true;
}

void TrimBuffers(Buffers& buf) {
  if (buf.stored.capacity() > KEEP_BUFFER_BYTES) Bytes().swap(buf.stored);
  if (buf.unpacked.capacity() > KEEP_BUFFER_BYTES) Bytes().swap(buf.unpacked);
}

// Compares the file already at `job`'s path, if any, with what the job would write there.
void Exporter::CompareEntry(Job& job, Buffers& buf) {
  int64_t size = 0;
  auto opened =
      OpenFileToReadBelow(compareBase_.Native(), job.path->substr(base_.size()), *job.path, &size);
  if (!opened) {
    // Nothing there, or a link, a folder or no regular file in the way: the write says what
    // it finds. A file that cannot be opened would still be replaced, unread.
    const ErrorKind k = opened.kind();
    job.differs =
        k != ErrorKind::NotFound && k != ErrorKind::RefusedName && k != ErrorKind::CannotOpen;
    return;
  }
  const FileHandle file(*opened);
  if (packId_.exists) {
    // The pack being read is never replaced: its write is refused, by name.
    const auto id = file.Identity("");
    if (id && id->device == packId_.device && id->inode == packId_.inode) return;
  }
  Job probe = job;  // the write reads the content again, from a job as planned
  MemoryBudget::Claim memory;
  Bytes png;
  ByteView content;
  if (!Produce(probe, buf, memory, png, content)) return;  // no file is written for it
  bool same = content.size() == uint64_t(size);
  if (same && buf.piece.size() < COMPARE_PIECE) buf.piece.resize(COMPARE_PIECE);
  for (size_t at = 0; same && at < content.size();) {
    const size_t n = std::min(COMPARE_PIECE, content.size() - at);
    same = file.ReadAt(int64_t(at), buf.piece.data(), n) == n &&
           std::memcmp(buf.piece.data(), content.data() + at, n) == 0;
    at += n;
  }
  if (!same) {
    job.differs = true;
  } else if (probe.writtenEmpty) {
    // The empty file there is the one written for a body that cannot be read: still a fault.
    job.outcome = Outcome::Problem;
    job.writtenEmpty = true;
    job.kind = probe.kind;
    job.reason = probe.reason + "; the empty file there stands for it";
  } else {
    job.outcome = Outcome::Unchanged;
  }
  TrimBuffers(buf);
}

void Exporter::CompareExisting() {
  ReportStart();
  // No output folder yet means no file in it; one that cannot be opened is reported when it
  // is made.
  auto opened = OpenFolderToWalk(req_.outputDir.string(), "");
  if (!opened) return;
  compareBase_ = std::move(*opened);
  std::vector<size_t> todo;
  for (size_t j = 0; j < jobs_.size(); ++j)
    if (!dropped_[j]) todo.push_back(j);
  std::atomic<size_t> next{0};
  OnThreads(ThreadsFor(todo.size()), [&](unsigned) {
    Buffers buf;
    while (!Stopping()) {
      const size_t k = next.fetch_add(1);
      if (k >= todo.size()) break;
      Job& job = jobs_[todo[k]];
      CompareEntry(job, buf);
      if (job.outcome != Outcome::NotReached)
        Settled();
      else
        Poll();
    }
  });
  compareBase_ = FileHandle();
  if (!req_.refuseChanged || Stopping()) return;
  for (const Job& job : jobs_)
    if (job.differs && job.outcome == Outcome::NotReached)
      result_.inTheWay.emplace_back(job.index, *job.path);
}

void Exporter::WriteEntry(Job& job, Buffers& buf, const std::string& tempPrefix, uint64_t& serial) {
  if (req_.keepExisting && job.folderFd >= 0) {
    // A link in the way is reported by the write below, never kept as if it were the file.
    const NameBelow there = LookBelow(job.folderFd, job.path->substr(job.parentLength + 1));
    if (there.exists && !there.link) {
      job.outcome = Outcome::Kept;  // spares reading and unpacking a body that is not needed
      return;
    }
  }
  MemoryBudget::Claim memory;
  Bytes png;
  ByteView content;
  if (!Produce(job, buf, memory, png, content)) return;
  PlaceBelow place{job.folderFd, job.path->substr(job.parentLength + 1), *job.path};
  bool kept = false;
  Status s = Status::Ok();
  if (place.folder < 0) {
    const std::string folder = job.path->substr(0, job.parentLength);
    auto opened = ReopenFolderBelow(baseFolder_.Native(),
                                    std::string_view(folder).substr(base_.size()), folder);
    if (opened) {
      place.folder = opened->Native();
      s = WriteNewFileBelow(place, content, tempPrefix, serial, req_.keepExisting, kept, packId_);
    } else {
      s = Status(opened.failure());
    }
  } else {
    s = WriteNewFileBelow(place, content, tempPrefix, serial, req_.keepExisting, kept, packId_);
  }
  if (kept) {
    job.outcome = Outcome::Kept;
    job.writtenEmpty = false;
    job.reason.clear();
  } else if (!s) {
    job.outcome = Outcome::Problem;
    job.writtenEmpty = false;
    job.kind = s.kind();
    job.reason = job.reason.empty() ? s.error() : job.reason + "; " + s.error();
    // The file was written under a temporary name, or none, and never took its own: nothing
    // half-written is left. Other workers finish the files in hand and take no more.
    if (req_.stopWhenFull && job.kind == ErrorKind::NoSpace) full_.store(true);
  } else if (job.writtenEmpty) {
    job.outcome = Outcome::Problem;
    job.reason += "; written as an empty file";
  } else {
    job.outcome = Outcome::Written;
  }
  TrimBuffers(buf);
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

// Asks the progress callback whether to go on while files that stay unsettled are compared,
// with the count it was last given (or a larger one), about a thousand times at most.
void Exporter::Poll() {
  if (!req_.progress) return;
  const size_t total = result_.total;
  const size_t k = polls_.fetch_add(1) + 1;
  if (total > 1000 && k % (total / 1000) != 0) return;
  std::lock_guard<std::mutex> lock(progressMutex_);
  if (cancel_.load()) return;
  reported_ = std::max(reported_, done_.load());
  if (!req_.progress(reported_, total)) cancel_.store(true);
}

// Makes the memory budget and reports the entries settled up front: refused ones, and those
// replaced by a later entry or kept out.
void Exporter::ReportStart() {
  if (started_) return;
  started_ = true;
  budget_.emplace(req_.memoryBudget ? req_.memoryBudget : DefaultMemoryBudget());
  const size_t settled = planned_.size() + replaced_.size() + keptUpFront_.size();
  done_.store(settled);
  if (req_.progress) {
    reported_ = settled;
    if (!req_.progress(settled, result_.total)) cancel_.store(true);
  }
}

void Exporter::Work(unsigned worker) {
  Buffers buf;
  uint64_t serial = 0;
  const std::string tempPrefix =
      ".zrk-" + std::to_string(ThisProcessId()) + "-" + std::to_string(worker) + "-";
  while (!Stopping()) {
    const size_t j = next_.fetch_add(1);
    if (j >= jobs_.size()) break;
    if (dropped_[j] || jobs_[j].outcome != Outcome::NotReached) continue;  // settled up front
    WriteEntry(jobs_[j], buf, tempPrefix, serial);
    Settled();
  }
}

void Exporter::Run() {
  ReportStart();
  size_t work = 0;
  for (size_t j = 0; j < jobs_.size(); ++j)
    work += dropped_[j] || jobs_[j].outcome != Outcome::NotReached ? 0 : 1;
  OnThreads(ThreadsFor(work), [this](unsigned w) { Work(w); });
}

void Exporter::Collect() {
  result_.cancelled = cancel_.load();
  result_.outOfSpace = full_.load();
  result_.sharedFiles = !replaced_.empty() || !keptUpFront_.empty();
  const bool stopped = result_.cancelled || result_.outOfSpace || !result_.inTheWay.empty();
  std::vector<std::pair<size_t, ExportProblem>> problems = std::move(planned_);
  std::vector<std::pair<size_t, size_t>> kept = std::move(keptUpFront_);
  for (Job& job : jobs_) {
    if (job.renamed &&
        (job.outcome == Outcome::Written || job.outcome == Outcome::Unchanged || job.writtenEmpty))
      result_.renamed.emplace_back(job.index, *job.path);
    if (job.outcome == Outcome::Written) result_.written.push_back(job.index);
    if (job.outcome == Outcome::Unchanged) result_.unchanged.push_back(job.index);
    if (job.outcome == Outcome::Kept) kept.emplace_back(job.order, job.index);
    if (job.outcome == Outcome::Problem)
      problems.push_back(
          {job.order, ExportProblem{job.index, std::move(job.reason), job.writtenEmpty, job.kind}});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : problems) result_.problems.push_back(std::move(p.second));
  std::sort(kept.begin(), kept.end());
  for (const auto& k : kept) result_.kept.push_back(k.second);
  for (const auto& [earlier, later] : replaced_)
    if (jobs_[later].outcome != Outcome::NotReached || !stopped)
      result_.replaced.emplace_back(jobs_[earlier].index, jobs_[later].index);
}

}  // namespace

size_t StoredBytesInFile(const PackEntry& e, int64_t fileSize) {
  if (e.storedSize <= 0 || e.bodyOffset < 0 || e.bodyOffset >= fileSize) return 0;
  return size_t(std::min<int64_t>(e.storedSize, fileSize - e.bodyOffset));
}

ByteView ContentAsWritten(const Pack& pack, size_t index, int64_t fileSize, Bytes& stored,
                          Bytes& unpacked, BodyFault& fault) {
  fault = BodyFault::None;
  const PackEntry& e = pack.Entries().At(index);
  if (e.unpackedSize == 0) return {};
  const size_t want = StoredBytesInFile(e, fileSize);
  size_t got = 0;
  if (want > 0) {
    if (stored.size() < want) stored.resize(want);
    got = pack.ReadAt(e.bodyOffset, stored.data(), want);
  }
  const auto n = UnpackStoredBodyInto(ByteView(stored.data(), got), e.unpackedSize, unpacked);
  if (n) return ByteView(unpacked.data(), *n);
  fault = want == 0 || got < size_t(e.storedSize) ? BodyFault::OutsideThePack
                                                  : BodyFault::DoesNotUnpack;
  return {};
}

Result<ExportResult> ExportEntries(const ExportRequest& request) {
  if (!request.pack) return Error{"no pack is open"};
  ExportResult result;
  Exporter exporter(request, result);
  if (Status s = exporter.Plan(); !s) return s.failure();
  if (request.skipUnchanged && !request.keepExisting) exporter.CompareExisting();
  if (exporter.Proceeds()) {
    if (Status s = exporter.MakeFolders(); !s) return s.failure();
    exporter.Run();
  }
  exporter.Collect();
  return result;
}

}  // namespace zrk

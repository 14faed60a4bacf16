#include "core/export/ExportEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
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

enum class Outcome : uint8_t { NotReached, Written, Problem, Kept };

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
  std::string reason;
  ErrorKind kind = ErrorKind::Other;
};

// The same as an error whose kind follows errno (no space, read-only medium...).
Error SysFailure(const std::string& what) {
  const int err = errno;
  return Error{what + ": " + std::strerror(err), KindOfErrno(err)};
}

class Exporter {
 public:
  Exporter(const ExportRequest& request, ExportResult& result)
      : req_(request),
        table_(request.pack->Entries()),
        result_(result),
        claims_(table_, {.rename = request.distinctNames, .keep = request.keepExisting}) {}

  Status Plan();
  void Run();
  void Collect();

 private:
  void Refuse(size_t order, size_t index, std::string reason, ErrorKind kind = ErrorKind::Other) {
    planned_.push_back({order, ExportProblem{index, std::move(reason), false, kind}});
  }
  void AddEntry(size_t order, size_t index);
  Status MakeFolders();
  void Work(unsigned worker);
  void Settled();
  void WriteEntry(Job& job, Bytes& stored, Bytes& unpacked, const std::string& tempPrefix,
                  uint64_t& serial);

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

  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  std::atomic<bool> cancel_{false};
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
  return MakeFolders();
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
    }
    job.folderFd = it->second.fd;
  }
  return Status::Ok();
}

void Exporter::WriteEntry(Job& job, Bytes& stored, Bytes& unpacked, const std::string& tempPrefix,
                          uint64_t& serial) {
  if (req_.keepExisting && job.folderFd >= 0) {
    // A link in the way is reported by the write below, never kept as if it were the file.
    const NameBelow there = LookBelow(job.folderFd, job.path->substr(job.parentLength + 1));
    if (there.exists && !there.link) {
      job.outcome = Outcome::Kept;  // spares reading and unpacking a body that is not needed
      return;
    }
  }
  const PackEntry& e = table_.At(job.index);
  const size_t want = StoredBytesInFile(e, fileSize_);
  // The stored bytes and the unpacked ones, which a stream of `want` bytes cannot make larger
  // than deflate's 1032:1.
  const uint64_t readCost =
      e.unpackedSize > 0
          ? want + std::min<uint64_t>(uint64_t(e.unpackedSize) + 1, uint64_t(want) * 1032 + 1024)
          : 0;
  MemoryBudget::Claim memory = budget_->Take(readCost);
  ByteView content;
  auto readContent = [&] {
    job.writtenEmpty = false;
    job.reason.clear();
    BodyFault fault = BodyFault::None;
    content = ContentAsWritten(*req_.pack, job.index, fileSize_, stored, unpacked, fault);
    if (fault == BodyFault::None) return;
    job.writtenEmpty = true;
    job.kind = ErrorKind::Malformed;
    job.reason = fault == BodyFault::OutsideThePack ? "its stored bytes lie outside the pack"
                                                    : "the body does not unpack";
  };
  readContent();
  if (job.toPng && !job.writtenEmpty) {
    // Decoding takes many times the picture's file: its header says how much.
    const uint64_t whole = readCost + PictureMemoryEstimate(table_.Name(job.index), content);
    if (!memory.TryGrow(whole)) {
      // Waiting for room while holding the picture could wait for ever on another worker that
      // does the same: everything goes back, the whole is queued for, and the body is read
      // again once it is granted.
      memory.Release();
      Bytes().swap(stored);
      Bytes().swap(unpacked);
      memory = budget_->Take(whole);
      readContent();
    }
  }
  Bytes png;
  if (job.toPng && !job.writtenEmpty) {
    auto converted = ConvertImageToPng(table_.Name(job.index), content, req_.decodeImage);
    if (!converted) {
      job.outcome = Outcome::Problem;
      job.kind = converted.kind();
      job.reason = "cannot be converted to PNG: " + converted.error() + "; not written";
      return;
    }
    png = std::move(*converted);
    content = ByteView(png);
  }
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
  const std::string tempPrefix =
      ".zrk-" + std::to_string(ThisProcessId()) + "-" + std::to_string(worker) + "-";
  while (!cancel_.load(std::memory_order_relaxed)) {
    const size_t j = next_.fetch_add(1);
    if (j >= jobs_.size()) break;
    if (dropped_[j]) continue;
    WriteEntry(jobs_[j], stored, unpacked, tempPrefix, serial);
    Settled();
  }
}

void Exporter::Run() {
  budget_.emplace(req_.memoryBudget ? req_.memoryBudget : DefaultMemoryBudget());
  // Entries settled up front: refused ones, and those replaced by a later entry.
  const size_t settled = planned_.size() + replaced_.size() + keptUpFront_.size();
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
  std::vector<std::pair<size_t, size_t>> kept = std::move(keptUpFront_);
  for (Job& job : jobs_) {
    if (job.renamed && (job.outcome == Outcome::Written || job.writtenEmpty))
      result_.renamed.emplace_back(job.index, *job.path);
    if (job.outcome == Outcome::Written) result_.written.push_back(job.index);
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
    if (jobs_[later].outcome != Outcome::NotReached || !result_.cancelled)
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
  exporter.Run();
  exporter.Collect();
  return result;
}

}  // namespace zrk

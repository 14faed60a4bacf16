#include "core/export/ExportEngine.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
  size_t parentLength = 0;  // the folder is path->substr(0, parentLength)
  int folderFd = -1;        // the folder, opened, or -1 when it is opened for each file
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

std::string LinkInTheWay(const std::string& path) {
  return "a symbolic link is in the way: " + path;
}

// The device and inode of the pack being read.
using FileId = std::pair<uint64_t, uint64_t>;

std::string PackInTheWay(const std::string& path) {
  return "the pack being read is in the way: " + path;
}

// True when `name` in the folder is the pack itself, under any of its names: replacing it
// would put an entry's bytes where the pack was, while the export still reads from it.
bool IsPackAt(int dirFd, const std::string& name, const FileId& pack) {
  struct stat st;
  return pack.second != 0 && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         uint64_t(st.st_dev) == pack.first && uint64_t(st.st_ino) == pack.second;
}

bool IsLinkAt(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the folder `rel` (slash-separated, relative to `baseFd`) without following any
// symbolic link on the way, making missing levels when `create` is set. `shown` is the
// whole path, for messages. Every level is opened from the one above it with O_NOFOLLOW,
// so a link that appears between two calls is met, not followed.
Result<int> OpenFolderBelow(int baseFd, std::string_view rel, const std::string& shown,
                            bool create) {
  int cur = baseFd;
  auto fail = [&](Error e) -> Result<int> {
    if (cur != baseFd) ::close(cur);
    return e;
  };
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string level(rel.substr(pos, slash - pos));
    const std::string upTo = shown.substr(0, shown.size() - rel.size() + slash);
    if (create && ::mkdirat(cur, level.c_str(), 0777) != 0 && errno != EEXIST)
      return fail(SysFailure("cannot create the folder " + upTo));
    const int next = ::openat(cur, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int err = errno;
      if (IsLinkAt(cur, level)) return fail(Error{LinkInTheWay(upTo), ErrorKind::RefusedName});
      errno = err;
      if (err == ENOTDIR)
        return fail(Error{"cannot create the folder " + upTo + ": a file is in the way",
                          ErrorKind::RefusedName});
      return fail(SysFailure("cannot open the folder " + upTo));
    }
    if (cur != baseFd) ::close(cur);
    cur = next;
    pos = slash + 1;
  }
  if (cur == baseFd) cur = ::fcntl(baseFd, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) return SysFailure("cannot open the folder " + shown);
  return cur;
}

// Set once the kernel turns out to have no openat2; the walk is then done level by level.
std::atomic<bool> g_noOpenat2{false};

// Opens an existing folder below `baseFd` without following links: one openat2 call that
// the kernel confines below the folder, or the walk level by level where it has none.
Result<int> ReopenFolderBelow(int baseFd, std::string_view rel, const std::string& shown) {
  if (!g_noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const std::string path(rel.empty() ? std::string_view(".") : rel);
    const long fd = ::syscall(SYS_openat2, baseFd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    if (errno == ENOSYS || errno == EPERM)
      g_noOpenat2.store(true, std::memory_order_relaxed);
    else if (errno != ELOOP && errno != EXDEV && errno != EAGAIN)
      return SysFailure("cannot open the folder " + shown);
    // A link on the way (ELOOP) or a racing rename: the walk below says which level.
  }
  return OpenFolderBelow(baseFd, rel, shown, false);
}

Status WriteAll(int fd, ByteView data, const std::string& target) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFailure("cannot write " + target);
    if (n == 0)
      return Error{"cannot write " + target + ": no space was written", ErrorKind::NoSpace};
    done += size_t(n);
  }
  return Status::Ok();
}

// Where a file goes: a name in an open folder. Names relative to an open folder spare the
// kernel a walk down the whole path for each of the several calls a file takes, and no link
// on that path can be followed.
struct Place {
  int dirFd;
  std::string name;    // the file's name in the folder
  std::string target;  // the whole path, for messages
};

// A temporary name, unique to this worker.
std::string TempName(const std::string& tempPrefix, uint64_t& serial) {
  return tempPrefix + std::to_string(serial++) + ".part";
}

// Writes `data` so that the target's name shows only a whole file. The content goes first
// into a file without a name, which then gets the target's name: nothing is left behind
// when the process dies half-way. Where the target exists already (or the file system has
// no unnamed files), a temporary name and a rename replace it instead. A symbolic link in
// the target's place is refused: neither step would follow it, but a link there means the
// file was meant to land somewhere else.
Status WriteThroughTemp(const Place& place, ByteView data, const std::string& tempPrefix,
                        uint64_t& serial, bool keep, bool& kept, const FileId& pack) {
  auto fail = [&] { return Status(SysFailure("cannot write " + place.target)); };
  kept = false;
  const Status linkInTheWay(Error{LinkInTheWay(place.target), ErrorKind::RefusedName});
  const Status packInTheWay(Error{PackInTheWay(place.target), ErrorKind::RefusedName});
  int fd = ::openat(place.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  std::string temp;
  if (fd >= 0) {
    if (Status s = WriteAll(fd, data, place.target); !s) {
      ::close(fd);
      return s;
    }
    if (LinkOpenFile(fd, place.dirFd, place.name) == 0) {
      if (::close(fd) != 0) return fail();
      return Status::Ok();
    }
    int err = errno;
    if (err == EEXIST && IsLinkAt(place.dirFd, place.name)) {
      ::close(fd);
      return linkInTheWay;
    }
    if (keep && err == EEXIST) {
      kept = true;
      ::close(fd);
      return Status::Ok();
    }
    if (err == EEXIST && IsPackAt(place.dirFd, place.name, pack)) {
      ::close(fd);
      return packInTheWay;
    }
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      temp = TempName(tempPrefix, serial);
      err = LinkOpenFile(fd, place.dirFd, temp) == 0 ? 0 : errno;
    }
    ::close(fd);
    if (err != 0) {
      errno = err;
      return fail();
    }
  } else {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = TempName(tempPrefix, serial);
      fd = ::openat(place.dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail();
    Status s = WriteAll(fd, data, place.target);
    if (s && ::close(fd) != 0) s = fail();
    if (!s) {
      ::unlinkat(place.dirFd, temp.c_str(), 0);
      return s;
    }
    if (IsLinkAt(place.dirFd, place.name)) {
      ::unlinkat(place.dirFd, temp.c_str(), 0);
      return linkInTheWay;
    }
    if (!keep && IsPackAt(place.dirFd, place.name, pack)) {
      ::unlinkat(place.dirFd, temp.c_str(), 0);
      return packInTheWay;
    }
  }
  if (keep) {
    const int r =
        ::renameat2(place.dirFd, temp.c_str(), place.dirFd, place.name.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EEXIST) kept = true;
    if (r != 0) {
      const Status s = kept ? Status::Ok() : fail();
      ::unlinkat(place.dirFd, temp.c_str(), 0);
      return s;
    }
    return Status::Ok();
  }
  if (::renameat(place.dirFd, temp.c_str(), place.dirFd, place.name.c_str()) != 0) {
    const Status s = fail();
    ::unlinkat(place.dirFd, temp.c_str(), 0);
    return s;
  }
  return Status::Ok();
}

class Exporter {
 public:
  Exporter(const ExportRequest& request, ExportResult& result)
      : req_(request),
        table_(request.pack->Entries()),
        result_(result),
        claims_(table_, {.rename = request.distinctNames, .keep = request.keepExisting}) {}
  ~Exporter() {
    for (const int fd : folderFds_) ::close(fd);
    if (baseFd_ >= 0) ::close(baseFd_);
  }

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
  std::string base_;  // the output folder with a trailing slash
  int baseFd_ = -1;   // the output folder, opened
  int64_t fileSize_ = 0;
  FileId packId_;                       // never replaced by an entry's file
  std::optional<MemoryBudget> budget_;  // what the workers may hold at once

  PathClaims claims_;  // which entry gets each path; jobs point into its paths
  std::vector<Job> jobs_;
  std::vector<bool> dropped_;  // per job: replaced by a later entry or its folder failed
  std::vector<std::pair<size_t, ExportProblem>> planned_;  // (order, problem) found up front
  std::vector<std::pair<size_t, size_t>> replaced_;        // (job, replacing job)
  std::vector<std::pair<size_t, size_t>> keptUpFront_;     // (order, entry) kept

  std::vector<int> folderFds_;  // folders kept open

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
  struct stat packStat;
  if (::stat(req_.pack->Path().c_str(), &packStat) == 0)
    packId_ = {uint64_t(packStat.st_dev), uint64_t(packStat.st_ino)};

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
  baseFd_ = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (baseFd_ < 0) return SysFailure("cannot open the output folder " + base);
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
        f.fd = baseFd_;  // the output folder itself
      } else {
        const std::string shown(folder);
        auto fd = OpenFolderBelow(baseFd_, folder.substr(base_.size()), shown, true);
        if (!fd) {
          f.error = fd.error();
          f.kind = fd.kind();
        } else if (folderFds_.size() < MAX_FOLDER_FDS) {
          folderFds_.push_back(f.fd = *fd);
        } else {
          ::close(*fd);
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
    struct stat st;
    const std::string leaf = job.path->substr(job.parentLength + 1);
    if (::fstatat(job.folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(st.st_mode)) {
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
  Place place{job.folderFd, job.path->substr(job.parentLength + 1), *job.path};
  bool kept = false;
  Status s = Status::Ok();
  if (place.dirFd < 0) {
    const std::string folder = job.path->substr(0, job.parentLength);
    auto fd = ReopenFolderBelow(baseFd_, std::string_view(folder).substr(base_.size()), folder);
    if (fd) {
      place.dirFd = *fd;
      s = WriteThroughTemp(place, content, tempPrefix, serial, req_.keepExisting, kept, packId_);
      ::close(*fd);
    } else {
      s = Status(fd.failure());
    }
  } else {
    s = WriteThroughTemp(place, content, tempPrefix, serial, req_.keepExisting, kept, packId_);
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
      ".zrk-" + std::to_string(::getpid()) + "-" + std::to_string(worker) + "-";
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

// Comparing a pack with a folder laid out as unpack writes it.
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/compare/DiffWork.h"
#include "core/compare/PackDiff.h"
#include "core/export/UnpackPlan.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FolderBelow.h"

namespace zrk {
namespace {

Error SysFailure(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err), KindOfErrno(err, ErrorKind::Io)};
}

// Text for a path whose bytes may not be UTF-8: control bytes and bytes outside valid UTF-8
// sequences as "%XX", like the names of entries.
std::string PathText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    for (size_t k = 1; len && k < len; ++k)
      if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80) len = 0;
    if (len == 0 || (len == 1 && (b < 0x20 || b == 0x7F))) {
      static const char* const HEX = "0123456789ABCDEF";
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 15];
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// The path with A-Z lower-cased: every other byte of UTF-8 stays, so no character changes.
std::string FoldedPath(std::string_view path) {
  std::string folded(path);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return folded;
}

// "..\" and the path with backslashes: the name a file would read back as, for text.
std::string NameTextOfFile(const std::string& relPath) {
  std::string name = "..\\" + relPath;
  std::replace(name.begin(), name.end(), '/', '\\');
  return PathText(name);
}

}  // namespace

Result<std::string> EntryNameForFile(std::string_view relPath) {
  if (relPath.find('\\') != std::string_view::npos)
    return Error{"the name holds a backslash, which a pack reads as a folder separator",
                 ErrorKind::RefusedName};
  std::string utf8 = "..\\" + std::string(relPath);
  std::replace(utf8.begin(), utf8.end(), '/', '\\');
  auto gbk = Utf8ToGbk(utf8);
  if (!gbk) return Error{"the name has no GBK form: " + gbk.error(), ErrorKind::RefusedName};
  // The name as the file reads back, letters kept: whoever stores it applies the letter case.
  auto name = MakeNewEntryName(*gbk, LetterCase::Keep);
  if (!name) return name;
  // A name that unpack would write elsewhere ("a\b" in a file name, "%41" that reads back as
  // "A") would never match its file again.
  const auto back = EntryOutputPath({}, *name, ExportLayout::Tree);
  if (!back || back->string() != relPath)
    return Error{"the name it would get, " + GbkNameToText(*name) + ", unpacks to " +
                     (back ? PathText(back->string()) : "no file (" + back.error() + ")"),
                 ErrorKind::RefusedName};
  return name;
}

Result<int> OpenFileBelow(int baseFd, const std::string& relPath, const std::string& shown) {
  return OpenFileToReadBelow(baseFd, relPath, shown);
}

Status ReadFileBelow(int baseFd, const std::string& relPath, const std::string& shown, Bytes& out) {
  int64_t size = 0;
  const auto opened = OpenFileToReadBelow(baseFd, relPath, shown, &size);
  if (!opened) return opened.failure();
  const FileHandle file(*opened);
  // Refused from its size, before it is read: whoever reads it whole makes an entry of it.
  if (Status s = CheckEntrySize(shown, uint64_t(size)); !s) return s;
  try {
    out.resize(size_t(size));
    int err = 0;
    const size_t got = file.ReadAt(0, out.data(), out.size(), &err);
    out.resize(got);
    if (err) return SysFailure("cannot read " + shown, err);
  } catch (const std::bad_alloc&) {
    return Error{"cannot read " + shown + ": not enough memory for its " + std::to_string(size) +
                 " bytes"};
  }
  return Status::Ok();
}

Result<DiffResult> DiffPackWithFolder(const Pack& pack, const std::filesystem::path& folder,
                                      const DiffOptions& options) {
  namespace fs = std::filesystem;
  const EntryTable& table = pack.Entries();
  const auto packSize = pack.FileSize();
  if (!packSize) return packSize.failure();
  // The folder itself may be a link: the user chose it. Below it, none is followed.
  const auto base = OpenFolderToWalk(folder.string(), "cannot open the folder " + folder.string());
  if (!base) return base.failure();
  const NativeFile baseFd = base->Native();

  // What the folder holds: regular files with their sizes, and the other things by path.
  std::unordered_map<std::string, int64_t> files;
  std::unordered_map<std::string, const char*> others;
  std::unordered_set<std::string> folders;
  const std::string prefix = (folder / "").string();
  std::error_code ec;
  // A pack kept inside its own folder, under its name or another hard link, is no file of the
  // folder: adding it would put the pack into itself, and an entry whose file it would be is
  // one that unpack refuses to write, never one whose file was deleted.
  const auto packFile = IdentityOfPath(pack.Path());
  std::unordered_set<std::string> packLinks;
  // Files left out by name are not looked at, and neither is the entry they would be.
  const NamePatterns* exclude =
      options.exclude && !options.exclude->Empty() ? options.exclude : nullptr;
  std::unordered_set<std::string> leftOut;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().string().substr(prefix.size());
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      folders.insert(rel);
    } else if (exclude && exclude->MatchesFile(rel)) {
      leftOut.insert(rel);
    } else if (fs::is_regular_file(st)) {
      const auto size = it->file_size(ec);
      if (ec) break;
      if (packFile && int64_t(size) == packFile->size) {
        if (const NameBelow at = LookAtPath(it->path().string());
            at.exists && at.device == packFile->device && at.inode == packFile->inode) {
          packLinks.insert(rel);
          continue;
        }
      }
      files.emplace(rel, int64_t(size));
    } else {
      others.emplace(rel,
                     fs::is_symlink(st) ? "a symbolic link, not followed" : "not a regular file");
    }
  }
  if (ec)
    return Error{"cannot read the folder " + folder.string() + ": " + ec.message(),
                 KindOfErrno(ec.value(), ErrorKind::Io)};

  const UnpackPlan plan = PlanUnpack(table);
  // An entry left out by its name takes its file with it, and a file left out takes its
  // entry, also one whose path differs from the file's only in A-Z case: such an entry is
  // never taken for one whose file was deleted.
  if (exclude) {
    std::unordered_set<std::string> foldedLeftOut;
    for (const std::string& path : leftOut) foldedLeftOut.insert(FoldedPath(path));
    for (const auto& [path, index] : plan.fileOf)
      if (!leftOut.count(path) && (exclude->MatchesEntry(table.Name(index)) ||
                                   (!files.count(path) && foldedLeftOut.count(FoldedPath(path))))) {
        leftOut.insert(path);
        files.erase(path);
        others.erase(path);
      }
  }
  DiffResult result;
  for (const auto& [index, reason] : plan.refused)
    if (!exclude || !exclude->MatchesEntry(table.Name(index)))
      result.notes.push_back(
          {GbkNameToText(table.Name(index)), "unpack writes no file for it: " + reason});
  // Why the file of a missing entry cannot be there, when something else stands in its way:
  // such an entry is noted, never taken for one whose file was deleted.
  auto blocked = [&](const std::string& path) -> std::string {
    for (size_t from = 0, to; from <= path.size(); from = to + 1) {
      to = std::min(path.find('/', from), path.size());
      if (to - from > NAME_MAX)
        return "unpack cannot write it: a part of its path is longer than a file name may be";
    }
    if (packLinks.count(path)) return "its file " + path + " would be the pack itself";
    if (folders.count(path)) return "a folder stands where its file " + path + " belongs";
    if (auto it = others.find(path); it != others.end()) return path + " is " + it->second;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string up = path.substr(0, slash);
      if (others.count(up) || files.count(up))
        return "the folder " + up + " on the way to its file is not a folder";
    }
    return {};
  };
  // An entry whose own path has no file, and a file that no entry maps to, are one entry and
  // its file when their paths differ only in A-Z case (data/ui/Logo.PNG for
  // ..\data\ui\logo.png): the game's Windows finds the file so, and a name stored lower-cased
  // keeps meeting the file it came from. Only a pair that no other entry or file folds to is
  // taken; anything else stays a removal and an addition.
  std::unordered_map<std::string_view, const std::string*> fileInOtherCase;  // entry path -> file
  std::unordered_set<std::string_view> pairedFiles;
  {
    struct Folded {
      const std::string* path = nullptr;
      int count = 0;
    };
    std::unordered_map<std::string, Folded> missing, unclaimed;
    for (const auto& [path, index] : plan.fileOf)
      if (!files.count(path) && !leftOut.count(path)) {
        Folded& m = missing[FoldedPath(path)];
        m.path = &path;
        ++m.count;
      }
    if (!missing.empty())
      for (const auto& [path, size] : files)
        if (!plan.fileOf.count(path))
          if (auto it = missing.find(FoldedPath(path)); it != missing.end()) {
            Folded& u = unclaimed[it->first];
            u.path = &path;
            ++u.count;
          }
    for (const auto& [key, entry] : missing)
      if (auto it = unclaimed.find(key);
          entry.count == 1 && it != unclaimed.end() && it->second.count == 1) {
        fileInOtherCase.emplace(*entry.path, it->second.path);
        pairedFiles.insert(*it->second.path);
      }
  }

  struct Job {
    size_t index;
    const std::string* path;  // the file
  };
  std::vector<Job> jobs;
  for (const auto& [path, index] : plan.fileOf) {
    if (leftOut.count(path)) continue;
    if (files.count(path)) {
      jobs.push_back({index, &path});
      continue;
    }
    if (const auto other = fileInOtherCase.find(path); other != fileInOtherCase.end()) {
      jobs.push_back({index, other->second});
      continue;
    }
    const std::string text = GbkNameToText(table.Name(index));
    if (std::string why = blocked(path); !why.empty()) {
      result.notes.push_back({text, "not compared: " + why});
      continue;
    }
    DiffLine l;
    l.status = DiffStatus::Removed;
    l.name = std::string(table.Name(index));
    l.text = text;
    l.oldIndex = index;
    l.oldSize = table.At(index).unpackedSize;
    l.file = path;
    result.lines.push_back(std::move(l));
  }
  for (const auto& [path, size] : files) {
    if (plan.fileOf.count(path) || pairedFiles.count(path)) continue;
    DiffLine l;
    l.status = DiffStatus::Added;
    auto name = EntryNameForFile(path);
    if (name) {
      l.name = std::move(*name);
      l.text = GbkNameToText(l.name);
    } else {
      l.nameError = name.error();
      l.text = NameTextOfFile(path);
    }
    l.newSize = size;
    l.file = path;
    result.lines.push_back(std::move(l));
  }
  for (const auto& [path, what] : others)
    if (!plan.fileOf.count(path)) result.notes.push_back({PathText(path), std::string(what)});

  // Reading the files in path order keeps a cold disk's folders together.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return *a.path < *b.path; });
  struct Buffers {
    Bytes file, stored, unpacked;
  };
  const unsigned threads = std::max(1u, options.threads);
  std::vector<Buffers> buffers(threads);
  std::vector<uint8_t> outcome(jobs.size(), 0);  // 0 same, 1 changed, 2 missing now
  std::vector<std::vector<DiffNote>> notes(threads);
  std::mutex failureMutex;
  std::optional<Error> failure;
  const bool finished =
      diff::RunJobs(jobs.size(), threads, options.progress, [&](size_t k, unsigned worker) {
        const Job& job = jobs[k];
        Buffers& buf = buffers[worker];
        // No entry can hold such a file: it differs, and a sync reports it.
        if (files.at(*job.path) > MAX_ENTRY_BYTES) {
          outcome[k] = 1;
          return;
        }
        const std::string shown = (folder / *job.path).string();
        if (Status s = ReadFileBelow(baseFd, *job.path, shown, buf.file); !s) {
          if (s.kind() == ErrorKind::NotFound) {  // removed since the folder was read
            outcome[k] = 2;
            return;
          }
          std::lock_guard<std::mutex> hold(failureMutex);
          if (!failure) failure = s.failure();
          return;
        }
        std::string problem;
        const ByteView content =
            diff::UnpackedAsWritten(pack, job.index, *packSize, buf.stored, buf.unpacked, problem);
        outcome[k] = content.size() != buf.file.size() ||
                     !std::equal(content.begin(), content.end(), buf.file.begin());
        if (!problem.empty())
          notes[worker].push_back({GbkNameToText(table.Name(job.index)),
                                   problem + "; compared as the empty file unpack writes for it"});
      });
  if (!finished) return diff::Stopped();
  if (failure) return *failure;
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (outcome[k] == 0) continue;
    const size_t index = jobs[k].index;
    DiffLine l;
    l.status = outcome[k] == 1 ? DiffStatus::Changed : DiffStatus::Removed;
    l.name = std::string(table.Name(index));
    l.text = GbkNameToText(l.name);
    l.oldIndex = index;
    l.oldSize = table.At(index).unpackedSize;
    if (outcome[k] == 1) l.newSize = files.at(*jobs[k].path);
    l.file = *jobs[k].path;
    result.lines.push_back(std::move(l));
  }
  result.compared = jobs.size();
  for (auto& list : notes)
    for (auto& note : list) result.notes.push_back(std::move(note));
  diff::SortResult(result);
  return result;
}

}  // namespace zrk

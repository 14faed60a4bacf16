// Removals, folders and renames, and the pack names that new paths take.
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/compare/PackDiff.h"
#include "core/names/CaseTwins.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "mount/PackFs.h"

namespace zrk::mount {

std::string PackFs::Canonical(std::string_view path) const {
  std::string out;
  if (path.empty()) return out;
  NodeId node = MountTree::ROOT;
  std::string fixed;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    // "%XX" is the escape of a byte; any other '%' is the character itself.
    if (part.find('%') != std::string_view::npos)
      if (auto gbk = Utf8ToGbk(part)) {
        fixed = GbkToUtf8(*gbk);
        MountTree::ShowLonePercents(fixed);
        part = fixed;
      }
    if (node != MountTree::ROOT || !out.empty()) out += '/';
    const NodeId child =
        node != MountTree::NONE && tree_.IsFolder(node) ? tree_.Child(node, part) : MountTree::NONE;
    if (child != MountTree::NONE) {
      out += tree_.Name(child);
    } else {
      for (const char c : part) out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    node = child;
  }
  return out;
}

// The key under which the kernel's inode of `asked` is kept: its canonical path `path` with
// the last name as asked (see Intern).
std::string PackFs::SpellingKey(const std::string& path, std::string_view asked) {
  std::string key(ParentOf(path));
  if (!key.empty()) key += '/';
  key += LeafOf(asked);
  return key;
}

bool PackFs::Exists(const std::string& path) {
  return tree_.Resolve(path) != MountTree::NONE || PendingNew(path) || scratch_.count(path);
}

// Takes a scratch file's name away: its bytes no longer count, and its handles read on.
void PackFs::DropScratch(const std::string& path) {
  const auto at = scratch_.find(path);
  if (at == scratch_.end()) return;
  at->second->named = false;
  scratchUsed_ -= std::min(scratchUsed_, at->second->content.size());
  scratch_.erase(at);
}

int PackFs::Unlink(const std::string& asked) {
  const std::string path = Canonical(asked);
  changing_ = {path};
  if (scratch_.count(path) && tree_.Resolve(path) == MountTree::NONE) {
    if (readOnly_) return -EROFS;
    DropScratch(path);
    PathGone(path);
    return 0;
  }
  if (int err = RemoveFile(path)) return err;
  PathGone(path);
  KeepFolder(ParentOf(path));
  return 0;
}

int PackFs::Rmdir(const std::string& asked) {
  const std::string path = Canonical(asked);
  changing_ = {path};
  if (int err = RemoveFolder(path)) return err;
  PathGone(path);
  KeepFolder(ParentOf(path));
  return 0;
}

int PackFs::Rename(const std::string& fromAsked, const std::string& toAsked, RenameFlags flags) {
  const std::string from = Canonical(fromAsked), to = Canonical(toAsked);
  changing_ = {from, to};
  if (readOnly_) return -EROFS;
  if (flags.exchange) return -EINVAL;
  // The same file in another letter case: on the game's Windows nothing changes.
  if (from == to) return Exists(from) ? 0 : -ENOENT;
  if (scratch_.count(from) && tree_.Resolve(from) == MountTree::NONE) {
    if (int err = RenameScratch(from, to, flags)) return err;
    PathMoved(from, to, SpellingKey(from, fromAsked));
    return 0;
  }
  if (scratch_.count(to) && tree_.Resolve(to) == MountTree::NONE && Exists(from)) {
    // A file renamed over a scratch file takes its place, as an entry.
    if (flags.noReplace) return -EEXIST;
    const NodeId src = tree_.Resolve(from);
    if (src != MountTree::NONE && tree_.IsFolder(src)) return -ENOTDIR;
    DropScratch(to);
  }
  if (int err = RenameNames(from, to, flags)) return err;
  PathMoved(from, to, SpellingKey(from, fromAsked));
  KeepFolder(ParentOf(from));
  return 0;
}

int PackFs::RemoveFile(const std::string& p, int attempt) {
  if (readOnly_) return -EROFS;
  Refresh(true);
  const NodeId node = tree_.Resolve(p);
  if (node == MountTree::NONE) {
    bool found = false;
    for (auto& [id, f] : files_)
      if (f->isNew && !f->gone && f->path == p) found = f->gone = true;
    return found ? 0 : -ENOENT;
  }
  if (tree_.IsFolder(node)) return -EISDIR;
  const size_t index = tree_.Entry(node);
  const std::string name(pack_->Entries().Name(index));
  if (Status s = pack_->RemoveEntries({index}); !s) {
    // A removal that failed half-way has read the directory again.
    AfterWrite();
    Rebuild();
    // Another program wrote between the check and the lock: try again on its pack.
    if (s.kind() == ErrorKind::Changed && attempt < 20) return RemoveFile(p, attempt + 1);
    return Failed("cannot remove " + p, s);
  }
  times_.erase(name);
  AfterRemoval(node, index);
  ForgetHandles(p);
  return 0;
}

int PackFs::Mkdir(const std::string& asked) {
  if (readOnly_) return -EROFS;
  const std::string p = Canonical(asked);
  Refresh(true);
  if (Exists(p)) return -EEXIST;
  const NodeId dir = tree_.Resolve(ParentOf(p));
  if (dir == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(dir)) return -ENOTDIR;
  std::string gbk;
  if (int err = NewEntryName(dir, LeafOf(p), gbk)) return err;
  tree_.MakePinnedFolder(dir, LeafOf(p));
  pinned_.push_back(p);
  return 0;
}

int PackFs::RemoveFolder(const std::string& p) {
  if (readOnly_) return -EROFS;
  Refresh(true);
  const NodeId node = tree_.Resolve(p);
  if (node == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(node)) return -ENOTDIR;
  if (node == MountTree::ROOT) return -EBUSY;
  if (tree_.FirstChild(node) != MountTree::NONE) return -ENOTEMPTY;
  for (const auto& [id, f] : files_)
    if (f->isNew && !f->gone && ParentOf(f->path) == p) return -ENOTEMPTY;
  for (const auto& [path, file] : scratch_)
    if (ParentOf(path) == p) return -ENOTEMPTY;
  tree_.Remove(node);
  std::erase(pinned_, p);
  return 0;
}

int PackFs::RenameNames(const std::string& from, const std::string& to, RenameFlags flags) {
  if (readOnly_) return -EROFS;
  if (flags.exchange) return -EINVAL;
  Refresh(true);
  const NodeId toDir = tree_.Resolve(ParentOf(to));
  if (toDir == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(toDir)) return -ENOTDIR;
  const std::string_view leaf = LeafOf(to);
  const NodeId src = tree_.Resolve(from);
  const NodeId dst = tree_.Child(toDir, leaf);
  if (src != MountTree::NONE && src == dst) return 0;
  if (dst != MountTree::NONE && flags.noReplace) return -EEXIST;
  if (src == MountTree::NONE) return RenamePending(from, to, toDir, dst);
  if (!tree_.IsFolder(src)) {
    if (dst != MountTree::NONE) {
      if (tree_.IsFolder(dst)) return -EISDIR;
      return RenameOver(from, to, src, dst);
    }
    std::string gbk;
    if (int err = NewEntryName(toDir, leaf, gbk)) return err;
    const size_t index = tree_.Entry(src);
    if (int err = RefuseTakenName(gbk, to, index)) return err;
    const std::string oldName(pack_->Entries().Name(index));
    if (Status s = pack_->RenameEntry(index, gbk); !s)
      return Failed("cannot rename " + from + " to " + to, s);
    AfterWrite();
    MoveTime(oldName, gbk);
    if (tree_.HasHiddenEntries())
      Rebuild();
    else
      tree_.Move(src, toDir, leaf);
    for (auto& [id, f] : files_)
      if (f->path == from) {
        f->path = to;
        f->baseName = gbk;
      }
    return 0;
  }
  return RenameFolder(from, to, src, toDir, dst);
}

// A folder that a removal or a move through the mount left empty stays, as on any file
// system, until it is removed itself: rm -r removes a folder's files and then the folder,
// and a file manager that deletes the last file of a folder still shows the folder.
void PackFs::KeepFolder(std::string_view path) {
  if (path.empty() || tree_.Resolve(path) != MountTree::NONE) return;
  NodeId dir = MountTree::ROOT;
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    NodeId child = tree_.Child(dir, part);
    if (child == MountTree::NONE) {
      child = tree_.MakePinnedFolder(dir, part);
      pinned_.emplace_back(path.substr(0, slash));
    } else if (!tree_.IsFolder(child)) {
      return;
    }
    dir = child;
    start = slash + 1;
  }
}

// EEXIST, with the reason reported, when an entry other than `except` already has the new
// name `gbk`, or one that differs from it only in letter case: on the game's Windows the two
// would be one file, as `zrk add` and `zrk mv` refuse too.
int PackFs::RefuseTakenName(std::string_view gbk, const std::string& shown, size_t except) {
  const size_t other = FindNameIgnoringCase(pack_->Entries(), gbk, except);
  if (other == 0) return 0;
  const std::string_view existing = pack_->Entries().Name(other);
  Report("cannot name a file " + shown + ": " +
         (existing == gbk
              ? "an entry of that name exists already"
              : "the entry " + GbkNameToText(existing) + " differs from it only in letter case"));
  return -EEXIST;
}

// RefuseTakenName for every new name of a folder's renamed entries, each against the
// entries that keep their names: one pass over those whose names begin, letter case aside,
// with the folder's new name.
int PackFs::RefuseTakenNames(const std::vector<Renamed>& renames, const std::string& prefix,
                             const std::string& shown) {
  std::unordered_map<std::string, size_t> folded;  // new name with A-Z folded -> rename
  std::unordered_set<size_t> moving;
  for (size_t k = 0; k < renames.size(); ++k) {
    folded.emplace(AsciiLowerGbk(renames[k].newName), k);
    moving.insert(renames[k].index);
  }
  const EntryTable& table = pack_->Entries();
  for (size_t i = 1; i <= table.Size(); ++i) {
    const std::string_view name = table.Name(i);
    if (name.size() <= prefix.size() ||
        !SameNameIgnoringCase(name.substr(0, prefix.size()), prefix) || moving.count(i))
      continue;
    const auto twin = folded.find(AsciiLowerGbk(name));
    if (twin == folded.end()) continue;
    const std::string& newName = renames[twin->second].newName;
    Report("cannot rename a folder to " + shown + ": " + GbkNameToText(newName) +
           (name == newName
                ? " is an entry's name already"
                : " would differ from the entry " + GbkNameToText(name) + " only in letter case"));
    return -EEXIST;
  }
  return 0;
}

// The pack name of a new entry `leaf` in folder `dir`, or an error number with the reason
// reported. A new name must read back as the same path, by the rules `zrk sync` applies to
// a new file (GBK, no control byte, no backslash of its own, short enough for a record), and
// its letters must be lower-case, as every new name in a pack is.
int PackFs::NewEntryName(NodeId dir, std::string_view leaf, std::string& gbk) {
  const std::string folder = tree_.PathOf(dir);
  const std::string shown = folder.empty() ? std::string(leaf) : folder + "/" + std::string(leaf);
  auto refuse = [&](int err, const std::string& why) {
    Report("cannot name a file " + shown + ": " + why);
    return -err;
  };
  // The path as unpack writes it: a '%' shown as itself is "%25" there.
  std::string unpackForm;
  for (size_t start = 0; start <= shown.size();) {
    const size_t slash = std::min(shown.find('/', start), shown.size());
    const std::string_view part = std::string_view(shown).substr(start, slash - start);
    if (!unpackForm.empty() || start > 0) unpackForm += '/';
    const auto gbk = part.find('%') == std::string_view::npos ? Result<std::string>(Error{""})
                                                              : Utf8ToGbk(part);
    unpackForm += gbk ? GbkToUtf8(*gbk) : std::string(part);
    start = slash + 1;
  }
  auto name = EntryNameForFile(unpackForm);
  if (!name) {
    // Too long for a record has an error number of its own; every other refusal is a name
    // the pack cannot hold.
    const auto whole = Utf8ToGbk("..\\" + shown);
    const bool tooLong = whole && whole->size() > PACK_NAME_SIZE &&
                         FindControlByte(*whole) == std::string_view::npos &&
                         leaf.find('\\') == std::string_view::npos;
    return refuse(tooLong ? ENAMETOOLONG : EINVAL, name.error());
  }
  // Stored as `zrk add` stores a new name; found again in any letter case.
  gbk = AsciiLowerGbk(*name);
  return 0;
}

// A file that is still being made, renamed before its first save: it will be saved under
// the new name, over the file there if there is one.
int PackFs::RenamePending(const std::string& from, const std::string& to, NodeId toDir,
                          NodeId dst) {
  OpenFile* made = PendingNew(from);
  if (!made) return -ENOENT;
  std::string gbk;
  PackEntry base;
  bool replaces = false;
  if (dst != MountTree::NONE) {
    if (tree_.IsFolder(dst)) return -EISDIR;
    const size_t index = tree_.Entry(dst);
    gbk = std::string(pack_->Entries().Name(index));
    base = pack_->Entries().At(index);
    replaces = true;
  } else if (int err = NewEntryName(toDir, LeafOf(to), gbk)) {
    return err;
  } else if (int err = RefuseTakenName(gbk, to)) {
    return err;
  }
  if (replaces) ForgetHandles(to);
  for (auto& [id, f] : files_) {
    if (!f->isNew || f->gone || f->path != from) continue;
    f->path = to;
    f->baseName = gbk;
    f->isNew = !replaces;
    f->base = base;
    if (f->writable) f->dirty = true;
  }
  return 0;
}

// A file renamed over another: the editor's way of saving. The target takes the content
// in one replace, then the source goes; a crash between the two leaves both, nothing lost.
int PackFs::RenameOver(const std::string& from, const std::string& to, NodeId src, NodeId dst) {
  const size_t srcIndex = tree_.Entry(src), dstIndex = tree_.Entry(dst);
  // The target takes the source's body as the pack stores it: the save of the source has
  // packed the content already, and packing it again would only cost the time once more.
  Pack::BodyChange change{dstIndex, StoredBody{{}, pack_->Entries().At(srcIndex).unpackedSize}};
  {
    auto lock = pack_->LockBodiesForReading();
    if (!lock) return Failed("cannot read " + from, lock.failure());
    change.body.stored = pack_->ReadStoredBody(srcIndex);
    if (int64_t(change.body.stored.size()) !=
        std::max<int64_t>(pack_->Entries().At(srcIndex).storedSize, 0))
      return Failed("cannot read " + from,
                    Error{"its body runs past the end of the pack", ErrorKind::Malformed});
  }
  if (Status s = pack_->RewriteEntryBodies({&change, 1}); !s)
    return Failed("cannot put " + from + " in place of " + to, s);
  AfterWrite();
  const PackEntry saved = pack_->Entries().At(dstIndex);
  const std::string dstName(pack_->Entries().Name(dstIndex));
  const std::string srcName(pack_->Entries().Name(srcIndex));
  if (Status s = pack_->RemoveEntries({srcIndex}); !s) {
    Rebuild();
    return Failed("put " + from + " in place of " + to + " but cannot remove it", s);
  }
  AfterRemoval(src, srcIndex);
  MoveTime(srcName, dstName);
  ForgetHandles(to);
  for (auto& [id, f] : files_) {
    if (f->path == from) {
      f->path = to;
      f->baseName = dstName;
      f->base = saved;
    }
  }
  return 0;
}

int PackFs::RenameFolder(const std::string& from, const std::string& to, NodeId src, NodeId toDir,
                         NodeId dst) {
  if (dst != MountTree::NONE) {
    if (!tree_.IsFolder(dst)) return -ENOTDIR;
    if (tree_.FirstChild(dst) != MountTree::NONE) return -ENOTEMPTY;
  }
  if (tree_.IsWithin(toDir, src)) return -EINVAL;
  const std::string_view leaf = LeafOf(to);
  std::string prefix;
  if (int err = NewEntryName(toDir, leaf, prefix)) return err;
  // Every entry below keeps its path below the folder.
  std::vector<Renamed> renames;
  const std::string fromSlash = from + "/";
  for (const NodeId file : tree_.FilesBelow(src)) {
    const std::string below = tree_.PathOf(file).substr(fromSlash.size());
    auto name = NameBelow(prefix, below);
    if (!name) {
      Report("cannot rename " + from + " to " + to + ": " + name.error());
      return name.kind() == ErrorKind::RefusedName ? -EINVAL : -ENAMETOOLONG;
    }
    const size_t index = tree_.Entry(file);
    renames.push_back({index, std::string(pack_->Entries().Name(index)), std::move(*name)});
  }
  if (int err = RefuseTakenNames(renames, prefix, to)) return err;
  // One locked write for the whole folder: a crash leaves every old name or every new one.
  std::vector<std::pair<size_t, std::string>> pairs;
  for (const Renamed& r : renames) pairs.emplace_back(r.index, r.newName);
  if (Status s = pack_->RenameEntries(std::move(pairs)); !s) {
    AfterWrite();
    Rebuild();
    return Failed("cannot rename " + from + " to " + to, s);
  }
  AfterWrite();
  for (const Renamed& r : renames) MoveTime(r.oldName, r.newName);
  for (std::string& p : pinned_)
    if (p == from || p.starts_with(fromSlash)) p = to + p.substr(from.size());
  // Scratch files below go along, still in memory.
  std::vector<std::string> scratchBelow;
  for (const auto& [path, file] : scratch_)
    if (path.starts_with(fromSlash)) scratchBelow.push_back(path);
  for (const std::string& path : scratchBelow) {
    auto node = scratch_.extract(path);
    node.key() = to + path.substr(from.size());
    scratch_.insert(std::move(node));
  }
  if (dst != MountTree::NONE) tree_.Remove(dst);
  const NodeId newDir = tree_.Resolve(ParentOf(to));
  if (tree_.HasHiddenEntries() || newDir == MountTree::NONE)
    Rebuild();
  else
    tree_.Move(src, newDir, leaf);
  // Open files below follow: writers save under the new names.
  for (auto& [id, f] : files_) {
    if (!f->path.starts_with(fromSlash)) continue;
    const std::string below = f->path.substr(fromSlash.size());
    f->path = to + "/" + below;
    if (f->isNew) {
      if (auto name = NameBelow(prefix, below)) f->baseName = *name;
      continue;
    }
    for (const Renamed& r : renames)
      if (r.oldName == f->baseName) f->baseName = r.newName;
  }
  return 0;
}

void PackFs::MoveTime(const std::string& oldName, const std::string& newName) {
  const auto at = times_.find(oldName);
  if (at == times_.end()) {
    times_.erase(newName);
    return;
  }
  const timespec t = at->second;
  times_.erase(at);
  times_[newName] = t;
}

// A scratch file renamed: to another scratch name it stays in memory; to an ordinary name
// it is committed there, as one replace of the file it takes the place of or one add.
int PackFs::RenameScratch(const std::string& from, const std::string& to, RenameFlags flags) {
  const std::shared_ptr<ScratchFile> moving = scratch_.at(from);
  if (flags.noReplace && Exists(to)) return -EEXIST;
  const NodeId toDir = tree_.Resolve(ParentOf(to));
  if (toDir == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(toDir)) return -ENOTDIR;
  if (tree_.Resolve(to) == MountTree::NONE && !PendingNew(to) && IsScratchPath(to)) {
    DropScratch(to);
    scratch_.erase(from);
    scratch_.emplace(to, moving);
    for (auto& [id, f] : files_)
      if (f->scratch == moving) f->path = to;
    return 0;
  }
  std::string name;
  size_t index = 0;
  for (int attempt = 0;; ++attempt) {
    Refresh(true);
    const NodeId dst = tree_.Resolve(to);
    Status s;
    if (dst != MountTree::NONE) {
      if (tree_.IsFolder(dst)) return -EISDIR;
      index = tree_.Entry(dst);
      name = std::string(pack_->Entries().Name(index));
      s = pack_->RewriteEntryBody(index, moving->content);
    } else {
      if (int err = NewEntryName(tree_.Resolve(ParentOf(to)), LeafOf(to), name)) return err;
      if (int err = RefuseTakenName(name, to)) return err;
      auto added = pack_->AppendEntry(name, moving->content);
      if (added) index = *added;
      s = added ? Status() : Status(added.failure());
    }
    if (s.ok()) break;
    if (s.kind() != ErrorKind::Changed || attempt == 20)
      return Failed("cannot save " + from + " as " + to, s);
  }
  AfterWrite();
  if (tree_.Resolve(to) == MountTree::NONE) {
    const NodeId dir = tree_.Resolve(ParentOf(to));
    if (tree_.HasHiddenEntries() || dir == MountTree::NONE)
      Rebuild();
    else
      tree_.AddFile(dir, LeafOf(to), index);
  }
  Stamp(name, moving->time);
  // A file still being made there is replaced; readers of the old file read it on.
  ForgetHandles(to);
  DropScratch(from);
  const PackEntry saved = pack_->Entries().At(index);
  for (auto& [id, f] : files_) {
    if (f->scratch != moving) continue;
    f->scratch.reset();
    f->path = to;
    f->gone = false;
    f->isNew = false;
    f->baseName = name;
    f->base = saved;
    if (f->writable)
      f->buffer = moving->content;
    else
      f->content = std::make_shared<const Bytes>(moving->content);
  }
  return 0;
}

// The entry name of the path `below` inside the folder whose entry name prefix is `prefix`.
Result<std::string> PackFs::NameBelow(const std::string& prefix, std::string_view below) {
  std::string name = prefix;
  for (size_t start = 0; start <= below.size();) {
    size_t slash = below.find('/', start);
    if (slash == std::string::npos) slash = below.size();
    auto part = Utf8ToGbk(below.substr(start, slash - start));
    if (!part) return Error{part.error(), ErrorKind::RefusedName};
    name += '\\';
    name += *part;
    start = slash + 1;
  }
  if (name.size() > PACK_NAME_SIZE)
    return Error{"the entry name of " + std::string(below) + " would be longer than " +
                     std::to_string(PACK_NAME_SIZE) + " bytes",
                 ErrorKind::Other};
  return name;
}

}  // namespace zrk::mount

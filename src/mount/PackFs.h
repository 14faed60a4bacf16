#pragma once
// The pack as a file system, in terms of paths below the top folder ("data/ui/a.png", "" for
// the top folder) and handle numbers: what `zrk mount` shows, without any of the protocol that
// shows it. An adapter (FUSE's low-level API today) turns requests into these calls and their
// results into answers; it serves one call at a time.
//
// Reading unpacks an entry when its file is opened; a bounded cache keeps recent ones.
// Writing collects a file's new content in memory, apart from the pack, and commits it when
// the process that opened the file flushes or closes it, through the same locked, crash-safe
// writes as `zrk replace` and `zrk add`. Until then the pack is untouched.
//
// Names are looked up as the game's Windows does, ignoring A-Z case; new names are stored
// lower-cased, as `zrk add` stores them. Files that programs make for their own bookkeeping
// (see IsScratchName) live in memory only and vanish at unmount, unless renamed to an
// ordinary name, which commits them. Each entry shows the time of its last change as this
// mount knows it, so that another program's write to other entries moves no file's time.
//
// Whoever shows the files may keep names, sizes and pages (the kernel does): whatever changes
// that it does not see itself (another program's write, a save that failed) is told to a
// PackFsListener, by the inode numbers that Intern hands out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/pack/Pack.h"
#include "core/system/FileHandle.h"
#include "core/system/Platform.h"
#include "mount/ContentCache.h"
#include "mount/MountTree.h"

namespace zrk::mount {

/// The folder part of a path below the top folder: "data" for "data/a.png", "" for "a.png".
std::string_view ParentOf(std::string_view path);
/// The last name of a path below the top folder: "a.png" for "data/a.png".
std::string_view LeafOf(std::string_view path);

/// What is told of a file or folder.
struct Attr {
  bool folder = false;
  bool writable = false;   ///< false when the mount is read-only
  uint64_t size = 0;       ///< a file's content in bytes (0 for a folder)
  uint64_t allocated = 0;  ///< the bytes counted as its space (the pack's size while written)
  timespec time{};         ///< the time of the last change the mount knows of
  bool changing = false;   ///< a file being written: its size changes with each write
  bool scratch = false;    ///< a program's scratch file, kept in memory only
  unsigned mode = 0;       ///< a scratch file's permission bits (entries have none of their own)
};

/// The space of the file system that holds the pack.
struct Space : DiskSpace {
  uint64_t nameMax = 0;  ///< the longest name a folder takes, in bytes
};

/// How a file is opened.
struct OpenFlags {
  bool write = false;     ///< for writing (or reading and writing)
  bool truncate = false;  ///< emptied by the open itself
  uint64_t owner = 0;     ///< the process that opens it (0: not known)
};

/// True for a name that programs use for their own bookkeeping and delete again: a leading
/// '.' (unless `keepHidden`), a trailing '~', vim's "4913" probe, sed's "sedXXXXXX", perl's
/// "XXxxxxxx", Emacs's "#name#", Python's "tmpXXXXXXXX".
bool IsScratchName(std::string_view leaf, bool keepHidden);

/// How a rename may go.
struct RenameFlags {
  bool noReplace = false;  ///< fail with EEXIST when the new name is taken
  bool exchange = false;   ///< swap the two names (refused: EINVAL)
};

/// Told what a cache of names, attributes and pages above the model must drop.
class PackFsListener {
 public:
  virtual ~PackFsListener() = default;
  /// Everything kept of inode `ino` (attributes, pages, a folder's listing) is out of date.
  virtual void DropInode(uint64_t ino) = 0;
  /// The name `name` in folder inode `parent` is out of date.
  virtual void DropName(uint64_t parent, std::string_view name) = 0;
};

/// The pack at a path shown as folders and files; see the top of this file.
class PackFs {
 public:
  /// The time a staleness check reads.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  /// Where messages for the user go, one line each without the program's prefix.
  using Reporter = std::function<void(const std::string&)>;
  /// The time of day that saves and noticed changes are stamped with.
  using WallClock = std::function<timespec()>;
  /// How the model runs.
  struct Options {
    bool readOnly = false;                    ///< refuse every change with EROFS
    size_t cacheBytes = size_t(256) << 20;    ///< unpacked entries kept after their files close
    Reporter report;                          ///< where messages go (stderr when empty)
    Clock clock;                              ///< steady_clock::now when empty
    WallClock wallClock;                      ///< the system's time of day when empty
    size_t scratchBytes = size_t(256) << 20;  ///< room for scratch files; past it, ENOSPC
    bool keepHidden = false;                  ///< names with a leading '.' are ordinary
  };
  /// The inode number of the top folder.
  static constexpr uint64_t ROOT_INODE = 1;
  /// Called with a name, whether it is a folder and its position; false when no more fit.
  using ListSink = std::function<bool(const std::string& name, bool folder, int64_t position)>;

  /// Shows `pack`, opened from `packPath` for reading and writing.
  PackFs(std::unique_ptr<Pack> pack, std::string packPath, Options options);
  ~PackFs();
  PackFs(const PackFs&) = delete;
  PackFs& operator=(const PackFs&) = delete;

  /// Entries of the pack that are not shown (see MountTree::LeftOut).
  size_t LeftOut() const { return tree_.LeftOut(); }
  /// Sets what is told of changes it cannot see itself; null tells nothing.
  void SetListener(PackFsListener* listener) { listener_ = listener; }

  // ---- Files and folders (handles and commits: PackFs.cpp; names: PackFsNames.cpp) ----
  // Every call answers 0 (or a count) or a negative errno value.

  /// The attributes of open handle `handle` (whatever became of its name) or, without one
  /// (0), of `path`.
  int Getattr(const std::string& path, Attr& attr, uint64_t handle = 0);
  /// Opens the file `path`; the new handle's number goes to `handle`.
  int Open(const std::string& path, OpenFlags flags, uint64_t& handle);
  /// Makes the new file `path` and opens it for writing; saved as an entry when it is closed.
  /// A name that an entry already has, letter case aside, opens that entry emptied.
  int Create(const std::string& path, uint64_t& handle, uint64_t owner = 0);
  /// Up to `size` bytes at `offset`, a view of the handle's content valid until its release.
  int Read(uint64_t handle, size_t size, int64_t offset, std::string_view& out);
  /// Writes `size` bytes at `offset`; returns the count written.
  int Write(uint64_t handle, const char* data, size_t size, int64_t offset);
  /// Sets the size of open handle `handle` or, without one (0), of `path`: a file that is not
  /// open is saved at once.
  int Truncate(const std::string& path, int64_t size, uint64_t handle = 0);
  /// Saves what was written through the handle, when `owner` is the process that opened it
  /// (or either is not known): a child that closes a copy it inherited saves nothing. When
  /// the opener was killed (`killed`: the system closes its files as it ends), what it wrote
  /// is dropped, and the pack keeps the file as it was.
  int Flush(uint64_t handle, uint64_t owner = 0, bool killed = false);
  /// Sets the modification time of `path` (or of open handle `handle`); null means now. Kept
  /// in memory: the pack has no times of its own.
  int SetTime(const std::string& path, const timespec* time, uint64_t handle = 0);
  /// Sets the permission bits of a scratch file (sed and rsync give their scratch file the
  /// mode of the file it will replace); EPERM for anything else, which has no mode to set.
  int SetScratchMode(const std::string& path, unsigned mode, uint64_t handle = 0);
  /// Saves what was written through the handle, then forgets it.
  int Release(uint64_t handle);
  /// Forgets a handle whose open the caller gave up before it was answered: it was never
  /// used, so nothing of it is saved.
  void Abandon(uint64_t handle) { files_.erase(handle); }
  /// Removes the file `path` from the pack.
  int Unlink(const std::string& path);
  /// Makes a folder that stays while empty.
  int Mkdir(const std::string& path);
  /// Removes an empty folder.
  int Rmdir(const std::string& path);
  /// Renames a file or folder.
  int Rename(const std::string& from, const std::string& to, RenameFlags flags = {});
  /// Lists folder `path` after position `offset` (0 from the start; see ListFolder).
  int List(const std::string& path, int64_t offset, const ListSink& add);
  /// List by the folder's inode number.
  int ListInode(uint64_t ino, int64_t offset, const ListSink& add);
  /// The space of the file system that holds the pack.
  int Statfs(Space& space) const;
  /// Saves the files still open for writing when the mount ends; each one that cannot be is
  /// named, and so is each scratch file, which is not stored. False when a file is lost.
  bool SaveOpenFiles();
  /// The spelling of `path` that this model keeps: existing folders and files as the tree
  /// names them (whatever the letter case asked for), the rest lower-cased, and a typed '%'
  /// that cannot start a "%XX" escape as the escape of itself.
  std::string Canonical(std::string_view path) const;
  /// A check for another program's change, after a watcher saw the pack written.
  void Recheck();

  // ---- What the kernel knows (PackFsInodes.cpp) ----
  // The kernel names files and folders by inode numbers that this side hands out at each
  // look-up, and keeps them until it forgets them. A number stays with its path (through
  // renames) and is never given to another one.

  /// The path of an inode the kernel knows ("" for the top folder), or null once it is gone.
  const std::string* PathOfInode(uint64_t ino) const;
  /// The inode number of a path that a look-up hands to the kernel. A file asked for in
  /// another letter case than its own gets an inode of that spelling (an alias): to the
  /// kernel the two are two files, so that renaming one to the other (mv a.txt A.txt) is a
  /// rename, which changes nothing, rather than a file renamed onto itself, which mv refuses.
  uint64_t Intern(const std::string& path);
  /// True when the kernel knows the file at inode `ino` under more than one spelling: what it
  /// keeps of one is not dropped when the file changes through another.
  bool HasAliases(uint64_t ino) const;
  /// Remembers what the kernel was last told of an inode's path.
  void Noted(uint64_t ino);
  /// The kernel forgets `count` look-ups of an inode.
  void Forget(uint64_t ino, uint64_t count);
  /// The kernel must not show what it holds of a path any longer (a save that failed leaves
  /// the written pages with it).
  void DropPath(const std::string& path);
  /// To be called once the answer to a call that removes or renames has gone out: the names
  /// it must drop in the folders that call changed are told now (see changing_).
  void AfterRequest();

 private:
  // A file that lives in memory only.
  struct ScratchFile {
    Bytes content;
    timespec time{};
    unsigned mode = 0600;  // private until its program says otherwise
    bool named = true;     // false once unlinked: its bytes no longer count against the limit
  };
  // One open file.
  struct OpenFile {
    std::string path;  // below the top folder, '/'-separated; follows renames
    bool writable = false;
    bool dirty = false;                    // holds content that is not in the pack yet
    bool gone = false;                     // removed while open: nothing left to save
    bool isNew = false;                    // no entry yet: saving adds one
    std::shared_ptr<const Bytes> content;  // what a reader reads
    Bytes buffer;                          // what a writer writes
    int error = 0;                         // a damaged body reads as this error
    // The entry as it was when the content was taken: a save goes ahead only while the pack
    // still holds exactly that, so that no change by another program is overwritten.
    std::string baseName;
    PackEntry base;
    uint64_t baseHash = 0;    // of the base's stored body, to know it again when it moved
    std::string lastFailure;  // why the last save failed, printed once
    uint64_t owner = 0;       // the process that opened it, 0 when not known
    std::shared_ptr<ScratchFile> scratch;  // a scratch file's content, shared
    bool timeSet = false;                  // a new file given a time before its first save
    timespec time{};
  };
  // An entry of a folder being renamed.
  struct Renamed {
    size_t index;
    std::string oldName, newName;
  };
  // Content or an error number.
  struct Loaded {
    std::shared_ptr<const Bytes> bytes;
    int error = 0;
    explicit operator bool() const { return error == 0; }
  };
  // An inode the kernel knows by a path, and what it was last told of it.
  struct Known {
    std::string path;
    std::string key;     // its key in inoOf_: the path, or for an alias the path as asked
    bool alias = false;  // a file asked for in another letter case than its own
    uint64_t lookups = 0;
    bool gone = false;  // removed or renamed over through the mount
    bool folder = false;
    PackEntry seen{};  // a file's entry, whose size and pages the kernel may keep
  };
  using NodeId = MountTree::NodeId;

  static int ErrnoOf(ErrorKind kind);
  static bool SameNumbers(const PackEntry& a, const PackEntry& b);
  void Report(const std::string& message) const;

  // PackFs.cpp: handles and commits.
  int OpenOnce(const std::string& path, OpenFlags flags, uint64_t& handle, bool* stale);
  uint64_t Keep(std::unique_ptr<OpenFile> f);
  OpenFile* Writer(const std::string& path);
  OpenFile* PendingNew(const std::string& path);
  void FillFile(Attr& attr, size_t size, timespec time) const;
  void FillNode(NodeId node, Attr& attr) const;
  Loaded Load(size_t index, const std::string& path);
  int Save(OpenFile& f);
  int SaveOnce(OpenFile& f, bool& again);
  int SaveLocked(OpenFile& f, bool& again);
  void BaseUnderLock(OpenFile& f);
  uint64_t StoredHash(size_t index, bool& changed) const;
  static uint64_t HashOf(ByteView body);
  int ResizeScratch(ScratchFile& s, size_t size);
  bool IsScratchPath(std::string_view path) const;
  ScratchFile* ScratchAt(const std::string& path);
  int RenameScratch(const std::string& from, const std::string& to, RenameFlags flags);
  void ForgetHandles(const std::string& path);
  void StaleReaders(const OpenFile& saved);
  int Failed(const std::string& what, const Status& s);

  // PackFsNames.cpp: removals, folders and renames, and the names they give.
  int RemoveFile(const std::string& p, int attempt = 0);
  bool Exists(const std::string& path);
  static std::string SpellingKey(const std::string& path, std::string_view asked);
  void DropScratch(const std::string& path);
  void MoveTime(const std::string& oldName, const std::string& newName);
  int RemoveFolder(const std::string& p);
  int RenameNames(const std::string& from, const std::string& to, RenameFlags flags);
  int RenamePending(const std::string& from, const std::string& to, NodeId toDir, NodeId dst);
  int RenameOver(const std::string& from, const std::string& to, NodeId src, NodeId dst);
  int RenameFolder(const std::string& from, const std::string& to, NodeId src, NodeId toDir,
                   NodeId dst);
  void KeepFolder(std::string_view path);
  int RefuseTakenName(std::string_view gbk, const std::string& shown, size_t except = 0);
  int RefuseTakenNames(const std::vector<Renamed>& renames, const std::string& prefix,
                       const std::string& shown);
  int NewEntryName(NodeId dir, std::string_view leaf, std::string& gbk);
  static Result<std::string> NameBelow(const std::string& prefix, std::string_view below);

  // PackFsStale.cpp: another program's changes, and times.
  timespec Now() const;
  timespec TimeOf(std::string_view entryName) const;
  void Stamp(std::string_view entryName, timespec time);
  void NoticeChanges(const Pack& before, const FileIdentity& beforeFile);
  void Refresh(bool full = false, std::chrono::milliseconds wait = PackLockWait());
  bool SameFile(const FileIdentity& now) const;
  void ReadTimes();
  void Rebuild();
  void AfterWrite() { ReadTimes(); }
  void AfterRemoval(NodeId node, size_t index);
  void LoadAgain(OpenFile& f);

  // PackFsInodes.cpp: what the kernel knows, and listings.
  int ListFolder(const std::string& path, int64_t offset, const ListSink& add);
  void Note(Known& k) const;
  uint64_t InodeOfPath(const std::string& path) const;
  void PathGone(const std::string& path);
  void AliasesGone(const std::string& path);
  void PathMoved(const std::string& from, const std::string& to, const std::string& asked);
  void DropChanged();
  bool IsChanging(const std::string& path) const;
  void DropNameSoon(uint64_t parent, std::string_view name);

  std::unique_ptr<Pack> pack_;
  std::string packPath_;
  bool readOnly_;
  Reporter report_;
  Clock clock_;
  MountTree tree_;
  bool treeBehind_ = false;  // the tree is not built from pack_ yet (see Rebuild)
  ContentCache cache_;
  timespec time_{};    // the pack's time when mounted: what untouched entries show
  timespec latest_{};  // the last change known: what folders show
  WallClock wallClock_;
  std::unordered_map<std::string, timespec> times_;  // entry name -> its last change
  std::unordered_map<std::string, std::shared_ptr<ScratchFile>> scratch_;  // path -> file
  size_t scratchUsed_ = 0;
  size_t scratchLimit_;
  bool keepHidden_;
  FileIdentity seen_;  // the pack as the last check or write left it
  std::chrono::steady_clock::time_point lastCheck_{};
  std::unordered_map<uint64_t, std::unique_ptr<OpenFile>> files_;
  uint64_t nextId_ = 1;
  std::vector<std::string> pinned_;           // folders made by mkdir
  std::unordered_set<std::string> reported_;  // damaged entries already named
  PackFsListener* listener_ = nullptr;
  std::unordered_map<uint64_t, Known> known_;
  std::unordered_map<std::string, uint64_t> inoOf_;
  std::unordered_set<uint64_t> aliases_;  // inodes of files asked for in another spelling
  uint64_t nextIno_ = ROOT_INODE + 1;
  // The paths that the call being served removes or renames. The kernel changes its own
  // names of them (and of everything below) when the request is answered, and holds their
  // folders locked until then: telling it to drop a name there meanwhile would only wait for
  // that answer. Such drops are told once the request is answered (AfterRequest).
  std::vector<std::string> changing_;
  std::vector<std::pair<uint64_t, std::string>> laterNames_;  // drops told after the answer
  struct Ordered {
    int64_t position;
    NodeId node;
    uint32_t seq;  // the node's, so that a node number given to another node meanwhile is seen
  };
  struct Order {
    NodeId dir = MountTree::NONE;
    uint64_t builds = 0;
    std::vector<Ordered> children;
  } order_;  // the children of the folder listed last, in listing order
};

}  // namespace zrk::mount

// The pack as a folder, over libfuse's low-level API: requests become calls of the model
// (mount/PackFs.h), and its answers replies. One thread serves every request, so that reads
// never meet a write half-way; a second one watches the pack for other programs' changes,
// under the same mutex.
//
// The kernel keeps names, file sizes and folder listings, so that `find` and `cat` do not ask
// for each of them again: whatever changes it does not see itself (another program's write,
// a save that failed) is taken back from it through a third thread (KernelCache), which the
// model tells. Folders' attributes are never kept, so listing a folder always asks first
// whether the pack changed.
#define FUSE_USE_VERSION 31
#include "cli/mount/Mount.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>

#include "cli/Cli.h"
#include "cli/mount/KernelCache.h"
#include "cli/mount/MountLog.h"
#include "cli/mount/PackWatcher.h"
#include "mount/PackFs.h"

namespace zrk::cli {
namespace {

using mount::PackFs;
static_assert(PackFs::ROOT_INODE == FUSE_ROOT_ID);

// How long the kernel may keep what it was told. A folder's name is kept long: every path
// through it would otherwise be looked up again, and a folder that goes is taken back from the
// kernel at once (KernelCache). Everything else is kept only for the few calls that one look
// at a file or folder makes (find asks for a folder's attributes four times), so that the
// next look-up asks whether the pack changed, the same check that guards writes. The kernel
// keeps file pages and folder listings beyond that, and is told to drop them when they change.
constexpr double FOLDER_NAME_SECONDS = 60;
constexpr double BRIEF_SECONDS = 0.01;

PackFs* g_fs = nullptr;
KernelCache* g_kernel = nullptr;  // while the loop runs
std::mutex g_mutex;               // the request thread's and the watcher's
bool g_noOpendir = false;         // the kernel lists folders without opening them through us
const uid_t g_uid = ::getuid();
const gid_t g_gid = ::getgid();

// Waits until the kernel has dropped what it was told to; false when that took too long.
bool AwaitKernel() { return g_kernel ? g_kernel->Await() : true; }

// The model's attributes as the kernel takes them.
void ToStat(const mount::Attr& a, struct stat* st) {
  *st = {};
  // A scratch file is made private (0600), whatever mode it is made with, until its program
  // sets one: vim, seeing that a new file does not take the mode it was made with, saves by
  // writing over the file (one replace) instead of renaming it away and writing a new one (a
  // rename, an add and a removal).
  st->st_mode = a.folder    ? S_IFDIR | (a.writable ? 0755 : 0555)
                : a.scratch ? S_IFREG | a.mode
                            : S_IFREG | (a.writable ? 0644 : 0444);
  st->st_nlink = a.folder ? 2 : 1;
  st->st_size = off_t(a.size);
  st->st_blocks = blkcnt_t((a.allocated + 511) / 512);
  st->st_blksize = 4096;
  st->st_uid = g_uid;
  st->st_gid = g_gid;
  st->st_atim = st->st_mtim = st->st_ctim = a.time;
}

// The attributes of a path for the kernel, and how long it may keep them: those of a file
// that is being written not at all, since its size changes with each write.
int Stat(PackFs& fs, const std::string& path, struct stat* st, double* keep) {
  mount::Attr attr;
  if (int err = fs.Getattr(path, attr)) return err;
  ToStat(attr, st);
  *keep = attr.changing ? 0 : BRIEF_SECONDS;
  return 0;
}

// Serves one request under the mutex. `call` answers the request itself and returns 0, or
// returns an error number to answer with. A failure inside it (memory running out for a large
// file, or any other exception) fails that request alone: left to escape, it would end the
// mount, and every program with a file open in it would lose that file. The line is written
// with fixed buffers, since memory may be what ran out.
template <typename Call>
void Serve(fuse_req_t req, const char* doing, fuse_ino_t ino, const char* name,
           Call&& call) noexcept {
  PackFs& fs = *g_fs;
  std::lock_guard<std::mutex> hold(g_mutex);
  struct After {
    PackFs& fs;
    ~After() {
      try {
        fs.AfterRequest();
      } catch (...) {  // out of memory: those names stay with the kernel for their timeouts
      }
    }
  } after{fs};
  const char* reason = nullptr;
  int err = EIO;
  try {
    const int result = call(fs);
    if (result == 0) return;
    AwaitKernel();
    fuse_reply_err(req, -result);
    return;
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    err = ENOMEM;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unexpected failure";
  }
  const std::string* folder = fs.PathOfInode(ino);
  const char* path = folder ? folder->c_str() : "";
  MountReportf("cannot %s %s%s%s: %s; the mount goes on", doing, path, *path && name ? "/" : "",
               name ? name : "", reason);
  fuse_reply_err(req, err);
}

// The path of `name` in folder `parent`, or false when the folder is gone.
bool ChildPath(PackFs& fs, fuse_ino_t parent, const char* name, std::string& path) {
  const std::string* dir = fs.PathOfInode(parent);
  if (!dir) return false;
  path = dir->empty() ? std::string(name) : *dir + "/" + name;
  return true;
}

// Answers a look-up (or a create, mkdir) with the new inode of `path`.
int ReplyEntry(PackFs& fs, fuse_req_t req, const std::string& path, fuse_file_info* fi = nullptr) {
  fuse_entry_param e{};
  double keep = 0;
  if (int err = Stat(fs, path, &e.attr, &keep)) return err;
  e.ino = fs.Intern(path);
  e.attr.st_ino = e.ino;
  e.attr_timeout = keep;
  e.entry_timeout = S_ISDIR(e.attr.st_mode) ? FOLDER_NAME_SECONDS : BRIEF_SECONDS;
  AwaitKernel();
  // A caller that gave up never got the inode: it will not forget it either.
  if (!fi) {
    if (fuse_reply_entry(req, &e) == -ENOENT) fs.Forget(e.ino, 1);
  } else if (fuse_reply_create(req, &e, fi) == -ENOENT) {
    fs.Abandon(fi->fh);
    fs.Forget(e.ino, 1);
  }
  return 0;
}

int ReplyAttr(PackFs& fs, fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const std::string* path = fs.PathOfInode(ino);
  if (!path && !fi) return -ENOENT;
  struct stat st {};
  double keep = 0;
  if (fi) {
    // An open file answers by its handle, whatever became of its name.
    mount::Attr attr;
    if (int err = fs.Getattr(path ? *path : std::string(), attr, fi->fh)) return err;
    ToStat(attr, &st);
  } else if (int err = Stat(fs, *path, &st, &keep)) {
    return err;
  }
  if (!fi) fs.Noted(ino);
  st.st_ino = ino;
  AwaitKernel();
  fuse_reply_attr(req, &st, keep);
  return 0;
}

// Answers an unlink or an rmdir, whose name `remove` takes out of the pack.
int RemoveName(PackFs& fs, fuse_req_t req, fuse_ino_t parent, const char* name,
               int (PackFs::*remove)(const std::string&)) {
  std::string path;
  if (!ChildPath(fs, parent, name, path)) return -ENOENT;
  if (int err = (fs.*remove)(path)) return err;
  AwaitKernel();
  fuse_reply_err(req, 0);
  return 0;
}

// The process behind a request: the kernel names the thread.
uint64_t Requester(fuse_req_t req) {
  const fuse_ctx* ctx = fuse_req_ctx(req);
  return ctx ? ProcessOfThread(uint64_t(ctx->pid)) : 0;
}

// Answers a flush (`closing`: a close of one of the file's descriptors) or an fsync: what was
// written to the file is saved. A close is the opener's to save by: a child closing the copy
// it inherited, or a program killed mid-write, saves nothing. An fsync asks for the save
// whoever sends it.
void SaveFile(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, bool closing) {
  Serve(req, "save", ino, nullptr, [&](PackFs& fs) {
    const fuse_ctx* ctx = fuse_req_ctx(req);
    const bool killed = closing && ctx && ThreadKilledBySignal(uint64_t(ctx->pid));
    if (int err = fs.Flush(fi->fh, closing ? Requester(req) : 0, killed)) {
      // The kernel still holds what was written: it must show the pack's content again.
      if (const std::string* path = fs.PathOfInode(ino)) fs.DropPath(*path);
      return err;
    }
    fuse_reply_err(req, 0);
    return 0;
  });
}

void Init(void*, fuse_conn_info* conn) {
  // O_TRUNC comes with the open, so that emptying a file and writing it is one save.
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // Plain listings carry a name and a type per file, a third of what listings with every
  // file's attributes carry; a program that wants sizes asks for them.
  conn->want &= ~unsigned(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  // A folder's listing is kept by the kernel and checked against the folder's attributes,
  // which are asked for each time: opening a folder then needs no request at all.
  g_noOpendir = conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT;
}

fuse_lowlevel_ops MakeOperations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "look up", parent, name, [&](PackFs& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      return ReplyEntry(fs, req, path);
    });
  };
  ops.forget = [](fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    {
      std::lock_guard<std::mutex> hold(g_mutex);
      g_fs->Forget(ino, count);
    }
    fuse_reply_none(req);
  };
  ops.forget_multi = [](fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    {
      std::lock_guard<std::mutex> hold(g_mutex);
      for (size_t k = 0; k < count; ++k) g_fs->Forget(forgets[k].ino, forgets[k].nlookup);
    }
    fuse_reply_none(req);
  };
  ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "look up", ino, nullptr, [&](PackFs& fs) { return ReplyAttr(fs, req, ino, fi); });
  };
  ops.setattr = [](fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, fuse_file_info* fi) {
    Serve(req, "change", ino, nullptr, [&](PackFs& fs) {
      // Entries have no owners or modes: a change to the mode or owner a file already shows
      // changes nothing and is accepted, as on a file system without owners (tar -x and
      // cp -p set them on every file); any other is refused.
      if (set & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
        const std::string* path = fs.PathOfInode(ino);
        if (!path && !fi) return -ENOENT;
        mount::Attr now;
        if (int err = fs.Getattr(path ? *path : std::string(), now, fi ? fi->fh : 0)) return err;
        struct stat shown {};
        ToStat(now, &shown);
        if ((set & FUSE_SET_ATTR_MODE) && (attr->st_mode & 07777) != (shown.st_mode & 07777)) {
          if (!now.scratch) return -EPERM;
          if (int err = fs.SetScratchMode(path ? *path : std::string(), attr->st_mode & 07777,
                                          fi ? fi->fh : 0))
            return err;
        }
        if ((set & FUSE_SET_ATTR_UID) && attr->st_uid != shown.st_uid) return -EPERM;
        if ((set & FUSE_SET_ATTR_GID) && attr->st_gid != shown.st_gid) return -EPERM;
      }
      if (set & FUSE_SET_ATTR_SIZE) {
        const std::string* path = fs.PathOfInode(ino);
        if (!path && !fi) return -ENOENT;
        if (int err = fs.Truncate(path ? *path : std::string(), attr->st_size, fi ? fi->fh : 0)) {
          if (path) fs.DropPath(*path);
          return err;
        }
      }
      // Times are kept in memory, file by file, so that make, rsync and editors see what
      // changed; the access time is not kept.
      if (set & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_MTIME_NOW)) {
        const std::string* path = fs.PathOfInode(ino);
        if (!path && !fi) return -ENOENT;
        const bool now = set & FUSE_SET_ATTR_MTIME_NOW;
        if (int err = fs.SetTime(path ? *path : std::string(), now ? nullptr : &attr->st_mtim,
                                 fi ? fi->fh : 0))
          return err;
      }
      return ReplyAttr(fs, req, ino, fi);
    });
  };
  ops.mknod = [](fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) {
    fuse_reply_err(req, EPERM);
  };
  ops.symlink = [](fuse_req_t req, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
  };
  ops.link = [](fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
  };
  ops.mkdir = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    Serve(req, "make the folder", parent, name, [&](PackFs& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      if (int err = fs.Mkdir(path)) return err;
      return ReplyEntry(fs, req, path);
    });
  };
  ops.unlink = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "remove", parent, name,
          [&](PackFs& fs) { return RemoveName(fs, req, parent, name, &PackFs::Unlink); });
  };
  ops.rmdir = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "remove the folder", parent, name,
          [&](PackFs& fs) { return RemoveName(fs, req, parent, name, &PackFs::Rmdir); });
  };
  ops.rename = [](fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                  const char* newName, unsigned int flags) {
    Serve(req, "rename", parent, name, [&](PackFs& fs) {
      std::string from, to;
      if (!ChildPath(fs, parent, name, from) || !ChildPath(fs, newParent, newName, to))
        return -ENOENT;
      const mount::RenameFlags how{.noReplace = (flags & RENAME_NOREPLACE) != 0,
                                   .exchange = (flags & RENAME_EXCHANGE) != 0};
      if (int err = fs.Rename(from, to, how)) return err;
      AwaitKernel();
      fuse_reply_err(req, 0);
      return 0;
    });
  };
  ops.open = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "open", ino, nullptr, [&](PackFs& fs) {
      const std::string* path = fs.PathOfInode(ino);
      if (!path) return -ENOENT;
      const bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
      const mount::OpenFlags how{.write = write,
                                 .truncate = (fi->flags & O_TRUNC) != 0,
                                 .owner = write ? Requester(req) : 0};
      uint64_t handle = 0;
      if (int err = fs.Open(*path, how, handle)) return err;
      fi->fh = handle;
      const bool current = AwaitKernel();
      if ((fi->flags & O_ACCMODE) == O_RDONLY) {
        // The kernel's pages of the file are what the pack holds, since every change it does
        // not make itself is taken back from it; closing a file only read saves nothing.
        // A file known by two spellings may have changed through the other one.
        fi->keep_cache = current && !fs.HasAliases(ino);
        fi->noflush = 1;
      }
      if (fuse_reply_open(req, fi) == -ENOENT) fs.Abandon(fi->fh);  // the caller gave up
      return 0;
    });
  };
  ops.create = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    Serve(req, "make", parent, name, [&](PackFs& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      uint64_t handle = 0;
      if (int err = fs.Create(path, handle, Requester(req))) return err;
      fi->fh = handle;
      int err = 0;
      try {
        err = ReplyEntry(fs, req, path, fi);
      } catch (...) {
        fs.Abandon(handle);  // never answered: no file is being made
        throw;
      }
      if (err) fs.Abandon(handle);
      return err;
    });
  };
  ops.read = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    Serve(req, "read", ino, nullptr, [&](PackFs& fs) {
      std::string_view data;
      if (int err = fs.Read(fi->fh, size, offset, data)) return err;
      fuse_reply_buf(req, data.data(), data.size());
      return 0;
    });
  };
  ops.write = [](fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t offset,
                 fuse_file_info* fi) {
    Serve(req, "write", ino, nullptr, [&](PackFs& fs) {
      const int n = fs.Write(fi->fh, buf, size, offset);
      if (n < 0) return n;
      fuse_reply_write(req, size_t(n));
      return 0;
    });
  };
  ops.flush = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    SaveFile(req, ino, fi, true);
  };
  ops.fsync = [](fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) {
    SaveFile(req, ino, fi, false);
  };
  ops.release = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "close", ino, nullptr, [&](PackFs& fs) {
      (void)fs.Release(fi->fh);
      fuse_reply_err(req, 0);
      return 0;
    });
  };
  ops.opendir = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    if (g_noOpendir) {
      fuse_reply_err(req, ENOSYS);  // the kernel opens folders by itself from now on
      return;
    }
    fi->cache_readdir = 1;
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
  };
  ops.readdir = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    Serve(req, "list", ino, nullptr, [&](PackFs& fs) {
      std::vector<char> out(size);
      size_t used = 0;
      struct stat st {};
      auto add = [&](const std::string& name, bool folder, int64_t position) {
        st.st_ino = 0xffffffff;  // as for every name not looked up
        st.st_mode = folder ? S_IFDIR : S_IFREG;
        const size_t need = fuse_add_direntry(req, out.data() + used, size - used, name.c_str(),
                                              &st, off_t(position));
        if (need > size - used) return false;
        used += need;
        return true;
      };
      if (int err = fs.ListInode(ino, offset, add)) return err;
      out.resize(used);
      AwaitKernel();
      fuse_reply_buf(req, out.data(), out.size());
      return 0;
    });
  };
  ops.statfs = [](fuse_req_t req, fuse_ino_t ino) {
    Serve(req, "measure the space of", ino, nullptr, [&](PackFs& fs) {
      mount::Space space;
      if (int err = fs.Statfs(space)) return err;
      struct statvfs st {};
      st.f_bsize = space.blockSize;
      st.f_frsize = space.fragmentSize;
      st.f_blocks = space.blocks;
      st.f_bfree = space.freeBlocks;
      st.f_bavail = space.availableBlocks;
      st.f_files = space.files;
      st.f_ffree = space.freeFiles;
      st.f_namemax = space.nameMax;
      fuse_reply_statfs(req, &st);
      return 0;
    });
  };
  return ops;
}

// True when the pack's real path lies inside the real path of `folder`, whatever links or
// ".." lead to either.
bool PackInsideFolder(const std::string& packPath, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path pack = std::filesystem::canonical(packPath, ec);
  if (ec) return false;  // opening it reports why
  const std::filesystem::path dir = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  auto p = pack.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p)
    if (p == pack.end() || *p != *d) return false;
  return true;
}

}  // namespace

int MountPack(const std::string& packArg, const std::string& folderArg,
              const MountOptions& options) {
  // The mount runs from "/" in the background: both paths are made absolute first.
  std::error_code ec;
  const std::string packPath = std::filesystem::absolute(packArg, ec).string();
  const std::string folder = std::filesystem::absolute(folderArg, ec).string();
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    PrintError("cannot mount on " + folderArg + ": " +
               (errno == ENOENT ? std::string("no such folder") : "not a folder"));
    return EXIT_FAILED;
  }
  // The mount's one thread looks at the pack before each answer: a pack inside the folder
  // would be looked up through the mount itself, and every access would wait forever.
  if (PackInsideFolder(packPath, folder)) {
    PrintError("cannot mount on " + folderArg + ": the pack " + packArg +
               " lies inside it; mount on a folder that does not hold the pack");
    return EXIT_FAILED;
  }
  auto opened = Pack::Open(packPath, OpenMode::ReadWrite);
  if (!opened) {
    PrintError(opened.error());
    return EXIT_FAILED;
  }
  MountOptions used = options;
  if ((*opened)->IsReadOnly() && !used.readOnly) {
    PrintError("note: " + packArg + " cannot be written here; it is mounted read-only");
    used.readOnly = true;
  }
  PackFs::Options model;
  model.readOnly = used.readOnly;
  model.cacheBytes = used.cacheBytes;
  model.scratchBytes = used.scratchBytes;
  model.keepHidden = used.keepHidden;
  StartMountLog(folder);
  model.report = [](const std::string& message) { MountReport(message); };
  PackFs fs(std::move(*opened), packPath, std::move(model));
  if (const size_t out = fs.LeftOut())
    PrintError(Count(out, "entry is", "entries are") +
               " not shown: a name that cannot be a path below the folder, or a path that a "
               "later entry takes ('zrk unpack " +
               packArg + " -o DIR' names each)");

  // The mount table names the pack as what the folder shows (`findmnt` lists "/abs/Data.zrk
  // on /mnt type fuse.zrk"), which is how zrk's own commands know not to read the folder
  // while they hold that pack. FUSE splits options at commas, and takes a backslash as
  // escaping the byte after it.
  std::string fsname;
  for (const char c : packPath) {
    if (c == ',' || c == '\\') fsname += '\\';
    fsname += c;
  }
  std::vector<std::string> args = {"zrk", "-o", "fsname=" + fsname + ",subtype=zrk"};
  if (used.readOnly) args.insert(args.end(), {"-o", "ro"});
  if (!used.fuseOptions.empty()) args.insert(args.end(), {"-o", used.fuseOptions});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  fuse_args fargs = FUSE_ARGS_INIT(int(argv.size()), argv.data());
  // fuse_session_new may copy the arguments to add its own; the copy is ours to free on every
  // way out.
  struct FreeArgs {
    fuse_args* args;
    ~FreeArgs() { fuse_opt_free_args(args); }
  } freeArgs{&fargs};
  const fuse_lowlevel_ops ops = MakeOperations();
  g_fs = &fs;
  fuse_session* session = fuse_session_new(&fargs, &ops, sizeof ops, nullptr);
  if (!session) {
    PrintError("cannot start FUSE with the options given");
    return EXIT_FAILED;
  }
  if (fuse_session_mount(session, folder.c_str()) != 0) {
    PrintError("cannot mount on " + folderArg +
               " (FUSE needs /dev/fuse, and fusermount3 from the fuse3 package)");
    fuse_session_destroy(session);
    return EXIT_FAILED;
  }
  auto giveUp = [&](const std::string& why) {
    PrintError(why);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return EXIT_FAILED;
  };
  if (!options.foreground) {
    // The folder is ready: the command returns, and the mount goes on in the background.
    // It keeps nothing of its caller's, standard error included, or `$(zrk mount ...)` and
    // a pipe from it would wait until the unmount; what it says from now on goes to the
    // system log and the log file (MountLog.h), libfuse's own messages too.
    int ready[2];
    if (::pipe(ready) != 0)
      return giveUp(std::string("cannot go to the background: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) return giveUp(std::string("cannot go to the background: ") + std::strerror(errno));
    if (pid > 0) {
      ::close(ready[1]);
      char byte = 0;
      const bool ok = ::read(ready[0], &byte, 1) == 1;
      ::_exit(ok ? 0 : EXIT_FAILED);
    }
    ::close(ready[0]);
    ::setsid();
    (void)!::chdir("/");
    DetachMountLog();
    fuse_set_log_func([](fuse_log_level level, const char* format, va_list args) {
      if (level <= FUSE_LOG_NOTICE) MountReportv(format, args);
    });
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    (void)!::write(ready[1], "1", 1);
    ::close(ready[1]);
  }
  // Threads start after the fork, which keeps only the thread that calls it.
  // Left to the process's end when its thread cannot be stopped (KernelCache::Stop).
  auto* kernel = new KernelCache;
  kernel->Start(session);
  fs.SetListener(kernel);
  g_kernel = kernel;
  PackWatcher watcher;
  if (!watcher.Start(packPath, [&fs] {
        std::lock_guard<std::mutex> hold(g_mutex);
        // A failure here (memory running out for a pack that grew) would end the process, and
        // every program with a file open in the folder would lose that file: the next request
        // checks the pack again instead. Written with fixed buffers, as in Serve.
        try {
          fs.Recheck();
        } catch (const std::bad_alloc&) {
          MountReport("cannot read the changed pack: out of memory; the mount goes on");
        } catch (const std::exception& e) {
          MountReportf("cannot read the changed pack: %s; the mount goes on", e.what());
        } catch (...) {
          MountReport("cannot read the changed pack; the mount goes on");
        }
      }))
    MountReport("note: changes that other programs make to " + packArg +
                " show when a folder is next looked at, not at once");
  fuse_set_signal_handlers(session);
  const int loop = fuse_session_loop(session);
  fuse_remove_signal_handlers(session);
  watcher.Stop();
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    fs.SetListener(nullptr);
    g_kernel = nullptr;
  }
  // Requests still waiting in the kernel are served while the notifier ends: a drop it is in
  // may wait for one of them. The loop ended by a signal has marked the session as ended,
  // which would make it read requests only to drop them unanswered.
  fuse_session_reset(session);
  fuse_buf request{};
  const bool stopped = kernel->Stop([&] {
    pollfd device = {fuse_session_fd(session), POLLIN, 0};
    if (::poll(&device, 1, 20) != 1 || !(device.revents & POLLIN)) return;
    if (fuse_session_receive_buf(session, &request) > 0)
      fuse_session_process_buf(session, &request);
  });
  std::free(request.mem);
  if (stopped) delete kernel;
  fuse_session_unmount(session);
  // Nothing reaches the folder now: files that programs still held open are saved, or named.
  const bool saved = fs.SaveOpenFiles();
  if (stopped) fuse_session_destroy(session);  // else the thread left behind may still use it
  g_fs = nullptr;
  // A loop ended by Ctrl+C or a termination signal reports the signal: that is a normal end.
  const bool ended = loop == 0 || loop == SIGINT || loop == SIGTERM || loop == SIGHUP;
  return ended && saved ? 0 : EXIT_FAILED;
}

int UnmountFolder(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    PrintError(std::string("cannot run fusermount3: ") + std::strerror(errno));
    return EXIT_FAILED;
  }
  if (pid == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", "--", folder.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "zrk: cannot run fusermount3 (from the fuse3 package): %s\n",
                 std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EXIT_FAILED;
}

}  // namespace zrk::cli

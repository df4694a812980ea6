// Whole-tree removal and copying, done in-process with calls relative to
// open folder descriptors: a tree deeper than the longest path the system accepts is handled like
// any other, a symbolic link inside the tree is never followed, and a folder swapped for something
// else while the walk runs stops the walk instead of sending it elsewhere. Held folders give the same
// to work that walks a tree of its own: each step names one entry of a folder already open.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform/Descriptor.h"
#include "support/platform/Environment.h"
#include "support/platform/HeldFolder.h"
#include "support/platform/Host.h"

namespace fw::host {
namespace {

void Note(int& first, int error) {
  if (error && !first) first = error;
}

// Splits a path into its folder and last name; trailing separators do not count. Empty name for
// "/" or an empty path.
bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/" || p == "." || p == "..") return false;
  auto slash = p.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = p;
  } else {
    folder = slash == 0 ? "/" : p.substr(0, slash);
    name = p.substr(slash + 1);
  }
  return !name.empty() && name != "." && name != "..";
}

// The folder that holds an item, opened only to name things inside it; a link on the way there
// is followed, as it would be by any path, since it lies outside the tree being worked on.
Fd OpenParent(const std::string& folder) {
  return Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The names of an open folder, "." and ".." left out.
int ListNames(int dirFd, std::vector<std::string>& names) {
  names.clear();
  int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return Errno();
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    int e = Errno();
    ::close(dup);
    return e;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  int e = errno;
  ::closedir(dir);
  return e;
}

bool SameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Goes back up from an open folder to its parent, which must still be the folder the walk came
// from: anything else means the tree was rearranged under the walk.
Fd OpenParentOf(int dirFd, const struct stat& expected, int& error) {
  Fd up(::openat(dirFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!up.Valid() || ::fstat(up.Get(), &st) != 0) {
    error = Errno();
    return Fd();
  }
  if (!SameItem(st, expected)) {
    error = ESTALE;
    return Fd();
  }
  return up;
}

// ---------------------------------------------------------------- removal

struct RemovalFrame {
  std::string name;  // in its parent
  struct stat st {};
  std::vector<std::string> names;
  size_t next = 0;
  bool widened = false;  // the owner's permissions were added to let the removal in
};

// Opens a folder of the tree for listing and removing its entries. A folder of the user's own
// that shuts its owner out is opened for the owner alone; nobody else gains anything.
Fd OpenForRemoval(int parentFd, const std::string& name, RemovalFrame& frame, int& error) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const bool own = frame.st.st_uid == ::geteuid();
  const mode_t needed = S_IRWXU;
  if (own && (frame.st.st_mode & needed) != needed) {
    if (::fchmodat(parentFd, name.c_str(), (frame.st.st_mode & 07777) | needed, AT_SYMLINK_NOFOLLOW) == 0)
      frame.widened = true;
  }
  Fd fd(::openat(parentFd, name.c_str(), flags));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    error = Errno();
    return Fd();
  }
  if (!SameItem(st, frame.st)) {
    error = ESTALE;
    return Fd();
  }
  error = ListNames(fd.Get(), frame.names);
  if (error) return Fd();
  return fd;
}

// A folder that stays (something in it could not be removed) gets its own permissions back.
void RestoreAfterFailure(int dirFd, const RemovalFrame& frame) {
  if (frame.widened) ::fchmod(dirFd, frame.st.st_mode & 07777);
}

// The tests' stand-in for a kill that finds a removal half done: TARVSTUB_STOP_AFTER_REMOVAL holds
// absolute paths joined by "|", and the first time a removal of a tree has removed the item at one
// of them (as the removal's own path names it), the process stops itself (SIGSTOP), for the test to
// end it there. Unset, nothing happens.
bool StopAfterRemovalSet() {
  return !internal::Env("TARVSTUB_STOP_AFTER_REMOVAL").empty();
}

void StopAfterRemoval(const std::string& removed) {
  const std::string rules = internal::Env("TARVSTUB_STOP_AFTER_REMOVAL");
  if (rules.empty()) return;
  static std::mutex mutex;
  static bool stopped = false;
  std::lock_guard<std::mutex> lock(mutex);
  std::stringstream list(rules);
  for (std::string rule; !stopped && std::getline(list, rule, '|');) {
    if (rule != removed) continue;
    stopped = true;
    ::raise(SIGSTOP);
  }
}

// The path of the entry `name` of the open folder `dirFd` (AT_FDCWD: `name` is a path), as the
// folder stands now; empty when the system cannot tell.
std::string PathAt(int dirFd, const std::string& name) {
  if (dirFd == AT_FDCWD || (!name.empty() && name[0] == '/')) return name;
  std::string folder(4096, '\0');
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(dirFd)).c_str(), folder.data(), folder.size());
  if (n <= 0 || size_t(n) >= folder.size()) return {};
  folder.resize(size_t(n));
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The tests' stand-in for someone who puts something else at an item's name between the look at the
// item and the change made to it: TARVSTUB_SWAP_BEFORE_CHANGE holds entries "ITEM>OTHER" joined by
// "|", and the first time the item ITEM (an absolute path) is about to be changed or taken away as
// itself after it was looked at, ITEM is moved aside to ITEM.held and the item OTHER moved into its
// place. Unset, nothing happens.
void SwapBeforeChange(int dirFd, const std::string& name) {
  if (internal::Env("TARVSTUB_SWAP_BEFORE_CHANGE").empty()) return;
  std::string item, other;
  if (!internal::TakeRacingEntry("TARVSTUB_SWAP_BEFORE_CHANGE", PathAt(dirFd, name), false, item, other)) return;
  if (::rename(item.c_str(), (item + ".held").c_str()) == 0) (void)::rename(other.c_str(), item.c_str());
}

// The entry `name` of the open folder `top` with everything in it; with `expected`, only while the
// entry is still that item (ESTALE otherwise, and nothing is removed). `where`, the path of `top`
// when the caller knows one, names what is removed for the tests' stop after a removal.
int RemoveTreeAt(int top, const std::string& name, const std::function<void()>& perItem,
                 const std::string& where = {}, const struct stat* expected = nullptr) {
  const bool watched = !where.empty() && StopAfterRemovalSet();
  struct stat st {};
  if (::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  // The removal then opens each folder it enters only while it is the one looked at here.
  if (expected && !SameItem(st, *expected)) return ESTALE;
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(top, name.c_str(), 0) != 0) return Errno();
    if (watched) StopAfterRemoval(where + "/" + name);
    return 0;
  }

  int first = 0;
  std::vector<RemovalFrame> stack;
  // The path of `leaf` in the folder the walk stands in, for the tests' stop.
  const auto removed = [&](const std::string& leaf) {
    if (!watched) return;
    std::string path = where;
    for (const RemovalFrame& frame : stack) path += "/" + frame.name;
    StopAfterRemoval(path + "/" + leaf);
  };
  stack.push_back(RemovalFrame{name, st, {}, 0, false});
  int error = 0;
  Fd cur = OpenForRemoval(top, name, stack.back(), error);
  if (!cur.Valid()) {
    // An empty folder can go without being opened.
    if (::unlinkat(top, name.c_str(), AT_REMOVEDIR) == 0) {
      stack.clear();
      removed(name);
      return 0;
    }
    if (stack.back().widened) ::fchmodat(top, name.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
    return error;
  }

  while (!stack.empty()) {
    RemovalFrame& frame = stack.back();
    if (frame.next < frame.names.size()) {
      const std::string child = frame.names[frame.next++];
      if (perItem) perItem();
      struct stat cst {};
      if (::fstatat(cur.Get(), child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Note(first, Errno());
        continue;
      }
      if (!S_ISDIR(cst.st_mode)) {
        if (::unlinkat(cur.Get(), child.c_str(), 0) == 0)
          removed(child);
        else if (errno != ENOENT)
          Note(first, Errno());
        continue;
      }
      RemovalFrame next{child, cst, {}, 0, false};
      Fd down = OpenForRemoval(cur.Get(), child, next, error);
      if (!down.Valid()) {
        if (::unlinkat(cur.Get(), child.c_str(), AT_REMOVEDIR) == 0) {
          removed(child);
        } else {
          Note(first, error);
          if (next.widened) ::fchmodat(cur.Get(), child.c_str(), cst.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
        }
        continue;
      }
      stack.push_back(std::move(next));
      cur = std::move(down);
      continue;
    }
    // Every entry has been tried: go up and remove the folder itself.
    RemovalFrame done = std::move(stack.back());
    stack.pop_back();
    Fd up;
    int parentFd = top;
    if (!stack.empty()) {
      up = OpenParentOf(cur.Get(), stack.back().st, error);
      if (!up.Valid()) {
        RestoreAfterFailure(cur.Get(), done);
        Note(first, error);
        return first;
      }
      parentFd = up.Get();
    }
    if (::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR) != 0) {
      Note(first, Errno());
      RestoreAfterFailure(cur.Get(), done);
    } else {
      removed(done.name);
    }
    if (stack.empty()) break;
    cur = std::move(up);
  }
  return first;
}

// Folders deeper than this above a link's folder are not looked through: the link is not followed.
constexpr int kMostLevelsUp = 4096;

// A folder opened for listing where that is allowed, else only for naming things inside it.
int OpenFolderAt(int dirFd, const char* name, int flags) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EACCES) fd = ::openat(dirFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  return fd;
}

// True when the open folder `fd` is the folder `rootFd` or lies somewhere inside it, as the folders
// stand now: the walk goes up from `fd` itself, so no name on the way can be swapped under it.
bool LiesWithin(int fd, int rootFd) {
  struct stat root {};
  struct stat here {};
  if (::fstat(rootFd, &root) != 0 || ::fstat(fd, &here) != 0) return false;
  Fd up;
  int cur = fd;
  for (int level = 0; level < kMostLevelsUp; ++level) {
    if (SameItem(here, root)) return true;
    Fd next(::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!next.Valid() || ::fstat(next.Get(), &above) != 0) return false;
    if (SameItem(above, here)) return false;  // the top of everything
    up = std::move(next);
    cur = up.Get();
    here = above;
  }
  return false;
}

// ---------------------------------------------------------------- copying

struct CopyFrame {
  struct stat srcSt {};
  struct stat dstSt {};
  std::vector<std::string> names;
  size_t next = 0;
};

int CopyFileContents(int from, int to) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return Errno();
  off_t left = st.st_size;
  bool plain = false;
  while (left > 0 && !plain) {
    const int64_t n = host::CopyFileRange(from, to, left);
    if (n > 0) {
      left -= n;
    } else if (n == 0) {
      break;  // the file got shorter meanwhile
    } else if (errno == EINTR) {
      continue;
    } else if (host::CopyFileRangeUnsupported(errno)) {
      plain = true;
    } else {
      return Errno();
    }
  }
  if (!plain) return 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? Errno() : EIO;
      done += w;
    }
  }
}

// What the link `name` of an open folder holds; 0 or the error.
int ReadLinkAt(int dirFd, const std::string& name, const struct stat& st, std::string& target) {
  target.assign(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
    if (n < 0) return Errno();
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      return 0;
    }
    target.resize(target.size() * 2);
  }
}

// Copies one item that is not a folder; answers 0 or the error. A partial file is removed.
int CopyLeaf(int srcDir, const std::string& name, const struct stat& st, int dstDir,
             const std::string& dstName) {
  if (S_ISLNK(st.st_mode)) {
    std::string target;
    if (int e = ReadLinkAt(srcDir, name, st, target)) return e;
    return ::symlinkat(target.c_str(), dstDir, dstName.c_str()) == 0 ? 0 : Errno();
  }
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  Fd in(::openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.Valid()) return Errno();
  Fd out(::openat(dstDir, dstName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.Valid()) return Errno();
  int e = CopyFileContents(in.Get(), out.Get());
  if (!e && ::fchmod(out.Get(), st.st_mode & 07777) != 0) e = Errno();
  if (e) ::unlinkat(dstDir, dstName.c_str(), 0);
  return e;
}

// Creates a folder of the copy, private until its entries are in, and opens both sides.
int OpenFolderPair(int srcDir, const std::string& name, const struct stat& st, int dstDir,
                   const std::string& dstName, Fd& src, Fd& dst, CopyFrame& frame) {
  if (::mkdirat(dstDir, dstName.c_str(), 0700) != 0) return Errno();
  frame.srcSt = st;
  src = Fd(::openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  dst = Fd(::openat(dstDir, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat now {};
  if (!src.Valid() || !dst.Valid() || ::fstat(src.Get(), &now) != 0 || ::fstat(dst.Get(), &frame.dstSt) != 0)
    return Errno();
  if (!SameItem(now, st)) return ESTALE;
  return ListNames(src.Get(), frame.names);
}

// Copies the entry `srcName` of the open folder `srcTop` to `dstName` in the open folder `dstTop`,
// where nothing may stand.
int CopyTreeAt(int srcTop, const std::string& srcName, int dstTop, const std::string& dstName) {
  struct stat st {};
  if (::fstatat(srcTop, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  struct stat existing {};
  if (::fstatat(dstTop, dstName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (!S_ISDIR(st.st_mode)) return CopyLeaf(srcTop, srcName, st, dstTop, dstName);
  // A copy made inside its own source would list itself among the entries to copy, without end.
  {
    Fd source(::openat(srcTop, srcName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.Valid()) return Errno();
    if (LiesWithin(dstTop, source.Get())) return ELOOP;
  }
  // The folders the copy writes into, by identity. The look above goes up by "..", which a mount
  // leaves at its mount point: a copy that meets one of them among the folders it copies is inside
  // its own source after all, whatever second way led there. It stops, and what it made goes again.
  std::set<std::pair<dev_t, ino_t>> written;
  {
    struct stat top {};
    if (::fstat(dstTop, &top) != 0) return Errno();
    written.emplace(top.st_dev, top.st_ino);
  }

  int first = 0;
  std::vector<CopyFrame> stack(1);
  Fd src, dst;
  int error = OpenFolderPair(srcTop, srcName, st, dstTop, dstName, src, dst, stack.back());
  if (error) {
    if (dst.Valid()) ::fchmod(dst.Get(), st.st_mode & 07777);
    return error;
  }
  const struct stat made = stack.back().dstSt;
  written.emplace(made.st_dev, made.st_ino);
  bool intoItself = false;
  while (!stack.empty() && !intoItself) {
    CopyFrame& frame = stack.back();
    if (frame.next < frame.names.size()) {
      const std::string child = frame.names[frame.next++];
      struct stat cst {};
      if (::fstatat(src.Get(), child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
        Note(first, Errno());
        continue;
      }
      if (!S_ISDIR(cst.st_mode)) {
        Note(first, CopyLeaf(src.Get(), child, cst, dst.Get(), child));
        continue;
      }
      if (written.count({cst.st_dev, cst.st_ino})) {
        intoItself = true;
        continue;
      }
      CopyFrame next;
      Fd srcDown, dstDown;
      error = OpenFolderPair(src.Get(), child, cst, dst.Get(), child, srcDown, dstDown, next);
      if (error) {
        Note(first, error);
        if (dstDown.Valid()) ::fchmod(dstDown.Get(), cst.st_mode & 07777);
        continue;
      }
      written.emplace(next.dstSt.st_dev, next.dstSt.st_ino);
      stack.push_back(std::move(next));
      src = std::move(srcDown);
      dst = std::move(dstDown);
      continue;
    }
    // The folder's entries are in: it gets the source's permissions, then the walk goes up.
    if (::fchmod(dst.Get(), frame.srcSt.st_mode & 07777) != 0) Note(first, Errno());
    stack.pop_back();
    if (stack.empty()) break;
    Fd srcUp = OpenParentOf(src.Get(), stack.back().srcSt, error);
    Fd dstUp = srcUp.Valid() ? OpenParentOf(dst.Get(), stack.back().dstSt, error) : Fd();
    if (!srcUp.Valid() || !dstUp.Valid()) {
      Note(first, error);
      return first;
    }
    src = std::move(srcUp);
    dst = std::move(dstUp);
  }
  if (intoItself) {
    src.Reset();
    dst.Reset();
    SwapBeforeChange(dstTop, dstName);
    struct stat now {};
    if (::fstatat(dstTop, dstName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameItem(now, made))
      RemoveTreeAt(dstTop, dstName, nullptr);
    return ELOOP;
  }
  return first;
}

}  // namespace

int RemoveTree(const std::string& path, const std::function<void()>& perItem) {
  std::string folder, name;
  if (!SplitPath(path, folder, name)) return EINVAL;
  Fd top = OpenParent(folder);
  if (!top.Valid()) return Errno();
  return RemoveTreeAt(top.Get(), name, perItem, folder);
}

int CopyTree(const std::string& from, const std::string& to) {
  std::string srcFolder, srcName, dstFolder, dstName;
  if (!SplitPath(from, srcFolder, srcName) || !SplitPath(to, dstFolder, dstName)) return EINVAL;
  Fd srcTop = OpenParent(srcFolder);
  Fd dstTop = OpenParent(dstFolder);
  if (!srcTop.Valid() || !dstTop.Valid()) return Errno();
  return CopyTreeAt(srcTop.Get(), srcName, dstTop.Get(), dstName);
}

int OpenToEveryoneAt(int dirFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (S_ISLNK(st.st_mode)) return ELOOP;
  const mode_t mode = (st.st_mode & 07777) | 0777;
  SwapBeforeChange(dirFd, name);
  // The no-follow form refuses a link that took the item's place since the look above.
  if (::fchmodat(dirFd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOTSUP) return Errno();
  // Where the C library cannot change an item without following it, the item is opened without
  // following a link and changed through its descriptor.
  Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return Errno();
  return ::fchmod(fd.Get(), mode) == 0 ? 0 : Errno();
}

}  // namespace fw::host

// ---------------------------------------------------------------- held folders

namespace fw {
namespace {

using host::Errno;
using host::Fd;
using host::LiesWithin;
using host::OpenFolderAt;
using host::ReadLinkAt;

// Links followed on one way at most, as the system itself allows on a path.
constexpr int kMostLinks = 40;

// One level still to be taken on a way: its name, the given path's text up to it (for the levels of
// a link's target, the link's own level), and whether the given path names it.
struct Level {
  std::string name;
  std::string text;
  bool named = false;
};

// The levels of a path's text, in order; "" and "." are left out.
std::deque<Level> LevelsOf(const std::string& path, const std::string* text) {
  std::deque<Level> levels;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(at, end - at);
    if (!name.empty() && name != ".")
      levels.push_back(Level{std::move(name), text ? *text : path.substr(0, end), text == nullptr});
    at = end + 1;
  }
  return levels;
}

// Whether a link found in the open folder `dirFd` could only have been made by root or this
// process's user, and can be changed by nobody else: owned by one of the two, in a folder owned by
// one of the two that neither group nor others may write to, unless it is sticky (then nobody but
// the link's owner and root can take the link away or replace it).
bool TrustedLink(int dirFd, const struct stat& link) {
  const uid_t me = ::geteuid();
  struct stat folder {};
  if (link.st_uid != 0 && link.st_uid != me) return false;
  if (::fstat(dirFd, &folder) != 0 || (folder.st_uid != 0 && folder.st_uid != me)) return false;
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0;
}

Fd OpenTop() {
  return Fd(OpenFolderAt(AT_FDCWD, "/", 0));
}

// The tests' stand-in for someone who swaps a level of a way for a link the moment after it is held:
// TARVSTUB_SWAP_AFTER_HOLD holds entries "LEVEL>TARGET" joined by "|", and the first time a way holds
// LEVEL (an absolute path, as the way's own text names it) LEVEL is moved aside to LEVEL.held and a
// link to TARGET put in its place. Unset, nothing happens.
void SwapAfterHold(const std::string& level) {
  std::string held, target;
  if (!internal::TakeRacingEntry("TARVSTUB_SWAP_AFTER_HOLD", level, false, held, target)) return;
  if (::rename(held.c_str(), (held + ".held").c_str()) == 0) (void)::symlink(target.c_str(), held.c_str());
}

// What a way made, as WalkLevels tells it (HeldFolder::Made before it is handed out).
struct MadeLevels {
  Fd above;
  std::vector<std::string> names;
};

// Takes `levels` from the open folder `cur`, each level opened in the folder above it; a trusted link
// has its target's levels taken in its place ("/" first for an absolute one). The folder reached,
// or none with `stop` set; what it made goes to `made`, when given.
Fd WalkLevels(Fd cur, std::deque<Level> levels, bool makeMissing, int& links, HeldFolder::Stop& stop,
              MadeLevels* made = nullptr) {
  const auto stopAt = [&](const Level& level, int error) {
    stop.level = level.text;
    stop.error = error;
    return Fd();
  };
  while (cur.Valid() && !levels.empty()) {
    const Level level = std::move(levels.front());
    levels.pop_front();
    if (level.name == "..") {
      // The path itself never climbs; a link's target may, from the folder that holds the link.
      if (level.named) return stopAt(level, ENOTDIR);
      cur = Fd(OpenFolderAt(cur.Get(), "..", 0));
      if (!cur.Valid()) return stopAt(level, Errno());
      continue;
    }
    struct stat st {};
    if (::fstatat(cur.Get(), level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only a missing level that the path names is made; a link leading to nothing is no folder.
      if (errno != ENOENT) return stopAt(level, Errno());
      if (!level.named) return stopAt(level, ENOTDIR);
      if (!makeMissing) return stopAt(level, ENOENT);
      const bool madeHere = ::mkdirat(cur.Get(), level.name.c_str(), 0777) == 0;
      if (!madeHere && errno != EEXIST) return stopAt(level, Errno());
      if (madeHere && made && !made->above.Valid()) made->above = Fd(::fcntl(cur.Get(), F_DUPFD_CLOEXEC, 0));
      if (::fstatat(cur.Get(), level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return stopAt(level, Errno());
    }
    if (S_ISLNK(st.st_mode)) {
      if (!TrustedLink(cur.Get(), st)) return stopAt(level, ENOTDIR);
      if (++links > kMostLinks) return stopAt(level, ELOOP);
      std::string target;
      if (int e = ReadLinkAt(cur.Get(), level.name, st, target)) return stopAt(level, e);
      if (target.empty()) return stopAt(level, ENOTDIR);
      std::deque<Level> inner = LevelsOf(target, &level.text);
      levels.insert(levels.begin(), inner.begin(), inner.end());
      if (target[0] == '/') cur = OpenTop();
      if (!cur.Valid()) return stopAt(level, Errno());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return stopAt(level, ENOTDIR);
    cur = Fd(OpenFolderAt(cur.Get(), level.name.c_str(), O_NOFOLLOW));
    if (!cur.Valid()) return stopAt(level, errno == ELOOP ? ENOTDIR : Errno());
    if (made && made->above.Valid() && level.named) made->names.push_back(level.name);
    if (level.named) SwapAfterHold(level.text);
  }
  return cur;
}

}  // namespace

std::unique_ptr<HeldFolder> HeldFolder::Reach(const std::string& path, bool makeMissing, Stop* stop,
                                              Made* made) {
  Stop ignored;
  Stop& why = stop ? *stop : ignored;
  why = Stop{};
  if (made) *made = Made{};
  if (path.empty() || path[0] != '/') {
    why.error = EINVAL;
    return nullptr;
  }
  int links = 0;
  Fd top = OpenTop();
  if (!top.Valid()) {
    why = Stop{"/", Errno()};
    return nullptr;
  }
  MadeLevels levels;
  Fd held = WalkLevels(std::move(top), LevelsOf(path, nullptr), makeMissing, links, why, &levels);
  if (made && levels.above.Valid()) {
    made->above.reset(new HeldFolder(levels.above.Release()));
    made->names = std::move(levels.names);
  }
  if (!held.Valid()) return nullptr;
  return std::unique_ptr<HeldFolder>(new HeldFolder(held.Release()));
}

std::unique_ptr<HeldFolder> HeldFolder::FollowTrusted(std::string& name, Stop* stop) const {
  Stop ignored;
  Stop& why = stop ? *stop : ignored;
  why = Stop{};
  if (!IsOneName(name)) return nullptr;
  Fd here(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  std::string current = name;
  int links = 0;
  for (struct stat st{}; here.Valid();) {
    if (::fstatat(here.Get(), current.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
        !TrustedLink(here.Get(), st))
      break;
    std::string target;
    if (++links > kMostLinks) {
      why = Stop{name, ELOOP};
      return nullptr;
    }
    if (int e = ReadLinkAt(here.Get(), current, st, target)) {
      why = Stop{name, e};
      return nullptr;
    }
    std::deque<Level> levels = LevelsOf(target, &name);
    // What the link leads to must have a name of its own in a folder: a target that ends in "..",
    // or one that is "/" alone, is not followed.
    if (levels.empty() || levels.back().name == "..") {
      why = Stop{name, ENOTDIR};
      return nullptr;
    }
    current = levels.back().name;
    levels.pop_back();
    if (target[0] == '/') here = OpenTop();
    here = WalkLevels(std::move(here), std::move(levels), false, links, why);
    if (!here.Valid()) return nullptr;
  }
  if (!here.Valid()) {
    if (!why.error) why = Stop{name, Errno()};
    return nullptr;
  }
  if (links == 0) return nullptr;
  name = current;
  return std::unique_ptr<HeldFolder>(new HeldFolder(here.Release()));
}

bool HeldFolder::Within(const HeldFolder& other) const {
  return LiesWithin(fd_, other.fd_);
}

bool HeldFolder::IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::unique_ptr<HeldFolder> HeldFolder::Open(const std::string& path) {
  if (path.empty() || path[0] != '/') return nullptr;
  const int fd = OpenFolderAt(AT_FDCWD, path.c_str(), 0);
  return fd < 0 ? nullptr : std::unique_ptr<HeldFolder>(new HeldFolder(fd));
}

std::unique_ptr<HeldFolder> HeldFolder::OpenItself(const std::string& path) {
  std::string folder, name;
  if (path.empty() || path[0] != '/') return nullptr;
  if (!host::SplitPath(path, folder, name)) return Open(path);  // "/" itself
  Fd parent = host::OpenParent(folder);
  if (!parent.Valid()) return nullptr;
  const int fd = OpenFolderAt(parent.Get(), name.c_str(), O_NOFOLLOW);
  return fd < 0 ? nullptr : std::unique_ptr<HeldFolder>(new HeldFolder(fd));
}

HeldFolder::~HeldFolder() {
  ::close(fd_);
}

int HeldFolder::Names(std::vector<std::string>& names) const {
  const int error = host::ListNames(fd_, names);
  if (error) names.clear();
  std::sort(names.begin(), names.end());
  return error;
}

HeldFolder::Entry HeldFolder::Look(const std::string& name) const {
  Entry entry;
  struct stat st {};
  if (!IsOneName(name) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.device = uint64_t(st.st_dev);
  entry.inode = uint64_t(st.st_ino);
  if (S_ISDIR(st.st_mode)) {
    entry.kind = Kind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = Kind::kLink;
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = Kind::kFile;
    entry.length = int64_t(st.st_size);
  } else {
    entry.kind = Kind::kOther;
  }
  return entry;
}

HeldFolder::Entry HeldFolder::Itself() const {
  Entry entry;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return entry;
  entry.kind = S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
  entry.device = uint64_t(st.st_dev);
  entry.inode = uint64_t(st.st_ino);
  return entry;
}

bool HeldFolder::Visible(const std::string& name) const {
  if (!IsOneName(name) || name[0] == '.') return false;
  // The entry named through this process's own handle on the folder, so the flag read is the one of
  // the entry in this folder wherever the folder has gone.
  return !host::HasInvisibleFlag("/proc/self/fd/" + std::to_string(fd_) + "/" + name);
}

std::unique_ptr<HeldFolder> HeldFolder::Sub(const std::string& name, const HeldFolder* within) const {
  if (!IsOneName(name)) return nullptr;
  int fd = OpenFolderAt(fd_, name.c_str(), O_NOFOLLOW);
  if (fd < 0 && within && Look(name).kind == Kind::kLink) {
    fd = OpenFolderAt(fd_, name.c_str(), 0);
    if (fd >= 0 && !LiesWithin(fd, within->fd_)) {
      ::close(fd);
      fd = -1;
    }
  }
  return fd < 0 ? nullptr : std::unique_ptr<HeldFolder>(new HeldFolder(fd));
}

int HeldFolder::Remove(const std::string& name) {
  const Kind kind = Look(name).kind;
  if (kind == Kind::kNone) return IsOneName(name) ? ENOENT : EINVAL;
  return ::unlinkat(fd_, name.c_str(), kind == Kind::kFolder ? AT_REMOVEDIR : 0) == 0 ? 0 : Errno();
}

int HeldFolder::RemoveTree(const std::string& name, const std::function<void()>& perItem) {
  if (!IsOneName(name)) return EINVAL;
  return host::RemoveTreeAt(fd_, name, perItem);
}

int HeldFolder::RemoveTreeIfStill(const std::string& name, const HeldFolder& itself) {
  if (!IsOneName(name)) return EINVAL;
  struct stat st {};
  if (::fstat(itself.fd_, &st) != 0) return Errno();
  host::SwapBeforeChange(fd_, name);
  return host::RemoveTreeAt(fd_, name, nullptr, {}, &st);
}

int HeldFolder::CopyIn(const HeldFolder& from, const std::string& fromName, const std::string& name) {
  if (!IsOneName(fromName) || !IsOneName(name)) return EINVAL;
  return host::CopyTreeAt(from.fd_, fromName, fd_, name);
}

}  // namespace fw

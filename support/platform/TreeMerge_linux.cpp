// Moving an item over what already stands at its destination the way an archive's expansion places
// its entries: folders merge entry by entry, everything else replaces its namesake as itself. The
// walk works relative to open folders, never follows a link, and moves nothing into a folder that
// was swapped for something else between looking at it and opening it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/platform/FolderItem.h"
#include "support/platform/Internal.h"

namespace fw {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

int Errno() {
  return errno ? errno : EIO;
}

int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) {
  // Through the system call itself: older C libraries have no wrapper for it.
  return int(::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), flags));
}

bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS;
}

bool SameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part and the last name of a path; false for one that names no item.
bool Split(const std::string& path, std::string& folder, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return false;
  folder = slash == 0 ? "/" : p.substr(0, slash);
  name = p.substr(slash + 1);
  return !name.empty() && name != "." && name != "..";
}

// One pair of folders being merged, held open while the walk is below them (so no path, however
// long, is ever spelt out): the source's names and how far the walk has come.
struct Level {
  Fd src, dst;
  std::vector<std::string> names;
  size_t next = 0;
};

// Opens a folder both sides share for the walk to go down into; the opened folders must be the ones
// looked at, or the tree changed meanwhile and nothing is moved into it.
int OpenPair(int srcDir, const std::string& srcName, const struct stat& srcSt, int dstDir,
             const std::string& dstName, const struct stat& dstSt, Level& level) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  level.src = Fd(::openat(srcDir, srcName.c_str(), flags));
  level.dst = Fd(::openat(dstDir, dstName.c_str(), flags));
  struct stat s {};
  struct stat d {};
  if (!level.src.Valid() || !level.dst.Valid() || ::fstat(level.src.Get(), &s) != 0 ||
      ::fstat(level.dst.Get(), &d) != 0)
    return Errno();
  if (!SameItem(s, srcSt) || !SameItem(d, dstSt)) return ESTALE;
  return internal::FolderNames(level.src.Get(), level.names);
}

// Places one entry over its namesake. descend: both are folders, opened in `level`, whose entries
// are to be placed next. Answers 0 or the error that kept the entry where it was.
int PlaceEntry(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName, Level& level,
               bool& descend) {
  descend = false;
  // A few rounds: what stands at the destination may change between looking and moving, and then
  // the entry is looked at again.
  for (int round = 0; round < 4; ++round) {
    struct stat s {};
    struct stat d {};
    if (::fstatat(srcDir, srcName.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
    if (::fstatat(dstDir, dstName.c_str(), &d, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Errno();
      if (RenameAt(srcDir, srcName, dstDir, dstName, RENAME_NOREPLACE) == 0) return 0;
      if (errno == EEXIST) continue;
      if (!Unsupported(errno)) return Errno();
      // A file system without the flag: nothing stood there a moment ago.
      return ::renameat(srcDir, srcName.c_str(), dstDir, dstName.c_str()) == 0 ? 0 : Errno();
    }
    const bool srcFolder = S_ISDIR(s.st_mode), dstFolder = S_ISDIR(d.st_mode);
    if (srcFolder && dstFolder) {
      const int e = OpenPair(srcDir, srcName, s, dstDir, dstName, d, level);
      descend = e == 0;
      return e;
    }
    // A folder is never replaced.
    if (dstFolder) return EEXIST;
    if (!srcFolder) {
      // A rename replaces a file or a link as itself, in one step.
      if (::renameat(srcDir, srcName.c_str(), dstDir, dstName.c_str()) == 0) return 0;
      if (errno == EISDIR) continue;  // a folder took its place meanwhile
      return Errno();
    }
    // A folder onto a file or a link: the two are exchanged and the displaced one goes, unless a
    // folder had taken its place meanwhile, which goes back.
    if (RenameAt(srcDir, srcName, dstDir, dstName, RENAME_EXCHANGE) == 0) {
      struct stat displaced {};
      if (::fstatat(srcDir, srcName.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(displaced.st_mode)) {
        if (RenameAt(srcDir, srcName, dstDir, dstName, RENAME_EXCHANGE) != 0) return Errno();
        continue;
      }
      return ::unlinkat(srcDir, srcName.c_str(), 0) == 0 || errno == ENOENT ? 0 : Errno();
    }
    if (!Unsupported(errno)) return Errno();
    // No exchange here: the file or link goes first; the next round moves the folder in.
    if (::unlinkat(dstDir, dstName.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) return Errno();
  }
  return EAGAIN;
}

int MergeTree(const std::string& from, const std::string& to) {
  std::string srcFolder, srcName, dstFolder, dstName;
  if (!Split(from, srcFolder, srcName) || !Split(to, dstFolder, dstName)) return EINVAL;
  // The folders that hold the two items are reached by path, links and all, as any path is.
  Fd srcTop(::open(srcFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd dstTop(::open(dstFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!srcTop.Valid() || !dstTop.Valid()) return Errno();

  std::vector<Level> stack(1);
  bool descend = false;
  int first = PlaceEntry(srcTop.Get(), srcName, dstTop.Get(), dstName, stack.back(), descend);
  if (!descend) return first;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string name = level.names[level.next++];
    Level down;
    const int e = PlaceEntry(level.src.Get(), name, level.dst.Get(), name, down, descend);
    if (e && !first) first = e;
    if (descend) stack.push_back(std::move(down));
  }
  return first;
}

}  // namespace

namespace internal {

int FolderNames(int dirFd, std::vector<std::string>& names) {
  names.clear();
  const int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return Errno();
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    const int e = Errno();
    ::close(dup);
    return e;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int e = errno;
  ::closedir(dir);
  return e;
}

}  // namespace internal

void FolderItem::MergeInto(const FolderItem& destination) {
  lastError_ = MergeTree(NativePath(), destination.NativePath());
}

}  // namespace fw

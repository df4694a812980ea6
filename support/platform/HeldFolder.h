// A folder held open while work goes on inside it. Every operation names an entry of the folder
// (one name, never a path), so a folder on the way that is swapped for a link, or moved, while the
// work runs cannot send a write or a deletion anywhere else: what was opened is what is worked on.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class HeldFolder {
 public:
  enum class Kind { kNone, kFolder, kFile, kLink, kOther };
  struct Entry {
    Kind kind = Kind::kNone;
    int64_t length = 0;              // bytes of a file; 0 for anything else
    uint64_t device = 0, inode = 0;  // which item it is; 0 for nothing
  };
  // Where and why a way through folders stopped: the given path's text up to the level that
  // stopped it (for a level reached through a link, the link's level), and ENOTDIR when something
  // other than a folder stands there (a link that is not trusted included), ELOOP for too many
  // links, else the error of looking at, opening or making the level: ENOENT for a level that is
  // not there, EACCES for one in a folder that cannot be searched.
  struct Stop {
    std::string level;
    int error = 0;
  };

  // The folder at an absolute path; links on the way to it, and the path's last level, are followed
  // as any path is. nullptr when no folder can be opened there.
  static std::unique_ptr<HeldFolder> Open(const std::string& path);
  // The same, but the path's last level must be a folder itself: a link there is not followed.
  static std::unique_ptr<HeldFolder> OpenItself(const std::string& path);

  // The levels a way made: the folder that holds the first of them, held, and the names of the
  // levels the way took from that one down (all made by it, unless made by someone else meanwhile).
  // Empty (no folder) when the way made none.
  struct Made {
    std::unique_ptr<HeldFolder> above;
    std::vector<std::string> names;
  };

  // The folder at an absolute path, reached from "/" one level at a time, each level opened in the
  // folder above it held open, so that no level can be swapped under the walk. A link on the way is
  // followed only when it is trusted (see FollowTrusted), and its target is reached the same way,
  // level by level; any other link stops the way, as does anything else that is not a folder, and a
  // ".." of the path itself. With `makeMissing`, a missing level that the path names (not one a
  // link's target names) is made in the folder above it, and `made` (when given) tells which, also
  // when the way stops further down. nullptr when the folder cannot be had, with where and why in
  // `stop`.
  static std::unique_ptr<HeldFolder> Reach(const std::string& path, bool makeMissing = false,
                                           Stop* stop = nullptr, Made* made = nullptr);

  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The entries, sorted bytewise, from one reading of the folder; "." and ".." are left out. 0, or
  // the errno value of a folder that cannot be read (then `names` is empty, and the folder must not
  // be taken for an empty one).
  int Names(std::vector<std::string>& names) const;
  // The entry itself (a link as a link). kNone when nothing of that name is there.
  Entry Look(const std::string& name) const;
  // This folder itself, wherever it is now (kNone when the system cannot tell).
  Entry Itself() const;
  // False for a name beginning with "." and for an entry carrying the invisible flag.
  bool Visible(const std::string& name) const;

  // A folder entry, opened as itself. A link there is followed only when `within` is given and the
  // folder it leads to lies inside the folder `within` holds (or is that folder); nullptr for a
  // link leading anywhere else, for anything that is not a folder, and for nothing at all.
  std::unique_ptr<HeldFolder> Sub(const std::string& name, const HeldFolder* within = nullptr) const;

  // The entry `name`, when it is a trusted link: one that only root or this process's user could
  // have made and nobody else can change, because it is owned by one of the two and lies in a folder
  // owned by one of the two that neither group nor others may write to (unless the folder is
  // sticky). Answers the folder that holds what the link leads to, held as Reach holds a way, with
  // `name` set to that item's name there; a trusted link leading to another is followed on (at most
  // 40 links). nullptr when the entry is no trusted link (`name` unchanged, the entry is itself), or
  // when its way cannot be had (with `stop` set).
  std::unique_ptr<HeldFolder> FollowTrusted(std::string& name, Stop* stop = nullptr) const;

  // True when this folder is `other` or lies somewhere inside it, as the folders stand now.
  bool Within(const HeldFolder& other) const;

  // One plain name of an entry: not empty, not "." or "..", and holding no "/".
  static bool IsOneName(const std::string& name);

  // Work on the item at an absolute path itself (a link as a link, never followed) in the folder
  // that holds it, reached as Reach reaches a folder, nothing made on the way. Nothing is done when
  // the path names no item (relative, "/", a last level "." or ".."), when the way leads to nothing,
  // and when the way is refused (a link on it that is not trusted, anything else that is no folder,
  // too many links, a level that cannot be searched): the transcript records such a refusal as
  // "refused", with `work` (the caller's name for what was to be done) as its key. Each answers 0
  // or an errno value.
  // Removes the item with everything in it, as RemoveTree does.
  static int RemoveItem(const std::string& path, const std::string& work,
                        const std::function<void()>& perItem = nullptr);
  // Gives everyone read, write and search (ugo+rwx) on the item itself (ELOOP for a link), recorded
  // in the transcript as "permissions".
  static int OpenItemToEveryone(const std::string& path, const std::string& work);

  // Each answers 0 or an errno value; a name that is not one plain name (empty, ".", "..", or one
  // holding "/") is EINVAL.
  // Creates a folder entry, one level, with these permissions (less the umask).
  int MakeSub(const std::string& name, unsigned mode = 0777);
  // Removes a file, a link (as itself) or an empty folder.
  int Remove(const std::string& name);
  // Removes an entry with everything in it, at any depth, never following a link; perItem runs once
  // for every entry reached.
  int RemoveTree(const std::string& name, const std::function<void()>& perItem = nullptr);
  // The same, for an entry this process made and holds as `itself`, only while the entry is still
  // that folder: whatever has taken its name meanwhile stays (ESTALE).
  int RemoveTreeIfStill(const std::string& name, const HeldFolder& itself);
  // Copies the entry `fromName` of another held folder here as `name`: a file, a link (as a link) or
  // a folder with its whole tree. Nothing may stand at `name` (EEXIST); nothing is written through
  // a link that takes that place meanwhile.
  int CopyIn(const HeldFolder& from, const std::string& fromName, const std::string& name);
  // Moves the entry `fromName` of another held folder of the same volume here as `name`, the way an
  // archive's expansion places an entry over what stands there: onto nothing, it moves whole; a
  // folder onto a folder has its entries moved in one by one by the same rule, so the folder keeps
  // whatever the entry does not replace; anything onto a file or a link replaces it as itself; a
  // file or a link never replaces a folder (EEXIST). What could not be placed stays where it was;
  // the answer is the first error met.
  int MergeIn(HeldFolder& from, const std::string& fromName, const std::string& name);

  // New items, made the way an archive's expansion places its entries (HeldFiles_linux.cpp). Times
  // are the access and the modification time, as the system's utimensat takes them; none given
  // leaves the item's own.
  // Places a new regular file at `name`. It is made new (never one already there, never through a
  // link), only its owner may use it while `fill` writes its contents to the descriptor it is
  // handed, and then it gets `mode` and `times` through that descriptor. Where a file or a link
  // stands at `name`, the new file is made under a name of its own here and renamed over it, which
  // replaces the file or the link as itself; an empty folder there is removed first, any other
  // stays (the answer is then its error). `fill` answers 0 or an errno value; when anything fails,
  // nothing of the new file is left and what stood at `name` stays.
  int PlaceFile(const std::string& name, const std::function<int(int fd)>& fill, unsigned mode,
                const std::timespec* times = nullptr);
  // The same for a symbolic link holding `target`; its times are set on the link itself.
  int PlaceLink(const std::string& name, const std::string& target, const std::timespec* times = nullptr);
  // Sets this folder's own permissions and times through its handle (EBADF for a folder held only to
  // name the entries inside it, which an unreadable one is).
  int SetOwn(unsigned mode, const std::timespec* times = nullptr);

 private:
  explicit HeldFolder(int fd) : fd_(fd) {}
  int fd_;
};

using HeldFolderPtr = std::unique_ptr<HeldFolder>;

}  // namespace fw

// A folder held open while work goes on inside it. Every operation names an entry of the folder
// (one name, never a path), so a folder on the way that is swapped for a link, or moved, while the
// work runs cannot send a write or a deletion anywhere else: what was opened is what is worked on.
#pragma once

#include <cstdint>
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
    int64_t length = 0;  // bytes of a file; 0 for anything else
  };

  // The folder at an absolute path; links on the way to it, and the path's last level, are followed
  // as any path is. nullptr when no folder can be opened there.
  static std::unique_ptr<HeldFolder> Open(const std::string& path);
  // The same, but the path's last level must be a folder itself: a link there is not followed.
  static std::unique_ptr<HeldFolder> OpenItself(const std::string& path);

  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The entries, sorted bytewise, from one reading of the folder; "." and ".." are left out.
  std::vector<std::string> Names() const;
  // The entry itself (a link as a link). kNone when nothing of that name is there.
  Entry Look(const std::string& name) const;
  // False for a name beginning with "." and for an entry carrying the invisible flag.
  bool Visible(const std::string& name) const;

  // A folder entry, opened as itself. A link there is followed only when `within` is given and the
  // folder it leads to lies inside the folder `within` holds (or is that folder); nullptr for a
  // link leading anywhere else, for anything that is not a folder, and for nothing at all.
  std::unique_ptr<HeldFolder> Sub(const std::string& name, const HeldFolder* within = nullptr) const;

  // One plain name of an entry: not empty, not "." or "..", and holding no "/".
  static bool IsOneName(const std::string& name);

  // Each answers 0 or an errno value; a name that is not one plain name (empty, ".", "..", or one
  // holding "/") is EINVAL.
  // Creates a folder entry, one level.
  int MakeSub(const std::string& name);
  // Removes a file, a link (as itself) or an empty folder.
  int Remove(const std::string& name);
  // Removes an entry with everything in it, at any depth, never following a link; perItem runs once
  // for every entry reached.
  int RemoveTree(const std::string& name, const std::function<void()>& perItem = nullptr);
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

 private:
  explicit HeldFolder(int fd) : fd_(fd) {}
  int fd_;
};

using HeldFolderPtr = std::unique_ptr<HeldFolder>;

}  // namespace fw

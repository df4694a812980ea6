// The private folder beside an installation's place in which its replacement is assembled.
#pragma once

#include <memory>
#include <string>

#include "support/platform/FolderClaim.h"
#include "support/platform/FolderItem.h"

namespace engine {

// The staging folder of an item named `name` in the folder `parent` (ending with "/"):
// parent + "." + name + ".tarvstub-staging". It holds "new" (the archive and what its expansion
// produced); for a moment during a replacement on a file system that cannot exchange two items in
// one step, "old" (the previous installation, always whole), which stays there alone when it cannot
// go back; and "discard", what is left to delete once the new item is in place.
std::string StagingFolderPath(const std::string& parent, const std::string& name);

// The message that ends a run which left the previous installation parked at `where`.
std::string ParkedInstallationMessage(const std::string& where);

// The names what is left to delete may take in the staging folder: "discard", then "discard-1" and
// so on beside earlier ones that could not be deleted whole. Once every one is held by something
// that cannot be deleted, what is left to delete goes inside one of them, and the run says so.
inline constexpr int kDiscardNames = 16;

// The message of a run that found every discard name held by what cannot be deleted: `item`, one
// of those items, and `where`, the folder that keeps them.
std::string UndeletableLeftoversMessage(const std::string& item, const std::string& where);

class StagingFolder {
 public:
  // kParked: an earlier run left the previous installation in the staging folder and it cannot go
  // back to its place; it stays there (ParkedPath()) and this run must not go on.
  enum class Claim { kReady, kBusy, kFailed, kParked };
  // kNotMoved: nothing changed at the final path. kParked: the previous item is in ParkedPath() and
  // could not be moved back.
  enum class Placing { kPlaced, kNotMoved, kParked };

  // finalPath: where the new item is to stand (parent + name), an absolute path. Open() refuses any
  // other, so every path the class forms from it names an item: once Open() has answered kReady, no
  // item it makes is ever nil, and none is checked.
  explicit StagingFolder(std::string finalPath);
  // Whatever is still staged goes, but for a previous installation that is not back in its place.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Claims the staging folder for this run. An earlier run's leftovers there are cleared first: a
  // previous installation that run had moved aside goes back to its place when that is empty, and
  // everything else staged is deleted. kBusy: another installer is assembling the same item now.
  // kFailed also for a final path that is not absolute, before anything is touched.
  Claim Open();

  // The folder, ending with "/", into which the archive goes and where it is expanded.
  std::string NewFolder() const { return path_ + "/new/"; }
  // Where the previous item waits while the new one is moved in on a file system that cannot
  // exchange two items in one step.
  std::string ParkedPath() const { return path_ + "/old"; }

  // Puts the staged item NewFolder() + ExtractFileName(finalPath) in place. An item already there
  // (folder, file or link: the link itself, never what it points to) is exchanged with it in one
  // step where the file system can, else moved aside to ParkedPath() first and moved back should
  // the new one not go in. An item that cannot be moved is tried again after one second and after
  // three more, for a disc that is busy for a moment, and is then left exactly as it is.
  Placing PutInPlace();

  // Places the other items of NewFolder() (what the archive held besides the installation, not the
  // archive) beside the installed item as the archive's expansion there would: a folder merges
  // into a folder of its name entry by entry, anything else replaces a file or link of its name.
  void PlaceOthersBeside(const std::string& archiveName);

  // Deletes what the staging folder holds, as Discard() does, but keeps the folder and the claim, with
  // NewFolder() made afresh: the rest of the run stages its downloads there.
  void Empty();

  // Deletes the staging folder with all it holds and gives up the claim. A previous installation
  // in ParkedPath() goes with it only once the new one is in place; otherwise it stays, alone,
  // for the next run to put back. Once the claim is given up, nothing more is done.
  void Discard();

  // Every discard name was held by what cannot be deleted, so that what this run left to delete
  // went inside one of them: one item that still stands there (after Discard(), what could not be
  // deleted); empty when the names sufficed.
  std::string Undeletable() const;
  std::string Path() const { return path_; }

 private:
  // Where what is left to delete waits while it is deleted (numbered "discard-N" beside one that
  // could not be deleted): whatever stands there is only that.
  std::string DiscardPath() const { return path_ + "/discard"; }
  // The n-th name of kDiscardNames.
  std::string DiscardPath(int n) const { return n ? DiscardPath() + "-" + std::to_string(n) : DiscardPath(); }
  // kReady, kParked (the previous installation stays where it waits), or kFailed (what was to go
  // could not be marked as such, and nothing was deleted).
  Claim ClearLeftovers();
  // Renames the staged entry at `entryPath` to DiscardPath() in one step (an earlier run's discard
  // goes first), so that, stopped at any moment of its deletion, the staging folder never shows a
  // part of it as anything else.
  bool MarkDiscarded(const std::string& entryPath);
  // Deletes what the staging folder holds, but the parked previous installation when asked to.
  // False, with nothing deleted, when what goes could not be marked as such first.
  bool DeleteStaged(bool keepParked);
  // Makes NewFolder(); false when no folder stands there afterwards.
  bool MakeNewFolder();
  Placing TryPutInPlace(const fw::FolderItemPtr& fresh, const fw::FolderItemPtr& target);

  std::string finalPath_, parent_, name_, path_;
  std::unique_ptr<fw::FolderClaim> claim_;
  bool placed_ = false;
  bool namesRanOut_ = false;
};

}  // namespace engine

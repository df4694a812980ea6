// The private folder beside an installation's place in which its replacement is assembled.
#pragma once

#include <memory>
#include <string>

#include "support/platform/FolderClaim.h"

namespace engine {

// The staging folder of an item named `name` in the folder `parent` (ending with "/"):
// parent + "." + name + ".tarvstub-staging". It holds "new" (the archive and what its expansion
// produced) and, for a moment during a replacement on a file system that cannot exchange two items in
// one step, "old" (the previous installation).
std::string StagingFolderPath(const std::string& parent, const std::string& name);

class StagingFolder {
 public:
  enum class Claim { kReady, kBusy, kFailed };

  // finalPath: where the new item is to stand (parent + name).
  explicit StagingFolder(std::string finalPath);
  // Whatever is still staged goes.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Claims the staging folder for this run. An earlier run's leftovers there are cleared first: a
  // previous installation that run had moved aside goes back to its place when that is empty, and
  // everything else staged is deleted. kBusy: another installer is assembling the same item now.
  Claim Open();

  // The folder, ending with "/", into which the archive goes and where it is expanded.
  std::string NewFolder() const { return path_ + "/new/"; }

  // Puts the staged item NewFolder() + ExtractFileName(finalPath) in place. An item already there
  // (folder, file or link: the link itself, never what it points to) is exchanged with it in one
  // step where the file system can, else moved aside into the staging folder first and moved back
  // should the new one not go in; as the last resort it is deleted. False, with the previous item
  // untouched unless the deletion took part of it, when it can be neither moved nor deleted.
  bool PutInPlace();

  // Moves the other items of NewFolder() (what the archive held besides the installation, not the
  // archive) beside the installed item, each replacing an item of its name there.
  void PlaceOthersBeside(const std::string& archiveName);

  // Deletes the staging folder with all it holds (a replaced installation too) and gives up the claim.
  void Discard();

 private:
  void ClearLeftovers();

  std::string finalPath_, parent_, name_, path_;
  std::unique_ptr<fw::FolderClaim> claim_;
};

}  // namespace engine

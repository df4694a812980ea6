// The staging folder: claimed by one installer at a time, cleared of an interrupted run's leftovers,
// and the place from which a complete new installation is swapped in.
#include "engine/StagingFolder.h"

#include <unistd.h>

#include <ctime>

#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

using GlobalsZu::MyGetFolderItem;

namespace engine {

namespace {

const char* kStagingMark = ".tarvstub-staging";

// Renames `from` to `to` when nothing stands at `to`; else exchanges the two, so that the displaced
// item ends at `from`.
fw::Outcome RenameOrSwap(const fw::FolderItemPtr& from, const fw::FolderItemPtr& to) {
  return to->Exists() ? from->SwapWith(*to) : from->RenameToNew(*to);
}

}  // namespace

std::string StagingFolderPath(const std::string& parent, const std::string& name) {
  return parent + "." + name + kStagingMark;
}

std::string ParkedInstallationMessage(const std::string& where) {
  return "Install Aborted" + ViewConst::gLineBreak + ViewConst::gLineBreak +
         "The previously installed application folder could not be put back in its place.  It is kept "
         "whole at " +
         where + ".  Run the installer again to put it back, or move it back yourself.";
}

std::string UndeletableLeftoversMessage(const std::string& item, const std::string& where) {
  return "Files left by an earlier installation cannot be deleted, among them " + item +
         ".  They are kept in " + where +
         ", where the next installation tries again; their owner or an administrator can delete them.";
}

StagingFolder::StagingFolder(std::string finalPath) : finalPath_(std::move(finalPath)) {
  ViewConst::DropTrailingPathSeparator(finalPath_);
  parent_ = ViewConst::ExtractFilePath(finalPath_);
  name_ = ViewConst::ExtractFileName(finalPath_);
  path_ = StagingFolderPath(parent_, name_);
}

StagingFolder::~StagingFolder() {
  Discard();
}

StagingFolder::Claim StagingFolder::Open() {
  if (!MyGetFolderItem(finalPath_)) return Claim::kFailed;
  switch (fw::FolderClaim::Claim(path_, claim_)) {
    case fw::FolderClaim::Result::kBusy:
      return Claim::kBusy;
    case fw::FolderClaim::Result::kFailed:
      return Claim::kFailed;
    case fw::FolderClaim::Result::kClaimed:
      break;
  }
  if (claim_->LeftOver()) {
    const Claim cleared = ClearLeftovers();
    if (cleared != Claim::kReady) {
      claim_.reset();
      return cleared;
    }
  }
  if (!MakeNewFolder()) {
    Discard();
    return Claim::kFailed;
  }
  return Claim::kReady;
}

bool StagingFolder::MakeNewFolder() {
  fw::FolderItemPtr fresh = MyGetFolderItem(NewFolder());
  fresh->CreateAsFolder();
  return fresh->Directory();
}

StagingFolder::Claim StagingFolder::ClearLeftovers() {
  // A run stopped between moving the previous installation aside and moving the new one in, or one
  // that could not move it back: the previous one goes back first, so that nothing the user had is
  // lost. It may go only when that run had moved its new installation in (its "new" folder is there
  // without it); when something else stands in its place it stays where it is. What a run had
  // marked for deletion ("discard") is only that, and goes without a question.
  const std::string old = ParkedPath();
  bool keepOld = false;
  if (ViewConst::FileExists(old)) {
    if (!ViewConst::FileExists(finalPath_)) {
      keepOld = !MyGetFolderItem(old)->RenameToNew(*MyGetFolderItem(finalPath_)).Done();
    } else {
      keepOld = !ViewConst::DirectoryExists(NewFolder()) || ViewConst::FileExists(NewFolder() + name_);
    }
  }
  // Should what goes not be marked, nothing is deleted, and the run does not go on over it.
  if (!DeleteStaged(keepOld)) return Claim::kFailed;
  return keepOld ? Claim::kParked : Claim::kReady;
}

StagingFolder::Placing StagingFolder::PutInPlace() {
  fw::FolderItemPtr fresh = MyGetFolderItem(NewFolder() + name_);
  fw::FolderItemPtr target = MyGetFolderItem(finalPath_);
  if (!fresh->Exists()) return Placing::kNotMoved;
  // A previous installation that cannot be moved may be held by a busy disc for a moment: the
  // move is tried again after one second and after three more. It is never deleted instead, since
  // what cannot be moved whole cannot be deleted whole either, and a part deleted is only a loss.
  Placing result = TryPutInPlace(fresh, target);
  if (result == Placing::kNotMoved && target->Exists()) {
    fw::DoEvents(1);
    ViewConst::Sleep(1);
    result = TryPutInPlace(fresh, target);
  }
  if (result == Placing::kNotMoved && target->Exists()) {
    ViewConst::Sleep(3);
    result = TryPutInPlace(fresh, target);
  }
  placed_ = result == Placing::kPlaced;
  return result;
}

StagingFolder::Placing StagingFolder::TryPutInPlace(const fw::FolderItemPtr& fresh,
                                                    const fw::FolderItemPtr& target) {
  // One step: the previous item, if any, is never missing from its place, not even for an instant.
  const bool existed = target->Exists();
  if (RenameOrSwap(fresh, target).Done()) {
    // The exchange left the previous item where the new one was staged: marked, it cannot pass for
    // a new item that never went in.
    if (existed) MarkDiscarded(fresh->NativePath());
    return Placing::kPlaced;
  }
  if (!existed) return Placing::kNotMoved;

  // Two steps: the previous item waits in the staging folder, where the next run finds it should
  // this one end between the two, or should it not go back.
  fw::FolderItemPtr aside = MyGetFolderItem(ParkedPath());
  if (!target->RenameToNew(*aside).Done()) return Placing::kNotMoved;
  if (fresh->RenameToNew(*target).Done()) {
    // From here on the previous item is only something to delete, and the staging folder says so
    // before any of it goes. Should the mark fail, "new" without the new item still says it.
    MarkDiscarded(ParkedPath());
    return Placing::kPlaced;
  }
  return aside->RenameToNew(*target).Done() ? Placing::kNotMoved : Placing::kParked;
}

void StagingFolder::PlaceOthersBeside(const std::string& archiveName) {
  for (const fw::FolderItemPtr& child : MyGetFolderItem(NewFolder())->TrueItems()) {
    if (child->Name() == archiveName || child->Name() == name_) continue;
    child->MergeInto(*MyGetFolderItem(parent_ + child->Name()));
  }
}

bool StagingFolder::MarkDiscarded(const std::string& entryPath) {
  // An earlier discard that cannot be deleted whole (an item the user cannot change) must not stop
  // this one from being marked: it stays, and this one takes a numbered name beside it.
  for (int n = 0; n < kDiscardNames; ++n) {
    const std::string mark = DiscardPath(n);
    ViewConst::DeleteFolderOrApp(mark);
    if (MyGetFolderItem(entryPath)->RenameToNew(*MyGetFolderItem(mark)).Done()) return true;
    if (ViewConst::FileExists(entryPath) && !ViewConst::FileExists(mark)) return false;
  }
  // Every name is held by what cannot be deleted. Whatever lies inside a discard is only something
  // to delete as well, so the entry goes inside one, under a name of its own; the deletion of that
  // discard takes what of it can go, now and in every later run, and nothing jams.
  const std::string own = "discard-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid());
  for (int n = 0; n < kDiscardNames; ++n) {
    if (MyGetFolderItem(entryPath)->RenameToNew(*MyGetFolderItem(DiscardPath(n) + "/" + own)).Done()) {
      namesRanOut_ = true;
      return true;
    }
  }
  return false;
}

std::string StagingFolder::Undeletable() const {
  if (!namesRanOut_) return {};
  // The first item of the first discard, followed down to what stands alone.
  fw::FolderItemPtr item = MyGetFolderItem(DiscardPath());
  for (;;) {
    const std::vector<fw::FolderItemPtr> inside = item->TrueItems();
    if (inside.empty()) return item->NativePath();
    item = inside.front();
  }
}

bool StagingFolder::DeleteStaged(bool keepParked) {
  // Each entry's deletion may be cut short, and what is left of it must not be read as anything
  // else: a part of the previous installation as one that is parked whole, or the "new" folder
  // without the new item as a sign that the new item went in. So whichever of the two would mislead
  // is marked first, in one step.
  if (ViewConst::FileExists(ParkedPath())) {
    const std::string misleading = keepParked ? path_ + "/new" : ParkedPath();
    if (ViewConst::FileExists(misleading) && !MarkDiscarded(misleading)) return false;
  }
  // Whatever stands there goes, a link as itself.
  for (const fw::FolderItemPtr& child : MyGetFolderItem(path_)->TrueItems())
    if (!(keepParked && child->NativePath() == ParkedPath()))
      ViewConst::DeleteFolderOrApp(child->NativePath());
  return true;
}

void StagingFolder::Empty() {
  if (!claim_) return;
  // What cannot be marked for deletion stays as it is, for the next run to read as it was.
  DeleteStaged(!placed_ && ViewConst::FileExists(ParkedPath()));
  MakeNewFolder();
}

void StagingFolder::Discard() {
  // Without the claim the folder may already be another run's.
  if (!claim_) return;
  const bool parked = !placed_ && ViewConst::FileExists(ParkedPath());
  // Left as it is when what goes cannot be marked: the next run reads it as it was and tries again.
  if (DeleteStaged(parked) && !parked) ViewConst::DeleteFolderOrApp(path_);
  claim_.reset();
}

}  // namespace engine

// The staging folder: claimed by one installer at a time, cleared of an interrupted run's leftovers,
// and the place from which a complete new installation is swapped in.
#include "engine/StagingFolder.h"

#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

using GlobalsZu::MyGetFolderItem;

namespace engine {

namespace {

const char* kStagingMark = ".tarvstub-staging";

// Renames `from` to `to` when nothing stands at `to`; else exchanges the two, so that the displaced
// item ends at `from`. False when neither worked.
bool RenameOrSwap(const fw::FolderItemPtr& from, const fw::FolderItemPtr& to) {
  if (!to->Exists()) {
    from->RenameToNew(*to);
    return from->LastErrorCode() == 0;
  }
  from->SwapWith(*to);
  return from->LastErrorCode() == 0;
}

}  // namespace

std::string StagingFolderPath(const std::string& parent, const std::string& name) {
  return parent + "." + name + kStagingMark;
}

StagingFolder::StagingFolder(std::string finalPath) : finalPath_(std::move(finalPath)) {
  ViewConst::DropTrailingPathSeparator(finalPath_);
  parent_ = ViewConst::ExtractFilePath(finalPath_);
  name_ = ViewConst::ExtractFileName(finalPath_);
  path_ = StagingFolderPath(parent_, name_);
}

StagingFolder::~StagingFolder() {
  if (claim_) Discard();
}

StagingFolder::Claim StagingFolder::Open() {
  switch (fw::FolderClaim::Claim(path_, claim_)) {
    case fw::FolderClaim::Result::kBusy:
      return Claim::kBusy;
    case fw::FolderClaim::Result::kFailed:
      return Claim::kFailed;
    case fw::FolderClaim::Result::kClaimed:
      break;
  }
  if (claim_->LeftOver()) ClearLeftovers();
  fw::FolderItemPtr fresh = MyGetFolderItem(NewFolder());
  if (!fresh) return Claim::kFailed;
  fresh->CreateAsFolder();
  if (!fresh->Directory()) {
    Discard();
    return Claim::kFailed;
  }
  return Claim::kReady;
}

void StagingFolder::ClearLeftovers() {
  // A run stopped between moving the previous installation aside and moving the new one in: the
  // previous one goes back first, so that nothing the user had is lost.
  const std::string old = path_ + "/old";
  if (ViewConst::FileExists(old) && !ViewConst::FileExists(finalPath_)) {
    if (fw::FolderItemPtr aside = MyGetFolderItem(old)) aside->RenameToNew(*MyGetFolderItem(finalPath_));
  }
  // Whatever stands there goes, a link as itself.
  for (const fw::FolderItemPtr& child : MyGetFolderItem(path_)->TrueItems())
    if (child) ViewConst::DeleteFolderOrApp(child->NativePath());
}

bool StagingFolder::PutInPlace() {
  fw::FolderItemPtr fresh = MyGetFolderItem(NewFolder() + name_);
  fw::FolderItemPtr target = MyGetFolderItem(finalPath_);
  if (!fresh || !target || !fresh->Exists()) return false;
  // One step: the previous item, if any, is never missing from its place, not even for an instant.
  const bool existed = target->Exists();
  if (RenameOrSwap(fresh, target)) return true;
  if (!existed) return false;

  // Two steps: the previous item waits in the staging folder, where the next run finds it should
  // this one end between the two.
  fw::FolderItemPtr aside = MyGetFolderItem(path_ + "/old");
  target->RenameToNew(*aside);
  if (target->LastErrorCode() == 0) {
    fresh->RenameToNew(*target);
    if (fresh->LastErrorCode() == 0) return true;
    aside->RenameToNew(*target);
    return false;
  }

  // It cannot be moved at all: deleting it is the last way, given the time a busy disc may need.
  ViewConst::DeleteFolderOrApp(finalPath_);
  fw::DoEvents(1);
  ViewConst::Sleep(1);
  if (ViewConst::FileExists(finalPath_)) ViewConst::Sleep(3);
  if (ViewConst::FileExists(finalPath_)) return false;
  fresh->RenameToNew(*target);
  return fresh->LastErrorCode() == 0;
}

void StagingFolder::PlaceOthersBeside(const std::string& archiveName) {
  fw::FolderItemPtr staged = MyGetFolderItem(NewFolder());
  if (!staged) return;
  for (const fw::FolderItemPtr& child : staged->TrueItems()) {
    if (!child || child->Name() == archiveName || child->Name() == name_) continue;
    if (fw::FolderItemPtr beside = MyGetFolderItem(parent_ + child->Name())) RenameOrSwap(child, beside);
  }
}

void StagingFolder::Discard() {
  ViewConst::DeleteFolderOrApp(path_);
  claim_.reset();
}

}  // namespace engine

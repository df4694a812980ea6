// Moving an item over what already stands at its destination the way an archive's expansion places
// its entries: folders merge entry by entry, everything else replaces its namesake as itself. Every
// step names one entry of a folder held open, so a link is never followed and a folder swapped for
// a link during the walk sends nothing elsewhere. Its renames ask the tests' injected faults first,
// as every rename of the host does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/platform/FolderItem.h"
#include "support/platform/HeldFolder.h"
#include "support/platform/Rename_linux.h"

namespace fw {
namespace {

using host::RenameAt;

int LastError() {
  return errno ? errno : EIO;
}

}  // namespace

int HeldFolder::MergeIn(HeldFolder& from, const std::string& fromName, const std::string& name) {
  if (!IsOneName(fromName) || !IsOneName(name)) return EINVAL;
  const int src = from.fd_, dst = fd_;
  // A few rounds: what stands here may change between looking and moving, and is then looked at
  // again.
  for (int round = 0; round < 4; ++round) {
    const Kind source = from.Look(fromName).kind, here = Look(name).kind;
    if (source == Kind::kNone) return ENOENT;
    if (here == Kind::kNone) {
      if (RenameAt(src, fromName, dst, name, RENAME_NOREPLACE) == 0) return 0;
      if (errno == EEXIST) continue;
      if (!host::RenameFlagUnsupported(errno)) return LastError();
      // A file system without the flag: nothing stood here a moment ago.
      return RenameAt(src, fromName, dst, name, 0) == 0 ? 0 : LastError();
    }
    if (source == Kind::kFolder && here == Kind::kFolder) {
      const HeldFolderPtr inner = from.Sub(fromName), into = Sub(name);
      if (!inner || !into) return LastError();
      // A folder that cannot be read is not an empty one: nothing of it is taken as placed.
      std::vector<std::string> names;
      int first = inner->Names(names);
      for (const std::string& entry : names) {
        const int e = into->MergeIn(*inner, entry, entry);
        if (e && !first) first = e;
      }
      return first;
    }
    // A folder is never replaced.
    if (here == Kind::kFolder) return EEXIST;
    if (source != Kind::kFolder) {
      // A rename replaces a file or a link as itself, in one step.
      if (RenameAt(src, fromName, dst, name, 0) == 0) return 0;
      if (errno == EISDIR) continue;  // a folder took its place meanwhile
      return LastError();
    }
    // A folder onto a file or a link: the two are exchanged and the displaced one goes, unless a
    // folder had taken its place meanwhile, which goes back.
    if (RenameAt(src, fromName, dst, name, RENAME_EXCHANGE) == 0) {
      if (from.Look(fromName).kind == Kind::kFolder) {
        if (RenameAt(src, fromName, dst, name, RENAME_EXCHANGE) != 0) return LastError();
        continue;
      }
      return ::unlinkat(src, fromName.c_str(), 0) == 0 || errno == ENOENT ? 0 : LastError();
    }
    if (!host::RenameFlagUnsupported(errno)) return LastError();
    // No exchange here: the file or link goes first; the next round moves the folder in.
    if (::unlinkat(dst, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) return LastError();
  }
  return EAGAIN;
}

void FolderItem::MergeInto(const FolderItem& destination) {
  // The folders that hold the two items are reached by path, links and all, as any path is.
  const FolderItemPtr fromParent = Parent(), toParent = destination.Parent();
  const HeldFolderPtr from = fromParent ? HeldFolder::Open(fromParent->NativePath()) : nullptr;
  const HeldFolderPtr into = toParent ? HeldFolder::Open(toParent->NativePath()) : nullptr;
  if (!from || !into) {
    lastError_ = ENOENT;
    return;
  }
  lastError_ = into->MergeIn(*from, Name(), destination.Name());
}

}  // namespace fw

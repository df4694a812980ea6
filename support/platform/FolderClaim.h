// An exclusive claim on a private working folder: one process at a time works in it, and a folder
// left by a process that ended without cleaning up is recognised as such by the next one.
#pragma once

#include <memory>
#include <string>

namespace fw {

class FolderClaim {
 public:
  enum class Result { kClaimed, kBusy, kFailed };

  // Creates the folder (private to the user) unless it exists, and claims it for this process; one
  // that exists is made private to the user (mode 0700) before it is claimed. kBusy:
  // another process holds the claim (a holder that lets go within a few seconds, as a killed run's
  // helpers do, is waited for). kFailed: the folder can be neither made nor opened (or a link or
  // file stands at its name). The claim lasts as long as the object, or until the process ends in
  // any way; the helpers the process starts meanwhile hold it too, until they end.
  static Result Claim(const std::string& path, std::unique_ptr<FolderClaim>& claim);

  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // The folder existed when it was claimed: what it holds is an earlier, interrupted run's.
  bool LeftOver() const { return leftOver_; }

 private:
  FolderClaim(int handle, bool leftOver) : handle_(handle), leftOver_(leftOver) {}
  int handle_;
  bool leftOver_;
};

}  // namespace fw

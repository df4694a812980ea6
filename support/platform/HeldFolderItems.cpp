// Work on one item named by its path, through held folders, with what the transcript records of it:
// a way that was refused, and a permission change. Both are written here, where they are found and
// made, so that the layers above write no transcript events of their own.
#include <cerrno>
#include <memory>
#include <string>

#include "support/platform/HeldFolder.h"
#include "support/platform/Host.h"
#include "support/platform/Transcript.h"

namespace fw {
namespace {

// The folder that holds the item at an absolute path (trailing separators do not count), held, with
// the item's name there. nullptr with the error when there is nothing to act on; a way refused on
// the way there is recorded.
std::unique_ptr<HeldFolder> HolderOf(const std::string& path, const std::string& work, std::string& name,
                                     int& error) {
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  if (text.empty() || text[0] != '/' || slash == std::string::npos) {
    error = EINVAL;
    return nullptr;
  }
  name = text.substr(slash + 1);
  if (!HeldFolder::IsOneName(name)) {
    error = EINVAL;
    return nullptr;
  }
  HeldFolder::Stop stop;
  std::unique_ptr<HeldFolder> held =
      HeldFolder::Reach(slash == 0 ? "/" : text.substr(0, slash), false, &stop);
  if (held) return held;
  error = stop.error;
  // A way to nothing is no refusal: there is simply nothing to act on.
  if (stop.error != ENOENT)
    transcript::Emit("refused",
                     {{"key", work}, {"path", path}, {"level", stop.level}, {"status", stop.error}});
  return nullptr;
}

}  // namespace

int HeldFolder::RemoveItem(const std::string& path, const std::string& work,
                           const std::function<void()>& perItem) {
  std::string name;
  int error = 0;
  const std::unique_ptr<HeldFolder> folder = HolderOf(path, work, name, error);
  return folder ? folder->RemoveTree(name, perItem) : error;
}

int HeldFolder::OpenItemToEveryone(const std::string& path, const std::string& work) {
  std::string name;
  int error = 0;
  const std::unique_ptr<HeldFolder> folder = HolderOf(path, work, name, error);
  if (!folder) return error;
  const int status = host::OpenToEveryoneAt(folder->fd_, name);
  transcript::Emit("permissions", {{"path", path}, {"mode", "ugo+rwx"}, {"status", status}});
  return status;
}

}  // namespace fw

// The special folders (home, desktop, system under TARVSTUB_ROOT), the private temporary folder of
// this user and the one handed down to the programs this process starts, new temporary items, and
// the framework's default folder.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "support/platform/BundlePath.h"
#include "support/platform/Environment.h"
#include "support/platform/FolderItem.h"
#include "support/platform/FolderItemInternal.h"
#include "support/platform/Process.h"

namespace fw {

using item::LStat;
using item::StripTrailingSlashes;

// ---------------------------------------------------------------- special folders
namespace {

std::string HomePath() {
  std::string home = internal::Env("HOME");
  return home.empty() ? std::string("/") : StripTrailingSlashes(home);
}

// A relative root is taken from the working folder, as a shell would take it; the program never
// changes its working folder, so the answer stays the same for the whole run. Should the working
// folder be gone, the root is one that can never exist: nothing is written anywhere else.
std::string RootPath() {
  std::string root = StripTrailingSlashes(internal::Env("TARVSTUB_ROOT"));
  if (!root.empty() && root[0] != '/') {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    if (ec) {
      static std::once_flag told;
      std::call_once(told, [&] {
        std::fprintf(stderr,
                     "tarvstub: TARVSTUB_ROOT=\"%s\" is relative and the working folder is gone: %s\n",
                     root.c_str(), ec.message().c_str());
      });
      return "/dev/null/TARVSTUB_ROOT";
    }
    root = StripTrailingSlashes(absolute.lexically_normal().string());
  }
  return root == "/" ? std::string() : root;
}

constexpr const char* kInheritedPrivateFolder = "TARVSTUB_PRIVATE_TMP";

std::mutex& PrivateFolderLock() {
  static std::mutex lock;
  return lock;
}
// The private folder made with a random name, for the programs this process starts.
std::string& HandedDownPrivateFolder() {
  static std::string folder;
  return folder;
}

// Private files go only into a real folder (never a link) of this user that others cannot enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (!LStat(path, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

void FolderItem::CreateAsPrivateFolder() {
  lastError_ = ::mkdir(path_.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
  if (lastError_ == 0 && !IsPrivateFolder(path_)) lastError_ = EEXIST;
}

namespace {

// The private folder under base: "tarvstub-UID", or, when something else holds that name in a
// shared folder, a fresh folder with a random name made once per process. Empty when base offers
// neither.
std::string PrivateFolderIn(const std::string& base, const std::string& uid) {
  std::string path = base + "/tarvstub-" + uid;
  ::mkdir(path.c_str(), 0700);
  if (IsPrivateFolder(path)) return path;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(PrivateFolderLock());
  std::string& fresh = made[base];
  // A program this process starts (the copy of a split setup) must find the same folder as its
  // parent, so the folder made here is handed down; it is taken only when it is still private.
  const std::string inherited = internal::Env(kInheritedPrivateFolder);
  if (fresh.empty() && inherited.rfind(path + "-", 0) == 0 &&
      inherited.find('/', path.size()) == std::string::npos && IsPrivateFolder(inherited))
    fresh = inherited;
  if (!fresh.empty() && IsPrivateFolder(fresh)) return fresh;
  std::string tmpl = path + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) && IsPrivateFolder(buf.data())) {
    fresh = buf.data();
    HandedDownPrivateFolder() = fresh;
    return fresh;
  }
  return {};
}

}  // namespace

namespace internal {
std::vector<std::string> HandedDownEnvironment() {
  std::lock_guard<std::mutex> guard(PrivateFolderLock());
  if (HandedDownPrivateFolder().empty()) return {};
  return {std::string(kInheritedPrivateFolder) + "=" + HandedDownPrivateFolder()};
}
}  // namespace internal

namespace SpecialFolder {

FolderItemPtr Temporary() {
  std::string uid = std::to_string(::getuid());
  std::vector<std::string> bases;
  std::string tmpdir = StripTrailingSlashes(internal::Env("TMPDIR"));
  if (!tmpdir.empty()) bases.push_back(tmpdir);
  if (tmpdir != "/tmp") bases.push_back("/tmp");
  for (const std::string& base : bases) {
    std::string path = PrivateFolderIn(base, uid);
    if (!path.empty()) return std::make_shared<FolderItem>(path);
  }
  // No usable place: a path that can never be made, so writes fail instead of landing anywhere.
  return std::make_shared<FolderItem>("/dev/null/tarvstub-" + uid);
}

FolderItemPtr System() {
  return std::make_shared<FolderItem>(RootPath() + "/System");
}
FolderItemPtr Desktop() {
  return std::make_shared<FolderItem>(HomePath() + "/Desktop");
}
FolderItemPtr UserHome() {
  return std::make_shared<FolderItem>(HomePath());
}

}  // namespace SpecialFolder

FolderItemPtr GetTemporaryFolderItem() {
  static std::atomic<unsigned> counter{0};
  static std::mt19937 rng(std::random_device{}());
  auto folder = SpecialFolder::Temporary();
  for (;;) {
    std::string name = "TemporaryItem" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                       std::to_string(rng() % 100000);
    auto item = folder->Child(name);
    if (!item->Exists()) return item;
  }
}

FolderItemPtr DefaultFolder() {
  // The folder that holds the application: beside the bundle whose Contents/MacOS holds the
  // executable, or beside a bare executable.
  std::string exe = internal::ExecutablePath();
  if (exe.empty()) return std::make_shared<FolderItem>(HomePath());
  const BundlePath bundle = BundleHolding(exe);
  auto app = std::make_shared<FolderItem>(bundle.found ? bundle.bundle : exe);
  auto parent = app->Parent();
  return parent ? parent : std::make_shared<FolderItem>("/");
}

}  // namespace fw

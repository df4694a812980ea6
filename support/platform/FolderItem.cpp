// File items on std::filesystem, with POSIX calls where the framework's semantics need them.
#include "support/platform/FolderItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/Shell.h"
#include "support/platform/Transcript.h"

namespace fs = std::filesystem;

namespace fw {
namespace {

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool LStat(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

// Entries of a folder sorted bytewise by name; "." and ".." are never listed.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process the framework started; reaped by the loop once nobody holds it.
class ChildProcess : public LaunchedProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() override {
    if (!reaped_) internal::Adopt(pid_);
  }
  bool Running() override {
    if (reaped_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    Finish(r, status);
    return false;
  }
  void Stop() override {
    if (reaped_ || !Running()) return;
    ::kill(pid_, SIGTERM);
    Wait();
  }
  int Wait() override {
    if (!reaped_) {
      int status = 0;
      pid_t r;
      while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
      }
      Finish(r, status);
    }
    return status_;
  }

 private:
  void Finish(pid_t r, int status) {
    reaped_ = true;
    status_ = r == pid_ ? internal::ExitStatus(status) : -1;
  }
  pid_t pid_;
  bool reaped_ = false;
  int status_ = -1;
};

class FileStream : public BinaryStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { Close(); }
  int64_t Length() override {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
  }
  std::string Read(int64_t count) override {
    std::string out;
    if (count <= 0) return out;
    out.resize(size_t(count));
    const int64_t got = ReadInto(out.data(), count);
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
  }
  bool Write(const std::string& bytes) override { return WriteBytes(bytes.data(), int64_t(bytes.size())); }
  int64_t ReadInto(char* buffer, int64_t count) override {
    if (fd_ < 0) return -1;
    int64_t got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_, buffer + got, size_t(count - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return got > 0 ? got : -1;
      if (n == 0) break;
      got += n;
    }
    return got;
  }
  bool WriteBytes(const char* bytes, int64_t count) override {
    if (fd_ < 0) return false;
    int64_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, bytes + done, size_t(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }
  bool Flush() override { return fd_ >= 0; }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int64_t CopyFrom(BinaryStream& source, int64_t count) override {
    auto* from = dynamic_cast<FileStream*>(&source);
    if (!from || from->fd_ < 0 || fd_ < 0) return BinaryStream::CopyFrom(source, count);
    int64_t done = 0;
    while (done < count) {
      const int64_t n = host::CopyFileRange(from->fd_, fd_, count - done);
      if (n < 0 && errno == EINTR) continue;
      // Where the host cannot copy between these two files, the bytes pass through memory.
      if (n < 0 && done == 0 && host::CopyFileRangeUnsupported(errno)) return BinaryStream::CopyFrom(source, count);
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
    }
    return done;
  }

 private:
  int fd_;
};

// A started program (another installer, say the copy a split setup starts) goes on with the
// robot lines this process has not used; the lines are handed over in a file of their own.
std::vector<std::string> RobotForChild() {
  std::vector<std::string> lines;
  if (internal::Env("TARVSTUB_ROBOT").empty() || !CurrentBackend().RemainingRobotLines(lines)) return {};
  static int counter = 0;
  auto file = SpecialFolder::Temporary()->Child("robot-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(++counter) + ".txt");
  std::ofstream out(file->NativePath(), std::ios::binary | std::ios::trunc);
  for (auto& l : lines) out << l << '\n';
  if (!out) return {};
  return {"TARVSTUB_ROBOT=" + file->NativePath()};
}

}  // namespace

int64_t BinaryStream::CopyFrom(BinaryStream& source, int64_t count) {
  constexpr int64_t kBlock = int64_t(1) << 20;
  int64_t done = 0;
  while (done < count) {
    const std::string block = source.Read(std::min(kBlock, count - done));
    if (block.empty()) break;
    if (!Write(block)) return -1;
    done += static_cast<int64_t>(block.size());
  }
  return done;
}

// ---------------------------------------------------------------- naming
FolderItem::FolderItem(std::string nativePath) : path_(StripTrailingSlashes(std::move(nativePath))) {}

FolderItemPtr FolderItem::ForPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  if (path[0] != '/') {
    std::error_code ec;
    auto abs = fs::absolute(path, ec);
    if (ec) return nullptr;
    return std::make_shared<FolderItem>(abs.string());
  }
  return std::make_shared<FolderItem>(path);
}

std::string FolderItem::ResolvedPath() const {
  std::error_code ec;
  fs::path resolved = fs::canonical(path_, ec);
  return ec ? std::string() : resolved.string();
}

std::string FolderItem::ShellPath() const {
  return ShellQuote(path_);
}

std::string FolderItem::Name() const {
  if (path_ == "/") return "/";
  auto slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// ---------------------------------------------------------------- properties
bool FolderItem::Exists() const {
  struct stat st {};
  return LStat(path_, st);
}

bool FolderItem::Directory() const {
  struct stat st {};
  return LStat(path_, st) && S_ISDIR(st.st_mode);
}

bool FolderItem::LeadsToFolder() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::Alias() const {
  struct stat st {};
  return LStat(path_, st) && S_ISLNK(st.st_mode);
}

int64_t FolderItem::Length() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return int64_t(st.st_size);
}

bool FolderItem::IsWriteable() const {
  return ::access(path_.c_str(), W_OK) == 0;
}

bool FolderItem::Visible() const {
  std::string name = Name();
  if (!name.empty() && name[0] == '.') return false;
  return !host::HasInvisibleFlag(path_);
}

void FolderItem::SetVisible(bool visible) {
  host::SetInvisibleFlag(path_, !visible);
}

// ---------------------------------------------------------------- hierarchy
FolderItemPtr FolderItem::Parent() const {
  if (path_ == "/" || path_.empty()) return nullptr;
  auto slash = path_.rfind('/');
  if (slash == std::string::npos) return nullptr;
  return std::make_shared<FolderItem>(slash == 0 ? "/" : path_.substr(0, slash));
}

FolderItemPtr FolderItem::Child(const std::string& name) const {
  return std::make_shared<FolderItem>(path_ == "/" ? "/" + name : path_ + "/" + name);
}

int FolderItem::Count() const {
  if (!Directory()) return 0;
  return int(SortedNames(path_).size());
}

FolderItemPtr FolderItem::TrueItem(int i) const {
  if (i < 1 || !Directory()) return nullptr;
  auto names = SortedNames(path_);
  if (size_t(i) > names.size()) return nullptr;
  return Child(names[size_t(i) - 1]);
}

std::vector<FolderItemPtr> FolderItem::TrueItems() const {
  std::vector<FolderItemPtr> items;
  if (!Directory()) return items;
  for (const std::string& name : SortedNames(path_)) items.push_back(Child(name));
  return items;
}

FolderItemPtr FolderItem::Item(int i) const {
  auto item = TrueItem(i);
  if (!item || !item->Alias()) return item;
  std::error_code ec;
  fs::path target = fs::read_symlink(item->NativePath(), ec);
  if (ec) return nullptr;
  if (target.is_relative()) target = fs::path(path_) / target;
  target = target.lexically_normal();
  // A link to nothing resolves to no item.
  if (!fs::exists(target, ec)) return nullptr;
  return std::make_shared<FolderItem>(target.string());
}

// ---------------------------------------------------------------- operations
void FolderItem::Delete() {
  struct stat st {};
  if (!LStat(path_, st)) {
    lastError_ = errno;
    return;
  }
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str());
  lastError_ = rc == 0 ? 0 : errno;
}

void FolderItem::DeleteTree(const std::function<void()>& perItem) {
  lastError_ = host::RemoveTree(path_, perItem);
}

void FolderItem::CreateAsFolder() {
  lastError_ = ::mkdir(path_.c_str(), 0777) == 0 ? 0 : errno;
}

void FolderItem::CopyFileTo(const FolderItem& destination) {
  lastError_ = host::CopyTree(path_, destination.NativePath());
}

void FolderItem::MoveFileTo(const FolderItem& destination) {
  if (::rename(path_.c_str(), destination.NativePath().c_str()) == 0) {
    lastError_ = 0;
    return;
  }
  if (errno != EXDEV) {
    lastError_ = errno;
    return;
  }
  // Another device: copy, and remove the original only when the copy is whole.
  lastError_ = host::CopyTree(path_, destination.NativePath());
  if (lastError_ == 0)
    lastError_ = host::RemoveTree(path_, nullptr);
  else
    host::RemoveTree(destination.NativePath(), nullptr);
}

void FolderItem::OpenToEveryone() {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    lastError_ = errno;
  } else if (S_ISLNK(st.st_mode)) {
    lastError_ = ELOOP;
  } else {
    const mode_t mode = (st.st_mode & 07777) | 0777;
    // The no-follow form refuses a link that took the item's place since the look above.
    if (::fchmodat(AT_FDCWD, path_.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) {
      lastError_ = 0;
    } else if (errno == EOPNOTSUPP || errno == ENOTSUP) {
      // Where the C library cannot change an item without following it, the item is opened
      // without following a link and changed through its descriptor.
      int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      lastError_ = fd < 0 ? errno : (::fchmod(fd, mode) == 0 ? 0 : errno);
      if (fd >= 0) ::close(fd);
    } else {
      lastError_ = errno;
    }
  }
  transcript::Emit("permissions", {{"path", path_}, {"mode", "ugo+rwx"}, {"status", lastError_}});
}

// ---------------------------------------------------------------- streams
BinaryStreamPtr FolderItem::CreateBinaryFile(const std::string&) {
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::OpenAsBinaryFile(bool writable) {
  if (Directory()) {
    lastError_ = EISDIR;
    return nullptr;
  }
  int fd = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::OpenRegularFile() {
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::CreateNewFile() {
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

bool FolderItem::ReadAllText(std::string& out) const {
  out.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in || Directory()) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool FolderItem::AppendLine(const std::string& line) {
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << line << '\n';
  return bool(out);
}

// ---------------------------------------------------------------- launching
LaunchedProcessPtr FolderItem::Launch(bool) {
  struct stat st {};
  std::string kind;
  std::vector<std::string> argv;
  bool detached = true;
  if (::stat(path_.c_str(), &st) != 0) {
    kind = "missing";
  } else if (S_ISDIR(st.st_mode)) {
    std::string name = Name();
    bool app = name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
    kind = app ? "app" : "folder";
    if (app) {
      std::string macos = path_ + "/Contents/MacOS";
      for (auto& entry : SortedNames(macos)) {
        std::string candidate = macos + "/" + entry;
        struct stat cs {};
        if (::stat(candidate.c_str(), &cs) == 0 && S_ISREG(cs.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
          argv = {candidate};
          break;
        }
      }
    }
  } else {
    std::string name = Name();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0) {
      // The default opener expands an archive beside itself.
      kind = "zip";
      std::string ditto = internal::FindTool("ditto");
      auto parent = Parent();
      if (!ditto.empty() && parent) argv = {ditto, "-xk", path_, parent->NativePath()};
      detached = false;
    } else if (S_ISREG(st.st_mode) && ::access(path_.c_str(), X_OK) == 0) {
      kind = "executable";
      argv = {path_};
    } else {
      kind = "document";
    }
  }
  nlohmann::json fields = {{"path", path_}, {"kind", kind}};
  bool opener = false;
  if ((kind == "document" || kind == "folder") && CurrentBackend().OpensDocuments()) {
    // The path is the opener's one argument, never part of a command line.
    std::string tool = host::DesktopOpener();
    if (tool.empty()) {
      fields["error"] = "no desktop opener";
    } else {
      argv = {tool, path_};
      opener = true;
      fields["opener"] = tool;
    }
  }
  LaunchedProcessPtr process;
  if (!argv.empty()) {
    std::vector<std::string> env;
    if (kind != "zip" && !opener) env = RobotForChild();
    pid_t pid = internal::Spawn(argv, detached, -1, env);
    if (pid > 0) {
      process = std::make_shared<ChildProcess>(pid);
      fields["child"] = pid;
    } else {
      fields["error"] = std::strerror(errno);
    }
  }
  transcript::Emit("launch", std::move(fields));
  return process;
}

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
  if (fresh.empty() && inherited.rfind(path + "-", 0) == 0 && inherited.find('/', path.size()) == std::string::npos &&
      IsPrivateFolder(inherited))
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
  // The folder that holds the application: beside the bundle, or beside a bare executable.
  std::string exe = internal::ExecutablePath();
  if (exe.empty()) return std::make_shared<FolderItem>(HomePath());
  auto macos = exe.find("/Contents/MacOS/");
  auto app = std::make_shared<FolderItem>(macos == std::string::npos ? exe : exe.substr(0, macos));
  auto parent = app->Parent();
  return parent ? parent : std::make_shared<FolderItem>("/");
}

}  // namespace fw

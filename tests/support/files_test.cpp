// File and folder operations on real folders, with the shell commands they run.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/platform/FolderItem.h"
#include "support/platform/Runtime.h"
#include "support/platform/Testing.h"
#include "tests/support/SupportTest.h"

using namespace ViewConst;
using support_test::ReadFile;
using support_test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Names that a shell would take apart or act on, were they not quoted.
const char* const kAwkwardNames[] = {
    "with space",        "it's",      "dollar $HOME", "semi; touch PWNED", "back`touch PWNED`tick",
    "sub$(touch PWNED)", "\"double\""};

// Uses lstat, so for a link it answers the link's own bits, not its target's. The 07777 mask keeps
// the set-user, set-group and sticky bits beside the permissions. When lstat fails the zeroed
// struct gives 0.
int Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return int(st.st_mode & 07777);
}

// While it lives, writing a file beyond `bytes` fails (EFBIG, without the signal), as on a full disc.
class FullDisc {
 public:
  // Saves the current limit so the destructor can restore it exactly. Only the soft limit is
  // lowered, because the hard limit is copied from old_.
  explicit FullDisc(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
    // test process. The previous handler is kept for the destructor.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    // setrlimit fails when the requested soft limit lies above the hard limit. Tests check Ok()
    // and stop early in that case, since without the limit nothing would fail.
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  // Restores the limit first and then the signal handler. A write made after this point can no
  // longer raise a signal that the old handler would see.
  ~FullDisc() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // Copying is deleted so that only one object restores the saved limit and handler.
  FullDisc(const FullDisc&) = delete;
  FullDisc& operator=(const FullDisc&) = delete;
  bool Ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

class Files : public support_test::ScratchTest {
 protected:
  // Runs before the scratch folder is removed, so a stray file is seen even when it was made by
  // the last test.
  void TearDown() override {
    // Nothing any test ran may have acted on a name as a command.
    EXPECT_FALSE(fs::exists("PWNED"));
    // The file is removed after the check so that one test's stray file does not fail every later
    // test. PWNED is a relative path, so it is looked up in the process's working directory.
    std::error_code ec;
    fs::remove("PWNED", ec);
    support_test::ScratchTest::TearDown();
  }
};

TEST_F(Files, ExistenceTests) {
  WriteFile(Work("f.txt"), "x");
  fs::create_directory(Work("dir"));
  fs::create_directory_symlink(Work("dir"), Work("dirlink"));
  // For each path, the expected answers of DirectoryExists and FileExists. A trailing slash still
  // names the folder, and an empty or relative path is false for both.
  struct {
    std::string path;
    bool directory, exists;
  } cases[] = {{"", false, false},
               {Work("dir"), true, true},
               {Work("dir") + "/", true, true},
               {Work("f.txt"), false, true},
               {Work("missing"), false, false},
               {"relative/dir", false, false},
               // A link to a folder is the link, not a folder.
               {Work("dirlink"), false, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
  }
}

TEST_F(Files, FileItemForPath) {
  EXPECT_EQ(GlobalsZu::MyGetFolderItem(""), nullptr);
  EXPECT_EQ(GlobalsZu::MyGetFolderItem("a/b"), nullptr);
  // An absolute path to nothing still gives an item; only empty and relative paths give nullptr.
  auto missing = GlobalsZu::MyGetFolderItem(Work("not-yet"));
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->Exists());

  fs::create_directory(Work("dir"));
  WriteFile(Work("f"), "x");
  // A folder's absolute path gets a trailing separator whether or not it was asked for with one. A
  // file's path comes back as given.
  EXPECT_EQ(MyAbsolutePath(GlobalsZu::MyGetFolderItem(Work("dir"))), Work("dir") + "/");
  EXPECT_EQ(MyAbsolutePath(GlobalsZu::MyGetFolderItem(Work("dir") + "/")), Work("dir") + "/");
  EXPECT_EQ(MyAbsolutePath(GlobalsZu::MyGetFolderItem(Work("f"))), Work("f"));
  EXPECT_EQ(MyAbsolutePath(missing), Work("not-yet"));
  EXPECT_EQ(MyAbsolutePath(nullptr), "");
}

// A missing path and an empty one are accepted without effect. A folder with contents stays whole.
TEST_F(Files, DeleteFileRemovesFilesButNoFullFolder) {
  WriteFile(Work("f"), "x");
  WriteFile(Work("full/inner"), "x");
  DeleteFile(Work("f"));
  DeleteFile(Work("full"));
  DeleteFile(Work("missing"));
  DeleteFile("");
  EXPECT_FALSE(fs::exists(Work("f")));
  EXPECT_TRUE(fs::exists(Work("full/inner")));
}

TEST_F(Files, RenameFile) {
  WriteFile(Work("Name"), "source");
  // The destination differs from the source only in letter case, and the rename is refused with
  // the source left in place.
  EXPECT_FALSE(RenameFile(Work("Name"), Work("name")));
  EXPECT_TRUE(fs::exists(Work("Name")));

  WriteFile(Work("old"), "old content");
  // An existing destination file is replaced: "old" ends up holding the source's content.
  EXPECT_TRUE(RenameFile(Work("Name"), Work("old")));
  EXPECT_FALSE(fs::exists(Work("Name")));
  EXPECT_EQ(ReadFile(Work("old")), "source");

  EXPECT_FALSE(RenameFile(Work("missing"), Work("x")));
  EXPECT_FALSE(RenameFile(Work("old"), "relative"));
  EXPECT_TRUE(fs::exists(Work("old")));

  // A full folder in the way is not deleted; the result does not tell whether the move happened.
  WriteFile(Work("full/inner"), "x");
  EXPECT_TRUE(RenameFile(Work("old"), Work("full")));
  EXPECT_TRUE(fs::exists(Work("full/inner")));
}

// The Session records the events the library emits, so the test can check that no window was
// opened.
TEST_F(Files, ForceDirectoriesCreatesEveryLevel) {
  fw::testing::Session session;
  ForceDirectories(Work("a/b/c") + "/", true);
  EXPECT_TRUE(fs::is_directory(Work("a/b/c")));
  EXPECT_EQ(gDebugStr, "FD7");
  // Existing folders, the root and nothing at all: no message box and no change.
  for (std::string path : {Work("a/b/c"), std::string("/"), std::string()}) ForceDirectories(path, true);
  // No "window" event is recorded, so creating the levels and the later calls on existing, root
  // and empty paths showed no message box.
  EXPECT_TRUE(session.Events("window").empty());
}

TEST_F(Files, ForceDirectoriesStopsAtAFileInTheWay) {
  WriteFile(Work("a/b"), "a file");
  {
    // The line scripts the answer to the message box that is expected to appear. Once the box has
    // consumed it, RemainingRobotLines is empty.
    fw::testing::Session session({"MessageModal: press Btn3"});
    ForceDirectories(Work("a/b/c"), true);
    auto windows = session.Events("window");
    ASSERT_EQ(windows.size(), 1u);
    std::string text;
    // The message text is taken from the control named MessageText among the window's recorded
    // controls.
    for (auto& c : windows[0]["controls"])
      if (c["name"] == "MessageText") text = c["text"];
    EXPECT_EQ(text, "FILE ALREADY EXISTS.\n\nA file already exists at this path: " + Work("a/b"));
    EXPECT_TRUE(session.RemainingRobotLines().empty());
  }
  {
    // With its last argument false, the same failure is expected to pass without any message box.
    fw::testing::Session silent;
    ForceDirectories(Work("a/b/c"), false);
    EXPECT_TRUE(silent.Events("window").empty());
  }
  // In both calls the file in the way stopped the work: no folder was made beneath it, and the
  // file kept its content.
  EXPECT_FALSE(fs::exists(Work("a/b/c")));
  EXPECT_EQ(ReadFile(Work("a/b")), "a file");
}

TEST_F(Files, ForceDirectoriesReportsALevelItCannotMake) {
  fw::testing::Session session({"MessageModal: key Return"});
  ForceDirectories("relative/level", true);
  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 1u);
  // dump() writes the newlines as escaped \n, so the search string escapes them too. The first
  // level of a relative path is reported as a volume that does not exist.
  EXPECT_NE(windows[0].dump().find("VOLUME NOT FOUND.\\n\\nThis volume does not exist: relative"),
            std::string::npos)
      << windows[0].dump();
}

// The outside folder and its file get distinct modes, so any change made through a link inside the
// tree would show up as a changed mode.
TEST_F(Files, DeleteFolderOrAppRemovesTreeButNeverFollowsLinks) {
  WriteFile(Work("outside/keep.txt"), "keep");
  fs::permissions(Work("outside/keep.txt"), fs::perms(0600));
  fs::permissions(Work("outside"), fs::perms(0700));
  WriteFile(Work("Tool.app/Contents/MacOS/tool"), "binary");
  WriteFile(Work("Tool.app/Contents/Resources/deep/er/file"), "x");
  fs::create_symlink(Work("outside/keep.txt"), Work("Tool.app/Contents/filelink"));
  fs::create_directory_symlink(Work("outside"), Work("Tool.app/Contents/dirlink"));
  // A link to the parent would lead back up the tree, and out of it, if it were followed.
  fs::create_directory_symlink("..", Work("Tool.app/Contents/Resources/up"));
  fs::create_symlink(Work("nowhere"), Work("Tool.app/dangling"));
  // Making "deep" read-only means its contents cannot be removed until its permissions are
  // changed. The deletion therefore has to change permissions.
  fs::permissions(Work("Tool.app/Contents/Resources/deep"), fs::perms(0555));

  fw::testing::Session session;
  DeleteFolderOrApp(Work("Tool.app"));
  // symlink_status is used so that a dangling link left at the path would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Work("Tool.app"))));
  EXPECT_EQ(ReadFile(Work("outside/keep.txt")), "keep");
  EXPECT_EQ(Mode(Work("outside/keep.txt")), 0600);
  EXPECT_EQ(Mode(Work("outside")), 0700);
  // A permission change made through a shell would show up as a "shell" event.
  EXPECT_TRUE(session.Events("shell").empty()) << "permissions are changed in-process";
  for (auto& e : session.Events("permissions")) {
    // rfind with position 0 is a prefix test. No recorded permission change may name a path under
    // the outside folder.
    EXPECT_NE(e.value("path", "").rfind(Work("outside"), 0), 0u) << e.dump();
  }
}

TEST_F(Files, DeleteFolderOrAppOfALinkRemovesOnlyTheLink) {
  WriteFile(Work("target/file"), "x");
  fs::create_directory_symlink(Work("target"), Work("link"));
  DeleteFolderOrApp(Work("link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Work("link"))));
  EXPECT_EQ(ReadFile(Work("target/file")), "x");
}

// Each name is made into a folder and passed to the library; Files::TearDown then checks that no
// command hidden in a name ran.
TEST_F(Files, AwkwardNamesReachTheShellAsOneWord) {
  for (const char* name : kAwkwardNames) {
    std::string folder = Work(name);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0700));
    WriteFile(folder + "/inner", "x");
    fs::permissions(folder + "/inner", fs::perms(0600));
    // Only the folder itself changes to 0777; the next check shows its contents keep their mode.
    AllUsersFullAccess(folder);
    EXPECT_EQ(Mode(folder), 0777) << name;
    // Without recursion: the contents keep their permissions.
    EXPECT_EQ(Mode(folder + "/inner"), 0600) << name;
    DeleteFolderOrApp(folder);
    EXPECT_FALSE(fs::exists(folder)) << name;
  }
  // A null item and an empty path are expected to be accepted with nothing done.
  AllUsersFullAccessOnMac(nullptr);
  AllUsersFullAccess("");
}

TEST_F(Files, AllUsersFullAccessOfALinkLeavesItsTargetAlone) {
  WriteFile(Work("target/file"), "x");
  fs::permissions(Work("target/file"), fs::perms(0600));
  fs::permissions(Work("target"), fs::perms(0700));
  fs::create_symlink(Work("target/file"), Work("filelink"));
  fs::create_directory_symlink(Work("target"), Work("dirlink"));
  fw::testing::Session session;
  // Calls on links to a file and to a folder; the later mode checks show neither target changed.
  AllUsersFullAccess(Work("filelink"));
  AllUsersFullAccessOnMac(fw::FolderItem::ForPath(Work("dirlink")));
  EXPECT_EQ(Mode(Work("target/file")), 0600);
  EXPECT_EQ(Mode(Work("target")), 0700);
  // A set-user bit is kept, as the symbolic mode of chmod keeps it.
  fs::permissions(Work("target/file"), fs::perms(04700));
  AllUsersFullAccess(Work("target/file"));
  EXPECT_EQ(Mode(Work("target/file")), 04777);
  EXPECT_TRUE(session.Events("shell").empty());
  const auto changes = session.Events("permissions");
  // One permission event is recorded per call in this test: the file link, the folder link, and
  // the file itself.
  ASSERT_EQ(changes.size(), 3u);
  // The first event, for the file link, has a non-zero status, so the call failed rather than
  // reaching the target. The folder link's event at index 1 is not checked.
  EXPECT_NE(changes[0].value("status", 0), 0) << "a link is refused, not followed";
  EXPECT_EQ(changes[2].value("status", -1), 0);
}

TEST_F(Files, CopyFileCopiesAndReplaces) {
  // The explicit length 3 keeps the embedded NUL byte, which a plain literal would cut off.
  WriteFile(Work("src.bin"), std::string("a\0b", 3));
  EXPECT_TRUE(CopyFile(Work("src.bin"), Work("dst.bin")));
  EXPECT_EQ(ReadFile(Work("dst.bin")), std::string("a\0b", 3));

  WriteFile(Work("dst2.bin"), "old and longer");
  // The destination was longer before. The result being exactly three bytes shows that no old tail
  // remains.
  EXPECT_TRUE(CopyFile(Work("src.bin"), Work("dst2.bin")));
  EXPECT_EQ(ReadFile(Work("dst2.bin")), std::string("a\0b", 3));

  EXPECT_FALSE(CopyFile("", Work("x")));
  EXPECT_FALSE(CopyFile(Work("src.bin"), "relative"));
}

// Both copy functions must fail without truncating or replacing the destination.
TEST_F(Files, CopyLeavesTheDestinationAloneWhenTheSourceIsMissing) {
  WriteFile(Work("dst"), "precious");
  EXPECT_FALSE(CopyFile(Work("missing"), Work("dst")));
  EXPECT_FALSE(CopyFileB(Work("missing"), Work("dst")));
  EXPECT_EQ(ReadFile(Work("dst")), "precious");
}

// A tree with sub-folders, awkward names and links of every sort, a link to its own parent included.
void MakeTree(const std::string& root) {
  // The leaf of 100000 bytes makes at least one file larger than a small copy buffer.
  WriteFile(root + "/top.txt", "top");
  WriteFile(root + "/sub/inner.txt", "inner");
  WriteFile(root + "/sub/deeper/leaf", std::string(100000, 'L'));
  WriteFile(root + "/with space/it's $x", "odd");
  // The link targets are relative, so they still resolve inside a copy of the tree.
  fs::create_symlink("top.txt", root + "/filelink");
  fs::create_directory_symlink("sub", root + "/dirlink");
  // "up" points back to root, so a copy that followed folder links would never end.
  fs::create_directory_symlink("..", root + "/sub/up");
  fs::create_symlink("nowhere", root + "/dangling");
  fs::create_directory(root + "/empty");
}

// Folders are compared by name only, links by their target text, and regular files by their
// content.
void ExpectSameTree(const std::string& a, const std::string& b) {
  std::vector<std::string> namesA, namesB;
  // recursive_directory_iterator does not follow folder links by default, so the "up" link does
  // not loop.
  for (auto it = fs::recursive_directory_iterator(a); it != fs::recursive_directory_iterator(); ++it)
    namesA.push_back(fs::relative(it->path(), a).string());
  for (auto it = fs::recursive_directory_iterator(b); it != fs::recursive_directory_iterator(); ++it)
    namesB.push_back(fs::relative(it->path(), b).string());
  // The names are sorted because the iteration order is unspecified.
  std::sort(namesA.begin(), namesA.end());
  std::sort(namesB.begin(), namesB.end());
  EXPECT_EQ(namesA, namesB);
  for (const auto& n : namesA) {
    fs::path pa = fs::path(a) / n, pb = fs::path(b) / n;
    // An ASSERT here leaves only this helper, so the calling test goes on after a failure.
    ASSERT_EQ(fs::is_symlink(pa), fs::is_symlink(pb)) << n;
    if (fs::is_symlink(pa)) {
      EXPECT_EQ(fs::read_symlink(pa), fs::read_symlink(pb)) << n;
    } else if (fs::is_regular_file(pa)) {
      EXPECT_EQ(ReadFile(pa), ReadFile(pb)) << n;
    }
  }
}

// CopyFile given a folder copies the whole tree, and links stay links with the same target.
TEST_F(Files, CopyFileOfAFolderCopiesTheTreeWithLinksAsLinks) {
  MakeTree(Work("src"));
  EXPECT_TRUE(CopyFile(Work("src"), Work("dst")));
  ExpectSameTree(Work("src"), Work("dst"));
}

TEST_F(Files, CopyFolderMergesIntoAnExistingFolder) {
  MakeTree(Work("src"));
  WriteFile(Work("dst/already.txt"), "stays");
  EXPECT_TRUE(CopyFolder(Work("src"), Work("dst")));
  EXPECT_EQ(ReadFile(Work("dst/already.txt")), "stays");
  // "already.txt" was in the destination before the merge and is not in the source. It is removed
  // so the trees can be compared exactly.
  fs::remove(Work("dst/already.txt"));
  ExpectSameTree(Work("src"), Work("dst"));
  EXPECT_FALSE(CopyFolder(Work("src"), ""));
}

// A folder named "a.txt" stands where the file should be copied, so that one entry cannot be
// written.
TEST_F(Files, CopyFolderReportsAnEntryThatCouldNotBeCopied) {
  WriteFile(Work("src/a.txt"), "a");
  WriteFile(Work("src/b.txt"), "b");
  fs::create_directories(Work("dst/a.txt"));  // a folder where the file should go
  EXPECT_FALSE(CopyFolder(Work("src"), Work("dst")));
  EXPECT_EQ(ReadFile(Work("dst/b.txt")), "b") << "the other entries are still copied";
}

// The 256 KiB file cannot be written under a 64 KiB file size limit.
TEST_F(Files, CopyOfAFolderThatDoesNotFitFails) {
  WriteFile(Work("src/small.txt"), "small");
  WriteFile(Work("src/big.bin"), std::string(256 * 1024, 'b'));
  bool copied = true, merged = true;
  {
    // The results are checked only after this scope, once the limit has been lifted.
    const FullDisc full(64 * 1024);
    ASSERT_TRUE(full.Ok());
    copied = CopyFile(Work("src"), Work("dst"));
    merged = CopyFolder(Work("src"), Work("dst2"));
  }
  EXPECT_FALSE(copied);
  EXPECT_FALSE(merged);
}

// Writes `text` to /proc/self/`name`; false when it cannot.
bool WriteProcSelf(const std::string& name, const std::string& text) {
  // O_CLOEXEC keeps the descriptor from passing on to any program started later.
  const int fd = ::open(("/proc/self/" + name).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as a failure, like an error.
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

// Runs `work` in a child process with mounts of its own (in a user namespace of its own, so that an
// ordinary user may have them too), where `folder` is a small file system of its own: a few dozen
// entries, so that a copy that nests without end fills it at once and ends. Answers what `work`
// answered (at most 4 KiB; empty when the child ended otherwise), or nothing when no such mounts
// can be had here.
std::optional<std::string> OnASmallDiscOfItsOwn(const std::string& folder,
                                                const std::function<std::string()>& work) {
  // The child writes its answer to pipe[1]; the parent reads it from pipe[0] until end of file.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  // The ids are read before the namespace is made, because the maps written in the child must name
  // the outer user's ids.
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // The answer starts as "-", meaning no mounts. A "+" prefix marks the output of work(), so an
    // empty answer from work still differs from a failed setup.
    std::string answer = "-";
    // setgroups must be denied before gid_map is written. Making "/" private stops the tmpfs from
    // showing in the parent's mounts. The tmpfs is limited to 1 MiB and 64 inodes.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcSelf("setgroups", "deny") &&
        WriteProcSelf("uid_map", uid + " " + uid + " 1") &&
        WriteProcSelf("gid_map", gid + " " + gid + " 1") &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64,mode=0755") == 0)
      answer = "+" + work();
    (void)!::write(pipe[1], answer.data(), std::min<size_t>(answer.size(), 4096));
    ::_exit(0);
  }
  ::close(pipe[1]);
  // In the parent, pipe[1] is closed first, so read returns 0 once the child has written and
  // exited.
  std::string answer;
  char buffer[512];
  // Reads are retried on EINTR. If fork failed, child is negative and the loop does not run.
  for (ssize_t n; child > 0 && (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, size_t(n));
  }
  ::close(pipe[0]);
  int status = 0;
  // Waits for the child to end, so it does not linger once the answer is in, again retrying on
  // EINTR.
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed fork, or a child that got no mounts, gives nullopt. For example, an answer of "+x:
  // no\n" becomes "x: no\n".
  if (child < 0 || answer == "-") return std::nullopt;
  // An empty answer means the child ended without writing anything. It is returned empty rather
  // than as nullopt.
  return answer.empty() ? answer : answer.substr(1);
}

// A copy into its own source would find itself among the entries to copy, without end: it fails and
// leaves the source as it was, also when the destination is reached through a mount of a folder
// inside the source (where going up from the destination never meets the source). The copies run on
// a small disc of their own, so that one that does nest fills it soon and shows what it made.
TEST_F(Files, ACopyIntoItsOwnSourceFails) {
  // The lambda runs only in the child, after the tmpfs has been mounted over the work folder, so
  // every file it makes lives on the small disc.
  const auto copies = [&] {
    WriteFile(Work("src/a.txt"), "a");
    WriteFile(Work("src/sub/b.txt"), "b");
    WriteFile(Work("src/z.txt"), "z");  // the first entry a copy takes
    fs::create_directories(Work("alias"));
    // A bind mount of src/sub at "alias" means alias/new lies inside src, although its path does
    // not pass through src.
    if (::mount(Work("src/sub").c_str(), Work("alias").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("no mount of src/sub");
    std::string answer;
    // Appends one line per check, giving the answer that the parent compares as a single string.
    const auto tell = [&](const char* what, bool yes) {
      answer += std::string(what) + (yes ? ": yes\n" : ": no\n");
    };
    tell("copied into a new folder inside", CopyFolder(Work("src"), Work("src/inner")));
    tell("copied into a folder inside", CopyFolder(Work("src"), Work("src/sub")));
    tell("copied whole inside", CopyFile(Work("src"), Work("src/inner2")));
    tell("copied into a new folder through the mount", CopyFolder(Work("src"), Work("alias/new")));
    tell("copied whole through the mount", CopyFile(Work("src"), Work("alias/new2")));
    tell("anything of them left inside",
         fs::exists(Work("src/inner/inner")) || fs::exists(Work("src/sub/z.txt")) ||
             fs::exists(Work("src/sub/sub")) || fs::exists(Work("src/inner2")) ||
             fs::exists(Work("src/sub/new/sub")) || fs::exists(Work("src/sub/new2")));
    tell("source kept", ReadFile(Work("src/a.txt")) == "a" && ReadFile(Work("src/sub/b.txt")) == "b");
    return answer;
  };
  // Work() with no argument is the whole work folder, which is mounted over in the child.
  const std::optional<std::string> answer = OnASmallDiscOfItsOwn(Work(), copies);
  // Without mounts of its own the test is skipped rather than run where a nesting copy would be
  // unbounded.
  if (!answer)
    GTEST_SKIP() << "no mounts of its own to be had here, for a disc that bounds a copy gone wrong";
  EXPECT_EQ(*answer,
            "copied into a new folder inside: no\n"
            "copied into a folder inside: no\n"
            "copied whole inside: no\n"
            "copied into a new folder through the mount: no\n"
            "copied whole through the mount: no\n"
            "anything of them left inside: no\n"
            "source kept: yes\n");
}

// A folder that cannot be read fails the copy instead of being copied as an empty one.
TEST_F(Files, CopyFolderOfAFolderThatCannotBeReadFails) {
  // The superuser can read the locked folder, so the failure could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  WriteFile(Work("src/a.txt"), "a");
  WriteFile(Work("src/locked/b.txt"), "b");
  // With write and search but no read, the folder's entries cannot be listed.
  fs::permissions(Work("src/locked"), fs::perms::owner_write | fs::perms::owner_exec,
                  fs::perm_options::replace);
  const bool copied = CopyFolder(Work("src"), Work("dst"));
  // Read access is restored before the checks, so TearDown can still remove the tree after a
  // failure.
  fs::permissions(Work("src/locked"), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_FALSE(copied);
  EXPECT_EQ(ReadFile(Work("dst/a.txt")), "a");
  EXPECT_FALSE(fs::exists(Work("dst/locked"))) << "no empty folder in its place";
}

// The stale file has no counterpart in the source, so the exact tree comparison shows the
// destination was replaced, not merged into.
TEST_F(Files, CopyFileBReplacesAFullFolder) {
  MakeTree(Work("src"));
  WriteFile(Work("dst/stale/file"), "stale");
  EXPECT_TRUE(CopyFileB(Work("src"), Work("dst")));
  ExpectSameTree(Work("src"), Work("dst"));
}

TEST_F(Files, SetInvisibleHidesAnItem) {
  WriteFile(Work("f"), "x");
  // Asked of the file system itself, so that a fault in hiding fails here instead of skipping.
  WriteFile(Work("probe"), "x");
  // The probe tests whether user extended attributes can be set here, so a failure of SetInvisible
  // itself is not skipped.
  if (setxattr(Work("probe").c_str(), "user.tarvstub.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes";
  SetInvisible(Work("f"));
  EXPECT_FALSE(fw::FolderItem::ForPath(Work("f"))->Visible());
  // A missing path is accepted with nothing done.
  SetInvisible(Work("missing"));
}

TEST_F(Files, ApplicationsFolderOfTheSystemVolume) {
  // The folder is found under the system root that SetUp points TARVSTUB_ROOT at.
  auto folder = GetApplicationFolder();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->NativePath(), (Root() / "root/Applications").string());
}

TEST_F(Files, SleepWaitsOnTheTickClock) {
  // The scale is read when the runtime is reset, so Reset must follow the change.
  Env().Set("TARVSTUB_TIME_SCALE", "600");
  fw::testing::Reset();
  int64_t before = fw::Ticks();
  Sleep(0);
  Sleep(-3);
  // The zero and negative calls are not required to wait. Sleep(2) must account for at least the
  // 120 ticks checked next.
  Sleep(2);
  EXPECT_GE(fw::Ticks() - before, 120);
  // Reset again so later tests run on an unscaled clock.
  Env().Unset("TARVSTUB_TIME_SCALE");
  fw::testing::Reset();
}

TEST_F(Files, TraceFileOnTheDesktopOnlyWhenSwitchedOn) {
  const fs::path log = Root() / "home/Desktop/lidmorart.log";
  // While gDebugConsole is off, nothing is written.
  DebugConsole("off");
  EXPECT_FALSE(fs::exists(log));
  // Once it is on, each message is appended to the trace file as a line of its own, and the last
  // one is kept in gDebugStr.
  gDebugConsole = true;
  DebugConsole("first");
  DebugConsole("second");
  EXPECT_EQ(ReadFile(log), "first\nsecond\n");
  EXPECT_EQ(gDebugStr, "second");
  // A trace file that cannot be written is an error of the traced operation.
  fs::remove_all(Root() / "home/Desktop");
  EXPECT_THROW(DebugConsole("lost"), std::runtime_error);
  gDebugConsole = false;
}

TEST_F(Files, VolumePathsNameTheStartUpVolume) {
  // The stand-in system root is the start-up volume; the real root goes by the usual name.
  EXPECT_EQ(CocoaToCarbonPath("/Users/ann/Guide.hlp"), "root:Users:ann:Guide.hlp");
  Env().Unset("TARVSTUB_ROOT");
  EXPECT_EQ(StartupVolumeName(), "Macintosh HD");
  EXPECT_EQ(CocoaToCarbonPath("/Volumes/Data/x"), "Data:x");
}

// ----------------------------------------------------------------- zip expansion

#ifdef SUPPORT_TEST_HAVE_DITTO
void MakeZip(const std::string& zip, const std::string& folder) {
  // The command changes into the folder and zips ".", so the entries in the archive are relative
  // to it.
  std::string cmd = "cd '" + folder + "' && zip -qr '" + zip + "' .";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST_F(Files, ZipFileToFolderExpandsWithDitto) {
  WriteFile(Work("content/a.txt"), "A");
  WriteFile(Work("content/sub/b.txt"), "B");
  MakeZip(Work("plain.zip"), Work("content"));
  // Each awkward name is used for both the archive and the folder, and each reaches the library
  // only as an argument.
  for (const char* name : kAwkwardNames) {
    std::string zip = Work(std::string(name) + ".zip");
    std::string folder = Work(std::string("out ") + name);
    // The archive is copied with fs::copy_file, so the name never passes through MakeZip's shell
    // command.
    fs::copy_file(Work("plain.zip"), zip);
    WriteFile(folder + "/stale.txt", "stale");

    // With its last argument false, the archive is expanded over what is there, and the stale file
    // stays.
    EXPECT_TRUE(ZipFileToFolder(zip, folder, false)) << name;
    EXPECT_EQ(ReadFile(folder + "/sub/b.txt"), "B") << name;
    EXPECT_TRUE(fs::exists(folder + "/stale.txt")) << name;

    // With its last argument true, the folder is emptied first, so the stale file is gone.
    EXPECT_TRUE(ZipFileToFolder(zip, folder, true)) << name;
    EXPECT_EQ(ReadFile(folder + "/a.txt"), "A") << name;
    EXPECT_FALSE(fs::exists(folder + "/stale.txt")) << name;
  }
}

// A folder to expand into that cannot be deleted first is not expanded into: what stayed of it would
// be taken for the archive's.
TEST_F(Files, ZipFileToFolderDoesNotExpandIntoWhatCouldNotBeDeleted) {
  // chattr +i needs the superuser.
  if (::geteuid() != 0) GTEST_SKIP() << "an item that cannot be deleted needs root (an immutable file)";
  WriteFile(Work("content/a.txt"), "A");
  MakeZip(Work("plain.zip"), Work("content"));
  WriteFile(Work("out/stuck.txt"), "stuck");
  const std::string stuck = Work("out/stuck.txt");
  // Some file systems have no immutable flag; the test is skipped there.
  if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable files here";
  const bool expanded = ZipFileToFolder(Work("plain.zip"), Work("out"), true);
  // The flag is cleared before the checks, so TearDown can delete the file.
  ASSERT_EQ(std::system(("chattr -i '" + stuck + "'").c_str()), 0);
  EXPECT_FALSE(expanded);
  EXPECT_FALSE(fs::exists(Work("out/a.txt")));
}

// A file that is not an archive, a missing archive, and a relative path all give false.
TEST_F(Files, ZipFileToFolderReportsFailure) {
  WriteFile(Work("broken.zip"), "not a zip at all");
  EXPECT_FALSE(ZipFileToFolder(Work("broken.zip"), Work("out"), false));
  EXPECT_FALSE(ZipFileToFolder(Work("missing.zip"), Work("out"), false));
  EXPECT_FALSE(ZipFileToFolder("relative.zip", Work("out"), false));
}
#endif

// ----------------------------------------------------------------- scramble of whole files

class ScrambledFiles : public support_test::ScratchTest {};

// Deterministic bytes from a fixed seed, so every run scrambles the same content.
std::string Pattern(size_t length) {
  std::string s(length, '\0');
  // uint32_t arithmetic wraps, and the top 8 bits of each state give the byte.
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = char(x >> 24);
  }
  return s;
}

TEST_F(ScrambledFiles, RoundTripOfAFileLargerThanTheBuffer) {
  // Two full buffers and a tail of 3 bytes, so the boundaries between buffers and a partial last
  // buffer are both crossed.
  const std::string plain = Pattern(2 * kScrambleBufferBytes + 3);
  WriteFile(Work("payload"), plain);
  EncryptDecryptFileEnd(Work("payload"), true);
  std::string scrambled = ReadFile(Work("payload"));
  ASSERT_EQ(scrambled.size(), plain.size());
  // EXPECT_TRUE on == avoids printing the large strings on failure. The file form must match
  // Encrypt on the whole content.
  EXPECT_TRUE(scrambled == Encrypt(plain));
  EncryptDecryptFileEnd(Work("payload"), false);
  EXPECT_TRUE(ReadFile(Work("payload")) == plain);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Work()), fs::directory_iterator()), 1);
}

TEST_F(ScrambledFiles, EveryByteValueRoundTrips) {
  std::string plain;
  // 256 values, then 255 more from value 1, for 511 bytes in all.
  for (int v = 0; v < 256; ++v) plain += char(v);
  plain += plain.substr(1);
  WriteFile(Work("bytes"), plain);
  EncryptDecryptFileEnd(Work("bytes"), true);
  EXPECT_EQ(ReadFile(Work("bytes")), Encrypt(plain));
  EncryptDecryptFileEnd(Work("bytes"), false);
  EXPECT_EQ(ReadFile(Work("bytes")), plain);
}

TEST_F(ScrambledFiles, EmptyFileStaysEmptyAndUnusablePathsDoNothing) {
  // An empty file is decrypted in place and must still be there, still empty.
  WriteFile(Work("empty"), "");
  EncryptDecryptFileEnd(Work("empty"), false);
  EXPECT_TRUE(fs::exists(Work("empty")));
  EXPECT_EQ(fs::file_size(Work("empty")), 0u);

  // A missing path, relative paths, an empty path and a folder are all accepted with nothing made
  // or changed.
  EncryptDecryptFileEnd(Work("missing"), false);
  EncryptDecryptFileEnd("relative/file", true);
  EncryptDecryptFileEnd("", true);
  fs::create_directory(Work("folder"));
  EncryptDecryptFileEnd(Work("folder"), true);
  EXPECT_FALSE(fs::exists(Work("missing")));
  EXPECT_TRUE(fs::is_directory(Work("folder")));
}

TEST_F(ScrambledFiles, TheFileIsReplacedWithoutItsPermissions) {
  WriteFile(Work("probe"), "");
  // The mode that a new file gets under the current umask.
  const int fresh = Mode(Work("probe"));
  WriteFile(Work("payload"), "abc");
  fs::permissions(Work("payload"), fs::perms(0750));
  // The file is written anew, so it takes the fresh mode rather than its earlier 0750.
  EncryptDecryptFileEnd(Work("payload"), true);
  EXPECT_EQ(Mode(Work("payload")), fresh);
}

TEST_F(ScrambledFiles, CopyRestoredInOnePassReplacesTheDestination) {
  const std::string plain = Pattern(2 * kScrambleBufferBytes + 5);
  // The source holds scrambled content; CopyFileRestored writes its plain form to the destination.
  WriteFile(Work("Data2"), Encrypt(plain));
  WriteFile(Work("out/Product.zip"), "an archive of an earlier run");
  EXPECT_TRUE(CopyFileRestored(Work("Data2"), Work("out/Product.zip")));
  EXPECT_TRUE(ReadFile(Work("out/Product.zip")) == plain);
  // The directory count that follows checks that no temporary file is left beside the destination.
  EXPECT_TRUE(ReadFile(Work("Data2")) == Encrypt(plain)) << "the source stays as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(Work("out")), fs::directory_iterator()), 1);

  WriteFile(Work("joined"), Encrypt(plain));
  EXPECT_TRUE(RestoreFileInPlace(Work("joined")));
  EXPECT_TRUE(ReadFile(Work("joined")) == plain);
}

TEST_F(ScrambledFiles, CopyRestoredThatCannotBeWholeLeavesNothing) {
  const std::string plain = Pattern(3 * kScrambleBufferBytes);
  WriteFile(Work("Data2"), Encrypt(plain));
  fs::create_directory(Work("folder"));
  fs::create_directory(Work("out"));
  // A missing source, a folder as source, and a destination in a missing folder must each fail
  // without leaving anything in "out".
  EXPECT_FALSE(CopyFileRestored(Work("missing"), Work("out/a.zip")));
  EXPECT_FALSE(CopyFileRestored(Work("folder"), Work("out/b.zip")));
  EXPECT_FALSE(CopyFileRestored(Work("Data2"), Work("no-such-folder/c.zip")));
  EXPECT_FALSE(RestoreFileInPlace(Work("missing")));
  EXPECT_EQ(std::distance(fs::directory_iterator(Work("out")), fs::directory_iterator()), 0);

  // A full disc: the earlier file at the destination stays, and no half copy is left.
  WriteFile(Work("out/Product.zip"), "earlier");
  bool copied = true;
  {
    // The limit of one and a half buffers lets some of the three buffers be written before a write
    // fails.
    const FullDisc full(kScrambleBufferBytes + kScrambleBufferBytes / 2);
    ASSERT_TRUE(full.Ok());
    // The result is checked after the scope, with the limit lifted.
    copied = CopyFileRestored(Work("Data2"), Work("out/Product.zip"));
  }
  EXPECT_FALSE(copied);
  EXPECT_EQ(ReadFile(Work("out/Product.zip")), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(Work("out")), fs::directory_iterator()), 1);
}

TEST_F(ScrambledFiles, AFailedWriteLeavesTheOriginalWhole) {
  const std::string plain = Pattern(3 * kScrambleBufferBytes);
  WriteFile(Work("payload"), plain);
  // Writing beyond this size fails, as on a full disc, once part of the new content is written.
  {
    // The same limit as above; the write fails part-way through the three buffers.
    const FullDisc full(kScrambleBufferBytes + kScrambleBufferBytes / 2);
    ASSERT_TRUE(full.Ok());
    EncryptDecryptFileEnd(Work("payload"), true);
  }

  // The original content is whole, and the directory count shows that no partial file was left
  // beside it.
  EXPECT_TRUE(ReadFile(Work("payload")) == plain);
  EXPECT_EQ(std::distance(fs::directory_iterator(Work()), fs::directory_iterator()), 1);
}

// The root folder's path already ends with the separator: it gets no second one.
TEST(AbsolutePath, TheRootFolderIsASingleSeparator) {
  // The root folder gets no extra separator added.
  EXPECT_EQ(MyAbsolutePath(GlobalsZu::MyGetFolderItem("/")), "/");
}

}  // namespace

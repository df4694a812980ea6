// Whole trees: removal and copying at any depth, never through a link, without opening anything to
// other users.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "tests/platform/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform_test::PlatformTest;
using platform_test::ReadFile;
using platform_test::WriteFile;

fw::FolderItemPtr Item(const fs::path& p) {
  return fw::FolderItem::ForPath(p.string());
}

mode_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A chain of folders under root whose full path is far longer than the system accepts in one
// call, with a file and a link to the chain's top at the bottom; built relative to descriptors.
// Answers the number of levels.
int MakeDeepChain(const fs::path& root, int levels) {
  const std::string name(200, 'd');
  fs::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(next, 0);
    ::close(fd);
    fd = next;
  }
  int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  EXPECT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  EXPECT_EQ(::symlinkat(root.c_str(), fd, "to-top"), 0);
  ::close(fd);
  return levels;
}

// Walks a chain made by MakeDeepChain relative to descriptors: answers its depth and the bottom
// file's text (empty when the chain is broken).
int ChainDepth(const fs::path& root, std::string& bottom) {
  const std::string name(200, 'd');
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  for (;;) {
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) break;
    ::close(fd);
    fd = next;
    ++depth;
  }
  bottom.clear();
  int file = ::openat(fd, "bottom.txt", O_RDONLY);
  if (file >= 0) {
    char buf[16];
    ssize_t n = ::read(file, buf, sizeof buf);
    if (n > 0) bottom.assign(buf, size_t(n));
    ::close(file);
  }
  ::close(fd);
  return depth;
}

class TreeTest : public PlatformTest {};

TEST_F(TreeTest, ADeletedTreeTakesLinksAsThemselvesAndLeavesTheirTargets) {
  fs::path outside = Scratch() / "outside";
  WriteFile(outside / "keep.txt", "keep");
  fs::permissions(outside / "keep.txt", fs::perms(0600));
  fs::path tree = Scratch() / "Product";
  WriteFile(tree / "Contents/file", "x");
  fs::create_symlink(outside / "keep.txt", tree / "Contents/filelink");
  fs::create_directory_symlink(outside, tree / "Contents/dirlink");
  fs::create_directory_symlink("..", tree / "Contents/up");
  fs::create_symlink("/nowhere", tree / "dangling");
  fs::create_directories(tree / "ro/inner");
  WriteFile(tree / "ro/inner/f", "f");
  fs::permissions(tree / "ro/inner", fs::perms(0500));
  fs::permissions(tree / "ro", fs::perms(0000));

  int visited = 0;
  auto item = Item(tree);
  item->DeleteTree([&] { ++visited; });
  EXPECT_EQ(item->LastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_GT(visited, 5);
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_EQ(Mode(outside / "keep.txt"), 0600u);
  EXPECT_TRUE(Session().Events("shell").empty()) << "no process per item";

  // A link given as the tree itself: only the link goes.
  fs::create_directory_symlink(outside, Scratch() / "link");
  Item(Scratch() / "link/")->DeleteTree();
  EXPECT_FALSE(fs::exists(fs::symlink_status(Scratch() / "link")));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

  // A single file, and nothing at all.
  auto missing = Item(Scratch() / "missing");
  missing->DeleteTree();
  EXPECT_EQ(missing->LastErrorCode(), ENOENT);
  Item(outside / "keep.txt")->DeleteTree();
  EXPECT_FALSE(fs::exists(outside / "keep.txt"));
}

TEST_F(TreeTest, TreesDeeperThanAnyPathAreCopiedAndDeleted) {
  fs::path root = Scratch() / "deep";
  const int levels = MakeDeepChain(root / "Product", 2 * PATH_MAX / 200);
  std::string bottom;
  ASSERT_EQ(ChainDepth(root / "Product", bottom), levels);

  auto source = Item(root / "Product");
  auto copy = Item(root / "Copy");
  source->CopyFileTo(*copy);
  EXPECT_EQ(source->LastErrorCode(), 0);
  EXPECT_EQ(ChainDepth(root / "Copy", bottom), levels);
  EXPECT_EQ(bottom, "deep");

  for (const char* name : {"Product", "Copy"}) {
    auto item = Item(root / name);
    item->DeleteTree();
    EXPECT_EQ(item->LastErrorCode(), 0) << name;
    EXPECT_FALSE(fs::exists(root / name)) << name;
  }
}

TEST_F(TreeTest, ACopyKeepsPermissionsOfFoldersTheOwnerCannotWriteTo) {
  fs::path src = Scratch() / "src";
  WriteFile(src / "locked/inner/file", "data");
  fs::permissions(src / "locked/inner/file", fs::perms(0640));
  fs::permissions(src / "locked/inner", fs::perms(0550));
  fs::permissions(src / "locked", fs::perms(0555));
  auto from = Item(src);
  from->CopyFileTo(*Item(Scratch() / "dst"));
  EXPECT_EQ(from->LastErrorCode(), 0);
  EXPECT_EQ(ReadFile(Scratch() / "dst/locked/inner/file"), "data");
  EXPECT_EQ(Mode(Scratch() / "dst/locked/inner/file"), 0640u);
  EXPECT_EQ(Mode(Scratch() / "dst/locked/inner"), 0550u);
  EXPECT_EQ(Mode(Scratch() / "dst/locked"), 0555u);
  auto copy = Item(Scratch() / "dst");
  copy->DeleteTree();
  EXPECT_EQ(copy->LastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(Scratch() / "dst"));
}

// Runs `work` as an ordinary user (nobody) when the tests run as root, so that permissions count;
// answers its exit status.
int AsOrdinaryUser(uid_t user, const std::function<int()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(100);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct StuckCase {
  const char* name;
  // Folders (relative, created in order) with their modes; those marked foreign belong to another
  // user and hold a file, so the deletion cannot finish.
  std::vector<std::tuple<const char*, mode_t, bool>> folders;
};

void PrintTo(const StuckCase& c, std::ostream* os) {
  *os << c.name;
}

class StuckDeletion : public PlatformTest, public ::testing::WithParamInterface<StuckCase> {};

// A deletion that cannot finish leaves every remaining item as open to others as it was, and
// opens nothing to its owner beyond what the deletion needed.
TEST_P(StuckDeletion, LeavesNothingMoreOpenThanBefore) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make another user's folder and to drop to nobody";
  const uid_t nobody = 65534;
  fs::path tree = Scratch() / "tree";
  fs::create_directories(tree);
  fs::permissions(Scratch(), fs::perms(0755));
  std::vector<std::pair<fs::path, mode_t>> expected;
  for (auto& [rel, mode, foreign] : GetParam().folders) {
    fs::path dir = tree / rel;
    fs::create_directories(dir);
    WriteFile(dir / "secret", "private");
    fs::permissions(dir / "secret", fs::perms(0600));
    if (!foreign) {
      ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
      ASSERT_EQ(::chown((dir / "secret").c_str(), nobody, nobody), 0);
    }
    expected.emplace_back(dir, mode);
  }
  ASSERT_EQ(::chown(tree.c_str(), nobody, nobody), 0);
  // Modes last, deepest first, so that building the tree needs no permission it takes away.
  for (auto it = expected.rbegin(); it != expected.rend(); ++it)
    fs::permissions(it->first, fs::perms(it->second));

  int status = AsOrdinaryUser(nobody, [&] {
    auto item = Item(tree);
    item->DeleteTree();
    return item->LastErrorCode() == 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 1) << "the deletion cannot finish";
  ASSERT_TRUE(fs::exists(tree));
  EXPECT_EQ(Mode(tree), 0755u);
  for (auto& [dir, mode] : expected) {
    if (!fs::exists(fs::symlink_status(dir))) continue;
    EXPECT_EQ(Mode(dir), mode) << dir;
    if (fs::exists(dir / "secret")) {
      EXPECT_EQ(Mode(dir / "secret"), 0600u) << dir;
    }
  }
  EXPECT_TRUE(Session().Events("shell").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, StuckDeletion,
    ::testing::Values(
        StuckCase{"ForeignFolderInside", {{"a", 0700, false}, {"a/theirs", 0755, true}}},
        StuckCase{"LockedFolderAboveForeignOne", {{"locked", 0500, false}, {"locked/theirs", 0755, true}}},
        StuckCase{"ShutFolderBesideForeignOne",
                  {{"shut", 0000, false}, {"shut/inner", 0700, false}, {"theirs", 0755, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whole trees: removal and copying at any depth, never through a link, without opening anything to
// other users.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "support/platform/HeldFolder.h"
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

// A held folder is worked on wherever it has gone: its path taken over by a link to elsewhere changes
// nothing about where its entries are written, made or removed. A link inside is followed only when
// asked, and only to a folder inside the given one.
TEST_F(TreeTest, AHeldFolderKeepsItsWorkInsideItWhereverItsPathNowLeads) {
  const fs::path inst = Scratch() / "inst";
  const fs::path outside = Scratch() / "outside";
  fs::create_directories(outside);
  WriteFile(inst / "Sub/old.txt", "old");
  WriteFile(inst / "Sub/gone/inner.txt", "inner");
  WriteFile(Scratch() / "patch/b.txt", "b");
  WriteFile(Scratch() / "patch/a.txt", "a");
  fs::create_directory_symlink(outside, Scratch() / "patch/link");
  auto patch = fw::HeldFolder::Open((Scratch() / "patch").string());
  auto top = fw::HeldFolder::Open(inst.string());
  ASSERT_TRUE(patch && top);
  auto sub = top->Sub("Sub");
  ASSERT_TRUE(sub);
  std::vector<std::string> names;
  EXPECT_EQ(patch->Names(names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "link"}));
  EXPECT_EQ(patch->Look("a.txt").kind, fw::HeldFolder::Kind::kFile);
  EXPECT_EQ(patch->Look("a.txt").length, 1);
  EXPECT_EQ(patch->Look("link").kind, fw::HeldFolder::Kind::kLink);
  EXPECT_EQ(patch->Look("none").kind, fw::HeldFolder::Kind::kNone);

  fs::rename(inst / "Sub", inst / "Moved");
  fs::create_directory_symlink(outside, inst / "Sub");
  EXPECT_EQ(sub->CopyIn(*patch, "a.txt", "a.txt"), 0);
  EXPECT_EQ(sub->CopyIn(*patch, "link", "link"), 0);
  EXPECT_EQ(sub->CopyIn(*patch, "b.txt", "old.txt"), EEXIST);
  EXPECT_EQ(sub->MakeSub("new"), 0);
  EXPECT_EQ(sub->Remove("old.txt"), 0);
  EXPECT_EQ(sub->RemoveTree("gone"), 0);
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_EQ(sub->MakeSub(bad), EINVAL) << bad;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ReadFile(inst / "Moved/a.txt"), "a");
  EXPECT_TRUE(fs::is_symlink(inst / "Moved/link"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(inst / "Moved/new")));
  EXPECT_FALSE(fs::exists(inst / "Moved/old.txt"));
  EXPECT_FALSE(fs::exists(inst / "Moved/gone"));

  // Links: the one leading out is never followed, the one leading inside only when asked.
  fs::create_directory_symlink("Moved", inst / "Inner");
  EXPECT_FALSE(top->Sub("Sub"));
  EXPECT_FALSE(top->Sub("Sub", top.get()));
  EXPECT_FALSE(top->Sub("Inner"));
  auto inner = top->Sub("Inner", top.get());
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Look("a.txt").kind, fw::HeldFolder::Kind::kFile);
  auto deeper = sub->Sub("new");
  ASSERT_TRUE(deeper);
  EXPECT_FALSE(top->Sub("Inner", deeper.get())) << "a folder above is not inside";
  EXPECT_TRUE(fw::HeldFolder::Open((inst / "Sub").string()));
  EXPECT_FALSE(fw::HeldFolder::OpenItself((inst / "Sub").string()));
  EXPECT_TRUE(fw::HeldFolder::OpenItself((inst / "Moved").string()));
}

// A way through folders held level by level: a link of this process's own user in its own folder
// is followed (relative, climbing, absolute), one in a folder anyone may change is not, a "..", a
// file or a missing level of the path itself stops the way where it stands, and links that lead on
// for ever stop after a bound.
TEST_F(TreeTest, AWayFollowsOnlyTrustedLinksLevelByLevel) {
  const fs::path top = Scratch() / "way";
  fs::create_directories(top / "real" / "inner");
  WriteFile(top / "real" / "file.txt", "x");
  fs::create_directories(top / "open");
  fs::permissions(top / "open", fs::perms(0777), fs::perm_options::replace);
  fs::create_directory_symlink("real", top / "rel");
  fs::create_directory_symlink("../real/inner", top / "real" / "up");
  fs::create_directory_symlink(top / "real", top / "abs");
  fs::create_directory_symlink(top / "real", top / "open" / "l");
  fs::create_symlink("loop2", top / "loop1");
  fs::create_symlink("loop1", top / "loop2");
  const auto reach = [&](const std::string& rel, bool make = false) {
    fw::HeldFolder::Stop stop;
    auto held = fw::HeldFolder::Reach((top / rel).string(), make, &stop);
    return std::make_pair(held != nullptr, stop);
  };
  for (const char* followed : {"rel/inner", "real/up", "abs/up", "rel"})
    EXPECT_TRUE(reach(followed).first) << followed;
  const std::pair<const char*, int> stopped[] = {{"open/l", ENOTDIR},
                                                 {"real/file.txt", ENOTDIR},
                                                 {"real/../real", ENOTDIR},
                                                 {"loop1", ELOOP},
                                                 {"real/none/deeper", ENOENT}};
  for (const auto& [rel, error] : stopped) {
    const auto [held, stop] = reach(rel);
    EXPECT_FALSE(held) << rel;
    EXPECT_EQ(stop.error, error) << rel;
  }
  EXPECT_EQ(reach("open/l/x").second.level, (top / "open" / "l").string());
  // Missing levels are made where a trusted link leads, never past one that is not trusted.
  EXPECT_TRUE(reach("rel/made/deeper", true).first);
  EXPECT_TRUE(fs::is_directory(top / "real" / "made" / "deeper"));
  EXPECT_FALSE(reach("open/l/not/made", true).first);
  EXPECT_FALSE(fs::exists(top / "real" / "not"));
  // A trusted link that leads to nothing is no folder: nothing is made where it leads.
  fs::create_directory_symlink(top / "nothing", top / "dangling");
  const auto [madeThrough, danglingStop] = reach("dangling/new", true);
  EXPECT_FALSE(madeThrough);
  EXPECT_EQ(danglingStop.error, ENOTDIR);
  EXPECT_FALSE(fs::exists(top / "nothing"));

  // The destination itself: a trusted link names what it leads to, any other entry itself.
  auto held = fw::HeldFolder::Reach(top.string());
  ASSERT_TRUE(held);
  std::string name = "abs";
  auto there = held->FollowTrusted(name);
  ASSERT_TRUE(there);
  EXPECT_EQ(name, "real");
  EXPECT_EQ(there->Look("real").inode, held->Look("real").inode);
  name = "real";
  EXPECT_FALSE(held->FollowTrusted(name));
  EXPECT_EQ(name, "real");
  auto open = held->Sub("open");
  ASSERT_TRUE(open);
  name = "l";
  fw::HeldFolder::Stop stop;
  EXPECT_FALSE(open->FollowTrusted(name, &stop));
  EXPECT_EQ(stop.error, 0) << "not trusted: the entry is itself";
  name = "loop1";
  EXPECT_FALSE(held->FollowTrusted(name, &stop));
  EXPECT_EQ(stop.error, ELOOP);

  auto inner = fw::HeldFolder::Reach((top / "real" / "inner").string());
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->Within(*held));
  EXPECT_TRUE(held->Within(*held));
  EXPECT_FALSE(held->Within(*inner));
}

// Trusted links in a row are followed as far as the system follows a path's: 40 lead on, a 41st stops
// the way, on the way and at the destination itself alike.
TEST_F(TreeTest, AWayFollowsFortyLinksInARowAndNoMore) {
  const fs::path top = Scratch() / "rows";
  fs::create_directories(top / "real");
  for (const int count : {40, 41}) {
    SCOPED_TRACE(count);
    // l1 -> l2 -> ... -> l<count> -> ../real
    const fs::path row = top / std::to_string(count);
    fs::create_directories(row);
    for (int i = 1; i <= count; ++i)
      fs::create_directory_symlink(i == count ? fs::path("../real") : fs::path("l" + std::to_string(i + 1)),
                                   row / ("l" + std::to_string(i)));
    const bool within = count <= 40;
    fw::HeldFolder::Stop stop;
    EXPECT_EQ(fw::HeldFolder::Reach((row / "l1").string(), false, &stop) != nullptr, within);
    EXPECT_EQ(stop.error, within ? 0 : ELOOP);
    auto held = fw::HeldFolder::Reach(row.string());
    ASSERT_TRUE(held);
    std::string name = "l1";
    auto there = held->FollowTrusted(name, &stop);
    EXPECT_EQ(there != nullptr, within);
    EXPECT_EQ(stop.error, within ? 0 : ELOOP);
    EXPECT_EQ(name, within ? "real" : "l1");
  }
}

// Work on one item by its path stops where its way is refused, and the framework records it there: a
// way refused as "refused" (the work's name, the path, the level that stopped it and why), a change
// made as "permissions". A way to nothing, or a path that names no item, is no refusal.
TEST_F(TreeTest, WorkOnAnItemRecordsARefusedWayAndAPermissionChange) {
  const fs::path top = Scratch() / "items";
  WriteFile(top / "real" / "x.txt", "x");
  fs::permissions(top / "real" / "x.txt", fs::perms(0600), fs::perm_options::replace);
  WriteFile(top / "file.txt", "f");
  fs::create_directories(top / "open");
  fs::permissions(top / "open", fs::perms(0777), fs::perm_options::replace);
  fs::create_directory_symlink(top / "real", top / "open" / "l");
  fs::create_symlink("loop2", top / "loop1");
  fs::create_symlink("loop1", top / "loop2");
  WriteFile(top / "shut" / "inner" / "y.txt", "y");
  fs::permissions(top / "shut", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  struct Reopen {
    fs::path folder;
    ~Reopen() { fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add); }
  } reopen{top / "shut"};

  struct Way {
    const char* item;   // below top
    const char* level;  // where the way stops, below top
    int status;
  };
  std::vector<Way> refused = {{"open/l/x.txt", "open/l", ENOTDIR},
                              {"file.txt/x.txt", "file.txt", ENOTDIR},
                              {"loop1/x.txt", "loop1", ELOOP}};
  // The superuser searches every folder.
  if (::geteuid() != 0) refused.push_back({"shut/inner/y.txt", "shut/inner", EACCES});
  for (const Way& way : refused) {
    const std::string path = (top / way.item).string();
    EXPECT_EQ(fw::HeldFolder::RemoveItem(path, "delete"), way.status) << way.item;
    EXPECT_EQ(fw::HeldFolder::OpenItemToEveryone(path, "allusersfullaccess"), way.status) << way.item;
  }
  EXPECT_EQ(fw::HeldFolder::RemoveItem((top / "none" / "x.txt").string(), "delete"), ENOENT);
  EXPECT_EQ(fw::HeldFolder::RemoveItem("relative/x.txt", "delete"), EINVAL);
  EXPECT_EQ(fw::HeldFolder::RemoveItem((top / "real" / "..").string(), "delete"), EINVAL);
  std::vector<nlohmann::json> expected;
  for (const Way& way : refused)
    for (const char* work : {"delete", "allusersfullaccess"})
      expected.push_back({{"key", work},
                          {"path", (top / way.item).string()},
                          {"level", (top / way.level).string()},
                          {"status", way.status}});
  std::vector<nlohmann::json> recorded;
  for (nlohmann::json e : Session().Events("refused")) {
    e.erase("event");
    e.erase("pid");
    recorded.push_back(e);
  }
  EXPECT_EQ(recorded, expected);
  EXPECT_TRUE(Session().Events("permissions").empty()) << "nothing was changed";
  EXPECT_EQ(Mode(top / "real" / "x.txt"), 0600u);

  EXPECT_EQ(fw::HeldFolder::OpenItemToEveryone((top / "real" / "x.txt").string(), "allusersfullaccess"), 0);
  EXPECT_EQ(Mode(top / "real" / "x.txt"), 0777u);
  const std::vector<nlohmann::json> changed = Session().Events("permissions");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].value("path", ""), (top / "real" / "x.txt").string());
  EXPECT_EQ(changed[0].value("mode", ""), "ugo+rwx");
  EXPECT_EQ(changed[0].value("status", -1), 0);
  EXPECT_EQ(fw::HeldFolder::RemoveItem((top / "real").string(), "delete"), 0);
  EXPECT_FALSE(fs::exists(top / "real"));
}

// A folder mounted a second way for as long as the guard lives (root only).
class BindMount {
 public:
  BindMount(const fs::path& folder, fs::path at) : at_(std::move(at)) {
    mounted_ = ::geteuid() == 0 && ::mount(folder.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A copy that meets itself among the folders it copies (a folder inside its source mounted where it
// writes: a second way in that going up from the destination never meets) stops, and takes away the
// folder it made; only that folder: whatever has taken its name meanwhile stays.
TEST_F(TreeTest, ACopyThatMeetsItselfTakesAwayOnlyTheFolderItMade) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "a folder put in its place" : "left alone");
    const fs::path top = Scratch() / (swapped ? "swapped" : "alone");
    WriteFile(top / "src" / "tool", "tool");
    WriteFile(top / "src" / "sub" / "inner.txt", "inner");
    WriteFile(top / "src" / "sub" / "theirs" / "kept.txt", "kept");
    fs::create_directories(top / "alias");
    const BindMount mount(top / "src" / "sub", top / "alias");
    if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (it needs root)";
    testkit::ScopedEnv env;
    if (swapped)
      env.Set("TARVSTUB_SWAP_BEFORE_CHANGE",
              (top / "alias" / "new").string() + ">" + (top / "alias" / "theirs").string());
    auto from = fw::HeldFolder::Open(top.string());
    auto into = fw::HeldFolder::Open((top / "alias").string());
    ASSERT_TRUE(from && into);
    EXPECT_EQ(into->CopyIn(*from, "src", "new"), ELOOP);
    if (swapped) {
      ASSERT_TRUE(fs::is_directory(top / "src" / "sub" / "new.held")) << "the swap took place";
      EXPECT_EQ(ReadFile(top / "src" / "sub" / "new" / "kept.txt"), "kept");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(top / "src" / "sub" / "new")));
      EXPECT_EQ(ReadFile(top / "src" / "sub" / "theirs" / "kept.txt"), "kept");
    }
    EXPECT_EQ(ReadFile(top / "src" / "sub" / "inner.txt"), "inner");
  }
}

// A folder that cannot be read answers the error of its listing, and an item merged from it is not
// taken as placed: what could not be listed stays where it was.
TEST_F(TreeTest, AFolderThatCannotBeReadIsNoEmptyOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  WriteFile(Scratch() / "from" / "Item" / "Locked" / "inner.txt", "inner");
  fs::create_directories(Scratch() / "into" / "Item" / "Locked");
  fs::permissions(Scratch() / "from" / "Item" / "Locked", fs::perms::owner_exec | fs::perms::owner_write,
                  fs::perm_options::replace);
  auto from = fw::HeldFolder::Open((Scratch() / "from").string());
  auto into = fw::HeldFolder::Open((Scratch() / "into").string());
  ASSERT_TRUE(from && into);
  auto locked = from->Sub("Item")->Sub("Locked");
  ASSERT_TRUE(locked);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(locked->Names(names), EACCES);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(into->MergeIn(*from, "Item", "Item"), EACCES);
  fs::permissions(Scratch() / "from" / "Item" / "Locked", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(ReadFile(Scratch() / "from" / "Item" / "Locked" / "inner.txt"), "inner");
  EXPECT_TRUE(fs::is_empty(Scratch() / "into" / "Item" / "Locked"));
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

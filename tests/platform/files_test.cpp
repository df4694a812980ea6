// File items: entry order, links, copy and move, delete, quoting for the shell, special folders.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <functional>

#include "support/platform/FolderClaim.h"
#include "support/platform/HeldFolder.h"
#include "tests/platform/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform_test::PlatformTest;
using platform_test::ReadFile;
using platform_test::WriteFile;

// Every test in this file works on FolderItems made from scratch paths.
class FilesTest : public PlatformTest {
 protected:
  fw::FolderItemPtr Item(const fs::path& p) { return fw::FolderItem::ForPath(p.string()); }
};

// Order is by raw bytes: '.' comes before digits, digits before uppercase letters, uppercase
// before '_', '_' before lowercase letters, and the multibyte name's high first byte sorts it
// last. That is why "10" precedes "9". Indices run from 1 to Count(). Index 0, Count()+1 and
// negative indices answer nullptr. A file and a missing path both have 0 entries.
TEST_F(FilesTest, EntriesAreNumberedFromOneInBytewiseNameOrder) {
  fs::path dir = Scratch() / "d";
  for (const char* n : {"b", "B", "a", "_x", "10", "9", ".hidden", "\xc3\xa9t\xc3\xa9"})
    WriteFile(dir / n, n);
  auto folder = Item(dir);
  ASSERT_EQ(folder->Count(), 8);
  std::vector<std::string> names;
  for (int i = 1; i <= folder->Count(); ++i) names.push_back(folder->Item(i)->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden", "10", "9", "B", "_x", "a", "b", "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(folder->Item(0), nullptr);
  EXPECT_EQ(folder->Item(9), nullptr);
  EXPECT_EQ(folder->TrueItem(-1), nullptr);
  EXPECT_EQ(Item(dir / "a")->Count(), 0) << "a file has no entries";
  EXPECT_EQ(Item(dir / "missing")->Count(), 0);
}

// The five entries sort as a-file-link, b-folder-link, c-broken, sub, target.txt, so indices 1 to
// 3 are the three links. Item follows a link to its target, taking the target's path and its
// length of 5. TrueItem keeps the link itself, which is why the folder link is not a Directory
// through it.
TEST_F(FilesTest, ItemResolvesLinksAndTrueItemKeepsThem) {
  fs::path dir = Scratch() / "links";
  WriteFile(dir / "target.txt", "12345");
  fs::create_directory(dir / "sub");
  fs::create_symlink("target.txt", dir / "a-file-link");
  fs::create_symlink("sub", dir / "b-folder-link");
  fs::create_symlink("nowhere", dir / "c-broken");
  auto folder = Item(dir);
  ASSERT_EQ(folder->Count(), 5);
  EXPECT_TRUE(folder->TrueItem(1)->Alias());
  EXPECT_EQ(folder->TrueItem(1)->Name(), "a-file-link");
  EXPECT_EQ(folder->Item(1)->NativePath(), (dir / "target.txt").string());
  EXPECT_EQ(folder->Item(1)->Length(), 5);
  EXPECT_FALSE(folder->TrueItem(2)->Directory()) << "a link to a folder counts as the link";
  EXPECT_TRUE(folder->Item(2)->Directory());
  EXPECT_TRUE(folder->TrueItem(3)->Exists()) << "a broken link is still an entry";
  EXPECT_EQ(folder->Item(3), nullptr) << "a broken link resolves to nothing";
}

// ForPath drops the trailing slash. Parent and Child work on the path text alone, so neither needs
// anything on disk. An empty path gives nullptr, "/" has no parent, and the parent of "/top" is
// "/".
TEST_F(FilesTest, PathsNameItemsWhetherOrNotTheyExist) {
  auto item = fw::FolderItem::ForPath("/no/such/place/file.txt/");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->NativePath(), "/no/such/place/file.txt");
  EXPECT_EQ(item->Name(), "file.txt");
  EXPECT_FALSE(item->Exists());
  EXPECT_EQ(item->Length(), 0);
  EXPECT_EQ(item->Parent()->NativePath(), "/no/such/place");
  EXPECT_EQ(item->Child("x")->NativePath(), "/no/such/place/file.txt/x");
  EXPECT_EQ(fw::FolderItem::ForPath(""), nullptr);
  EXPECT_EQ(fw::FolderItem::ForPath("/")->Parent(), nullptr);
  EXPECT_EQ(fw::FolderItem::ForPath("/top")->Parent()->NativePath(), "/");
  EXPECT_EQ(fw::FolderItem::ForPath("/")->Child("Applications")->NativePath(), "/Applications");
}

// The tree holds an executable, an empty folder, a relative link and a dangling absolute link.
// Links must arrive as their own text, never followed, and the executable's permissions must be
// kept. The destination's parent folder is created before the copy.
TEST_F(FilesTest, CopyFileToCopiesAWholeTreeWithLinksAsLinksAndPermissions) {
  fs::path src = Scratch() / "Product.app";
  WriteFile(src / "Contents/MacOS/Product", "#!/bin/sh\n", true);
  WriteFile(src / "Contents/Info.plist", "<plist/>");
  fs::create_directories(src / "Contents/Empty");
  fs::create_symlink("MacOS/Product", src / "Contents/current");
  fs::create_symlink("/nowhere/at/all", src / "Contents/dangling");
  auto from = Item(src);
  auto to = Item(Scratch() / "copy" / "Product.app");
  fs::create_directories(Scratch() / "copy");
  from->CopyFileTo(*to);
  ASSERT_EQ(from->LastErrorCode(), 0);
  fs::path dst = to->NativePath();
  EXPECT_EQ(ReadFile(dst / "Contents/Info.plist"), "<plist/>");
  EXPECT_TRUE(fs::is_directory(dst / "Contents/Empty"));
  EXPECT_TRUE(fs::is_symlink(dst / "Contents/current"));
  EXPECT_EQ(fs::read_symlink(dst / "Contents/current"), "MacOS/Product");
  EXPECT_EQ(fs::read_symlink(dst / "Contents/dangling"), "/nowhere/at/all");
  EXPECT_EQ(fs::status(dst / "Contents/MacOS/Product").permissions(),
            fs::status(src / "Contents/MacOS/Product").permissions());

  // A single file; an existing destination is left alone and reported.
  auto plist = Item(src / "Contents/Info.plist");
  auto single = Item(Scratch() / "Info.plist");
  // The first copy of the single file succeeds. The second finds the destination there, answers a
  // nonzero error and leaves "changed" in place. Copying a missing source creates nothing.
  plist->CopyFileTo(*single);
  EXPECT_EQ(plist->LastErrorCode(), 0);
  WriteFile(Scratch() / "Info.plist", "changed");
  plist->CopyFileTo(*single);
  EXPECT_NE(plist->LastErrorCode(), 0);
  EXPECT_EQ(ReadFile(Scratch() / "Info.plist"), "changed");
  Item(Scratch() / "missing")->CopyFileTo(*Item(Scratch() / "m2"));
  EXPECT_FALSE(fs::exists(Scratch() / "m2"));
}

// "target" starts as a link to elsewhere. After the swap, target is the real folder holding "new",
// and the name "new" holds the link itself. The link's target is never written to. Swapping with a
// missing item answers a nonzero error.
TEST_F(FilesTest, SwapExchangesAnyTwoItemsAndALinkAsItself) {
  const fs::path dir = Scratch() / "swap";
  WriteFile(dir / "new" / "inside.txt", "new");
  WriteFile(dir / "elsewhere" / "keep.txt", "keep");
  fs::create_directory_symlink(dir / "elsewhere", dir / "target");
  auto fresh = Item(dir / "new");
  ASSERT_EQ(fresh->SwapWith(*Item(dir / "target")).error, 0);
  EXPECT_EQ(ReadFile(dir / "target" / "inside.txt"), "new");
  EXPECT_FALSE(fs::is_symlink(dir / "target"));
  EXPECT_TRUE(fs::is_symlink(dir / "new")) << "the link moved as itself";
  EXPECT_EQ(ReadFile(dir / "elsewhere" / "keep.txt"), "keep");

  EXPECT_NE(fresh->SwapWith(*Item(dir / "missing")).error, 0);
}

// RenameToNew fails when the destination exists and leaves b's content untouched. Onto the free
// name c it moves a's content there.
TEST_F(FilesTest, RenameToNewNeverReplaces) {
  const fs::path dir = Scratch() / "rename";
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  auto a = Item(dir / "a");
  EXPECT_NE(a->RenameToNew(*Item(dir / "b")).error, 0);
  EXPECT_EQ(ReadFile(dir / "b"), "b");
  EXPECT_EQ(a->RenameToNew(*Item(dir / "c")).error, 0);
  EXPECT_EQ(ReadFile(dir / "c"), "a");
}

// Moving an item over what stands at its destination merges as an archive's expansion there
// would: one case per kind of item on each side.
struct MergeCase {
  // source builds the item under from/. destination builds what stands under to/, and is null when
  // nothing does. expect checks the result. placed says whether LastErrorCode must be 0.
  const char* name;
  std::function<void(const fs::path&item)> source, destination;
  std::function<void(const fs::path& dest, const fs::path& elsewhere)> expect;
  bool placed;
};

std::ostream& operator<<(std::ostream& o, const MergeCase& c) {
  return o << c.name;
}

class MergeTest : public FilesTest, public ::testing::WithParamInterface<MergeCase> {};

// Every case gets a fresh from/, to/ and elsewhere/keep.txt. kLinkOut points at elsewhere, so the
// checks at the end prove that nothing was written through a link: elsewhere holds exactly
// keep.txt, and it is unchanged.
TEST_P(MergeTest, FoldersMergeAndEverythingElseReplacesAFileOrALinkAsItself) {
  const MergeCase& c = GetParam();
  const fs::path dir = Scratch() / "merge", elsewhere = dir / "elsewhere";
  WriteFile(elsewhere / "keep.txt", "keep");
  fs::create_directories(dir / "from");
  fs::create_directories(dir / "to");
  c.source(dir / "from" / "item");
  if (c.destination) c.destination(dir / "to" / "item");
  auto item = Item(dir / "from" / "item");
  item->MergeInto(*Item(dir / "to" / "item"));
  EXPECT_EQ(item->LastErrorCode() == 0, c.placed) << item->LastErrorCode();
  c.expect(dir / "to" / "item", elsewhere);
  // What a link led to is never written to.
  EXPECT_EQ(ReadFile(elsewhere / "keep.txt"), "keep");
  EXPECT_EQ(fs::directory_iterator(elsewhere)->path().filename(), "keep.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// kFolder and kUserFolder both have a.txt, so a merge has to overwrite it with "new a". Only the
// user's folder has sub/mine.txt, so a merge has to keep it next to the new sub/b.txt.
const auto kFolder = [](const fs::path& p) {
  WriteFile(p / "a.txt", "new a");
  WriteFile(p / "sub" / "b.txt", "new b");
};
const auto kUserFolder = [](const fs::path& p) {
  WriteFile(p / "a.txt", "old a");
  WriteFile(p / "sub" / "mine.txt", "mine");
};
const auto kFile = [](const fs::path& p) { WriteFile(p, "new file"); };
const auto kUserFile = [](const fs::path& p) { WriteFile(p, "old file"); };
const auto kLinkOut = [](const fs::path& p) {
  // p lies at merge/to/item, so its grandparent is merge/, and the link points at merge/elsewhere.
  fs::create_directory_symlink(p.parent_path().parent_path() / "elsewhere", p);
};
const auto kLinkNowhere = [](const fs::path& p) { fs::create_symlink("nowhere", p); };

// A file or a link moved onto a folder fails and leaves the folder. A folder moved onto a file
// replaces the file. A link moved onto a file arrives as a link, and its text stays "nowhere".
INSTANTIATE_TEST_SUITE_P(
    Table, MergeTest,
    ::testing::Values(
        MergeCase{
            "FolderOntoNothing", kFolder, nullptr,
            [](const fs::path& d, const fs::path&) { EXPECT_EQ(ReadFile(d / "sub" / "b.txt"), "new b"); },
            true},
        MergeCase{"FolderIntoFolder", kFolder, kUserFolder,
                  [](const fs::path& d, const fs::path&) {
                    EXPECT_EQ(ReadFile(d / "a.txt"), "new a");
                    EXPECT_EQ(ReadFile(d / "sub" / "b.txt"), "new b");
                    EXPECT_EQ(ReadFile(d / "sub" / "mine.txt"), "mine");
                  },
                  true},
        MergeCase{"FileOntoFile", kFile, kUserFile,
                  [](const fs::path& d, const fs::path&) { EXPECT_EQ(ReadFile(d), "new file"); }, true},
        MergeCase{
            "FileOntoFolderLeavesTheFolder", kFile, kUserFolder,
            [](const fs::path& d, const fs::path&) { EXPECT_EQ(ReadFile(d / "sub" / "mine.txt"), "mine"); },
            false},
        MergeCase{"LinkOntoFolderLeavesTheFolder", kLinkNowhere, kUserFolder,
                  [](const fs::path& d, const fs::path&) { EXPECT_FALSE(fs::is_symlink(d)); }, false},
        MergeCase{"FolderOntoFile", kFolder, kUserFile,
                  [](const fs::path& d, const fs::path&) { EXPECT_EQ(ReadFile(d / "a.txt"), "new a"); },
                  true},
        MergeCase{"FolderOntoALinkReplacesTheLink", kFolder, kLinkOut,
                  [](const fs::path& d, const fs::path&) {
                    EXPECT_FALSE(fs::is_symlink(d));
                    EXPECT_EQ(ReadFile(d / "a.txt"), "new a");
                  },
                  true},
        MergeCase{"LinkOntoFile", kLinkNowhere, kUserFile,
                  [](const fs::path& d, const fs::path&) { EXPECT_EQ(fs::read_symlink(d), "nowhere"); },
                  true},
        MergeCase{"FileOntoALinkReplacesTheLink", kFile, kLinkOut,
                  [](const fs::path& d, const fs::path&) {
                    EXPECT_FALSE(fs::is_symlink(d));
                    EXPECT_EQ(ReadFile(d), "new file");
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The tests' injected rename faults reach every rename of the host: the file items' exchange and
// rename, and each rename of the merge, which works on folders held open. What a refused rename
// would have moved stays where it was.
enum class Move { kSwap, kRenameToNew, kMerge };

struct FaultCase {
  const char* name;
  Move move;
  bool sourceIsFolder, destinationExists;
  // The rules go into TARVSTUB_RENAME_FAULTS. Judged by the cases: a rule naming the source's or
  // the destination's path refuses the move, and one naming another place lets it go on.
  // "exchange" fails a swap, but a plain rename and a folder merged onto a file still succeed. The
  // "count:0|" prefix lets the rename through.
  std::string rules;  // "FROM" and "TO" stand for the source's and the destination's paths
  bool moved;         // the source's content is at the destination afterwards
};

std::ostream& operator<<(std::ostream& o, const FaultCase& c) {
  return o << c.name;
}

class RenameFaultTest : public FilesTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RenameFaultTest, RefusedRenamesLeaveEverythingWhereItWas) {
  const FaultCase& c = GetParam();
  const fs::path dir = Scratch() / "faults", from = dir / "from" / "item", to = dir / "to" / "item";
  fs::create_directories(dir / "to");
  if (c.sourceIsFolder)
    WriteFile(from / "a.txt", "new");
  else
    WriteFile(from, "new");
  if (c.destinationExists) WriteFile(to, "old");
  std::string rules = c.rules;
  // Every occurrence of FROM and TO is replaced by that case's full path.
  for (const auto& [word, path] :
       {std::pair<std::string, fs::path>{"FROM", from}, std::pair<std::string, fs::path>{"TO", to}}) {
    for (size_t at; (at = rules.find(word)) != std::string::npos;)
      rules.replace(at, word.size(), path.string());
  }
  // The variable is set before the move, so the host reads these rules while it renames.
  Env().Set("TARVSTUB_RENAME_FAULTS", rules);

  auto item = Item(from);
  int error = 0;
  switch (c.move) {
    case Move::kSwap:
      error = item->SwapWith(*Item(to)).error;
      break;
    case Move::kRenameToNew:
      error = item->RenameToNew(*Item(to)).error;
      break;
    case Move::kMerge:
      item->MergeInto(*Item(to));
      error = item->LastErrorCode();
      break;
  }
  EXPECT_EQ(error == 0, c.moved) << error;
  // For a folder, the moved content is checked through its a.txt; for a file, through the file
  // itself.
  const fs::path newFile = c.sourceIsFolder ? to / "a.txt" : to;
  if (c.moved) {
    EXPECT_EQ(ReadFile(newFile), "new");
  } else {
    EXPECT_EQ(ReadFile(c.sourceIsFolder ? from / "a.txt" : from), "new") << "the source stays whole";
    if (c.destinationExists) {
      EXPECT_EQ(ReadFile(to), "old") << "the destination stays as it was";
    } else {
      // symlink_status counts even a dangling link left at the destination as something being
      // there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenameFaultTest,
    ::testing::Values(
        FaultCase{"SwapWithoutExchange", Move::kSwap, false, true, "exchange", false},
        FaultCase{"SwapFromAFaultyPlace", Move::kSwap, false, true, "from:FROM", false},
        FaultCase{"SwapOntoAFaultyPlace", Move::kSwap, false, true, "to:TO", false},
        FaultCase{"SwapElsewhereGoesOn", Move::kSwap, false, true, "from:/elsewhere", true},
        FaultCase{"RenameFromAFaultyPlace", Move::kRenameToNew, true, false, "from:FROM", false},
        FaultCase{"RenameOntoAFaultyPlace", Move::kRenameToNew, true, false, "to:TO", false},
        FaultCase{"RenameWithoutExchangeGoesOn", Move::kRenameToNew, true, false, "exchange", true},
        FaultCase{"RenameFaultThatClears", Move::kRenameToNew, true, false, "count:0|from:FROM", true},
        FaultCase{"MergeFolderOntoNothing", Move::kMerge, true, false, "from:FROM", false},
        FaultCase{"MergeFileOntoAFile", Move::kMerge, false, true, "to:TO", false},
        FaultCase{"MergeFolderOntoAFile", Move::kMerge, true, true, "from:FROM", false},
        FaultCase{"MergeFolderOntoAFileWithoutExchange", Move::kMerge, true, true, "exchange", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, AFolderIsClaimedByOneHolderAtATime) {
  const std::string path = (Scratch() / ".claimed").string();
  std::unique_ptr<fw::FolderClaim> first, second;
  // A fresh claim creates the folder, so LeftOver is false, and the folder's mode is exactly 0700.
  // While the first holder keeps it, a second claim answers kBusy and leaves its out-pointer null.
  ASSERT_EQ(fw::FolderClaim::Claim(path, first), fw::FolderClaim::Result::kClaimed);
  EXPECT_FALSE(first->LeftOver());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all) << "private to the user";
  EXPECT_EQ(fw::FolderClaim::Claim(path, second), fw::FolderClaim::Result::kBusy);
  EXPECT_EQ(second, nullptr);
  // Given up, the folder can be claimed again, and what it holds is an earlier holder's.
  first.reset();
  ASSERT_EQ(fw::FolderClaim::Claim(path, second), fw::FolderClaim::Result::kClaimed);
  // The folder survived the first holder's release, so the new holder sees LeftOver as true.
  EXPECT_TRUE(second->LeftOver());
  second.reset();
  // A link or a file at the name is never claimed.
  const std::string link = (Scratch() / ".link").string();
  fs::create_directory_symlink(Scratch(), link);
  EXPECT_EQ(fw::FolderClaim::Claim(link, first), fw::FolderClaim::Result::kFailed);
  WriteFile(Scratch() / ".file", "");
  EXPECT_EQ(fw::FolderClaim::Claim((Scratch() / ".file").string(), first), fw::FolderClaim::Result::kFailed);
}

// A permission change acts on the item it looked at, never through a link: a link put in the item's
// place between the look and the change (by someone racing it) makes the change fail, and what the
// link leads to keeps its permissions, whether the item is named by its path or reached through held
// folders. Each change tried is recorded with its outcome.
TEST_F(FilesTest, APermissionChangeNeverGoesThroughALinkPutInTheItemsPlace) {
  // lstat reports a name without following a link, and -1 means nothing is there.
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  struct Way {
    const char* name;
    std::function<int(const fs::path&)> open;
  };
  const Way ways[] = {
      {"path",
       [this](const fs::path& p) {
         fw::FolderItemPtr item = Item(p);
         item->OpenToEveryone();
         return item->LastErrorCode();
       }},
      {"held",
       [](const fs::path& p) {
         // HeldFolder takes the path and a named access mode, and it answers the error code
         // directly.
         return fw::HeldFolder::OpenItemToEveryone(p.string(), "allusersfullaccess");
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const fs::path dir = Scratch() / way.name;
    WriteFile(dir / "theirs.txt", "theirs");
    WriteFile(dir / "item.txt", "mine");
    fs::permissions(dir / "theirs.txt", fs::perms(0600), fs::perm_options::replace);
    fs::permissions(dir / "item.txt", fs::perms(0600), fs::perm_options::replace);
    fs::create_symlink(dir / "theirs.txt", dir / "planted");
    // This test hook moves the link into the item's place between the look and the change. It
    // moves the original aside to item.txt.held, which is checked at the end. ScopedEnv restores
    // the variable after each way.
    testkit::ScopedEnv env("TARVSTUB_SWAP_BEFORE_CHANGE",
                           (dir / "item.txt").string() + ">" + (dir / "planted").string());
    // Both ways must refuse with ELOOP. Neither the link's target nor the original that was moved
    // aside may lose its 0600 mode.
    EXPECT_EQ(way.open(dir / "item.txt"), ELOOP);
    ASSERT_TRUE(fs::is_symlink(dir / "item.txt")) << "the swap took place";
    EXPECT_EQ(mode(dir / "theirs.txt"), 0600);
    EXPECT_EQ(mode(dir / "item.txt.held"), 0600);
  }
  // Exactly one "permissions" event is recorded per way, and each carries ELOOP as its status.
  const std::vector<nlohmann::json> changes = Session().Events("permissions");
  ASSERT_EQ(changes.size(), 2u);
  for (const nlohmann::json& e : changes) EXPECT_EQ(e.value("status", 0), ELOOP) << e.dump();
}

// A folder of the user's own that others may write into (left so by hand) is claimed all the same,
// and made private before the claim answers; what it holds stays for the holder to read.
TEST_F(FilesTest, AClaimedFolderFoundOpenToOthersIsMadePrivate) {
  const fs::path path = Scratch() / ".open";
  WriteFile(path / "left.txt", "left");
  // The folder is made world-writable before the claim. perms::mask in the later check also covers
  // the setuid, setgid and sticky bits, so all of those must end up cleared as well.
  fs::permissions(path, fs::perms::all, fs::perm_options::replace);
  ASSERT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::all);
  std::unique_ptr<fw::FolderClaim> claim;
  ASSERT_EQ(fw::FolderClaim::Claim(path.string(), claim), fw::FolderClaim::Result::kClaimed);
  EXPECT_TRUE(claim->LeftOver());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(path / "left.txt"), "left");
}

// The cases are a file inside a folder, a link to a folder (removed as a link), an empty folder,
// and a missing name, which fails. After each one, symlink_status confirms that nothing is left at
// the name.
TEST_F(FilesTest, DeleteRemovesFilesLinksAndEmptyFoldersOnly) {
  fs::path dir = Scratch() / "del";
  WriteFile(dir / "full/file", "x");
  fs::create_directories(dir / "empty");
  WriteFile(dir / "target", "t");
  fs::create_symlink(dir / "full", dir / "link-to-folder");
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {{"full/file", true}, {"link-to-folder", true}, {"empty", true}, {"missing", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item(dir / c.name);
    item->Delete();
    EXPECT_EQ(item->LastErrorCode() == 0, c.removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.name)));
  }
  EXPECT_TRUE(fs::is_directory(dir / "full")) << "the link's target stays";
  WriteFile(dir / "full/again", "y");
  auto full = Item(dir / "full");
  // The folder now holds "again", so Delete fails and the file stays.
  full->Delete();
  EXPECT_NE(full->LastErrorCode(), 0);
  EXPECT_TRUE(fs::exists(dir / "full/again"));
}

TEST_F(FilesTest, CreateAsFolderMakesOneLevelAndMoveFileToRenames) {
  auto level = Item(Scratch() / "a");
  // CreateAsFolder makes one level only. A second call fails because the folder exists, and x/y
  // fails without creating x.
  level->CreateAsFolder();
  EXPECT_EQ(level->LastErrorCode(), 0);
  level->CreateAsFolder();
  EXPECT_NE(level->LastErrorCode(), 0) << "it exists already";
  auto deep = Item(Scratch() / "x/y");
  deep->CreateAsFolder();
  EXPECT_NE(deep->LastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(Scratch() / "x"));

  WriteFile(Scratch() / "a/file", "content");
  auto folder = Item(Scratch() / "a");
  // MoveFileTo renames a whole folder: its file arrives under b, and a is gone.
  folder->MoveFileTo(*Item(Scratch() / "b"));
  EXPECT_EQ(folder->LastErrorCode(), 0);
  EXPECT_EQ(ReadFile(Scratch() / "b/file"), "content");
  EXPECT_FALSE(fs::exists(Scratch() / "a"));
}

// The names carry quotes, shell expansions, separators, glob characters, a newline, a tab and a
// tilde. printf '%s' echoes its word unchanged, so the output must equal the native path byte for
// byte. The test && rm command then uses the quoted path twice, and must remove exactly that file.
TEST_F(FilesTest, ShellPathReachesTheCommandAsOneUnchangedWord) {
  const std::string names[] = {
      "plain",         "with space",  "it's",      "$HOME and $(id)", "semi;colon|pipe&",
      "double\"quote", "back\\slash", "new\nline", "*glob?[a]",       "-n",
      "`tick`",        "'",           "tab\there", "~tilde"};
  fs::path dir = Scratch() / "hostile";
  fs::create_directories(dir);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, "x");
    auto item = Item(dir / name);
    fw::Shell sh;
    sh.Execute("printf '%s' " + item->ShellPath());
    EXPECT_EQ(sh.ErrorCode(), 0);
    EXPECT_EQ(sh.Result(), item->NativePath());
    sh.Execute("test -f " + item->ShellPath() + " && rm " + item->ShellPath());
    EXPECT_EQ(sh.ErrorCode(), 0);
    EXPECT_FALSE(fs::exists(dir / name));
  }
  EXPECT_EQ(Item(dir)->Count(), 0) << "nothing else was touched";
}

TEST_F(FilesTest, VisibilityFollowsDotNamesAndTheInvisibleAttribute) {
  WriteFile(Scratch() / ".DS_Store", "");
  WriteFile(Scratch() / "Icon", "");
  // ".DS_Store" is invisible because of its leading dot. "Icon" has no dot and no attribute, so it
  // is visible.
  EXPECT_FALSE(Item(Scratch() / ".DS_Store")->Visible());
  auto icon = Item(Scratch() / "Icon");
  EXPECT_TRUE(icon->Visible());
  // Whether the file system keeps user attributes is asked of it directly, so that a fault in
  // SetVisible fails here instead of passing for a file system without them.
  WriteFile(Scratch() / "probe", "");
  // Each test runs setxattr against its own probe file in the scratch folder, so the answer
  // reflects the file system under test.
  const bool supported = setxattr((Scratch() / "probe").c_str(), "user.tarvstub.probe", "1", 1, 0) == 0;
  if (!supported) GTEST_SKIP() << "this file system keeps no user attributes";
  icon->SetVisible(false);
  // getxattr with a null buffer answers the value's size, or -1 if the attribute is absent, so a
  // result of at least 0 proves that SetVisible wrote it.
  EXPECT_GE(getxattr(icon->NativePath().c_str(), "user.tarvstub.invisible", nullptr, 0), 0);
  EXPECT_FALSE(icon->Visible());
  icon->SetVisible(true);
  EXPECT_TRUE(icon->Visible());
}

TEST_F(FilesTest, BinaryStreamsWriteAndReadRawBytes) {
  auto item = Item(Scratch() / "data.bin");
  // Opening a file that does not exist yet answers nullptr.
  EXPECT_EQ(item->OpenAsBinaryFile(false), nullptr);
  // The explicit length of 9 keeps the leading zero byte, which the string constructor would
  // otherwise treat as the end.
  std::string bytes("\x00\xff\x6d\xb3 text", 9);
  {
    auto out = item->CreateBinaryFile("");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write(bytes));
    EXPECT_TRUE(out->Flush());
    out->Close();
  }
  auto in = item->OpenAsBinaryFile(false);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Length(), 9);
  // Reads take 4 bytes, then the remaining 5 even though 100 were asked for, then "" at the end of
  // the file.
  EXPECT_EQ(in->Read(4), bytes.substr(0, 4));
  EXPECT_EQ(in->Read(100), bytes.substr(4));
  EXPECT_EQ(in->Read(10), "");
  EXPECT_FALSE(in->Write("x")) << "opened read-only";
  // Creating a file in a missing folder answers nullptr, and so does opening a folder as a binary
  // file.
  EXPECT_EQ(Item(Scratch() / "no/such/dir/file")->CreateBinaryFile(""), nullptr);
  EXPECT_EQ(Item(Scratch())->OpenAsBinaryFile(false), nullptr);

  auto log = Item(Scratch() / "log.txt");
  // AppendLine creates the file if needed and ends each line with "\n".
  EXPECT_TRUE(log->AppendLine("one"));
  EXPECT_TRUE(log->AppendLine("two"));
  std::string text;
  EXPECT_TRUE(log->ReadAllText(text));
  EXPECT_EQ(text, "one\ntwo\n");
}

TEST_F(FilesTest, SpecialFoldersComeFromTheEnvironment) {
  auto temp = fw::SpecialFolder::Temporary();
  // The temporary folder is TMPDIR/tarvstub-<uid>, mode 0700. Another call after a chmod to 0755
  // tightens it back.
  EXPECT_EQ(temp->NativePath(), (Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid()))).string());
  struct stat st {};
  ASSERT_EQ(stat(temp->NativePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(temp->NativePath().c_str(), 0755);
  fw::SpecialFolder::Temporary();
  stat(temp->NativePath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is made private again";

  auto system = fw::SpecialFolder::System();
  // System is TARVSTUB_ROOT/System, so the System item's parent is the root itself. With a root of
  // "/" that parent is "/".
  EXPECT_EQ(system->NativePath(), (Scratch() / "root" / "System").string());
  EXPECT_EQ(system->Parent()->Child("Applications")->NativePath(),
            (Scratch() / "root" / "Applications").string());
  EXPECT_EQ(fw::SpecialFolder::Desktop()->NativePath(), (Scratch() / "home" / "Desktop").string());
  EXPECT_EQ(fw::SpecialFolder::UserHome()->NativePath(), (Scratch() / "home").string());
  Env().Set("TARVSTUB_ROOT", "/");
  EXPECT_EQ(fw::SpecialFolder::System()->NativePath(), "/System");
  EXPECT_EQ(fw::SpecialFolder::System()->Parent()->NativePath(), "/");

  // Each call gives a fresh name inside the temporary folder without creating it.
  auto a = fw::GetTemporaryFolderItem();
  auto b = fw::GetTemporaryFolderItem();
  EXPECT_NE(a->NativePath(), b->NativePath());
  EXPECT_FALSE(a->Exists());
  EXPECT_EQ(a->Parent()->NativePath(), temp->NativePath());
}

// A file stands at the folder's usual name. Temporary must choose a different path, and that path
// must be a real directory with mode 0700.
TEST_F(FilesTest, TemporaryFolderOwnedByNobodyElseIsNotTakenOver) {
  // A file (or another user's folder) in our place: a private folder of our own is made instead.
  WriteFile(Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid())), "squatter");
  auto temp = fw::SpecialFolder::Temporary();
  EXPECT_NE(temp->NativePath(), (Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid()))).string());
  EXPECT_TRUE(temp->Directory());
  struct stat st {};
  stat(temp->NativePath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What another user (or a hostile medium) may have left at the private folder's name, or where
// TMPDIR points. The planted target must stay untouched and the private folder must be a real folder
// of ours, closed to others, wherever the fallback puts it.
struct PlantCase {
  const char* name;
  // needsRoot marks cases that use chown to give a folder to another owner.
  bool needsRoot;     // chown to another user
  // needsNonRoot marks cases that rely on a read-only folder, which root could still write into.
  bool needsNonRoot;  // a folder the process cannot write
  void (*plant)(const fs::path& scratch, const fs::path& ours);
};

void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.name;
}

class TemporaryPlantTest : public FilesTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(TemporaryPlantTest, PrivateFolderIsNeverALinkOrSomeoneElses) {
  const PlantCase& c = GetParam();
  if (c.needsRoot && getuid() != 0) GTEST_SKIP() << "needs root to plant another user's folder";
  if (c.needsNonRoot && getuid() == 0) GTEST_SKIP() << "root writes into any folder";
  fs::path ours = Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid()));
  fs::create_directories(Scratch() / "victim");
  fs::permissions(Scratch() / "victim",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  c.plant(Scratch(), ours);

  auto temp = fw::SpecialFolder::Temporary();
  auto file = fw::GetTemporaryFolderItem();
  // The write shows whether the returned folder actually accepts files.
  bool wrote = file->AppendLine("private");
  // Restores write access to tmp, which LinkInAReadOnlyTmpdir removed, so the folder can be
  // cleaned up later.
  fs::permissions(Scratch() / "tmp", fs::perms::owner_all);

  std::string path = temp->NativePath();
  EXPECT_NE(path, ours.string());
  struct stat st {};
  // If the chosen path exists, it must be a real directory of this user with mode 0700, and the
  // write must have succeeded. Otherwise the write must have failed.
  if (lstat(path.c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(wrote);
  } else {
    EXPECT_FALSE(wrote) << "a folder that is not there takes no file";
  }
  EXPECT_TRUE(fs::is_empty(Scratch() / "victim")) << "nothing is written through the plant";
  EXPECT_EQ(fs::status(Scratch() / "victim").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::exists(Scratch() / "missing"));
  if (fs::is_directory(fs::symlink_status(ours))) {
    EXPECT_TRUE(fs::is_empty(ours)) << "another user's folder";
  }
  // A fallback under /tmp lies outside the scratch folder, which TearDown clears, so the file is
  // removed here.
  if (path.rfind("/tmp/", 0) == 0) fs::remove(file->NativePath());
}

INSTANTIATE_TEST_SUITE_P(
    Plants, TemporaryPlantTest,
    ::testing::Values(PlantCase{"LinkToAFolder", false, false,
                                [](const fs::path& scratch, const fs::path& ours) {
                                  fs::create_directory_symlink(scratch / "victim", ours);
                                }},
                      PlantCase{"LinkToNothing", false, false,
                                [](const fs::path& scratch, const fs::path& ours) {
                                  fs::create_directory_symlink(scratch / "missing", ours);
                                }},
                      PlantCase{"AnotherUsersFolder", true, false,
                                [](const fs::path&, const fs::path& ours) {
                                  fs::create_directory(ours);
                                  // The folder is given to a numeric owner other than this user
                                  // and opened to everyone.
                                  ASSERT_EQ(chown(ours.c_str(), 12345, 12345), 0);
                                  fs::permissions(ours, fs::perms::all);
                                }},
                      PlantCase{"TmpdirIsAFile", false, false,
                                [](const fs::path& scratch, const fs::path&) {
                                  WriteFile(scratch / "notafolder", "x");
                                  setenv("TMPDIR", (scratch / "notafolder").c_str(), 1);
                                }},
                      PlantCase{"LinkWhereNoFreshFolderFits", false, false,
                                [](const fs::path& scratch, const fs::path&) {
                                  // The private folder's name just fits the system's path limit; a fresh name
                                  // beside it does not, so the fallback has to go elsewhere.
                                  std::string leaf = "tarvstub-" + std::to_string(getuid());
                                  std::string base = (scratch / "deep").string();
                                  // Components of at most 200 'd's are added until base is exactly
                                  // want long. Each component costs its length plus a slash, and
                                  // the last one is cut to fit. For a 13-character leaf, want is
                                  // 4076, and base + "/" + leaf comes to 4090.
                                  const size_t want = 4090 - leaf.size() - 1;
                                  while (base.size() < want)
                                    base +=
                                        "/" + std::string(std::min<size_t>(200, want - base.size() - 1), 'd');
                                  fs::create_directories(base);
                                  fs::create_directory_symlink(scratch / "victim", base + "/" + leaf);
                                  setenv("TMPDIR", base.c_str(), 1);
                                }},
                      PlantCase{"LinkInAReadOnlyTmpdir", false, true,
                                [](const fs::path& scratch, const fs::path& ours) {
                                  fs::create_directory_symlink(scratch / "victim", ours);
                                  // With tmp read-only, no fresh folder can be created beside the
                                  // planted link.
                                  fs::permissions(scratch / "tmp",
                                                  fs::perms::owner_read | fs::perms::owner_exec);
                                }}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

TEST_F(FilesTest, IsWriteableAsksTheSystem) {
  fs::create_directories(Scratch() / "ro");
  fs::permissions(Scratch() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(Item(Scratch())->IsWriteable());
  // Root's writes bypass the permission bits, so the read-only folder only counts as not writeable
  // for other users.
  if (getuid() != 0) {
    EXPECT_FALSE(Item(Scratch() / "ro")->IsWriteable());
  }
  EXPECT_FALSE(Item(Scratch() / "missing")->IsWriteable());
  // Write access is restored so that the read-only folder can be removed with the rest of the
  // scratch folder.
  fs::permissions(Scratch() / "ro", fs::perms::owner_all);
}

}  // namespace

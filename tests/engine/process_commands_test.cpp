// The publisher's command list in real installer runs: the pre-install pass before the target
// folder is chosen, the post-install pass after the payload (keys, conditions, the home-folder
// prefix, the failure messages in their order), and paths that a shell would take apart.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

std::string InstallError(const std::string& body) {
  return "Install Error\n\n" + body;
}

int Mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

class Commands : public EngineProcess {
 public:
  // The tables' functions set up and look at the sandbox through these.
  using EngineProcess::ApplicationsEntries;
  using EngineProcess::sb;
  // A place outside the installation that the entries name.
  fs::path Place(const std::string& rel = "") const {
    return rel.empty() ? sb().dir / "place" : sb().dir / "place" / rel;
  }
  std::string P(const std::string& rel) const { return Place(rel).string(); }
  fs::path Installed() const { return sb().applications / "Product"; }

 protected:
  testkit::RunResult Install(const std::string& postCopy, std::vector<std::string> answers = {}) {
    return Install(postCopy, std::move(answers), {});
  }
  testkit::RunResult Install(const std::string& postCopy, std::vector<std::string> answers,
                             testkit::RunOptions options) {
    const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPostCopy", postCopy}});
    std::vector<std::string> robot = {kInstall};
    robot.insert(robot.end(), answers.begin(), answers.end());
    return Run(b, robot, std::move(options));
  }
  // For a run with a copy that would nest without end, were its checks missing: with few handles
  // (each level of a folder's copy holds two) it fails after a few dozen levels instead of filling
  // the disc.
  static testkit::RunOptions FewHandles() {
    testkit::RunOptions options;
    options.limits[RLIMIT_NOFILE] = 64;
    return options;
  }
  // Every item below a folder, relative to it, sorted.
  static std::vector<std::string> EntriesBelow(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      entries.push_back(fs::relative(e.path(), folder).string());
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

// ----------------------------------------------------------------------------- post-install pass

struct PostCase {
  const char* name;
  std::function<void(Commands&)> setUp;
  std::function<std::string(Commands&)> list;  // the command list
  std::vector<std::string> messages;           // the message boxes, in order
  std::function<void(Commands&)> check;
};

void PrintTo(const PostCase& c, std::ostream* os) {
  *os << c.name;
}

class PostInstall : public Commands, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostInstall, Entry) {
  const PostCase& c = GetParam();
  fs::create_directories(Place());
  if (c.setUp) c.setUp(*this);
  std::vector<std::string> answers(c.messages.size(), kOkMsgBox);
  const testkit::RunResult r = Install(c.list(*this), answers);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(Installed());
  EXPECT_EQ(r.Messages(), c.messages) << r.Describe();
  EXPECT_EQ(r.First("shell"), nullptr) << "no path reaches a shell";
  c.check(*this);
}

// A tree with a link to a folder outside it, and that outside folder with a file.
void TreeWithLinkOut(Commands& t, const fs::path& tree) {
  t.sb().Write(tree / "a" / "b" / "file.txt", "x");
  t.sb().Write(t.Place("keep/kept.txt"), "kept");
  fs::create_directory_symlink(t.Place("keep"), tree / "a" / "link");
  fs::create_symlink(t.Place("keep/kept.txt"), tree / "filelink");
}

void ExpectKeepIntact(Commands& t) {
  EXPECT_EQ(t.sb().Read(t.Place("keep/kept.txt")), "kept");
  EXPECT_EQ(Mode(t.Place("keep")), 0755);
}

const PostCase kPostCases[] = {
    {"EmptyListDoesNothing",
     nullptr,
     [](Commands&) { return std::string(); },
     {},
     [](Commands& t) { EXPECT_EQ(t.ApplicationsEntries(), std::vector<std::string>{"Product"}); }},
    {"DeleteFolderWithKeyInAnyCaseNeverFollowsALink",
     [](Commands& t) {
       TreeWithLinkOut(t, t.Place("old"));
       fs::permissions(t.Place("keep"), fs::perms(0755));
     },
     [](Commands& t) { return "DeLeTe=" + t.P("old"); },
     {},
     [](Commands& t) {
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("old"))));
       ExpectKeepIntact(t);
     }},
    {"DeleteFileInTheHomeFolder",
     [](Commands& t) { t.sb().Write(t.sb().home / "Library/x.txt", "x"); },
     [](Commands&) { return std::string("delete=useraccount/Library/x.txt"); },
     {},
     [](Commands& t) {
       EXPECT_FALSE(fs::exists(t.sb().home / "Library/x.txt"));
       EXPECT_TRUE(fs::is_directory(t.sb().home / "Library"));
     }},
    {"DeleteOfALinkRemovesOnlyTheLink",
     [](Commands& t) {
       t.sb().Write(t.Place("keep/kept.txt"), "kept");
       fs::permissions(t.Place("keep"), fs::perms(0755));
       fs::create_directory_symlink(t.Place("keep"), t.Place("link"));
     },
     [](Commands& t) { return "delete=" + t.P("link") + "|delete=" + t.P("none"); },
     {},
     [](Commands& t) {
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("link"))));
       ExpectKeepIntact(t);
     }},
    {"CreateFolderMakesEveryLevel",
     nullptr,
     [](Commands& t) { return "CREATEFOLDER=UserAccount/a/b/c|createfolder=" + t.P("x/y"); },
     {},
     [](Commands& t) {
       EXPECT_TRUE(fs::is_directory(t.sb().home / "a/b/c"));
       EXPECT_TRUE(fs::is_directory(t.Place("x/y")));
     }},
    {"AllUsersFullAccessOpensTheItemOnlyAndNeverALinksTarget",
     [](Commands& t) {
       t.sb().Write(t.Place("open/inner.txt"), "x");
       fs::permissions(t.Place("open"), fs::perms(0700));
       fs::permissions(t.Place("open/inner.txt"), fs::perms(0600));
       t.sb().Write(t.sb().home / "Shared/f", "x");
       fs::permissions(t.sb().home / "Shared", fs::perms(0700));
       t.sb().Write(t.Place("keep/kept.txt"), "kept");
       fs::permissions(t.Place("keep"), fs::perms(0755));
       fs::create_directory_symlink(t.Place("keep"), t.Place("link"));
     },
     [](Commands& t) {
       return "allusersfullaccess=" + t.P("open") +
              "|AllUsersFullAccess=UserAccount/Shared|allusersfullaccess=" + t.P("link") +
              "|allusersfullaccess=" + t.P("missing");
     },
     {},
     [](Commands& t) {
       EXPECT_EQ(Mode(t.Place("open")), 0777);
       EXPECT_EQ(Mode(t.Place("open/inner.txt")), 0600) << "only the item itself";
       EXPECT_EQ(Mode(t.sb().home / "Shared"), 0777);
       ExpectKeepIntact(t);
     }},
    {"CopyFileToTheHomeFolderReplacesWhatIsThere",
     [](Commands& t) { t.sb().Write(t.sb().home / "Desktop/Readme.txt", "old"); },
     [](Commands&) { return std::string("readme.txt=UserAccount/Desktop/Readme.txt"); },
     {},
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.sb().home / "Desktop/Readme.txt"), "the product\n"); }},
    {"CopyFolderMakesTheLevelsAboveIt",
     nullptr,
     [](Commands& t) { return "bin=" + t.P("new/deep/Tools"); },
     {},
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("new/deep/Tools/tool")), "#!/bin/sh\necho tool\n"); }},
    {"FolderConditionMet",
     [](Commands& t) { fs::create_directories(t.Place("Suite")); },
     [](Commands& t) { return "bin=[" + t.P("Suite") + "]" + t.P("Suite/Tools"); },
     {},
     [](Commands& t) { EXPECT_TRUE(fs::is_regular_file(t.Place("Suite/Tools/tool"))); }},
    {"FolderConditionNotMetCopiesNothingAndSaysNothing",
     [](Commands& t) { t.sb().Write(t.Place("Suite"), "a file, not a folder"); },
     [](Commands& t) {
       return "bin=[" + t.P("Suite") + "]" + t.P("Tools") + "|readme.txt=[UserAccount/none]" + t.P("r.txt");
     },
     {},
     [](Commands& t) {
       EXPECT_FALSE(fs::exists(t.Place("Tools")));
       EXPECT_FALSE(fs::exists(t.Place("r.txt")));
     }},
    {"BraceConditionCopiesOnlyWhereNothingIs",
     [](Commands& t) {
       t.sb().Write(t.Place("mine.txt"), "mine");
       fs::create_directories(t.Place("folder.txt"));
     },
     [](Commands& t) {
       return "readme.txt={UserAccount/Library/Preferences/Prefs.txt}|readme.txt={" + t.P("mine.txt") +
              "}|readme.txt={" + t.P("folder.txt") + "}";
     },
     {},
     [](Commands& t) {
       EXPECT_EQ(t.sb().Read(t.sb().home / "Library/Preferences/Prefs.txt"), "the product\n");
       EXPECT_EQ(t.sb().Read(t.Place("mine.txt")), "mine");
       EXPECT_TRUE(fs::is_empty(t.Place("folder.txt")));
     }},
    {"BraceConditionAloneDecidesAfterAFolderCondition",
     [](Commands& t) {
       fs::create_directories(t.Place("Suite"));
       t.sb().Write(t.Place("there.txt"), "there");
     },
     [](Commands& t) {
       return "readme.txt=[" + t.P("missing") + "]{" + t.P("new.txt") + "}|readme.txt=[" + t.P("Suite") +
              "]{" + t.P("there.txt") + "}";
     },
     {},
     [](Commands& t) {
       EXPECT_EQ(t.sb().Read(t.Place("new.txt")), "the product\n");
       EXPECT_EQ(t.sb().Read(t.Place("there.txt")), "there");
     }},
    // A path is read as its text reads: a ".." takes back the level before it, which is never made,
    // and the conditions look where the copy goes.
    {"ADotDotLevelTakesBackTheLevelBeforeIt",
     nullptr,
     [](Commands& t) {
       return "readme.txt=" + (t.Installed() / "x/../r.txt").string() + "|bin=" + t.P("new/x/./../Tools") +
              "|readme.txt=UserAccount/Docs/y/../Readme.txt";
     },
     {},
     [](Commands& t) {
       EXPECT_EQ(t.sb().Read(t.Installed() / "r.txt"), "the product\n");
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Installed() / "x")));
       EXPECT_EQ(t.sb().Read(t.Place("new/Tools/tool")), "#!/bin/sh\necho tool\n");
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("new/x"))));
       EXPECT_EQ(t.sb().Read(t.sb().home / "Docs/Readme.txt"), "the product\n");
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.sb().home / "Docs/y")));
     }},
    {"ConditionsWithADotDotLookWhereTheCopyGoes",
     [](Commands& t) {
       t.sb().Write(t.Place("mine.txt"), "mine");
       fs::create_directories(t.Place("Suite"));
     },
     [](Commands& t) {
       return "readme.txt={" + t.P("y/../mine.txt") + "}|readme.txt=[" + t.P("Suite/none/..") + "]" +
              t.P("Suite/r.txt");
     },
     {},
     [](Commands& t) {
       EXPECT_EQ(t.sb().Read(t.Place("mine.txt")), "mine");
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("y"))));
       EXPECT_EQ(t.sb().Read(t.Place("Suite/r.txt")), "the product\n");
     }},
    {"FoldersDeletionsAndPermissionsReadADotDotAsCopiesDo",
     [](Commands& t) {
       t.sb().Write(t.Place("d/gone.txt"), "x");
       t.sb().Write(t.Place("d/open.txt"), "x");
       fs::permissions(t.Place("d/open.txt"), fs::perms(0600), fs::perm_options::replace);
     },
     [](Commands& t) {
       return "createfolder=" + t.P("c/x/./../y") + "|delete=" + t.P("d/x/../gone.txt") +
              "|allusersfullaccess=" + t.P("d/x/../open.txt");
     },
     {},
     [](Commands& t) {
       EXPECT_TRUE(fs::is_directory(t.Place("c/y")));
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("c/x"))));
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("d/gone.txt"))));
       EXPECT_EQ(Mode(t.Place("d/open.txt")), 0777);
       EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("d/x"))));
     }},
    {"MissingItemIsReportedEvenWithAnUnusableDestination",
     nullptr,
     [](Commands&) { return std::string("docs/Manual.pdf=relative/place"); },
     {InstallError("Missing File: Manual.pdf")},
     [](Commands&) {}},
    {"EntriesWithoutKeyOrValueAskForThePublisher",
     [](Commands& t) { t.sb().Write(t.Place("x.txt"), "x"); },
     [](Commands& t) {
       return "delete=|" + std::string("createfolder|=") + t.P("x.txt") +
              "|allusersfullaccess=||preinstalldelete|readme.txt=" + t.P("r.txt") + "|";
     },
     {InstallError("Contact Publisher"), InstallError("Contact Publisher"), InstallError("Contact Publisher"),
      InstallError("Contact Publisher"), InstallError("Contact Publisher"),
      InstallError("Contact Publisher")},
     [](Commands& t) {
       EXPECT_TRUE(fs::exists(t.Place("x.txt")));
       // The walk went on after each message.
       EXPECT_EQ(t.sb().Read(t.Place("r.txt")), "the product\n");
     }},
    {"PreInstallEntriesArePassedOver",
     nullptr,
     [](Commands& t) {
       // Before the payload these named nothing; after it the post-install pass leaves them alone.
       const std::string readme = (t.Installed() / "readme.txt").string();
       return "PreInstallCopy=|preinstalldelete=" + readme + "|preinstallcopy=" + readme + ";" +
              t.P("copied.txt");
     },
     {},
     [](Commands& t) { EXPECT_FALSE(fs::exists(t.Place("copied.txt"))); }},
    {"FailureMessagesInTheirOrderAndTheWalkGoesOn",
     nullptr,
     [](Commands& t) {
       return "=" + t.P("a") + "|nothere.txt=" + t.P("b") +
              "|bin=relative/bin|readme.txt=relative/readme.txt|" + "bin/tool=" + t.P("done/tool");
     },
     {InstallError("Contact Publisher"), InstallError("Missing File: nothere.txt"),
      InstallError("Folder Copy Failed: bin"), InstallError("File Copy Failed: readme.txt")},
     [](Commands& t) {
       EXPECT_TRUE(fs::is_regular_file(t.Place("done/tool")));
       EXPECT_FALSE(fs::exists(t.sb().dir / "relative"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Commands, PostInstall, ::testing::ValuesIn(kPostCases),
                         [](const ::testing::TestParamInfo<PostCase>& info) {
                           return std::string(info.param.name);
                         });

// A destination whose parent cannot be made shows the numbered message, the copy is still tried
// (and fails under a file), and the walk goes on.
TEST_F(Commands, UnmakeableParentShowsItsMessageAndTheWalkGoesOn) {
  sb().Write(Place("file"), "a file");
  sb().Write(Place("gone.txt"), "x");
  const testkit::RunResult r = Install("readme.txt=" + P("file/sub/readme.txt") +
                                           "|createfolder=" + P("file/other") + "|delete=" + P("gone.txt"),
                                       {"MessageModal: key Return", kOkMsgBox, "MessageModal: key Return"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{InstallError("File Copy Failed: readme.txt")});
  std::vector<json> asked;
  for (const json& e : r.All("robot"))
    if (e.value("window", "") == "MessageModal") asked.push_back(e);
  EXPECT_EQ(asked.size(), 2u) << r.Describe();
  const json* w = r.LastWindow("MessageModal");
  ASSERT_NE(w, nullptr) << r.Describe();
  EXPECT_NE(w->dump().find("FILE ALREADY EXISTS.\\n\\nA file already exists at this path: " + P("file")),
            std::string::npos)
      << w->dump();
  EXPECT_EQ(sb().Read(Place("file")), "a file");
  EXPECT_FALSE(fs::exists(Place("gone.txt")));
}

// A folder copied onto one that is there already is merged into it, and never through a link found
// inside it (whoever put it there, wherever it leads): the entries that would have gone through a
// link fail with the entry's message, the link stays as it is, nothing lands where it leads, and
// everything else is copied.
TEST_F(Commands, CopyIntoAnExistingFolderNeverWritesThroughALinkInside) {
  const fs::path payload = sb().dir / "docs-payload" / "Product";
  sb().Write(payload / "Docs/top.txt", "top");
  sb().Write(payload / "Docs/note.txt", "note");
  sb().Write(payload / "Docs/sub/guide.txt", "guide");
  sb().Write(payload / "Docs/sub/deeper/more.txt", "more");
  sb().Write(payload / "Docs/Merged/new.txt", "new");
  sb().Write(Place("shared/Docs/mine.txt"), "mine");
  sb().Write(Place("shared/Docs/Merged/old.txt"), "old");
  sb().Write(Place("elsewhere/kept.txt"), "kept");
  sb().Write(Place("their.txt"), "theirs");
  fs::create_directory_symlink(Place("elsewhere"), Place("shared/Docs/sub"));
  fs::create_symlink(Place("their.txt"), Place("shared/Docs/note.txt"));
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPostCopy", "Docs=" + P("shared/Docs")}},
                                 {{"payload", payload.string()}});
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{InstallError("Folder Copy Failed: Docs")}) << r.Describe();
  std::vector<std::string> elsewhere;
  for (const auto& e : fs::recursive_directory_iterator(Place("elsewhere")))
    elsewhere.push_back(fs::relative(e.path(), Place("elsewhere")).string());
  EXPECT_EQ(elsewhere, std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(sb().Read(Place("their.txt")), "theirs");
  EXPECT_TRUE(fs::is_symlink(Place("shared/Docs/sub")));
  EXPECT_TRUE(fs::is_symlink(Place("shared/Docs/note.txt")));
  EXPECT_EQ(sb().Read(Place("shared/Docs/top.txt")), "top");
  EXPECT_EQ(sb().Read(Place("shared/Docs/mine.txt")), "mine");
  EXPECT_EQ(sb().Read(Place("shared/Docs/Merged/old.txt")), "old");
  EXPECT_EQ(sb().Read(Place("shared/Docs/Merged/new.txt")), "new");
}

// ----------------------------------------------------------------------------- links on the way

// Who made a link of the table: the installer's own user (root when the tests run as root), or
// another user, given the link with lchown (which needs root: those rows are skipped otherwise).
enum class Owner { kOwn, kOther };

// A copy rule whose destination's way holds a link. A link that only root or the installer's user
// could have made, in a folder nobody else may change, is followed at any level, the last one too;
// any other link (put there by another user, or standing in a folder anyone may change) is refused:
// the folder check's message (when the check runs) and the copy's own failure are what is shown,
// and nothing lands where the link leads; such a link that is the destination itself is replaced as
// itself. A deletion or a permission change takes the same way to its item, and acts on the item
// itself (a link as a link); its refused way is shown nowhere, and told in the transcript.
struct LinkCase {
  const char* name;
  Owner owner;                                  // of every link the row makes (kOther: needs root)
  std::function<void(Commands&, Owner)> setUp;  // links and folders below place/
  const char* rule;                             // "@" stands for place/
  const char* refusedLevel;                     // the level of the folder check's message; nullptr: none
  const char* failure;                          // the copy's message; nullptr: the copy is made
  std::function<void(Commands&)> check;
  const char* refusedWay = nullptr;  // the level every "refused" of the transcript names; nullptr: none
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkOnTheWay : public Commands, public ::testing::WithParamInterface<LinkCase> {};

// Everything below place/elsewhere, as relative paths: what a refused link leads to must stay as it was.
std::vector<std::string> ElsewhereEntries(Commands& t) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(t.Place("elsewhere")))
    entries.push_back(fs::relative(e.path(), t.Place("elsewhere")).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

void ExpectElsewhereUntouched(Commands& t) {
  EXPECT_EQ(ElsewhereEntries(t), (std::vector<std::string>{"file.txt", "sub"}));
  EXPECT_EQ(t.sb().Read(t.Place("elsewhere/file.txt")), "theirs");
}

TEST_P(LinkOnTheWay, OnlyATrustedLinkIsFollowed) {
  const LinkCase& c = GetParam();
  if (c.owner == Owner::kOther && ::geteuid() != 0) GTEST_SKIP() << "another user's link needs root (lchown)";
  sb().Write(Place("elsewhere/file.txt"), "theirs");
  fs::create_directories(Place("elsewhere/sub"));
  fs::permissions(Place("elsewhere/file.txt"), fs::perms(0644), fs::perm_options::replace);
  fs::permissions(Place("elsewhere/sub"), fs::perms(0755), fs::perm_options::replace);
  fs::create_directories(Place("d"));
  fs::create_directories(Place("real"));
  c.setUp(*this, c.owner);
  std::string rule = c.rule;
  for (size_t at; (at = rule.find('@')) != std::string::npos;) rule.replace(at, 1, Place().string() + "/");
  std::vector<std::string> answers;
  if (c.refusedLevel) answers.push_back("MessageModal: key Return");
  if (c.failure) answers.push_back(kOkMsgBox);
  const testkit::RunResult r = Install(rule, answers);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ExpectInstalled(Installed());
  std::vector<std::string> levels;
  for (const json& e : r.All("window"))
    if (e.value("class", "") == "MessageModal") levels.push_back(e.dump());
  if (c.refusedLevel) {
    ASSERT_FALSE(levels.empty()) << r.Describe();
    EXPECT_NE(levels.back().find("A file already exists at this path: " + P(c.refusedLevel) + "\""),
              std::string::npos)
        << levels.back();
  } else {
    EXPECT_TRUE(levels.empty()) << r.Describe();
  }
  EXPECT_EQ(r.Messages(),
            c.failure ? std::vector<std::string>{InstallError(c.failure)} : std::vector<std::string>{})
      << r.Describe();
  const std::vector<json> refused = r.All("refused");
  EXPECT_EQ(refused.empty(), c.refusedWay == nullptr) << r.Describe();
  for (const json& e : refused)
    EXPECT_EQ(e.value("level", ""), c.refusedWay ? P(c.refusedWay) : "") << e.dump();
  ExpectElsewhereUntouched(*this);
  if (c.check) c.check(*this);
}

// A link at `at` (below place/) to `target`, made by `owner`.
void LinkTo(Commands& t, const fs::path& target, const std::string& at, Owner owner) {
  fs::create_directories(t.Place(at).parent_path());
  fs::create_symlink(target, t.Place(at));
  if (owner == Owner::kOther) {
    ASSERT_EQ(::lchown(t.Place(at).c_str(), 65534, 65534), 0);
  }
}

void LinkToFolder(Commands& t, const std::string& at, Owner owner) {
  LinkTo(t, t.Place("elsewhere"), at, owner);
}

// A folder below place/ with exactly these permissions.
void FolderWithMode(Commands& t, const std::string& at, int mode) {
  fs::create_directories(t.Place(at));
  fs::permissions(t.Place(at), fs::perms(mode), fs::perm_options::replace);
}

// A link d/open/l to place/elsewhere, in a folder anyone may change.
void LinkInAFolderAnyoneMayChange(Commands& t, Owner o) {
  FolderWithMode(t, "d/open", 0777);
  LinkToFolder(t, "d/open/l", o);
}

// The folder below place/ made another user's (which needs root).
void GiveToAnotherUser(Commands& t, const std::string& at) {
  ASSERT_EQ(::chown(t.Place(at).c_str(), 65534, 65534), 0);
}

// What a refused deletion or permission change leaves as it was, besides place/elsewhere's entries.
void ExpectElsewhereModesKept(Commands& t) {
  EXPECT_EQ(Mode(t.Place("elsewhere/sub")), 0755);
  EXPECT_EQ(Mode(t.Place("elsewhere/file.txt")), 0644);
}

// The trusted ways of the deletion and permission rows: d/mid leads to place/real, which holds
// these, and d/last to place/elsewhere/sub.
void TrustedWaysWithItems(Commands& t, Owner o) {
  t.sb().Write(t.Place("real/x.txt"), "x");
  t.sb().Write(t.Place("real/tree/y.txt"), "y");
  FolderWithMode(t, "real/shut", 0700);
  LinkTo(t, "../real", "d/mid", o);
  LinkTo(t, t.Place("elsewhere/sub"), "d/last", o);
}

void ExpectDeletedThroughTheTrustedWays(Commands& t) {
  EXPECT_FALSE(fs::exists(t.Place("real/x.txt")));
  EXPECT_FALSE(fs::exists(t.Place("real/tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.Place("d/last"))));
}

const char kTool[] = "#!/bin/sh\necho tool\n";
const char kReadme[] = "the product\n";

const LinkCase kLinkCases[] = {
    // Another user's links.
    {"FileIntoALinkedFolder", Owner::kOther, [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); },
     "readme.txt=@d/l/t.txt", "d/l", "File Copy Failed: readme.txt", nullptr},
    {"FolderIntoALinkedFolder", Owner::kOther, [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); },
     "bin=@d/l/C", "d/l", "Folder Copy Failed: bin", nullptr},
    // The folder above exists by the link's way, so the check has nothing to say: the copy refuses.
    {"FileBelowALinkedFolderWhoseInsideExists", Owner::kOther,
     [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); }, "readme.txt=@d/l/sub/t.txt", nullptr,
     "File Copy Failed: readme.txt", nullptr},
    {"FolderBelowALinkedFolderWhoseInsideExists", Owner::kOther,
     [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); }, "bin=@d/l/sub/C", nullptr,
     "Folder Copy Failed: bin", nullptr},
    // A link higher up: the check stops at it and makes none of the levels below.
    {"LinkHigherUpWithLevelsToMake", Owner::kOther, [](Commands& t, Owner o) { LinkToFolder(t, "top", o); },
     "readme.txt=@top/new/deeper/t.txt", "top", "File Copy Failed: readme.txt", nullptr},
    {"LinkToAFileOnTheWay", Owner::kOther,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("elsewhere/file.txt"), "d/f", o); },
     "readme.txt=@d/f/t.txt", "d/f", "File Copy Failed: readme.txt", nullptr},
    {"LinkToAFileOnTheWayOfAFolder", Owner::kOther,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("elsewhere/file.txt"), "d/f", o); }, "bin=@d/f/C", "d/f",
     "Folder Copy Failed: bin", nullptr},
    // The destination itself: the link goes, as itself, and the copy takes its place.
    {"DestinationIsALinkToAFile", Owner::kOther,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("elsewhere/file.txt"), "d/t.txt", o); },
     "readme.txt=@d/t.txt", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_FALSE(fs::is_symlink(t.Place("d/t.txt")));
       EXPECT_EQ(t.sb().Read(t.Place("d/t.txt")), kReadme);
     }},
    {"DestinationIsALinkToAFolder", Owner::kOther, [](Commands& t, Owner o) { LinkToFolder(t, "d/C", o); },
     "bin=@d/C", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_FALSE(fs::is_symlink(t.Place("d/C")));
       EXPECT_EQ(t.sb().Read(t.Place("d/C/tool")), kTool);
     }},

    // A folder the command list makes takes the same way: nothing is made where another user's link
    // leads, and a trusted link is followed.
    {"CreateFolderBelowAnotherUsersLink", Owner::kOther,
     [](Commands& t, Owner o) { LinkToFolder(t, "top", o); }, "createfolder=@top/new/deeper", "top", nullptr,
     [](Commands& t) { EXPECT_FALSE(fs::exists(t.Place("top/new"))); }},
    {"CreateFolderThroughATrustedLink", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, "../real", "d/mid", o); }, "createfolder=@d/mid/new/deeper",
     nullptr, nullptr, [](Commands& t) { EXPECT_TRUE(fs::is_directory(t.Place("real/new/deeper"))); }},

    // The installer's own user's links, in folders nobody else may change: followed.
    {"FileThroughATrustedLinkAtTheFirstLevel", Owner::kOwn,
     [](Commands& t, Owner o) {
       fs::create_directories(t.Place("real/a"));
       LinkTo(t, t.Place("real"), "first", o);
     },
     "readme.txt=@first/a/t.txt", nullptr, nullptr,
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("real/a/t.txt")), kReadme); }},
    {"FolderThroughATrustedLinkAtTheFirstLevel", Owner::kOwn,
     [](Commands& t, Owner o) {
       fs::create_directories(t.Place("real/a"));
       LinkTo(t, t.Place("real"), "first", o);
     },
     "bin=@first/a/C", nullptr, nullptr,
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("real/a/C/tool")), kTool); }},
    // A relative link in the middle, with levels to make below it: they are made where it leads.
    {"FileThroughATrustedLinkInTheMiddleWithLevelsToMake", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, "../real", "d/mid", o); }, "readme.txt=@d/mid/new/deeper/t.txt",
     nullptr, nullptr,
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("real/new/deeper/t.txt")), kReadme); }},
    {"FolderThroughATrustedLinkInTheMiddleWithLevelsToMake", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, "../real", "d/mid", o); }, "bin=@d/mid/new/C", nullptr, nullptr,
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("real/new/C/tool")), kTool); }},
    // The last level: what the link leads to is replaced, or merged into; the link stays.
    {"FileOntoATrustedLinkAtTheLastLevel", Owner::kOwn,
     [](Commands& t, Owner o) {
       t.sb().Write(t.Place("real/target.txt"), "old");
       LinkTo(t, t.Place("real/target.txt"), "d/t.txt", o);
     },
     "readme.txt=@d/t.txt", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_TRUE(fs::is_symlink(t.Place("d/t.txt")));
       EXPECT_EQ(t.sb().Read(t.Place("real/target.txt")), kReadme);
     }},
    {"FolderOntoATrustedLinkAtTheLastLevel", Owner::kOwn,
     [](Commands& t, Owner o) {
       t.sb().Write(t.Place("real/C/old.txt"), "old");
       LinkTo(t, t.Place("real/C"), "d/C", o);
     },
     "bin=@d/C", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_TRUE(fs::is_symlink(t.Place("d/C")));
       EXPECT_EQ(t.sb().Read(t.Place("real/C/tool")), kTool);
       EXPECT_EQ(t.sb().Read(t.Place("real/C/old.txt")), "old");
     }},
    // Others may write into a sticky folder, but not take away or replace a link they do not own.
    {"FileThroughATrustedLinkInAStickyFolder", Owner::kOwn,
     [](Commands& t, Owner o) {
       FolderWithMode(t, "d/sticky", 01777);
       LinkTo(t, t.Place("real"), "d/sticky/l", o);
     },
     "readme.txt=@d/sticky/l/t.txt", nullptr, nullptr,
     [](Commands& t) { EXPECT_EQ(t.sb().Read(t.Place("real/t.txt")), kReadme); }},

    // A link of a trusted owner that anyone could have replaced, in a folder anyone may change.
    {"FileThroughALinkInAFolderAnyoneMayChange", Owner::kOwn,
     [](Commands& t, Owner o) { LinkInAFolderAnyoneMayChange(t, o); }, "readme.txt=@d/open/l/t.txt",
     "d/open/l", "File Copy Failed: readme.txt", nullptr},
    {"FolderThroughALinkInAFolderAnyoneMayChange", Owner::kOwn,
     [](Commands& t, Owner o) { LinkInAFolderAnyoneMayChange(t, o); }, "bin=@d/open/l/C", "d/open/l",
     "Folder Copy Failed: bin", nullptr},
    {"FileOntoALinkInAFolderAnyoneMayChangeReplacesTheLink", Owner::kOwn,
     [](Commands& t, Owner o) {
       FolderWithMode(t, "d/open", 0777);
       LinkTo(t, t.Place("elsewhere/file.txt"), "d/open/t.txt", o);
     },
     "readme.txt=@d/open/t.txt", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_FALSE(fs::is_symlink(t.Place("d/open/t.txt")));
       EXPECT_EQ(t.sb().Read(t.Place("d/open/t.txt")), kReadme);
     }},
    // A trusted link that leads to a file is no folder on the way.
    {"FileThroughATrustedLinkToAFile", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("elsewhere/file.txt"), "d/f", o); },
     "readme.txt=@d/f/t.txt", "d/f", "File Copy Failed: readme.txt", nullptr},
    {"FolderThroughATrustedLinkToAFile", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("elsewhere/file.txt"), "d/f", o); }, "bin=@d/f/C", "d/f",
     "Folder Copy Failed: bin", nullptr},
    // As the destination itself it is followed: the file it leads to is replaced, by a folder too, and
    // where it leads to nothing the copy is made there.
    {"FolderOntoATrustedLinkToAFile", Owner::kOwn,
     [](Commands& t, Owner o) {
       t.sb().Write(t.Place("real/target.txt"), "old");
       LinkTo(t, t.Place("real/target.txt"), "d/C", o);
     },
     "bin=@d/C", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_TRUE(fs::is_symlink(t.Place("d/C")));
       EXPECT_EQ(t.sb().Read(t.Place("real/target.txt/tool")), kTool);
     }},
    {"FileOntoATrustedLinkToNothing", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("real/new.txt"), "d/t.txt", o); }, "readme.txt=@d/t.txt",
     nullptr, nullptr,
     [](Commands& t) {
       EXPECT_TRUE(fs::is_symlink(t.Place("d/t.txt")));
       EXPECT_EQ(t.sb().Read(t.Place("real/new.txt")), kReadme);
     }},
    // A trusted link that leads to nothing is no folder: nothing is made where it leads.
    {"CreateFolderThroughATrustedLinkToNothing", Owner::kOwn,
     [](Commands& t, Owner o) { LinkTo(t, t.Place("missing"), "d/none", o); }, "createfolder=@d/none/new",
     "d/none", nullptr, [](Commands& t) { EXPECT_FALSE(fs::exists(t.Place("missing"))); }},

    // Each clause of the trust, alone: the installer's own link in a folder another user owns, or in
    // one of its own that its group, or others, may write to.
    {"FileThroughAnOwnLinkInAnotherUsersFolder", Owner::kOther,
     [](Commands& t, Owner) {
       FolderWithMode(t, "d/theirs", 0755);
       LinkToFolder(t, "d/theirs/l", Owner::kOwn);
       GiveToAnotherUser(t, "d/theirs");
     },
     "readme.txt=@d/theirs/l/t.txt", "d/theirs/l", "File Copy Failed: readme.txt", nullptr},
    {"FileThroughALinkInAFolderItsGroupMayWrite", Owner::kOwn,
     [](Commands& t, Owner o) {
       FolderWithMode(t, "d/group", 0775);
       LinkToFolder(t, "d/group/l", o);
     },
     "readme.txt=@d/group/l/t.txt", "d/group/l", "File Copy Failed: readme.txt", nullptr},
    {"FileThroughALinkInAFolderOthersMayWrite", Owner::kOwn,
     [](Commands& t, Owner o) {
       FolderWithMode(t, "d/others", 0757);
       LinkToFolder(t, "d/others/l", o);
     },
     "readme.txt=@d/others/l/t.txt", "d/others/l", "File Copy Failed: readme.txt", nullptr},

    // Deletions and permission changes: another user's link on the way, and one in a folder anyone
    // may change, are refused; nothing where they lead is deleted or opened.
    {"DeleteThroughAnotherUsersLink", Owner::kOther, [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); },
     "delete=@d/l/file.txt|delete=@d/l/sub", nullptr, nullptr, nullptr, "d/l"},
    {"PreInstallDeleteThroughAnotherUsersLink", Owner::kOther,
     [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); },
     "preinstalldelete=@d/l/file.txt|preinstalldelete=@d/l/sub", nullptr, nullptr, nullptr, "d/l"},
    {"AllUsersFullAccessThroughAnotherUsersLink", Owner::kOther,
     [](Commands& t, Owner o) { LinkToFolder(t, "d/l", o); },
     "allusersfullaccess=@d/l/sub|allusersfullaccess=@d/l/file.txt", nullptr, nullptr,
     ExpectElsewhereModesKept, "d/l"},
    // Another user's folder in a shared sticky folder, with their link to a folder of root's.
    {"AnotherUsersLinkInTheirFolderInASharedStickyFolder", Owner::kOther,
     [](Commands& t, Owner o) {
       FolderWithMode(t, "shared", 01777);
       FolderWithMode(t, "shared/Vendor", 0755);
       LinkToFolder(t, "shared/Vendor/Product", o);
       GiveToAnotherUser(t, "shared/Vendor");
       fs::permissions(t.Place("elsewhere"), fs::perms(0700), fs::perm_options::replace);
     },
     "allusersfullaccess=@shared/Vendor/Product/sub|delete=@shared/Vendor/Product/file.txt|"
     "delete=@shared/Vendor/Product/sub|preinstalldelete=@shared/Vendor/Product/sub",
     nullptr, nullptr,
     [](Commands& t) {
       ExpectElsewhereModesKept(t);
       EXPECT_EQ(Mode(t.Place("elsewhere")), 0700);
     },
     "shared/Vendor/Product"},
    {"DeleteThroughALinkInAFolderAnyoneMayChange", Owner::kOwn,
     [](Commands& t, Owner o) { LinkInAFolderAnyoneMayChange(t, o); },
     "delete=@d/open/l/file.txt|delete=@d/open/l/sub", nullptr, nullptr, nullptr, "d/open/l"},
    {"PreInstallDeleteThroughALinkInAFolderAnyoneMayChange", Owner::kOwn,
     [](Commands& t, Owner o) { LinkInAFolderAnyoneMayChange(t, o); },
     "preinstalldelete=@d/open/l/file.txt|preinstalldelete=@d/open/l/sub", nullptr, nullptr, nullptr,
     "d/open/l"},
    {"AllUsersFullAccessThroughALinkInAFolderAnyoneMayChange", Owner::kOwn,
     [](Commands& t, Owner o) { LinkInAFolderAnyoneMayChange(t, o); },
     "allusersfullaccess=@d/open/l/sub|allusersfullaccess=@d/open/l/file.txt", nullptr, nullptr,
     ExpectElsewhereModesKept, "d/open/l"},
    // A trusted link on the way is followed; one that is the item itself is deleted as itself, and
    // never opened through.
    {"DeleteThroughATrustedLink", Owner::kOwn, [](Commands& t, Owner o) { TrustedWaysWithItems(t, o); },
     "delete=@d/mid/x.txt|delete=@d/mid/tree|delete=@d/last", nullptr, nullptr,
     [](Commands& t) { ExpectDeletedThroughTheTrustedWays(t); }},
    {"PreInstallDeleteThroughATrustedLink", Owner::kOwn,
     [](Commands& t, Owner o) { TrustedWaysWithItems(t, o); },
     "preinstalldelete=@d/mid/x.txt|preinstalldelete=@d/mid/tree|preinstalldelete=@d/last", nullptr, nullptr,
     [](Commands& t) { ExpectDeletedThroughTheTrustedWays(t); }},
    {"AllUsersFullAccessThroughATrustedLink", Owner::kOwn,
     [](Commands& t, Owner o) { TrustedWaysWithItems(t, o); },
     "allusersfullaccess=@d/mid/shut|allusersfullaccess=@d/last", nullptr, nullptr,
     [](Commands& t) {
       EXPECT_EQ(Mode(t.Place("real/shut")), 0777);
       ExpectElsewhereModesKept(t);
     }},
};

INSTANTIATE_TEST_SUITE_P(Commands, LinkOnTheWay, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

// A folder of the test's own below /var/lock, root's link in root's /var here, removed at the end;
// Usable() is false where there is no such link to write through.
class BelowTheSystemsOwnLink {
 public:
  BelowTheSystemsOwnLink() : path_(fs::path("/var/lock") / ("tarvstub-test-" + std::to_string(::getpid()))) {
    struct stat st {};
    usable_ = ::lstat("/var/lock", &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == 0 &&
              ::access("/var/lock/", W_OK) == 0;
  }
  ~BelowTheSystemsOwnLink() {
    std::error_code ec;
    if (usable_) fs::remove_all(path_, ec);
  }
  BelowTheSystemsOwnLink(const BelowTheSystemsOwnLink&) = delete;
  BelowTheSystemsOwnLink& operator=(const BelowTheSystemsOwnLink&) = delete;
  bool Usable() const { return usable_; }
  const fs::path& operator()() const { return path_; }

 private:
  fs::path path_;
  bool usable_ = false;
};

// The system's own links lead where they lead.
TEST_F(Commands, ACopyRuleFollowsTheSystemsOwnLink) {
  const BelowTheSystemsOwnLink base;
  if (!base.Usable()) GTEST_SKIP() << "no writable /var/lock link of root's here";
  const testkit::RunResult r =
      Install("readme.txt=" + (base() / "sub/Readme.txt").string() + "|bin=" + (base() / "Tools").string());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(sb().Read(base() / "sub/Readme.txt"), kReadme);
  EXPECT_EQ(sb().Read(base() / "Tools/tool"), kTool);
}

TEST_F(Commands, DeletionsAndPermissionChangesFollowTheSystemsOwnLink) {
  const BelowTheSystemsOwnLink base;
  if (!base.Usable()) GTEST_SKIP() << "no writable /var/lock link of root's here";
  sb().Write(base() / "gone/inner.txt", "x");
  sb().Write(base() / "pre-gone.txt", "x");
  fs::create_directories(base() / "shut");
  fs::permissions(base() / "shut", fs::perms(0700), fs::perm_options::replace);
  const testkit::RunResult r = Install("delete=" + (base() / "gone").string() +
                                       "|preinstalldelete=" + (base() / "pre-gone.txt").string() +
                                       "|allusersfullaccess=" + (base() / "shut").string());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.First("refused"), nullptr) << r.Describe();
  EXPECT_FALSE(fs::exists(base() / "gone"));
  EXPECT_FALSE(fs::exists(base() / "pre-gone.txt"));
  EXPECT_EQ(Mode(base() / "shut"), 0777);
}

// ----------------------------------------------------------------------------- the copy's own way

// A copy whose destination is the item itself or lies inside it fails, however the destination is
// named (through a trusted link too), and changes nothing: the installed items stay as they were,
// a folder there inside is kept as it was, and the levels made above a destination inside go again.
TEST_F(Commands, ACopyIntoItselfFails) {
  fs::create_directories(Place());
  fs::create_directory_symlink(Installed() / "bin", Place("alias"));
  const std::string bin = (Installed() / "bin").string();
  const testkit::RunResult r =
      Install("bin=" + bin + "/inner|bin=" + bin + "|readme.txt=" + (Installed() / "readme.txt").string() +
                  "|bin=" + P("alias/deep") + "|createfolder=" + bin + "/made|bin=" + bin +
                  "/made|bin=" + bin + "/new/deeper/C",
              std::vector<std::string>(6, kOkMsgBox), FewHandles());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(),
            (std::vector<std::string>{
                InstallError("Folder Copy Failed: bin"), InstallError("Folder Copy Failed: bin"),
                InstallError("File Copy Failed: readme.txt"), InstallError("Folder Copy Failed: bin"),
                InstallError("Folder Copy Failed: bin"), InstallError("Folder Copy Failed: bin")}))
      << r.Describe();
  EXPECT_EQ(EntriesBelow(Installed()),
            (std::vector<std::string>{"bin", "bin/made", "bin/tool", "readme.txt"}));
  EXPECT_EQ(sb().Read(Installed() / "readme.txt"), kReadme);
}

// A mount of a folder inside the item copied is a way into it that going up from the destination
// never meets: a copy through it, of either pass, still meets itself among the folders it copies.
// It fails there, and leaves nothing of itself, the levels made for it included.
TEST_F(Commands, ACopyIntoItselfThroughAMountFails) {
  sb().Write(Place("src/tool"), kTool);
  sb().Write(Place("src/z.txt"), "z");  // the first entry a copy takes
  sb().Write(Place("src/sub/inner.txt"), "inner");
  fs::create_directories(Place("alias"));
  const ScopedMount mount(Place("src/sub"), Place("alias"));
  if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (it needs root)";
  // The item is named from the installation folder, as the keys of copy rules are.
  const std::string src = fs::relative(Place("src"), Installed()).string();
  const testkit::RunResult r =
      Install(src + "=" + P("alias/new") + "|" + src + "=" + P("alias/new/deeper/C") +
                  "|preinstallcopy=" + P("src") + ";" + P("alias/pre"),
              {kOkMsgBox, kOkMsgBox}, FewHandles());
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), (std::vector<std::string>{InstallError("Folder Copy Failed: src"),
                                                    InstallError("Folder Copy Failed: src")}))
      << r.Describe();
  EXPECT_EQ(EntriesBelow(Place("src")), (std::vector<std::string>{"sub", "sub/inner.txt", "tool", "z.txt"}));
}

// What a copy that met itself made goes again only while its name still holds it: a folder someone
// has put there meanwhile (here the moment before the removal) stays whole.
TEST_F(Commands, ACopyThatMetItselfTakesAwayOnlyTheFolderItMade) {
  sb().Write(Place("src/tool"), kTool);
  sb().Write(Place("src/sub/inner.txt"), "inner");
  sb().Write(Place("src/sub/theirs/kept.txt"), "kept");
  fs::create_directories(Place("alias"));
  const ScopedMount mount(Place("src/sub"), Place("alias"));
  if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (it needs root)";
  const std::string src = fs::relative(Place("src"), Installed()).string();
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fPostCopy", src + "=" + P("alias/new")}});
  testkit::RunOptions options = FewHandles();
  options.env["TARVSTUB_SWAP_BEFORE_CHANGE"] = P("alias/new") + ">" + P("alias/theirs");
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{InstallError("Folder Copy Failed: src")}) << r.Describe();
  ASSERT_TRUE(fs::is_directory(Place("alias/new.held"))) << "the swap took place";
  EXPECT_EQ(sb().Read(Place("alias/new/kept.txt")), "kept");
  EXPECT_EQ(sb().Read(Place("src/sub/inner.txt")), "inner");
}

// A folder that cannot be read is a copy that failed, never an empty folder: the rule shows its
// message and leaves no folder of that name behind, at the top or inside.
TEST_F(Commands, AFolderThatCannotBeReadIsNoEmptyOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  sb().Write(Place("tree/ok.txt"), "ok");
  sb().Write(Place("tree/locked/secret.txt"), "secret");
  sb().Write(Place("shut/secret.txt"), "secret");
  struct Reopen {
    std::vector<fs::path> folders;
    ~Reopen() {
      for (const fs::path& f : folders) fs::permissions(f, fs::perms::owner_all, fs::perm_options::add);
    }
  } reopen{{Place("tree/locked"), Place("shut")}};
  fs::permissions(Place("tree/locked"), fs::perms::none, fs::perm_options::replace);
  fs::permissions(Place("shut"), fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
  // The items are named from the installation folder, as the keys of copy rules are.
  const std::string tree = fs::relative(Place("tree"), Installed()).string();
  const std::string shut = fs::relative(Place("shut"), Installed()).string();
  const testkit::RunResult r = Install(tree + "=" + P("copy/tree") + "|" + shut + "=" + P("copy/shut") +
                                           "|preinstallcopy=" + P("shut") + ";" + P("precopy"),
                                       {kOkMsgBox, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), (std::vector<std::string>{InstallError("Folder Copy Failed: tree"),
                                                    InstallError("Folder Copy Failed: shut")}))
      << r.Describe();
  EXPECT_EQ(sb().Read(Place("copy/tree/ok.txt")), "ok");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Place("copy/tree/locked"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Place("copy/shut"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Place("precopy"))));
}

// Every write, removal and fill of a copy goes through the folders it holds: a level swapped for a
// link (someone else's doing, the moment after the way was held) sends none of it where the link
// leads, and the copy lands in the folder that was held, now moved aside.
TEST_F(Commands, ALevelSwappedForALinkAfterTheHoldTakesNothingElsewhere) {
  sb().Write(Place("d1/t.txt"), "old");
  sb().Write(Place("d2/C/old.txt"), "old");
  sb().Write(Place("elsewhere1/t.txt"), "theirs");
  fs::create_directories(Place("elsewhere2/C"));
  const testkit::Bundle b = Make(
      {{"fApplicationFolder", true}, {"fPostCopy", "readme.txt=" + P("d1/t.txt") + "|bin=" + P("d2/C")}});
  testkit::RunOptions options;
  options.env["TARVSTUB_SWAP_AFTER_HOLD"] =
      P("d1") + ">" + P("elsewhere1") + "|" + P("d2") + ">" + P("elsewhere2");
  const testkit::RunResult r = Run(b, {kInstall}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ASSERT_TRUE(fs::is_symlink(Place("d1"))) << "the swap took place";
  ASSERT_TRUE(fs::is_symlink(Place("d2"))) << "the swap took place";
  EXPECT_EQ(sb().Read(Place("d1.held/t.txt")), kReadme);
  EXPECT_EQ(sb().Read(Place("d2.held/C/tool")), kTool);
  EXPECT_EQ(sb().Read(Place("d2.held/C/old.txt")), "old");
  EXPECT_EQ(sb().Read(Place("elsewhere1/t.txt")), "theirs");
  EXPECT_TRUE(fs::is_empty(Place("elsewhere2/C")));
}

// The missing levels above a copy's destination are made in the folders held on the way: a level
// swapped for a link the moment after it was held gets no folder made through the link. The copy then
// finds the destination's way leading where the new link leads, where the levels are missing, and
// fails.
TEST_F(Commands, ALinkPutOnTheWayWhileLevelsAreMadeGetsNoFolderMadeThroughIt) {
  fs::create_directories(Place("d"));
  fs::create_directories(Place("elsewhere"));
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fPostCopy", "readme.txt=" + P("d/new/deeper/t.txt")}});
  testkit::RunOptions options;
  options.env["TARVSTUB_SWAP_AFTER_HOLD"] = P("d") + ">" + P("elsewhere");
  const testkit::RunResult r = Run(b, {kInstall, kOkMsgBox}, options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  ASSERT_TRUE(fs::is_symlink(Place("d"))) << "the swap took place";
  EXPECT_TRUE(fs::is_empty(Place("elsewhere")));
  EXPECT_TRUE(fs::is_directory(Place("d.held/new/deeper")));
  EXPECT_EQ(r.Messages(), std::vector<std::string>{InstallError("File Copy Failed: readme.txt")})
      << r.Describe();
}

// ----------------------------------------------------------------------------- pre-install pass

struct PreCase {
  const char* name;
  std::function<void(Commands&, const fs::path& place)> setUp;
  std::function<std::string(const fs::path& place)> list;
  std::function<void(Commands&, const fs::path& place)> check;
};

void PrintTo(const PreCase& c, std::ostream* os) {
  *os << c.name;
}

class PreInstall : public Commands, public ::testing::WithParamInterface<PreCase> {};

// The pass runs before the folder is chosen: a cancelled chooser still finds it done, and nothing
// of the post-install pass has run.
TEST_P(PreInstall, Entry) {
  const PreCase& c = GetParam();
  const fs::path place = Place();
  fs::create_directories(place);
  sb().Write(place / "post-target.txt", "stays");
  if (c.setUp) c.setUp(*this, place);
  const std::string list = c.list(place) + "|delete=" + (place / "post-target.txt").string() + "|";
  const testkit::Bundle b = Make({{"fApplicationFolder", false}, {"fPostCopy", list}});
  const testkit::RunResult r = Run(b, {kInstall, "SelectFolderDialog: cancel"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.First("shell"), nullptr);
  EXPECT_TRUE(fs::exists(place / "post-target.txt"));
  c.check(*this, place);
}

const PreCase kPreCases[] = {
    {"DeleteFolderNeverFollowsALink",
     [](Commands& t, const fs::path& place) {
       t.sb().Write(place / "old/a/b.txt", "x");
       t.sb().Write(place / "keep/kept.txt", "kept");
       fs::create_directory_symlink(place / "keep", place / "old/a/link");
     },
     [](const fs::path& place) { return "PreInstallDelete=" + (place / "old").string(); },
     [](Commands& t, const fs::path& place) {
       EXPECT_FALSE(fs::exists(place / "old"));
       EXPECT_EQ(t.sb().Read(place / "keep/kept.txt"), "kept");
     }},
    {"DeleteFile", [](Commands& t, const fs::path& place) { t.sb().Write(place / "f.txt", "x"); },
     [](const fs::path& place) { return "preinstalldelete=" + (place / "f.txt").string(); },
     [](Commands&, const fs::path& place) { EXPECT_FALSE(fs::exists(place / "f.txt")); }},
    {"HomePrefixIsNotKnownHere",
     [](Commands& t, const fs::path&) { t.sb().Write(t.sb().home / "x/y.txt", "y"); },
     [](const fs::path&) { return std::string("preinstalldelete=UserAccount/x"); },
     [](Commands& t, const fs::path&) { EXPECT_TRUE(fs::exists(t.sb().home / "x/y.txt")); }},
    {"CopyFile", [](Commands& t, const fs::path& place) { t.sb().Write(place / "a.txt", "a"); },
     [](const fs::path& place) {
       return "preinstallCOPY=" + (place / "a.txt").string() + ";" + (place / "b.txt").string();
     },
     [](Commands& t, const fs::path& place) { EXPECT_EQ(t.sb().Read(place / "b.txt"), "a"); }},
    {"CopyFolder", [](Commands& t, const fs::path& place) { t.sb().Write(place / "dirA/sub/f.txt", "f"); },
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "dirA").string() + ";" + (place / "dirB").string();
     },
     [](Commands& t, const fs::path& place) { EXPECT_EQ(t.sb().Read(place / "dirB/sub/f.txt"), "f"); }},
    {"ExistingDestinationIsKept",
     [](Commands& t, const fs::path& place) {
       t.sb().Write(place / "a.txt", "a");
       t.sb().Write(place / "b.txt", "mine");
       fs::create_directories(place / "c");
     },
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "a.txt").string() + ";" + (place / "b.txt").string() +
              "|preinstallcopy=" + (place / "a.txt").string() + ";" + (place / "c").string();
     },
     [](Commands& t, const fs::path& place) {
       EXPECT_EQ(t.sb().Read(place / "b.txt"), "mine");
       EXPECT_TRUE(fs::is_empty(place / "c"));
     }},
    // A link in a folder anyone may change could be anyone's doing.
    {"CopyNeverPassesAnUntrustedLinkOnTheWay",
     [](Commands& t, const fs::path& place) {
       t.sb().Write(place / "a.txt", "a");
       t.sb().Write(place / "dirA/f.txt", "f");
       fs::create_directories(place / "elsewhere");
       fs::create_directories(place / "open");
       fs::permissions(place / "open", fs::perms(0777), fs::perm_options::replace);
       fs::create_directory_symlink(place / "elsewhere", place / "open/l");
     },
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "a.txt").string() + ";" + (place / "open/l/b.txt").string() +
              "|preinstallcopy=" + (place / "dirA").string() + ";" + (place / "open/l/dirB").string();
     },
     [](Commands&, const fs::path& place) { EXPECT_TRUE(fs::is_empty(place / "elsewhere")); }},
    {"CopyFollowsATrustedLink",
     [](Commands& t, const fs::path& place) {
       t.sb().Write(place / "a.txt", "a");
       t.sb().Write(place / "dirA/f.txt", "f");
       fs::create_directories(place / "real");
       fs::create_directory_symlink(place / "real", place / "l");
     },
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "a.txt").string() + ";" + (place / "l/b.txt").string() +
              "|preinstallcopy=" + (place / "dirA").string() + ";" + (place / "l/dirB").string();
     },
     [](Commands& t, const fs::path& place) {
       EXPECT_EQ(t.sb().Read(place / "real/b.txt"), "a");
       EXPECT_EQ(t.sb().Read(place / "real/dirB/f.txt"), "f");
     }},
    {"PathsAreReadAsTheirTextReads",
     [](Commands& t, const fs::path& place) {
       t.sb().Write(place / "a.txt", "a");
       t.sb().Write(place / "f.txt", "f");
     },
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "x/../a.txt").string() + ";" + (place / "y/../b.txt").string() +
              "|preinstalldelete=" + (place / "z/./../f.txt").string();
     },
     [](Commands& t, const fs::path& place) {
       EXPECT_EQ(t.sb().Read(place / "b.txt"), "a");
       EXPECT_FALSE(fs::exists(place / "f.txt"));
       for (const char* level : {"x", "y", "z"})
         EXPECT_FALSE(fs::exists(fs::symlink_status(place / level))) << level;
     }},
    {"MissingSourceDoesNothing", nullptr,
     [](const fs::path& place) {
       return "preinstallcopy=" + (place / "none").string() + ";" + (place / "b").string();
     },
     [](Commands&, const fs::path& place) { EXPECT_FALSE(fs::exists(place / "b")); }},
};

INSTANTIATE_TEST_SUITE_P(Commands, PreInstall, ::testing::ValuesIn(kPreCases),
                         [](const ::testing::TestParamInfo<PreCase>& info) {
                           return std::string(info.param.name);
                         });

// ----------------------------------------------------------------------------- paths as data

// Names that a shell would take apart or act on.
const char* const kAwkwardNames[] = {
    "with space",       "it's", "\"double\"", "dollar $HOME", "semi; touch PWNED", "back`touch PWNED`tick",
    "sub$(touch PWNED)"};

TEST_F(Commands, PathsThatAShellWouldTakeApartDoWhatTheEntrySaysAndNothingElse) {
  std::string list;
  for (const char* name : kAwkwardNames) {
    const std::string n = name;
    sb().Write(Place(n + "-del/inner.txt"), "x");
    sb().Write(Place(n + "-open/inner.txt"), "x");
    fs::permissions(Place(n + "-open"), fs::perms(0700));
    list += "delete=" + P(n + "-del") + "|createfolder=" + P(n + "-new/sub") +
            "|allusersfullaccess=" + P(n + "-open") + "|readme.txt=" + P(n + "-copy/readme " + n + ".txt") +
            "|bin=UserAccount/" + n + "|";
  }
  list += "preinstalldelete=" + P("pre it's; $x/`y`");
  sb().Write(Place("pre it's; $x/`y`/f"), "f");
  const testkit::RunResult r = Install(list);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.First("shell"), nullptr) << r.Describe();
  for (const char* name : kAwkwardNames) {
    SCOPED_TRACE(name);
    const std::string n = name;
    EXPECT_FALSE(fs::exists(Place(n + "-del")));
    EXPECT_TRUE(fs::is_directory(Place(n + "-new/sub")));
    EXPECT_EQ(Mode(Place(n + "-open")), 0777);
    EXPECT_EQ(sb().Read(Place(n + "-copy/readme " + n + ".txt")), "the product\n");
    EXPECT_TRUE(fs::is_regular_file(sb().home / n / "tool"));
  }
  EXPECT_FALSE(fs::exists(Place("pre it's; $x/`y`")));
  EXPECT_TRUE(fs::exists(Place("pre it's; $x")));
  // Nothing was run: no file that a command in a name would have made exists anywhere here.
  for (const auto& e : fs::recursive_directory_iterator(sb().dir))
    EXPECT_NE(e.path().filename(), "PWNED") << e.path();
}

}  // namespace
}  // namespace engine_test

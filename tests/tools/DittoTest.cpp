// Our ditto against archives made by Info-ZIP and Python's zipfile, against itself, and against
// hostile and damaged archives.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "tests/tools/ToolTest.h"

namespace tooltest {
namespace {

using Ditto = ToolTest;
using nlohmann::json;

// Info-ZIP is run inside src, so the archive's top entry is "Sample App". -y stores links as
// links.
TEST_F(Ditto, ExpandsInfoZipArchiveIntoNewNestedFolder) {
  MakeProductTree(dir / "src/Sample App");
  Result zipped = Run({"zip", "-qry", "../made by zip.zip", "Sample App"}, dir / "src");
  ASSERT_EQ(zipped.status, 0) << zipped.err;

  // Neither "new parent" nor "dest" exists yet, so both levels must be created.
  Result r = Run({kDitto, "-xk", (dir / "made by zip.zip").string(), (dir / "new parent/dest").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Snapshot compares every item's kind, mode and contents, so the expanded tree must equal the
  // source exactly.
  EXPECT_EQ(Snapshot(dir / "new parent/dest"), Snapshot(dir / "src"));
}

TEST_F(Ditto, ExpandsPythonZipfileArchiveWithItsModes) {
  // Each entry gives a name, data and a mode. "store" keeps the data uncompressed, and an entry
  // without a mode has no Unix attributes.
  PythonZip(R"([
    {"name": "App/", "mode": 16877},
    {"name": "App/tool", "data": "#!/bin/sh\n", "mode": 33261},
    {"name": "App/notes.txt", "data": "notes", "mode": 33188, "store": true},
    {"name": "App/private.txt", "data": "mine", "mode": 33152},
    {"name": "App/link", "data": "tool", "mode": 41471},
    {"name": "App/setuid", "data": "s", "mode": 35309},
    {"name": "App/sub/plain.txt", "data": "no unix attributes"},
    {"name": "__MACOSX/App/._tool", "data": "resource fork", "mode": 33188}
  ])",
            dir / "py.zip");
  Result r = Run({kDitto, "-xk", (dir / "py.zip").string(), (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto snap = Snapshot(dir / "out");
  EXPECT_EQ(snap["App"], "dir 755");
  EXPECT_EQ(snap["App/tool"], "file 755 #!/bin/sh\n");
  EXPECT_EQ(snap["App/notes.txt"], "file 644 notes");
  EXPECT_EQ(snap["App/private.txt"], "file 600 mine");
  EXPECT_EQ(snap["App/link"], "link -> tool");
  // Set-user and set-group bits never come out of an archive.
  EXPECT_EQ(snap["App/setuid"], "file 755 s");
  EXPECT_EQ(ReadBytes(dir / "out/App/sub/plain.txt"), "no unix attributes");
  // __MACOSX entries are left out of the expansion.
  EXPECT_FALSE(fs::exists(dir / "out/__MACOSX"));
}

// Archives made by this ditto must expand back to the source. They must also pass unzip's test and
// list the modes and methods zipfile expects.
TEST_F(Ditto, CreatedArchivesRoundTripAndOpenElsewhere) {
  MakeProductTree(dir / "src/Sample App");
  struct Case {
    bool keepParent;
    fs::path expanded;  // where the tree lands, relative to the expansion folder
  };
  // With --keepParent the tree lands under "Sample App". Without it, the folder's contents land
  // directly in the expansion folder.
  for (const Case& c : {Case{true, "Sample App"}, Case{false, "."}}) {
    SCOPED_TRACE(c.keepParent ? "--keepParent" : "contents only");
    const fs::path zip = dir / (c.keepParent ? "parent.zip" : "contents.zip");
    const fs::path out = dir / (c.keepParent ? "out parent" : "out contents");
    std::vector<std::string> create = {kDitto, "-ck", (dir / "src/Sample App").string(), zip.string()};
    // --keepParent goes after -ck: {ditto, -ck, --keepParent, source, zip}.
    if (c.keepParent) create.insert(create.begin() + 2, "--keepParent");
    Result made = Run(create);
    ASSERT_EQ(made.status, 0) << made.err;

    Result r = Run({kDitto, "-xk", zip.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(out / c.expanded), Snapshot(dir / "src/Sample App"));

    Result tested = Run({"unzip", "-tq", zip.string()});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    // Prints each entry's name, method and the Unix mode held in the upper 16 bits of
    // external_attr.
    Result listed = Run({"python3", "-c",
                         "import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                         "    print(i.filename, i.compress_type, oct(i.external_attr >> 16))\n",
                         zip.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string top = c.keepParent ? "Sample App/" : "";
    // The executable file must be deflated (method 8) with mode 0o100755. The link Current must be
    // stored (method 0) with link mode 0o120777.
    EXPECT_NE(listed.out.find(top + "Contents/MacOS/run tool 8 0o100755\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(top + "Current 0 0o120777\n"), std::string::npos) << listed.out;
  }
}

TEST_F(Ditto, CreatesArchiveOfSingleFileUnderItsName) {
  WriteBytes(dir / "single file.txt", "one");
  ASSERT_EQ(Run({kDitto, "-ck", (dir / "single file.txt").string(), (dir / "one.zip").string()}).status, 0);
  // -x and -k given as separate options are also accepted.
  ASSERT_EQ(Run({kDitto, "-x", "-k", (dir / "one.zip").string(), (dir / "out").string()}).status, 0);
  EXPECT_EQ(ReadBytes(dir / "out/single file.txt"), "one");
}

// An archive that cannot be made whole never costs what lies at its place, or its source.
struct CreateCase {
  // One case of creating an archive that must either be written whole or change nothing.
  const char* name;
  std::vector<std::string> args;  // relative to the scratch folder where they do not start with "-"
  bool made;                      // the archive "out.zip" was written
};

// gtest prints the case by its name.
void PrintTo(const CreateCase& c, std::ostream* os) {
  *os << c.name;
}

// The folder's items without the runner's own output captures.
std::map<std::string, std::string> Items(const fs::path& root) {
  // Removes the runner's capture files from a folder's items. These are names starting with ".err"
  // or ".out" followed only by digits from position 4. ".err12" and ".out" are dropped, while
  // ".errors" is kept.
  auto items = Snapshot(root);
  std::erase_if(items, [](const auto& item) {
    const std::string& n = item.first;
    return (n.rfind(".err", 0) == 0 || n.rfind(".out", 0) == 0) &&
           n.find_first_not_of("0123456789", 4) == std::string::npos;
  });
  return items;
}

class DittoCreate : public ToolTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(DittoCreate, WritesWholeOrLeavesEverythingAsItWas) {
  // Scratch layout: a source with one file, a file to archive over itself, an old archive to
  // replace, and a link to src by its relative name.
  WriteBytes(dir / "src/a.txt", "a");
  WriteBytes(dir / "file.txt", "precious");
  WriteBytes(dir / "out.zip", "old archive");
  fs::create_directory_symlink("src", dir / "srclink");
  fs::create_directory(dir / "src/fifo-holder");
  // The snapshot is taken before the FIFO is made. The FIFO is removed again before comparing.
  const auto before = Items(dir);
  std::vector<std::string> argv = {kDitto};
  // Arguments not starting with "-" are joined to the scratch folder.
  for (const auto& a : GetParam().args) argv.push_back(a[0] == '-' ? a : (dir / a).string());
  if (std::string(GetParam().name) == "UnreadableEntryMidway") {
    // UnreadableEntryMidway adds a FIFO inside src, and that case expects the archive to fail.
    ASSERT_EQ(Run({"mkfifo", (dir / "src/fifo-holder/pipe").string()}).status, 0);
  }
  Result r = Run(argv);
  if (GetParam().made) {
    ASSERT_EQ(r.status, 0) << r.err;
    // A written archive must expand, and its a.txt must read back. The expansion is then removed,
    // so no extra items remain in the folder.
    ASSERT_EQ(Run({kDitto, "-xk", (dir / "out.zip").string(), (dir / "x").string()}).status, 0);
    EXPECT_EQ(ReadBytes(dir / "x/a.txt"), "a");
    fs::remove_all(dir / "x");
  } else {
    // A refusal exits 1 with a "ditto: " message. Any temporary file or changed item would make
    // the comparison fail.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ditto: "), std::string::npos) << r.err;
    fs::remove(dir / "src/fifo-holder/pipe");
    EXPECT_EQ(Items(dir), before) << "nothing changed, no temporary left behind";
  }
}

// Refused outputs include the source file itself, or the same file by another name through src/...
// They also include a path inside the source, directly or through srclink, the source folder
// itself, and a missing source.
INSTANTIATE_TEST_SUITE_P(
    Ditto, DittoCreate,
    ::testing::Values(CreateCase{"ReplacesAnOldArchive", {"-ck", "src", "out.zip"}, true},
                      CreateCase{"FileOverItself", {"-ck", "file.txt", "file.txt"}, false},
                      CreateCase{
                          "FileOverItselfByAnotherName", {"-ck", "file.txt", "src/../file.txt"}, false},
                      CreateCase{"InsideItsSource", {"-ck", "src", "src/self.zip"}, false},
                      CreateCase{"InsideItsSourceThroughALink", {"-ck", "src", "srclink/self.zip"}, false},
                      CreateCase{"SourceItselfAsOutput", {"-ck", "src", "src"}, false},
                      CreateCase{"MissingSource", {"-ck", "missing", "out.zip"}, false},
                      CreateCase{"UnreadableEntryMidway", {"-ck", "src", "out.zip"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ditto, ExpandsIntoExistingFolderKeepingWhatItHolds) {
  // The destination already holds one file the archive does not mention and one it replaces.
  WriteBytes(dir / "dest/App/old.txt", "old");
  WriteBytes(dir / "dest/App/shared.txt", "before");
  PythonZip(R"([{"name": "App/shared.txt", "data": "after", "mode": 33188},
                {"name": "App/new.txt", "data": "new", "mode": 33188}])",
            dir / "update.zip");
  Result r = Run({kDitto, "-xk", (dir / "update.zip").string(), (dir / "dest").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Expanding into an existing folder keeps old.txt, overwrites shared.txt and adds new.txt.
  EXPECT_EQ(ReadBytes(dir / "dest/App/old.txt"), "old");
  EXPECT_EQ(ReadBytes(dir / "dest/App/shared.txt"), "after");
  EXPECT_EQ(ReadBytes(dir / "dest/App/new.txt"), "new");
}

TEST_F(Ditto, RefusesEntriesThatLeaveTheFolder) {
  // kFile is the mode of a plain file entry and kLink that of a link entry, as used throughout
  // this file.
  const int kFile = 33188, kLink = 41471;
  struct Case {
    const char* what;
    json entries;  // "OUTSIDE" in a name or link target stands for the absolute outside folder
  };
  // Each entry expanded into root(i)/dest would reach root(i)/outside. For example,
  // "../outside/evil.txt" and "a/../../outside/evil.txt" both end at root(i)/outside/evil.txt. The
  // link "a" with target "b/../.." climbs to root(i), one level above dest.
  const std::vector<Case> cases = {
      {"dot-dot entry", json::array({{{"name", "ok.txt"}, {"data", "ok"}, {"mode", kFile}},
                                     {{"name", "../outside/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
      {"dot-dot inside a path", json::array({{{"name", "a/../../outside/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
      {"absolute path", json::array({{{"name", "OUTSIDE/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
      {"relative link out, then a file through it",
       json::array({{{"name", "link"}, {"data", "../outside"}, {"mode", kLink}},
                    {{"name", "link/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
      {"absolute link, then a file through it",
       json::array({{{"name", "link"}, {"data", "OUTSIDE"}, {"mode", kLink}},
                    {{"name", "link/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
      {"link climbing above its folder chain",
       json::array({{{"name", "sub/up"}, {"data", "../../outside"}, {"mode", kLink}}})},
      {"link climbing after a name", json::array({{{"name", "a"}, {"data", "b/../.."}, {"mode", kLink}}})},
      {"write through an earlier link that stays inside",
       json::array({{{"name", "d/"}, {"mode", 16877}},
                    {{"name", "link"}, {"data", "d"}, {"mode", kLink}},
                    {{"name", "link/evil.txt"}, {"data", "x"}, {"mode", kFile}}})},
  };
  // Each case gets its own folder, so one case's leftovers cannot affect another.
  auto root = [&](size_t i) { return dir / ("case" + std::to_string(i)); };
  json archives = json::object();
  for (size_t i = 0; i < cases.size(); ++i) {
    fs::create_directories(root(i) / "outside");
    std::string spec = cases[i].entries.dump();
    const std::string outside = (root(i) / "outside").string();
    // Replaces each "OUTSIDE" (7 characters) with that case's absolute outside folder before the
    // entries are parsed back.
    for (size_t at; (at = spec.find("OUTSIDE")) != std::string::npos;) spec.replace(at, 7, outside);
    archives[(root(i) / "hostile.zip").string()] = json::parse(spec);
  }
  // All archives are handed to PythonZips together as a map from archive path to entries.
  PythonZips(archives);

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path outside = root(i) / "outside";

    Result r = Run({kDitto, "-xk", (root(i) / "hostile.zip").string(), (root(i) / "dest").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    // The outside folder stays empty. Only dest, the archive and outside stand in the case folder,
    // so nothing was made beside dest.
    EXPECT_TRUE(fs::is_empty(outside));
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(root(i))) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"dest", "hostile.zip", "outside"}));
    // The last case's link stays inside dest, yet writing through it is refused as well.
    EXPECT_FALSE(fs::exists(root(i) / "dest/d/evil.txt"));
  }
}

// Someone who may write to the destination (a folder of theirs, or the one holding it) swaps a folder
// of the expansion for a link to a folder shut to them, between two entries. Nothing goes where the
// link leads: the expansion stops with its refusal. As root, the destination is another user's.
TEST_F(Ditto, AFolderSwappedForALinkBetweenEntriesTakesNothingWhereItLeads) {
  // Entries are files with kAnyoneMayWrite as their mode, holding data the archive's maker chose.
  const int kFolder = 16877, kAnyoneMayWrite = 33206;
  const auto file = [&](const char* name) {
    return json{{"name", name}, {"data", "chosen by them"}, {"mode", kAnyoneMayWrite}};
  };
  struct Case {
    const char* what;
    json entries;
    const char* swapped;  // below the destination ("" the destination itself), after the first entry in it
    bool before;          // the link stands there before the expansion starts
  };
  const std::vector<Case> cases = {
      {"the folder of a folder entry, before a file in it",
       json::array({{{"name", "d/"}, {"mode", kFolder}}, file("d/evil.txt")}), "d", false},
      {"an upper folder made for the entries, while a deeper one is held",
       json::array({file("a/b/first.txt"), file("a/b/evil.txt")}), "a", false},
      {"the destination itself", json::array({file("first.txt"), file("evil.txt")}), "", false},
      {"a link there before the expansion", json::array({file("d/evil.txt")}), "d", true},
  };
  // As root, dest is given to user and group 65534, so the destination belongs to another user.
  const bool root = ::geteuid() == 0;
  auto root_of = [&](size_t i) { return dir / ("case" + std::to_string(i)); };
  json archives = json::object();
  for (size_t i = 0; i < cases.size(); ++i) {
    fs::create_directories(root_of(i));
    archives[(root_of(i) / "their.zip").string()] = cases[i].entries;
  }
  PythonZips(archives);

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path dest = root_of(i) / "dest", closed = root_of(i) / "closed";
    fs::create_directories(dest);
    fs::create_directories(closed);
    // closed is open to its owner only.
    fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path swapped = std::string(c.swapped).empty() ? dest : dest / c.swapped;
    // In the "before" case, the link to closed is already at its place. lchown changes the link
    // itself rather than what it leads to.
    if (c.before) fs::create_directory_symlink(closed, swapped);
    if (root) {
      ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
      if (c.before) {
        ASSERT_EQ(::lchown(swapped.c_str(), 65534, 65534), 0);
      }
    }
    // Passed to ditto through env in the form "<folder to swap>><link target>". The Case comment
    // states that the swap happens after the first entry placed in that folder.
    const std::string swap = "TARVSTUB_SWAP_AFTER_ENTRY=" + swapped.string() + ">" + closed.string();

    Result r = Run({"env", swap, kDitto, "-xk", (root_of(i) / "their.zip").string(), dest.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
    // The folder must have been swapped for the link, so the refusal was caused by the link
    // itself.
    EXPECT_TRUE(fs::is_symlink(swapped)) << "the swap took place";
    EXPECT_TRUE(fs::is_empty(closed)) << "nothing went where the link leads";
  }
}

// What stands at an entry's name is replaced as itself: a link there is never written through. A
// folder gets its mode and times once its entries are in, so that a read-only one takes them and
// keeps the time the archive gives it.
TEST_F(Ditto, ReplacesWhatStandsAtANameAsItselfAndFinishesFoldersLast) {
  // readme.txt is a link to a file in closed, and "was a link" is a link to the closed folder
  // itself.
  WriteBytes(dir / "closed/secret.txt", "secret");
  WriteBytes(dir / "dest/old.txt", "old");
  fs::create_symlink(dir / "closed/secret.txt", dir / "dest/readme.txt");
  fs::create_directory_symlink(dir / "closed", dir / "dest/was a link");
  PythonZip(R"([{"name": "readme.txt", "data": "new readme", "mode": 33188},
                {"name": "old.txt", "data": "new", "mode": 33188},
                {"name": "was a link", "data": "old.txt", "mode": 41471},
                {"name": "ro/", "mode": 16749},
                {"name": "ro/inside.txt", "data": "in", "mode": 33060}])",
            dir / "update.zip");
  Result r = Run({kDitto, "-xk", (dir / "update.zip").string(), (dir / "dest").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  auto snap = Snapshot(dir / "dest");
  // readme.txt is now a file of its own, and secret.txt behind the old link is unchanged.
  EXPECT_EQ(snap["readme.txt"], "file 644 new readme");
  EXPECT_EQ(snap["old.txt"], "file 644 new");
  // The old folder link is replaced by a link to old.txt, and closed still holds only secret.txt.
  EXPECT_EQ(snap["was a link"], "link -> old.txt");
  EXPECT_EQ(snap["ro"], "dir 555");
  EXPECT_EQ(snap["ro/inside.txt"], "file 444 in");
  EXPECT_EQ(ReadBytes(dir / "closed/secret.txt"), "secret");
  EXPECT_EQ(Snapshot(dir / "closed").size(), 1u);
  struct stat folder {};
  struct stat inside {};
  ASSERT_EQ(::stat((dir / "dest/ro").c_str(), &folder), 0);
  ASSERT_EQ(::stat((dir / "dest/ro/inside.txt").c_str(), &inside), 0);
  // Writing inside.txt after the folder's time was set would change the folder's mtime, so the two
  // must match.
  EXPECT_EQ(folder.st_mtime, inside.st_mtime) << "the folder keeps the archive's time";
  // Gives the owner write access to the read-only folder again, since a non-root user cannot
  // delete the file inside it without that.
  fs::permissions(dir / "dest/ro", fs::perms::owner_all, fs::perm_options::add);
}

// An archive expanded into the folder that holds it is never replaced by an entry of its name: it is
// still being read, and what the caller deletes afterwards is the archive.
TEST_F(Ditto, NeverReplacesTheArchiveItExpands) {
  // The archive lies in dest, and its second entry has the archive's own name.
  fs::create_directories(dir / "dest");
  PythonZip(R"([{"name": "first.txt", "data": "first", "mode": 33188},
                {"name": "self.zip", "data": "not the archive", "mode": 33188}])",
            dir / "dest/self.zip");
  const std::string archive = ReadBytes(dir / "dest/self.zip");
  Result r = Run({kDitto, "-xk", (dir / "dest/self.zip").string(), (dir / "dest").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  // The refusal leaves the archive byte for byte as it was.
  EXPECT_EQ(ReadBytes(dir / "dest/self.zip"), archive);
}

// Archives the format allows that libarchive alone does not open: a comment of up to 65,535 bytes
// after the end record (libarchive looks for the record only in the last 16 KiB), and no entries.
TEST_F(Ditto, ExpandsArchivesWithLongCommentsAndEmptyArchives) {
  // PythonZip gets an object with entries and a comment here. The expanded archive goes to a
  // folder named after each case.
  struct Case {
    const char* what;
    size_t comment;
    bool entry;
  };
  for (const Case& c : {Case{"short comment", 16361, true}, Case{"comment of 16,362 bytes", 16362, true},
                        Case{"longest comment", 65535, true}, Case{"empty archive", 0, false},
                        Case{"empty archive with a comment", 40000, false}}) {
    SCOPED_TRACE(c.what);
    json entries = json::array();
    if (c.entry) entries.push_back({{"name", "App/a.txt"}, {"data", "hello"}, {"mode", 33188}});
    const fs::path zip = dir / "commented.zip";
    PythonZip(json{{"entries", entries}, {"comment", std::string(c.comment, 'c')}}.dump(), zip);
    const fs::path out = dir / "out" / c.what;
    Result r = Run({kDitto, "-xk", zip.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Even an archive with no entries must create its destination folder, and leave it empty.
    EXPECT_TRUE(fs::is_directory(out));
    if (c.entry)
      EXPECT_EQ(ReadBytes(out / "App/a.txt"), "hello");
    else
      EXPECT_TRUE(fs::is_empty(out));
  }
}

// A name with the UTF-8 flag is UTF-8; one without it from a DOS or Windows file system is in code
// page 437, the format's own encoding, and is written as UTF-8 (Info-ZIP's names from this host,
// stored as they are, are covered by the first test).
TEST_F(Ditto, ReadsNamesInTheEncodingTheArchiveStates) {
  // Entries marked "dos" carry no UTF-8 flag. The flagged entry is written as UTF-8 and has a
  // mode.
  PythonZip(R"([
    {"name": "Café Ñ/", "dos": true},
    {"name": "Café Ñ/résumé ½ ░.txt", "data": "dos", "dos": true},
    {"name": "Café Ñ/plain.txt", "data": "ascii", "dos": true},
    {"name": "Café Ñ/ünïcode flagged.txt", "data": "utf-8", "mode": 33188}
  ])",
            dir / "names.zip");
  Result r = Run({kDitto, "-xk", (dir / "names.zip").string(), (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto snap = Snapshot(dir / "out");
  // A code page 437 name must come out as the same UTF-8 name as written here.
  EXPECT_EQ(ReadBytes(dir / "out/Café Ñ/résumé ½ ░.txt"), "dos") << json(snap).dump();
  EXPECT_EQ(ReadBytes(dir / "out/Café Ñ/plain.txt"), "ascii");
  EXPECT_EQ(snap["Café Ñ/ünïcode flagged.txt"], "file 644 utf-8");
  // Four items: the folder and its three files, with no extra names left by a wrong reading.
  EXPECT_EQ(snap.size(), 4u) << json(snap).dump();
}

TEST_F(Ditto, ReportsMissingAndDamagedArchives) {
  MakeProductTree(dir / "src/App");
  // good.zip is made by this ditto. stored.zip holds a single uncompressed entry.
  ASSERT_EQ(Run({kDitto, "-ck", (dir / "src").string(), (dir / "good.zip").string()}).status, 0);
  const std::string good = ReadBytes(dir / "good.zip");
  PythonZip(R"([{"name": "stored.txt", "data": "hello world", "mode": 33188, "store": true}])", dir / "stored.zip");
  std::string badCrc = ReadBytes(dir / "stored.zip");
  // Changing one stored data byte leaves its checksum wrong.
  badCrc.replace(badCrc.find("hello world"), 11, "hellO world");
  // Deflated data of the first file entry, damaged where the stream starts.
  std::string badDeflate = good;
  const size_t name = badDeflate.find("App/Contents/MacOS/run tool");
  // In the first local header, the two bytes just before the name give the extra field's length,
  // low byte first. The data begins after the 27-character name and that extra field. For example,
  // bytes 0x1c 0x00 give extra 28, so the data starts at name + 55.
  const size_t extra = static_cast<unsigned char>(badDeflate[name - 2]) | static_cast<unsigned char>(badDeflate[name - 1]) << 8;
  const size_t data = name + 27 + extra;
  // Flips bits in the first and third bytes of the compressed stream.
  badDeflate[data] ^= 0x55;
  badDeflate[data + 2] ^= 0x55;

  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nothing: the file does not exist
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"empty", ""}, Case{"not a zip", "just text\n"},
                        Case{"truncated", good.substr(0, good.size() / 2)}, Case{"bad checksum", badCrc},
                        Case{"damaged deflate stream", badDeflate}}) {
    SCOPED_TRACE(c.what);
    const fs::path zip = dir / "case.zip";
    // The file is removed each time, so the "missing" case has no file at all.
    fs::remove(zip);
    if (c.bytes) WriteBytes(zip, *c.bytes);
    Result r = Run({kDitto, "-xk", zip.string(), (dir / "out").string()});
    EXPECT_NE(r.status, 0);
    // Every damaged input must fail with a message that starts with "ditto: ".
    EXPECT_EQ(r.err.rfind("ditto: ", 0), 0u) << r.err;
  }
}

TEST_F(Ditto, ReportsUnwritableFolderAndBadCommandLines) {
  MakeProductTree(dir / "src");
  ASSERT_EQ(Run({kDitto, "-ck", (dir / "src").string(), (dir / "a.zip").string()}).status, 0);
  WriteBytes(dir / "plain file", "x");
  const std::string zip = (dir / "a.zip").string();
  // The cases are: expanding below a plain file, and creating from a missing folder or into one.
  // Then come no arguments, a missing destination, -x without -k, -x and -c together, and an
  // unknown option.
  const std::vector<std::vector<std::string>> lines = {
      {kDitto, "-xk", zip, (dir / "plain file/sub").string()},
      {kDitto, "-ck", (dir / "no such folder").string(), (dir / "b.zip").string()},
      {kDitto, "-ck", (dir / "src").string(), (dir / "no such folder/b.zip").string()},
      {kDitto},
      {kDitto, "-xk", zip},
      {kDitto, "-x", zip, (dir / "out").string()},
      {kDitto, "-xck", zip, (dir / "out").string()},
      {kDitto, "-xk", "--bogus", zip, (dir / "out").string()},
  };
  for (const auto& line : lines) {
    std::string shown;
    for (const auto& w : line) shown += w + " ";
    SCOPED_TRACE(shown);
    Result r = Run(line);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind("ditto: ", 0), 0u) << r.err;
  }
  // No failed command line may leave b.zip or an out folder behind.
  EXPECT_FALSE(fs::exists(dir / "b.zip"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace tooltest

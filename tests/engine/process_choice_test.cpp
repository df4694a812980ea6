// The last step of a real installer run: the choice and the options expanded into the installation
// (straight into new folders or merged through staging folders), option archives downloaded from a
// real server on 127.0.0.1 (plain and with TLS under a test certificate authority), the failures
// and their messages, the release notes and the completion page.
#include "engine/StagingFolder.h"
#include "tests/common/HttpTestServer.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

const char* kDownloadFailed = "Setup file download failed.";

class Choices : public EngineProcess {
 protected:
  // A zip of the folder's contents (its items at the archive's top level), made with ditto.
  fs::path Zip(const fs::path& folder, const std::string& name) {
    const fs::path zip = sb().dir / "zips" / name;
    fs::create_directories(zip.parent_path());
    const testkit::RunResult r =
        testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", folder.string(), zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    return zip;
  }
  // A folder of files (relative name -> content) for an archive.
  fs::path Folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path f = sb().dir / "archives" / name;
    for (const auto& [rel, content] : files) sb().Write(f / rel, content);
    return f;
  }
  fs::path Site() { return sb().dir / "site"; }

  testkit::RunResult RunWith(const testkit::Bundle& b, std::vector<std::string> robot,
                             std::map<std::string, std::string> env = {}) {
    testkit::RunOptions options;
    // Downloads wait on the real clock: sixty designed seconds are six here, plenty for 127.0.0.1.
    options.timeScale = 10;
    options.env = std::move(env);
    return Run(b, std::move(robot), options);
  }

  // A run whose one option "Extra" downloads `url` into `destination`, with the messages of a failed
  // download answered and checked when it is not to install.
  testkit::RunResult RunOneDownload(const std::string& url, const std::string& destination, bool installs) {
    const testkit::Bundle b =
        Make({{"fApplicationFolder", true}, {"fInstallOptions", "Extra," + url + "," + destination}});
    std::vector<std::string> robot = {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"};
    if (!installs) robot.insert(robot.end(), {kOkMsgBox, kOkMsgBox});
    testkit::RunResult r = RunWith(b, robot);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<std::string> failed = {kDownloadFailed, "Install failed for option Extra"};
    EXPECT_EQ(r.Messages(), installs ? std::vector<std::string>{} : failed) << r.Describe();
    return r;
  }

  std::vector<std::string> Labels(const testkit::RunResult& r) {
    std::vector<std::string> texts;
    for (const json& e : r.All("window")) {
      if (e.value("class", "") != "TarvStubWindow") continue;
      const json* label = testkit::ControlOf(e, "MessageLabel");
      if (label && (texts.empty() || texts.back() != label->value("text", "")))
        texts.push_back(label->value("text", ""));
    }
    return texts;
  }
};

TEST_F(Choices, WholeRoadChoiceLocalMergedDownloadedAndFailedOptionsThenNotesAndPage) {
  const fs::path full = Folder("full", {{"readme.txt", "the full edition\n"}, {"extras/more.txt", "more"}});
  const fs::path docs = Folder("docs", {{"manual.txt", "manual"}, {"guide/intro.txt", "intro"}});
  const fs::path plugins = Folder("plugins", {{"plugin.so", RandomBytes(30000, 1)}, {"tool", "new tool"}});
  const fs::path small = Folder("small", {{"a.txt", "a"}});
  Zip(plugins, "plugins.zip");
  fs::create_directories(Site());
  fs::copy_file(sb().dir / "zips" / "plugins.zip", Site() / "plugins.zip");
  fs::copy_file(Zip(small, "small.zip"), Site() / "small.zip");
  http_test::TestServer server(Site(), {}, {}, sb().dir / "server.log");
  ASSERT_TRUE(server.Ok());

  const std::string choices = "Lite,lite.zip,Lite,Small|Full,../elsewhere/full.zip,Product,Everything";
  const std::string options = "Docs,docs.zip,Docs,Manuals|Plugins," + server.Url("/plugins.zip") +
                              ",bin,From the web|Broken," + server.Url("/small.zip") +
                              ",Broken|Missing,nothere.zip,Missing|Unticked,docs.zip,Other";
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallChoices", choices},
            {"fInstallOptions", options},
            {"fPostInstallNotes", "Thanks for installing.\nEnjoy."},
            {"fCompletionURL", "https://example.com/done"}},
           {{"resources",
             {{"full.zip", Zip(full, "full.zip").string()}, {"docs.zip", Zip(docs, "docs.zip").string()}}}});
  const testkit::RunResult r =
      RunWith(b, {kInstall, "TChoiceDlg: select ChoiceRadio(1), press ContinueBtn",
                  "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), tick OptionCheckBox(2), tick "
                  "OptionCheckBox(3), "
                  "key Return",
                  kOkMsgBox, kOkMsgBox, kOkMsgBox, "LicenseAgreementWindow: press OKBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();

  const fs::path target = sb().applications / "Product";
  // The choice, merged top-level into the installation folder itself: its readme replaces the
  // payload's, the payload's other items stay.
  EXPECT_EQ(sb().Read(target / "readme.txt"), "the full edition\n");
  EXPECT_EQ(sb().Read(target / "extras" / "more.txt"), "more");
  EXPECT_FALSE(fs::exists(sb().applications / "Product_Choice"));
  // A local option into a new folder.
  EXPECT_EQ(sb().Read(target / "Docs" / "manual.txt"), "manual");
  EXPECT_EQ(sb().Read(target / "Docs" / "guide" / "intro.txt"), "intro");
  // A downloaded option merged into the existing bin folder: its tool replaces the payload's.
  EXPECT_EQ(sb().Read(target / "bin" / "tool"), "new tool");
  EXPECT_EQ(sb().Read(target / "bin" / "plugin.so"), RandomBytes(30000, 1));
  EXPECT_FALSE(fs::exists(target / "bin_Option"));
  EXPECT_FALSE(fs::exists(target / "plugins.zip")) << "the download is deleted after its expansion";
  EXPECT_FALSE(fs::exists(target / "small.zip"));
  EXPECT_FALSE(fs::exists(target / "Broken"));
  EXPECT_FALSE(fs::exists(target / "Missing"));
  EXPECT_FALSE(fs::exists(target / "Other"));

  EXPECT_EQ(r.Messages(), (std::vector<std::string>{kDownloadFailed, "Install failed for option Broken",
                                                    "Install failed for option Missing"}))
      << r.Describe();
  const auto http = r.All("http");
  ASSERT_EQ(http.size(), 2u) << r.Describe();
  EXPECT_EQ(http[0].value("url", ""), server.Url("/plugins.zip"));
  EXPECT_EQ(http[0].value("method", ""), "GET");

  // The progress texts, in order.
  const std::vector<std::string> labels = Labels(r);
  const auto at = [&](const std::string& t) {
    return std::find(labels.begin(), labels.end(), t) - labels.begin();
  };
  EXPECT_LT(at("Please Wait"), at("Installing Options Plugins")) << testing::PrintToString(labels);
  EXPECT_LT(at("Installing Options Plugins"), at("Installing Options Broken"));
  EXPECT_LT(at("Installing Options Broken"), ptrdiff_t(labels.size()));
  EXPECT_EQ(labels.back(), "Please Wait");

  // The release notes (plain text) with only an OK button, then the completion page.
  const json* notes = r.LastWindow("LicenseAgreementWindow");
  ASSERT_NE(notes, nullptr) << r.Describe();
  EXPECT_EQ(notes->value("title", ""), "Release Notes");
  EXPECT_EQ(Control(*notes, "OKBtn").value("text", ""), "OK");
  EXPECT_FALSE(Control(*notes, "QuitBtn").value("visible", true));
  EXPECT_EQ(Control(*notes, "AgreementEdit").value("text", ""), "Thanks for installing.\nEnjoy.");
  const int notesAt =
      r.IndexOf("window", [](const json& e) { return e.value("class", "") == "LicenseAgreementWindow"; });
  const int urlAt = r.IndexOf("url");
  ASSERT_GE(urlAt, 0) << r.Describe();
  EXPECT_GT(urlAt, notesAt);
  EXPECT_EQ(r.All("url")[0].value("url", ""), "https://example.com/done");
}

TEST_F(Choices, ChoiceIntoAnExistingFolderAndANewOneWithHtmlNotesAndCustomTexts) {
  const fs::path lite = Folder("lite", {{"tool", "lite tool"}, {"lite.txt", "lite"}});
  json labels = json::array();
  for (int i = 0; i < 27; ++i) labels.push_back("");
  labels[4] = "Done";
  labels[21] = "Hold on";
  labels[26] = "What is new";
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fLabels", labels},
                                  {"fInstallChoices", "Lite,lite.zip,bin,tip"},
                                  {"fInstallOptions", "Again,lite.zip,Fresh|Twice,lite.zip,Fresh"},
                                  {"fPostInstallNotes", {{"html", "<html><body>New!</body></html>"}}}},
                                 {{"resources", {{"lite.zip", Zip(lite, "lite.zip").string()}}}});
  const testkit::RunResult r =
      RunWith(b, {kInstall, "TChoiceDlg: key Return",
                  "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), key Return",
                  "TMessageHTMLDlg: key Return"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const fs::path target = sb().applications / "Product";
  // The existing bin folder receives the choice through bin_Choice: the new tool replaces the old.
  EXPECT_EQ(sb().Read(target / "bin" / "tool"), "lite tool");
  EXPECT_EQ(sb().Read(target / "bin" / "lite.txt"), "lite");
  EXPECT_FALSE(fs::exists(target / "bin_Choice"));
  // The first option goes straight into the new folder, the second is merged into it.
  EXPECT_EQ(sb().Read(target / "Fresh" / "tool"), "lite tool");
  EXPECT_FALSE(fs::exists(target / "Fresh_Option"));
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const json* notes = r.LastWindow("TMessageHTMLDlg");
  ASSERT_NE(notes, nullptr) << r.Describe();
  EXPECT_EQ(notes->value("title", ""), "What is new");
  EXPECT_EQ(Control(*notes, "ContinueBtn").value("text", ""), "Done");
  EXPECT_FALSE(Control(*notes, "QuitBtn").value("visible", true));
  const json* main = r.LastWindow("TarvStubWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Control(*main, "MessageLabel").value("text", ""), "Hold on");
  EXPECT_TRUE(r.All("url").empty());
}

TEST_F(Choices, AFolderOfTheArchiveTakesThePlaceOfTheFolderOfTheSameName) {
  // The edition's bin folder replaces the payload's whole bin folder; the payload's other items stay.
  const fs::path pro = Folder("pro", {{"bin/protool", "pro"}, {"pro.txt", "pro"}});
  const testkit::Bundle b = Make({{"fApplicationFolder", true}, {"fInstallChoices", "Pro,pro.zip,Product"}},
                                 {{"resources", {{"pro.zip", Zip(pro, "pro.zip").string()}}}});
  const testkit::RunResult r = RunWith(b, {kInstall, "TChoiceDlg: key Return"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const fs::path target = sb().applications / "Product";
  EXPECT_EQ(sb().Read(target / "bin" / "protool"), "pro");
  EXPECT_FALSE(fs::exists(target / "bin" / "tool"));
  EXPECT_EQ(sb().Read(target / "pro.txt"), "pro");
  EXPECT_EQ(sb().Read(target / "readme.txt"), "the product\n");
  EXPECT_FALSE(fs::exists(sb().applications / "Product_Choice"));
}

struct DownloadCase {
  const char* name;
  std::string path;  // on the server; "closed" for a port where nobody listens
  bool https, selfSigned, trust;
  std::vector<std::string> messages;
  bool installed;
  std::string destination = "Extra";
};

std::ostream& operator<<(std::ostream& o, const DownloadCase& c) {
  return o << c.name;
}

class Downloads : public Choices, public testing::WithParamInterface<DownloadCase> {};

TEST_P(Downloads, OutcomeAndMessages) {
  const DownloadCase& c = GetParam();
  const fs::path extra = Folder("extra", {{"data.bin", RandomBytes(20000, 1)}});
  fs::create_directories(Site() / "dl");
  fs::copy_file(Zip(extra, "extra.zip"), Site() / "extra.zip");
  fs::copy_file(Site() / "extra.zip", Site() / "dl" / "bin");
  sb().Write(Site() / "big-error.html", "<html>" + std::string(12000, 'x') + "</html>");
  sb().Write(Site() / "evil.zip", "");
  const http_test::TestAuthority ca =
      c.https ? http_test::MakeTestAuthority(sb().dir / "ca") : http_test::TestAuthority{};
  if (c.https) {
    ASSERT_TRUE(ca.ok);
  }
  http_test::TestServer server(Site(), c.https ? (c.selfSigned ? ca.selfPem : ca.serverPem) : fs::path(),
                               c.https ? (c.selfSigned ? ca.selfKey : ca.serverKey) : fs::path());
  ASSERT_TRUE(server.Ok());
  const std::string url = c.path == "closed" ? http_test::ClosedPortUrl("/extra.zip") : server.Url(c.path);
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallOptions", "Extra," + url + "," + c.destination}});
  std::vector<std::string> robot = {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"};
  for (size_t i = 0; i < c.messages.size(); ++i) robot.push_back(kOkMsgBox);
  std::map<std::string, std::string> env;
  if (c.trust) env["CURL_CA_BUNDLE"] = ca.caPem.string();
  const testkit::RunResult r = RunWith(b, robot, env);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), c.messages) << r.Describe();
  const fs::path target = sb().applications / "Product";
  EXPECT_EQ(fs::exists(target / "Extra" / "data.bin"), c.installed) << r.Describe();
  if (c.installed) {
    EXPECT_EQ(sb().Read(target / "Extra" / "data.bin"), RandomBytes(20000, 1));
  }
  ExpectInstalled(target);
  // Nothing of the download stays behind, whatever happened.
  for (const auto& e : fs::directory_iterator(target))
    EXPECT_TRUE(e.is_directory() || e.path().filename() == "readme.txt") << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Downloads,
    testing::Values(DownloadCase{"Plain", "/extra.zip", false, false, false, {}, true},
                    DownloadCase{"Redirected", "/redirect/extra.zip", false, false, false, {}, true},
                    DownloadCase{"HttpsTrusted", "/extra.zip", true, false, true, {}, true},
                    DownloadCase{"HttpsUnknownAuthority",
                                 "/extra.zip",
                                 true,
                                 false,
                                 false,
                                 {kDownloadFailed, "Install failed for option Extra"},
                                 false},
                    DownloadCase{"HttpsSelfSigned",
                                 "/extra.zip",
                                 true,
                                 true,
                                 true,
                                 {kDownloadFailed, "Install failed for option Extra"},
                                 false},
                    DownloadCase{"ClosedPort",
                                 "closed",
                                 false,
                                 false,
                                 false,
                                 {kDownloadFailed, "Install failed for option Extra"},
                                 false},
                    DownloadCase{"EmptyBody",
                                 "/evil.zip",
                                 false,
                                 false,
                                 false,
                                 {kDownloadFailed, "Install failed for option Extra"},
                                 false},
                    // An error page long enough to pass for an archive fails at the expansion.
                    DownloadCase{"BigErrorPage",
                                 "/status/404/big-error.html",
                                 false,
                                 false,
                                 false,
                                 {"Install failed for option Extra"},
                                 false},
                    // Named like the installation's bin folder: the download is kept in the product's
                    // staging folder, so it installs, and bin stays as it was.
                    DownloadCase{"NameOfAFolder", "/dl/bin", false, false, false, {}, true},
                    // The folder that is to hold the destination is a file: the download cannot be
                    // expanded there.
                    DownloadCase{"IntoAFile",
                                 "/extra.zip",
                                 false,
                                 false,
                                 false,
                                 {"Install failed for option Extra"},
                                 false,
                                 "readme.txt/Extra"},
                    // An address ending in "/" names no file: nothing is fetched, nothing is replaced.
                    DownloadCase{"NoFileName",
                                 "/dl/",
                                 false,
                                 false,
                                 false,
                                 {kDownloadFailed, "Install failed for option Extra"},
                                 false}),
    [](const testing::TestParamInfo<DownloadCase>& i) { return std::string(i.param.name); });

// A patch run claims the product's own staging folder before anything else, as a whole run does:
// its patch, its commands and its downloads (kept there) write into the installation. Where that
// folder cannot be made (a file stands at its name), nothing is patched, nothing fetched, and the
// file stays as it is.
TEST_F(Choices, APatchThatCannotClaimTheProductPatchesAndFetchesNothing) {
  fs::create_directories(Site());
  fs::copy_file(Zip(Folder("extra", {{"data.bin", RandomBytes(20000, 1)}}), "extra.zip"),
                Site() / "extra.zip");
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const fs::path target = sb().applications / "Product";
  sb().Write(target / "readme.txt", "installed\n");
  const fs::path patch = sb().dir / "patch" / "ProductPatch";
  sb().Write(patch / "patched.txt", "patched");
  const fs::path staging = engine::StagingFolderPath(sb().applications.string() + "/", "Product");
  sb().Write(staging, "a file of the user's");
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallationPatch", true},
                                  {"fInstallOptions", "Web," + server.Url("/extra.zip") + ",Web"}},
                                 {{"payload", patch.string()}});
  const testkit::RunResult r =
      RunWith(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn", kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), std::vector<std::string>{"Installation Failed"}) << r.Describe();
  EXPECT_EQ(sb().Read(target / "readme.txt"), "installed\n");
  EXPECT_FALSE(fs::exists(target / "patched.txt"));
  EXPECT_FALSE(fs::exists(target / "Web"));
  EXPECT_EQ(sb().Read(staging), "a file of the user's");
  EXPECT_EQ(ApplicationsEntries(), (std::vector<std::string>{".Product.tarvstub-staging", "Product"}));
  EXPECT_TRUE(r.All("http").empty()) << r.Describe();
  EXPECT_EQ(sb().Read(log).find("/extra.zip"), std::string::npos) << "fetched all the same";
}

TEST_F(Choices, ArchivesThatLeaveTheirFolderAndDestinationsOutsideTheInstallationAreRefused) {
  // A zip whose entry climbs out of the folder it is expanded into, made by hand.
  const fs::path evil = sb().dir / "zips" / "evil.zip";
  fs::create_directories(evil.parent_path());
  const fs::path script = sb().Write(sb().dir / "evil.py",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                     "z.writestr('../escaped.txt', 'x' * 20000)\n"
                                     "z.writestr('inside.txt', 'in')\n"
                                     "z.close()\n");
  ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + evil.string() + "'").c_str()), 0);
  fs::create_directories(Site());
  fs::copy_file(evil, Site() / "evil.zip");
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  const fs::path docs = Folder("docs", {{"manual.txt", "manual"}});
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallChoices", "Up,docs.zip,../Outside"},
            {"fInstallOptions", "Web," + server.Url("/evil.zip") + ",Web|Local,evil.zip,Local"}},
           {{"resources", {{"docs.zip", Zip(docs, "docs.zip").string()}, {"evil.zip", evil.string()}}}});
  const testkit::RunResult r =
      RunWith(b, {kInstall, "TChoiceDlg: key Return",
                  "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), key Return", kOkMsgBox,
                  kOkMsgBox, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(),
            (std::vector<std::string>{"Install failed for selected choice", "Install failed for option Web",
                                      "Install failed for option Local"}))
      << r.Describe();
  const fs::path target = sb().applications / "Product";
  EXPECT_FALSE(fs::exists(sb().applications / "Outside"));
  EXPECT_FALSE(fs::exists(target / "escaped.txt"));
  EXPECT_FALSE(fs::exists(sb().applications / "escaped.txt"));
  ExpectInstalled(target);
}

TEST_F(Choices, CancelledChoiceInstallsNothingAndACancelledFolderDialogExpandsNothing) {
  const testkit::Bundle b = Make({{"fApplicationFolder", false},
                                  {"fInstallChoices", "A,a.zip,A|B,b.zip,B"},
                                  {"fInstallOptions", "X,x.zip,X"},
                                  {"fPostInstallNotes", "notes"},
                                  {"fCompletionURL", "https://example.com/"}});
  const testkit::RunResult quit = RunWith(b, {kInstall, "TChoiceDlg: press QuitBtn"});
  EXPECT_EQ(quit.exitCode, 0) << quit.Describe();
  EXPECT_EQ(quit.LastWindow("TOptionsDlg"), nullptr);
  EXPECT_EQ(quit.LastWindow("SelectFolderDialog"), nullptr);
  EXPECT_TRUE(quit.All("folder-dialog").empty());
  EXPECT_EQ(ApplicationsEntries().size(), 0u);

  const testkit::RunResult cancelled =
      RunWith(b, {kInstall, "TChoiceDlg: key Return", "TOptionsDlg: tick OptionCheckBox(0), key Return",
                  "SelectFolderDialog: cancel"});
  EXPECT_EQ(cancelled.exitCode, 0) << cancelled.Describe();
  EXPECT_TRUE(cancelled.Messages().empty()) << cancelled.Describe();
  EXPECT_EQ(cancelled.LastWindow("LicenseAgreementWindow"), nullptr);
  EXPECT_TRUE(cancelled.All("url").empty());
}

// ------------------------------------------------------------------ rules single runs pin down

// A valid zip of exactly `bytes` bytes holding one file "data.bin" of 4,000 "d" (its archive comment
// pads it), in the sandbox's site folder.
void ExactZip(const testkit::Sandbox& sandbox, const fs::path& path, size_t bytes) {
  fs::create_directories(path.parent_path());
  const fs::path script = sandbox.Write(sandbox.dir / "exactzip.py",
                                        "import io, sys, zipfile\n"
                                        "path, size = sys.argv[1], int(sys.argv[2])\n"
                                        "def build(comment):\n"
                                        "    b = io.BytesIO()\n"
                                        "    with zipfile.ZipFile(b, 'w', zipfile.ZIP_STORED) as z:\n"
                                        "        z.writestr('data.bin', b'd' * 4000)\n"
                                        "        z.comment = comment\n"
                                        "    return b.getvalue()\n"
                                        "data = build(b'c' * (size - len(build(b''))))\n"
                                        "assert len(data) == size\n"
                                        "open(path, 'wb').write(data)\n");
  const std::string cmd =
      "python3 '" + script.string() + "' '" + path.string() + "' " + std::to_string(bytes);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// True when a "front" event lies strictly between the two event indices.
bool FrontBetween(const testkit::RunResult& r, int after, int before) {
  for (int i = after + 1; i < before; ++i)
    if (r.events[size_t(i)].value("event", "") == "front") return true;
  return false;
}

// Joined to the installation folder with "/", these names all stay inside it and install there.
TEST_F(Choices, DestinationNamesWithEmptyLevelsInstallInsideTheInstallation) {
  const fs::path zip = Zip(Folder("extra", {{"extra.txt", "extra"}}), "extra.zip");
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallOptions",
                                   "Trailing,extra.zip,Extras/|Double,extra.zip,a//b|"
                                   "Existing,extra.zip,bin/|Leading,extra.zip,/Abs"}},
                                 {{"resources", {{"extra.zip", zip.string()}}}});
  const testkit::RunResult r =
      RunWith(b, {kInstall,
                  "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), tick OptionCheckBox(2), tick "
                  "OptionCheckBox(3), press ContinueBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const fs::path target = sb().applications / "Product";
  for (const fs::path& folder : {target / "Extras", target / "a" / "b", target / "bin", target / "Abs"})
    EXPECT_EQ(sb().Read(folder / "extra.txt"), "extra") << folder;
  // The existing bin folder received it through a staging folder, which is gone; its tool stayed.
  EXPECT_FALSE(fs::exists(target / "bin" / "_Option"));
  ExpectInstalled(target);
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

// The folder that holds a download's destination is not there yet for a new destination with a
// trailing "/" or new nested levels: the download installs all the same, where a local archive
// would. A failed download, or one that is long enough but no archive, leaves none of those folders
// behind.
TEST_F(Choices, DownloadsIntoNewNestedDestinationsInstallLikeLocalArchives) {
  const fs::path zip = Zip(Folder("extra", {{"extra.bin", RandomBytes(20000, 5)}}), "extra.zip");
  fs::create_directories(Site());
  fs::copy_file(zip, Site() / "extra.zip");
  sb().Write(Site() / "short.zip", "too short");
  sb().Write(Site() / "nozip.zip", RandomBytes(12000, 9));
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  const std::string url = server.Url("/extra.zip");
  const testkit::Bundle b = Make(
      {{"fApplicationFolder", true},
       {"fInstallOptions", "Trailing," + url + ",Extras/|Double," + url + ",a//b|Nested," + url +
                               ",Plugins/Extra|Deep," + url + ",x/y/z/|Short," + server.Url("/short.zip") +
                               ",Never/There|NoZip," + server.Url("/nozip.zip") + ",Broken/Deeper/Still"}});
  const testkit::RunResult r =
      RunWith(b, {kInstall,
                  "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), tick OptionCheckBox(2), tick "
                  "OptionCheckBox(3), tick OptionCheckBox(4), tick OptionCheckBox(5), press ContinueBtn",
                  kOkMsgBox, kOkMsgBox, kOkMsgBox});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(r.Messages(), (std::vector<std::string>{kDownloadFailed, "Install failed for option Short",
                                                    "Install failed for option NoZip"}))
      << r.Describe();
  const fs::path target = sb().applications / "Product";
  for (const fs::path& folder :
       {target / "Extras", target / "a" / "b", target / "Plugins" / "Extra", target / "x" / "y" / "z"}) {
    EXPECT_EQ(sb().Read(folder / "extra.bin"), RandomBytes(20000, 5)) << folder;
    // The downloaded archive itself is gone from wherever it was written.
    EXPECT_FALSE(fs::exists(folder / "extra.zip")) << folder;
    EXPECT_FALSE(fs::exists(folder.parent_path() / "extra.zip")) << folder;
  }
  EXPECT_FALSE(fs::exists(target / "Never")) << r.Describe();
  EXPECT_FALSE(fs::exists(target / "Broken")) << r.Describe();
  ExpectInstalled(target);
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

// The downloaded archive is opened to all users only once the expansion has read it whole: until
// then nobody but the installing user may write into what is expanded into the installation.
TEST_F(Choices, ADownloadIsOpenedToEveryoneOnlyOnceItIsWhole) {
  ExactZip(sb(), Site() / "extra.zip", 12000);
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b = Make(
      {{"fApplicationFolder", true}, {"fInstallOptions", "Extra," + server.Url("/extra.zip") + ",Extra"}});
  const testkit::RunResult r =
      RunWith(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  // The download's own file, in the product's staging folder.
  const fs::path body =
      fs::path(engine::StagingFolderPath(sb().applications.string() + "/", "Product")) / "new" / "extra.zip";
  const int opened = r.IndexOf("permissions", [&](const json& e) { return e.value("path", "") == body; });
  const int answered = r.IndexOf("http");
  const int expanded = r.IndexOf("shell", [&](const json& e) {
    return e.value("command", "").find("ditto -xk") != std::string::npos &&
           e.value("command", "").find("extra.zip") != std::string::npos;
  });
  ASSERT_GE(opened, 0) << r.Describe();
  ASSERT_GE(answered, 0) << r.Describe();
  ASSERT_GE(expanded, 0) << r.Describe();
  EXPECT_GT(opened, answered) << r.Describe();
  EXPECT_GT(opened, expanded) << r.Describe();
  EXPECT_EQ(sb().Read(sb().applications / "Product" / "Extra" / "data.bin"), std::string(4000, 'd'));
  for (const auto& e : fs::recursive_directory_iterator(sb().applications))
    EXPECT_NE(e.path().filename().string().rfind("extra.zip", 0), 0u) << e.path();
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

// What stands at a download's name, beside the installation or inside it, is neither replaced nor
// deleted: not when the server answers 404 or too short, and not when the download installs.
TEST_F(Choices, WhatStandsAtADownloadsNameStaysWhateverTheDownloadDoes) {
  const struct {
    const char* name;
    std::string path;         // on the server
    std::string destination;  // the option's destination folder
    fs::path standing;        // what stands at the download's name, relative to Applications
    bool installed;
  } cases[] = {
      {"NotFoundBesideTheInstallation", "/missing/Other.zip", "Product", "Other.zip", false},
      {"TooShortBesideTheInstallation", "/short/Other.zip", "Product", "Other.zip", false},
      {"InstalledBesideTheInstallation", "/dl/Other.zip", "Product", "Other.zip", true},
      {"NotFoundInsideTheInstallation", "/missing/readme.txt", "Extra", "Product/readme.txt", false},
      {"TooShortInsideTheInstallation", "/short/readme.txt", "Extra", "Product/readme.txt", false},
      {"InstalledInsideTheInstallation", "/dl/readme.txt", "Extra", "Product/readme.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSandbox(TestName() + "-" + c.name);
    const fs::path zip = Zip(Folder("extra", {{"data.bin", RandomBytes(20000, 2)}}), "extra.zip");
    for (const char* name : {"Other.zip", "readme.txt"}) {
      fs::create_directories(Site() / "dl");
      fs::copy_file(zip, Site() / "dl" / name);
      sb().Write(Site() / "short" / name, "too short");
    }
    http_test::TestServer server(Site());
    ASSERT_TRUE(server.Ok());
    const std::string before = c.standing == "Other.zip" ? "the user's own\n" : "the product\n";
    if (c.standing == "Other.zip") sb().Write(sb().applications / c.standing, before);
    RunOneDownload(server.Url(c.path), c.destination, c.installed);
    EXPECT_EQ(sb().Read(sb().applications / c.standing), before);
    const fs::path target = sb().applications / "Product";
    const fs::path data = c.destination == "Product" ? target / "data.bin" : target / "Extra" / "data.bin";
    EXPECT_EQ(fs::exists(data), c.installed);
    ExpectInstalled(target);
    // Nothing of the download itself stays anywhere.
    const std::string downloaded = c.standing.filename().string();
    for (const auto& e : fs::recursive_directory_iterator(sb().applications))
      EXPECT_TRUE(e.path() == sb().applications / c.standing ||
                  e.path().filename().string().rfind(downloaded, 0) != 0)
          << e.path();
  }
}

// An item of the archive takes the place of the one of its name in the merge target only once it
// is in: when it cannot be moved in, the old item stays (or is put back), and it is never lost. The
// renames are made to fail where the file system would refuse them.
TEST_F(Choices, AMergeThatCannotMoveAnItemInKeepsTheOldOne) {
  const struct {
    const char* name;
    std::string rules;   // the rename faults; STAGING and BIN stand for those folders
    bool newToolIn;      // the archive's tool took the old one's place
    std::string keptAs;  // where the old tool is left when it cannot be put back; empty: in its place
  } cases[] = {
      {"NoFault", "", true, ""},
      // The new tool cannot leave the staging folder: the old one is put back.
      {"TheNewItemCannotMove", "from:STAGING/tool", false, ""},
      // Moving onto the tool's name fails once: the old one is put back.
      {"TheNewItemCannotMoveInOnce", "to:BIN/tool|count:1", false, ""},
      // Nothing can be moved onto the tool's name: the old one stays aside, and the messages say where.
      {"NeitherItemCanMoveIn", "to:BIN/tool", false, "tool.old-2"},
      // The old tool cannot be put aside: it stays where it is, and the new one is not moved in.
      {"TheOldItemCannotBePutAside", "from:BIN/tool", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSandbox(TestName() + "-" + c.name);
    const fs::path plugin =
        Folder("plugin", {{"tool", "the new tool\n"}, {"plugin.so", RandomBytes(20000, 4)}});
    const fs::path payload = Product();
    // A name the old tool is not to be put aside under: a file of the user's own.
    sb().Write(payload / "bin" / "tool.old", "the user's own\n");
    const testkit::Bundle b = Make(
        {{"fApplicationFolder", true}, {"fInstallOptions", "Plugin,plugin.zip,bin"}},
        {{"payload", payload.string()}, {"resources", {{"plugin.zip", Zip(plugin, "plugin.zip").string()}}}});
    const fs::path bin = sb().applications / "Product" / "bin";
    std::string rules = c.rules;
    for (const auto& [word, folder] : {std::pair<std::string, fs::path>{"STAGING", bin.string() + "_Option"},
                                       std::pair<std::string, fs::path>{"BIN", bin}})
      for (size_t at; (at = rules.find(word)) != std::string::npos;)
        rules.replace(at, word.size(), folder.string());
    std::vector<std::string> robot = {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"};
    std::vector<std::string> messages;
    if (!c.newToolIn) messages.push_back("Failed to create " + (bin / "tool").string());
    if (!c.keptAs.empty())
      messages.push_back("The item that stood there is kept as " + (bin / c.keptAs).string());
    for (size_t i = 0; i < messages.size(); ++i) robot.push_back(kOkMsgBox);
    std::map<std::string, std::string> env;
    if (!rules.empty()) env["TARVSTUB_RENAME_FAULTS"] = rules;
    const testkit::RunResult r = RunWith(b, robot, env);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.Messages(), messages) << r.Describe();
    // The archive's other item is in, and the user's file is as it was.
    EXPECT_EQ(sb().Read(bin / "plugin.so"), RandomBytes(20000, 4));
    EXPECT_EQ(sb().Read(bin / "tool.old"), "the user's own\n");
    const fs::path oldTool = c.keptAs.empty() ? bin / "tool" : bin / c.keptAs;
    if (c.newToolIn) {
      EXPECT_EQ(sb().Read(bin / "tool"), "the new tool\n");
    } else {
      EXPECT_EQ(sb().Read(oldTool), "#!/bin/sh\necho tool\n");
    }
    // Nothing else was put aside, and nothing is left of the staging folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bin)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"plugin.so", "tool.old"};
    if (c.keptAs.empty()) expected.insert(expected.end(), "tool");
    if (!c.keptAs.empty()) expected.push_back(c.keptAs);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(fs::exists(bin.string() + "_Option"));
  }
}

// Of two entries with the chosen caption the last counts; its destination names the installation
// folder in another case, which is the installation folder all the same.
TEST_F(Choices, TheLastEqualCaptionCountsAndTheInstallationFolderNameIgnoresCase) {
  const fs::path first = Zip(Folder("first", {{"first.txt", "first"}}), "first.zip");
  const fs::path last =
      Zip(Folder("last", {{"last.txt", "last"}, {"readme.txt", "the last edition\n"}}), "last.zip");
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallChoices", "Twin,first.zip,Early|Twin,last.zip,pRODUCT"}},
           {{"resources", {{"first.zip", first.string()}, {"last.zip", last.string()}}}});
  const testkit::RunResult r = RunWith(b, {kInstall, "TChoiceDlg: press ContinueBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const fs::path target = sb().applications / "Product";
  EXPECT_EQ(sb().Read(target / "last.txt"), "last");
  EXPECT_EQ(sb().Read(target / "readme.txt"), "the last edition\n");
  EXPECT_FALSE(fs::exists(target / "Early"));
  EXPECT_FALSE(fs::exists(target / "first.txt"));
  EXPECT_FALSE(fs::exists(target / "pRODUCT"));
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

// An "_Option" staging folder that is already there (here from the payload) is emptied before a
// local archive is expanded into it, but a download is expanded into it as it stands, so that its
// old items are merged as well.
TEST_F(Choices, AStagingFolderFoundThereIsEmptiedForALocalArchiveButNotForADownload) {
  const struct {
    const char* name;
    bool download;
    bool oldItemMerged;
  } cases[] = {{"Local", false, false}, {"Download", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSandbox(TestName() + "-" + c.name);
    const fs::path payload = Product();
    sb().Write(payload / "bin_Option" / "old.txt", "left over");
    const fs::path zip = Zip(Folder("plugin", {{"plugin.so", RandomBytes(20000, 3)}}), "plugin.zip");
    fs::create_directories(Site());
    fs::copy_file(zip, Site() / "plugin.zip");
    http_test::TestServer server(Site());
    ASSERT_TRUE(server.Ok());
    const std::string archive = c.download ? server.Url("/plugin.zip") : "plugin.zip";
    const testkit::Bundle b =
        Make({{"fApplicationFolder", true}, {"fInstallOptions", "Plugin," + archive + ",bin"}},
             {{"payload", payload.string()}, {"resources", {{"plugin.zip", zip.string()}}}});
    const testkit::RunResult r =
        RunWith(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    const fs::path target = sb().applications / "Product";
    EXPECT_EQ(sb().Read(target / "bin" / "plugin.so"), RandomBytes(20000, 3));
    EXPECT_EQ(sb().Read(target / "bin" / "tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(fs::exists(target / "bin" / "old.txt"), c.oldItemMerged);
    EXPECT_FALSE(fs::exists(target / "bin_Option"));
  }
}

// A download counts from 10,000 bytes on: less is a failed download, whatever it holds.
TEST_F(Choices, TheSmallestDownloadThatCountsIsTenThousandBytes) {
  const struct {
    size_t bytes;
    bool installed;
  } cases[] = {{5000, false}, {9999, false}, {10000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    FreshSandbox(TestName() + "-" + std::to_string(c.bytes));
    ExactZip(sb(), Site() / "extra.zip", c.bytes);
    http_test::TestServer server(Site());
    ASSERT_TRUE(server.Ok());
    RunOneDownload(server.Url("/extra.zip"), "Extra", c.installed);
    const fs::path data = sb().applications / "Product" / "Extra" / "data.bin";
    EXPECT_EQ(fs::exists(data), c.installed);
    if (c.installed) {
      EXPECT_EQ(sb().Read(data), std::string(4000, 'd'));
    }
  }
}

// The progress texts with their custom texts, the installer brought to the front before the first
// of them and again before the release notes.
TEST_F(Choices, ProgressTextsAndTheFrontBeforeThemAndBeforeTheNotes) {
  ExactZip(sb(), Site() / "extra.zip", 12000);
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  json labels = json::array();
  for (int i = 0; i < 27; ++i) labels.push_back("");
  labels[21] = "Hold on";
  labels[22] = "Fetching";
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fLabels", labels},
                                  {"fInstallOptions", "Extra," + server.Url("/extra.zip") + ",Extra"},
                                  {"fPostInstallNotes", "All done."}});
  const testkit::RunResult r = RunWith(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn",
                                           "LicenseAgreementWindow: press OKBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(fs::exists(sb().applications / "Product" / "Extra" / "data.bin"));
  const std::vector<std::string> texts = Labels(r);
  ASSERT_GE(texts.size(), 3u) << r.Describe();
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Hold on", "Fetching Extra", "Hold on"}))
      << testing::PrintToString(texts);

  // Brought to the front after the payload's progress and before the first "Hold on"; again after
  // the last one, before the release notes appear.
  int firstWait = -1, lastWait = -1;
  for (size_t i = 0; i < r.events.size(); ++i) {
    const json& e = r.events[i];
    const json* label =
        e.value("class", "") == "TarvStubWindow" ? testkit::ControlOf(e, "MessageLabel") : nullptr;
    if (!label || label->value("text", "") != "Hold on") continue;
    if (firstWait < 0) firstWait = int(i);
    lastWait = int(i);
  }
  const int notesAt =
      r.IndexOf("window", [](const json& e) { return e.value("class", "") == "LicenseAgreementWindow"; });
  ASSERT_GE(firstWait, 0) << r.Describe();
  ASSERT_GT(notesAt, lastWait) << r.Describe();
  EXPECT_TRUE(FrontBetween(r, r.IndexOf("progress"), firstWait)) << r.Describe();
  EXPECT_TRUE(FrontBetween(r, lastWait, notesAt)) << r.Describe();
}

// Nothing chosen: no "Please Wait" and no bringing to the front for it; the completion page opens
// although there are no release notes.
TEST_F(Choices, NothingChosenShowsNoWaitTextAndStillOpensTheCompletionPage) {
  const struct {
    const char* name;
    std::string options;
    std::vector<std::string> robot;
  } cases[] = {{"NoLists", "", {kInstall}},
               {"NoOptionTicked", "Docs,docs.zip,Docs", {kInstall, "TOptionsDlg: press ContinueBtn"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSandbox(TestName() + "-" + c.name);
    const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                    {"fInstallOptions", c.options},
                                    {"fCompletionURL", "https://example.com/done"}});
    const testkit::RunResult r = RunWith(b, c.robot);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    ExpectInstalled(sb().applications / "Product");
    const std::vector<std::string> texts = Labels(r);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Please Wait"), texts.end())
        << testing::PrintToString(texts);
    EXPECT_EQ(r.All("front").size(), 1u) << "only the start-up's";
    const auto urls = r.All("url");
    ASSERT_EQ(urls.size(), 1u) << r.Describe();
    EXPECT_EQ(urls[0].value("url", ""), "https://example.com/done");
  }
}

}  // namespace
}  // namespace engine_test

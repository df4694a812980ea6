// The rules of the choice and option expansion that single runs pin down: where each destination
// name lands, which of two equal captions counts, the staging folder an option finds already there,
// the smallest download that counts as an archive, and the order of the progress texts, the
// bringing to the front, the release notes and the completion page.
#include "tests/common/HttpTestServer.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

const char* kOptionsTick0 = "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn";

class ExpansionRules : public EngineProcess {
 protected:
  // A zip (made with ditto) whose top level holds the given files.
  fs::path Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path folder = sb().dir / "archives" / name;
    for (const auto& [rel, content] : files) sb().Write(folder / rel, content);
    const fs::path zip = sb().dir / "zips" / name;
    fs::create_directories(zip.parent_path());
    const testkit::RunResult r =
        testkit::RunCommand(sb(), {testkit::DittoPath().string(), "-ck", folder.string(), zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    return zip;
  }

  // A valid zip of exactly `bytes` bytes holding one file "data.bin" (its archive comment pads it).
  fs::path ExactZip(const fs::path& path, size_t bytes) {
    fs::create_directories(path.parent_path());
    const fs::path script = sb().Write(sb().dir / "exactzip.py",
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
    return path;
  }

  testkit::RunResult RunReal(const testkit::Bundle& b, std::vector<std::string> robot) {
    testkit::RunOptions options;
    // Downloads wait on the real clock: sixty designed seconds are six here, plenty for 127.0.0.1.
    options.timeScale = 10;
    return Run(b, std::move(robot), options);
  }

  // The main window's message texts in the order they were shown, each with the index of the
  // event that first showed it.
  static std::vector<std::pair<int, std::string>> Labels(const testkit::RunResult& r) {
    std::vector<std::pair<int, std::string>> texts;
    for (size_t i = 0; i < r.events.size(); ++i) {
      const json& e = r.events[i];
      if (e.value("event", "") != "window" || e.value("class", "") != "TarvStubWindow") continue;
      const json* label = testkit::ControlOf(e, "MessageLabel");
      const std::string text = label ? label->value("text", "") : "";
      if (texts.empty() || texts.back().second != text) texts.emplace_back(int(i), text);
    }
    return texts;
  }
  static std::vector<std::string> LabelTexts(const testkit::RunResult& r) {
    std::vector<std::string> texts;
    for (const auto& l : Labels(r)) texts.push_back(l.second);
    return texts;
  }
  // True when a "front" event lies strictly between the two event indices.
  static bool FrontBetween(const testkit::RunResult& r, int after, int before) {
    for (int i = after + 1; i < before; ++i)
      if (r.events[size_t(i)].value("event", "") == "front") return true;
    return false;
  }
};

// Joined to the installation folder with "/", these names all stay inside it and install there.
TEST_F(ExpansionRules, DestinationNamesWithEmptyLevelsInstallInsideTheInstallation) {
  const fs::path zip = Zip("extra.zip", {{"extra.txt", "extra"}});
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallOptions",
                                   "Trailing,extra.zip,Extras/|Double,extra.zip,a//b|"
                                   "Existing,extra.zip,bin/|Leading,extra.zip,/Abs"}},
                                 {{"resources", {{"extra.zip", zip.string()}}}});
  const testkit::RunResult r =
      RunReal(b, {kInstall,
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

// Of two entries with the chosen caption the last counts; its destination names the installation
// folder in another case, which is the installation folder all the same.
TEST_F(ExpansionRules, TheLastEqualCaptionCountsAndTheInstallationFolderNameIgnoresCase) {
  const fs::path first = Zip("first.zip", {{"first.txt", "first"}});
  const fs::path last = Zip("last.zip", {{"last.txt", "last"}, {"readme.txt", "the last edition\n"}});
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallChoices", "Twin,first.zip,Early|Twin,last.zip,pRODUCT"}},
           {{"resources", {{"first.zip", first.string()}, {"last.zip", last.string()}}}});
  const testkit::RunResult r = RunReal(b, {kInstall, "TChoiceDlg: press ContinueBtn"});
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
struct LeftoverCase {
  const char* name;
  bool download;
  bool oldItemMerged;
};
std::ostream& operator<<(std::ostream& o, const LeftoverCase& c) {
  return o << c.name;
}

class LeftoverStaging : public ExpansionRules, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverStaging, OldItemsOfTheStagingFolder) {
  const LeftoverCase& c = GetParam();
  const fs::path payload = Product();
  sb().Write(payload / "bin_Option" / "old.txt", "left over");
  const fs::path zip = Zip("plugin.zip", {{"plugin.so", RandomBytes(20000, 3)}});
  fs::create_directories(sb().dir / "site");
  fs::copy_file(zip, sb().dir / "site" / "plugin.zip");
  http_test::TestServer server(sb().dir / "site");
  ASSERT_TRUE(server.Ok());
  const std::string archive = c.download ? server.Url("/plugin.zip") : "plugin.zip";
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallOptions", "Plugin," + archive + ",bin"}},
           {{"payload", payload.string()}, {"resources", {{"plugin.zip", zip.string()}}}});
  const testkit::RunResult r = RunReal(b, {kInstall, kOptionsTick0});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  const fs::path target = sb().applications / "Product";
  EXPECT_EQ(sb().Read(target / "bin" / "plugin.so"), RandomBytes(20000, 3));
  EXPECT_EQ(sb().Read(target / "bin" / "tool"), "#!/bin/sh\necho tool\n");
  EXPECT_EQ(fs::exists(target / "bin" / "old.txt"), c.oldItemMerged);
  EXPECT_FALSE(fs::exists(target / "bin_Option"));
}

INSTANTIATE_TEST_SUITE_P(Table, LeftoverStaging,
                         testing::Values(LeftoverCase{"LocalArchiveStartsAfresh", false, false},
                                         LeftoverCase{"DownloadKeepsWhatIsThere", true, true}),
                         [](const testing::TestParamInfo<LeftoverCase>& i) {
                           return std::string(i.param.name);
                         });

// A download counts from 10,000 bytes on: one byte less is a failed download, whatever it holds.
struct SizeCase {
  size_t bytes;
  bool installed;
};

TEST_F(ExpansionRules, TheSmallestDownloadThatCountsIsTenThousandBytes) {
  const SizeCase cases[] = {{5000, false}, {9999, false}, {10000, true}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    FreshSandbox(TestName() + "-" + std::to_string(c.bytes));
    ExactZip(sb().dir / "site" / "extra.zip", c.bytes);
    http_test::TestServer server(sb().dir / "site");
    ASSERT_TRUE(server.Ok());
    const testkit::Bundle b = Make(
        {{"fApplicationFolder", true}, {"fInstallOptions", "Extra," + server.Url("/extra.zip") + ",Extra"}});
    std::vector<std::string> robot = {kInstall, kOptionsTick0};
    if (!c.installed) robot.insert(robot.end(), {kOkMsgBox, kOkMsgBox});
    const testkit::RunResult r = RunReal(b, robot);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<std::string> failed = {"Setup file download failed.",
                                             "Install failed for option Extra"};
    EXPECT_EQ(r.Messages(), c.installed ? std::vector<std::string>{} : failed) << r.Describe();
    const fs::path data = sb().applications / "Product" / "Extra" / "data.bin";
    EXPECT_EQ(fs::exists(data), c.installed);
    if (c.installed) {
      EXPECT_EQ(sb().Read(data), std::string(4000, 'd'));
    }
  }
}

// The progress texts with their custom texts, the installer brought to the front before the first
// of them and again before the release notes.
TEST_F(ExpansionRules, ProgressTextsAndTheFrontBeforeThemAndBeforeTheNotes) {
  ExactZip(sb().dir / "site" / "extra.zip", 12000);
  http_test::TestServer server(sb().dir / "site");
  ASSERT_TRUE(server.Ok());
  json labels = json::array();
  for (int i = 0; i < 27; ++i) labels.push_back("");
  labels[21] = "Hold on";
  labels[22] = "Fetching";
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fLabels", labels},
                                  {"fInstallOptions", "Extra," + server.Url("/extra.zip") + ",Extra"},
                                  {"fPostInstallNotes", "All done."}});
  const testkit::RunResult r = RunReal(b, {kInstall, kOptionsTick0, "LicenseAgreementWindow: press OKBtn"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(fs::exists(sb().applications / "Product" / "Extra" / "data.bin"));

  const auto shown = Labels(r);
  const std::vector<std::string> texts = LabelTexts(r);
  ASSERT_GE(texts.size(), 3u) << r.Describe();
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Hold on", "Fetching Extra", "Hold on"}))
      << testing::PrintToString(texts);
  // Brought to the front after the payload's progress text and before the first "Hold on".
  const size_t first = shown.size() - 3;
  EXPECT_TRUE(FrontBetween(r, shown[first - 1].first, shown[first].first)) << r.Describe();
  // And again after the last progress text, before the release notes appear.
  const int notesAt =
      r.IndexOf("window", [](const json& e) { return e.value("class", "") == "LicenseAgreementWindow"; });
  ASSERT_GT(notesAt, shown.back().first) << r.Describe();
  EXPECT_TRUE(FrontBetween(r, shown.back().first, notesAt)) << r.Describe();
}

// Nothing chosen: no "Please Wait", no bringing to the front for it; the completion page opens
// although there are no release notes.
TEST_F(ExpansionRules, NothingChosenShowsNoWaitTextAndStillOpensTheCompletionPage) {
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
    const testkit::RunResult r = RunReal(b, c.robot);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_TRUE(r.Messages().empty()) << r.Describe();
    ExpectInstalled(sb().applications / "Product");
    const std::vector<std::string> texts = LabelTexts(r);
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

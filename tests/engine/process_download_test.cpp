// Downloads that never end, real installer runs against the local test server: a body without end
// on a disc that fills up, a trickle that outlasts the minute, and Quit (the system's request to
// end) while the body is still coming; Quit during an expansion and at the release notes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/common/HttpTestServer.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

const char* kDownloadFailed = "Setup file download failed.";

class Downloads : public EngineProcess {
 protected:
  fs::path Site() {
    fs::create_directories(sb().dir / "site");
    return sb().dir / "site";
  }

  // Runs the installer while a watcher asks, every 10 ms until the run has ended, whether its moment
  // has come: `act` does what the moment calls for and answers true, after which it is not asked
  // again.
  testkit::RunResult RunActingOnce(const testkit::Bundle& b, std::vector<std::string> robot,
                                   const testkit::RunOptions& options, const std::function<bool()>& act) {
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
      while (!finished && !act()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    testkit::RunResult r = Run(b, std::move(robot), options);
    finished = true;
    watcher.join();
    return r;
  }

  // The file a download named `name` is written into in `folder`, once there is one: it is named
  // after the download but is not at the download's own name.
  static std::optional<fs::path> DownloadFile(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string entry = it->path().filename().string();
      if (entry != name && entry.rfind(name, 0) == 0) return it->path();
    }
    return std::nullopt;
  }

  // No file of the download is left in the installation, whatever happened.
  void ExpectNothingLeftOf(const std::string& name) {
    const fs::path target = sb().applications / "Product";
    ExpectInstalled(target);
    for (const auto& e : fs::recursive_directory_iterator(sb().applications))
      EXPECT_NE(e.path().filename().string().find(name), 0u) << e.path();
  }
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The installer's process id, from the first transcript line that names it; 0 while there is none.
pid_t InstallerPid(const fs::path& transcript) {
  std::istringstream lines(ReadAll(transcript));
  for (std::string line; std::getline(lines, line);) {
    const json e = json::parse(line, nullptr, false);
    if (e.is_object() && e.contains("pid")) return pid_t(e["pid"].get<long>());
  }
  return 0;
}

struct EndlessCase {
  const char* name;
  std::string path;
  double timeScale;
  std::map<int, uint64_t> limits;
};

std::ostream& operator<<(std::ostream& o, const EndlessCase& c) {
  return o << c.name;
}

class EndlessBodies : public Downloads, public testing::WithParamInterface<EndlessCase> {};

// The body is written into the file as it comes, so the installer's memory does not grow with it
// (the address space limit would end an installer that kept it). A full disc or the minute ends the
// download as a failed one, and the run goes on.
TEST_P(EndlessBodies, EndAsAFailedDownloadAndTheRunGoesOn) {
  const EndlessCase& c = GetParam();
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallOptions", "Big," + server.Url(c.path) + ",Big"},
                                  {"fPostInstallNotes", "Thanks."}});
  testkit::RunOptions options;
  options.timeScale = c.timeScale;
  options.limits = c.limits;
  const testkit::RunResult r = Run(b,
                                   {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn",
                                    kOkMsgBox, kOkMsgBox, "LicenseAgreementWindow: press OKBtn"},
                                   options);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json* exit = r.Last("exit");
  ASSERT_NE(exit, nullptr) << r.Describe();
  EXPECT_EQ(exit->value("code", -1), 0);
  EXPECT_EQ(r.Messages(), (std::vector<std::string>{kDownloadFailed, "Install failed for option Big"}))
      << r.Describe();
  const json* notes = r.LastWindow("LicenseAgreementWindow");
  ASSERT_NE(notes, nullptr) << r.Describe();
  EXPECT_EQ(notes->value("title", ""), "Release Notes");
  // A full disc ends the transfer with an error; at the time-out it is given up, with no answer.
  for (const json& http : r.All("http")) EXPECT_TRUE(http.contains("error")) << http.dump();
  ExpectNothingLeftOf("big");
  EXPECT_FALSE(fs::exists(sb().applications / "Product" / "Big"));
}

constexpr uint64_t kMiB = uint64_t(1) << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, EndlessBodies,
    testing::Values(
        // Sixty designed seconds are six here; the disc is full long before.
        EndlessCase{"EndlessOnAFullDisc",
                    "/endless/big.zip",
                    10,
                    {{RLIMIT_FSIZE, 8 * kMiB}, {RLIMIT_AS, 1024 * kMiB}}},
        // 100 bytes every 50 ms of 10 MB: the minute (one second here) ends it.
        EndlessCase{"TrickleOutlastsTheMinute", "/trickle/big.zip", 60, {{RLIMIT_AS, 1024 * kMiB}}}),
    [](const testing::TestParamInfo<EndlessCase>& i) { return std::string(i.param.name); });

class QuitDuringADownload : public Downloads, public testing::WithParamInterface<int> {};

// Quit while the body is still coming ends the run there: no message, no further option, no
// release notes, no completion page; exit 0 and nothing of the download left behind.
TEST_P(QuitDuringADownload, EndsTheRunThere) {
  const int signal = GetParam();
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallOptions", "Slow," + server.Url("/trickle/slow.zip") + ",Slow|Later,later.zip,Later"},
            {"fPostInstallNotes", "Thanks."},
            {"fCompletionURL", "https://example.com/done"}});
  testkit::RunOptions options;
  // The minute is ten seconds here: far longer than the signal takes to come.
  options.timeScale = 6;
  options.transcript = sb().dir / "run.jsonl";

  // Once the server has the request, the installer is asked to end.
  std::atomic<bool> signalled{false};
  const testkit::RunResult r = RunActingOnce(
      b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), press ContinueBtn"},
      options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        if (pid <= 0 || ReadAll(log).find("GET /trickle/slow.zip") == std::string::npos) return false;
        signalled = ::kill(pid, signal) == 0;
        return true;
      });
  ASSERT_TRUE(signalled) << r.Describe();

  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  const json* exit = r.Last("exit");
  ASSERT_NE(exit, nullptr) << r.Describe();
  EXPECT_EQ(exit->value("code", -1), 0);
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(r.All("url").empty()) << r.Describe();
  for (const char* later : {"LicenseAgreementWindow", "TMessageHTMLDlg", "MessageModal"})
    EXPECT_EQ(r.LastWindow(later), nullptr) << later;
  // The main window as the user last saw it still names the download.
  const json* main = r.LastWindow("TarvStubWindow");
  ASSERT_NE(main, nullptr) << r.Describe();
  EXPECT_EQ(Control(*main, "MessageLabel").value("text", ""), "Installing Options Slow");
  ExpectNothingLeftOf("slow");
  EXPECT_FALSE(fs::exists(sb().applications / "Product" / "Slow"));
  EXPECT_FALSE(fs::exists(sb().applications / "Product" / "Later"));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitDuringADownload, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                           return std::string(sigabbrev_np(i.param));
                         });

// While the body is still coming, the archive it goes into is its user's alone to write, even under
// a umask that would give everyone write access: nobody else can slip anything into what is then
// expanded into the installation.
TEST_F(Downloads, TheArchiveIsTheUsersAloneToWriteWhileItArrives) {
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallOptions", "Slow," + server.Url("/trickle/slow.zip") + ",Slow"}});
  testkit::RunOptions options;
  options.timeScale = 6;  // the minute is ten seconds: far longer than the look takes
  options.transcript = sb().dir / "run.jsonl";
  const fs::path folder = sb().applications / "Product";

  // Once the body has begun to arrive, the archive's access is read and the installer is asked to end.
  std::atomic<int> seenMode{-1};
  const mode_t mask = ::umask(0);
  const testkit::RunResult r =
      RunActingOnce(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"}, options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        const std::optional<fs::path> archive = DownloadFile(folder, "slow.zip");
        std::error_code ec;
        if (pid <= 0 || ReadAll(log).find("GET /trickle/slow.zip") == std::string::npos || !archive ||
            fs::file_size(*archive, ec) == 0 || ec)
          return false;
        seenMode = static_cast<int>(fs::symlink_status(*archive).permissions());
        ::kill(pid, SIGTERM);
        return true;
      });
  ::umask(mask);
  ASSERT_GE(seenMode.load(), 0) << "the body never began to arrive\n" << r.Describe();
  EXPECT_EQ(seenMode.load() & 0022, 0) << std::oct << seenMode.load() << "\n" << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  ExpectNothingLeftOf("slow");
}

// Quit while an option's archive is being expanded: the folder the expansion began goes, and the
// run ends there. The bundle's own ditto stands in for the real one for that folder alone: it
// begins the folder, waits for the signal to have been sent, and fails as if cut short.
TEST_F(Downloads, QuitDuringAnExpansionRemovesTheFolderItBegan) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fInstallOptions", "Later,later.zip,Later"},
                                  {"fPostInstallNotes", "Thanks."}});
  const fs::path started = sb().dir / "expansion-started";
  const fs::path signalled = sb().dir / "installer-signalled";
  sb().Write(b.executable.parent_path() / "ditto",
             "#!/bin/sh\n"
             "case \"$3\" in\n"
             "  */Product/Later)\n"
             "    mkdir -p \"$3\" && echo half > \"$3/half.txt\" && : > '" +
                 started.string() +
                 "'\n"
                 "    i=0; while [ ! -e '" +
                 signalled.string() +
                 "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "    exit 1 ;;\n"
                 "esac\n"
                 "exec '" +
                 testkit::DittoPath().string() + "' \"$@\"\n",
             true);
  testkit::RunOptions options;
  options.transcript = sb().dir / "run.jsonl";
  const testkit::RunResult r =
      RunActingOnce(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"}, options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        if (pid <= 0 || !fs::exists(started)) return false;
        if (::kill(pid, SIGTERM) == 0) sb().Write(signalled, "");
        return true;
      });
  ASSERT_TRUE(fs::exists(signalled)) << r.Describe();
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_EQ(r.LastWindow("LicenseAgreementWindow"), nullptr) << r.Describe();
  EXPECT_FALSE(fs::exists(sb().applications / "Product" / "Later"));
  ExpectInstalled(sb().applications / "Product");
}

// A small archive that expands big: `entries` files of `bytes` zeros each (a mebibyte unless said),
// every one stored as the same deflated bytes, so that making it costs next to nothing.
void BigZip(testkit::Sandbox& sandbox, const fs::path& path, int entries, int bytes = 1 << 20) {
  fs::create_directories(path.parent_path());
  const fs::path script =
      sandbox.Write(sandbox.dir / "bigzip.py",
                    "import struct, sys, zlib\n"
                    "path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                    "plain = bytes(size)\n"
                    "packer = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                    "packed = packer.compress(plain) + packer.flush()\n"
                    "crc = zlib.crc32(plain)\n"
                    "local, central = bytearray(), bytearray()\n"
                    "for i in range(count):\n"
                    "    name = b'zeros/%05d.bin' % i\n"
                    "    fields = struct.pack('<HHHHHIIIHH', 20, 0, 8, 0, 0x21, crc,\n"
                    "                         len(packed), len(plain), len(name), 0)\n"
                    "    central += struct.pack('<IH', 0x02014b50, 0x031E) + fields + \\\n"
                    "        struct.pack('<HHHII', 0, 0, 0, 0o100644 << 16, len(local)) + name\n"
                    "    local += struct.pack('<I', 0x04034b50) + fields + name + packed\n"
                    "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count,\n"
                    "                  len(central), len(local), 0)\n"
                    "open(path, 'wb').write(bytes(local + central + end))\n");
  const std::string cmd = "python3 '" + script.string() + "' '" + path.string() + "' " +
                          std::to_string(entries) + " " + std::to_string(bytes);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The downloaded archive stays its user's alone to write until its expansion has read it whole, even
// under a umask that would give everyone write access: a large option takes its time to expand, and
// nobody else may change meanwhile what goes into the installation. The bundle's own ditto stands in
// for the real one: it notes the archive's access as the expansion begins and once the real one has
// expanded every entry.
TEST_F(Downloads, TheArchiveStaysTheUsersAloneUntilItsExpansionHasReadIt) {
  constexpr int kEntries = 30000;
  ASSERT_NO_FATAL_FAILURE(BigZip(sb(), Site() / "many.zip", kEntries, 16));
  http_test::TestServer server(Site());
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true}, {"fInstallOptions", "Many," + server.Url("/many.zip") + ",Many"}});
  const fs::path modes = sb().dir / "modes";
  const std::string ditto = "'" + testkit::DittoPath().string() + "'";
  const std::string note = "stat -c %a \"$2\" >> '" + modes.string() + "'\n";
  sb().Write(b.executable.parent_path() / "ditto",
             "#!/bin/sh\n"
             "case \"$2\" in\n"
             "  */many.zip*)\n" +
                 note + ditto + " \"$@\"; rc=$?\n" + note +
                 "    exit $rc ;;\n"
                 "esac\n"
                 "exec " +
                 ditto + " \"$@\"\n",
             true);
  testkit::RunOptions options;
  options.timeScale = 10;  // the download's minute is six seconds: plenty for 127.0.0.1
  const mode_t mask = ::umask(0);
  const testkit::RunResult r =
      Run(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"}, options);
  ::umask(mask);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  std::istringstream lines(ReadAll(modes));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  ASSERT_EQ(seen.size(), 2u) << ReadAll(modes) << r.Describe();
  for (const std::string& mode : seen) EXPECT_EQ(std::stoi(mode, nullptr, 8) & 0022, 0) << mode;
  const fs::path target = sb().applications / "Product";
  size_t expanded = 0;
  for (const auto& e : fs::directory_iterator(target / "Many" / "zeros")) expanded += e.is_regular_file();
  EXPECT_EQ(expanded, size_t(kEntries));
  EXPECT_FALSE(DownloadFile(target, "many.zip"));
  ExpectInstalled(target);
}

struct BigExpansionCase {
  const char* name;
  std::string destination;  // the option's destination folder
  bool download;
  std::vector<std::string> gone;  // what must not be there afterwards, relative to the installation
  std::string placed = {};        // when set, Quit waits until the expansion has placed this file
};

std::ostream& operator<<(std::ostream& o, const BigExpansionCase& c) {
  return o << c.name;
}

class QuitDuringABigExpansion : public Downloads, public testing::WithParamInterface<BigExpansionCase> {};

// Quit while an option's archive of two gibibytes is being expanded stops the expansion then and
// there: what it had placed goes (a new destination whole, a staging folder), nothing more is
// installed or shown, and the installer exits 0 with the expansion's process gone.
TEST_P(QuitDuringABigExpansion, StopsItAndRemovesWhatItPlaced) {
  const BigExpansionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BigZip(sb(), Site() / "big.zip", 2048));
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const std::string archive = c.download ? server.Url("/big.zip") : "big.zip";
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallOptions", "Big," + archive + "," + c.destination + "|Later,later.zip,Later"},
            {"fPostInstallNotes", "Thanks."},
            {"fCompletionURL", "https://example.com/done"}},
           {{"resources",
             {{"big.zip", (Site() / "big.zip").string()}, {"later.zip", (Site() / "big.zip").string()}}}});
  testkit::RunOptions options;
  // The download's minute is six seconds here, plenty for 127.0.0.1.
  options.timeScale = 10;
  options.transcript = sb().dir / "run.jsonl";
  // Whatever is left of the run is looked at, not ended by the test kit.
  options.killStrays = false;

  // Once the transcript shows the expansion's process (and, when the case says so, once the
  // expansion has placed a file), the installer is asked to end.
  const fs::path target = sb().applications / "Product";
  std::atomic<pid_t> expansion{0};
  std::atomic<bool> placedBeforeQuit{c.placed.empty()};
  const testkit::RunResult r = RunActingOnce(
      b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), press ContinueBtn"},
      options, [&] {
        std::istringstream lines(ReadAll(options.transcript));
        for (std::string line; std::getline(lines, line);) {
          const json e = json::parse(line, nullptr, false);
          if (!e.is_object() || e.value("event", "") != "shell-start" ||
              e.value("command", "").find("ditto -xk") == std::string::npos)
            continue;
          if (!c.placed.empty()) {
            if (!fs::exists(target / c.placed)) return false;
            placedBeforeQuit = true;
          }
          expansion = pid_t(e.value("child", 0));
          ::kill(pid_t(e.value("pid", 0)), SIGTERM);
          return true;
        }
        return false;
      });
  ASSERT_GT(expansion.load(), 0) << r.Describe();
  EXPECT_TRUE(placedBeforeQuit) << r.Describe();
  const bool expansionGone = GoneOrZombie(expansion);
  if (!expansionGone) {
    ::kill(expansion, SIGKILL);
    for (int i = 0; i < 1000 && !GoneOrZombie(expansion); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(expansionGone) << "the expansion outlived the installer";

  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_TRUE(r.All("url").empty()) << r.Describe();
  for (const char* later : {"LicenseAgreementWindow", "TMessageHTMLDlg", "MessageModal"})
    EXPECT_EQ(r.LastWindow(later), nullptr) << later;
  // One expansion began, and it was stopped.
  const std::vector<json> shells = r.All("shell");
  ASSERT_EQ(shells.size(), 1u) << r.Describe();
  EXPECT_TRUE(shells[0].value("stopped", false)) << shells[0].dump();
  for (const std::string& rel : c.gone) EXPECT_FALSE(fs::exists(target / rel)) << rel;
  EXPECT_FALSE(fs::exists(target / "Later"));
  EXPECT_FALSE(fs::exists(target / "big.zip"));
  EXPECT_FALSE(DownloadFile(target, "big.zip")) << "the download's own file is left";
  ExpectInstalled(target);
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuitDuringABigExpansion,
    testing::Values(BigExpansionCase{"IntoANewFolder", "Big", false, {"Big"}},
                    // The existing bin folder is merged into through bin_Option.
                    BigExpansionCase{"IntoAStagingFolder", "bin", false, {"bin_Option", "bin/zeros"}},
                    BigExpansionCase{"ADownloadIntoNewNestedFolders", "Web/Big", true, {"Web"}},
                    // Quit once the expansion has placed files: they go, and so do the levels made.
                    BigExpansionCase{"ADownloadIntoNewNestedFoldersOnceFilesArePlaced",
                                     "Web/Big",
                                     true,
                                     {"Web"},
                                     "Web/Big/zeros/00001.bin"}),
    [](const testing::TestParamInfo<BigExpansionCase>& i) { return std::string(i.param.name); });

// Quit from the menu while the release notes wait for the user: the completion page stays closed.
TEST_F(Downloads, QuitAtTheReleaseNotesOpensNoCompletionPage) {
  const testkit::Bundle b = Make({{"fApplicationFolder", true},
                                  {"fPostInstallNotes", "Thanks."},
                                  {"fCompletionURL", "https://example.com/done"}});
  const testkit::RunResult r = Run(b, {kInstall, "LicenseAgreementWindow: menu FileQuit"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  ASSERT_NE(r.LastWindow("LicenseAgreementWindow"), nullptr) << r.Describe();
  EXPECT_TRUE(r.All("url").empty()) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
}

}  // namespace
}  // namespace engine_test

// Downloads that never end, real installer runs against the local test server: a body without end
// on a disc that fills up, a trickle that outlasts the minute, and Quit (the system's request to
// end) while the body is still coming; Quit during an expansion and at the release notes; kill -9
// while a body is held half-way, and the product's staging folder that a download cannot claim.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/Engine.h"
#include "engine/StagingFolder.h"
#include "tests/common/HttpTestServer.h"
#include "tests/common/children.h"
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

  // The file a download named `name` is written into, once there is one: in the product's staging
  // folder, beside the installation.
  std::optional<fs::path> DownloadFile(const std::string& name) const {
    const fs::path body =
        fs::path(engine::StagingFolderPath(sb().applications.string() + "/", "Product")) / "new" / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(body, ec))) return body;
    return std::nullopt;
  }

  // A stand-in for ditto in the bundle's own folder, where the installer looks first: an expansion
  // whose argument `arg` ("$2", the archive, or "$3", the folder) matches the shell pattern `match`
  // runs `begin`, says so in the file `started`, waits (20 seconds at most) for the file `proceed`,
  // then runs `end`; past that, and for every other expansion, the real ditto expands.
  void HeldExpansion(const testkit::Bundle& b, const std::string& arg, const std::string& match,
                     const std::string& begin, const fs::path& started, const fs::path& proceed,
                     const std::string& end) {
    sb().Write(b.executable.parent_path() / "ditto",
               "#!/bin/sh\ncase \"" + arg + "\" in\n  " + match + ")\n    " + begin + " && : > '" +
                   started.string() + "'\n    i=0; while [ ! -e '" + proceed.string() +
                   "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n    " + end +
                   " ;;\nesac\nexec '" + testkit::DittoPath().string() + "' \"$@\"\n",
               true);
  }

  // No file of the download is left beside the installation or in it (its staging folder
  // included), whatever happened.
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
        signalled = testkit::SignalChild(pid, signal);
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

  // Once the body has begun to arrive, the archive's access is read and the installer is asked to end.
  std::atomic<int> seenMode{-1};
  const mode_t mask = ::umask(0);
  const testkit::RunResult r =
      RunActingOnce(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"}, options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        const std::optional<fs::path> archive = DownloadFile("slow.zip");
        std::error_code ec;
        if (pid <= 0 || ReadAll(log).find("GET /trickle/slow.zip") == std::string::npos || !archive ||
            fs::file_size(*archive, ec) == 0 || ec)
          return false;
        seenMode = static_cast<int>(fs::symlink_status(*archive).permissions());
        testkit::SignalChild(pid, SIGTERM);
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
  HeldExpansion(b, "$3", "*/Product/Later", "mkdir -p \"$3\" && echo half > \"$3/half.txt\"", started,
                signalled, "exit 1");
  testkit::RunOptions options;
  options.transcript = sb().dir / "run.jsonl";
  const testkit::RunResult r =
      RunActingOnce(b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"}, options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        if (pid <= 0 || !fs::exists(started)) return false;
        if (testkit::SignalChild(pid, SIGTERM)) sb().Write(signalled, "");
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
  ExpectNothingLeftOf("many.zip");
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
  // What the run leaves comes to this process; ended only once the server below has gone.
  const testkit::OrphanCatcher orphans;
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
          testkit::SignalChild(pid_t(e.value("pid", 0)), SIGTERM);
          return true;
        }
        return false;
      });
  ASSERT_GT(expansion.load(), 0) << r.Describe();
  EXPECT_TRUE(placedBeforeQuit) << r.Describe();
  // The installer ended the expansion and reaped it before it exited: it was not left to come to
  // this process.
  const std::vector<pid_t> left = testkit::Children();
  EXPECT_EQ(std::count(left.begin(), left.end(), expansion.load()), 0)
      << "the expansion outlived the installer";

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
  EXPECT_FALSE(DownloadFile("big.zip")) << "the download's own file is left";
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

// A zip of a folder holding `file` with `bytes` incompressible bytes, made with ditto.
void OptionZip(testkit::Sandbox& sandbox, const fs::path& zip, const std::string& file, size_t bytes) {
  const fs::path content = sandbox.dir / ("content-" + zip.stem().string());
  sandbox.Write(content / file, RandomBytes(bytes, 6));
  fs::create_directories(zip.parent_path());
  const testkit::RunResult r =
      testkit::RunCommand(sandbox, {testkit::DittoPath().string(), "-ck", content.string(), zip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
}

struct KilledDownloadCase {
  const char* name;
  std::string destination;  // the option's destination folder
  bool optionAgain;         // the next run installs the option too
};

std::ostream& operator<<(std::ostream& o, const KilledDownloadCase& c) {
  return o << c.name;
}

class KilledDuringADownload : public Downloads, public testing::WithParamInterface<KilledDownloadCase> {};

// kill -9 while the server holds the body half-way: what had come of it lies in the product's
// staging folder alone, and the next run clears it with the rest of a killed run's leftovers.
// Nothing of the body is left anywhere afterwards, and the user's own files named like it beside
// the installation are never touched.
TEST_P(KilledDuringADownload, TheNextRunLeavesNothingOfItAndTheUsersFilesStay) {
  const KilledDownloadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OptionZip(sb(), Site() / "extra.zip", "data.bin", 40000));
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const std::vector<std::string> userFiles = {"extra.zip", "extra.zip.download", "extra.zip.download-2"};
  for (const std::string& name : userFiles) sb().Write(sb().applications / name, "the user's own " + name);
  const auto bundle = [&](const std::string& path) {
    return Make({{"fApplicationFolder", true},
                 {"fInstallOptions", "Extra," + server.Url(path) + "," + c.destination}});
  };

  testkit::RunOptions options;
  // The download's minute on the real clock: the kill comes long before it ends.
  options.timeScale = 1;
  options.transcript = sb().dir / "killed.jsonl";
  std::atomic<bool> killed{false};
  const testkit::RunResult r = RunActingOnce(
      bundle("/hold/extra.zip"), {kInstall, "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"},
      options, [&] {
        const pid_t pid = InstallerPid(options.transcript);
        if (pid <= 0 || ReadAll(log).find("held /hold/extra.zip") == std::string::npos) return false;
        // Some part of the body written, wherever it went: a file named after it that is not the user's.
        bool written = false;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(sb().applications, ec), end; !ec && it != end;
             it.increment(ec)) {
          const std::string name = it->path().filename().string();
          const bool theUsers = it->path().parent_path() == sb().applications &&
                                std::find(userFiles.begin(), userFiles.end(), name) != userFiles.end();
          if (name.rfind("extra.zip", 0) == 0 && !theUsers && it->is_regular_file(ec) &&
              it->file_size(ec) > 0)
            written = true;
        }
        if (!written) return false;
        killed = testkit::SignalChild(pid, SIGKILL);
        return true;
      });
  ASSERT_TRUE(killed) << r.Describe();
  ASSERT_EQ(r.exitCode, -1) << "the installer was not killed: " << r.Describe();
  EXPECT_TRUE(DownloadFile("extra.zip")) << "the killed run's body is not where its claim covers it";

  testkit::RunOptions next;
  next.timeScale = 10;  // the download's minute is six seconds: plenty for 127.0.0.1
  const testkit::RunResult after =
      Run(bundle("/extra.zip"),
          {kInstall, c.optionAgain ? "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn"
                                   : "TOptionsDlg: press ContinueBtn"},
          next);
  ASSERT_EQ(after.exitCode, 0) << after.Describe();
  EXPECT_TRUE(after.Messages().empty()) << after.Describe();
  const fs::path target = sb().applications / "Product";
  ExpectInstalled(target);
  const fs::path data = (c.destination == "Product" ? target : target / c.destination) / "data.bin";
  EXPECT_EQ(fs::exists(data), c.optionAgain);
  for (const std::string& name : userFiles)
    EXPECT_EQ(sb().Read(sb().applications / name), "the user's own " + name);
  std::vector<std::string> entries = userFiles;
  entries.push_back("Product");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(ApplicationsEntries(), entries);
  for (const auto& e : fs::recursive_directory_iterator(target))
    EXPECT_NE(e.path().filename().string().rfind("extra.zip", 0), 0u) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Table, KilledDuringADownload,
    // Named like the installation, the destination is merged through a staging folder beside it,
    // where the download's name would once have been written.
    testing::Values(KilledDownloadCase{"BesideTheInstallationThenNoOption", "Product", false},
                    KilledDownloadCase{"BesideTheInstallationThenTheOptionAgain", "Product", true},
                    KilledDownloadCase{"InsideTheInstallationThenTheOptionAgain", "Extra", true}),
    [](const testing::TestParamInfo<KilledDownloadCase>& i) { return std::string(i.param.name); });

// The claim the payload step took on the product holds while a local option expands (nobody else
// can take it then), and the download after it is made under that same claim: it installs, and
// nothing of it is left.
TEST_F(Downloads, TheRunsClaimHoldsThroughALocalOptionAndTheDownloadAfterIt) {
  ASSERT_NO_FATAL_FAILURE(OptionZip(sb(), sb().dir / "zips" / "first.zip", "first.bin", 100));
  ASSERT_NO_FATAL_FAILURE(OptionZip(sb(), Site() / "extra.zip", "data.bin", 20000));
  const fs::path log = sb().dir / "server.log";
  http_test::TestServer server(Site(), {}, {}, log);
  ASSERT_TRUE(server.Ok());
  const testkit::Bundle b =
      Make({{"fApplicationFolder", true},
            {"fInstallOptions", "First,first.zip,First|Web," + server.Url("/extra.zip") + ",Web"}},
           {{"resources", {{"first.zip", (sb().dir / "zips" / "first.zip").string()}}}});
  // The local option's expansion says it has begun and waits until the test has tried the claim;
  // every other expansion is the real one.
  const fs::path started = sb().dir / "first-started";
  const fs::path go = sb().dir / "claim-tried";
  HeldExpansion(b, "$2", "*/first.zip", ":", started, go, ":");
  const fs::path staging = engine::StagingFolderPath(sb().applications.string() + "/", "Product");
  bool held = false;
  testkit::RunOptions options;
  options.timeScale = 10;
  const testkit::RunResult r = RunActingOnce(
      b, {kInstall, "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(1), press ContinueBtn"},
      options, [&] {
        if (!fs::exists(started)) return false;
        // Another installer would take the claim as this: the folder opened, then locked.
        const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        sb().Write(go, "");
        return true;
      });
  ASSERT_TRUE(fs::exists(go)) << r.Describe();
  EXPECT_TRUE(held) << "the product was not claimed while its option expanded";
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  EXPECT_NE(ReadAll(log).find("/extra.zip"), std::string::npos) << "not fetched";
  const fs::path target = sb().applications / "Product";
  EXPECT_EQ(sb().Read(target / "First" / "first.bin"), RandomBytes(100, 6));
  EXPECT_EQ(sb().Read(target / "Web" / "data.bin"), RandomBytes(20000, 6));
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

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

// ---------------------------------------------------------------------------------------------
// One claim on the product covers the whole of a run's work on the installation: the payload's
// staging, the patch, the post-install commands, the program opened afterwards, the choice, the
// options and their downloads, in the copy a split setup starts as well. An installer of another
// version started at any of those moments waits for the claim, gives up with its message and
// touches nothing; the first run then ends as it would have alone.

enum class Moment { kChoice, kLocalOption, kDownload, kAfterThePayload, kPatchOption, kSplitCopy };

struct MomentCase {
  const char* name;
  Moment moment;
};

std::ostream& operator<<(std::ostream& o, const MomentCase& c) {
  return o << c.name;
}

class SecondInstaller : public Downloads, public testing::WithParamInterface<MomentCase> {
 protected:
  // Every item below a folder, by its path relative to it, folders marked with a trailing "/".
  static std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> items;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string rel = fs::relative(e.path(), folder).string();
      items.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return items;
  }
  // The events of a transcript.
  static std::vector<json> Events(const fs::path& transcript) {
    std::vector<json> events;
    std::istringstream lines(ReadAll(transcript));
    for (std::string line; std::getline(lines, line);) {
      const json e = json::parse(line, nullptr, false);
      if (e.is_object()) events.push_back(e);
    }
    return events;
  }
};

// The first run's own helpers run the second installer at the moment, so that it comes exactly
// then and the first run waits for its end: a stand-in expansion of the option's archive, or the
// program opened once the payload is in place, at whose opening the installer stops itself
// (TARVSTUB_STOP_AFTER_LAUNCH), and which lets it go on afterwards.
TEST_P(SecondInstaller, GivesUpAndTouchesNothingWhileTheFirstWorksOnTheInstallation) {
  const Moment moment = GetParam().moment;
  const fs::path target = sb().applications / "Product";
  ASSERT_NO_FATAL_FAILURE(OptionZip(sb(), sb().dir / "zips" / "extra.zip", "data.bin", 20000));
  std::optional<http_test::TestServer> server;
  if (moment == Moment::kDownload) {
    fs::copy_file(sb().dir / "zips" / "extra.zip", Site() / "extra.zip");
    server.emplace(Site());
    ASSERT_TRUE(server->Ok());
  }

  // The second installer: another version of the product, without options, run to its end with
  // its own robot and transcript; its exit code is written into a file.
  fs::path secondVersion = Product();
  sb().Write(secondVersion / "second-only.txt", "second");
  const testkit::Bundle second =
      testkit::MakeBundle(sb(),
                          {{"name", "Product Installer"},
                           {"fields", {{"fApplicationFolder", true}, {"fTargetFolder", "Product"}}},
                           {"payload", secondVersion.string()}},
                          sb().dir / "second-version");
  const fs::path secondRobot =
      sb().Write("second-robot.txt", std::string(kInstall) + "\n" + kOkMsgBox + "\n");
  const fs::path secondTranscript = sb().dir / "second.jsonl";
  const fs::path secondExit = sb().dir / "second-exit";
  const std::string runSecond = "TARVSTUB_ROBOT='" + secondRobot.string() + "' TARVSTUB_TRANSCRIPT='" +
                                secondTranscript.string() + "' '" + second.executable.string() +
                                "' >/dev/null 2>&1; echo $? > '" + secondExit.string() + "'";

  // The first run's version, with one option (or the choice) into the new folder Extra.
  fs::path firstVersion = Product();
  sb().Write(firstVersion / "first-only.txt", "first");
  json fields = {{"fApplicationFolder", true}};
  json extra = {{"resources", {{"extra.zip", (sb().dir / "zips" / "extra.zip").string()}}}};
  std::vector<std::string> robot = {kInstall};
  const std::string tickExtra = "TOptionsDlg: tick OptionCheckBox(0), press ContinueBtn";
  if (moment == Moment::kChoice) {
    fields["fInstallChoices"] = "Extra,extra.zip,Extra";
    robot.push_back("TChoiceDlg: key Return");
  } else {
    fields["fInstallOptions"] =
        "Extra," + (moment == Moment::kDownload ? server->Url("/extra.zip") : std::string("extra.zip")) +
        ",Extra";
    robot.push_back(tickExtra);
  }
  std::set<std::string> expected;
  if (moment == Moment::kPatchOption) {
    // A patch of the installation in place.
    sb().Write(target / "readme.txt", "installed\n");
    firstVersion = sb().dir / "patch" / "ProductPatch";
    sb().Write(firstVersion / "patched.txt", "patched");
    fields["fInstallationPatch"] = true;
    expected = {"readme.txt", "patched.txt"};
  } else {
    expected = Listing(firstVersion);
  }
  expected.insert({"Extra/", "Extra/data.bin"});
  extra["payload"] = firstVersion.string();
  if (moment == Moment::kSplitCopy) {
    // The copy started from the temporary folder asks for the options again, and installs.
    extra["pieces"] = 2;
    robot.push_back(tickExtra);
  }
  // The copy a split setup starts runs the first executable of its bundle's MacOS folder, so no
  // stand-in ditto may lie there: it is stopped by the program opened afterwards too.
  const bool stops = moment == Moment::kAfterThePayload || moment == Moment::kSplitCopy;
  testkit::RunOptions options;
  if (stops) {
    // Opened twice; the second opening, once the installer goes on, does nothing. The program waits
    // (bounded) until its installer has stopped, and only ever signals that stopped installer.
    fields["fExecuteAfterName"] = "go-on";
    options.env["TARVSTUB_STOP_AFTER_LAUNCH"] = "go-on";
    const std::string script =
        "#!/bin/sh\nmkdir '" + (sb().dir / "once").string() +
        "' 2>/dev/null || exit 0\ni=0\n"
        "while [ \"$(cut -d' ' -f3 /proc/$PPID/stat)\" != T ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); "
        "done\n[ \"$(cut -d' ' -f3 /proc/$PPID/stat)\" = T ] || exit 1\n" +
        runSecond + "\nkill -CONT $PPID\n";
    extra["resources"]["go-on"] = sb().Write("go-on", script, true).string();
  }
  const testkit::Bundle first = Make(fields, extra);
  if (!stops) {
    sb().Write(first.executable.parent_path() / "ditto",
               "#!/bin/sh\ncase \"$2\" in\n  */extra.zip) " + runSecond + " ;;\nesac\nexec '" +
                   testkit::DittoPath().string() + "' \"$@\"\n",
               true);
  }

  options.timeScale = 10;  // a download's minute is six seconds: plenty for 127.0.0.1
  options.waitForDescendants = moment == Moment::kSplitCopy;
  const testkit::RunResult r = Run(first, robot, options);

  // The second installer ran, waited for the claim, gave up with its message, and ended.
  ASSERT_TRUE(fs::exists(secondExit)) << "the first run never came to the moment\n" << r.Describe();
  EXPECT_EQ(sb().Read(secondExit), "0\n");
  const std::vector<json> events = Events(secondTranscript);
  std::vector<std::string> messages;
  bool waited = false;
  for (const json& e : events) {
    if (e.value("event", "") == "msgbox") messages.push_back(e.value("text", ""));
    waited = waited || e.value("event", "") == "claim-wait";
  }
  EXPECT_EQ(messages, std::vector<std::string>{engine::kAnotherInstallerMessage})
      << ReadAll(secondTranscript);
  EXPECT_TRUE(waited) << "it gave up without waiting\n" << ReadAll(secondTranscript);

  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  for (int code : r.laterExitCodes) EXPECT_EQ(code, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  // Exactly the first run's installation, its option included, and nothing of the second.
  EXPECT_EQ(Listing(target), expected);
  EXPECT_EQ(sb().Read(target / "Extra" / "data.bin"), RandomBytes(20000, 6));
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondInstaller,
    testing::Values(MomentCase{"DuringTheChoice", Moment::kChoice},
                    MomentCase{"DuringALocalOption", Moment::kLocalOption},
                    MomentCase{"DuringADownloadedOption", Moment::kDownload},
                    // Between the payload and the options: the patch, the post-install commands and
                    // the program opened afterwards lie there.
                    MomentCase{"AfterThePayloadBeforeTheOptions", Moment::kAfterThePayload},
                    MomentCase{"DuringAPatchRunsOption", Moment::kPatchOption},
                    MomentCase{"InTheSplitSetupsCopyBeforeItsOptions", Moment::kSplitCopy}),
    [](const testing::TestParamInfo<MomentCase>& i) { return std::string(i.param.name); });

// A staging folder of the user's own left open to everyone (mode 0777, here with a killed
// download's body in it) is made private before this run uses anything in it: at the first
// removal of its leftovers it is 0700 already. The run then installs and leaves nothing beside.
TEST_F(Downloads, AStagingFolderLeftOpenToOthersIsMadePrivateBeforeItIsUsed) {
  const fs::path staging = engine::StagingFolderPath(sb().applications.string() + "/", "Product");
  const fs::path left = staging / "new" / "extra.zip";
  sb().Write(left, "a killed run's body");
  fs::permissions(staging, fs::perms::all, fs::perm_options::replace);
  const testkit::Bundle b = Make({{"fApplicationFolder", true}});
  testkit::RunOptions options;
  options.robot = {kInstall};
  options.timeScale = 10000;
  options.transcript = sb().NewFile("run", "jsonl");
  // The run stops itself once the leftover is removed.
  options.env["TARVSTUB_STOP_AFTER_REMOVAL"] = left.string();
  auto run =
      std::async(std::launch::async, [&] { return testkit::RunInstaller(sb(), b.executable, options); });
  pid_t stopped = 0;
  while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const pid_t pid = InstallerPid(options.transcript);
    if (pid > 0 && testkit::ProcessState(pid) == 'T') {
      stopped = pid;
      break;
    }
  }
  struct stat st {};
  const bool seen = stopped && ::stat(staging.c_str(), &st) == 0;
  if (stopped) ::kill(stopped, SIGCONT);
  const testkit::RunResult r = run.get();
  ASSERT_TRUE(seen) << "the run never stopped at the leftover's removal\n" << r.Describe();
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(r.Messages().empty()) << r.Describe();
  ExpectInstalled(sb().applications / "Product");
  EXPECT_EQ(ApplicationsEntries(), std::vector<std::string>{"Product"});
}

}  // namespace
}  // namespace engine_test

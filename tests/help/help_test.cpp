// The help-viewer controller and the dialog help front end inside the test process: Apple events on
// the test's own session bus, the viewer and help file checks with their messages, the topic stack,
// F1 through the robot's held key.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "help/ZuHelp.h"
#include "support/ViewConst.h"
#include "support/platform/Platform.h"
#include "support/platform/Testing.h"
#include "tests/common/testkit.h"
#include "tests/help/HelpFixture.h"

namespace help_test {
namespace {

// Each case gets a new sandbox with HOME, TMPDIR and TARVSTUB_ROOT pointed into it, a
// fw::testing::Session whose transcript the cases read, and a fw::Application.
class HelpUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox comes first, because the variables set below point into it.
    sandbox_ = std::make_unique<testkit::Sandbox>();
    env_.Set("HOME", sandbox_->home.string());
    env_.Set("TMPDIR", sandbox_->tmp.string());
    env_.Set("TARVSTUB_ROOT", sandbox_->root.string());
    // The viewer's start-up wait is two seconds on the tick clock: a few milliseconds here.
    env_.Set("TARVSTUB_TIME_SCALE", "200");
    // The session exists before the application, and TearDown resets them in the reverse order.
    session_ = std::make_unique<fw::testing::Session>();
    app_ = std::make_unique<fw::Application>();
    // The runtime folder is global. It is cleared here and in TearDown so that one case's prefix
    // never reaches Init in the next case.
    ViewConst::VorskRuntimeFolderPath.clear();
    data_ = sandbox_->dir / "Data";
    fs::create_directories(data_);
  }
  void TearDown() override {
    ViewConst::VorskRuntimeFolderPath.clear();
    app_.reset();
    session_.reset();
  }

  fw::testing::Session& Session() { return *session_; }
  // The text of every message box in the transcript, in the order shown.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& e : session_->Events("msgbox")) out.push_back(e["text"]);
    return out;
  }
  // A viewer bundle without a program (launching it starts nothing) and a help file, in Data.
  void MakeViewerAndHelp() {
    fs::create_directories(data_ / "Vorsk.app/Contents/MacOS");
    std::ofstream(data_ / "Manual.help") << "help";
  }
  fs::path Log() const { return sandbox_->dir / "viewer.jsonl"; }
  std::string Carbon(const fs::path& p) const { return ViewConst::CocoaToCarbonPath(p.string()); }

  // Declared first, so the variables are put back only after the application, the session and the
  // sandbox are destroyed.
  testkit::ScopedEnv env_;
  std::unique_ptr<testkit::Sandbox> sandbox_;
  std::unique_ptr<fw::testing::Session> session_;
  std::unique_ptr<fw::Application> app_;
  fs::path data_;
};

// ---------------------------------------------------------------- Apple events

struct NameCase {
  std::string signature, name;
};

std::ostream& operator<<(std::ostream& o, const NameCase& c) {
  return o << "\"" << c.signature << "\"";
}

class AppleEventName : public ::testing::TestWithParam<NameCase> {};

// The bus name is the prefix tarvstub.AppleEvent. followed by the signature. A leading digit, the
// underscore and any character other than a letter or digit become "_" plus two uppercase hex
// digits, and an empty signature gives a lone "_".
TEST_P(AppleEventName, DerivedFromTheSignature) {
  EXPECT_EQ(fw::AppleEventBusName(GetParam().signature), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, AppleEventName,
                         ::testing::Values(NameCase{"vrsk", "tarvstub.AppleEvent.vrsk"},
                                           NameCase{"ToyS", "tarvstub.AppleEvent.ToyS"},
                                           NameCase{"x9z1", "tarvstub.AppleEvent.x9z1"},
                                           NameCase{"1abc", "tarvstub.AppleEvent._31abc"},
                                           NameCase{"a b?", "tarvstub.AppleEvent.a_20b_3F"},
                                           NameCase{"ab_c", "tarvstub.AppleEvent.ab_5Fc"},
                                           NameCase{"", "tarvstub.AppleEvent._"}));

TEST_F(HelpUnit, AnEventReachesItsReceiverWithEveryParameter) {
  // A viewer on the test's bus writes each event it receives to Log().
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  fw::AppleEventPtr event = fw::NewAppleEvent("Help", "TPID", "vrsk");
  // Quotes, $HOME, a backslash and a non-ASCII letter must arrive unchanged, so no layer on the
  // way may interpret or re-encode them.
  event->SetStringParam("----", "Macintosh HD:Help:Manual.help/Topic \"1\" $HOME \\ ü");
  // An empty parameter still arrives, as a key with an empty value.
  event->SetStringParam("xtra", "");
  event->Timeout = 5;
  EXPECT_TRUE(event->Send());
  auto events = EventsIn(Log());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["class"], "Help");
  EXPECT_EQ(events[0]["id"], "TPID");
  EXPECT_EQ(events[0]["params"],
            (json{{"----", "Macintosh HD:Help:Manual.help/Topic \"1\" $HOME \\ ü"}, {"xtra", ""}}));
  // Each Send leaves one apple-event record with the outcome, the time-out in seconds and the
  // target signature.
  auto sent = Session().Events("apple-event");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["sent"], true);
  EXPECT_EQ(sent[0]["timeout"], 5);
  EXPECT_EQ(sent[0]["target"], "vrsk");
}

TEST_F(HelpUnit, NoReceiverIsAFailedSend) {
  fw::AppleEventPtr event = fw::NewAppleEvent("Help", "TPID", "vrsk");
  // Nothing on the bus answers to vrsk, so Send returns false.
  EXPECT_FALSE(event->Send());
  auto sent = Session().Events("apple-event");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["sent"], false);
  // With Timeout left unset, the record shows fw::kAppleEventDefaultTimeout.
  EXPECT_EQ(sent[0]["timeout"], fw::kAppleEventDefaultTimeout);
}

TEST_F(HelpUnit, NoBusIsAFailedSend) {
  RunningViewer viewer(Log());  // a receiver exists, but the sender finds no bus
  bool sent = false;
  {
    testkit::ScopedEnv env;
    // Without DBUS_SESSION_BUS_ADDRESS, a D-Bus client looks for the session bus socket under
    // XDG_RUNTIME_DIR, here the sandbox's empty tmp folder, so it finds no bus. The inner scope
    // restores both variables before the checks.
    env.Unset("DBUS_SESSION_BUS_ADDRESS").Set("XDG_RUNTIME_DIR", sandbox_->tmp.string());
    sent = fw::NewAppleEvent("Help", "CMDS", "vrsk")->Send();
  }
  EXPECT_FALSE(sent);
  EXPECT_TRUE(EventsIn(Log()).empty());
}

// A session bus that takes connections and never says a word: the client's greeting goes
// unanswered. It holds what it accepted until the test ends, or for a few seconds at most, so that a
// sender that blocks on it still gets its failure and the test ends.
class SilentBus {
 public:
  // A failed mkdtemp leaves folder_ empty, which keeps listening_ false and starts no thread.
  SilentBus() {
    char folder[] = "/tmp/tarvstub-silent-bus-XXXXXX";
    if (::mkdtemp(folder)) folder_ = folder;
    path_ = folder_ + "/bus";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, and at most sizeof sun_path - 1 bytes are copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    listening_ = !folder_.empty() && listener_ >= 0 &&
                 ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 8) == 0;
    // Accepting runs on its own thread, because the sender under test blocks the test's thread
    // while it waits.
    if (listening_) holder_ = std::thread([this] { Hold(); });
  }
  // stop_ is set and the thread joined before the listener is closed, so Hold never polls a closed
  // descriptor. After that the socket file and its folder are removed.
  ~SilentBus() {
    stop_ = true;
    if (holder_.joinable()) holder_.join();
    if (listener_ >= 0) ::close(listener_);
    ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  bool Listening() const { return listening_; }
  std::string Address() const { return "unix:path=" + path_; }
  int Accepted() const { return accepted_; }

 private:
  // Polls the listener in 20 ms steps and keeps every accepted client open without writing to it.
  // This lasts until stop_ is set or five seconds pass, and only then are the clients closed.
  void Hold() {
    std::vector<int> clients;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients.push_back(client);
      // Atomic because the test thread reads it through Accepted while this thread counts.
      ++accepted_;
    }
    for (int client : clients) ::close(client);
  }

  std::string folder_, path_;
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread holder_;
};

// Sets an environment variable for one scope and puts the old value back, whatever happens.
class ScopedEnv {
 public:
  // old_ stays empty when the variable was unset, so the destructor unsets it rather than setting
  // it to an empty value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the cases pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Nobody answers: a bus that never completes the connection, or a viewer that takes the event and
// never replies. The send fails at its time-out, or at Quit, and the event loop runs meanwhile.
struct SilenceCase {
  const char* name;
  bool silentBus;     // else the real bus with a viewer that never replies
  int timeout;        // the event's time-out in seconds
  bool quitOnTimer;   // the first timer event asks to quit
  const char* error;  // what the transcript says
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
  *os << c.name;
}

class HelpSilence : public HelpUnit, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(HelpSilence, TheSendEndsAtItsLimitWhileTimersRun) {
  const SilenceCase& c = GetParam();
  // Only the pieces for one kind of silence are built. In this declaration order, the viewer is
  // destroyed first, and the address is restored before the silent bus is taken down.
  std::optional<SilentBus> bus;
  std::optional<ScopedEnv> address;
  std::optional<RunningViewer> viewer;
  if (c.silentBus) {
    bus.emplace();
    ASSERT_TRUE(bus->Listening());
    // Send then connects to the silent bus, which accepts and never greets.
    address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->Address());
  } else {
    // HELP_VIEWER_SILENT=1 is passed to the viewer, which in these rows takes the event without
    // replying.
    viewer.emplace(Log(), std::vector<std::string>{"HELP_VIEWER_SILENT=1"});
    ASSERT_TRUE(viewer->Ready());
  }
  int fired = 0;
  // A repeating timer counts its firings: a count above zero after Send shows that the event loop
  // ran while Send waited.
  fw::Timer timer;
  timer.SetPeriod(10);
  timer.Action = [&] {
    ++fired;
    // In the Quit rows the first firing ends the wait, and the transcript says "stopped by Quit".
    if (c.quitOnTimer) fw::Quit(0);
  };
  timer.SetMode(fw::Timer::Mode::Multiple);

  fw::AppleEventPtr event = fw::NewAppleEvent("Help", "CMDS", "vrsk");
  event->SetStringParam("----", "VorskWindow:Quit");
  event->Timeout = c.timeout;
  EXPECT_FALSE(event->Send());
  EXPECT_GT(fired, 0) << "the event loop ran during the wait";
  auto sent = Session().Events("apple-event");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["sent"], false);
  // value gives an empty string when the record has no error key, and that empty string then fails
  // against the expected text.
  EXPECT_EQ(sent[0].value("error", ""), c.error);
  if (c.quitOnTimer) return;  // Quit may come before the bus or the viewer is reached
  // The bus's holder and the viewer each note what reached them in their own time: waited for.
  if (bus) {
    // The count is polled every 10 ms for up to ten seconds, and then exactly one connection must
    // have come.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus->Accepted() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(bus->Accepted(), 1) << "the sender reached the silent bus";
  } else {
    // Waits until the viewer has logged an event line, then checks that it logged only the one.
    EXPECT_TRUE(WaitForLog(Log(), [](const json& l) { return l.contains("class"); }));
    EXPECT_EQ(EventsIn(Log()).size(), 1u) << "the viewer took the event";
  }
}

// The time-out rows expect the seconds in the error text, "1 second" against "2 seconds". The Quit
// rows use 60 seconds, so only Quit can end them within the test. The last argument names each
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpSilence,
    ::testing::Values(
        SilenceCase{"BusNeverAnswersTheConnection", true, 1, false, "no answer within 1 second"},
        // Time enough to reach the viewer on a busy machine.
        SilenceCase{"ViewerNeverAnswersTheEvent", false, 2, false, "no answer within 2 seconds"},
        SilenceCase{"QuitEndsTheWaitForTheBus", true, 60, true, "stopped by Quit"},
        SilenceCase{"QuitEndsTheWaitForTheViewer", false, 60, true, "stopped by Quit"}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Init and the files

struct InitCase {
  // The runtime folder and the names given to Init, followed by the viewer and help file paths
  // that Init must store.
  std::string runtimeFolder, viewer, helpFile, wantViewer, wantHelp;
};

std::ostream& operator<<(std::ostream& o, const InitCase& c) {
  return o << c.runtimeFolder << " + " << c.viewer << ", " << c.helpFile;
}

class HelpInit : public HelpUnit, public ::testing::WithParamInterface<InitCase> {};

// Init prefixes both names with the runtime folder and stores the topic unchanged.
TEST_P(HelpInit, Fields) {
  const InitCase& c = GetParam();
  ViewConst::VorskRuntimeFolderPath = c.runtimeFolder;
  VorskController help;
  help.Init(c.viewer, c.helpFile, "T");
  EXPECT_EQ(help.fVorskPath, c.wantViewer);
  EXPECT_EQ(help.fHelpFilePath, c.wantHelp);
  EXPECT_EQ(help.GetTopic(), "T");
}

// With no runtime folder the names stay as given, except that a viewer name without an extension
// gets .app: Viewer becomes Viewer.app, while Viewer.exe stays. A folder ending in / is joined
// directly, and one without it gets a / in between, so /X/Data and Viewer give /X/Data/Viewer.app.
INSTANTIATE_TEST_SUITE_P(Table, HelpInit,
                         ::testing::Values(InitCase{"", "Viewer", "h.help", "Viewer.app", "h.help"},
                                           InitCase{"", "Viewer.exe", "h.help", "Viewer.exe", "h.help"},
                                           InitCase{"/X/Contents/Data/", "Viewer", "h.help",
                                                    "/X/Contents/Data/Viewer.app", "/X/Contents/Data/h.help"},
                                           InitCase{"/X/Data", "Viewer", "h.help", "/X/Data/Viewer.app",
                                                    "/X/Data/h.help"},
                                           // Absolute paths get the runtime folder in front as well.
                                           InitCase{"/X/Data", "/A/Viewer.app", "/A/h.help",
                                                    "/X/Data//A/Viewer.app", "/X/Data//A/h.help"}));

// The runtime folder is empty here, and because a directory called Viewer exists, .app is not
// added.
TEST_F(HelpUnit, InitKeepsAnExistingPathWithoutExtension) {
  fs::create_directories(data_ / "Viewer");
  VorskController help;
  help.Init((data_ / "Viewer").string(), "h.help", "");
  EXPECT_EQ(help.fVorskPath, (data_ / "Viewer").string());
}

struct MissingCase {
  bool viewerThere;
  std::string viewer, helpFile;  // "@" stands for the Data folder
  std::string message;           // "@" likewise
};

std::ostream& operator<<(std::ostream& o, const MissingCase& c) {
  return o << c.message;
}

class HelpMissing : public HelpUnit, public ::testing::WithParamInterface<MissingCase> {
 protected:
  // Replaces only the first @ with the Data folder.
  std::string Expand(std::string s) const {
    auto at = s.find('@');
    return at == std::string::npos ? s : s.replace(at, 1, data_.string());
  }
};

TEST_P(HelpMissing, OneMessageAndNothingSent) {
  const MissingCase& c = GetParam();
  // Builds both the viewer bundle and Manual.help in Data.
  if (c.viewerThere) MakeViewerAndHelp();
  // The robot answers one message box, and its line must be used up by the end.
  Session().SetRobot({"MsgBox: ok"});
  VorskController help;
  help.fVorskPath = Expand(c.viewer);
  help.fHelpFilePath = Expand(c.helpFile);
  help.ShowTopic();
  EXPECT_EQ(Messages(), std::vector<std::string>{Expand(c.message)});
  EXPECT_TRUE(Session().Events("launch").empty());
  EXPECT_TRUE(Session().Events("apple-event").empty());
  EXPECT_TRUE(Session().RemainingRobotLines().empty());
}

// A bare name is reported as missing from the application's folder; any other path is reported
// with its full path.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpMissing,
    ::testing::Values(
        MissingCase{false, "@/Vorsk.app", "@/Manual.help", "Vorsk was not found at: @/Vorsk.app"},
        MissingCase{false, "NoSuchVorsk.app", "@/Manual.help",
                    "Vorsk was not found in the folder containing this application."},
        // The viewer is checked first: its message alone, the help file is not looked at.
        MissingCase{false, "@/Vorsk.app", "NoSuch.help", "Vorsk was not found at: @/Vorsk.app"},
        MissingCase{true, "@/Vorsk.app", "@/Missing.help", "Help file not found at: @/Missing.help"},
        MissingCase{true, "@/Vorsk.app", "NoSuch.help",
                    "Help file was not found in the folder containing this application."}));

TEST_F(HelpUnit, CheckFileTakesARelativePathFromTheApplicationsFolder) {
  VorskController help;
  // GetApplicationPath ends in a separator here, since the file name is appended to it directly.
  const std::string folder = ViewConst::GetApplicationPath();
  // The test program's own file name surely exists in the application folder, so it works as a
  // relative path that resolves.
  const std::string own = fs::path(app_->ExecutableFile()->NativePath()).filename().string();
  EXPECT_TRUE(help.CheckFile(own));
  EXPECT_TRUE(help.CheckFile(folder + own));
  EXPECT_FALSE(help.CheckFile(own + ".missing"));
  // A directory passes the check as well.
  EXPECT_TRUE(help.CheckFile(data_.string()));
}

// ---------------------------------------------------------------- showing a topic

TEST_F(HelpUnit, ShowTopicLaunchesWaitsAndSendsTheColonPathAndTopic) {
  MakeViewerAndHelp();
  // The viewer is already running, so the bundle in Data, which has no program, only stands for
  // the path to launch.
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  VorskController help;
  help.fVorskPath = (data_ / "Vorsk.app").string();
  help.fHelpFilePath = (data_ / "Manual.help").string();
  help.SetTopic("Getting Started");
  const int64_t before = fw::Ticks();
  help.ShowTopic();
  // More than 120 ticks must pass over ShowTopic. The wait after launching is kept, though the
  // time scale set in SetUp makes it short in real time.
  EXPECT_GT(fw::Ticks() - before, 120);
  // With an empty topic, OpenDocument sends the colon path alone, with no trailing /.
  help.SetTopic("");
  help.OpenDocument();
  auto launches = Session().Events("launch");
  // Only one launch is recorded across ShowTopic and OpenDocument together.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0]["path"], (data_ / "Vorsk.app").string());
  auto events = EventsIn(Log());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["params"]["----"], Carbon(data_ / "Manual.help") + "/Getting Started");
  EXPECT_EQ(events[1]["params"]["----"], Carbon(data_ / "Manual.help"));
  // Each event is sent with a ten-second time-out.
  for (auto& e : Session().Events("apple-event")) EXPECT_EQ(e["timeout"], 10);
}

TEST_F(HelpUnit, QuitAsksTheViewerToClose) {
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  VorskController help;
  // Quit needs no Init and no paths.
  help.Quit();
  auto events = EventsIn(Log());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["class"], "Help");
  EXPECT_EQ(events[0]["id"], "CMDS");
  EXPECT_EQ(events[0]["params"], (json{{"----", "VorskWindow:Quit"}}));
  EXPECT_TRUE(viewer.WaitForExit());
  // Nobody takes the second one: it fails, and that is all.
  help.Quit();
  auto sent = Session().Events("apple-event");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["sent"], false);
}

TEST_F(HelpUnit, AnotherHelpFileByBareNameLiesInTheRuntimeFolder) {
  // data_ has no trailing slash, so the bare name is joined with a / in between: Data/Other.help.
  ViewConst::VorskRuntimeFolderPath = data_.string();
  Session().SetRobot({"MsgBox: ok", "MsgBox: ok"});
  ZuHelp help;
  // The help file and topic are set before showing, so both are kept even when the showing stops
  // at a message.
  help.ShowHelpFileAndTopic("Other.help", "Other topic");
  EXPECT_EQ(help.fHelpFilePath, data_.string() + "/Other.help");
  EXPECT_EQ(help.GetTopic(), "Other topic");
  // An absolute path is kept as given and not joined to the runtime folder.
  help.ShowHelpFileAndTopic("/elsewhere/Other.help", "");
  EXPECT_EQ(help.fHelpFilePath, "/elsewhere/Other.help");
  // Both showings stopped at the missing viewer.
  EXPECT_EQ(Messages().size(), 2u);
}

// F1 is read from the keyboard: the robot holds it while it presses a button whose handler asks.
class KeyWindow : public fw::Window {
 public:
  // Each button calls into the help object from its handler, while the robot holds or releases F1.
  explicit KeyWindow(ZuHelp& help) : fw::Window("KeyWindow", 200, 100, "Keys") {
    Add<fw::PushButton>("IdleBtn", 10, 10, 80, 20, "Idle")->Action = [&help] { help.Idle(); };
    Add<fw::PushButton>("MenuBtn", 100, 10, 80, 20, "Menu")->Action = [this, &help] {
      menuResults.push_back(help.MenuHelp("Menu topic"));
    };
    // Hiding the window ends ShowModal.
    Add<fw::PushButton>("DoneBtn", 100, 60, 80, 20, "Done")->Action = [this] { Hide(); };
  }
  std::vector<bool> menuResults;
};

TEST_F(HelpUnit, F1HeldShowsHelpFromIdleAndMenuHelp) {
  MakeViewerAndHelp();
  RunningViewer viewer(Log());
  ASSERT_TRUE(viewer.Ready());
  ZuHelp help;
  // Init turns the bare viewer name into Data/Vorsk.app.
  help.Init((data_ / "Vorsk").string(), (data_ / "Manual.help").string(), "Start");
  KeyWindow window(help);
  // Row by row: without F1, Idle shows nothing and MenuHelp returns true. With F1 held, Idle shows
  // Start, and MenuHelp shows Menu topic and returns false. After F1 is released, things go as in
  // the first row.
  Session().SetRobot({"KeyWindow: press IdleBtn, press MenuBtn",
                      "KeyWindow: hold F1, press IdleBtn, press MenuBtn, release F1",
                      "KeyWindow: press IdleBtn, press MenuBtn, press DoneBtn"});
  window.ShowModal();
  EXPECT_EQ(window.menuResults, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(Messages().empty());
  auto events = EventsIn(Log());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["params"]["----"], Carbon(data_ / "Manual.help") + "/Start");
  EXPECT_EQ(events[1]["params"]["----"], Carbon(data_ / "Manual.help") + "/Menu topic");
  // MenuHelp without F1 leaves the topic alone.
  EXPECT_EQ(help.GetTopic(), "Menu topic");
}

// ---------------------------------------------------------------- the dialog topic stack

TEST_F(HelpUnit, NestedDialogsGiveTheirTopicsBack) {
  // DialogStart stacks the current topic and takes the dialog's topic. DialogEnd gives the stacked
  // topic back, and fDialogHelpTopic counts the depth.
  ZuHelp help;
  help.SetTopic("A");
  std::vector<std::string> seen = {help.GetTopic()};
  help.DialogStart("B");
  seen.push_back(help.GetTopic());
  help.DialogStart("D");
  seen.push_back(help.GetTopic());
  help.DialogEnd();
  seen.push_back(help.GetTopic());
  help.DialogEnd();
  seen.push_back(help.GetTopic());
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "D", "B", "A"}));
  EXPECT_EQ(help.fDialogHelpTopic, 0);
  EXPECT_TRUE(Session().Events("beep").empty());
}

// Ending with nothing stacked beeps and changes neither the topic nor the depth. This holds again
// after a start and an end have balanced.
TEST_F(HelpUnit, DialogEndWithNothingStackedBeeps) {
  ZuHelp help;
  help.DialogEnd();
  EXPECT_EQ(Session().Events("beep").size(), 1u);
  EXPECT_EQ(help.GetTopic(), "");
  EXPECT_EQ(help.fDialogHelpTopic, 0);
  help.DialogStart("B");
  help.DialogEnd();
  help.DialogEnd();
  EXPECT_EQ(Session().Events("beep").size(), 2u);
  EXPECT_EQ(help.GetTopic(), "");
}

// After twenty starts the stack is full. The twenty-first start replaces the topic T20 without
// stacking it, so the first DialogEnd goes to T19, and nineteen more reach T0 at depth 0 without a
// beep.
TEST_F(HelpUnit, TheStackHoldsTwentyDialogTopics) {
  ZuHelp help;
  help.SetTopic("T0");
  for (int i = 1; i <= 21; ++i) help.DialogStart("T" + std::to_string(i));
  EXPECT_EQ(help.fDialogHelpTopic, 20);
  EXPECT_EQ(help.GetTopic(), "T21");
  help.DialogEnd();
  EXPECT_EQ(help.GetTopic(), "T19");
  for (int i = 0; i < 19; ++i) help.DialogEnd();
  EXPECT_EQ(help.GetTopic(), "T0");
  EXPECT_EQ(help.fDialogHelpTopic, 0);
  EXPECT_TRUE(Session().Events("beep").empty());
}

// Show takes the topic first, so the topic stays T even though the missing viewer stopped the
// showing.
TEST_F(HelpUnit, ShowWithTheViewerMissingKeepsTheTopic) {
  Session().SetRobot({"MsgBox: ok"});
  ZuHelp help;
  help.Init((data_ / "Vorsk").string(), (data_ / "Manual.help").string(), "A");
  help.Show("T");
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Vorsk was not found at: " + (data_ / "Vorsk.app").string()});
  EXPECT_EQ(help.GetTopic(), "T");
}

}  // namespace
}  // namespace help_test

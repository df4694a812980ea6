// The run-time: quitting through nested loops, timers, posted callbacks, cooperative threads, the
// clock and the host services.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>

#include "support/platform/Host.h"
#include "tests/platform/TestSupport.h"

namespace {

using platform_test::LoopUntil;
using platform_test::PlatformTest;
using platform_test::ReadFile;
using platform_test::WriteFile;
namespace fs = std::filesystem;

class RuntimeTest : public PlatformTest {};

// A window nobody sees: the robot is never asked about it, so only timers drive its loop.
std::unique_ptr<fw::Window> Hidden(const std::string& cls) {
  return std::make_unique<fw::Window>(cls, 0, 0, "");
}

TEST_F(RuntimeTest, QuitUnwindsEveryNestedModalLoop) {
  auto outer = Hidden("Outer");
  auto inner = Hidden("Inner");
  std::vector<std::string> log;
  fw::Timer openInner, quit;
  openInner.SetPeriod(5);
  openInner.Action = [&] {
    log.push_back("inner shown");
    inner->ShowModal();
    log.push_back("inner returned");
  };
  quit.SetPeriod(20);
  quit.Action = [&] {
    log.push_back("quit");
    fw::Quit(7);
    log.push_back("quit returned");
  };
  // A safety net so that a broken unwind fails instead of hanging.
  fw::Timer net;
  net.SetPeriod(5000);
  net.Action = [&] {
    outer->Hide();
    inner->Hide();
    log.push_back("timed out");
  };
  openInner.SetMode(fw::Timer::Mode::Single);
  quit.SetMode(fw::Timer::Mode::Single);
  net.SetMode(fw::Timer::Mode::Single);

  outer->ShowModal();
  log.push_back("outer returned");
  std::vector<std::string> expected = {"inner shown", "quit", "quit returned", "inner returned",
                                       "outer returned"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(fw::QuitRequested());
  EXPECT_EQ(fw::ExitCode(), 7);
  EXPECT_FALSE(outer->InModal());
  EXPECT_FALSE(inner->InModal());
  // Once quitting, a new modal loop returns at once.
  auto late = Hidden("Late");
  late->ShowModal();
}

TEST_F(RuntimeTest, TimersFireInDueOrderAndRepeatingTimersRepeat) {
  std::vector<std::string> log;
  fw::Timer a, b, c, rep;
  a.SetPeriod(30);
  a.Action = [&] { log.push_back("a"); };
  b.SetPeriod(10);
  b.Action = [&] { log.push_back("b"); };
  c.SetPeriod(20);
  c.Action = [&] { log.push_back("c"); };
  int repeats = 0;
  rep.SetPeriod(5);
  rep.Action = [&] {
    if (++repeats == 4) rep.SetMode(fw::Timer::Mode::Off);
  };
  for (auto* t : {&a, &b, &c}) t->SetMode(fw::Timer::Mode::Single);
  rep.SetMode(fw::Timer::Mode::Multiple);
  ASSERT_TRUE(LoopUntil([&] { return log.size() == 3 && repeats >= 4; }));
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(a.RunMode(), fw::Timer::Mode::Off) << "a single timer stops after firing";
  EXPECT_EQ(repeats, 4);
}

TEST_F(RuntimeTest, ATimerMayDeleteItselfAndOthersFromItsAction) {
  auto first = std::make_unique<fw::Timer>();
  auto second = std::make_unique<fw::Timer>();
  bool secondFired = false, done = false;
  first->SetPeriod(1);
  second->SetPeriod(1);
  first->Action = [&] {
    second.reset();
    first.reset();
    done = true;
  };
  second->Action = [&] { secondFired = true; };
  first->SetMode(fw::Timer::Mode::Single);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  second->SetMode(fw::Timer::Mode::Single);
  ASSERT_TRUE(LoopUntil([&] { return done; }));
  EXPECT_FALSE(secondFired);
}

TEST_F(RuntimeTest, PostedCallbacksRunInOrderAndWakeTheLoopFromAnotherThread) {
  std::vector<int> order;
  fw::Post([&] { order.push_back(1); });
  fw::Post([&] {
    order.push_back(2);
    fw::Post([&] { order.push_back(4); });
  });
  fw::Post([&] { order.push_back(3); });
  std::atomic<bool> fromThread{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fw::Post([&] { fromThread = true; });
  });
  bool ok = LoopUntil([&] { return fromThread.load(); });
  worker.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

class CountingThread : public fw::Thread {
 public:
  std::vector<std::thread::id> ranOn;

 protected:
  void Event_Run() override { ranOn.push_back(std::this_thread::get_id()); }
};

TEST_F(RuntimeTest, ThreadRunsLaterOnTheMainThread) {
  auto t = std::make_shared<CountingThread>();
  t->Run();
  EXPECT_TRUE(t->ranOn.empty()) << "Run returns before the thread's work";
  EXPECT_TRUE(t->Running());
  ASSERT_TRUE(LoopUntil([&] { return !t->ranOn.empty(); }));
  EXPECT_EQ(t->ranOn[0], std::this_thread::get_id());
  EXPECT_FALSE(t->Running());
  // A thread object without an owner is run too.
  CountingThread plain;
  plain.Run();
  fw::DoEvents();
  EXPECT_EQ(plain.ranOn.size(), 1u);
}

TEST_F(RuntimeTest, BackgroundYieldRunsThreadsButNoTimersOrPostedEvents) {
  auto t = std::make_shared<CountingThread>();
  bool posted = false, timer = false;
  fw::Post([&] { posted = true; });
  fw::Timer tm;
  tm.SetPeriod(1);
  tm.Action = [&] { timer = true; };
  tm.SetMode(fw::Timer::Mode::Single);
  t->Run();
  // Yields until the timer is due, and a little longer: still only the thread runs.
  const int64_t due = tm.DueAt();
  while (fw::Milliseconds() <= due + 1) fw::BackgroundYield();
  EXPECT_EQ(t->ranOn.size(), 1u);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(timer);
  fw::DoEvents();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(timer);
}

// Each pause of a yield gives the processor away: one voluntary context switch of this thread.
long Pauses() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST_F(RuntimeTest, AWorkLoopsYieldPausesOnlyOnceASliceOfRealTimeHasPassed) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::microseconds(4 * 1000000 / 60);  // four real ticks
  fw::testing::Reset();
  const auto begin = Clock::now();
  long before = Pauses();
  fw::BackgroundYield();
  if (Clock::now() - begin < kSlice) {
    EXPECT_EQ(Pauses(), before) << "the first yield of a run does not pause";
  }
  // A loop over many small items: the thread's work still runs on the next pass.
  auto t = std::make_shared<CountingThread>();
  t->Run();
  before = Pauses();
  const auto loop = Clock::now();
  for (int item = 0; item < 5000; ++item) fw::BackgroundYield();
  const long slices = long((Clock::now() - loop) / kSlice);
  EXPECT_EQ(t->ranOn.size(), 1u);
  EXPECT_LE(Pauses() - before, slices + 2) << "5,000 items";
}

TEST_F(RuntimeTest, ABusyWaitsYieldPausesOnEveryPassWithNothingToDo) {
  long before = Pauses();
  for (int pass = 0; pass < 20; ++pass) fw::BusyWaitYield();
  EXPECT_GE(Pauses() - before, 20) << "a busy wait never spins a core";
  // A pass that had cooperative work to run has not been idle.
  auto t = std::make_shared<CountingThread>();
  t->Run();
  before = Pauses();
  fw::BusyWaitYield();
  EXPECT_EQ(t->ranOn.size(), 1u);
  EXPECT_EQ(Pauses(), before);
}

TEST_F(RuntimeTest, TheTickClockRunsFasterWithATimeScale) {
  Env().Set("TARVSTUB_TIME_SCALE", "600");
  fw::testing::Reset();
  EXPECT_DOUBLE_EQ(fw::TimeScale(), 1.0 / 600);
  int64_t start = fw::Ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // 20 ms real are 12 s on the scaled clock: at least 700 ticks.
  EXPECT_GE(fw::Ticks() - start, 700);
  Env().Set("TARVSTUB_TIME_SCALE", "nonsense");
  fw::testing::Reset();
  EXPECT_DOUBLE_EQ(fw::TimeScale(), 1.0);
}

struct ScaleCase {
  const char* text;
  double scale;  // the clock's speed-up that the text must give
  bool refused;  // a message on stderr names the value
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class TimeScaleTextTest : public PlatformTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(TimeScaleTextTest, OnlyAFinitePositiveNumberScalesTheClock) {
  const ScaleCase& c = GetParam();
  Env().Set("TARVSTUB_TIME_SCALE", c.text);
  fw::testing::Reset();
  ::testing::internal::CaptureStderr();
  double scale = fw::TimeScale();
  int64_t ticks = fw::Ticks();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(scale, 1.0 / c.scale);
  EXPECT_GE(ticks, 0) << "the tick arithmetic must not overflow";
  if (c.refused) {
    EXPECT_NE(err.find("TARVSTUB_TIME_SCALE"), std::string::npos) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
  } else {
    EXPECT_EQ(err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Values, TimeScaleTextTest,
                         ::testing::Values(ScaleCase{"600", 600, false}, ScaleCase{"2.5", 2.5, false},
                                           ScaleCase{"1e9", 1e6, false}, ScaleCase{"0.5", 1, false},
                                           ScaleCase{"nan", 1, true}, ScaleCase{"NAN", 1, true},
                                           ScaleCase{"inf", 1, true}, ScaleCase{"-inf", 1, true},
                                           ScaleCase{"1e400", 1, true}, ScaleCase{"0", 1, true},
                                           ScaleCase{"-5", 1, true}, ScaleCase{"nonsense", 1, true},
                                           ScaleCase{"60x", 1, true}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* p = info.param.text; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(RuntimeTest, GestaltAnswersTheStandInFiguresAndTheHostsMemory) {
  int64_t v = 0;
  EXPECT_FALSE(fw::Gestalt("sys1", v)) << "no system version on this host";
  ASSERT_TRUE(fw::Gestalt("ramm", v));
  EXPECT_GT(v, 0);
  Env().Set("TARVSTUB_GESTALT", "sys1=11, sys2=4,ramm=16384");
  struct {
    const char* selector;
    bool known;
    int64_t value;
  } cases[] = {{"sys1", true, 11}, {"sys2", true, 4}, {"ramm", true, 16384}, {"cpuf", false, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.selector);
    int64_t got = -1;
    EXPECT_EQ(fw::Gestalt(c.selector, got), c.known);
    if (c.known) {
      EXPECT_EQ(got, c.value);
    }
  }
}

// The minimum-system checks read the version through Gestalt; without the stand-in it is the host's
// own. A host whose port leaves the version out would refuse every minimum of version 11: on any
// host but Linux (which has no macOS version) it must be known.
TEST_F(RuntimeTest, TheSystemVersionWithoutTheStandInIsTheHosts) {
  Env().Set("TARVSTUB_GESTALT", "ramm=16384");
  int64_t major = -1, minor = -1;
  const bool known = fw::host::SystemVersion(major, minor);
#ifdef __linux__
  EXPECT_FALSE(known) << "Linux has no macOS version of its own";
#else
  ASSERT_TRUE(known) << "this host's port gives no system version";
  EXPECT_GE(major, 10);
  EXPECT_GE(minor, 0);
#endif
  int64_t sys1 = -1, sys2 = -1;
  EXPECT_EQ(fw::Gestalt("sys1", sys1), known);
  EXPECT_EQ(fw::Gestalt("sys2", sys2), known);
  if (known) {
    EXPECT_EQ(sys1, major);
    EXPECT_EQ(sys2, minor);
  } else {
    EXPECT_EQ(sys1, -1) << "an unknown version leaves the figure alone";
    EXPECT_EQ(sys2, -1);
  }
}

// Whether the application opens real windows: a display named in either variable, an empty one
// naming nothing.
TEST_F(RuntimeTest, ADisplayIsPresentWhenEitherVariableNamesOne) {
  struct {
    const char* x11;      // DISPLAY; nullptr: unset
    const char* wayland;  // WAYLAND_DISPLAY; nullptr: unset
    bool present;
  } cases[] = {{nullptr, nullptr, false},    {"", "", false},         {":0", nullptr, true},
               {nullptr, "wayland-0", true}, {"", "wayland-0", true}, {":7", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x11 ? c.x11 : "(unset)") + " / " + (c.wayland ? c.wayland : "(unset)"));
    if (c.x11)
      Env().Set("DISPLAY", c.x11);
    else
      Env().Unset("DISPLAY");
    if (c.wayland)
      Env().Set("WAYLAND_DISPLAY", c.wayland);
    else
      Env().Unset("WAYLAND_DISPLAY");
    EXPECT_EQ(fw::host::DisplayPresent(), c.present);
  }
}

TEST_F(RuntimeTest, ClipboardWithoutDisplayIsAFileSharedWithOtherProcesses) {
  fw::Clipboard clip;
  EXPECT_EQ(clip.Text(), "");
  clip.SetText("/Volumes/Disc 1/");
  auto file = Scratch() / "tmp" / ("tarvstub-" + std::to_string(getuid())) / "clipboard.txt";
  EXPECT_EQ(ReadFile(file), "/Volumes/Disc 1/");
  // Another process answers by writing the file.
  WriteFile(file, "OK\nline two");
  EXPECT_EQ(fw::Clipboard().Text(), "OK\nline two");

  Env().Set("TARVSTUB_CLIPBOARD", (Scratch() / "clip").string());
  fw::Clipboard().SetText("elsewhere");
  EXPECT_EQ(ReadFile(Scratch() / "clip"), "elsewhere");
  auto events = Session().Events("clipboard");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["text"], "/Volumes/Disc 1/");
}

// What may stand at the clipboard file's place without a display, and what reading it gives.
struct ClipboardFileCase {
  const char* name;
  std::function<void(const fs::path& clip)> plant;
  std::string text;
  bool refused;  // read as empty, with a message on stderr naming the file
  friend void PrintTo(const ClipboardFileCase& c, std::ostream* os) { *os << c.name; }
};

class ClipboardFileTest : public PlatformTest, public ::testing::WithParamInterface<ClipboardFileCase> {};

TEST_P(ClipboardFileTest, OnlyARegularFileIsRead) {
  const ClipboardFileCase& c = GetParam();
  const fs::path clip = Scratch() / "clip";
  Env().Set("TARVSTUB_CLIPBOARD", clip.string());
  c.plant(clip);
  // A reader that opened a named pipe as a file would wait for a writer for ever. This one comes as
  // soon as anybody reads, so such a reader returns (and the missing message fails the test); the
  // test lets it go afterwards when nobody came.
  std::thread writer;
  if (fs::is_fifo(clip)) {
    writer = std::thread([clip] {
      const int fd = ::open(clip.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
  }
  ::testing::internal::CaptureStderr();
  const std::string text = fw::Clipboard().Text();
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (writer.joinable()) {
    const int release = ::open(clip.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) ::close(release);
  }
  EXPECT_EQ(text, c.text);
  if (c.refused) {
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_NE(err.find(clip.string()), std::string::npos) << err;
  } else {
    EXPECT_EQ(err, "");
  }
  auto reads = Session().Events("clipboard-read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]["text"], c.text);
}

const ClipboardFileCase kClipboardFiles[] = {
    {"RegularFile", [](const fs::path& p) { WriteFile(p, "OK\nline two"); }, "OK\nline two", false},
    {"Missing", [](const fs::path&) {}, "", false},
    {"LinkToARegularFile",
     [](const fs::path& p) {
       WriteFile(p.parent_path() / "answer.txt", "linked");
       fs::create_symlink(p.parent_path() / "answer.txt", p);
     },
     "linked", false},
    {"NamedPipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "", true},
    {"Folder", [](const fs::path& p) { fs::create_directory(p); }, "", true},
    {"Device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "", true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ClipboardFileTest, ::testing::ValuesIn(kClipboardFiles),
                         [](const ::testing::TestParamInfo<ClipboardFileCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(RuntimeTest, ClipboardTextReplacesWhateverStandsThereAndNeverWritesThroughALink) {
  const fs::path clip = Scratch() / "clip";
  Env().Set("TARVSTUB_CLIPBOARD", clip.string());
  ASSERT_EQ(::mkfifo(clip.c_str(), 0600), 0);
  // A link planted at the name the text is first written under.
  WriteFile(Scratch() / "victim", "keep");
  const fs::path staged = clip.string() + ".new" + std::to_string(::getpid());
  fs::create_symlink(Scratch() / "victim", staged);

  fw::Clipboard().SetText("fresh");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(clip)));
  EXPECT_EQ(ReadFile(clip), "fresh");
  EXPECT_EQ(ReadFile(Scratch() / "victim"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(staged)));
}

TEST_F(RuntimeTest, HostServicesWriteTheirTranscriptEvents) {
  Robot({"MsgBox: ok"});
  fw::ShowURL("http://example.com/done");
  fw::MsgBox("Cannot Install\n\nAn Administrator account is required to run this installer.");
  auto url = Session().Events("url");
  ASSERT_EQ(url.size(), 1u);
  EXPECT_EQ(url[0]["url"], "http://example.com/done");
  auto box = Session().Events("msgbox");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0]["text"], "Cannot Install\n\nAn Administrator account is required to run this installer.");
}

TEST_F(RuntimeTest, RandomStaysWithinBothEnds) {
  fw::Random r;
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    int64_t v = r.InRange(1, 4);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 4);
    low |= v == 1;
    high |= v == 4;
  }
  EXPECT_TRUE(low && high);
}

}  // namespace

// The HTTP fetch service against a real server on 127.0.0.1 (tests/common/http_server.py), plain
// and with TLS under a test certificate authority.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/GlobalsZu.h"
#include "support/HttpFetch.h"
#include "support/platform/Testing.h"
#include "tests/common/HttpTestServer.h"
#include "tests/support/SupportTest.h"

namespace {

namespace fs = std::filesystem;
using support_test::ScratchTest;
using support_test::WriteFile;

// A minute, which the answers of a local server never need; the time scale makes a tick 200 ms.
constexpr int64_t kPlenty = 60;

const std::string& Binary() {
  static const std::string bytes = [] {
    std::string b("\x00\xff\xfe<HTML>\x80\r\n\x00", 12);
    for (int i = 0; i < 20000; ++i) b += char(i * 7);
    return b;
  }();
  return bytes;
}

class FetchTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    env_.Set("TARVSTUB_TIME_SCALE", "5");
    env_.Unset("CURL_CA_BUNDLE");
    WriteFile(Root() / "site" / "page.bin", Binary());
    WriteFile(Root() / "site" / "empty.txt", "");
    WriteFile(Root() / "site" / "gone.html", "<p>gone for good</p>");
  }
  testkit::ScopedEnv env_;
};

// ------------------------------------------------------------------ form data

struct FormCase {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string expected;
};

class FormData : public testing::TestWithParam<FormCase> {};

TEST_P(FormData, FieldsAreJoinedAsTheyStand) {
  std::string data;
  for (const auto& [k, v] : GetParam().fields) GlobalsZu::PostDataAppend(data, k, v);
  EXPECT_EQ(data, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FormData,
                         testing::Values(FormCase{{{"a", "1"}}, "a=1"},
                                         FormCase{{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
                                         FormCase{{{"k", "x&y=z"}, {"", ""}}, "k=x&y=z&="},
                                         FormCase{{{"name", "\xc3\xa9 \x01"}}, "name=\xc3\xa9 \x01"}));

// ------------------------------------------------------------------ the wait window

TEST(WaitWindow, Design) {
  THttpProgress w;
  EXPECT_EQ(w.ClassName(), "THttpProgress");
  EXPECT_EQ(w.Width(), 112);
  EXPECT_EQ(w.Height(), 64);
  EXPECT_EQ(w.Type, 0);
  EXPECT_EQ(w.Title(), "");
  EXPECT_TRUE(w.HasCloseButton);
  EXPECT_FALSE(w.Resizeable);
  EXPECT_EQ(w.Label1()->Text(), "Please\rWait");
  EXPECT_EQ(w.Label1()->Left(), 20);
  EXPECT_EQ(w.Label1()->Top(), 12);
  EXPECT_EQ(w.Label1()->Width(), 80);
  EXPECT_EQ(w.Label1()->Height(), 32);
  EXPECT_TRUE(w.Label1()->Multiline());
  EXPECT_EQ(w.Label1()->Alignment(), fw::TextAlign::Center);
  EXPECT_EQ(w.SecondTimer().Period(), 1000);
  EXPECT_EQ(w.SecondTimer().RunMode(), fw::Timer::Mode::Multiple);
}

TEST(WaitWindow, EndsAtTheTimeOutAndWhenTheAnswerIsIn) {
  THttpProgress w;
  w.Show();
  w.fTimeout = 3;
  w.SecondTimer_Action();  // no worker yet: only counts
  w.SecondTimer_Action();
  EXPECT_TRUE(w.Visible());
  w.SecondTimer_Action();
  EXPECT_FALSE(w.Visible());
  EXPECT_EQ(w.SecondTimer().RunMode(), fw::Timer::Mode::Off);

  THttpProgress answered;
  answered.Show();
  answered.fTimeout = 60;
  answered.fWorker = std::make_shared<TZuHttpThread>();
  answered.SecondTimer_Action();  // the worker has not run: no socket
  EXPECT_TRUE(answered.Visible());
  answered.fWorker->fZuHttp = std::make_shared<TZuHttp>();
  answered.SecondTimer_Action();
  EXPECT_TRUE(answered.Visible());
  answered.fWorker->fZuHttp->fDone = true;
  answered.SecondTimer_Action();
  EXPECT_FALSE(answered.Visible());
  EXPECT_EQ(answered.fSecond, 3);
}

// ------------------------------------------------------------------ GET against the server

struct GetCase {
  const char* name;
  std::string path;  // on the plain server; "closed" for a port where nobody listens
  int64_t timeout;
  std::string expected;
  bool answered = true;  // false: no answer came (into a file: -1 and nothing written)
};

std::ostream& operator<<(std::ostream& o, const GetCase& c) {
  return o << c.name;
}

class Get : public FetchTest, public testing::WithParamInterface<GetCase> {};

TEST_P(Get, ReturnsTheBodyByteForByteOrEmpty) {
  const GetCase& c = GetParam();
  http_test::TestServer server(Root() / "site");
  ASSERT_TRUE(server.Ok());
  fw::testing::Session session;  // no robot lines: a window shown to the user would fail the test
  // The event loop keeps running while the caller waits: this timer goes on firing.
  int ticks = 0;
  fw::Timer other;
  other.SetPeriod(50);
  other.Action = [&] { ++ticks; };
  other.SetMode(fw::Timer::Mode::Multiple);
  const std::string url = c.path == "closed" ? http_test::ClosedPortUrl("/page.bin") : server.Url(c.path);
  const std::string body = GlobalsZu::HttpGet(url, c.timeout);
  EXPECT_EQ(body.size(), c.expected.size());
  EXPECT_TRUE(body == c.expected);
  EXPECT_GT(ticks, 0) << "the wait kept the event loop running";
  // The wait window is shown modally, but with no size: nobody sees it and the robot is not asked.
  for (const auto& w : session.Events("window")) {
    ASSERT_EQ(w.value("class", ""), "THttpProgress");
    EXPECT_EQ(w.value("width", -1), 0);
    EXPECT_EQ(w.value("height", -1), 0);
  }
  const auto http = session.Events("http");
  if (c.path != "/hang") {
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http[0].value("method", ""), "GET");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Get,
                         testing::Values(GetCase{"Page", "/page.bin", kPlenty, Binary()},
                                         GetCase{"NotFoundPageBody", "/status/404/gone.html", kPlenty,
                                                 "<p>gone for good</p>"},
                                         GetCase{"ServersOwnNotFound", "/nothing", kPlenty,
                                                 "<html><body>Not found: /nothing</body></html>"},
                                         GetCase{"EmptyBody", "/empty.txt", kPlenty, ""},
                                         GetCase{"Redirect", "/redirect/page.bin", kPlenty, Binary()},
                                         GetCase{"ClosedPort", "closed", kPlenty, "", false},
                                         GetCase{"NeverAnswersTimeOut", "/hang", 2, "", false},
                                         GetCase{"ZeroTimeOutEndsAtTheFirstTick", "/hang", 0, "", false},
                                         GetCase{"NegativeTimeOut", "/hang", -5, "", false}),
                         [](const testing::TestParamInfo<GetCase>& i) { return std::string(i.param.name); });

// The same answers written into a file as they come.
TEST_P(Get, IntoAFileWritesTheBodyThereOrAnswersNone) {
  const GetCase& c = GetParam();
  http_test::TestServer server(Root() / "site");
  ASSERT_TRUE(server.Ok());
  fw::testing::Session session;
  const fw::FolderItemPtr file = GlobalsZu::MyGetFolderItem((Root() / "download.zip").string());
  fw::BinaryStreamPtr stream = file->CreateBinaryFile("text");
  ASSERT_NE(stream, nullptr);
  const std::string url = c.path == "closed" ? http_test::ClosedPortUrl("/page.bin") : server.Url(c.path);
  EXPECT_EQ(GlobalsZu::HttpGetFile(url, stream, c.timeout), c.answered ? int64_t(c.expected.size()) : -1);
  stream->Close();
  const std::string written = support_test::ReadFile(Root() / "download.zip");
  EXPECT_EQ(written.size(), c.expected.size());
  EXPECT_TRUE(written == c.expected);
}

TEST_F(FetchTest, PostCarriesItsFormByteForByteAndGetCarriesNoBody) {
  http_test::TestServer server(Root() / "site");
  ASSERT_TRUE(server.Ok());
  fw::testing::Session session;
  std::string form;
  GlobalsZu::PostDataAppend(form, "user", "a&b=c");
  GlobalsZu::PostDataAppend(form, "raw", std::string("\xff\x80 %20+", 6));
  const std::string expectedForm = std::string("user=a&b=c&raw=\xff\x80 %20+", 21);
  EXPECT_EQ(GlobalsZu::HttpPost(server.Url("/echo"), form, kPlenty),
            "POST\napplication/x-www-form-urlencoded\n" + std::to_string(expectedForm.size()) +
                "\nLidmora\n\n" + expectedForm);
  EXPECT_EQ(GlobalsZu::HttpPostNew(server.Url("/echo"), "a=1", kPlenty),
            "POST\napplication/x-www-form-urlencoded\n3\nLidmora\n\na=1");
  EXPECT_EQ(GlobalsZu::HttpGet(server.Url("/echo"), kPlenty), "GET\n\n\nLidmora\n\n");
  // Empty form data is a GET.
  EXPECT_EQ(GlobalsZu::HttpPost(server.Url("/echo"), "", kPlenty), "GET\n\n\nLidmora\n\n");
}

TEST_F(FetchTest, HttpsTrustsTheConfiguredAuthorityAndRefusesOthers) {
  const http_test::TestAuthority ca = http_test::MakeTestAuthority(Root() / "ca");
  ASSERT_TRUE(ca.ok) << "openssl failed; see " << (Root() / "ca" / "openssl.log");
  http_test::TestServer signedServer(Root() / "site", ca.serverPem, ca.serverKey);
  http_test::TestServer selfSigned(Root() / "site", ca.selfPem, ca.selfKey);
  ASSERT_TRUE(signedServer.Ok());
  ASSERT_TRUE(selfSigned.Ok());
  fw::testing::Session session;

  // The system's authorities do not know the test authority.
  EXPECT_EQ(GlobalsZu::HttpGet(signedServer.Url("/page.bin"), kPlenty), "");
  env_.Set("CURL_CA_BUNDLE", ca.caPem.string());
  EXPECT_TRUE(GlobalsZu::HttpGet(signedServer.Url("/page.bin"), kPlenty) == Binary());
  EXPECT_EQ(GlobalsZu::HttpGet(selfSigned.Url("/page.bin"), kPlenty), "");
  // A redirect on the trusted server is followed.
  EXPECT_TRUE(GlobalsZu::HttpGet(signedServer.Url("/redirect/page.bin"), kPlenty) == Binary());
  const auto http = session.Events("http");
  ASSERT_EQ(http.size(), 4u);
  EXPECT_TRUE(http[0].contains("error"));
  EXPECT_FALSE(http[1].contains("error"));
  EXPECT_TRUE(http[2].contains("error"));
}

// ------------------------------------------------------------------ the transfer ends with the wait

// The server's log, read whole.
std::string ReadLog(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// How often the server's log holds the line.
size_t Count(const std::string& log, const std::string& line) {
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
  return n;
}

// Waits (on the real clock, up to half a minute) until the server has seen every request for the
// path closed by the client. A request given up before it reached the server is none.
bool ServerSawEveryRequestClosed(const fs::path& log, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::string all = ReadLog(log);
    if (Count(all, "GET " + path + "\n") == Count(all, "closed " + path + "\n")) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct StopCase {
  const char* name;
  std::string path;  // answers that never end within the wait
  bool intoFile;
  bool quit;  // Quit once the server has the request; otherwise the time-out ends the wait
};

std::ostream& operator<<(std::ostream& o, const StopCase& c) {
  return o << c.name;
}

class Stop : public FetchTest, public testing::WithParamInterface<StopCase> {};

// A wait that ends without the whole answer (the time-out, Quit) closes the connection: the
// server sees the client go away while this process still runs, instead of a transfer going on
// behind the caller's back.
TEST_P(Stop, TheServerSeesTheConnectionClosedWhenTheWaitEnds) {
  const StopCase& c = GetParam();
  const fs::path log = Root() / "server.log";
  http_test::TestServer server(Root() / "site", {}, {}, log);
  ASSERT_TRUE(server.Ok());
  // On the real clock: the request reaches the server long before a second has gone by.
  env_.Set("TARVSTUB_TIME_SCALE", "1");
  fw::testing::Session session;
  fw::Timer quit;
  if (c.quit) {
    quit.SetPeriod(1);
    quit.Action = [&] {
      if (ReadLog(log).find("GET " + c.path + "\n") != std::string::npos) fw::Quit(0);
    };
    quit.SetMode(fw::Timer::Mode::Multiple);
  }
  // The time-out cases wait one second; the answers never end, so it always runs out (a request
  // that has not even reached the server by then has nothing to close).
  const int64_t timeout = c.quit ? kPlenty : 1;
  if (c.intoFile) {
    const fw::FolderItemPtr file = GlobalsZu::MyGetFolderItem((Root() / "download.zip").string());
    fw::BinaryStreamPtr stream = file->CreateBinaryFile("text");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(GlobalsZu::HttpGetFile(server.Url(c.path), stream, timeout), -1);
    stream->Close();
  } else {
    EXPECT_EQ(GlobalsZu::HttpGet(server.Url(c.path), timeout), "");
  }
  EXPECT_EQ(fw::QuitRequested(), c.quit);
  if (c.quit) {
    EXPECT_NE(ReadLog(log).find("GET " + c.path + "\n"), std::string::npos);
  }
  EXPECT_TRUE(ServerSawEveryRequestClosed(log, c.path)) << ReadLog(log);
  EXPECT_TRUE(session.Events("http").empty()) << "a transfer given up has no answer to record";
}

INSTANTIATE_TEST_SUITE_P(Table, Stop,
                         testing::Values(StopCase{"TimeOutInMemory", "/hang", false, false},
                                         StopCase{"TimeOutIntoAFile", "/trickle/big.zip", true, false},
                                         StopCase{"QuitInMemory", "/trickle/big.zip", false, true},
                                         StopCase{"QuitIntoAFile", "/trickle/big.zip", true, true}),
                         [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

}  // namespace

// The asynchronous HTTP socket against a small server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "support/platform/CurlLibrary.h"
#include "tests/common/HttpTestServer.h"
#include "tests/platform/TestSupport.h"

namespace {

using platform_test::LoopUntil;
using platform_test::PlatformTest;
namespace fs = std::filesystem;

// Answers each connection with respond(requestPath); keeps every raw request.
class TinyServer {
 public:
  // readRequest false: answers at once without reading (a peer that does not speak the protocol).
  explicit TinyServer(std::function<std::string(const std::string& path)> respond, bool readRequest = true)
      : respond_(std::move(respond)), readRequest_(readRequest) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      size_t headerEnd = std::string::npos;
      size_t want = 0;
      for (; readRequest_;) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, size_t(n));
        if (headerEnd == std::string::npos && (headerEnd = req.find("\r\n\r\n")) != std::string::npos) {
          auto cl = req.find("Content-Length: ");
          want = headerEnd + 4 +
                 (cl != std::string::npos && cl < headerEnd ? std::stoul(req.substr(cl + 16)) : 0);
        }
        if (headerEnd != std::string::npos && req.size() >= want) break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
      }
      auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
      std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string response = respond_(path);
      size_t done = 0;
      while (done < response.size()) {
        ssize_t n = write(c, response.data() + done, response.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      close(c);
    }
  }
  std::function<std::string(const std::string&)> respond_;
  bool readRequest_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

std::string Reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

class Recorder : public fw::HTTPSocket {
 public:
  bool done = false;
  int status = 0, error = 0;
  std::string body, message, url;
  std::thread::id thread;

 protected:
  void Event_PageReceived(const std::string& u, int s, std::string content) override {
    url = u;
    status = s;
    body = std::move(content);
    thread = std::this_thread::get_id();
    done = true;
  }
  void Event_Error(int e, const std::string& m) override {
    error = e;
    message = m;
    done = true;
  }
};

// How long a case waits for what it needs before it gives up: only a hang ends there, so it leaves
// room for a machine busy many times over.
constexpr double kHangGuardSeconds = 5 * 60;

class HttpTest : public PlatformTest {};

TEST_F(HttpTest, AnswersArriveOnTheMainThreadByteForByteWhateverTheStatus) {
  const std::string binary("\x00\xff\xfe<html>\x80", 10);
  TinyServer server([&](const std::string& path) {
    if (path == "/missing") return Reply(404, "not here");
    if (path == "/empty") return Reply(200, "");
    if (path == "/moved") return Reply(302, "", "Location: /bin\r\n");
    return Reply(200, binary, "X-Tag: seven\r\n");
  });
  struct Case {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/bin", 200, binary}, {"/missing", 404, "not here"}, {"/empty", 200, ""}, {"/moved", 200, binary}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder r;
    r.Send("GET", server.Url(c.path));
    EXPECT_FALSE(r.done) << "Send returns before the answer";
    ASSERT_TRUE(LoopUntil([&] { return r.done; }, 10));
    EXPECT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_FALSE(r.Busy());
  }
  auto events = Session().Events("http");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1]["status"], 404);
  EXPECT_EQ(events[0]["bytes"], 10);
}

TEST_F(HttpTest, PostCarriesTheBodyAndContentTypeAndGetCarriesNeither) {
  TinyServer server([](const std::string&) { return Reply(200, "ok"); });
  Recorder post, get;
  post.SetRequestHeader("User-Agent", "Lidmora");
  post.SetRequestContent("a=1&b=x=y&c", "application/x-www-form-urlencoded");
  post.Send("POST", server.Url("/form"));
  ASSERT_TRUE(LoopUntil([&] { return post.done; }, 10));
  get.SetRequestHeader("User-Agent", "Lidmora");
  get.Send("GET", server.Url("/page"));
  ASSERT_TRUE(LoopUntil([&] { return get.done; }, 10));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& p = requests[0];
  EXPECT_EQ(p.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << p;
  EXPECT_NE(p.find("\r\nUser-Agent: Lidmora\r\n"), std::string::npos);
  EXPECT_NE(p.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(p.substr(p.find("\r\n\r\n") + 4), "a=1&b=x=y&c");
  const std::string& g = requests[1];
  EXPECT_EQ(g.rfind("GET /page HTTP/1.1\r\n", 0), 0u) << g;
  EXPECT_NE(g.find("\r\nUser-Agent: Lidmora\r\n"), std::string::npos);
  EXPECT_EQ(g.find("Content-Type"), std::string::npos);
  EXPECT_EQ(g.find("Content-Length"), std::string::npos);
}

TEST_F(HttpTest, FailuresArriveAsErrorEvents) {
  // A port nobody listens on: take one from a server and close it again.
  std::string deadUrl;
  {
    TinyServer server([](const std::string&) { return Reply(200, ""); });
    deadUrl = server.Url("/");
  }
  TinyServer plain([](const std::string&) { return std::string("this is not TLS\r\n\r\n"); }, false);
  TinyServer redirect([](const std::string&) { return Reply(302, "", "Location: file:///etc/passwd\r\n"); });
  std::string tlsUrl = plain.Url("/");
  tlsUrl.replace(0, 4, "https");
  const std::string urls[] = {deadUrl, tlsUrl, redirect.Url("/"), "ftp://127.0.0.1/file", "not a url"};
  for (auto& url : urls) {
    SCOPED_TRACE(url);
    Recorder r;
    r.Send("GET", url);
    ASSERT_TRUE(LoopUntil([&] { return r.done; }, 10));
    EXPECT_NE(r.error, 0);
    EXPECT_FALSE(r.message.empty());
  }
  EXPECT_THROW(Recorder().SetRequestHeader("X", "a\r\nInjected: 1"), std::invalid_argument);
}

TEST_F(HttpTest, ASocketReleasedBeforeTheAnswerGetsNoEvent) {
  std::atomic<bool> answered{false};
  TinyServer server([&](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answered = true;
    return Reply(200, "late");
  });
  auto r = std::make_unique<Recorder>();
  r->Send("GET", server.Url("/slow"));
  ASSERT_TRUE(LoopUntil([&] { return !server.Requests().empty(); }, 10));
  r.reset();
  // Had the event been delivered, it would have written into a dead object (seen by valgrind).
  LoopUntil([&] { return answered.load(); }, 10);
  LoopUntil([] { return false; }, 0.3);
  EXPECT_TRUE(Session().Events("http").empty());
}

// A stream the body is written into: keeps it (or only counts it), fails or throws when told to,
// holds one write up when told to, and counts the writes under way after the test let go of the
// transfer.
class TestStream : public fw::BinaryStream {
 public:
  bool keep = true;
  int64_t failPast = -1;  // a write that would go past this many bytes fails, as on a full disc
  bool throws = false;
  std::atomic<bool> released{false};
  std::atomic<int> writesAfterRelease{0};
  // The next write waits until the transfer is released, or half a second when the release waits
  // for the write.
  std::atomic<bool> holdNext{false}, holding{false};

  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  int64_t Length() override { return count_; }
  std::string Read(int64_t) override { return {}; }
  bool Write(const std::string& bytes) override { return WriteBytes(bytes.data(), int64_t(bytes.size())); }
  int64_t ReadInto(char*, int64_t) override { return -1; }
  bool WriteBytes(const char* data, int64_t n) override {
    if (released) ++writesAfterRelease;
    if (holdNext.exchange(false)) {
      holding = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!released && std::chrono::steady_clock::now() < end) std::this_thread::yield();
      if (released) ++writesAfterRelease;
    }
    if (throws) throw std::runtime_error("no room");
    if (failPast >= 0 && count_ + n > failPast) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (keep) bytes_.append(data, size_t(n));
    count_ += n;
    return true;
  }
  bool Flush() override { return true; }
  void Close() override {}

 private:
  std::mutex mutex_;
  std::string bytes_;
  std::atomic<int64_t> count_{0};
};

std::string Incompressible(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = char((x = x * 1103515245 + 12345) >> 24);
  return s;
}

TEST_F(HttpTest, BodiesIntoAStreamArriveThereWhateverTheStatus) {
  const std::string body = Incompressible(300000);
  TinyServer server([&](const std::string& path) {
    return path == "/missing" ? Reply(404, "not here") : Reply(200, body);
  });
  struct Case {
    const char* path;
    int status;
    std::string body;
  } cases[] = {{"/big", 200, body}, {"/missing", 404, "not here"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto stream = std::make_shared<TestStream>();
    Recorder r;
    r.Send("GET", server.Url(c.path), stream);
    ASSERT_TRUE(LoopUntil([&] { return r.done; }, 10));
    EXPECT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.body.empty()) << "the body went into the stream, not into the event";
    EXPECT_TRUE(stream->Bytes() == c.body);
    EXPECT_EQ(r.ReceivedBytes(), int64_t(c.body.size()));
  }
  auto events = Session().Events("http");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["bytes"], 300000);
}

TEST_F(HttpTest, AWriteThatFailsOrThrowsEndsTheTransferWithTheErrorEvent) {
  TinyServer server([](const std::string&) { return Reply(200, Incompressible(300000)); });
  struct Case {
    const char* name;
    int64_t failPast;
    bool throws;
    const char* message;
  } cases[] = {{"FullDisc", 100000, false, "cannot write the answer"},
               // An exception never unwinds through the library's frames.
               {"Throws", -1, true, "the answer cannot be kept"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = std::make_shared<TestStream>();
    stream->failPast = c.failPast;
    stream->throws = c.throws;
    Recorder r;
    r.Send("GET", server.Url("/big"), stream);
    ASSERT_TRUE(LoopUntil([&] { return r.done; }, 10));
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.message, c.message);
    EXPECT_LE(stream->Length(), 100000);
  }
}

// While alive, the process may map at most this much more memory than it has now.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(uint64_t more) {
    ::getrlimit(RLIMIT_AS, &old_);
    std::ifstream status("/proc/self/status");
    uint64_t kib = 0;
    for (std::string key; status >> key;) {
      if (key == "VmSize:") {
        status >> kib;
        break;
      }
    }
    const rlimit limit{rlim_t(kib * 1024 + more), old_.rlim_max};
    ok_ = kib > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &old_); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

TEST_F(HttpTest, AnEndlessBodyFailsPastTheCeilingInMemoryAndStreamsIntoAStream) {
  fs::create_directories(Scratch() / "site");
  http_test::TestServer server(Scratch() / "site");
  ASSERT_TRUE(server.Ok());
  // A body kept without a ceiling would meet this limit long before it failed at the ceiling.
  const AddressSpaceLimit limit(uint64_t(1) << 30);
  ASSERT_TRUE(limit.Ok());

  Recorder inMemory;
  inMemory.Send("GET", server.Url("/endless/memory"));
  ASSERT_TRUE(LoopUntil([&] { return inMemory.done; }, kHangGuardSeconds));
  EXPECT_NE(inMemory.error, 0);
  EXPECT_EQ(inMemory.message,
            "the answer is longer than " + std::to_string(fw::HTTPSocket::kMaxBodyInMemory) + " bytes");

  // Into a stream it goes on as long as the body comes. Disconnect returns once a write under way
  // has ended, and no write begins after it.
  auto stream = std::make_shared<TestStream>();
  stream->keep = false;
  Recorder streamed;
  streamed.Send("GET", server.Url("/endless/stream"), stream);
  const int64_t past = 2 * fw::HTTPSocket::kMaxBodyInMemory;
  ASSERT_TRUE(LoopUntil([&] { return stream->Length() > past || streamed.done; }, kHangGuardSeconds));
  ASSERT_FALSE(streamed.done) << streamed.message;
  stream->holdNext = true;
  ASSERT_TRUE(LoopUntil([&] { return stream->holding.load() || streamed.done; }, kHangGuardSeconds));
  ASSERT_FALSE(streamed.done) << streamed.message;
  streamed.Disconnect();
  stream->released = true;
  // The transfer lets go of the stream once its worker is gone: no write can come after that, and
  // an event it had posted would have been delivered by the loop by then.
  ASSERT_TRUE(
      LoopUntil([&] { return stream.use_count() == 1 || stream->writesAfterRelease > 0; }, kHangGuardSeconds))
      << "the released transfer's worker goes on";
  EXPECT_EQ(stream->writesAfterRelease, 0);
  EXPECT_FALSE(streamed.done);
}

// The library as loaded, but refusing one option, as an older library refuses one it does not know.
const fw::curl::Api* gRealCurl = nullptr;
CURLoption gRefused = CURLoption(0);

CURLcode RefusingSetopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode rc = CURLE_UNKNOWN_OPTION;
  if (option == gRefused)
    rc = CURLE_UNKNOWN_OPTION;
  else if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = gRealCurl->easySetopt(handle, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = gRealCurl->easySetopt(handle, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_BLOB)
    rc = gRealCurl->easySetopt(handle, option, va_arg(args, curl_off_t));
  else
    rc = gRealCurl->easySetopt(handle, option, va_arg(args, void*));
  va_end(args);
  return rc;
}

TEST_F(HttpTest, ARestrictionTheLibraryRefusesStopsTheTransferBeforeItIsMade) {
  TinyServer server([](const std::string&) { return Reply(200, "page"); });
  gRealCurl = fw::curl::Library();
  ASSERT_NE(gRealCurl, nullptr);
  fw::curl::Api refusing = *gRealCurl;
  refusing.easySetopt = RefusingSetopt;
  ::setenv("CURL_CA_BUNDLE", "/nonexistent/ca.pem", 1);
  struct Case {
    CURLoption option;
    const char* name;
  } cases[] = {{CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR"},
               {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR"},
               {CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER"},
               {CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST"},
               {CURLOPT_CAINFO, "CURLOPT_CAINFO"},
               {CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    gRefused = c.option;
    fw::curl::SetLibraryForTesting(&refusing);
    Recorder r;
    r.Send("GET", server.Url("/page"));
    const bool done = LoopUntil([&] { return r.done; }, 10);
    fw::curl::SetLibraryForTesting(nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(r.error, int(CURLE_UNKNOWN_OPTION));
    EXPECT_EQ(r.message,
              std::string("the HTTP library does not accept ") + c.name + ": the request is not made");
    EXPECT_EQ(r.status, 0);
  }
  ::unsetenv("CURL_CA_BUNDLE");
  EXPECT_TRUE(server.Requests().empty());
}

// ------------------------------------------------------------------ the ceilings, exactly

TEST_F(HttpTest, ABodyInMemoryMayFillTheCeilingToTheLastByteAndNoMore) {
  constexpr size_t kCeiling = size_t(fw::HTTPSocket::kMaxBodyInMemory);
  TinyServer server([&](const std::string& path) {
    return Reply(200, std::string(path == "/full" ? kCeiling : kCeiling + 1, 'b'));
  });
  Recorder full, over;
  full.Send("GET", server.Url("/full"));
  ASSERT_TRUE(LoopUntil([&] { return full.done; }, 60));
  EXPECT_EQ(full.error, 0) << full.message;
  EXPECT_EQ(full.body.size(), kCeiling);
  over.Send("GET", server.Url("/over"));
  ASSERT_TRUE(LoopUntil([&] { return over.done; }, 60));
  EXPECT_NE(over.error, 0);
  EXPECT_EQ(over.message, "the answer is longer than " + std::to_string(kCeiling) + " bytes");
  EXPECT_TRUE(over.body.empty());
}

// The head of an answer as the library hands it over line by line (status line, header lines, the
// empty line), padded with header lines to exactly `bytes`.
std::string HeadOf(const std::string& statusAndHeaders, size_t bytes) {
  std::string head = statusAndHeaders;
  size_t left = bytes - head.size() - 2;
  for (int n = 0; left > 0; ++n) {
    // Lines of a thousand bytes; the last one takes the rest (between one and two thousand).
    const size_t line = left >= 2000 ? 1000 : left;
    const std::string name = "X-Pad-" + std::to_string(n) + ": ";
    head += name + std::string(line - name.size() - 2, 'p') + "\r\n";
    left -= line;
  }
  return head + "\r\n";
}

// The ceiling counts the heads of the redirects too: four answers of a quarter of it each fill it
// exactly, one byte more is refused.
TEST_F(HttpTest, TheHeadersOfAnAnswerAndItsRedirectsMayFillTheCeilingToTheLastByteAndNoMore) {
  constexpr size_t kCeiling = fw::HTTPSocket::kMaxHeaderBytes;
  constexpr size_t kQuarter = kCeiling / 4;
  // /full/N and /over/N: the Nth answer of a chain of four.
  TinyServer server([&](const std::string& path) {
    const std::string chain = path.substr(0, path.rfind('/') + 1);
    const int n = std::stoi(path.substr(chain.size()));
    if (n < 3) {
      return HeadOf("HTTP/1.1 302 X\r\nContent-Length: 0\r\nConnection: close\r\nLocation: " + chain +
                        std::to_string(n + 1) + "\r\n",
                    kQuarter);
    }
    const size_t last = kCeiling - 3 * kQuarter + (chain == "/over/" ? 1 : 0);
    return HeadOf("HTTP/1.1 200 X\r\nContent-Length: 2\r\nConnection: close\r\n", last) + "ok";
  });
  Recorder full, over;
  full.Send("GET", server.Url("/full/0"));
  ASSERT_TRUE(LoopUntil([&] { return full.done; }, 30));
  EXPECT_EQ(full.error, 0) << full.message;
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.body, "ok");
  EXPECT_EQ(full.ResponseHeader("X-Pad-0"), std::string(1000 - 11, 'p'));
  over.Send("GET", server.Url("/over/0"));
  ASSERT_TRUE(LoopUntil([&] { return over.done; }, 30));
  EXPECT_NE(over.error, 0);
  EXPECT_EQ(over.message, "the answer's headers are longer than " + std::to_string(kCeiling) + " bytes");
  EXPECT_EQ(server.Requests().size(), 8u);
}

// Header lines without end end the transfer with the error event, however long they would go on.
TEST_F(HttpTest, EndlessHeadersEndTheTransferWithTheErrorEvent) {
  fs::create_directories(Scratch() / "site");
  http_test::TestServer server(Scratch() / "site");
  ASSERT_TRUE(server.Ok());
  const AddressSpaceLimit limit(uint64_t(1) << 30);
  ASSERT_TRUE(limit.Ok());
  Recorder r;
  r.Send("GET", server.Url("/endless-headers"));
  ASSERT_TRUE(LoopUntil([&] { return r.done; }, 60));
  EXPECT_NE(r.error, 0);
  EXPECT_EQ(r.message, "the answer's headers are longer than " +
                           std::to_string(fw::HTTPSocket::kMaxHeaderBytes) + " bytes");
  EXPECT_EQ(r.status, 0);
}

// ------------------------------------------------------------------ the program's exit

// A library whose transfer runs until the library's progress call asks it to stop, and then
// notes in a file that it has left.
struct Progress {
  curl_xferinfo_callback call = nullptr;
  void* data = nullptr;
};
Progress gProgress;
std::atomic<bool> gInside{false};
std::string gLeftMark;

CURLcode RecordingSetopt(CURL*, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  if (option == CURLOPT_XFERINFOFUNCTION) gProgress.call = va_arg(args, curl_xferinfo_callback);
  if (option == CURLOPT_XFERINFODATA) gProgress.data = va_arg(args, void*);
  va_end(args);
  return CURLE_OK;
}

CURLcode PerformUntilStopped(CURL*) {
  gInside = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gProgress.call(gProgress.data, 0, 0, 0, 0) == 0) {
    if (std::chrono::steady_clock::now() > end) return CURLE_OPERATION_TIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::ofstream(gLeftMark) << "left";
  return CURLE_ABORTED_BY_CALLBACK;
}

// A transfer stuck where no cancellation reaches it.
CURLcode PerformForEver(CURL*) {
  gInside = true;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

CURL* FakeHandle() {
  static char handle;
  return reinterpret_cast<CURL*>(&handle);
}
void NoCleanup(CURL*) {}

// In a dying child: sends a request through a library whose transfer is `perform`, never released
// (only the exit may stop it), and answers once the worker is inside the library, whether it got there.
bool SendThroughALibraryThatPerforms(const fw::curl::Api& real, CURLcode (*perform)(CURL*)) {
  static fw::curl::Api fake;
  fake = real;
  fake.easyInit = FakeHandle;
  fake.easyCleanup = NoCleanup;
  fake.easySetopt = RecordingSetopt;
  fake.easyPerform = perform;
  fw::curl::SetLibraryForTesting(&fake);
  (new Recorder)->Send("GET", "http://127.0.0.1:9/never");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!gInside && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return gInside;
}

// The program ends while a worker is inside the library: the exit cancels the transfer and waits
// until the worker has left, before the library's own exit handlers tear it down under it.
TEST_F(HttpTest, TheExitWaitsUntilNoWorkerIsInsideTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying child runs this case anew in a process of its own, whose scratch folder is its own
  // too: the mark's path is handed down to it through the environment.
  constexpr const char* kHandedMark = "PLATFORM_TEST_LEFT_MARK";
  const char* handed = std::getenv(kHandedMark);
  const bool inChild = handed != nullptr;
  gLeftMark = inChild ? handed : (Scratch() / "left").string();
  if (!inChild) ::setenv(kHandedMark, gLeftMark.c_str(), 1);
  const fw::curl::Api* real = fw::curl::Library();
  ASSERT_NE(real, nullptr);
  EXPECT_EXIT(std::exit(SendThroughALibraryThatPerforms(*real, PerformUntilStopped) ? 0 : 2),
              testing::ExitedWithCode(0), "");
  ::unsetenv(kHandedMark);
  EXPECT_EQ(platform_test::ReadFile(gLeftMark), "left");
}

// A worker that never leaves the library (a transfer stuck where no cancellation reaches it) does
// not keep the program from exiting: the exit waits for it within its bound, then goes on. The
// alarm only ends a child that would otherwise never exit, so that the case fails instead of hanging.
TEST_F(HttpTest, AWorkerThatNeverLeavesTheLibraryDoesNotKeepTheProgramFromExiting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fw::curl::Api* real = fw::curl::Library();
  ASSERT_NE(real, nullptr);
  EXPECT_EXIT(
      {
        const bool inside = SendThroughALibraryThatPerforms(*real, PerformForEver);
        ::alarm(60);
        std::exit(inside ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

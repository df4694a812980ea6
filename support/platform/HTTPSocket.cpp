// The HTTP socket on libcurl: one worker thread a request, the result posted to the main thread. The
// library is loaded and set up by the first request, on the thread that sends it, and the program's
// exit waits until no worker is inside it any more.
#include "support/platform/HTTPSocket.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/platform/CurlLibrary.h"
#include "support/platform/Runtime.h"
#include "support/platform/Transcript.h"

namespace fw {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

// Shared by the socket and its worker: the worker only fills it and reads `cancelled`.
struct HTTPSocket::Transfer {
  std::string method, url, body, contentType;
  bool hasBody = false;
  std::vector<std::string> headers;
  // Set under `writing`, so that no write into `into` begins once the socket has let go.
  std::atomic<bool> cancelled{false};
  // The body goes here as it arrives when set; otherwise into `response`.
  BinaryStreamPtr into;
  std::mutex writing;
  // Results, written by the worker before it posts.
  int status = 0;
  int error = 0;
  std::string errorText;
  std::string response;
  int64_t received = 0;
  size_t headerBytes = 0;
  std::string bodyFailure;  // why the body was refused, when it was
  std::map<std::string, std::string> responseHeaders;
  HTTPSocket* owner = nullptr;  // main thread only; null once the socket let go of the transfer
  // The library as the sending thread found it: null, with the reason, when it cannot be loaded.
  const curl::Api* api = nullptr;
  std::string loadFailure;
};

namespace {

// The workers inside the library. The program's exit tears the library and its TLS library down
// (their own exit handlers run), so it first cancels every live transfer and waits until each
// worker has left the library; a worker that does not leave in time (a write that hangs) is left.
class Workers {
 public:
  static Workers& All() {
    static auto* workers = new Workers;  // never destroyed: workers may end while the process exits
    return *workers;
  }
  void Enter(const std::shared_ptr<HTTPSocket::Transfer>& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.push_back(t);
  }
  void Leave(const HTTPSocket::Transfer* t) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      live_.erase(std::remove_if(live_.begin(), live_.end(),
                                 [t](const std::weak_ptr<HTTPSocket::Transfer>& w) {
                                   const auto held = w.lock();
                                   return !held || held.get() == t;
                                 }),
                  live_.end());
    }
    gone_.notify_all();
  }
  // Registered once the library is set up, so that it runs before the library's own exit handlers.
  static void StopAtExit() {
    Workers& w = All();
    std::unique_lock<std::mutex> lock(w.mutex_);
    for (const auto& weak : w.live_)
      if (const auto t = weak.lock()) t->cancelled = true;
    // A cancelled transfer leaves at the library's next progress call, at least once a second.
    w.gone_.wait_for(lock, kExitWait, [&] { return w.live_.empty(); });
  }
  static constexpr std::chrono::seconds kExitWait{5};

 private:
  std::mutex mutex_;
  std::condition_variable gone_;
  std::vector<std::weak_ptr<HTTPSocket::Transfer>> live_;
};

// The library, loaded and set up on the calling thread (never on a worker that the exit could
// overtake), with the exit's wait registered after the library's own exit handlers.
const curl::Api* LoadLibrary(std::string& why) {
  const curl::Api* api = curl::Library(&why);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(Workers::StopAtExit); });
  return api;
}

constexpr size_t kMaxHeaderBytes = HTTPSocket::kMaxHeaderBytes;

// The library's callbacks answer a byte count the library understands as an error when it is not
// what it gave: no exception may leave them through the library's own frames.
size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<HTTPSocket::Transfer*>(user);
  const size_t n = size * count;
  try {
    if (t->into) {
      std::lock_guard<std::mutex> lock(t->writing);
      if (t->cancelled) return 0;
      if (!t->into->WriteBytes(data, int64_t(n))) {
        t->bodyFailure = "cannot write the answer";
        return 0;
      }
    } else {
      if (n > size_t(HTTPSocket::kMaxBodyInMemory) - t->response.size()) {
        t->bodyFailure =
            "the answer is longer than " + std::to_string(HTTPSocket::kMaxBodyInMemory) + " bytes";
        return 0;
      }
      t->response.append(data, n);
    }
    t->received += int64_t(n);
    return n;
  } catch (...) {
    t->bodyFailure = "the answer cannot be kept";
    return 0;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<HTTPSocket::Transfer*>(user);
  const size_t n = size * count;
  try {
    t->headerBytes += n;
    if (t->headerBytes > kMaxHeaderBytes) {
      t->bodyFailure = "the answer's headers are longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
      return 0;
    }
    std::string line(data, n);
    // A new status line (after a redirect) starts a new set of headers.
    if (line.rfind("HTTP/", 0) == 0) t->responseHeaders.clear();
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t\r\n") + 1);
      t->responseHeaders[Lower(line.substr(0, colon))] = value;
    }
    return n;
  } catch (...) {
    t->bodyFailure = "the answer's headers cannot be kept";
    return 0;
  }
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<HTTPSocket::Transfer*>(user)->cancelled ? 1 : 0;
}

// Sets the options of one transfer and remembers the first the library refused: a transfer
// without one of them (an older library that lacks a protocol restriction, say) is not made.
class Options {
 public:
  Options(const curl::Api& api, CURL* handle) : api_(api), handle_(handle) {}
  template <class T>
  void Set(CURLoption option, T value, const char* name) {
    if (refused_.empty() && api_.easySetopt(handle_, option, value) != CURLE_OK) refused_ = name;
  }
  const std::string& Refused() const { return refused_; }

 private:
  const curl::Api& api_;
  CURL* handle_;
  std::string refused_;
};

void Perform(HTTPSocket::Transfer& t) {
  const curl::Api* const c = t.api;
  if (!c) {
    t.error = CURLE_FAILED_INIT;
    t.errorText = t.loadFailure;
    return;
  }
  const curl::Easy curl(c->easyInit(), curl::EasyCleanup{c});
  if (!curl) {
    t.error = CURLE_FAILED_INIT;
    t.errorText = "cannot start a transfer";
    return;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl::Slist list(nullptr, curl::SlistFreeAll{c});
  // No "Expect: 100-continue" round trip for larger bodies.
  std::vector<std::string> lines = t.headers;
  lines.push_back("Expect:");
  for (const std::string& h : lines) {
    curl_slist* longer = c->slistAppend(list.get(), h.c_str());
    if (!longer) {
      t.error = CURLE_OUT_OF_MEMORY;
      t.errorText = "cannot set the request's headers";
      return;
    }
    (void)list.release();
    list.reset(longer);
  }
  Options o(*c, curl.get());
  o.Set(CURLOPT_URL, t.url.c_str(), "CURLOPT_URL");
  o.Set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
  o.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
  o.Set(CURLOPT_FOLLOWLOCATION, 1L, "CURLOPT_FOLLOWLOCATION");
  o.Set(CURLOPT_MAXREDIRS, 10L, "CURLOPT_MAXREDIRS");
  o.Set(CURLOPT_SSL_VERIFYPEER, 1L, "CURLOPT_SSL_VERIFYPEER");
  o.Set(CURLOPT_SSL_VERIFYHOST, 2L, "CURLOPT_SSL_VERIFYHOST");
  // The certificate authorities to trust instead of the system's, as the curl tool reads them: a
  // host (or a test) that runs its own authority names its certificate file here.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    o.Set(CURLOPT_CAINFO, bundle, "CURLOPT_CAINFO");
  o.Set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
  o.Set(CURLOPT_CONNECTTIMEOUT, 60L, "CURLOPT_CONNECTTIMEOUT");
  // A transfer that stalls for minutes is given up, so that no worker lives for ever.
  o.Set(CURLOPT_LOW_SPEED_LIMIT, 1L, "CURLOPT_LOW_SPEED_LIMIT");
  o.Set(CURLOPT_LOW_SPEED_TIME, 300L, "CURLOPT_LOW_SPEED_TIME");
  o.Set(CURLOPT_ERRORBUFFER, errorBuffer, "CURLOPT_ERRORBUFFER");
  o.Set(CURLOPT_WRITEFUNCTION, OnBody, "CURLOPT_WRITEFUNCTION");
  o.Set(CURLOPT_WRITEDATA, &t, "CURLOPT_WRITEDATA");
  o.Set(CURLOPT_HEADERFUNCTION, OnHeader, "CURLOPT_HEADERFUNCTION");
  o.Set(CURLOPT_HEADERDATA, &t, "CURLOPT_HEADERDATA");
  o.Set(CURLOPT_NOPROGRESS, 0L, "CURLOPT_NOPROGRESS");
  o.Set(CURLOPT_XFERINFOFUNCTION, OnProgress, "CURLOPT_XFERINFOFUNCTION");
  o.Set(CURLOPT_XFERINFODATA, &t, "CURLOPT_XFERINFODATA");
  o.Set(CURLOPT_HTTPHEADER, list.get(), "CURLOPT_HTTPHEADER");
  if (t.hasBody) {
    o.Set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()), "CURLOPT_POSTFIELDSIZE_LARGE");
    o.Set(CURLOPT_POSTFIELDS, t.body.data(), "CURLOPT_POSTFIELDS");
    o.Set(CURLOPT_CUSTOMREQUEST, t.method.c_str(), "CURLOPT_CUSTOMREQUEST");
  } else if (t.method == "GET") {
    o.Set(CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET");
  } else if (t.method == "HEAD") {
    o.Set(CURLOPT_NOBODY, 1L, "CURLOPT_NOBODY");
  } else {
    o.Set(CURLOPT_CUSTOMREQUEST, t.method.c_str(), "CURLOPT_CUSTOMREQUEST");
  }
  if (!o.Refused().empty()) {
    t.error = CURLE_UNKNOWN_OPTION;
    t.errorText = "the HTTP library does not accept " + o.Refused() + ": the request is not made";
    return;
  }
  CURLcode rc = c->easyPerform(curl.get());
  if (rc == CURLE_OK) {
    long status = 0;
    c->easyGetinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    t.status = int(status);
  } else {
    t.error = int(rc);
    // The body's own failure says more than the library's "failed writing received data".
    t.errorText = !t.bodyFailure.empty() ? t.bodyFailure : errorBuffer[0] ? errorBuffer : c->easyStrerror(rc);
  }
}

}  // namespace

HTTPSocket::HTTPSocket() = default;

HTTPSocket::~HTTPSocket() {
  Disconnect();
}

void HTTPSocket::SetRequestHeader(const std::string& name, const std::string& value) {
  // A line break in a header would start a header of the caller's choosing.
  if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("HTTP header name or value holds a line break");
  headers_[Lower(name)] = {name, value};
}

std::string HTTPSocket::RequestHeader(const std::string& name) const {
  auto it = headers_.find(Lower(name));
  return it == headers_.end() ? std::string() : it->second.second;
}

void HTTPSocket::ClearRequestHeaders() {
  headers_.clear();
}

void HTTPSocket::SetRequestContent(const std::string& data, const std::string& mimeType) {
  content_ = data;
  contentType_ = mimeType;
  hasContent_ = true;
}

bool HTTPSocket::Busy() const {
  return transfer_ != nullptr;
}

void HTTPSocket::Disconnect() {
  if (!transfer_) return;
  {
    // A write in progress ends first; the worker begins none after this.
    std::lock_guard<std::mutex> lock(transfer_->writing);
    transfer_->cancelled = true;
  }
  transfer_->owner = nullptr;
  transfer_.reset();
}

std::string HTTPSocket::ResponseHeader(const std::string& name) const {
  auto it = responseHeaders_.find(Lower(name));
  return it == responseHeaders_.end() ? std::string() : it->second;
}

void HTTPSocket::Send(const std::string& method, const std::string& url) {
  Start(method, url, nullptr);
}

void HTTPSocket::Send(const std::string& method, const std::string& url, BinaryStreamPtr into) {
  if (!into) throw std::invalid_argument("HTTP transfer into no stream");
  Start(method, url, std::move(into));
}

void HTTPSocket::Start(const std::string& method, const std::string& url, BinaryStreamPtr into) {
  Disconnect();
  auto t = std::make_shared<Transfer>();
  t->method = method.empty() ? "GET" : method;
  t->url = url;
  t->hasBody = hasContent_;
  t->body = content_;
  for (auto& [key, h] : headers_) t->headers.push_back(h.first + ": " + h.second);
  if (hasContent_ && !contentType_.empty() && headers_.find("content-type") == headers_.end())
    t->headers.push_back("Content-Type: " + contentType_);
  t->into = std::move(into);
  t->owner = this;
  t->api = LoadLibrary(t->loadFailure);
  transfer_ = t;
  Workers::All().Enter(t);
  // The result goes to the main thread, where the socket lives.
  const auto finish = [t] {
    Workers::All().Leave(t.get());
    if (t->cancelled) return;
    Post([t] {
      // Released while this was on its way: the socket's owner asked for nothing more.
      if (t->cancelled) return;
      nlohmann::json fields = {{"method", t->method}, {"url", t->url}};
      if (t->error) {
        fields["error"] = t->errorText;
      } else {
        fields["status"] = t->status;
        fields["bytes"] = t->received;
      }
      transcript::Emit("http", std::move(fields));
      if (t->owner && !t->cancelled) t->owner->Deliver(*t);
    });
  };
  try {
    std::thread([t, finish] {
      Perform(*t);
      finish();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the transfer ends as one that could not start.
    t->error = CURLE_FAILED_INIT;
    t->errorText = "cannot start a transfer";
    finish();
  }
}

void HTTPSocket::Deliver(Transfer& t) {
  // The transfer is over: the socket is free for the next request before its handler runs.
  std::shared_ptr<Transfer> keep = transfer_;
  transfer_.reset();
  t.owner = nullptr;
  responseHeaders_ = std::move(t.responseHeaders);
  receivedBytes_ = t.received;
  if (t.error)
    Event_Error(t.error, t.errorText);
  else
    Event_PageReceived(t.url, t.status, std::move(t.response));
}

}  // namespace fw

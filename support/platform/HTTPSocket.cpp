// The HTTP socket on libcurl: one worker thread a request, the result posted to the main thread. The
// library is loaded by the first request.
#include "support/platform/HTTPSocket.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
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
  std::atomic<bool> cancelled{false};
  // Results, written by the worker before it posts.
  int status = 0;
  int error = 0;
  std::string errorText;
  std::string response;
  std::map<std::string, std::string> responseHeaders;
  HTTPSocket* owner = nullptr;  // main thread only; null once the socket let go of the transfer
};

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HTTPSocket::Transfer*>(user);
  t->response.append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HTTPSocket::Transfer*>(user);
  std::string line(data, size * count);
  // A new status line (after a redirect) starts a new set of headers.
  if (line.rfind("HTTP/", 0) == 0) t->responseHeaders.clear();
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    t->responseHeaders[Lower(line.substr(0, colon))] = value;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HTTPSocket::Transfer*>(user)->cancelled ? 1 : 0;
}

void Perform(HTTPSocket::Transfer& t) {
  std::string why;
  const curl::Api* const c = curl::Library(&why);
  if (!c) {
    t.error = CURLE_FAILED_INIT;
    t.errorText = why;
    return;
  }
  CURL* curl = c->easyInit();
  if (!curl) {
    t.error = CURLE_FAILED_INIT;
    t.errorText = "cannot start a transfer";
    return;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  for (auto& h : t.headers) list = c->slistAppend(list, h.c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  list = c->slistAppend(list, "Expect:");
  c->easySetopt(curl, CURLOPT_URL, t.url.c_str());
  c->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  c->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c->easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
  c->easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c->easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The certificate authorities to trust instead of the system's, as the curl tool reads them: a
  // host (or a test) that runs its own authority names its certificate file here.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    c->easySetopt(curl, CURLOPT_CAINFO, bundle);
  c->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  c->easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  // A transfer that stalls for minutes is given up, so that no worker lives for ever.
  c->easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c->easySetopt(curl, CURLOPT_LOW_SPEED_TIME, 300L);
  c->easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  c->easySetopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  c->easySetopt(curl, CURLOPT_WRITEDATA, &t);
  c->easySetopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  c->easySetopt(curl, CURLOPT_HEADERDATA, &t);
  c->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  c->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  c->easySetopt(curl, CURLOPT_XFERINFODATA, &t);
  c->easySetopt(curl, CURLOPT_HTTPHEADER, list);
  if (t.hasBody) {
    c->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    c->easySetopt(curl, CURLOPT_POSTFIELDS, t.body.data());
    c->easySetopt(curl, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else if (t.method == "GET") {
    c->easySetopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (t.method == "HEAD") {
    c->easySetopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    c->easySetopt(curl, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }
  CURLcode rc = c->easyPerform(curl);
  if (rc == CURLE_OK) {
    long status = 0;
    c->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    t.status = int(status);
  } else {
    t.error = int(rc);
    t.errorText = errorBuffer[0] ? errorBuffer : c->easyStrerror(rc);
  }
  c->slistFreeAll(list);
  c->easyCleanup(curl);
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
  transfer_->cancelled = true;
  transfer_->owner = nullptr;
  transfer_.reset();
}

std::string HTTPSocket::ResponseHeader(const std::string& name) const {
  auto it = responseHeaders_.find(Lower(name));
  return it == responseHeaders_.end() ? std::string() : it->second;
}

void HTTPSocket::Send(const std::string& method, const std::string& url) {
  Disconnect();
  auto t = std::make_shared<Transfer>();
  t->method = method.empty() ? "GET" : method;
  t->url = url;
  t->hasBody = hasContent_;
  t->body = content_;
  for (auto& [key, h] : headers_) t->headers.push_back(h.first + ": " + h.second);
  if (hasContent_ && !contentType_.empty() && headers_.find("content-type") == headers_.end())
    t->headers.push_back("Content-Type: " + contentType_);
  t->owner = this;
  transfer_ = t;
  std::thread([t] {
    Perform(*t);
    if (t->cancelled) return;
    Post([t] {
      // Released while this was on its way: the socket's owner asked for nothing more.
      if (t->cancelled) return;
      nlohmann::json fields = {{"method", t->method}, {"url", t->url}};
      if (t->error) {
        fields["error"] = t->errorText;
      } else {
        fields["status"] = t->status;
        fields["bytes"] = t->response.size();
      }
      transcript::Emit("http", std::move(fields));
      if (t->owner && !t->cancelled) t->owner->Deliver(*t);
    });
  }).detach();
}

void HTTPSocket::Deliver(Transfer& t) {
  // The transfer is over: the socket is free for the next request before its handler runs.
  std::shared_ptr<Transfer> keep = transfer_;
  transfer_.reset();
  t.owner = nullptr;
  responseHeaders_ = t.responseHeaders;
  if (t.error)
    Event_Error(t.error, t.errorText);
  else
    Event_PageReceived(t.url, t.status, t.response);
}

}  // namespace fw

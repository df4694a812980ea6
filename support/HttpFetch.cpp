// The HTTP fetch service: HttpGet, HttpPostNew, HttpPost and PostDataAppend of GlobalsZu.
#include "support/HttpFetch.h"

#include "support/GlobalsZu.h"

namespace {

constexpr const char* kUserAgent = "Lidmora";
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Sends the request and waits for the answer or the time-out; answers the worker, whose socket
// (once it exists) holds the answer.
std::shared_ptr<TZuHttpThread> Fetch(const std::string& url, const std::string& post,
                                     fw::BinaryStreamPtr into, int64_t timeoutSeconds) {
  auto worker = std::make_shared<TZuHttpThread>();
  worker->fURL = url;
  worker->Priority = 100;
  worker->fPost = post;
  worker->fFileDownload = into != nullptr;
  worker->fFile = std::move(into);
  worker->Run();

  THttpProgress wait;
  wait.SetWidth(0);
  wait.SetHeight(0);
  wait.SetTop(-100);
  wait.SetLeft(-100);
  wait.fSecond = 0;
  wait.fTimeout = timeoutSeconds;
  wait.fWorker = worker;
  wait.ShowModal();
  return worker;
}

std::string Response(const std::shared_ptr<TZuHttpThread>& worker) {
  // The worker and its socket go with this call: the body is moved out, not copied.
  return worker->fZuHttp ? std::move(worker->fZuHttp->fResponse) : std::string();
}

}  // namespace

void TZuHttp::Event_PageReceived(const std::string&, int, std::string content) {
  // An error page's body is an answer like any other: the caller judges it.
  try {
    fResponse = std::move(content);
    if (fFileDownload) fFileLen = ReceivedBytes();
  } catch (...) {
    fResponse = "Exception";
  }
  fDone = true;
}

void TZuHttp::Event_Error(int, const std::string&) {
  fResponse.clear();
  if (fFileDownload) fFileLen = -1;
  fDone = true;
}

void TZuHttpThread::Event_Run() {
  fZuHttp = std::make_shared<TZuHttp>();
  fZuHttp->fDone = false;
  fZuHttp->fFileDownload = fFileDownload;
  fZuHttp->fFile = fFile;
  fZuHttp->fResponse.clear();
  if (fFileDownload) {
    fZuHttp->SetRequestHeader("User-Agent", kUserAgent);
    fZuHttp->Send("GET", fURL, fFile);
  } else if (!fPost.empty()) {
    // The form goes out byte for byte as the caller built it.
    fZuHttp->SetRequestContent(fPost, kFormType);
    fZuHttp->SetRequestHeader("User-Agent", kUserAgent);
    fZuHttp->Send("POST", fURL);
  } else {
    fZuHttp->SetRequestHeader("User-Agent", kUserAgent);
    fZuHttp->Send("GET", fURL);
  }
}

THttpProgress::THttpProgress() : fw::Window("THttpProgress", 112, 64, "") {
  Type = 0;
  Resizeable = false;
  HasCloseButton = true;
  MinWidth = 64;
  MinHeight = 64;
  label1_ = Add<fw::Label>("Label1", 20, 12, 80, 32, "Please\rWait");
  label1_->SetMultiline(true);
  label1_->SetAlignment(fw::TextAlign::Center);
  secondTimer_.SetPeriod(1000);
  secondTimer_.Action = [this] { SecondTimer_Action(); };
  secondTimer_.SetMode(fw::Timer::Mode::Multiple);
}

void THttpProgress::SecondTimer_Action() {
  ++fSecond;
  const bool answered = fWorker && fWorker->fZuHttp && fWorker->fZuHttp->fDone;
  if (answered || fTimeout <= fSecond) {
    Hide();
    secondTimer_.SetMode(fw::Timer::Mode::Off);
  }
}

namespace GlobalsZu {

std::string HttpGet(const std::string& url, int64_t timeoutSeconds) {
  return Response(Fetch(url, std::string(), nullptr, timeoutSeconds));
}

int64_t HttpGetFile(const std::string& url, const fw::BinaryStreamPtr& into, int64_t timeoutSeconds) {
  if (!into) return -1;
  const std::shared_ptr<TZuHttpThread> worker = Fetch(url, std::string(), into, timeoutSeconds);
  const std::shared_ptr<TZuHttp> socket = worker->fZuHttp;
  if (!socket) return -1;
  if (!socket->fDone) {
    // The time-out or Quit: the transfer is stopped before the caller does anything with the file.
    socket->Disconnect();
    return -1;
  }
  return socket->fFileLen;
}

std::string HttpPostNew(const std::string& url, const std::string& data, int64_t timeoutSeconds) {
  return Response(Fetch(url, data, nullptr, timeoutSeconds));
}

std::string HttpPost(const std::string& url, const std::string& data, int64_t timeoutSeconds) {
  return HttpPostNew(url, data, timeoutSeconds);
}

void PostDataAppend(std::string& data, const std::string& key, const std::string& value) {
  if (!data.empty()) data += "&";
  data += key;
  data += "=";
  data += value;
}

}  // namespace GlobalsZu

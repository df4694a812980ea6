// The blocking web request of the support library: a cooperative worker sets the framework's
// asynchronous socket up and sends the request, and an invisible modal window waits for the answer
// with a one-second timer, so that the event loop keeps running while the caller waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/platform/Platform.h"

// The socket: its events store the answer and raise the done flag.
class TZuHttp : public fw::HTTPSocket {
 public:
  std::string fResponse;  // the body; empty after an error; "Exception" when it could not be kept
  bool fDone = false;
  // The file-download switch: the body goes into fFile as it arrives instead of into fResponse,
  // and fFileLen counts the bytes written (-1 after an error: no whole answer).
  bool fFileDownload = false;
  fw::BinaryStreamPtr fFile;
  int64_t fFileLen = 0;

 protected:
  void Event_PageReceived(const std::string& url, int httpStatus, std::string content) override;
  void Event_Error(int errorNumber, const std::string& message) override;
};

// The worker: creates the socket when it runs and sends the request.
class TZuHttpThread : public fw::Thread {
 public:
  std::shared_ptr<TZuHttp> fZuHttp;  // nullptr until the worker has run
  std::string fURL;
  std::string fPost;          // form data: non-empty means POST
  fw::BinaryStreamPtr fFile;  // passed on to the socket with the file-download switch
  bool fFileDownload = false;

 protected:
  void Event_Run() override;
};

// The wait window. The service makes it zero-sized and off screen before it shows it, so nobody
// ever sees it; its timer ends the wait once the answer is in or the time is up.
class THttpProgress : public fw::Window {
 public:
  THttpProgress();

  int64_t fSecond = 0;
  int64_t fTimeout = 0;
  // The worker being waited for: its socket exists only once it has run, after the wait began.
  std::shared_ptr<TZuHttpThread> fWorker;

  fw::Label* Label1() const { return label1_; }
  fw::Timer& SecondTimer() { return secondTimer_; }

  void SecondTimer_Action();

 private:
  fw::Label* label1_;
  fw::Timer secondTimer_;
};

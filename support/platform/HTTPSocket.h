// The framework's asynchronous HTTP socket: Send returns at once, the transfer runs on a worker
// thread of its own, and the answer arrives later as an event on the main thread, delivered by the
// event loop. http and https only (redirects included); TLS certificates and host names verified. A
// transfer whose restrictions the HTTP library does not accept (an older library without one of
// them) is not made: it ends with the error event.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "support/platform/FolderItem.h"

namespace fw {

class HTTPSocket {
 public:
  HTTPSocket();
  // Releasing the socket cancels a request still in flight; its events are never delivered.
  virtual ~HTTPSocket();
  HTTPSocket(const HTTPSocket&) = delete;
  HTTPSocket& operator=(const HTTPSocket&) = delete;

  void SetRequestHeader(const std::string& name, const std::string& value);
  std::string RequestHeader(const std::string& name) const;
  void ClearRequestHeaders();
  // The request body (raw bytes) and its content type; sent with the next Send.
  void SetRequestContent(const std::string& data, const std::string& mimeType);

  // Starts the request and returns at once. A request still running is cancelled first. The body
  // is kept in memory up to kMaxBodyInMemory bytes; a longer one ends the transfer with the error
  // event, as a failed request does.
  void Send(const std::string& method, const std::string& url);
  // The same, but the body is written into `into` as it arrives, so that memory stays bounded
  // whatever its size: the page event then carries no content, and ReceivedBytes() tells how much
  // was written. A write that fails (a full disc) ends the transfer with the error event. The
  // stream belongs to the transfer until its event has come or Disconnect has returned.
  void Send(const std::string& method, const std::string& url, BinaryStreamPtr into);
  // Cancels the request in flight; no event follows for it, and nothing more is written into the
  // stream of a transfer to a file once this has returned.
  void Disconnect();
  bool Busy() const;

  static constexpr int64_t kMaxBodyInMemory = int64_t(64) << 20;
  // The headers of one answer, those of the redirects before it included, are kept up to this many
  // bytes (status lines and the empty lines that end each set counted); more ends the transfer
  // with the error event. Below the ceiling that later versions of the library keep themselves
  // (300 KiB), so that the same ceiling holds whichever version is loaded.
  static constexpr size_t kMaxHeaderBytes = size_t(256) << 10;

  // A header of the last answer (case-insensitive name); empty when absent.
  std::string ResponseHeader(const std::string& name) const;
  // The bytes of the last answer's body, kept in memory or written into the stream.
  int64_t ReceivedBytes() const { return receivedBytes_; }

 protected:
  // The answer, whatever its status: an error page's body arrives here too. content holds the
  // body's bytes as received (nothing for a transfer into a stream); it is the handler's to keep.
  // Neither this nor Event_Error does anything unless a subclass overrides it.
  virtual void Event_PageReceived([[maybe_unused]] const std::string& url, [[maybe_unused]] int httpStatus,
                                  [[maybe_unused]] std::string content) {}
  // No answer: the connection failed, TLS did not verify, the address was refused...
  virtual void Event_Error([[maybe_unused]] int errorNumber, [[maybe_unused]] const std::string& message) {}

  // One request's state, shared with its worker thread (the implementation's own).
 public:
  struct Transfer;

 private:
  void Start(const std::string& method, const std::string& url, BinaryStreamPtr into);
  void Deliver(Transfer& t);

  std::map<std::string, std::pair<std::string, std::string>> headers_;  // lower-case name -> (name, value)
  std::string content_, contentType_;
  bool hasContent_ = false;
  std::shared_ptr<Transfer> transfer_;
  std::map<std::string, std::string> responseHeaders_;
  int64_t receivedBytes_ = 0;
};

}  // namespace fw

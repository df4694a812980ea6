// The framework's asynchronous HTTP socket: Send returns at once, the transfer runs on a worker
// thread of its own, and the answer arrives later as an event on the main thread, delivered by the
// event loop. http and https only (redirects included); TLS certificates and host names verified.
#pragma once

#include <map>
#include <memory>
#include <string>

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

  // Starts the request and returns at once. A request still running is cancelled first.
  void Send(const std::string& method, const std::string& url);
  // Cancels the request in flight; no event follows for it.
  void Disconnect();
  bool Busy() const;

  // A header of the last answer (case-insensitive name); empty when absent.
  std::string ResponseHeader(const std::string& name) const;

 protected:
  // The answer, whatever its status: an error page's body arrives here too. content holds the
  // body's bytes as received.
  virtual void Event_PageReceived(const std::string& url, int httpStatus, const std::string& content) {}
  // No answer: the connection failed, TLS did not verify, the address was refused...
  virtual void Event_Error(int errorNumber, const std::string& message) {}

  // One request's state, shared with its worker thread (the implementation's own).
 public:
  struct Transfer;

 private:
  void Deliver(Transfer& t);

  std::map<std::string, std::pair<std::string, std::string>> headers_;  // lower-case name -> (name, value)
  std::string content_, contentType_;
  bool hasContent_ = false;
  std::shared_ptr<Transfer> transfer_;
  std::map<std::string, std::string> responseHeaders_;
};

}  // namespace fw

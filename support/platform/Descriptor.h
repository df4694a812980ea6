// One open descriptor owned by a scope, and the error of the last failed call, for the framework's
// file code that works through descriptors (held folders, the tree copy and removal, the expansion's
// placing of items).
#pragma once

#include <unistd.h>

#include <cerrno>

namespace fw::host {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// errno after a failed call; EIO where the call left it unset.
inline int Errno() {
  return errno ? errno : EIO;
}

}  // namespace fw::host

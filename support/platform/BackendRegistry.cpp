// The process-wide backend: the one in use (headless until RunApplication sets another), and how
// other threads reach it to wake its wait without ever touching one that is gone.
#include <atomic>
#include <memory>
#include <thread>

#include "support/platform/Backend.h"
#include "support/platform/Internal.h"

namespace fw {
namespace {

// Never destroyed with the other statics: worker threads may still wake the backend while the
// process exits. RunApplication shuts the backend down itself when the run ends.
std::unique_ptr<Backend>& Current() {
  static auto* backend = new std::unique_ptr<Backend>;
  return *backend;
}
// The same backend for other threads, which only ever wake it, and how many wake-ups are under way.
// A swap publishes the new backend first and then waits for the wake-ups under way to end before it
// frees the old one: a worker (an HTTP transfer ending) never wakes a backend that is gone.
std::atomic<Backend*> gForOtherThreads{nullptr};
std::atomic<int> gWaking{0};

}  // namespace

Backend& CurrentBackend() {
  auto& b = Current();
  if (!b) SetBackend(MakeHeadlessBackend({}));
  return *b;
}

void SetBackend(std::unique_ptr<Backend> backend) {
  gForOtherThreads = backend.get();
  // A wake-up that counted itself before this point may hold the old backend; one that counts itself
  // later reads the new one (both sides are sequentially consistent). Wake-ups are short.
  while (gWaking.load() > 0) std::this_thread::yield();
  Current() = std::move(backend);
}

namespace internal {
void WakeBackend() {
  struct Counted {
    Counted() { ++gWaking; }
    ~Counted() { --gWaking; }
  } counted;
  if (Backend* b = gForOtherThreads.load()) b->Wake();
}
}  // namespace internal

}  // namespace fw

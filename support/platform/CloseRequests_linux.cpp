// Signals that ask the application to end are taken as a quit request, so that the application ends
// the way its Quit menu item ends it, with its work undone cleanly, rather than at an arbitrary point.
#include <csignal>

#include "support/platform/Host.h"

namespace fw::host {

namespace {

volatile std::sig_atomic_t gCloseRequested = 0;

void OnCloseSignal(int) {
  gCloseRequested = 1;
}

}  // namespace

void WatchCloseRequests() {
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool CloseRequested() {
  return gCloseRequested != 0;
}

}  // namespace fw::host

// One command line through /bin/sh, synchronously.
#include "support/platform/Shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform/Host.h"
#include "support/platform/Internal.h"
#include "support/platform/Transcript.h"

namespace fw {

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

void Shell::Execute(const std::string& commandLine) {
  result_.clear();
  errorCode_ = -1;
  int fds[2];
  if (!host::OpenPipe(fds)) {
    transcript::Emit("shell", {{"command", commandLine}, {"status", errorCode_}});
    return;
  }
  pid_t pid = internal::Spawn({"/bin/sh", "-c", commandLine}, false, fds[1]);
  ::close(fds[1]);
  if (pid > 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        result_.append(buf, size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
      errorCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      errorCode_ = 128 + WTERMSIG(status);
  }
  ::close(fds[0]);
  transcript::Emit("shell", {{"command", commandLine}, {"status", errorCode_}});
}

}  // namespace fw

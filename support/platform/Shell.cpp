// One command line through /bin/sh, synchronously.
#include "support/platform/Shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform/Host.h"
#include "support/platform/Process.h"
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

namespace {

// A pipe whose read end holds the whole input, its write end closed: the command reads it and then
// sees the end, and nothing here can block on a command that never reads. -1 on failure.
int InputPipe(const std::string& input) {
  if (input.size() > kMaxShellInput) return -1;
  int fds[2];
  if (!host::OpenPipe(fds)) return -1;
  // Never blocks: what does not fit in the pipe fails the run instead.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fds[1]);
  if (done < input.size()) {
    ::close(fds[0]);
    return -1;
  }
  return fds[0];
}

}  // namespace

void Shell::Execute(const std::string& commandLine) {
  result_.clear();
  errorCode_ = -1;
  nlohmann::json fields = {{"command", commandLine}};
  if (!Input.empty()) fields["input"] = true;
  int input = Input.empty() ? -1 : InputPipe(Input);
  int fds[2];
  if ((!Input.empty() && input < 0) || !host::OpenPipe(fds)) {
    if (input >= 0) ::close(input);
    fields["status"] = errorCode_;
    transcript::Emit("shell", std::move(fields));
    return;
  }
  pid_t pid = internal::Spawn({"/bin/sh", "-c", commandLine}, false, fds[1], {}, input);
  ::close(fds[1]);
  if (input >= 0) ::close(input);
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
    errorCode_ = internal::ExitStatus(status);
  }
  ::close(fds[0]);
  fields["status"] = errorCode_;
  transcript::Emit("shell", std::move(fields));
}

}  // namespace fw

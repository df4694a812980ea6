// One command line through /bin/sh, synchronously, ended early by Quit.
#include "support/platform/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/platform/Host.h"
#include "support/platform/Process.h"
#include "support/platform/Runtime.h"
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

namespace {

// What a command prints is kept up to this many bytes; the rest is read and dropped, so that the
// command never blocks on a full pipe.
constexpr size_t kMaxShellResult = size_t(1) << 20;
// How long the wait looks at the pipe before it looks at the command and at Quit again.
constexpr int kLookMilliseconds = 20;

}  // namespace

void Shell::Execute(const std::string& commandLine) {
  result_.clear();
  errorCode_ = -1;
  nlohmann::json fields = {{"command", commandLine}};
  if (!Input.empty()) fields["input"] = true;
  // After Quit nothing more is done: the command is not started.
  if (QuitRequested()) {
    fields["status"] = errorCode_;
    transcript::Emit("shell", std::move(fields));
    return;
  }
  int input = Input.empty() ? -1 : InputPipe(Input);
  int fds[2];
  if ((!Input.empty() && input < 0) || !host::OpenPipe(fds)) {
    if (input >= 0) ::close(input);
    fields["status"] = errorCode_;
    transcript::Emit("shell", std::move(fields));
    return;
  }
  // A session of its own: Quit can end the command with everything it started, and so does the
  // installer's end, however it comes.
  pid_t pid =
      internal::Spawn({"/bin/sh", "-c", commandLine}, internal::Lifetime::kHelperSession, fds[1], {}, input);
  ::close(fds[1]);
  if (input >= 0) ::close(input);
  if (pid > 0) {
    transcript::Emit("shell-start", {{"command", commandLine}, {"child", pid}});
    fields["child"] = pid;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // The command runs while window events come in a few times a second, so that Quit (the menu,
    // a close request, the system's request to end) is seen and ends it at once.
    bool open = true;
    auto lastEvents = std::chrono::steady_clock::now();
    char buf[65536];
    for (;;) {
      if (QuitRequested()) {
        errorCode_ = internal::EndSession(pid);
        fields["stopped"] = true;
        break;
      }
      if (open) {
        pollfd look{fds[0], POLLIN, 0};
        if (::poll(&look, 1, kLookMilliseconds) > 0) {
          const ssize_t n = ::read(fds[0], buf, sizeof buf);
          if (n > 0)
            result_.append(buf, std::min(size_t(n), kMaxShellResult - result_.size()));
          else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            open = false;
        }
      } else if (!internal::Exited(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookMilliseconds));
      }
      // Ended: what it printed last is read once more, without waiting for the pipe's other ends
      // (a program it left running in the background keeps them open, and may go on writing: the
      // last read takes no more than the result may keep).
      if (internal::Exited(pid)) {
        size_t drained = 0;
        for (ssize_t n; open && drained < kMaxShellResult && (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
          result_.append(buf, std::min(size_t(n), kMaxShellResult - result_.size()));
          drained += size_t(n);
        }
        // What it left running in its session is nobody's any more: it ends with the command.
        errorCode_ = internal::AwaitSession(pid);
        break;
      }
      if (std::chrono::steady_clock::now() - lastEvents >= kYieldSlice) {
        DoEvents();
        lastEvents = std::chrono::steady_clock::now();
      }
    }
  }
  ::close(fds[0]);
  fields["status"] = errorCode_;
  transcript::Emit("shell", std::move(fields));
}

}  // namespace fw

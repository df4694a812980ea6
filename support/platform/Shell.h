// Runs one command line with /bin/sh and waits for its end, letting window events in a few times a
// second. Quit ends the wait: the command, with everything it started, is stopped within a second
// and the error code is that of the stopped command; after Quit no command is started (error code
// -1). The command and everything it starts end with it, and with the installer, however that
// ends; what it leaves running when it ends is ended then. Tools the build provides for hosts that lack them
// (ditto) are found first on the command search path.
#pragma once

#include <cstddef>
#include <string>

namespace fw {

class Shell {
 public:
  int Mode = 0;  // 0: synchronous, the only mode the system uses
  // Text the command reads on its standard input, which then ends; with none the standard input is
  // empty. It is handed over through a pipe, never on the command line or in the transcript, so it
  // may carry a secret (up to kMaxShellInput bytes; more fails the run with error code -1).
  std::string Input;
  void Execute(const std::string& commandLine);
  int ErrorCode() const { return errorCode_; }
  // What the command printed on its standard output, up to a mebibyte.
  const std::string& Result() const { return result_; }

 private:
  int errorCode_ = 0;
  std::string result_;
};

inline constexpr size_t kMaxShellInput = 4096;

// Quotes a text as one word of a /bin/sh command line.
std::string ShellQuote(const std::string& word);

}  // namespace fw

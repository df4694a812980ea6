// Runs one command line with /bin/sh and waits for its end. Tools the build provides for hosts that
// lack them (ditto) are found first on the command search path.
#pragma once

#include <string>

namespace fw {

class Shell {
 public:
  int Mode = 0;  // 0: synchronous, the only mode the system uses
  void Execute(const std::string& commandLine);
  int ErrorCode() const { return errorCode_; }
  const std::string& Result() const { return result_; }

 private:
  int errorCode_ = 0;
  std::string result_;
};

// Quotes a text as one word of a /bin/sh command line.
std::string ShellQuote(const std::string& word);

}  // namespace fw

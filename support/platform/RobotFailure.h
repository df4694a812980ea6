// The automation going wrong (a robot without an answer, a class mismatch, a bad script), and how
// long a headless wait may last with nothing that could end it. Nothing outside support/platform/
// (and its tests) includes this.
#pragma once

#include <string>

namespace fw::internal {

// A message on standard error, a "robot-error" transcript event, then exit code 3 (or an exception
// in tests).
[[noreturn]] void RobotFailure(const std::string& message);
bool ThrowOnRobotFailure();
void SetThrowOnRobotFailure(bool on);
// Real milliseconds a headless wait may last with nothing that could end it (default 60 s).
int IdleLimit();
void SetIdleLimit(int milliseconds);

}  // namespace fw::internal

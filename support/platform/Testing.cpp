// In-process test hooks.
#include "support/platform/Testing.h"

#include "support/platform/Backend.h"
#include "support/platform/RobotFailure.h"
#include "support/platform/TestResets.h"

namespace fw {
namespace testing {

void Reset() {
  internal::ResetRuntime();
  internal::ResetTranscript();
}

Session::Session(const std::vector<std::string>& robotLines) {
  Reset();
  internal::SetThrowOnRobotFailure(true);
  internal::SetTranscriptSink(
      [this](const std::string& line) { events_.push_back(nlohmann::json::parse(line)); });
  SetRobot(robotLines);
  internal::SetBackendFixed(true);
}

Session::~Session() {
  internal::SetTranscriptSink(nullptr);
  internal::SetBackendFixed(false);
  SetBackend(MakeHeadlessBackend({}));
  internal::SetThrowOnRobotFailure(false);
  internal::SetIdleLimit(60000);
  Reset();
}

std::vector<nlohmann::json> Session::Events(const std::string& name) const {
  std::vector<nlohmann::json> out;
  for (auto& e : events_)
    if (e.value("event", "") == name) out.push_back(e);
  return out;
}

std::vector<std::string> Session::RemainingRobotLines() const {
  std::vector<std::string> lines;
  CurrentBackend().RemainingRobotLines(lines);
  return lines;
}

void Session::SetIdleLimit(int milliseconds) {
  internal::SetIdleLimit(milliseconds);
}

void Session::SetRobot(const std::vector<std::string>& robotLines) {
  SetBackend(MakeHeadlessBackend(robotLines));
}

}  // namespace testing
}  // namespace fw

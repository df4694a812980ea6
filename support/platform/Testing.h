// In-process test hooks of the framework layer, for unit tests that run engine and support code
// inside the test process. Not for production code.
//
//   fw::testing::Session session({"MessageModal: press OKBtn", "MsgBox: ok"});
//   ... code under test ...
//   EXPECT_EQ(session.Events("msgbox").size(), 1u);
//   EXPECT_TRUE(session.RemainingRobotLines().empty());
//
// A Session resets the layer (quit flag and exit code, posted callbacks, queued thread runs, the
// tick clock, the transcript), installs the headless backend with the given robot lines (which
// RunApplication then keeps), captures every transcript event, and turns a robot failure (no
// answer for a waiting window, a class mismatch, a bad script line) into a thrown RobotFailure
// instead of ending the process with exit code 3. The destructor restores a fresh headless
// backend without a script and resets the layer again. One Session at a time.
//
// Windows are owned by the test; a Session does not delete them. Environment variables (HOME,
// TMPDIR, TARVSTUB_ROOT, TARVSTUB_CLIPBOARD, TARVSTUB_GESTALT, TARVSTUB_TIME_SCALE) are read when
// used, so a test sets them before it calls the code; TARVSTUB_TIME_SCALE is read again after Reset.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace fw::testing {

// What a robot failure throws inside a Session. what() is the message the process would print.
class RobotFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resets the layer's global state: quit flag and exit code, posted callbacks, queued thread runs,
// the tick clock (Ticks() starts again near 0; the time scale is read again), the transcript file.
void Reset();

class Session {
 public:
  explicit Session(const std::vector<std::string>& robotLines = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Every transcript event since the session began, in order.
  const std::vector<nlohmann::json>& Events() const { return events_; }
  // The events with this "event" name.
  std::vector<nlohmann::json> Events(const std::string& name) const;
  // Robot lines not consumed yet (comments and blank lines dropped).
  std::vector<std::string> RemainingRobotLines() const;
  // Replaces the robot script (the transcript capture goes on).
  void SetRobot(const std::vector<std::string>& robotLines);
  // How long (real milliseconds) a headless wait may last when no timer runs and nothing is
  // posted, before it fails as a hang; 60 s unless set, restored by the destructor.
  void SetIdleLimit(int milliseconds);

 private:
  std::vector<nlohmann::json> events_;
};

}  // namespace fw::testing

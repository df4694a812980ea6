// The Install button while the run's first dialogs show: a timer of the framework looks at it from
// inside their modal loops, whenever the robot lets a dialog wait.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"

namespace {

TEST(InstallButton, IsGreyedOutWhileTheNotesAndTheAgreementShow) {
  const char* wait = "LicenseAgreementWindow: wait";
  fw::testing::Session session({wait, wait, "LicenseAgreementWindow: press OKBtn", wait, wait,
                                "LicenseAgreementWindow: press QuitBtn"});
  TarvStubWindow window;
  window.fPreInstallNotes = "Notes";
  window.fAgreement = "Terms";

  // Each look notes the title of the dialog the transcript last showed (empty once it was hidden)
  // and whether the Install button could be pressed then.
  std::vector<std::pair<std::string, bool>> looks;
  fw::Timer look;
  look.SetPeriod(1000);
  look.Action = [&] {
    std::string shown;
    for (const auto& e : session.Events()) {
      const std::string event = e.value("event", "");
      if (e.value("class", "") != "LicenseAgreementWindow") continue;
      if (event == "window") shown = e.value("title", "");
      if (event == "hide") shown.clear();
    }
    looks.emplace_back(shown, window.InstallBtn->Enabled());
  };
  look.SetMode(fw::Timer::Mode::Multiple);
  window.InstallBtn_Action();
  look.SetMode(fw::Timer::Mode::Off);
  EXPECT_TRUE(session.RemainingRobotLines().empty());

  std::set<std::string> seen;
  for (const auto& [shown, enabled] : looks) {
    if (!shown.empty()) seen.insert(shown);
    EXPECT_FALSE(enabled) << "while \"" << shown << "\" showed";
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Pre-Installation Notes", "License Agreement"}));
  EXPECT_FALSE(window.InstallBtn->Enabled());
}

}  // namespace

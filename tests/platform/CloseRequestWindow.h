// The window of the close-request tests: a Quit button and a Cancel button (which hides the window),
// set up by the case as the window's close button and its cancel button, usable or not.
#pragma once

#include <ostream>
#include <string>

#include "support/platform/Platform.h"

namespace platform_test {

struct CloseCase {
  const char* name;
  bool closeButton, cancelButton, usable;
  const char* pressed;  // "" when refused
};
inline void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseRequestWindow {
 public:
  explicit CloseRequestWindow(const CloseCase& c) : window("CloseWindow", 300, 120, "Close") {
    window.HasCloseButton = true;
    auto* quit = window.Add<fw::PushButton>("QuitBtn", 10, 10, 80, 20, "Quit");
    auto* cancel = window.Add<fw::PushButton>("CancelBtn", 100, 10, 80, 20, "Cancel");
    quit->Action = [this] { pressed += "QuitBtn"; };
    cancel->Action = [this] {
      pressed += "CancelBtn";
      window.Hide();
    };
    if (c.closeButton) window.SetCloseButton(quit);
    if (c.cancelButton) cancel->SetCancel(true);
    if (!c.usable) {
      quit->SetEnabled(false);
      cancel->SetVisible(false);
    }
  }
  CloseRequestWindow(const CloseRequestWindow&) = delete;
  CloseRequestWindow& operator=(const CloseRequestWindow&) = delete;

  fw::Window window;
  std::string pressed;  // the names of the buttons pressed, in order
};

}  // namespace platform_test

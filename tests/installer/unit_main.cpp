// The in-process tests run with a stand-in root, home, temporary folder and clipboard of their own,
// set before the framework reads its environment, and with the application object made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "installer/App.h"
#include "tests/common/testkit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testkit::Sandbox sandbox("installer_unit_tests");
  setenv("HOME", sandbox.home.c_str(), 1);
  setenv("TMPDIR", sandbox.tmp.c_str(), 1);
  setenv("TARVSTUB_ROOT", sandbox.root.c_str(), 1);
  setenv("TARVSTUB_CLIPBOARD", sandbox.clipboard.c_str(), 1);
  setenv("TARVSTUB_UI", "headless", 1);
  for (const char* v : {"TARVSTUB_ROBOT", "TARVSTUB_TRANSCRIPT", "TARVSTUB_GESTALT", "TARVSTUB_TIME_SCALE",
                        "DISPLAY", "WAYLAND_DISPLAY"}) {
    unsetenv(v);
  }
  App app;
  app.Event_Open();
  return RUN_ALL_TESTS();
}

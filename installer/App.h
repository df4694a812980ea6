// The application object: made before the main window, holds the menu bar and prepares the support
// globals in its open event.
#pragma once

#include "support/platform/Platform.h"

// The help-viewer controller; nothing assigns one, so the installer shows no help.
class ZuHelp;

class App : public fw::Application {
 public:
  App();
  void Event_Open() override;

  ZuHelp* fHelp = nullptr;

  // Version data; nothing in the installer reads it.
  static constexpr int kMajorVersion = 1;
  static constexpr int kMinorVersion = 0;
  static constexpr int kBugVersion = 0;
  static constexpr int kStageCode = 0;
  static constexpr int kNonReleaseVersion = 0;
};

// The running application object, when it is an App.
App* TheApp();

#include "installer/App.h"

#include "installer/MenuBar1.h"
#include "support/ViewConst.h"

App::App() { SetMenuBar(MenuBar1()); }

void App::Event_Open() {
  ViewConst::gLineBreak = "\n";
  ViewConst::gRandom = std::make_unique<fw::Random>();
  // Looking up our own location must never offer the translocation repair: a start from inside the
  // temporary folder is refused by the main window instead.
  ViewConst::gIgnoreTranslocationError = true;
}

App* TheApp() { return dynamic_cast<App*>(fw::Application::Current()); }

// Process entry: the framework makes the application object, raises its open event, makes the main
// window (whose open event runs the start-up) and runs the event loop until the installer quits.
#include <memory>

#include "installer/App.h"
#include "installer/TarvStubWindow.h"

int main(int argc, char** argv) {
  return fw::RunApplication(
      argc, argv, [] { return std::make_unique<App>(); }, [] { return std::make_unique<TarvStubWindow>(); });
}

// A small application that asks for its own location when it opens, as the support library's users
// do, writes the answer as a "location" event and quits. With --ignore it first switches the
// quarantine repair off, as the installer does.
#include <cstring>
#include <memory>

#include "support/ViewConst.h"
#include "support/platform/Platform.h"
#include "support/platform/Transcript.h"

namespace {

class LocationApp : public fw::Application {
 public:
  explicit LocationApp(bool ignore) : ignore_(ignore) {}
  void Event_Open() override {
    if (ignore_) ViewConst::gIgnoreTranslocationError = true;
    std::string path = ViewConst::GetApplicationPath();
    fw::transcript::Emit("location", {{"path", path}, {"quit", fw::QuitRequested()}});
    if (!fw::QuitRequested()) fw::Quit(0);
  }

 private:
  bool ignore_;
};

}  // namespace

int main(int argc, char** argv) {
  bool ignore = argc > 1 && std::strcmp(argv[1], "--ignore") == 0;
  return fw::RunApplication(
      argc, argv, [&] { return std::make_unique<LocationApp>(ignore); },
      []() -> std::unique_ptr<fw::Window> { return nullptr; });
}

// A small application on the framework for the process-level tests: a window with a few controls
// whose buttons quit, open a modal dialog or show a message; the arguments pick extra behaviour.
#include <cstring>

#include "support/platform/Platform.h"
#include "support/platform/Transcript.h"

namespace {

// A modal question dialog with a name field. Whichever button closes it writes its own tag into
// fBtnName, and the caller reads that tag once ShowModal returns.
class DemoDialog : public fw::Window {
 public:
  DemoDialog() : fw::Window("DemoDialog", 200, 100, "Question") {
    auto* ok = Add<fw::PushButton>("OKBtn", 110, 70, 80, 20, "OK");
    ok->SetDefault(true);
    ok->Action = [this] {
      fBtnName = "OKBtn";
      Hide();
    };
    auto* cancel = Add<fw::PushButton>("CancelBtn", 20, 70, 80, 20, "Cancel");
    cancel->SetCancel(true);
    cancel->Action = [this] {
      // Cancel records "Cancel", not its control name. The caller compares only against "OKBtn",
      // so this tag, or an empty one left by any other way of closing, counts as a refusal.
      fBtnName = "Cancel";
      Hide();
    };
    Add<fw::TextField>("NameField", 20, 20, 160, 22);
  }
  std::string fBtnName;
};

class DemoWindow : public fw::Window {
 public:
  explicit DemoWindow(fw::MenuBar* bar) : fw::Window("DemoWindow", 396, 238, "Install") {
    SetMenuBar(bar);
    auto* quit = Add<fw::PushButton>("QuitBtn", 204, 198, 80, 20, "Quit");
    quit->Action = [] { fw::Quit(0); };
    auto* ask = Add<fw::PushButton>("AskBtn", 296, 198, 80, 20, "Ask");
    ask->SetDefault(true);
    // The dialog lives on the stack for the length of ShowModal. Afterwards the process ends with
    // status 0 when OK was pressed and 4 in every other case.
    ask->Action = [] {
      DemoDialog d;
      d.ShowModal();
      fw::Quit(d.fBtnName == "OKBtn" ? 0 : 4);
    };
    Add<fw::Label>("MessageLabel", 96, 14, 204, 77, "Welcome");
    Show();
  }
  void Event_Open() override { fw::transcript::Emit("demo-open"); }
};

class DemoApp : public fw::Application {
 public:
  // Builds the application's File menu with a Quit item. The window borrows this same bar_ through
  // a pointer, so the application object must outlive the window.
  DemoApp() {
    auto* file = bar_.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"));
    file->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
    SetMenuBar(&bar_);
  }
  void Event_Open() override { fw::transcript::Emit("app-open"); }
  fw::MenuBar bar_;
};

}  // namespace

int main(int argc, char** argv) {
  // "--no-window" is only recognised as the first argument. It makes the window factory return
  // nullptr.
  bool noWindow = argc > 1 && std::strcmp(argv[1], "--no-window") == 0;
  DemoApp* app = nullptr;
  return fw::RunApplication(
      argc, argv,
      [&] {
        auto a = std::make_unique<DemoApp>();
        // The window factory dereferences app, so this factory must already have run when that one
        // is called.
        app = a.get();
        return a;
      },
      [&]() -> std::unique_ptr<fw::Window> {
        if (noWindow) return nullptr;
        return std::make_unique<DemoWindow>(&app->bar_);
      });
}

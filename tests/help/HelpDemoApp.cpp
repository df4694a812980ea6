// A small application that holds a ZuHelp as an application would: on opening it sets the viewer's
// runtime folder from its own location and calls Init with its arguments (viewer, help file,
// topic); its window and dialogs show help, push and pop dialog topics and quit the viewer. Each
// step writes a "help-topic" event with the current topic and the number of stacked dialog topics.
//
//   helpdemo VIEWER HELPFILE TOPIC [--no-runtime-folder]
#include <memory>
#include <string>

#include "help/ZuHelp.h"
#include "support/ViewConst.h"
#include "support/platform/Platform.h"
#include "support/platform/Transcript.h"

namespace {

ZuHelp* gHelp = nullptr;

void Record(const std::string& step) {
  fw::transcript::Emit("help-topic", {{"step", step},
                                      {"topic", gHelp->GetTopic()},
                                      {"depth", gHelp->fDialogHelpTopic},
                                      {"viewer", gHelp->fVorskPath},
                                      {"helpfile", gHelp->fHelpFilePath}});
}

// A dialog with its own help topic, which can open another one inside it.
class HelpDemoDialog : public fw::Window {
 public:
  explicit HelpDemoDialog(int depth)
      : fw::Window("HelpDemoDialog", 300, 120, "Dialog " + std::to_string(depth)) {
    auto* help = Add<fw::PushButton>("HelpBtn", 20, 80, 80, 20, "Help");
    help->Action = [] { gHelp->ShowTopic(); };
    auto* nested = Add<fw::PushButton>("NestedBtn", 110, 80, 80, 20, "More");
    nested->Action = [depth] {
      HelpDemoDialog inner(depth + 1);
      inner.Run();
    };
    auto* close = Add<fw::PushButton>("CloseBtn", 200, 80, 80, 20, "Close");
    close->SetCancel(true);
    close->Action = [this] { Hide(); };
  }
  void Run() {
    gHelp->DialogStart(Title());
    Record("dialog-start");
    ShowModal();
    gHelp->DialogEnd();
    Record("dialog-end");
  }
};

class HelpDemoWindow : public fw::Window {
 public:
  HelpDemoWindow() : fw::Window("HelpDemoWindow", 400, 160, "Help Demo") {
    auto add = [this](const char* name, int left, int top, const char* caption,
                      std::function<void()> action) {
      auto* b = Add<fw::PushButton>(name, left, top, 80, 20, caption);
      b->Action = std::move(action);
    };
    add("HelpBtn", 20, 20, "Help", [] {
      gHelp->ShowTopic();
      Record("help");
    });
    add("IdleBtn", 110, 20, "Idle", [] {
      gHelp->Idle();
      Record("idle");
    });
    add("MenuHelpBtn", 200, 20, "Menu", [] {
      bool goOn = gHelp->MenuHelp("Menu topic");
      fw::transcript::Emit("menu-help", {{"result", goOn}});
      Record("menu-help");
    });
    add("DialogBtn", 20, 60, "Dialog", [] {
      HelpDemoDialog dialog(1);
      dialog.Run();
    });
    add("OtherFileBtn", 110, 60, "Other", [] {
      gHelp->ShowHelpFileAndTopic("Other.help", "Other topic");
      Record("other-file");
    });
    add("QuitViewerBtn", 200, 60, "Viewer", [] {
      gHelp->Quit();
      Record("quit-viewer");
    });
    auto* quit = Add<fw::PushButton>("QuitBtn", 290, 120, 80, 20, "Quit");
    quit->SetCancel(true);
    quit->Action = [] { fw::Quit(0); };
    Show();
  }
};

class HelpDemoApp : public fw::Application {
 public:
  HelpDemoApp(std::string viewer, std::string helpFile, std::string topic, bool runtimeFolder)
      : viewer_(std::move(viewer)),
        helpFile_(std::move(helpFile)),
        topic_(std::move(topic)),
        runtimeFolder_(runtimeFolder) {}
  void Event_Open() override {
    if (runtimeFolder_) help_.SetVorskRuntimeFolderPath();
    help_.Init(viewer_, helpFile_, topic_);
    gHelp = &help_;
    fw::transcript::Emit("runtime-folder", {{"path", ViewConst::VorskRuntimeFolderPath}});
    Record("init");
  }

 private:
  std::string viewer_, helpFile_, topic_;
  bool runtimeFolder_;
  ZuHelp help_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string viewer = argc > 1 ? argv[1] : "Vorsk";
  std::string helpFile = argc > 2 ? argv[2] : "Manual.help";
  std::string topic = argc > 3 ? argv[3] : "";
  bool runtimeFolder = !(argc > 4 && std::string(argv[4]) == "--no-runtime-folder");
  return fw::RunApplication(
      argc, argv, [&] { return std::make_unique<HelpDemoApp>(viewer, helpFile, topic, runtimeFolder); },
      [] { return std::make_unique<HelpDemoWindow>(); });
}

// A small application on the framework for the whole-process tests of the wx backend: a main
// window like the installer's (Quit, a default button that asks a modal question, a menu bar with
// File > Quit and the Edit menu). Exit codes tell the tests what happened: 0 Quit, 5 the question
// was answered OK, 6 it was cancelled.
//   wx_demo_app                  the window
//   wx_demo_app --clipboard TEXT puts TEXT on the clipboard and quits at once
#include <cstring>

#include "support/platform/Platform.h"

namespace {

class Question : public fw::Window {
 public:
  Question() : fw::Window("YesNoDialog", 300, 120, "Confirmation") {
    Add<fw::Label>("ConfirmLabel1", 20, 14, 260, 20, "Delete folder to continue?");
    auto* cancel = Add<fw::PushButton>("CancelBtn", 108, 80, 80, 20, "Cancel");
    cancel->SetCancel(true);
    cancel->Action = [this] { Answer("CancelBtn"); };
    auto* ok = Add<fw::PushButton>("OKBtn", 200, 80, 80, 20, "OK");
    ok->SetDefault(true);
    ok->Action = [this] { Answer("OKBtn"); };
  }
  std::string fBtnName;

 private:
  void Answer(const std::string& name) {
    fBtnName = name;
    Hide();
  }
};

class DemoWindow : public fw::Window {
 public:
  explicit DemoWindow(fw::MenuBar* bar) : fw::Window("TarvStubWindow", 396, 238, "Install") {
    SetMenuBar(bar);
    HasBackgroundColor = true;
    BackgroundColor = {255, 255, 255};
    auto* quit = Add<fw::PushButton>("QuitBtn", 204, 198, 80, 20, "Quit");
    quit->Action = [] { fw::Quit(0); };
    auto* install = Add<fw::PushButton>("InstallBtn", 296, 198, 80, 20, "Install");
    install->SetDefault(true);
    install->Action = [install] {
      install->SetEnabled(false);
      Question q;
      q.ShowModal();
      fw::Quit(q.fBtnName == "OKBtn" ? 5 : 6);
    };
    Add<fw::Label>("MessageLabel", 96, 14, 204, 77, "Welcome to the demo installer.");
    Show();
  }
};

class DemoApp : public fw::Application {
 public:
  DemoApp() {
    auto* file = bar_.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"));
    file->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
    auto* edit = bar_.AddMenu(std::make_unique<fw::MenuItem>("EditMenu", "&Edit"));
    edit->Add(std::make_unique<fw::MenuItem>("EditUndo", "&Undo", "Cmd+Z"));
    edit->Add(std::make_unique<fw::MenuItem>("UntitledMenu1", "-"));
    edit->Add(std::make_unique<fw::MenuItem>("EditCut", "Cu&t", "Cmd+X"));
    edit->Add(std::make_unique<fw::MenuItem>("EditCopy", "&Copy", "Cmd+C"));
    edit->Add(std::make_unique<fw::MenuItem>("EditPaste", "&Paste", "Cmd+V"));
    edit->Add(std::make_unique<fw::MenuItem>("EditClear", "&Delete"));
    edit->Add(std::make_unique<fw::MenuItem>("UntitledMenu0", "-"));
    edit->Add(std::make_unique<fw::MenuItem>("EditSelectAll", "Select &All", "Cmd+A"));
    SetMenuBar(&bar_);
  }
  fw::MenuBar bar_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool clipboard = argc > 2 && std::strcmp(argv[1], "--clipboard") == 0;
  DemoApp* app = nullptr;
  return fw::RunApplication(
      argc, argv,
      [&] {
        auto a = std::make_unique<DemoApp>();
        app = a.get();
        if (clipboard) {
          fw::Clipboard().SetText(argv[2]);
          fw::Quit(0);
        }
        return a;
      },
      [&]() -> std::unique_ptr<fw::Window> { return std::make_unique<DemoWindow>(&app->bar_); });
}

#include "help/ZuHelp.h"

#include "support/ViewConst.h"
#include "support/platform/Application.h"
#include "support/platform/Runtime.h"

void ZuHelp::Init(std::string viewerPath, const std::string& helpFilePath, const std::string& topic) {
  VorskController::Init(std::move(viewerPath), helpFilePath, topic);
}

void ZuHelp::Idle() {
  VorskController::Idle();
}

bool ZuHelp::MenuHelp(const std::string& topic) {
  return VorskController::MenuHelp(topic);
}

void ZuHelp::ShowHelpFileAndTopic(const std::string& helpFilePath, const std::string& topic) {
  VorskController::ShowHelpFileAndTopic(helpFilePath, topic);
}

void ZuHelp::DialogStart(const std::string& topic) {
  if (fDialogHelpTopic == 0) fDialogHelpQueue[0] = GetTopic();
  // Beyond the limit nothing more is stacked, but the dialog's topic is still the current one.
  if (fDialogHelpTopic < kMaxDialogTopics) {
    ++fDialogHelpTopic;
    fDialogHelpQueue[size_t(fDialogHelpTopic)] = topic;
  }
  SetTopic(topic);
}

void ZuHelp::Show(const std::string& topic) {
  SetTopic(topic);
  ShowTopic();
}

void ZuHelp::DialogEnd() {
  if (fDialogHelpTopic > 0) {
    --fDialogHelpTopic;
    SetTopic(fDialogHelpQueue[size_t(fDialogHelpTopic)]);
  } else {
    fw::Beep();
  }
}

void ZuHelp::SetVorskRuntimeFolderPath() {
  using namespace ViewConst;
  fw::Application* app = fw::Application::Current();
  const std::string exePath = MyAbsolutePath(app ? app->ExecutableFile() : nullptr);
  const std::string folder = ExtractFilePath(exePath);
  // The help front end serves whichever application holds it, laid out as that application likes,
  // so it reads the path its own way rather than by the installer's bundle layout: the text before
  // the first "Contents" of the executable's folder (a name that merely holds the word ends there
  // too), followed by "Contents/Data" as spelled here.
  // The runtime inside the bundle (Tool.app/Contents/Data) when there is one, ...
  const int contents = Pos("Contents", folder);
  std::string inside =
      (contents > 0 ? folder.substr(0, size_t(contents - 1)) : std::string()) + "Contents/Data";
  if (FileExists(inside)) {
    VorskRuntimeFolderPath = inside + "/";
    return;
  }
  // ... otherwise a Data folder beside the bundle: the text before the bundle's name.
  const std::string stem = ChangeFileExt(ExtractFileName(exePath), ".");
  const int at = Pos(stem, exePath);
  VorskRuntimeFolderPath = (at > 0 ? exePath.substr(0, size_t(at - 1)) : std::string()) + "Data" + "/";
}

// The help object an application holds: a VorskController that also keeps a stack of help topics
// for nested dialogs (each dialog makes its topic current while it is open and gives the previous one
// back when it closes), and finds the viewer's runtime folder in or beside the application bundle.
#pragma once

#include <array>
#include <string>

#include "help/VorskController.h"

class ZuHelp : public VorskController {
 public:
  // The stack holds this many dialog topics above the one in force before the first dialog.
  static constexpr int kMaxDialogTopics = 20;

  void Init(std::string viewerPath, const std::string& helpFilePath, const std::string& topic) override;
  void Idle() override;
  bool MenuHelp(const std::string& topic) override;
  void ShowHelpFileAndTopic(const std::string& helpFilePath, const std::string& topic) override;

  // A dialog opens: its topic is stacked and becomes current.
  virtual void DialogStart(const std::string& topic);
  // Makes topic current and shows help at it.
  virtual void Show(const std::string& topic);
  // A dialog closes: the previous topic becomes current; with none stacked, a beep.
  virtual void DialogEnd();
  // Sets ViewConst::VorskRuntimeFolderPath from the application's location.
  virtual void SetVorskRuntimeFolderPath();

  // Entry 0: the topic in force before the first dialog; entries 1..20: the open dialogs' topics.
  std::array<std::string, kMaxDialogTopics + 1> fDialogHelpQueue;
  int fDialogHelpTopic = 0;  // dialog topics stacked
};

// Drives the external help viewer ("Vorsk", signature "vrsk"): knows where the viewer and a help file
// lie and which topic to show, checks that both exist, starts the viewer and asks it by Apple event
// to open the help file at the topic or to quit. Holding F1 opens help at the current topic.
#pragma once

#include <string>

class VorskController {
 public:
  virtual ~VorskController() = default;

  // Opens the application at path and waits two seconds, so that it is ready for an event.
  virtual void Launch(const std::string& path);
  // Checks the viewer and the help file, starts the viewer and opens the file at the topic.
  virtual void ShowTopic();
  virtual void Init(std::string viewerPath, const std::string& helpFilePath, const std::string& topic);
  virtual void SetTopic(const std::string& topic);
  // Shows help while F1 is held; the owner calls it periodically.
  virtual void Idle();
  virtual std::string GetTopic();
  // With F1 held: shows help at topic and answers False; otherwise True.
  virtual bool MenuHelp(const std::string& topic);
  // True when the file or folder exists; a path not starting with "/" is taken relative to the
  // folder that holds the application.
  virtual bool CheckFile(const std::string& path);
  // Sends the open-topic event.
  virtual void OpenDocument();
  virtual void ShowHelpFileAndTopic(const std::string& helpFilePath, const std::string& topic);
  // A hook for subclasses.
  virtual void VorskCommand(std::string& command);
  // Sends the quit event.
  virtual void Quit();

  std::string fVorskPath;     // the viewer's bundle: absolute, or relative to the application's folder
  std::string fHelpFilePath;  // the help file: absolute, or relative to that folder
  std::string fTopicID;       // the topic; empty for none
};

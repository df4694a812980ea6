/*
 * Finds the external help viewer and help file, checks that both exist, starts the viewer and
 * sends it Apple events to open a topic or quit. Init and ShowHelpFileAndTopic put the runtime
 * folder in front of the paths. ShowTopic checks paths relative to the application's folder,
 * launches the viewer, waits, then calls OpenDocument. Idle and MenuHelp call ShowTopic only while
 * F1 is held.
 */
#include "help/VorskController.h"

#include "support/GlobalsZu.h"
#include "support/ViewConst.h"
#include "support/platform/AppleEvent.h"
#include "support/platform/Runtime.h"

namespace {

const char* const kViewerSignature = "vrsk";
// Two seconds, so that a viewer just started is ready for the event.
constexpr int64_t kLaunchWaitTicks = 120;
constexpr int kOpenTopicTimeout = 10;

// The folder path with a separator at its end.
std::string WithSeparator(const std::string& folder) {
  const std::string separator = ViewConst::GetPathSeparator();
  // The size check keeps compare within a folder shorter than the separator; "Data/" comes back
  // unchanged, "Data" becomes "Data/".
  if (folder.size() >= separator.size() &&
      folder.compare(folder.size() - separator.size(), separator.size(), separator) == 0)
    return folder;
  return folder + separator;
}

bool Absolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// A relative path is taken from the folder holding the application.
std::string FromApplicationFolder(const std::string& path) {
  // No separator is added here: "Vorsk.app" becomes GetApplicationPath() followed directly by
  // "Vorsk.app".
  return Absolute(path) ? path : ViewConst::GetApplicationPath() + path;
}

}  // namespace

void VorskController::Launch(const std::string& path) {
  if (fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(path)) item->Launch(true);
  // The wait runs even when no item was found at path, yielding until more than kLaunchWaitTicks
  // ticks have passed.
  const int64_t start = fw::Ticks();
  while (fw::Ticks() - start <= kLaunchWaitTicks) fw::BusyWaitYield();
}

void VorskController::ShowTopic() {
  if (!CheckFile(fVorskPath)) {
    // A path containing "/" is reported in full; a bare name is described as lying beside the
    // application.
    if (ViewConst::Pos("/", fVorskPath) > 0)
      fw::MsgBox("Vorsk was not found at: " + fVorskPath);
    else
      fw::MsgBox("Vorsk was not found in the folder containing this application.");
    return;
  }
  if (!CheckFile(fHelpFilePath)) {
    if (ViewConst::Pos("/", fHelpFilePath) > 0)
      fw::MsgBox("Help file not found at: " + fHelpFilePath);
    else
      fw::MsgBox("Help file was not found in the folder containing this application.");
    return;
  }
  // Stored back in resolved form, so a later ShowTopic prefixes it again only if it is still
  // relative.
  fVorskPath = FromApplicationFolder(fVorskPath);
  Launch(fVorskPath);
  OpenDocument();
}

void VorskController::Init(std::string viewerPath, const std::string& helpFilePath,
                           const std::string& topic) {
  // A name that does not exist as given and has no extension gets ".app"; "Vorsk" becomes
  // "Vorsk.app".
  if (!ViewConst::FileExists(viewerPath) && ViewConst::ExtractFileExt(viewerPath).empty())
    viewerPath += ".app";
  fVorskPath = viewerPath;
  fHelpFilePath = helpFilePath;
  if (!ViewConst::VorskRuntimeFolderPath.empty()) {
    const std::string folder = WithSeparator(ViewConst::VorskRuntimeFolderPath);
    fVorskPath = folder + fVorskPath;
    fHelpFilePath = folder + fHelpFilePath;
  }
  fTopicID = topic;
}

void VorskController::SetTopic(const std::string& topic) {
  fTopicID = topic;
}

void VorskController::Idle() {
  if (fw::Keyboard::AsyncKeyDown(fw::Keyboard::kF1)) ShowTopic();
}

std::string VorskController::GetTopic() {
  return fTopicID;
}

bool VorskController::MenuHelp(const std::string& topic) {
  if (!fw::Keyboard::AsyncKeyDown(fw::Keyboard::kF1)) return true;
  SetTopic(topic);
  ShowTopic();
  return false;
}

bool VorskController::CheckFile(const std::string& path) {
  fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(FromApplicationFolder(path));
  return item && item->Exists();
}

void VorskController::OpenDocument() {
  // The viewer cannot know which folder a relative path meant: it gets the file that CheckFile found.
  const std::string helpFile = fHelpFilePath.empty() ? fHelpFilePath : FromApplicationFolder(fHelpFilePath);
  std::string document = ViewConst::CocoaToCarbonPath(helpFile);
  // With topic "intro", the document becomes the converted path followed by "/intro".
  if (!fTopicID.empty()) document += "/" + fTopicID;
  fw::AppleEventPtr event = fw::NewAppleEvent("Help", "TPID", kViewerSignature);
  event->SetStringParam("----", document);
  event->Timeout = kOpenTopicTimeout;
  // An event the viewer does not answer is not repeated.
  event->Send();
}

void VorskController::ShowHelpFileAndTopic(const std::string& helpFilePath, const std::string& topic) {
  fHelpFilePath = helpFilePath;
  // Only a bare file name gets the runtime folder in front; a path with a folder part is kept as
  // given.
  if (ViewConst::ExtractFilePath(helpFilePath).empty() && !ViewConst::VorskRuntimeFolderPath.empty())
    fHelpFilePath = WithSeparator(ViewConst::VorskRuntimeFolderPath) + helpFilePath;
  fTopicID = topic;
  ShowTopic();
}

void VorskController::VorskCommand(std::string&) {}

void VorskController::Quit() {
  fw::AppleEventPtr event = fw::NewAppleEvent("Help", "CMDS", kViewerSignature);
  event->SetStringParam("----", "VorskWindow:Quit");
  event->Send();
}

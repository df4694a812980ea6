// The program run before the window is set up, its verdict through the clipboard, and the path
// prefixes that place a configured program outside the bundle.
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/Security.h"
#include "support/ViewConst.h"

namespace {

// Waits until more than `ticks` ticks have passed. Only background tasks run meanwhile: the hidden
// installer does not react to the user while the program decides.
void WaitTicks(int64_t ticks) {
  const int64_t start = fw::Ticks();
  while (fw::Ticks() <= start + ticks) fw::BusyWaitYield();
}

// The rest of text after prefix, when text begins with it (ignoring case).
bool AfterPrefix(const std::string& text, const std::string& prefix, std::string& rest) {
  if (ViewConst::Pos(prefix, text) != 1) return false;
  rest = text.substr(prefix.size());
  return true;
}

}  // namespace

bool TarvStubWindow::DoExecuteBefore() {
  bool result = true;
  if (fExecuteBeforeName.empty()) return result;

  fw::Clipboard().SetText("");
  Hide();

  if (SpecialPath(fExecuteBeforeName)) {
    // A prefix may resolve to a relative path (InstallFolder/ names only the configured folder during
    // start-up): such a path names nothing to start.
    if (ViewConst::FileExists(fExecuteBeforeName)) {
      if (fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(fExecuteBeforeName)) {
        item->Launch(true);
        result = CommunicateWithExecuteBefore();
      }
    }
  } else {
    // A plain name is an item of the bundle's Resources folder.
    const bundle::Layout layout = bundle::RunningLayout(bundle::ContentsMark::First);
    fw::FolderItemPtr resources = layout.found ? GlobalsZu::MyGetFolderItem(layout.resources) : nullptr;
    if (fw::FolderItemPtr item = resources ? resources->Child(fExecuteBeforeName) : nullptr) {
      item->Launch(true);
      result = CommunicateWithExecuteBefore();
    }
  }

  Show();
  return result;
}

bool TarvStubWindow::CommunicateWithExecuteBefore() {
  bool result = true;
  WaitTicks(180);

  std::string text = fw::Clipboard().Text();
  if (!text.empty()) {
    // A program that keeps answering the wait text keeps the installer waiting: it decides when the
    // installation may go on.
    do {
      WaitTicks(60);
      text = fw::Clipboard().Text();
      fw::BackgroundYield();
    } while (ViewConst::NonCaseMatch(text, "TarvelinWait"));

    std::string message;
    if (AfterPrefix(text, "TarvelinAbort:", message)) {
      if (!message.empty()) fw::MsgBox(message);
      result = false;
    } else if (AfterPrefix(text, "TarvelinDone:", message)) {
      if (!message.empty()) fw::MsgBox(message);
    }
  }

  if (result) {
    Show();
    Security::MyProcessToTop();
  }
  return result;
}

bool TarvStubWindow::SpecialPath(std::string& path) {
  enum class Prefix { UserAccount, InstallFolder, FixedPath, SetupFolder };
  static const std::pair<const char*, Prefix> kPrefixes[] = {
      {"UserAccount/", Prefix::UserAccount},
      {"InstallFolder/", Prefix::InstallFolder},
      {"FixedPath/", Prefix::FixedPath},
      {"SetupFolder/", Prefix::SetupFolder},
  };

  bool result = false;
  for (const auto& [prefix, kind] : kPrefixes) {
    std::string rest;
    if (!AfterPrefix(path, prefix, rest)) continue;
    const std::string installerFolder = ViewConst::GetApplicationPath();
    // The started program learns where the installer lies.
    fw::Clipboard().SetText(installerFolder + rest);
    switch (kind) {
      case Prefix::UserAccount: {
        fw::FolderItemPtr home = fw::SpecialFolder::UserHome();
        path = (home ? home->NativePath() : std::string()) + "/" + rest;
        break;
      }
      case Prefix::InstallFolder:
        path = fTargetFolder + "/" + rest;
        break;
      case Prefix::FixedPath:
        path = rest;
        break;
      case Prefix::SetupFolder:
        path = installerFolder + rest;
        break;
    }
    result = true;
  }
  return result;
}

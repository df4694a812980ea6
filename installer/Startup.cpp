// The start-up: the refusal of a start from inside the temporary folder, the start-up sequence, the
// write test in the Applications folder and the window's set-up from the configuration.
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/Security.h"
#include "support/ViewConst.h"

using ViewConst::gLineBreak;

void TarvStubWindow::Event_Open() {
  // macOS starts a quarantined download translocated, from inside the temporary folder; only the
  // copy that a split setup placed there may run from it.
  if (RunningRelocatedInstaller() && !IsSplitSetupCopy()) {
    Hide();
    fw::MsgBox("Drag the installer out of the Downloads folder before running it.");
    fw::Quit(0);
    return;
  }
  DoStartup();
}

bool TarvStubWindow::RunningRelocatedInstaller() {
  const std::string temporaryPath = ViewConst::MyAbsolutePath(fw::SpecialFolder::Temporary());
  const std::string installerPath = ViewConst::GetApplicationPath();
  return !temporaryPath.empty() && ViewConst::Pos(temporaryPath, installerPath) > 0;
}

bool TarvStubWindow::IsSplitSetupCopy() {
  return ViewConst::FileExists(ViewConst::GetApplicationPath() + bundle::kSplitSetupCopyMarker);
}

void TarvStubWindow::DoStartup() {
  Security::MyProcessToTop();

  if (!CheckAdminAccount()) {
    fw::Quit(0);
    return;
  }

  if (!ReadData()) {
    fw::MsgBox(CustomLabel("Installation Failed", Label(13)));
    fw::Quit(0);
    return;
  }

  if (!CheckMinOSorRAM()) {
    fw::Quit(0);
    return;
  }

  if (RunningRelocatedInstaller()) {
    // The copy of a split setup: the first instance has shown the notes and the agreement; this one
    // installs with its window hidden.
    Hide();
    Security::MyProcessToTop();
    std::string choice, options;
    if (SelectChoiceAndOptions(choice, options)) {
      ExpandFolder();
      // As in the Install button's run: this lets go of the product however the payload step ended.
      ExpandChoiceAndOptions(choice, options);
      if (fw::QuitRequested()) return;
    }
    // Cancelled or done, the copy ends: with its window hidden nobody could reach its Quit, and it
    // would stay behind unseen.
    fw::Quit(0);
    return;
  }

  if (!DoExecuteBefore()) {
    fw::Quit(0);
    return;
  }

  SetUpWindow();
}

void TarvStubWindow::SetUpWindow() {
  SetTitle(CustomLabel(Title(), fWindowTitle));
  if (!fInfo.empty()) InfoBtn->SetCaption(CustomLabel(InfoBtn->Caption(), Label(6)));
  QuitBtn->SetCaption(CustomLabel(QuitBtn->Caption(), Label(1)));
  InstallBtn->SetCaption(CustomLabel(InstallBtn->Caption(), Label(2)));

  if (!fCopyright.empty()) {
    CopyrightLabel->SetText(fCopyright);
    CopyrightLabel->SetVisible(true);
  }

  MessageLabel->SetText(fMessage);
  if (fCenterMessage) MessageLabel->SetAlignment(fw::TextAlign::Center);

  struct CanvasPicture {
    const std::string& pixels;
    int64_t width, height;
    fw::Canvas* canvas;
  };
  for (const CanvasPicture& c : {CanvasPicture{fPicturePixelStr, fPictureWidth, fPictureHeight, PictureCanvas},
                                 CanvasPicture{fLogoPixelStr, fLogoWidth, fLogoHeight, LogoCanvas}}) {
    if (c.pixels.empty()) continue;
    fw::PicturePtr picture = ViewConst::PixelStringToPicture(c.width, c.height, c.pixels);
    if (!picture) continue;  // the decoder has shown why; the canvas stays hidden
    picture->Transparent = 1;
    c.canvas->SetBackdrop(picture);
    c.canvas->SetVisible(true);
  }

  if (!fBackgroundPixelStr.empty()) {
    if (fw::PicturePtr backdrop = ViewConst::PixelStringToPicture(fBackgroundWidth, fBackgroundHeight, fBackgroundPixelStr)) {
      SetBackdrop(backdrop);
    }
  }

  if (!fURLActual.empty() || !fURLDisplayed.empty()) {
    if (fURLDisplayed.empty()) fURLDisplayed = fURLActual;
    URLLabel->SetVisible(true);
    URLLabel->SetText(fURLDisplayed);
  }

  if (!fInfo.empty()) {
    InfoBtn->SetVisible(true);
    Refresh(true);
  }
}

bool TarvStubWindow::CheckAdminAccount() {
  // The test file goes inside the Applications folder even when the folder's path comes back without
  // its separator, so that a missing or odd Applications folder never passes for a writable one.
  std::string folder = ViewConst::MyAbsolutePath(ViewConst::GetApplicationFolder());
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Never truncate and delete a file of the user's that happens to carry the test file's name.
  std::string testPath = folder + "X.txt";
  for (int n = 1; ViewConst::FileExists(testPath) || ViewConst::DirectoryExists(testPath); ++n) {
    testPath = folder + "X" + std::to_string(n) + ".txt";
  }

  fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(testPath);
  if (!item) return false;

  bool passed = false;
  if (fw::BinaryStreamPtr stream = item->CreateBinaryFile("")) {
    stream->Flush();
    stream->Close();
    stream.reset();
    if (ViewConst::FileExists(testPath)) {
      ViewConst::DeleteFile(testPath);
      passed = true;
    }
  }
  if (!passed) {
    fw::MsgBox("Cannot Install" + gLineBreak + gLineBreak +
               "An Administrator account is required to run this installer.");
  }
  return passed;
}

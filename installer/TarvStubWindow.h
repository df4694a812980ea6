// The installer's one main window. Its fields hold the whole configuration for the life of the
// process; the start-up methods live in installer/, the installation methods in engine/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/platform/Platform.h"

namespace engine {
class StagingFolder;
}

class TarvStubWindow : public fw::Window {
 public:
  TarvStubWindow();
  ~TarvStubWindow() override;

  // ---------------------------------------------------------------- configuration (Data, TextData)
  std::string fExecuteAfterName;
  std::string fAgreement;
  bool fApplicationFolder = false;
  std::string fLogoPixelStr;
  std::string fMessage;
  std::string fPicturePixelStr;
  std::string fURLActual;
  int64_t fLogoWidth = 0;
  int64_t fLogoHeight = 0;
  int64_t fPictureWidth = 0;
  int64_t fPictureHeight = 0;
  std::string fURLDisplayed;
  std::string fTimeStamp;
  bool fPromptToReplace = false;
  std::vector<std::string> fLabels;
  std::string fInfo;
  std::string fTargetFolder;
  std::string fExecuteBeforeName;
  std::string fBackgroundPixelStr;
  int64_t fBackgroundHeight = 0;
  int64_t fBackgroundWidth = 0;
  int64_t fEncryptionLen = 0;
  std::string fCopyright;
  std::string fWindowTitle;
  bool fCenterMessage = false;
  bool fInstallationPatch = false;
  std::string fInstallChoices;
  std::string fInstallOptions;
  std::string fMinOS;
  std::string fMinRAM;
  std::string fCompletionURL;
  std::string fPreInstallNotes;
  std::string fPostInstallNotes;
  std::string fPostCopy;

  // ---------------------------------------------------------------- controls
  fw::PushButton* QuitBtn;
  fw::PushButton* InstallBtn;
  fw::Label* MessageLabel;
  fw::ProgressBar* ProgressBar1;
  fw::Label* URLLabel;
  fw::Canvas* PictureCanvas;
  fw::Canvas* LogoCanvas;
  fw::Label* CopyrightLabel;
  fw::PushButton* InfoBtn;

  // ---------------------------------------------------------------- handlers
  void Event_Open() override;
  void QuitBtn_Action();
  void InstallBtn_Action();
  bool URLLabel_MouseDown(int x, int y);
  void InfoBtn_Action();

  // ---------------------------------------------------------------- menu items of the window's bar
  fw::MenuItem* EditMenu() const;
  fw::MenuItem* EditSelectAll() const;
  fw::MenuItem* UntitledMenu0() const;
  fw::MenuItem* EditClear() const;
  fw::MenuItem* EditPaste() const;
  fw::MenuItem* EditCopy() const;
  fw::MenuItem* EditCut() const;
  fw::MenuItem* UntitledMenu1() const;
  fw::MenuItem* EditUndo() const;
  fw::MenuItem* FileMenu() const;
  fw::MenuItem* FileQuit() const;

  // ---------------------------------------------------------------- start-up (installer/)
  void DoStartup();
  bool RunningRelocatedInstaller();
  // True for the copy of the installer that a split setup started from the temporary folder: the
  // folder that holds it has the marker file bundle::kSplitSetupCopyMarker.
  bool IsSplitSetupCopy();
  bool CheckAdminAccount();
  bool ReadData();
  // Fills the configuration fields from the "Data" text as stored (scrambled) and the "TextData" text.
  void ApplyConfiguration(std::string dataText, const std::string& textData);
  std::string ReadPlainOrHtmlText(const std::string& text);
  // A custom text: customText when it is not empty, else defaultText.
  std::string CustomLabel(const std::string& defaultText, const std::string& customText);
  // Entry n of fLabels; empty when the table does not hold it.
  std::string Label(size_t n) const;
  bool CheckMinOSorRAM();
  // The messages of the requirements that a system of this version and memory does not meet, system
  // version first.
  static std::vector<std::string> RequirementMessages(const std::string& minOS, const std::string& minRAM,
                                                      int64_t major, int64_t minor, int64_t memoryMB);
  // The last step of the start-up: title, captions, texts, pictures, link and Info button.
  void SetUpWindow();
  bool DoExecuteBefore();
  bool CommunicateWithExecuteBefore();
  bool SpecialPath(std::string& path);

  // ---------------------------------------------------------------- installation (engine/)
  void OKBtnClicked();
  void InfoBtnClicked();
  void ShowInstallinProgress();
  void ExpandFolder();
  std::string SelectTargetFolder(const std::string& defaultPath, bool emptyOnCancel);
  void ZipFileProcess(const std::string& zipPath, const fw::FolderItemPtr& zipItem,
                      const fw::LaunchedProcessPtr& opener = nullptr);
  void ZipFileDelete(const std::string& zipPath, const fw::FolderItemPtr& launchItem);
  // True: this run must stop here, since a split setup has been handed to a copy of the installer
  // in the temporary folder (or could not be, which it has said). False: this instance installs.
  bool RelocateInstaller(const std::string& firstPiecePath);
  // Joins the scrambled pieces, in order, into archivePath, restoring them in the same pass. True
  // only when the whole archive was written; false after a failure (nothing shown), a quit request,
  // or when the user declined the disc question (the application has then been asked to quit).
  bool CombineSplitSetup(const std::string& firstPiecePath, const std::string& archivePath);
  // Ejects the removable disc that holds the source folder.
  void EjectCD(const std::string& sourcePath);
  bool SourceFolderIsCD(const std::string& sourcePath);
  void ApplyInstallationPatch();
  void ApplyPatchFolder(const fw::FolderItemPtr& folder, const std::string& relPath, const std::string& destRoot);
  void PreInstallCopy();
  void PostInstallCopy();
  bool SelectChoiceAndOptions(std::string& choice, std::string& options);
  void ExpandChoiceAndOptions(const std::string& choice, const std::string& options);
  // The part of ExpandChoiceAndOptions that writes into the installation: the choice's and the
  // options' archives, downloaded where their entries say so.
  void ExpandChoiceAndOptionArchives(const std::string& choice, const std::string& options);
  bool DownloadURL(const std::string& url, const std::string& fileName, const std::string& folder, bool merge);

  // The product's staging folder beside the installation, claimed by ExpandFolder before anything of
  // the installation is touched and held through every write of the run into it: the payload, the
  // patch, the post-install commands, the choice, the options and their downloads (which are kept
  // there). Another installer of the product meanwhile waits for it and gives up. Empty outside that.
  std::shared_ptr<engine::StagingFolder> fProductStaging;
  // The run's work on the installation is over: the staging folder goes and the claim with it, so
  // that nothing that waits for the user afterwards (the release notes) holds up another installer.
  void LetGoOfTheProduct();
};

// The implicit instance: the default window once the application has made it.
TarvStubWindow* MainWindow();

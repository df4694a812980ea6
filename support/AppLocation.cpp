// Where the installer runs from, and bringing it to the front.
#include "support/BundleLayout.h"
#include "support/Security.h"
#include "support/TGatekeeperTranslocationDlg.h"
#include "support/ViewConst.h"
#include "support/platform/Application.h"

namespace ViewConst {

std::string ApplicationPathOf(const std::string& executablePath) {
  // The last "/Contents" is the bundle's own: a folder of that name further up does not count.
  const bundle::Layout layout = bundle::LayoutOf(executablePath, bundle::ContentsMark::Last);
  // An executable outside any bundle is placed by its own folder.
  return layout.found ? layout.folder : ExtractFilePath(executablePath);
}

std::string GetApplicationPath() {
  fw::Application* app = fw::Application::Current();
  fw::FolderItemPtr executable = app ? app->ExecutableFile() : nullptr;
  if (!executable) return {};
  std::string folder = ApplicationPathOf(executable->NativePath());
  // A quarantined download that macOS runs from a randomised copy: offer the repair, which ends
  // the process.
  if (Pos("AppTranslocation", folder) > 0 && !gIgnoreTranslocationError) {
    RepairTranslocatedStart();
    return {};
  }
  return folder;
}

}  // namespace ViewConst

namespace Security {

void MyProcessToTop() {
  fw::BringToFront();
}

}  // namespace Security

// Where the installer runs from, and bringing it to the front.
#include "support/BundleLayout.h"
#include "support/Security.h"
#include "support/ViewConst.h"
#include "support/platform/Application.h"

namespace ViewConst {

std::string ApplicationPathOf(const std::string& executablePath) {
  // The last "/Contents" is the bundle's own: a folder of that name further up does not count.
  const bundle::Layout layout = bundle::LayoutOf(executablePath, bundle::ContentsMark::Last);
  // An executable outside any bundle is placed by its own folder.
  // A translocated start would be repaired here; the repair dialog is not part of this library, and
  // the application switches the check off when it opens, so the folder is answered as it is.
  return layout.found ? layout.folder : ExtractFilePath(executablePath);
}

std::string GetApplicationPath() {
  fw::Application* app = fw::Application::Current();
  fw::FolderItemPtr executable = app ? app->ExecutableFile() : nullptr;
  return executable ? ApplicationPathOf(executable->NativePath()) : std::string();
}

}  // namespace ViewConst

namespace Security {

void MyProcessToTop() {
  fw::BringToFront();
}

}  // namespace Security

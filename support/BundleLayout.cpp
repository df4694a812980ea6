// The installer bundle's parts, found from the executable's path.
#include "support/BundleLayout.h"

#include "support/ViewConst.h"
#include "support/platform/Application.h"

namespace bundle {

Layout LayoutOf(const std::string& executablePath, ContentsMark mark) {
  Layout layout;
  const fw::BundlePath path = fw::BundleOf(executablePath, mark);
  // Without "/Contents" in the path, the layout stays default: found is false and every path is
  // empty.
  if (!path.found) return layout;
  layout.found = true;
  layout.bundle = path.bundle;
  layout.resources = path.contents + "/Resources/";
  layout.payload = layout.resources + "Data2";
  layout.firstPiece = layout.resources + "Data#1";
  // The folder holding the bundle, so /Applications/Setup.app gives /Applications/, where the
  // later pieces are looked for.
  layout.folder = ViewConst::ExtractFilePath(layout.bundle);
  return layout;
}

Layout RunningLayout(ContentsMark mark) {
  const fw::Application* app = fw::Application::Current();
  const fw::FolderItemPtr executable = app ? app->ExecutableFile() : nullptr;
  // Without an application or executable, the result is an unfound layout rather than a failed
  // call.
  return executable ? LayoutOf(executable->NativePath(), mark) : Layout{};
}

std::string PiecePath(const std::string& folder, int number) {
  // For example, folder "/Volumes/Disc/" and number 2 give "/Volumes/Disc/Data#2".
  return folder + "Data#" + std::to_string(number);
}

std::string LastPiecePath(const std::string& folder) {
  return folder + "Data#End";
}

std::string PiecePath(const Layout& layout, int number) {
  // An unfound layout gives an empty path rather than a bare "Data#2".
  return layout.found ? PiecePath(layout.folder, number) : std::string();
}

std::string LastPiecePath(const Layout& layout) {
  return layout.found ? LastPiecePath(layout.folder) : std::string();
}

}  // namespace bundle

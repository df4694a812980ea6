// The installer bundle's parts, found from the executable's path.
#include "support/BundleLayout.h"

#include "support/ViewConst.h"
#include "support/platform/Application.h"

namespace bundle {

namespace {

const std::string kContentsMark = "/Contents";

// 1-based position of the chosen "/Contents" in the path; 0 when there is none.
int ContentsPosition(const std::string& path, ContentsMark mark) {
  int hit = ViewConst::Pos(kContentsMark, path);
  if (mark == ContentsMark::First) return hit;
  for (int at = hit; at > 0; at = ViewConst::PosAfter(kContentsMark, path, hit + 1)) hit = at;
  return hit;
}

}  // namespace

Layout LayoutOf(const std::string& executablePath, ContentsMark mark) {
  Layout layout;
  const int p = ContentsPosition(executablePath, mark);
  if (p <= 0) return layout;
  layout.found = true;
  layout.bundle = executablePath.substr(0, size_t(p - 1));
  // The Contents folder spelled as in the executable's path.
  const std::string contents = executablePath.substr(0, size_t(p - 1) + kContentsMark.size());
  layout.resources = contents + "/Resources/";
  layout.payload = layout.resources + "Data2";
  layout.firstPiece = layout.resources + "Data#1";
  layout.folder = ViewConst::ExtractFilePath(layout.bundle);
  return layout;
}

Layout RunningLayout(ContentsMark mark) {
  const fw::Application* app = fw::Application::Current();
  const fw::FolderItemPtr executable = app ? app->ExecutableFile() : nullptr;
  return executable ? LayoutOf(executable->NativePath(), mark) : Layout{};
}

std::string PiecePath(const std::string& folder, int number) {
  return folder + "Data#" + std::to_string(number);
}

std::string LastPiecePath(const std::string& folder) {
  return folder + "Data#End";
}

std::string PiecePath(const Layout& layout, int number) {
  return layout.found ? PiecePath(layout.folder, number) : std::string();
}

std::string LastPiecePath(const Layout& layout) {
  return layout.found ? LastPiecePath(layout.folder) : std::string();
}

}  // namespace bundle

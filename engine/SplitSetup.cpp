// Split setups: a payload archive in pieces spread over several discs. The first instance moves the
// installer into the temporary folder and starts it from there, so that its disc can leave the
// drive; that copy joins the pieces into the archive, restoring them as they pass, and asks for each
// further disc.
#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

using namespace ViewConst;
using GlobalsZu::MyGetFolderItem;

namespace {

// The copy's numbered folder in the temporary folder: the drawn number's folder, made afresh or
// taken when it is a real folder of the user's own. The bundle is copied into it and the marker
// written there, so a number whose name is taken by anything else (a link planted there, a folder
// of another user) is passed over, never used, and the next number in turn tried. Empty when none
// of the numbers gives a folder.
std::string MakeCopyFolder(const std::string& tempPath) {
  constexpr int64_t kFirst = 1000, kCount = 9000;
  fw::Random fallback;
  fw::Random& random = gRandom ? *gRandom : fallback;
  const int64_t drawn = random.InRange(kFirst, kFirst + kCount - 1);
  for (int64_t step = 0; step < kCount; ++step) {
    const std::string folder = tempPath + std::to_string(kFirst + (drawn - kFirst + step) % kCount);
    fw::FolderItemPtr item = MyGetFolderItem(folder);
    if (!item) return {};
    item->CreateAsPrivateFolder();
    if (item->LastErrorCode() == 0) return folder;
  }
  return {};
}

// Marks the numbered folder as holding the copy that a split setup started, so that the copy's
// start-up lets it run from inside the temporary folder. A marker left there by an earlier run (or
// a link in its place) is removed as itself, and the new one is created, never written through
// whatever takes its name meanwhile.
bool WriteCopyMarker(const std::string& copyFolder) {
  fw::FolderItemPtr marker = MyGetFolderItem(copyFolder + "/" + bundle::kSplitSetupCopyMarker);
  if (!marker) return false;
  if (marker->Exists()) marker->Delete();
  fw::BinaryStreamPtr stream = marker->CreateNewFile();
  if (!stream) return false;
  stream->Close();
  return true;
}

// What joining one piece did. kSkipped: the path names no item at all, and the join goes on without
// it. kFailed: the piece is no regular file (a named pipe would hold the join for ever), cannot be
// read to its end (a damaged disc), the archive takes no more, or the application is to quit.
enum class Piece { kAppended, kSkipped, kFailed };

// Appends the whole piece, restored, to the archive.
Piece AppendPiece(const std::string& path, ScrambledFileWriter& archive) {
  fw::FolderItemPtr item = MyGetFolderItem(path);
  if (!item) return Piece::kSkipped;
  return archive.Append(item) ? Piece::kAppended : Piece::kFailed;
}

}  // namespace

bool TarvStubWindow::RelocateInstaller(const std::string& firstPiecePath) {
  const std::string tempPath = MyAbsolutePath(fw::SpecialFolder::Temporary());
  if (!tempPath.empty() && Pos(tempPath, GetApplicationPath()) > 0) return false;
  if (!FileExists(firstPiecePath)) return false;

  const bundle::Layout layout = bundle::RunningLayout(bundle::ContentsMark::Last);
  bool started = false;
  std::string copyFolder;
  if (layout.found && !tempPath.empty()) {
    // The source folder, where the further pieces lie; the copy reads it back when it joins them.
    fw::Clipboard().SetText(layout.folder);

    copyFolder = MakeCopyFolder(tempPath);
    const std::string copyPath = copyFolder + "/" + ExtractFileName(layout.bundle);
    if (!copyFolder.empty()) DeleteFolderOrApp(copyPath);
    if (!copyFolder.empty() && WriteCopyMarker(copyFolder) && CopyFile(layout.bundle, copyPath)) {
      if (fw::FolderItemPtr copy = MyGetFolderItem(copyPath)) started = copy->Launch(true) != nullptr;
    }
  }
  // Without a running copy nothing installs: say so, rather than end as though all went well, and
  // leave no half copy behind.
  if (!started) {
    if (!copyFolder.empty()) DeleteFolderOrApp(copyFolder);
    fw::MsgBox(CustomLabel("Installation Failed", Label(13)));
  }
  return true;
}

bool TarvStubWindow::CombineSplitSetup(const std::string& firstPiecePath, const std::string& archivePath) {
  const std::string source = fw::Clipboard().Text();
  fw::SetMouseCursor(fw::Cursor::Wait);
  struct StandardCursor {
    ~StandardCursor() { fw::SetMouseCursor(fw::Cursor::Standard); }
  } standardCursor;

  // The archive is restored as the pieces pass, and takes its name only whole: half an archive
  // never passes for one, and one left there by an earlier run is replaced.
  ScrambledFileWriter output(archivePath);
  if (!output.Ready()) return false;

  if (AppendPiece(firstPiecePath, output) == Piece::kFailed) return false;
  if (SourceFolderIsCD(source)) EjectCD(source);

  int n = 1;
  bool done = false;
  while (!done) {
    ++n;
    std::string path = bundle::PiecePath(source, n);
    if (!FileExists(path)) {
      // A gap in the numbering ends the join at the last piece; pieces after the gap are not used.
      path = bundle::LastPiecePath(source);
      if (FileExists(path)) done = true;
    }
    if (FileExists(path)) {
      if (AppendPiece(path, output) == Piece::kFailed) return false;
      if (SourceFolderIsCD(source)) EjectCD(source);
    } else if (GlobalsZu::YesNoDlg(CustomLabel(
                   "Insert next CD.  When you see the CD icon, click YES to continue or NO to quit.",
                   Label(16)))) {
      --n;  // the same piece again, on whatever disc is in now
    } else {
      fw::Quit(0);
      return false;
    }
    if (fw::QuitRequested()) return false;
    fw::BackgroundYield();
  }
  return output.Commit();
}

void TarvStubWindow::EjectCD(const std::string& sourcePath) {
  fw::EjectDisc(sourcePath);
}

bool TarvStubWindow::SourceFolderIsCD(const std::string& sourcePath) {
  return fw::OnRemovableDisc(sourcePath);
}

// Split setups: a payload archive in pieces spread over several discs. The first instance moves the
// installer into the temporary folder and starts it from there, so that its disc can leave the
// drive; that copy joins the pieces into the archive, asking for each further disc.
#include <algorithm>

#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

using namespace ViewConst;
using GlobalsZu::MyGetFolderItem;

namespace {

// A piece may be as large as a disc: it passes through in parts of this size, never whole, with
// cooperative work getting its turn between them.
constexpr int64_t kPiecePartBytes = int64_t(64) << 20;

// Marks the numbered folder as holding the copy that a split setup started, so that the copy's
// start-up lets it run from inside the temporary folder.
bool WriteCopyMarker(const std::string& copyFolder) {
  fw::FolderItemPtr marker = MyGetFolderItem(copyFolder + "/" + kSplitSetupCopyMarker);
  fw::BinaryStreamPtr stream = marker ? marker->CreateBinaryFile("") : nullptr;
  if (!stream) return false;
  stream->Close();
  return true;
}

// Appends the whole file to the output. False when the piece cannot be read to its end (a damaged
// disc) or the output takes no more.
bool AppendPiece(const std::string& path, fw::BinaryStream& output) {
  fw::FolderItemPtr item = MyGetFolderItem(path);
  if (!item) return true;
  fw::BinaryStreamPtr input = item->OpenAsBinaryFile(false);
  if (!input) return false;
  const int64_t length = input->Length();
  for (int64_t done = 0; done < length;) {
    const int64_t moved = output.CopyFrom(*input, std::min(kPiecePartBytes, length - done));
    if (moved <= 0) return false;
    done += moved;
    fw::BackgroundYield();
  }
  return true;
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

    fw::Random fallback;
    fw::Random& random = gRandom ? *gRandom : fallback;
    copyFolder = tempPath + std::to_string(random.InRange(1000, 9999));
    ForceDirectories(copyFolder, false);
    const std::string copyPath = copyFolder + "/" + ExtractFileName(layout.bundle);
    DeleteFolderOrApp(copyPath);
    if (WriteCopyMarker(copyFolder) && CopyFile(layout.bundle, copyPath)) {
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

  fw::FolderItemPtr outputItem = MyGetFolderItem(archivePath);
  if (!outputItem) return false;
  if (outputItem->Exists()) outputItem->Delete();
  fw::BinaryStreamPtr output = outputItem->CreateBinaryFile("");
  if (!output) return false;
  // Half an archive must never pass for one.
  const auto fail = [&] {
    output->Close();
    output.reset();
    DeleteFile(archivePath);
    return false;
  };

  if (!AppendPiece(firstPiecePath, *output)) return fail();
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
      if (!AppendPiece(path, *output)) return fail();
      if (SourceFolderIsCD(source)) EjectCD(source);
    } else if (GlobalsZu::YesNoDlg(CustomLabel(
                   "Insert next CD.  When you see the CD icon, click YES to continue or NO to quit.",
                   Label(16)))) {
      --n;  // the same piece again, on whatever disc is in now
    } else {
      fw::Quit(0);
      return fail();
    }
    if (fw::QuitRequested()) return fail();
    fw::BackgroundYield();
  }
  output->Close();
  return true;
}

void TarvStubWindow::EjectCD(const std::string& sourcePath) {
  fw::EjectDisc(sourcePath);
}

bool TarvStubWindow::SourceFolderIsCD(const std::string& sourcePath) {
  return fw::OnRemovableDisc(sourcePath);
}

// The timed progress bar while the system's opener expands the payload archive, and the archive's
// removal afterwards.
#include "engine/Engine.h"
#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"

namespace engine {

int64_t ExpansionDurationTicks(int64_t archiveBytes, bool slowSystem) {
  int64_t duration = (archiveBytes / 3000000 + 1) * 30;
  if (slowSystem) duration *= 2;
  // The divisions are made in floating point and truncated, as the estimate was always computed.
  if (archiveBytes > 300000000)
    duration = static_cast<int64_t>(static_cast<double>(duration) / 4.0);
  else if (archiveBytes > 30000000)
    duration = static_cast<int64_t>(static_cast<double>(duration) / 2.0);
  return duration;
}

bool ExpansionSystemIsSlow() {
  int64_t major = 0, minor = 0;
  if (!fw::Gestalt("sys1", major)) return false;
  if (!fw::Gestalt("sys2", minor)) return false;
  return minor == 13;
}

}  // namespace engine

// The archive's path is not needed: its item gives the length, and the opener the end.
void TarvStubWindow::ZipFileProcess([[maybe_unused]] const std::string& zipPath,
                                    const fw::FolderItemPtr& zipItem, const fw::LaunchedProcessPtr& opener) {
  if (!zipItem) return;
  const int64_t duration = engine::ExpansionDurationTicks(zipItem->Length(), engine::ExpansionSystemIsSlow());
  ProgressBar1->SetMaximum(duration);
  ProgressBar1->SetVisible(true);

  // The bar runs its designed time; when the opener's process can be observed, the wait also lasts
  // until it has ended, so that nothing reads or deletes a half-expanded archive. A quit request
  // ends the wait at once: the caller stops the opener.
  const int64_t start = fw::Ticks();
  for (;;) {
    ProgressBar1->SetValue(fw::Ticks() - start);
    ProgressBar1->Refresh(true);
    fw::DoEvents(10);
    fw::BackgroundYield();
    if (fw::QuitRequested()) break;
    if (start + duration < fw::Ticks() && !(opener && opener->Running())) break;
  }
}

void TarvStubWindow::ZipFileDelete(const std::string& zipPath, const fw::FolderItemPtr& launchItem) {
  if (launchItem) launchItem->Launch(true);
  // The archive is assembled in the staging folder, and the payload step deletes that folder with
  // everything in it as soon as the installation is in place, before this runs: normally nothing
  // is left at zipPath and the loop ends at its first test, without a wait. It stays for an archive
  // that the folder's removal could not take. An archive that cannot be removed is left behind after
  // kArchiveDeleteTries seconds rather than holding the installation for ever; leaving it costs the
  // user only disc space.
  // Removing a file needs no permission on the file itself, so the archive is never opened to
  // other users first: one that stays behind stays as private as it was.
  for (int tries = 0; tries < engine::kArchiveDeleteTries && ViewConst::FileExists(zipPath); ++tries) {
    ViewConst::DeleteFile(zipPath);
    ViewConst::Sleep(1);
    fw::BackgroundYield();
  }
}

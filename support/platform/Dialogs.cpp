// The folder-selection dialog of the framework.
#include "support/platform/Dialogs.h"

#include "support/platform/Backend.h"
#include "support/platform/Transcript.h"

namespace fw {

// The backend picks the folder first; the choice is then recorded with the dialog's settings. A
// missing initial folder or a cancelled dialog appears as a JSON null.
FolderItemPtr SelectFolderDialog::ShowModal() {
  FolderItemPtr result = CurrentBackend().SelectFolder(*this);
  nlohmann::json fields = {
      {"title", Title},
      {"action", ActionButtonCaption},
      {"cancel", CancelButtonCaption},
      {"initial", InitialDirectory ? nlohmann::json(InitialDirectory->NativePath()) : nullptr},
      {"result", result ? nlohmann::json(result->NativePath()) : nullptr}};
  transcript::Emit("folder-dialog", std::move(fields));
  return result;
}

}  // namespace fw

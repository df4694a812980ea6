// The framework's own dialogs.
#pragma once

#include <string>

#include "support/platform/FolderItem.h"

namespace fw {

class SelectFolderDialog {
 public:
  std::string Title;                // empty: the framework's own title
  std::string ActionButtonCaption;  // empty: the framework's own caption
  std::string CancelButtonCaption;
  FolderItemPtr InitialDirectory;
  // The chosen folder; nullptr when cancelled.
  FolderItemPtr ShowModal();
};

}  // namespace fw
